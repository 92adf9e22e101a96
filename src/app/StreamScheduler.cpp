#include "app/StreamScheduler.h"

#include "app/AppLog.h"
#include "app/CameraStreamConfig.h"
#include "app/SleepWatcher.h"
#include "app/StreamPolicy.h"
#include "model/CameraStore.h"
#include "model/Settings.h"
#include "model/StreamController.h"

#include <utility>

StreamScheduler::StreamScheduler(CameraStore &store, Settings &settings, StreamController &viewStream,
                                 StreamController &mainStream, std::function<ViewsOpen()> viewsOpen,
                                 std::unique_ptr<RetryTimer> debounce, std::unique_ptr<RetryTimer> pendingStop,
                                 std::unique_ptr<RetryTimer> mainStreamLinger, QObject *parent)
    : QObject(parent), store(store), settings(settings), viewStream(viewStream), mainStream(mainStream),
      viewsOpen(std::move(viewsOpen)), debounce(std::move(debounce)), pendingStop(std::move(pendingStop)),
      mainStreamLinger(std::move(mainStreamLinger))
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
    connect(&viewStream, &StreamController::certificateTrusted, this, &StreamScheduler::keepTrustedCertificate);
    connect(&mainStream, &StreamController::certificateTrusted, this, &StreamScheduler::keepTrustedCertificate);
    connect(&viewStream, &StreamController::statusChanged, this, &StreamScheduler::followViewStreamStatus);

    // The views are made with these roles; which windows are open is asked only later.
    const std::optional<Camera> camera = store.selected();
    assignRoles(camera && hasSubstream(*camera));
    connect(&m_popoverShows, &ShownStream::shownChanged, this, &StreamScheduler::updateWatched);
    connect(&m_fullscreenShows, &ShownStream::shownChanged, this, &StreamScheduler::updateWatched);
    connect(&m_popoverShows, &ShownStream::choiceChanged, this, &StreamScheduler::notePopoverStream);
}

void StreamScheduler::updateStream()
{
    if (stopped || asleep)
        return;
    pendingStop->cancel();
    waitingForPassword.reset();
    const bool credentialsEdited = std::exchange(credentialsEditedSinceDecision, false);
    const std::optional<Camera> camera = store.selected();
    assignRoles(camera && hasSubstream(*camera));
    updateWatched();
    updateViewStream(camera, viewsOpen());
    updateMainStream();
    // Retyped as they were, refused credentials are still worth one more try.
    if (credentialsEdited)
        tryAgain();
}

void StreamScheduler::updateViewStream(const std::optional<Camera> &camera, const ViewsOpen &views)
{
    const StreamPolicyInput input{ camera.has_value(), settings.keepConnected(), views.popoverStreamsShown(),
                                   views.fullscreen, viewStream.config().has_value() };
    switch (decideStream(input)) {
    case StreamDecision::play:
        play(viewStream, *camera, hasSubstream(*camera) ? camera->substream : camera->url);
        break;
    case StreamDecision::stopNow:
        viewStream.stop();
        break;
    case StreamDecision::stopAfterDelay:
        pendingStop->start(delayedStopMs, [this] { viewStream.stop(); });
        break;
    case StreamDecision::none:
        break;
    }
}

// Also taken on its own when the view stream starts or stops failing, so the
// popover gets its fallback without waiting for the next change.
void StreamScheduler::updateMainStream()
{
    if (stopped || asleep)
        return;
    const std::optional<Camera> camera = store.selected();
    const ViewsOpen views = viewsOpen();
    const MainStreamPolicyInput input{
        .cameraSelected = camera.has_value(),
        .hasSubstream = camera && hasSubstream(*camera),
        .popoverShown = views.popoverStreamsShown(),
        .fullscreenOpen = views.fullscreen,
        .subStreamFailing = viewStreamFailing,
        .mainConfigured = mainStream.config().has_value(),
    };
    const MainStreamDecision decision = decideMainStream(input);
    if (decision != MainStreamDecision::stopAfterLinger)
        mainStreamLinger->cancel();
    switch (decision) {
    case MainStreamDecision::play:
        play(mainStream, *camera, camera->url);
        break;
    case MainStreamDecision::stopNow:
        mainStream.stop();
        break;
    case MainStreamDecision::stopAfterLinger:
        // Counted from the moment the last view that needed it closed.
        if (!mainStreamLinger->isPending())
            mainStreamLinger->start(mainStreamLingerMs, [this] { mainStream.stop(); });
        break;
    case MainStreamDecision::none:
        break;
    }
}

