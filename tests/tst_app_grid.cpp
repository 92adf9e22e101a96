// The All Cameras window as a user meets it, on a real X server with openbox:
// ctest runs this under xvfb-run with a throw-away session bus and keyring.
// Four test cameras in the grid, in the list's order: a ball, colour bars, a
// camera whose sub-stream (a ball, 4:3) is not its main stream (colour bars,
// 16:9), and colour bars again; each camera says when a client comes and
// goes. The grid opened each way a user opens it, every tile moving; the
// sub-stream in its tile; a camera that fails, in its tile, while the others
// play; a tile's camera fullscreen and back; the grid closed, and its streams
// let go once the grace is over. Set TOVLANE_SCREENSHOTS to a directory to
// keep the screenshots.

#include "model/Camera.h"
#include "support/Desktop.h"
#include "support/FakeStatusNotifierWatcher.h"
#include "support/TestCamera.h"

#include <QElapsedTimer>
#include <QTcpServer>

namespace {

const QString gridTitle = QStringLiteral("^All Cameras$");

QStringList cameraArguments(const QString &pattern, int width, int height)
{
    return { "--pattern",       pattern, "--width", QString::number(width), "--height", QString::number(height),
             "--report-clients" };
}

QRect gridWindow()
{
    return windowNamed(gridTitle);
}

// The 2x2 grid's tiles in the window's picture, in the camera list's order.
QList<QImage> tilesOf(const QImage &grid)
{
    const QSize tile = grid.size() / 2;
    QList<QImage> tiles;
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 2; ++column)
            tiles << grid.copy(QRect(QPoint(column * tile.width(), row * tile.height()), tile));
    return tiles;
}

// Which tiles have shown a moving picture between two looks, once each of
// those asked for has or the time is up.
QList<bool> waitForMovingTiles(const QRect &window, const QList<int> &tiles = { 0, 1, 2, 3 })
{
    QList<bool> moved(4, false);
    QList<QImage> before = tilesOf(grab(window));
    // The comparison of the list tells which did not.
    (void)QTest::qWaitFor(
        [&] {
            const QList<QImage> after = tilesOf(grab(window));
            for (int tile = 0; tile < 4; ++tile)
                moved[tile] = moved[tile] || tilePictureMoving(before[tile], after[tile]);
            before = after;
            return std::all_of(tiles.begin(), tiles.end(), [&](int tile) { return moved[tile]; });
        },
        20000);
    return moved;
}

QList<bool> expectedMoving(const QList<int> &tiles)
{
    QList<bool> moving(4, false);
    for (const int tile : tiles)
        moving[tile] = true;
    return moving;
}

// Which tiles show colour bars: the list's order, and the sub-stream (a ball) in the third.
QList<bool> colourBarTiles(const QRect &window)
{
    QList<bool> bars;
    for (const QImage &tile : tilesOf(grab(window)))
        bars << showsColourBars(tile);
    return bars;
}

// A loopback port that refuses connections.
quint16 refusedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

} // namespace

class TestAppGrid : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void opensAndEveryTilePlays_data();
    void opensAndEveryTilePlays();
    void subStreamInItsTileMainStreamFullscreen();
    void failingCameraShowsWhyInItsTile();
    void closingLetsTheGridsStreamsGo();

private:
    // In tray mode, with the grid opened from the tray menu.
    bool openFromTheTray(Session &session, FakeStatusNotifierWatcher &watcher, QRect &grid);
    // Without a tray, from the camera picker of the window.
    static bool openFromThePicker();
    QList<Camera> cameras() const;

    WindowManager windowManager;
    TestCamera porch{ cameraArguments("ball", 320, 180) };
    TestCamera garden{ cameraArguments("smpte", 320, 180) };
    TestCamera driveMain{ cameraArguments("smpte", 320, 180) };
    TestCamera driveSub{ cameraArguments("ball", 240, 180) };
    TestCamera gate{ cameraArguments("smpte", 320, 180) };
    const QUuid porchID = QUuid::createUuid();
};

