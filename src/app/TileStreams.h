#pragma once

#include "base/RetryTimer.h"
#include "views/TileList.h"

#include <QObject>
#include <QUuid>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

struct Camera;
class CameraStore;
class SleepWatcher;
class ShownStream;
class StreamController;

// The streams of the All Cameras window. While it is open, every camera of the
// grid but the selected one plays a stream of its own: its sub-stream, or its
// URL when it has none, each retrying on its own schedule, so one that fails
// never holds up the others. The selected camera's tile shows what the popover
// shows, on the scheduler's streams, so no camera is played twice. Once the
// window closes nobody watches them (keyframes only) and they stop 10 s later
// (TEARDOWN), so a quick second look finds them running. A camera shown
// fullscreen from the grid plays its main stream too, for as long as that
// lasts and 10 s more. Changes of the cameras, a password or the selection are
// followed after the same 400 ms debounce as the popover's streams. GUI thread only.
class TileStreams : public QObject {
    Q_OBJECT

public:
    static constexpr int debounceMs = 400;
    static constexpr int graceMs = 10000;

    // What the popover and fullscreen show of the selected camera.
    struct SelectedCameraViews {
        ShownStream *tile = nullptr;
        ShownStream *fullscreen = nullptr;
    };
    using ControllerFactory = std::function<std::unique_ptr<StreamController>()>;
    // Tests stand in timers they run by hand.
    using TimerFactory = std::function<std::unique_ptr<RetryTimer>()>;

    TileStreams(
        CameraStore &store, SelectedCameraViews selected, ControllerFactory makeController,
        TimerFactory makeTimer = [] { return std::make_unique<QtRetryTimer>(); }, QObject *parent = nullptr);
    ~TileStreams() override;

    TileList &tiles() { return m_tiles; }

    void setGridOpen(bool open);
    bool isGridOpen() const { return gridOpen; }
    // The camera shown fullscreen from the grid; none once that closes.
    void setFullscreenCamera(const std::optional<QUuid> &camera);
    // What fullscreen shows of a camera of the grid; null for any other.
    ShownStream *fullscreenShowsFor(const QUuid &camera) const;
    // What the camera's tile shows; null when it has none.
    ShownStream *tileShowsFor(const QUuid &camera) const;

    // The user asks: refused credentials get one more attempt.
    void tryAgain();
    // Quitting: every stream stops now, and nothing starts them again.
    void stopForGood();
    void followSleep(const SleepWatcher &watcher);

private:
    struct CameraStreams;

    void update();
    void scheduleUpdate();
    void noteCredentialsEdited();
    void updateCamera(CameraStreams &streams, const Camera &camera);
    void updateMainStream(CameraStreams &streams, const Camera &camera);
    CameraStreams &streamsFor(const Camera &camera);
    void dropLater(const QUuid &camera);
    void retire(std::unique_ptr<CameraStreams> streams);
    bool needsStreams(const QUuid &camera) const;
    void dropUnneeded(const QList<Camera> &tileCameras, const std::optional<QUuid> &selected);
    void updateTiles(const QList<Camera> &tileCameras, const std::optional<QUuid> &selected);
    void play(StreamController &stream, const Camera &camera, const QString &url);
    void stopEveryStream();
    void sleep();
    void wake();

    CameraStore &store;
    SelectedCameraViews selected;
    ControllerFactory makeController;
    TimerFactory makeTimer;
    std::unique_ptr<RetryTimer> debounce;
    TileList m_tiles;
    std::map<QUuid, std::unique_ptr<CameraStreams>> cameraStreams;
    std::vector<std::unique_ptr<CameraStreams>> retired;
    std::optional<QUuid> fullscreenCamera;
    bool gridOpen = false;
    bool credentialsEditedSinceUpdate = false;
    bool asleep = false;
    bool stopped = false;
};
