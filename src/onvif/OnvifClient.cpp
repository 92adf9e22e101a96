#include "onvif/OnvifClient.h"

#include "onvif/DeviceAddress.h"
#include "onvif/OnvifLog.h"
#include "onvif/OnvifScopes.h"

#include <algorithm>

using OnvifRequests::Call;

namespace {

// The host as the user would recognise it: with the port when one was given.
QString hostAsked(const QUrl &url)
{
    const QString host =
        url.host().contains(QLatin1Char(':')) ? QLatin1Char('[') + url.host() + QLatin1Char(']') : url.host();
    return url.port() < 0 ? host : host + QLatin1Char(':') + QString::number(url.port());
}

bool isStreamURL(const QUrl &url)
{
    return url.isValid() && !url.host().isEmpty()
        && (url.scheme() == QLatin1String("rtsp") || url.scheme() == QLatin1String("rtsps"));
}

// A stream URL as the camera named it, as Tovlane keeps it: on the host asked,
// and without the user name and password some cameras put in, which would
// end up in the settings file. Empty for anything but RTSP.
QString keptStreamURL(const QString &named, const QUrl &asked)
{
    QUrl url(named);
    if (!isStreamURL(url))
        return {};
    url.setUserInfo(QString());
    return DeviceAddress::onAskedHost(url, asked, true).toString();
}

QString profileText(const OnvifAnswers::Profile &profile)
{
    return QStringLiteral("\"%1\" %2×%3").arg(profile.token).arg(profile.width).arg(profile.height);
}

} // namespace

QString OnvifDevice::streamURL() const
{
    return streamURLs.value(streams.main);
}

QString OnvifDevice::substreamURL() const
{
    return streams.substream ? streamURLs.value(*streams.substream) : QString();
}

OnvifClient::OnvifClient(Options options, QObject *parent) : QObject(parent), options(options)
{
}

void OnvifClient::ask(const QUrl &deviceService, const QString &username, const QString &password)
{
    cancel();
    device = OnvifDevice();
    device.deviceService = deviceService;
    mediaService = deviceService;
    this->username = username;
    this->password = password;
    exchange.setCredentials(username, password);
    streamsToAsk.clear();
    clockOffsetSeconds = 0;
    send(Call::systemDateAndTime, deviceService, &OnvifClient::onDateAndTime);
}

void OnvifClient::cancel()
{
    exchange.cancel();
    password.clear();
    exchange.setCredentials({}, {});
}

bool OnvifClient::isBusy() const
{
    return exchange.isBusy();
}

void OnvifClient::send(Call call, const QUrl &url, Continuation then, const QString &profileToken)
{
    SoapExchange::Request request{ url,
                                   OnvifRequests::name(call),
                                   OnvifRequests::action(call),
                                   OnvifRequests::envelope(call, currentToken(call), profileToken),
                                   options.timeoutMs,
                                   options.maxAnswerBytes };
    exchange.post(std::move(request), [this, then](const std::optional<Answer> &answer) { onAnswer(answer, then); });
}

std::optional<UsernameToken> OnvifClient::currentToken(Call call) const
{
    if (username.isEmpty() || call == Call::systemDateAndTime)
        return std::nullopt;
    return UsernameToken::now(username, password, clockOffsetSeconds);
}

void OnvifClient::onAnswer(const std::optional<Answer> &answer, Continuation then)
{
    if (!answer) {
        fail(OnvifFailure::Kind::noAnswer);
        return;
    }
    const std::optional<OnvifAnswers::Fault> fault = OnvifAnswers::fault(answer->body);
    if (answer->status == 401 || (fault && fault->refusesCredentials())) {
        fail(OnvifFailure::Kind::credentialsRefused);
        return;
    }
    (this->*then)(*answer);
}

void OnvifClient::onDateAndTime(const Answer &answer)
{
    const std::optional<QDateTime> cameraTime = OnvifAnswers::systemDateAndTime(answer.body);
    if (!cameraTime && !OnvifAnswers::fault(answer.body)) {
        // Whatever answered there does not speak ONVIF.
        fail(OnvifFailure::Kind::noAnswer);
        return;
    }
    if (cameraTime) {
        clockOffsetSeconds = QDateTime::currentDateTimeUtc().secsTo(*cameraTime);
        qCInfo(onvifLog).noquote() << QStringLiteral("camera clock off by %1 s").arg(clockOffsetSeconds);
    }
    send(Call::capabilities, device.deviceService, &OnvifClient::onCapabilities);
}