void TestAppGrid::initTestCase()
{
    QVERIFY(windowManager.start());
    for (const TestCamera *camera : { &porch, &garden, &driveMain, &driveSub, &gate })
        QVERIFY(!camera->url.isEmpty());
}

// Porch is selected: its tile shows the popover's stream, the others their own.
QList<Camera> TestAppGrid::cameras() const
{
    return {
        Camera{ porchID, QStringLiteral("Porch"), porch.url, QString() },
        Camera{ QUuid::createUuid(), QStringLiteral("Garden"), garden.url, QString() },
        Camera{ QUuid::createUuid(), QStringLiteral("Drive"), driveMain.url, QString(), driveSub.url },
        Camera{ QUuid::createUuid(), QStringLiteral("Gate"), gate.url, QString() },
    };
}

// Its list opens upwards, "All Cameras" last, just above the picker. The
// window is looked at once its picture is live, as it grows to the picture.
// A click on a busy machine can be lost: the list is asked for again.
bool TestAppGrid::openFromThePicker()
{
    QRect window;
    if (!QTest::qWaitFor([&] { return (window = windowNamed("^Tovlane$")).height() > 200; }, 20000)
        || !waitForLiveVideo(window))
        return false;
    window = windowNamed("^Tovlane$");
    // Right of its label, where the list is white.
    const QPoint allCameras = window.bottomLeft() + QPoint(150, -50);
    const auto listOpen = [&] { return qGray(grab(QRect(allCameras, QSize(1, 1))).pixel(0, 0)) > 200; };
    bool opened = false;
    for (int attempt = 0; attempt < 3 && !opened; ++attempt)
        opened = clickAt(window.bottomLeft() + QPoint(40, -22)) && QTest::qWaitFor(listOpen, 4000);
    return opened && clickAt(allCameras);
}

bool TestAppGrid::openFromTheTray(Session &session, FakeStatusNotifierWatcher &watcher, QRect &grid)
{
    return watcher.serve() && session.start() && QTest::qWaitFor([&] { return !watcher.items.isEmpty(); }, 20000)
        && QTest::qWaitFor([&] { return watcher.clickMenuItem(QStringLiteral("All Cameras")); }, 10000)
        && QTest::qWaitFor([&] { return !(grid = gridWindow()).isEmpty(); }, 15000);
}

enum class Opening { trayMenu, popoverPicker, firstStart, secondStart };

void TestAppGrid::opensAndEveryTilePlays_data()
{
    QTest::addColumn<Opening>("opening");
    QTest::newRow("tray menu") << Opening::trayMenu;
    QTest::newRow("popover's picker") << Opening::popoverPicker;
    QTest::newRow("--all-cameras at the first start") << Opening::firstStart;
    QTest::newRow("--all-cameras at a second start") << Opening::secondStart;
}

// However it is opened, the grid is titled "All Cameras" and every tile plays
// its camera, in the list's order.
void TestAppGrid::opensAndEveryTilePlays()
{
    QFETCH(Opening, opening);
    std::optional<FakeStatusNotifierWatcher> watcher;
    Session session(Session::Cameras::fromTest);
    session.setCameras(cameras(), porchID);
    QRect grid;
    switch (opening) {
    case Opening::trayMenu:
        QVERIFY(openFromTheTray(session, watcher.emplace(), grid));
        break;
    case Opening::popoverPicker:
        // No tray: the popover's content in a window, the picker under the picture.
        QVERIFY(session.start());
        QVERIFY(openFromThePicker());
        break;
    case Opening::firstStart:
        QVERIFY(watcher.emplace().serve());
        QVERIFY(session.start({ "--all-cameras" }));
        break;
    case Opening::secondStart:
        // The running one is asked once it is in the tray, with nothing open.
        QVERIFY(watcher.emplace().serve());
        QVERIFY(session.start());
        QVERIFY(QTest::qWaitFor([&] { return !watcher->items.isEmpty(); }, 20000));
        QVERIFY(gridWindow().isEmpty());
        QVERIFY(startAgain(session.environment, { "--all-cameras" }));
        break;
    }
    QVERIFY(QTest::qWaitFor([&] { return !(grid = gridWindow()).isEmpty(); }, 15000));
    QCOMPARE(waitForMovingTiles(grid), expectedMoving({ 0, 1, 2, 3 }));
    QTRY_COMPARE_WITH_TIMEOUT(colourBarTiles(grid), QList<bool>({ false, true, false, true }), 5000);
    if (opening == Opening::trayMenu)
        keep(grab(grid), "grid-live.png");
}

