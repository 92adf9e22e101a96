// The streams of the All Cameras window with a real store and controllers:
// counting cameras on loopback stand in for each camera's main and sub-stream,
// hand-run timers for the debounce, the grace after closing and the retries.

#include "app/SleepWatcher.h"
#include "app/TileStreams.h"
#include "model/CameraStore.h"
#include "model/MemoryPasswordStorage.h"
#include "model/Settings.h"
#include "model/StreamController.h"
#include "support/CountingCamera.h"
#include "support/ManualRetryTimer.h"
#include "views/ShownStream.h"

#include <QTemporaryDir>
#include <QTest>
#include <deque>

namespace {

// A hand-run timer on the fixture's list for as long as its owner keeps it.
class ListedTimer final : public RetryTimer {
public:
    explicit ListedTimer(QList<ListedTimer *> &list) : list(list) { list << this; }
    ~ListedTimer() override { list.removeOne(this); }

    void start(int delayMs, std::function<void()> work) override
    {
        delay = delayMs;
        pending = std::move(work);
    }
    void cancel() override { pending = nullptr; }
    bool isPending() const override { return bool(pending); }
    void fire() { std::exchange(pending, nullptr)(); }

    int delay = 0;

private:
    QList<ListedTimer *> &list;
    std::function<void()> pending;
};

// A camera of the list with a counting camera behind its URL and one behind its sub-stream.
struct CountedCamera {
    Camera record;
    CountingCamera *main = nullptr;
    CountingCamera *sub = nullptr; // null without a sub-stream
};

struct Fixture {
    QTemporaryDir dir;
    Settings settings{ dir.filePath("Tovlane.conf") };
    MemoryPasswordStorage passwords;
    CameraStore store{ settings, passwords };
    std::deque<CountingCamera> cameras;
    // What the scheduler's streams show of the selected camera.
    ShownStream selectedTile;
    ShownStream selectedFullscreen;
    QList<ListedTimer *> timers;
    SleepWatcher sleep;
    TileStreams streams{ store,
                         { &selectedTile, &selectedFullscreen },
                         [] { return std::make_unique<StreamController>(std::make_unique<ManualRetryTimer>()); },
                         [this] { return std::make_unique<ListedTimer>(timers); } };

    Fixture() { streams.followSleep(sleep); }

    CountedCamera addCamera(bool withSubstream)
    {
        store.add();
        CountedCamera added{ store.cameras().last(), &cameras.emplace_back(), nullptr };
        added.record.url = added.main->url();
        if (withSubstream) {
            added.sub = &cameras.emplace_back();
            added.record.substream = added.sub->url();
        }
        QList<Camera> list = store.cameras();
        list.last() = added.record;
        store.setCameras(list);
        return added;
    }

    // Runs every timer waiting with this delay, as its time had come.
    int fire(int delayMs)
    {
        int fired = 0;
        for (ListedTimer *timer : QList(timers))
            if (timers.contains(timer) && timer->isPending() && timer->delay == delayMs) {
                timer->fire();
                ++fired;
            }
        QCoreApplication::processEvents(); // the streams go once the timer is over
        return fired;
    }

    StreamController *tileStream(const CountedCamera &camera) const
    {
        const ShownStream *shown = streams.tileShowsFor(camera.record.id);
        return shown ? shown->preferred() : nullptr;
    }
};

QString playedURL(const StreamController *stream)
{
    return stream && stream->config() ? stream->config()->url : QString();
}

} // namespace

class TestTileStreams : public QObject {
    Q_OBJECT
private slots:
    void eachCameraPlaysItsOwnStream();
    void closingStopsTheStreamsAfterTheGrace();
    void fullscreenOfATilePlaysItsMainStream();
    void anotherSelectionMovesTheTiles();
    void removedCameraLeavesTheGrid();
    void sleepStopsTheTilesAndWakeResumes();
    void certificateTrustedInATileIsKeptForItsCamera();
    void gridHoldsSixteenTiles();
};

