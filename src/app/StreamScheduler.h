#pragma once

#include "model/RetryTimer.h"
#include "model/StreamConfig.h"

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
    bool fullscreen = false;
};

// Decides whether the selected camera's stream runs: after every burst of
// changes of the cameras, the selection, a password or the settings (collapsed
// by a 400 ms debounce), whenever a viewing window opens or closes, and on wake.
// A stream nobody watches decodes keyframes only and stops 20 seconds later,
// unless keepConnected keeps it; sleep stops it at once. A camera whose
// password is still being read waits for it rather than play without.
class StreamScheduler : public QObject {
    Q_OBJECT

public:
    static constexpr int debounceMs = 400;
    static constexpr int delayedStopMs = 20000;

    // The timers stand in for the debounce and the delayed stop; tests pass
    // their own to run them by hand.
    StreamScheduler(CameraStore &store, Settings &settings, StreamController &stream,
                    std::function<ViewsOpen()> viewsOpen,
                    std::unique_ptr<RetryTimer> debounce = std::make_unique<QtRetryTimer>(),
                    std::unique_ptr<RetryTimer> pendingStop = std::make_unique<QtRetryTimer>(),
                    QObject *parent = nullptr);

    void updateStream();
    // Quitting: the stream stops now, and nothing starts it again, neither the
    // closing windows nor a decision still pending.
    void stopForGood();
    void followSleep(const SleepWatcher &watcher);

private:
    void scheduleUpdate();
    void noteCredentialsEdited();
    // Another camera chosen, or the shown one removed: the stream stops and
    // its picture goes at once, before the debounced decision plays the next.
    void leaveReplacedCamera();
    // Absent while the camera's password is still being read.
    std::optional<StreamConfig> configFor(const Camera &camera) const;
    void passwordArrived(const QString &id);
    void keepTrustedCertificate(const QString &fingerprint);

    CameraStore &store;
    Settings &settings;
    StreamController &stream;
    std::function<ViewsOpen()> viewsOpen;
    std::unique_ptr<RetryTimer> debounce;
    std::unique_ptr<RetryTimer> pendingStop;
    // Whose configuration the stream was last handed.
    std::optional<QUuid> playedCamera;
    // The camera a decision to play found without its password yet.
    std::optional<QUuid> waitingForPassword;
    // A user name or password edit ended since the last decision.
    bool credentialsEditedSinceDecision = false;
    bool stopped = false;
};