// Drive's tile plays its sub-stream (a ball) and its main stream has no
// client. A double-click on the tile shows Drive fullscreen on its main
// stream (colour bars, 16:9); Escape goes back to the grid, which plays on.
// Up and Enter show the selected camera, Porch, fullscreen the same way; F
// shows the whole grid fullscreen, and Escape ends that.
void TestAppGrid::subStreamInItsTileMainStreamFullscreen()
{
    FakeStatusNotifierWatcher watcher;
    Session session(Session::Cameras::fromTest);
    session.setCameras(cameras(), porchID);
    const int mainClients = driveMain.reported("client connected");
    const int subClients = driveSub.reported("client connected");
    QRect grid;
    QVERIFY(openFromTheTray(session, watcher, grid));
    QCOMPARE(waitForMovingTiles(grid), expectedMoving({ 0, 1, 2, 3 }));
    QTRY_COMPARE_WITH_TIMEOUT(colourBarTiles(grid), QList<bool>({ false, true, false, true }), 5000);
    QCOMPARE(driveSub.reported("client connected"), subClients + 1);
    QCOMPARE(driveMain.reported("client connected"), mainClients);

    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QPoint driveTile = grid.topLeft() + QPoint(grid.width() / 4, grid.height() * 3 / 4);
    QVERIFY(xdotool({ "mousemove", "--sync", QString::number(driveTile.x()), QString::number(driveTile.y()), "click",
                      "--repeat", "2", "--delay", "100", "1" }));
    QTRY_COMPARE_WITH_TIMEOUT(windowNamed(QStringLiteral("^Drive$")), screen, 10000);
    QImage fullscreen;
    QVERIFY(QTest::qWaitFor(
        [&] {
            fullscreen = grab(screen);
            return showsSixteenByNine(fullscreen) && showsColourBars(fullscreen);
        },
        20000));
    keep(fullscreen, "grid-tile-fullscreen.png");
    QTRY_COMPARE(driveMain.reported("client connected"), mainClients + 1);
    QVERIFY(pressUntil(QStringLiteral("^Drive$"), QStringLiteral("Escape"),
                       [] { return windowNamed(QStringLiteral("^Drive$")).isEmpty(); }));
    QCOMPARE(gridWindow(), grid);
    QCOMPARE(waitForMovingTiles(grid), expectedMoving({ 0, 1, 2, 3 }));

    // The double-click left the keyboard on Drive's tile.
    QVERIFY(keysTo(gridTitle, { "Up" }));
    QVERIFY(pressUntil(gridTitle, QStringLiteral("Return"),
                       [&] { return windowNamed(QStringLiteral("^Porch$")) == screen; }));
    QVERIFY(waitForLiveVideo(screen, wigglePointer()));
    QVERIFY(pressUntil(QStringLiteral("^Porch$"), QStringLiteral("Escape"),
                       [] { return windowNamed(QStringLiteral("^Porch$")).isEmpty(); }));

    QVERIFY(pressUntil(gridTitle, QStringLiteral("f"), [&] { return gridWindow() == screen; }));
    QCOMPARE(waitForMovingTiles(screen), expectedMoving({ 0, 1, 2, 3 }));
    QVERIFY(pressUntil(gridTitle, QStringLiteral("Escape"), [&] { return gridWindow() == grid; }));
}

