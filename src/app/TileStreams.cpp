#include "app/TileStreams.h"

#include "app/CameraStreamConfig.h"
#include "app/SleepWatcher.h"
#include "model/CameraStore.h"
#include "model/StreamController.h"
#include "views/ShownStream.h"

#include <utility>

// A camera's streams while the grid (or its fullscreen) needs them. The views
// go before the streams they show.
struct TileStreams::CameraStreams {
    std::unique_ptr<StreamController> tileStream; // the sub-stream, or the URL without one
    std::unique_ptr<StreamController> mainStream; // the URL of a camera with a sub-stream
    std::unique_ptr<RetryTimer> stopAfterGrace;
    std::unique_ptr<RetryTimer> mainStreamLinger;
    ShownStream tileShows;
    ShownStream fullscreenShows;
};

TileStreams::TileStreams(CameraStore &store, SelectedCameraViews selected, ControllerFactory makeController,
                         TimerFactory makeTimer, QObject *parent)
    : QObject(parent), store(store), selected(selected), makeController(std::move(makeController)),
      makeTimer(std::move(makeTimer)), debounce(this->makeTimer())
{
    // Another camera selected moves the tiles between the scheduler's streams
    // and their own at once, so no tile shows the other camera's picture.
    const auto followCameras = [this] {
        const std::optional<Camera> now = this->store.selected();
        const bool tilesFollow = std::none_of(m_tiles.tiles().begin(), m_tiles.tiles().end(), [&](const Tile &tile) {
            return tile.shown == this->selected.tile && (!now || tile.cameraID != now->id);
        });
        if (tilesFollow)
            scheduleUpdate();
        else
            update();
    };
    connect(&store, &CameraStore::camerasChanged, this, followCameras);
    connect(&store, &CameraStore::selectedIDChanged, this, followCameras);
    connect(&store, &CameraStore::passwordRevisionChanged, this, &TileStreams::scheduleUpdate);
    connect(&store, &CameraStore::passwordRead, this, &TileStreams::scheduleUpdate);
    connect(&store, &CameraStore::credentialsReleased, this, &TileStreams::noteCredentialsEdited);
}

TileStreams::~TileStreams() = default;

void TileStreams::setGridOpen(bool open)
{
    if (open == gridOpen)
        return;
    gridOpen = open;
    update();
}

void TileStreams::setFullscreenCamera(const std::optional<QUuid> &camera)
{
    fullscreenCamera = camera;
    update();
}

ShownStream *TileStreams::fullscreenShowsFor(const QUuid &camera) const
{
    const std::optional<Camera> current = store.selected();
    if (current && current->id == camera)
        return selected.fullscreen;
    const auto found = cameraStreams.find(camera);
    return found == cameraStreams.end() ? nullptr : &found->second->fullscreenShows;
}

ShownStream *TileStreams::tileShowsFor(const QUuid &camera) const
{
    for (const Tile &tile : m_tiles.tiles())
        if (tile.cameraID == camera)
            return tile.shown;
    return nullptr;
}

void TileStreams::update()
{
    if (stopped || asleep)
        return;
    debounce->cancel();
    const QList<Camera> tileCameras = store.cameras().mid(0, maxGridTiles);
    const std::optional<Camera> current = store.selected();
    const std::optional<QUuid> selectedID = current ? std::optional(current->id) : std::nullopt;
    dropUnneeded(tileCameras, selectedID);
    for (const Camera &camera : tileCameras)
        if (camera.id != selectedID && (cameraStreams.contains(camera.id) || needsStreams(camera.id)))
            updateCamera(streamsFor(camera), camera);
    updateTiles(tileCameras, selectedID);
    if (std::exchange(credentialsEditedSinceUpdate, false))
        tryAgain();
}

bool TileStreams::needsStreams(const QUuid &camera) const
{
    return gridOpen || fullscreenCamera == camera;
}

// A camera removed, moved past the grid's last tile, or now selected (the
// scheduler's streams play it) has nobody left to show it its own streams.
void TileStreams::dropUnneeded(const QList<Camera> &tileCameras, const std::optional<QUuid> &selectedID)
{
    for (auto entry = cameraStreams.begin(); entry != cameraStreams.end();) {
        const QUuid id = entry->first;
        const bool inGrid =
            std::any_of(tileCameras.begin(), tileCameras.end(), [&](const Camera &camera) { return camera.id == id; });
        if (inGrid && id != selectedID) {
            ++entry;
            continue;
        }
        // The tiles let go of its views before they go.
        QList<Tile> remaining = m_tiles.tiles();
        remaining.removeIf([&](const Tile &tile) { return tile.cameraID == id; });
        m_tiles.setTiles(remaining, int(store.cameras().size()));
        retire(std::move(entry->second));
        entry = cameraStreams.erase(entry);
    }
}

TileStreams::CameraStreams &TileStreams::streamsFor(const Camera &camera)
{
    std::unique_ptr<CameraStreams> &entry = cameraStreams[camera.id];
    if (!entry) {
        entry = std::make_unique<CameraStreams>();
        entry->tileStream = makeController();
        entry->mainStream = makeController();
        entry->stopAfterGrace = makeTimer();
        entry->mainStreamLinger = makeTimer();
        // Trusted from a tile or its fullscreen: kept for the camera, as from the popover.
        for (StreamController *stream : { entry->tileStream.get(), entry->mainStream.get() })
            connect(stream, &StreamController::certificateTrusted, this,
                    [this, id = camera.id](const QString &fingerprint) { store.trustCertificate(id, fingerprint); });
    }
    return *entry;
}

