#include "app/StreamScheduler.h"

#include "app/AppLog.h"
#include "app/SleepWatcher.h"
#include "app/StreamPolicy.h"
#include "model/CameraStore.h"
#include "model/Settings.h"
#include "model/StreamController.h"

#include <utility>

StreamScheduler::StreamScheduler(CameraStore &store, Settings &settings, StreamController &stream,
                                 std::function<ViewsOpen()> viewsOpen, std::unique_ptr<RetryTimer> debounce,
                                 std::unique_ptr<RetryTimer> pendingStop, QObject *parent)
    : QObject(parent), store(store), settings(settings), stream(stream), viewsOpen(std::move(viewsOpen)),
      debounce(std::move(debounce)), pendingStop(std::move(pendingStop))
{
    // A camera edit saves the list and writes the settings: one decision, made
    // once the store holds the result.
    connect(&store, &CameraStore::camerasChanged, this, &StreamScheduler::leaveReplacedCamera);
    connect(&store, &CameraStore::selectedIDChanged, this, &StreamScheduler::leaveReplacedCamera);
    connect(&store, &CameraStore::camerasChanged, this, &StreamScheduler::scheduleUpdate);
    connect(&store, &CameraStore::selectedIDChanged, this, &StreamScheduler::scheduleUpdate);
    connect(&store, &CameraStore::passwordRevisionChanged, this, &StreamScheduler::scheduleUpdate);
    connect(&store, &CameraStore::credentialsReleased, this, &StreamScheduler::noteCredentialsEdited);
    connect(&store, &CameraStore::passwordRead, this, &StreamScheduler::passwordArrived);
    connect(&settings, &Settings::changed, this, &StreamScheduler::scheduleUpdate);
    connect(&stream, &StreamController::certificateTrusted, this, &StreamScheduler::keepTrustedCertificate);
}

void StreamScheduler::updateStream()
{
    if (stopped)
        return;
    pendingStop->cancel();
    waitingForPassword.reset();
    const bool credentialsEdited = std::exchange(credentialsEditedSinceDecision, false);
    const std::optional<Camera> camera = store.selected();
    const ViewsOpen views = viewsOpen();
    // What keepConnected alone keeps running is not decoded in full.
    stream.setWatched(views.popover || views.fullscreen);
    const StreamPolicyInput input{ camera.has_value(), settings.keepConnected(), views.popover, views.fullscreen,
                                   stream.config().has_value() };
    switch (decideStream(input)) {
    case StreamDecision::play:
        if (const std::optional<StreamConfig> config = configFor(*camera)) {
            playedCamera = camera->id;
            stream.play(*config);
            // Retyped as they were, refused credentials are still worth one more try.
            if (credentialsEdited)
                stream.tryAgain();
        } else {
            waitingForPassword = camera->id;
            stream.stop();
        }
        break;
    case StreamDecision::stopNow:
        stream.stop();
        break;
    case StreamDecision::stopAfterDelay:
        pendingStop->start(delayedStopMs, [this] { stream.stop(); });
        break;
    case StreamDecision::none:
        break;
    }
}

std::optional<StreamConfig> StreamScheduler::configFor(const Camera &camera) const
{
    const std::optional<Credentials> credentials = store.credentialsFor(camera);
    if (!credentials) {
        qCDebug(appLog, "stream: waits for the keyring to read the camera's password");
        return std::nullopt;
    }
    return StreamConfig{ camera.url, credentials->username, credentials->password,
                         store.trustedCertificate(camera.id) };
}

// Only a decision that is waiting for it is taken again, at once; a password
// read before any decision is simply there for the first one.
void StreamScheduler::passwordArrived(const QString &id)
{
    if (waitingForPassword && uuidText(*waitingForPassword) == id)
        updateStream();
}

// The stream has already reconnected with it; kept, its configuration stays the same.
void StreamScheduler::keepTrustedCertificate(const QString &fingerprint)
{
    if (playedCamera)
        store.trustCertificate(*playedCamera, fingerprint);
}

void StreamScheduler::stopForGood()
{
    stopped = true;
    debounce->cancel();
    pendingStop->cancel();
    stream.stop();
}

void StreamScheduler::followSleep(const SleepWatcher &watcher)
{
    connect(&watcher, &SleepWatcher::willSleep, &stream, &StreamController::stop);
    connect(&watcher, &SleepWatcher::didWake, this, &StreamScheduler::updateStream);
}

void StreamScheduler::leaveReplacedCamera()
{
    const std::optional<Camera> camera = store.selected();
    if (!playedCamera || (camera && camera->id == *playedCamera))
        return;
    playedCamera.reset();
    stream.stopAndClear();
}

void StreamScheduler::noteCredentialsEdited()
{
    credentialsEditedSinceDecision = true;
    scheduleUpdate();
}

void StreamScheduler::scheduleUpdate()
{
    debounce->start(debounceMs, [this] { updateStream(); });
}