// A camera that refuses the connection shows the failure in its tile, and no
// moving picture; the other three play meanwhile.
void TestAppGrid::failingCameraShowsWhyInItsTile()
{
    FakeStatusNotifierWatcher watcher;
    Session session(Session::Cameras::fromTest);
    QList<Camera> withShed = cameras();
    const quint16 port = refusedPort();
    QVERIFY(port > 0);
    withShed[2] = Camera{ QUuid::createUuid(), QStringLiteral("Shed"),
                          QStringLiteral("rtsp://127.0.0.1:%1/stream").arg(port), QString() };
    session.setCameras(withShed, porchID);
    QRect grid;
    QVERIFY(openFromTheTray(session, watcher, grid));
    QCOMPARE(waitForMovingTiles(grid, { 0, 1, 3 }), expectedMoving({ 0, 1, 3 }));
    // The sign's yellow, and not the yellow bar of another camera's picture.
    QImage failed;
    QVERIFY(QTest::qWaitFor(
        [&] {
            const QImage shed = tilesOf(failed = grab(grid))[2];
            return showsWarningSign(shed) && !showsColourBars(shed);
        },
        10000));
    keep(failed, "grid-failing-tile.png");
}

// Ctrl+W and the window manager's close both take the grid off screen. Opened
// again at once, it finds its streams running; closed for good, they end
// (their cameras see the clients leave) once the grace is over. The grace is
// the app's own 10 s, which cannot be shortened from outside: this waits it
// out once.
void TestAppGrid::closingLetsTheGridsStreamsGo()
{
    FakeStatusNotifierWatcher watcher;
    Session session(Session::Cameras::fromTest);
    session.setCameras(cameras(), porchID);
    QRect grid;
    QVERIFY(openFromTheTray(session, watcher, grid));
    QCOMPARE(waitForMovingTiles(grid), expectedMoving({ 0, 1, 2, 3 }));
    // The tiles of their own: all but the selected camera's.
    const QList<TestCamera *> own{ &garden, &driveSub, &gate };
    const auto reports = [&](const QByteArray &line) {
        QList<int> counts;
        for (TestCamera *camera : own)
            counts << camera->reported(line);
        return counts;
    };
    const QList<int> connected = reports("client connected");
    const QList<int> closed = reports("client closed");

    QVERIFY(pressUntil(gridTitle, QStringLiteral("ctrl+w"), [] { return gridWindow().isEmpty(); }));
    QVERIFY(watcher.clickMenuItem(QStringLiteral("All Cameras")));
    QVERIFY(QTest::qWaitFor([&] { return !(grid = gridWindow()).isEmpty(); }, 10000));
    QCOMPARE(waitForMovingTiles(grid), expectedMoving({ 0, 1, 2, 3 }));
    QCOMPARE(reports("client connected"), connected);
    QCOMPARE(reports("client closed"), closed);

    QVERIFY(closeThroughWindowManager(QStringLiteral("All Cameras")));
    QElapsedTimer sinceClosed;
    sinceClosed.start();
    QVERIFY(QTest::qWaitFor([] { return gridWindow().isEmpty(); }, 10000));
    QCOMPARE(session.tovlane.state(), QProcess::Running);
    const QList<int> allLeft{ closed[0] + 1, closed[1] + 1, closed[2] + 1 };
    QTRY_COMPARE_WITH_TIMEOUT(reports("client closed"), allLeft, 20000);
    QVERIFY2(sinceClosed.elapsed() >= 9500, qPrintable(QStringLiteral("after %1 ms").arg(sinceClosed.elapsed())));
}

QTEST_MAIN(TestAppGrid)
#include "tst_app_grid.moc"