// The selected camera's tile shows the scheduler's streams: it is never played twice.
void TestTileStreams::eachCameraPlaysItsOwnStream()
{
    Fixture f;
    const CountedCamera selected = f.addCamera(true);
    const CountedCamera withSub = f.addCamera(true);
    const CountedCamera plain = f.addCamera(false);
    f.store.setSelectedID(selected.record.id);

    f.streams.setGridOpen(true);
    QCOMPARE(f.streams.tiles().rowCount(), 3);
    QCOMPARE(f.streams.tileShowsFor(selected.record.id), &f.selectedTile);
    QCOMPARE(playedURL(f.tileStream(withSub)), withSub.record.substream);
    QCOMPARE(playedURL(f.tileStream(plain)), plain.record.url);
    QVERIFY(f.tileStream(withSub)->isWatched());
    QVERIFY(withSub.sub->waitFor("PLAY", 1));
    QVERIFY(plain.main->waitFor("PLAY", 1));
    QCOMPARE(withSub.main->connections, 0);
    QCOMPARE(selected.main->connections + selected.sub->connections, 0);
    QCOMPARE(f.streams.tiles().data(f.streams.tiles().index(2), TileList::NameRole), plain.record.name);
}

void TestTileStreams::closingStopsTheStreamsAfterTheGrace()
{
    Fixture f;
    f.addCamera(false);
    const CountedCamera second = f.addCamera(true);
    const CountedCamera third = f.addCamera(false);
    f.streams.setGridOpen(true);
    QVERIFY(second.sub->waitFor("PLAY", 1));
    QVERIFY(third.main->waitFor("PLAY", 1));

    // Closed and opened again within the grace: the same connections go on.
    f.streams.setGridOpen(false);
    QCOMPARE(f.streams.tiles().rowCount(), 0);
    QVERIFY(!f.streams.fullscreenShowsFor(third.record.id)->shown()->isWatched());
    f.streams.setGridOpen(true);
    QCOMPARE(f.fire(TileStreams::graceMs), 0);
    QCOMPARE(second.sub->connections, 1);
    QCOMPARE(third.main->connections, 1);
    QCOMPARE(second.sub->count("TEARDOWN") + third.main->count("TEARDOWN"), 0);

    f.streams.setGridOpen(false);
    QCOMPARE(f.fire(TileStreams::graceMs), 2);
    QVERIFY(second.sub->waitFor("TEARDOWN", 1));
    QVERIFY(third.main->waitFor("TEARDOWN", 1));
    QCOMPARE(f.streams.fullscreenShowsFor(third.record.id), nullptr);

    // Opened after the grace: connected afresh.
    f.streams.setGridOpen(true);
    QVERIFY(third.main->waitFor("PLAY", 2));
    QCOMPARE(third.main->connections, 2);
}

void TestTileStreams::fullscreenOfATilePlaysItsMainStream()
{
    Fixture f;
    f.addCamera(false);
    const CountedCamera camera = f.addCamera(true);
    f.streams.setGridOpen(true);

    f.streams.setFullscreenCamera(camera.record.id);
    const ShownStream *fullscreen = f.streams.fullscreenShowsFor(camera.record.id);
    QVERIFY(fullscreen);
    QCOMPARE(playedURL(fullscreen->preferred()), camera.record.url);
    QCOMPARE(fullscreen->fallback(), f.tileStream(camera));
    QVERIFY(fullscreen->preferred()->isWatched());
    QVERIFY(camera.main->waitFor("PLAY", 1));

    // Back to the grid: the main stream stays a while for another look.
    f.streams.setFullscreenCamera(std::nullopt);
    QVERIFY(!fullscreen->preferred()->isWatched());
    QCOMPARE(camera.main->count("TEARDOWN"), 0);
    QCOMPARE(f.fire(TileStreams::graceMs), 1);
    QVERIFY(camera.main->waitFor("TEARDOWN", 1));
    QCOMPARE(camera.sub->count("TEARDOWN"), 0);

    // Fullscreen keeps the camera's streams while the grid closes under it.
    f.streams.setFullscreenCamera(camera.record.id);
    f.streams.setGridOpen(false);
    QCOMPARE(f.fire(TileStreams::graceMs), 0);
    QVERIFY(camera.main->waitFor("PLAY", 2));
    QCOMPARE(f.streams.fullscreenShowsFor(camera.record.id), fullscreen);
}