void OnvifClient::onCapabilities(const Answer &answer)
{
    if (const std::optional<QString> address = OnvifAnswers::mediaAddressFromCapabilities(answer.body)) {
        useMediaService(*address);
        return;
    }
    send(Call::services, device.deviceService, &OnvifClient::onServices);
}

void OnvifClient::onServices(const Answer &answer)
{
    // A camera that names no media service may serve it at the device address.
    useMediaService(OnvifAnswers::mediaAddressFromServices(answer.body).value_or(device.deviceService.toString()));
}

void OnvifClient::useMediaService(const QString &address)
{
    mediaService = DeviceAddress::serviceOnAskedHost(address, device.deviceService).value_or(device.deviceService);
    send(Call::scopes, device.deviceService, &OnvifClient::onScopes);
}

void OnvifClient::onScopes(const Answer &answer)
{
    const OnvifScopes scopes = OnvifScopes::read(OnvifAnswers::scopes(answer.body));
    device.name = scopes.name;
    device.hardware = scopes.hardware;
    send(Call::profiles, mediaService, &OnvifClient::onProfiles);
}

void OnvifClient::onProfiles(const Answer &answer)
{
    device.profiles = OnvifAnswers::profiles(answer.body);
    const std::optional<StreamChoice> choice = chooseStreams(device.profiles);
    if (!choice) {
        fail(OnvifFailure::Kind::noVideoStream);
        return;
    }
    device.streams = *choice;
    device.streamURLs = QStringList(device.profiles.size(), QString());
    const QString substream = choice->substream
        ? QStringLiteral("profile ") + profileText(device.profiles[*choice->substream])
        : QStringLiteral("none");
    qCInfo(onvifLog).noquote() << QStringLiteral("main stream: profile %1; sub-stream: %2")
                                      .arg(profileText(device.profiles[choice->main]), substream);
    streamsToAsk = profilesToAsk();
    askNextStream();
}

QList<qsizetype> OnvifClient::profilesToAsk() const
{
    QList<qsizetype> indices;
    if (options.streams == Streams::every) {
        for (qsizetype i = 0; i < device.profiles.size(); ++i)
            indices.append(i);
        return indices;
    }
    if (options.streams == Streams::chosen)
        indices.append(device.streams.main);
    if (device.streams.substream)
        indices.append(*device.streams.substream);
    return indices;
}

void OnvifClient::askNextStream()
{
    if (streamsToAsk.isEmpty()) {
        finish();
        return;
    }
    streamAsked = streamsToAsk.takeFirst();
    send(Call::streamUri, mediaService, &OnvifClient::onStreamUri, device.profiles[streamAsked].token);
}

void OnvifClient::onStreamUri(const Answer &answer)
{
    device.streamURLs[streamAsked] =
        keptStreamURL(OnvifAnswers::streamUri(answer.body).value_or(QString()), device.deviceService);
    askNextStream();
}

bool OnvifClient::hasWantedStream() const
{
    switch (options.streams) {
    case Streams::chosen:
        return !device.streamURL().isEmpty();
    case Streams::substreamOnly:
        return true; // whether there is one is for the caller to say
    case Streams::every:
        return std::any_of(device.streamURLs.begin(), device.streamURLs.end(),
                           [](const QString &url) { return !url.isEmpty(); });
    }
    Q_UNREACHABLE();
}

void OnvifClient::fail(OnvifFailure::Kind kind)
{
    const OnvifFailure failure{ kind, hostAsked(device.deviceService) };
    qCWarning(onvifLog).noquote() << QStringLiteral("failed: ") + failure.text();
    password.clear();
    exchange.setCredentials({}, {});
    emit failed(failure);
}

void OnvifClient::finish()
{
    if (!hasWantedStream()) {
        fail(OnvifFailure::Kind::noVideoStream);
        return;
    }
    password.clear();
    exchange.setCredentials({}, {});
    emit answered(device);
}
