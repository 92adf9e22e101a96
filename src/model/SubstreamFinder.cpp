#include "model/SubstreamFinder.h"

#include "model/CameraStore.h"
#include "onvif/StreamChoice.h"

#include <algorithm>

namespace {

QString noSubstreamText(const OnvifDevice &device)
{
    if (device.streams.substream)
        return QStringLiteral("The camera gave no RTSP URL for its smaller stream.");
    if (std::count_if(device.profiles.begin(), device.profiles.end(), hasVideo) > 1)
        return QStringLiteral("The camera offers no second stream at least %1 pixels wide.")
            .arg(StreamChoice::minimumSubstreamWidth);
    return QStringLiteral("The camera offers only one stream.");
}

} // namespace

SubstreamFinder::SubstreamFinder(CameraStore &store, Options options, QObject *parent)
    : QObject(parent), store(store), options(options),
      client(OnvifClient::Options{ .streams = OnvifClient::Streams::substreamOnly })
{
    connect(&client, &OnvifClient::answered, this, &SubstreamFinder::onAnswered);
    connect(&client, &OnvifClient::failed, this, &SubstreamFinder::onFailed);
}

QString SubstreamFinder::cameraID() const
{
    return asked.isNull() ? QString() : uuidText(asked);
}

bool SubstreamFinder::busy() const
{
    return isBusy;
}

QString SubstreamFinder::failureText() const
{
    return failure;
}

void SubstreamFinder::find(const QString &cameraID)
{
    const std::optional<QUuid> id = uuidFromText(cameraID);
    const Camera *found = id ? store.cameraWithID(*id) : nullptr;
    if (!found || (isBusy && found->id == asked))
        return;
    // A copy: the announcement below may reach code that edits the list.
    const Camera camera = *found;
    client.cancel();
    if (asked != camera.id) {
        asked = camera.id;
        emit cameraIDChanged();
    }
    const std::optional<QUrl> service = deviceServiceFor(camera.url);
    if (!service) {
        end(QStringLiteral("Type the camera's RTSP URL above first."));
        return;
    }
    askedURL = camera.url;
    // The credentials the stream would use: none for a host still being typed.
    const Credentials credentials = store.credentialsFor(camera).value_or(Credentials{ camera.username, {} });
    setFailureText(QString());
    setBusy(true);
    client.ask(*service, credentials.username, credentials.password);
}

std::optional<QUrl> SubstreamFinder::deviceServiceFor(const QString &url) const
{
    const QUrl stream(url.trimmed());
    if (!stream.isValid() || stream.host().isEmpty())
        return std::nullopt;
    QUrl service;
    service.setScheme(QStringLiteral("http"));
    service.setHost(stream.host());
    service.setPort(options.onvifPort);
    service.setPath(QStringLiteral("/onvif/device_service"));
    return service;
}

void SubstreamFinder::onAnswered(const OnvifDevice &device)
{
    const Camera *camera = store.cameraWithID(asked);
    // Removed, or its URL edited meanwhile: the answer is about another camera now.
    if (!camera || camera->url != askedURL) {
        end(QString());
        return;
    }
    const QString substream = device.substreamURL();
    if (substream.isEmpty()) {
        end(noSubstreamText(device));
        return;
    }
    writeSubstream(substream);
    end(QString());
}

void SubstreamFinder::onFailed(const OnvifFailure &failure)
{
    // The URL above was typed by the user: telling them to type it is no help.
    end(failure.kind == OnvifFailure::Kind::noAnswer
            ? QStringLiteral("The camera did not answer over ONVIF at %1.").arg(failure.host)
            : failure.text());
}

void SubstreamFinder::writeSubstream(const QString &url)
{
    QList<Camera> cameras = store.cameras();
    for (Camera &camera : cameras) {
        if (camera.id == asked)
            camera.substream = url;
    }
    store.setCameras(cameras);
}

void SubstreamFinder::end(const QString &failure)
{
    setFailureText(failure);
    setBusy(false);
}

void SubstreamFinder::setFailureText(const QString &text)
{
    if (failure == text)
        return;
    failure = text;
    emit failureTextChanged();
}

void SubstreamFinder::setBusy(bool busy)
{
    if (isBusy == busy)
        return;
    isBusy = busy;
    emit busyChanged();
}
