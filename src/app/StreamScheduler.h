#pragma once

#include "base/RetryTimer.h"
#include "model/StreamConfig.h"
#include "views/ShownStream.h"

#include <QObject>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

struct Camera;
class CameraStore;
class Settings;
class SleepWatcher;
class StreamController;

// Which of the viewing windows are open right now.
struct ViewsOpen {
    bool popover = false;
    bool fullscreen = false; // of the selected camera
    bool grid = false; // All Cameras, whose tile of the selected camera shows what the popover does

    // Whether something shows what the popover shows.
    bool popoverStreamsShown() const { return popover || grid; }
};

// Decides whether the selected camera's streams run: after every burst of
// changes of the cameras, the selection, a password or the settings (collapsed
// by a 400 ms debounce), whenever a viewing window opens or closes, and on wake.
//
// The view stream plays the camera's sub-stream, or its URL when it has none,
// for the popover (or the window), the grid's tile, the kept connection and, without a
// sub-stream, fullscreen. Nobody watching it, it decodes keyframes only and
// stops 20 seconds later, unless keepConnected keeps it; sleep stops it at once.
// The main stream plays the URL of a camera with a sub-stream while fullscreen
// is open, or while the popover is shown and the sub-stream fails; no longer
// needed, it stops 10 seconds later, so a quick second fullscreen finds it
// running. Each stream is watched exactly while a shown view shows it. A
// camera whose password is still being read waits for it rather than play without.
class StreamScheduler : public QObject {
    Q_OBJECT

public:
    static constexpr int debounceMs = 400;
    static constexpr int delayedStopMs = 20000;
    static constexpr int mainStreamLingerMs = 10000;

    // The timers stand in for the debounce, the delayed stop and the main
    // stream's linger; tests pass their own to run them by hand.
    StreamScheduler(CameraStore &store, Settings &settings, StreamController &viewStream, StreamController &mainStream,
                    std::function<ViewsOpen()> viewsOpen,
                    std::unique_ptr<RetryTimer> debounce = std::make_unique<QtRetryTimer>(),
                    std::unique_ptr<RetryTimer> pendingStop = std::make_unique<QtRetryTimer>(),
                    std::unique_ptr<RetryTimer> mainStreamLinger = std::make_unique<QtRetryTimer>(),
                    QObject *parent = nullptr);

    // What the popover (or the window) shows, and what fullscreen shows.
    ShownStream &popoverShows() { return m_popoverShows; }
    ShownStream &fullscreenShows() { return m_fullscreenShows; }

    void updateStream();
    // The user asks: refused credentials get one more attempt, on both streams.
    void tryAgain();
    // Quitting: the streams stop now, and nothing starts them again, neither
    // the closing windows nor a decision still pending.
    void stopForGood();
    void followSleep(const SleepWatcher &watcher);

private:
    void scheduleUpdate();
    void noteCredentialsEdited();
    // Another camera chosen, or the shown one removed: the streams stop and
    // their pictures go at once, before the debounced decision plays the next.
    void leaveReplacedCamera();
    void updateViewStream(const std::optional<Camera> &camera, const ViewsOpen &views);
    void updateMainStream();
    void updateWatched();
    // The views' preferred and fallback streams for a camera with or without a sub-stream.
    void assignRoles(bool withSubstream);
    void followViewStreamStatus();
    void notePopoverStream();
    void sleep();
    void wake();
    void play(StreamController &stream, const Camera &camera, const QString &url);
    void passwordArrived(const QString &id);
    void keepTrustedCertificate(const QString &fingerprint);

    CameraStore &store;
    Settings &settings;
    StreamController &viewStream;
    StreamController &mainStream;
    std::function<ViewsOpen()> viewsOpen;
    std::unique_ptr<RetryTimer> debounce;
    std::unique_ptr<RetryTimer> pendingStop;
    std::unique_ptr<RetryTimer> mainStreamLinger;
    ShownStream m_popoverShows;
    ShownStream m_fullscreenShows;
    // Whose configuration the streams were last handed.
    std::optional<QUuid> playedCamera;
    // The camera a decision to play found without its password yet.
    std::optional<QUuid> waitingForPassword;
    // A user name or password edit ended since the last decision.
    bool credentialsEditedSinceDecision = false;
    // The view stream failed, retries by itself, and has not been live or stopped since.
    bool viewStreamFailing = false;
    // The popover shows the main stream in place of the failed sub-stream.
    bool popoverOnMainStream = false;
    bool asleep = false;
    bool stopped = false;
};