void TileStreams::updateCamera(CameraStreams &streams, const Camera &camera)
{
    const bool withSubstream = hasSubstream(camera);
    StreamController *tile = streams.tileStream.get();
    StreamController *main = withSubstream ? streams.mainStream.get() : nullptr;
    streams.tileShows.setStreams(tile, main);
    streams.fullscreenShows.setStreams(main ? main : tile, main ? tile : nullptr);

    if (needsStreams(camera.id)) {
        streams.stopAfterGrace->cancel();
        play(*tile, camera, withSubstream ? camera.substream : camera.url);
    } else if (!streams.stopAfterGrace->isPending()) {
        // Counted from the moment the last view that needed it closed.
        const QUuid id = camera.id;
        streams.stopAfterGrace->start(graceMs, [this, id] { dropLater(id); });
    }
    updateMainStream(streams, camera);

    const bool inFullscreen = fullscreenCamera == camera.id;
    const auto watched = [&](const StreamController *stream) {
        return (gridOpen && streams.tileShows.shown() == stream)
            || (inFullscreen && streams.fullscreenShows.shown() == stream);
    };
    streams.tileStream->setWatched(watched(streams.tileStream.get()));
    streams.mainStream->setWatched(watched(streams.mainStream.get()));
}

// The timer that runs this belongs to the streams: they go once it is over.
// Their controllers send TEARDOWN as they go.
void TileStreams::dropLater(const QUuid &camera)
{
    QMetaObject::invokeMethod(
        this,
        [this, camera] {
            const auto entry = cameraStreams.find(camera);
            if (entry != cameraStreams.end() && !needsStreams(camera)) {
                retire(std::move(entry->second));
                cameraStreams.erase(entry);
            }
        },
        Qt::QueuedConnection);
}

// They stop now (TEARDOWN); the tiles' views, which the model deletes
// later, may still look at them until then: they go after those.
void TileStreams::retire(std::unique_ptr<CameraStreams> streams)
{
    streams->mainStream->stop();
    streams->tileStream->stop();
    retired.push_back(std::move(streams));
    QMetaObject::invokeMethod(
        this, [this] { retired.clear(); }, Qt::QueuedConnection);
}

void TileStreams::updateMainStream(CameraStreams &streams, const Camera &camera)
{
    StreamController &main = *streams.mainStream;
    if (!hasSubstream(camera)) {
        streams.mainStreamLinger->cancel();
        main.stopAndClear();
        return;
    }
    if (fullscreenCamera == camera.id) {
        streams.mainStreamLinger->cancel();
        play(main, camera, camera.url);
    } else if (main.config() && !streams.mainStreamLinger->isPending()) {
        streams.mainStreamLinger->start(graceMs, [&main] { main.stop(); });
    }
}

// The tiles follow the camera list; the selected camera's shows the popover's streams.
void TileStreams::updateTiles(const QList<Camera> &tileCameras, const std::optional<QUuid> &selectedID)
{
    QList<Tile> tiles;
    if (gridOpen) {
        for (const Camera &camera : tileCameras) {
            ShownStream *shown = camera.id == selectedID ? selected.tile : &cameraStreams.at(camera.id)->tileShows;
            tiles.append(Tile{ camera.id, camera.name, shown });
        }
    }
    m_tiles.setTiles(tiles, int(store.cameras().size()));
}

void TileStreams::play(StreamController &stream, const Camera &camera, const QString &url)
{
    // Without its password yet the stream waits: passwordRead() brings it here again.
    if (const std::optional<StreamConfig> config = streamConfigFor(store, camera, url))
        stream.play(*config);
    else
        stream.stop();
}

void TileStreams::tryAgain()
{
    for (const auto &[id, streams] : cameraStreams) {
        streams->tileStream->tryAgain();
        streams->mainStream->tryAgain();
    }
}

// The tiles keep their views and streams until the window goes: only the
// connections end here.
void TileStreams::stopForGood()
{
    stopped = true;
    stopEveryStream();
}

void TileStreams::followSleep(const SleepWatcher &watcher)
{
    connect(&watcher, &SleepWatcher::willSleep, this, &TileStreams::sleep);
    connect(&watcher, &SleepWatcher::didWake, this, &TileStreams::wake);
}

// The tiles keep their last pictures over the sleep; the streams stop at once.
void TileStreams::sleep()
{
    asleep = true;
    stopEveryStream();
}

void TileStreams::stopEveryStream()
{
    debounce->cancel();
    for (const auto &[id, streams] : cameraStreams) {
        streams->stopAfterGrace->cancel();
        streams->mainStreamLinger->cancel();
        streams->mainStream->stop();
        streams->tileStream->stop();
    }
}

void TileStreams::wake()
{
    asleep = false;
    update();
}

void TileStreams::noteCredentialsEdited()
{
    credentialsEditedSinceUpdate = true;
    scheduleUpdate();
}

void TileStreams::scheduleUpdate()
{
    if (!stopped)
        debounce->start(debounceMs, [this] { update(); });
}
