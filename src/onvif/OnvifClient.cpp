#include "onvif/OnvifClient.h"

#include "onvif/DeviceAddress.h"
#include "onvif/OnvifLog.h"
#include "onvif/OnvifScopes.h"

#include <QAuthenticator>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <algorithm>

using OnvifRequests::Call;

namespace {

constexpr int nonceBytes = 16;

QByteArray randomNonce()
{
    QByteArray nonce(nonceBytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(nonce.data()), nonceBytes / 4);
    return nonce;
}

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

bool isServiceURL(const QUrl &url)
{
    return url.isValid() && !url.host().isEmpty()
        && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

} // namespace

QString OnvifDevice::streamUrl() const
{
    return streamUrls.value(streams.main);
}

QString OnvifDevice::substreamUrl() const
{
    return streams.substream ? streamUrls.value(*streams.substream) : QString();
}

OnvifClient::OnvifClient(Options options, QObject *parent) : QObject(parent), options(options)
{
    // Cameras are on the local network: a proxy set for the web would not reach them.
    network.setProxy(QNetworkProxy::NoProxy);
    network.setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    // Cameras that ask for HTTP authentication instead of (or besides) WS-Security.
    connect(&network, &QNetworkAccessManager::authenticationRequired, this, &OnvifClient::onAuthenticationRequired);
    timeout.setSingleShot(true);
    connect(&timeout, &QTimer::timeout, this, &OnvifClient::onTimeout);
}

void OnvifClient::ask(const QUrl &deviceService, const QString &username, const QString &password)
{
    cancel();
    device = OnvifDevice();
    device.deviceService = deviceService;
    mediaService = deviceService;
    this->username = username;
    this->password = password;
    streamsToAsk.clear();
    clockOffsetSeconds = 0;
    httpCredentialsGiven = false;
    send(Call::systemDateAndTime, deviceService, &OnvifClient::onDateAndTime);
}

void OnvifClient::cancel()
{
    timeout.stop();
    if (reply) {
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    reply = nullptr;
    then = nullptr;
    password.clear();
}

bool OnvifClient::isBusy() const
{
    return reply != nullptr;
}

void OnvifClient::send(Call call, const QUrl &url, Continuation then, const QString &profileToken)
{
    this->call = call;
    this->then = then;
    received.clear();
    answerDropped = false;
    QNetworkRequest request(url);
    request.setHeader(
        QNetworkRequest::ContentTypeHeader,
        QStringLiteral("application/soap+xml; charset=utf-8; action=\"%1\"").arg(OnvifRequests::action(call)));
    request.setMaximumRedirectsAllowed(3);
    qCInfo(onvifLog).noquote() << QStringLiteral("→ ") + OnvifRequests::name(call) + QLatin1Char(' ')
            + url.toDisplayString(QUrl::RemoveUserInfo);
    reply = network.post(request, OnvifRequests::envelope(call, currentToken(call), profileToken));
    connect(reply, &QNetworkReply::readyRead, this, &OnvifClient::onReadyRead);
    connect(reply, &QNetworkReply::finished, this, &OnvifClient::onFinished);
    timeout.start(options.timeoutMs);
}

std::optional<UsernameToken> OnvifClient::currentToken(Call call) const
{
    if (username.isEmpty() || call == Call::systemDateAndTime)
        return std::nullopt;
    const QDateTime cameraNow = QDateTime::currentDateTimeUtc().addSecs(clockOffsetSeconds);
    return UsernameToken::make(username, password, randomNonce(), cameraNow);
}

void OnvifClient::onReadyRead()
{
    const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    if (announced > options.maxAnswerBytes || received.size() + reply->bytesAvailable() > options.maxAnswerBytes) {
        qCWarning(onvifLog).noquote() << OnvifRequests::name(call)
                + QStringLiteral(": answer over %1 bytes dropped").arg(options.maxAnswerBytes);
        answerDropped = true;
        reply->abort();
        return;
    }
    received += reply->readAll();
}

void OnvifClient::onTimeout()
{
    qCWarning(onvifLog).noquote() << OnvifRequests::name(call)
            + QStringLiteral(": no answer within %1 ms").arg(options.timeoutMs);
    answerDropped = true;
    if (reply)
        reply->abort();
}

void OnvifClient::onAuthenticationRequired(QNetworkReply *, QAuthenticator *authenticator)
{
    // Asked a second time means the first was refused: leave it empty, so the 401 comes through.
    if (httpCredentialsGiven || username.isEmpty())
        return;
    httpCredentialsGiven = true;
    authenticator->setUser(username);
    authenticator->setPassword(password);
}

void OnvifClient::onFinished()
{
    timeout.stop();
    QNetworkReply *finished = reply;
    reply = nullptr;
    finished->disconnect(this);
    finished->deleteLater();
    if (!answerDropped && received.size() + finished->bytesAvailable() <= options.maxAnswerBytes)
        received += finished->readAll();
    else
        answerDropped = true;
    const QVariant status = finished->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (answerDropped || !status.isValid()) {
        if (!answerDropped)
            qCWarning(onvifLog).noquote() << OnvifRequests::name(call) + QStringLiteral(": ") + finished->errorString();
        fail(OnvifFailure::Kind::noAnswer);
        return;
    }
    Answer answer{ status.toInt(), QString::fromUtf8(received) };
    received.clear();
    qCInfo(onvifLog).noquote() << QStringLiteral("← ") + OnvifRequests::name(call) + QLatin1Char(' ')
            + QString::number(answer.status);
    if (answer.status >= 300 && answer.status < 400) {
        // Redirects elsewhere than the host and port asked are not followed.
        fail(OnvifFailure::Kind::noAnswer);
        return;
    }
    const std::optional<OnvifAnswers::Fault> fault = OnvifAnswers::fault(answer.body);
    if (fault)
        qCInfo(onvifLog).noquote() << QStringLiteral("fault: %1 %2 %3")
                                          .arg(fault->code, fault->subcodes.join(QLatin1Char(' ')), fault->reason);
    if (answer.status == 401 || (fault && fault->refusesCredentials())) {
        fail(OnvifFailure::Kind::credentialsRefused);
        return;
    }
    (this->*then)(answer);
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
    const QUrl named(address);
    mediaService =
        isServiceURL(named) ? DeviceAddress::onAskedHost(named, device.deviceService, false) : device.deviceService;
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
    device.streamUrls = QStringList(device.profiles.size(), QString());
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
    device.streamUrls[streamAsked] =
        keptStreamURL(OnvifAnswers::streamUri(answer.body).value_or(QString()), device.deviceService);
    askNextStream();
}

bool OnvifClient::hasWantedStream() const
{
    switch (options.streams) {
    case Streams::chosen:
        return !device.streamUrl().isEmpty();
    case Streams::substreamOnly:
        return true; // whether there is one is for the caller to say
    case Streams::every:
        return std::any_of(device.streamUrls.begin(), device.streamUrls.end(),
                           [](const QString &url) { return !url.isEmpty(); });
    }
    Q_UNREACHABLE();
}

void OnvifClient::fail(OnvifFailure::Kind kind)
{
    const OnvifFailure failure{ kind, hostAsked(device.deviceService) };
    qCWarning(onvifLog).noquote() << QStringLiteral("failed: ") + failure.text();
    password.clear();
    emit failed(failure);
}

void OnvifClient::finish()
{
    if (!hasWantedStream()) {
        fail(OnvifFailure::Kind::noVideoStream);
        return;
    }
    password.clear();
    emit answered(device);
}