void TestTileStreams::anotherSelectionMovesTheTiles()
{
    Fixture f;
    const CountedCamera first = f.addCamera(false);
    const CountedCamera second = f.addCamera(false);
    f.store.setSelectedID(first.record.id);
    f.streams.setGridOpen(true);
    QVERIFY(second.main->waitFor("PLAY", 1));

    // At once, not after the debounce: no tile may show the other camera's picture.
    f.store.setSelectedID(second.record.id);
    QCOMPARE(f.streams.tileShowsFor(second.record.id), &f.selectedTile);
    QVERIFY(second.main->waitFor("TEARDOWN", 1));
    QCOMPARE(playedURL(f.tileStream(first)), first.record.url);
    QVERIFY(first.main->waitFor("PLAY", 1));
}

void TestTileStreams::removedCameraLeavesTheGrid()
{
    Fixture f;
    f.addCamera(false);
    const CountedCamera removed = f.addCamera(false);
    const CountedCamera kept = f.addCamera(false);
    f.streams.setGridOpen(true);
    QVERIFY(removed.main->waitFor("PLAY", 1));

    f.store.remove(removed.record.id);
    f.fire(TileStreams::debounceMs);
    QCOMPARE(f.streams.tiles().rowCount(), 2);
    QCOMPARE(f.streams.tileShowsFor(removed.record.id), nullptr);
    QVERIFY(removed.main->waitFor("TEARDOWN", 1));
    QCOMPARE(kept.main->count("TEARDOWN"), 0);
    QCOMPARE(kept.main->connections, 1);
}

void TestTileStreams::sleepStopsTheTilesAndWakeResumes()
{
    Fixture f;
    f.addCamera(false);
    const CountedCamera camera = f.addCamera(false);
    f.streams.setGridOpen(true);
    QVERIFY(camera.main->waitFor("PLAY", 1));

    emit f.sleep.willSleep();
    QVERIFY(camera.main->waitFor("TEARDOWN", 1));
    QCOMPARE(f.tileStream(camera)->status(), StreamController::Idle);
    // Nothing wakes them before the computer does.
    f.store.setPassword(QStringLiteral("changed"), camera.record.id);
    f.fire(TileStreams::debounceMs);
    QCOMPARE(camera.main->connections, 1);

    emit f.sleep.didWake();
    QVERIFY(camera.main->waitFor("PLAY", 2));
    QCOMPARE(f.tileStream(camera)->config()->password, QStringLiteral("changed"));
}

void TestTileStreams::certificateTrustedInATileIsKeptForItsCamera()
{
    Fixture f;
    const CountedCamera selected = f.addCamera(false);
    const CountedCamera camera = f.addCamera(false);
    f.streams.setGridOpen(true);
    StreamController *tile = f.tileStream(camera);
    QVERIFY(tile);
    emit tile->certificateTrusted(QStringLiteral("AB:CD"));
    QCOMPARE(f.store.trustedCertificate(camera.record.id), QStringLiteral("AB:CD"));
    QCOMPARE(f.store.trustedCertificate(selected.record.id), QString());
}

void TestTileStreams::gridHoldsSixteenTiles()
{
    Fixture f;
    QList<CountedCamera> added;
    for (int i = 0; i < 17; ++i)
        added << f.addCamera(false);
    f.streams.setGridOpen(true);
    QCOMPARE(f.streams.tiles().rowCount(), 16);
    QCOMPARE(f.streams.tiles().hiddenCount(), 1);
    QCOMPARE(f.streams.tileShowsFor(added.last().record.id), nullptr);
    QVERIFY(added[15].main->waitFor("PLAY", 1));
    QCOMPARE(added.last().main->connections, 0);
}

QTEST_MAIN(TestTileStreams)
#include "tst_tile_streams.moc"