// What keepConnected alone keeps running, or what a view shows the other
// stream in place of, is not decoded in full.
void StreamScheduler::updateWatched()
{
    const ViewsOpen views = viewsOpen();
    const auto watched = [&](const StreamController &stream) {
        return (views.popoverStreamsShown() && m_popoverShows.shown() == &stream)
            || (views.fullscreen && m_fullscreenShows.shown() == &stream);
    };
    viewStream.setWatched(watched(viewStream));
    mainStream.setWatched(watched(mainStream));
}

void StreamScheduler::assignRoles(bool withSubstream)
{
    if (withSubstream) {
        m_popoverShows.setStreams(&viewStream, &mainStream);
        m_fullscreenShows.setStreams(&mainStream, &viewStream);
    } else {
        m_popoverShows.setStreams(&viewStream, nullptr);
        m_fullscreenShows.setStreams(&viewStream, nullptr);
    }
}

void StreamScheduler::followViewStreamStatus()
{
    bool failing = viewStreamFailing;
    switch (viewStream.status()) {
    case StreamController::Failed:
        // A refused login or a certificate to trust waits for the user, and
        // the main stream would only meet it again.
        failing = !viewStream.waitsToTryAgain() && viewStream.certificateToTrust().isEmpty();
        break;
    case StreamController::Live:
    case StreamController::Idle:
        failing = false;
        break;
    case StreamController::Connecting: // a retry: the failure stands until it is over
        break;
    }
    if (failing == viewStreamFailing)
        return;
    viewStreamFailing = failing;
    updateMainStream();
}

void StreamScheduler::notePopoverStream()
{
    const ShownChoice choice = m_popoverShows.choice();
    if (choice == ShownChoice::fallbackLive && viewStreamFailing) {
        popoverOnMainStream = true;
        qCInfo(appLog, "stream: the sub-stream failed; the popover shows the main stream");
    } else if (choice == ShownChoice::preferredLive && std::exchange(popoverOnMainStream, false)) {
        qCInfo(appLog, "stream: the sub-stream is live again; the popover shows it");
    }
}

// Without the camera's password yet, the stream waits for it rather than play without.
void StreamScheduler::play(StreamController &stream, const Camera &camera, const QString &url)
{
    if (const std::optional<StreamConfig> config = streamConfigFor(store, camera, url)) {
        playedCamera = camera.id;
        stream.play(*config);
    } else {
        waitingForPassword = camera.id;
        stream.stop();
    }
}

// Only a decision that is waiting for it is taken again, at once; a password
// read before any decision is simply there for the first one.
void StreamScheduler::passwordArrived(const QString &id)
{
    if (waitingForPassword && uuidText(*waitingForPassword) == id)
        updateStream();
}

// The stream has already reconnected with it; kept, its configuration stays
// the same. One fingerprint per camera serves both of its streams.
void StreamScheduler::keepTrustedCertificate(const QString &fingerprint)
{
    if (playedCamera)
        store.trustCertificate(*playedCamera, fingerprint);
}

void StreamScheduler::tryAgain()
{
    viewStream.tryAgain();
    mainStream.tryAgain();
}

void StreamScheduler::stopForGood()
{
    stopped = true;
    debounce->cancel();
    pendingStop->cancel();
    mainStreamLinger->cancel();
    // The main stream first: stopped second, the popover would take it for
    // the stand-in of a failed sub-stream for a moment.
    mainStream.stop();
    viewStream.stop();
}

void StreamScheduler::followSleep(const SleepWatcher &watcher)
{
    connect(&watcher, &SleepWatcher::willSleep, this, &StreamScheduler::sleep);
    connect(&watcher, &SleepWatcher::didWake, this, &StreamScheduler::wake);
}

// Until the wake no decision starts a stream again: neither one still pending
// nor the one the stopping view stream asks of the main stream.
void StreamScheduler::sleep()
{
    asleep = true;
    pendingStop->cancel();
    mainStreamLinger->cancel();
    mainStream.stop();
    viewStream.stop();
}

void StreamScheduler::wake()
{
    asleep = false;
    updateStream();
}

void StreamScheduler::leaveReplacedCamera()
{
    const std::optional<Camera> camera = store.selected();
    if (!playedCamera || (camera && camera->id == *playedCamera))
        return;
    playedCamera.reset();
    viewStreamFailing = false;
    popoverOnMainStream = false;
    mainStreamLinger->cancel();
    mainStream.stopAndClear();
    viewStream.stopAndClear();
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
