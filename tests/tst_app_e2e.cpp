// Tovlane as a user meets it, on a real X server: ctest runs this under
// xvfb-run with a throw-away session bus and keyring. The test camera, a
// prepared settings location, no tray (so the popover content opens in a
// plain window at start), the live picture with its LIVE mark, the camera
// going away and coming back, and a second start that only brings the first
// one forward; under a real window manager, the window closed and brought back
// by another start, and a tray host that comes and goes; "Find Cameras…"
// finding the scripted ONVIF camera, which adds a camera that plays; the
// first start, with the settings window beside the live window and the typed
// camera's state under its URL; a camera of its own certificate trusted from
// fullscreen, and a switch of cameras that leaves no picture of the old one on
// screen; a camera with a sub-stream, which the popover shows and saves, and
// fullscreen too until the main stream's picture comes, never black. Set
// TOVLANE_SCREENSHOTS to a directory to keep the screenshots
// (tests/support/Desktop.h).

#include "model/Camera.h"
#include "support/Desktop.h"
#include "support/FakeStatusNotifierWatcher.h"
#include "support/ScriptedOnvifDevice.h"
#include "support/SelfSignedCertificate.h"
#include "support/TestCamera.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QUrl>

#include <csignal>

namespace {

QRect tovlaneWindow()
{
    return windowNamed(QStringLiteral("^Tovlane$"));
}

bool typeInto(const QString &titlePattern, const QString &text)
{
    return focusWindow(titlePattern) && xdotool({ "type", "--delay", "20", text }, 15000);
}

// The dot before the camera's state in the settings window, amber while
// connecting and green when live: its own colour, as text drawn with
// subpixel smoothing has fringes of every hue.
bool showsDotOf(const QImage &picture, QColor colour)
{
    return countPixels(picture,
                       [&](QRgb pixel) {
                           return qAbs(qRed(pixel) - colour.red()) < 16 && qAbs(qGreen(pixel) - colour.green()) < 16
                               && qAbs(qBlue(pixel) - colour.blue()) < 16;
                       })
        >= 20;
}

bool showsConnectingDot(const QImage &picture)
{
    return showsDotOf(picture, QColor(0xe8, 0xa3, 0x17));
}

bool showsLiveStateDot(const QImage &picture)
{
    return showsDotOf(picture, QColor(0x2e, 0xa4, 0x4f));
}

// The centre of the overlay's button in the lower half of a fullscreen
// picture: the one wide area of flat mid grey on the black; null when none.
QPoint overlayButtonIn(const QImage &picture)
{
    QRect button;
    for (int y = picture.height() / 2; y < picture.height(); ++y) {
        int run = 0;
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb pixel = picture.pixel(x, y);
            const bool grey = qGray(pixel) >= 35 && qGray(pixel) <= 100 && qAbs(qRed(pixel) - qBlue(pixel)) < 6
                && qAbs(qGreen(pixel) - qBlue(pixel)) < 6;
            run = grey ? run + 1 : 0;
            if (run >= 60)
                button |= QRect(x - run + 1, y, run, 1);
        }
    }
    return button.isEmpty() ? QPoint() : button.center();
}

// The dark grey pill of the "Saved to Pictures" toast over the black video.
bool showsSavedToast(const QImage &picture)
{
    return countPixels(picture,
                       [](QRgb pixel) {
                           return qGray(pixel) >= 15 && qGray(pixel) <= 60 && qAbs(qRed(pixel) - qBlue(pixel)) < 4;
                       })
        >= 1000;
}

QString portOf(const QString &url)
{
    return QString::number(QUrl(url).port());
}

} // namespace

class TestAppEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void withoutTrayTheWindowShowsLiveVideo();
    void firstStartShowsBothWindowsAndTheCamerasState();
    void trayClickTogglesThePopover();
    void windowClosedComesBackAndFollowsTheTrayHost();
    void addCameraWatchSnapshotFullscreenAndSwitch();
    void findCamerasAddsACameraThatPlays();
    void trustInFullscreenAndSwitchWithoutTheOldPicture();
    void subStreamServesThePopoverAndFullscreenUntilTheMainStream();
};

void TestAppEndToEnd::withoutTrayTheWindowShowsLiveVideo()
{
    Session session;
    QVERIFY(session.start());
    const QString port = portOf(session.camera->url);

    QRect window;
    QVERIFY(QTest::qWaitFor([&] { return (window = tovlaneWindow()).height() > 200; }, 20000));
    QVERIFY(waitForLiveVideo(window));

    QProcess secondStart;
    secondStart.setProcessEnvironment(session.environment);
    secondStart.start(QStringLiteral(TOVLANE_APP), {});
    QVERIFY(secondStart.waitForFinished(15000));
    QCOMPARE(secondStart.exitStatus(), QProcess::NormalExit);
    QCOMPARE(secondStart.exitCode(), 0);
    QCOMPARE(session.tovlane.state(), QProcess::Running);
    // Still live, and long enough after the first picture for the overlay to have faded out.
    const std::optional<QImage> live = waitForLiveVideo(window);
    QVERIFY(live);
    keep(*live, "e2e-window-live.png");

    session.camera.reset();
    QVERIFY(QTest::qWaitFor([&] { return !showsLiveDot(grab(window)); }, 10000));
    // The failure panel's warning sign, once it has faded in completely.
    QImage failed;
    QVERIFY(QTest::qWaitFor([&] { return showsWarningSign(failed = grab(window)); }, 5000));
    keep(failed, "e2e-window-retrying.png");

    session.camera.emplace(QStringList{ "--width", "640", "--height", "360", "--port", port });
    QVERIFY(!session.camera->url.isEmpty());
    QVERIFY(waitForLiveVideo(window));
}

// The first start on a desktop without a tray: the settings window with a new
// camera and the live window beside it, neither hiding the other. The URL
// typed in the editor is answered under it: connecting (the camera is held
// still until that was seen), then live, while the live window plays.
void TestAppEndToEnd::firstStartShowsBothWindowsAndTheCamerasState()
{
    WindowManager windowManager;
    QVERIFY(windowManager.start());
    Session session(Session::Cameras::none);
    QVERIFY(session.start());
    const QString settingsTitle = QStringLiteral("^Tovlane Settings$");
    QRect settings;
    QRect live;
    QVERIFY(QTest::qWaitFor(
        [&] {
            settings = windowNamed(settingsTitle);
            live = tovlaneWindow();
            return settings.size() == QSize(680, 440) && live.height() > 200 && !settings.intersects(live);
        },
        20000));

    const qint64 cameraProcess = session.camera->process.processId();
    QCOMPARE(::kill(static_cast<pid_t>(cameraProcess), SIGSTOP), 0);
    QVERIFY(clickAt(settings.topLeft() + QPoint(470, 67)));
    QVERIFY(keysTo(settingsTitle, { "ctrl+a" }));
    QVERIFY(typeInto(settingsTitle, session.camera->url));
    const bool connectingSeen = QTest::qWaitFor([&] { return showsConnectingDot(grab(settings)); }, 10000);
    QCOMPARE(::kill(static_cast<pid_t>(cameraProcess), SIGCONT), 0);
    QVERIFY(connectingSeen);

    QVERIFY(QTest::qWaitFor([&] { return showsLiveStateDot(grab(settings)); }, 20000));
    QVERIFY(waitForLiveVideo(live));
    QVERIFY(!windowNamed(settingsTitle).intersects(tovlaneWindow()));
    keep(grab(settings), "e2e-settings.png");
}

void TestAppEndToEnd::trayClickTogglesThePopover()
{
    FakeStatusNotifierWatcher watcher;
    QVERIFY(watcher.serve());
    Session session;
    QVERIFY(session.start());
    QVERIFY(QTest::qWaitFor([&] { return !watcher.items.isEmpty(); }, 20000));
    // A tray: nothing shows by itself (the popover is prepared off screen at most).
    QVERIFY(!QGuiApplication::primaryScreen()->geometry().intersects(tovlaneWindow()));

    QVERIFY(watcher.activateItem());
    QRect popover;
    QVERIFY(QTest::qWaitFor([&] { return (popover = tovlaneWindow()).height() > 200; }, 10000));
    QVERIFY(waitForLiveVideo(popover));
    keep(grab(popover), "e2e-popover-opened.png");
    const std::optional<QImage> live = waitForLiveVideo(popover);
    QVERIFY(live);
    keep(*live, "e2e-popover-live.png");

    QVERIFY(watcher.activateItem());
    QVERIFY(QTest::qWaitFor([&] { return tovlaneWindow().isEmpty(); }, 10000));
}

// Without a tray, closing the window only hides it and another start (or the
// desktop entry) brings the live picture back; a tray host that appears later
// takes Tovlane into the tray, and when it goes away the window returns.
void TestAppEndToEnd::windowClosedComesBackAndFollowsTheTrayHost()
{
    WindowManager windowManager;
    QVERIFY(windowManager.start());
    Session session;
    QVERIFY(session.start());
    QRect window;
    QVERIFY(QTest::qWaitFor([&] { return (window = tovlaneWindow()).height() > 200; }, 20000));
    QVERIFY(waitForLiveVideo(window));

    QVERIFY(closeThroughWindowManager(QStringLiteral("Tovlane")));
    QVERIFY(QTest::qWaitFor([] { return tovlaneWindow().isEmpty(); }, 10000));
    QCOMPARE(session.tovlane.state(), QProcess::Running);
    QVERIFY(startAgain(session.environment));
    QVERIFY(QTest::qWaitFor([&] { return (window = tovlaneWindow()).height() > 200; }, 10000));
    const std::optional<QImage> back = waitForLiveVideo(window);
    QVERIFY(back);
    keep(*back, "e2e-window-back.png");
    QVERIFY(windowNamed(QStringLiteral("^Tovlane Settings$")).isEmpty());

    std::optional<FakeStatusNotifierWatcher> trayHost(std::in_place);
    QVERIFY(trayHost->serve());
    QVERIFY(QTest::qWaitFor([&] { return !trayHost->items.isEmpty(); }, 10000));
    QVERIFY(QTest::qWaitFor([] { return tovlaneWindow().isEmpty(); }, 10000));
    QVERIFY(trayHost->activateItem());
    QRect popover;
    QVERIFY(QTest::qWaitFor([&] { return (popover = tovlaneWindow()).height() > 200; }, 10000));
    QVERIFY(waitForLiveVideo(popover));
    QVERIFY(trayHost->activateItem());
    QVERIFY(QTest::qWaitFor([] { return tovlaneWindow().isEmpty(); }, 10000));

    trayHost.reset();
    QVERIFY(QTest::qWaitFor([&] { return (window = tovlaneWindow()).height() > 200; }, 10000));
    QVERIFY(waitForLiveVideo(window));
}

// A user adds a camera with a password in the settings window, picks it in
// the tray menu, watches it, saves a snapshot, goes fullscreen and back, and
// switches to the first camera again.
void TestAppEndToEnd::addCameraWatchSnapshotFullscreenAndSwitch()
{
    FakeStatusNotifierWatcher watcher;
    QVERIFY(watcher.serve());
    TestCamera locked(
        { "--auth", "digest", "--user", "viewer", "--password", "s3cret", "--width", "960", "--height", "540" });
    QVERIFY(!locked.url.isEmpty());
    Session session;
    const QString pictures = session.picturesFolder();
    QVERIFY(!pictures.isEmpty());
    QVERIFY(session.start());
    QVERIFY(QTest::qWaitFor([&] { return !watcher.items.isEmpty(); }, 20000));

    // Another start brings the settings forward; + adds a camera and opens it in the editor.
    QVERIFY(startAgain(session.environment));
    const QString settingsTitle = QStringLiteral("^Tovlane Settings$");
    QRect settings;
    QVERIFY(QTest::qWaitFor([&] { return !(settings = windowNamed(settingsTitle)).isEmpty(); }, 10000));
    QCOMPARE(settings.size(), QSize(680, 440));
    QVERIFY(clickAt(settings.topLeft() + QPoint(16, 373)));
    QTRY_COMPARE_WITH_TIMEOUT(
        watcher.menuItems(),
        QStringList({ "Demo camera [x]", "Camera 2", "All Cameras", "Fullscreen", "Settings…", "Quit Tovlane" }),
        10000);
    QVERIFY(clickAt(settings.topLeft() + QPoint(470, 67)));
    QVERIFY(keysTo(settingsTitle, { "ctrl+a" }));
    QVERIFY(typeInto(settingsTitle, locked.url));
    // The tab order goes down the editor: the sub-stream field and its Find
    // button, then the user name and the password.
    QVERIFY(keysTo(settingsTitle, { "Tab", "Tab", "Tab" }));
    QVERIFY(typeInto(settingsTitle, QStringLiteral("viewer")));
    QVERIFY(keysTo(settingsTitle, { "Tab" }));
    QVERIFY(typeInto(settingsTitle, QStringLiteral("s3cret")));
    const QString settingsPath = session.config.filePath("Tovlane/Tovlane.ini");
    QTRY_COMPARE(decodeCameras(QSettings(settingsPath, QSettings::IniFormat).value("cameras").toByteArray())
                     .value_or(QList<Camera>{})
                     .value(1)
                     .url,
                 locked.url);
    QFile settingsFile(settingsPath);
    QVERIFY(settingsFile.open(QIODevice::ReadOnly));
    QVERIFY(!settingsFile.readAll().contains("s3cret")); // the password went to the keyring only

    QVERIFY(watcher.clickMenuItem(QStringLiteral("Camera 2")));
    QTRY_VERIFY_WITH_TIMEOUT(watcher.menuItems().contains(QStringLiteral("Camera 2 [x]")), 10000);
    QVERIFY(watcher.activateItem());
    QRect popover;
    QVERIFY(QTest::qWaitFor([&] { return (popover = tovlaneWindow()).height() > 200; }, 10000));
    QVERIFY(waitForLiveVideo(popover));

    QVERIFY(clickAt(popover.bottomRight() - QPoint(106, 22)));
    QDir snapshots(pictures + "/Tovlane");
    QTRY_COMPARE_WITH_TIMEOUT(snapshots.entryList({ "Camera 2 * at *.png" }, QDir::Files).size(), 1, 5000);
    QImage toast;
    QVERIFY(QTest::qWaitFor([&] { return showsSavedToast(toast = grab(popover)); }, 3000));
    keep(toast, "e2e-snapshot-saved.png");

    const QString fullscreenTitle = QStringLiteral("^Camera 2$");
    QRect fullscreen;
    QVERIFY(pressUntil(QStringLiteral("^Tovlane$"), QStringLiteral("f"),
                       [&] { return !(fullscreen = windowNamed(fullscreenTitle)).isEmpty(); }));
    QCOMPARE(fullscreen, QGuiApplication::primaryScreen()->geometry());
    const std::optional<QImage> fullscreenLive = waitForLiveVideo(fullscreen, wigglePointer());
    QVERIFY(fullscreenLive);
    keep(*fullscreenLive, "e2e-fullscreen.png");
    QVERIFY(
        pressUntil(fullscreenTitle, QStringLiteral("Escape"), [&] { return windowNamed(fullscreenTitle).isEmpty(); }));

    // Back to the first camera from the tray menu.
    QVERIFY(watcher.clickMenuItem(QStringLiteral("Demo camera")));
    QTRY_COMPARE_WITH_TIMEOUT(
        watcher.menuItems(),
        QStringList({ "Demo camera [x]", "Camera 2", "All Cameras", "Fullscreen", "Settings…", "Quit Tovlane" }),
        10000);
}

// A user presses "Find Cameras…", picks the camera that answered, types its
// password and adds it: the camera's stream (a test camera that asks for the
// same password) plays. Discovery goes to the scripted camera on the loopback
// address, never to the multicast group.
void TestAppEndToEnd::findCamerasAddsACameraThatPlays()
{
    FakeStatusNotifierWatcher watcher;
    QVERIFY(watcher.serve());
    TestCamera locked({ "--auth", "digest", "--user", "admin", "--password", "s3cret" });
    QVERIFY(!locked.url.isEmpty());
    ScriptedOnvifDevice onvif({ "--name", "Garden Gate", "--password", "s3cret", "--stream-url", locked.url });
    QVERIFY(!onvif.discoveryAddress.isEmpty());
    Session session;
    session.environment.insert("TOVLANE_DISCOVERY_TARGET", onvif.discoveryAddress);
    session.tovlane.setProcessEnvironment(session.environment);
    QVERIFY(session.start());
    QVERIFY(QTest::qWaitFor([&] { return !watcher.items.isEmpty(); }, 20000));
    // The demo camera live in the popover first: the popover is made ahead of
    // the first click once a picture is there, which must not land in the
    // middle of the typing below.
    QVERIFY(watcher.activateItem());
    QRect demo;
    QVERIFY(QTest::qWaitFor([&] { return (demo = tovlaneWindow()).height() > 200; }, 10000));
    QVERIFY(waitForLiveVideo(demo));
    QVERIFY(watcher.activateItem());
    QVERIFY(QTest::qWaitFor([&] { return tovlaneWindow().isEmpty(); }, 10000));

    QVERIFY(startAgain(session.environment));
    const QString settingsTitle = QStringLiteral("^Tovlane Settings$");
    QRect settings;
    QVERIFY(QTest::qWaitFor([&] { return !(settings = windowNamed(settingsTitle)).isEmpty(); }, 10000));
    QVERIFY(clickAt(settings.topLeft() + QPoint(130, 373)));
    // Each answer, and the probe is sent twice, makes the list's rows anew: a
    // click whose press and release straddle that is lost, and the typing then
    // lands in another field. So the row is picked once the search is over
    // ("Search Again" no longer greyed) and the row is drawn, however long a
    // sanitized build on a busy machine takes.
    const auto darkPixels = [](const QRect &area) {
        return countPixels(grab(area), [](QRgb pixel) { return qGray(pixel) < 100; });
    };
    const QRect searchAgain(settings.topLeft() + QPoint(580, 18), QSize(80, 20));
    const QRect firstRow(settings.topLeft() + QPoint(210, 58), QSize(200, 30));
    QVERIFY(QTest::qWaitFor([&] { return darkPixels(searchAgain) > 20 && darkPixels(firstRow) > 50; }, 15000));
    // Picking the camera marks its row and gives the user name field the
    // keyboard: the password field is the next one. A click can still be
    // lost on a busy machine; picking again changes nothing.
    const auto picked = [&] {
        return countPixels(grab(firstRow), [](QRgb pixel) { return qBlue(pixel) > 150 && qRed(pixel) < 100; }) > 1000;
    };
    bool rowPicked = false;
    for (int attempt = 0; attempt < 3 && !rowPicked; ++attempt) {
        // The pointer comes from elsewhere each time: a move to where it is already never ends.
        QVERIFY(
            xdotool({ "mousemove", QString::number(settings.left() + 300), QString::number(settings.top() + 120) }));
        QVERIFY(clickAt(settings.topLeft() + QPoint(300, 72)));
        rowPicked = QTest::qWaitFor(picked, 4000);
    }
    QVERIFY(rowPicked);
    QVERIFY(keysTo(settingsTitle, { "Tab" }));
    QVERIFY(typeInto(settingsTitle, QStringLiteral("s3cret")));
    keep(grab(settings), "e2e-find-cameras.png");
    QVERIFY(clickAt(settings.topLeft() + QPoint(621, 305)));

    const QString settingsPath = session.config.filePath("Tovlane/Tovlane.ini");
    const auto storedCamera = [&] {
        return decodeCameras(QSettings(settingsPath, QSettings::IniFormat).value("cameras").toByteArray())
            .value_or(QList<Camera>{})
            .value(1);
    };
    QTRY_COMPARE_WITH_TIMEOUT(storedCamera().name, QStringLiteral("Garden Gate"), 10000);
    QCOMPARE(storedCamera().url, locked.url);
    QCOMPARE(storedCamera().username, QStringLiteral("admin"));
    QFile settingsFile(settingsPath);
    QVERIFY(settingsFile.open(QIODevice::ReadOnly));
    QVERIFY(!settingsFile.readAll().contains("s3cret")); // the password went to the keyring only
    QTRY_VERIFY_WITH_TIMEOUT(watcher.menuItems().contains(QStringLiteral("Garden Gate [x]")), 10000);

    QVERIFY(watcher.activateItem());
    QRect popover;
    QVERIFY(QTest::qWaitFor([&] { return (popover = tovlaneWindow()).height() > 200; }, 10000));
    QVERIFY(waitForLiveVideo(popover));
}

// A camera with a certificate of its own is trusted with the real button in
// the real fullscreen window. Then, with the popover open, another camera
// picked in the tray menu: its picture goes at once, and none of it comes
// back before the new camera's own.
void TestAppEndToEnd::trustInFullscreenAndSwitchWithoutTheOldPicture()
{
    FakeStatusNotifierWatcher watcher;
    QVERIFY(watcher.serve());
    SelfSignedCertificate certificate;
    TestCamera bars(QStringList{ "--pattern", "smpte", "--width", "640", "--height", "360" }
                    + certificate.cameraArguments());
    QVERIFY(!bars.url.isEmpty());
    Session session;
    const Camera demo{ QUuid::createUuid(), QStringLiteral("Demo camera"), session.camera->url, QString() };
    const Camera tls{ QUuid::createUuid(), QStringLiteral("Colour bars"), bars.url, QString() };
    session.setCameras({ demo, tls }, tls.id);
    QVERIFY(session.start());
    QVERIFY(QTest::qWaitFor([&] { return !watcher.items.isEmpty(); }, 20000));

    QVERIFY(watcher.clickMenuItem(QStringLiteral("Fullscreen")));
    const QString fullscreenTitle = QStringLiteral("^Colour bars$");
    QRect fullscreen;
    QVERIFY(QTest::qWaitFor([&] { return !(fullscreen = windowNamed(fullscreenTitle)).isEmpty(); }, 10000));
    QImage waiting;
    QVERIFY(QTest::qWaitFor([&] { return showsWarningSign(waiting = grab(fullscreen)); }, 10000));
    keep(waiting, "e2e-trust-fullscreen.png");
    const QPoint trust = overlayButtonIn(waiting);
    QVERIFY(!trust.isNull());
    QVERIFY(clickAt(fullscreen.topLeft() + trust));
    QVERIFY(waitForLiveVideo(fullscreen, wigglePointer()));
    QVERIFY(!windowNamed(fullscreenTitle).isEmpty());
    QVERIFY(
        pressUntil(fullscreenTitle, QStringLiteral("Escape"), [&] { return windowNamed(fullscreenTitle).isEmpty(); }));

    QVERIFY(watcher.activateItem());
    QRect popover;
    QVERIFY(QTest::qWaitFor([&] { return (popover = tovlaneWindow()).height() > 200; }, 10000));
    QVERIFY(waitForLiveVideo(popover));
    QVERIFY(showsColourBars(grab(popover)));

    // Gone before the 400 ms pause after a change of selection could have
    // played the new camera: timed from the menu's answer (the selection has
    // changed by then) to the start of the first look without them.
    QVERIFY(watcher.clickMenuItem(QStringLiteral("Demo camera")));
    QElapsedTimer sinceSwitch;
    sinceSwitch.start();
    qint64 goneAfter = 0;
    QVERIFY(QTest::qWaitFor(
        [&] {
            goneAfter = sinceSwitch.elapsed();
            return !showsColourBars(grab(popover));
        },
        5000));
    QVERIFY2(goneAfter < 400, qPrintable(QStringLiteral("after %1 ms").arg(goneAfter)));
    qInfo("old picture gone %lld ms after the switch", goneAfter);
    int oldPictures = 0;
    QImage before = grab(popover);
    const bool newCameraLive = QTest::qWaitFor(
        [&] {
            const QImage after = grab(popover);
            oldPictures += showsColourBars(after) ? 1 : 0;
            const bool moving = movingPixels(before, after) > 50 && showsLiveDot(after);
            before = after;
            return moving;
        },
        20000);
    QVERIFY(newCameraLive);
    QCOMPARE(oldPictures, 0);
}

// A camera with a 4:3 sub-stream and a 16:9 main stream, colour bars in both.
// The popover plays the sub-stream and saves its picture. Fullscreen, opened
// while the main stream's camera is held still, shows the sub-stream scaled
// up, and once the camera goes on, the main stream: a screenshot every 100 ms
// from the window's first frame on, none of them black. (Before that first
// frame a window on a bare X server is black: no compositor fades it in.)
void TestAppEndToEnd::subStreamServesThePopoverAndFullscreenUntilTheMainStream()
{
    FakeStatusNotifierWatcher watcher;
    QVERIFY(watcher.serve());
    TestCamera main({ "--pattern", "smpte", "--width", "640", "--height", "360" });
    TestCamera sub({ "--pattern", "smpte", "--width", "320", "--height", "240" });
    QVERIFY(!main.url.isEmpty() && !sub.url.isEmpty());
    Session session;
    const Camera porch{ QUuid::createUuid(), QStringLiteral("Porch"), main.url, QString(), sub.url };
    session.setCameras({ porch }, porch.id);
    const QString pictures = session.picturesFolder();
    QVERIFY(!pictures.isEmpty());
    QVERIFY(session.start());
    QVERIFY(QTest::qWaitFor([&] { return !watcher.items.isEmpty(); }, 20000));

    QVERIFY(watcher.activateItem());
    QRect popover;
    // Taller than for 16:9 once the sub-stream's 4:3 picture is there (it may
    // open before that, and grow).
    QVERIFY(QTest::qWaitFor([&] { return (popover = tovlaneWindow()).height() > 350; }, 15000));
    QVERIFY(waitForLiveVideo(popover));
    QVERIFY(clickAt(popover.bottomRight() - QPoint(106, 22)));
    QDir snapshots(pictures + "/Tovlane");
    QTRY_COMPARE_WITH_TIMEOUT(snapshots.entryList({ "Porch * at *.png" }, QDir::Files).size(), 1, 5000);
    QCOMPARE(QImage(snapshots.filePath(snapshots.entryList({ "*.png" }).first())).size(), QSize(320, 240));
    QVERIFY(watcher.activateItem());
    QVERIFY(QTest::qWaitFor([&] { return tovlaneWindow().isEmpty(); }, 10000));

    const auto mainCamera = static_cast<pid_t>(main.process.processId());
    QCOMPARE(::kill(mainCamera, SIGSTOP), 0);
    QVERIFY(watcher.clickMenuItem(QStringLiteral("Fullscreen")));
    const QString fullscreenTitle = QStringLiteral("^Porch$");
    QRect fullscreen;
    const bool opened = QTest::qWaitFor([&] { return !(fullscreen = windowNamed(fullscreenTitle)).isEmpty(); }, 10000);
    // Anything drawn at all, the control bar's dark grey if nothing else.
    const auto drawn = [](const QImage &screen) {
        return countPixels(screen, [](QRgb pixel) { return (pixel & 0xffffff) != 0; }) > 1000;
    };
    QList<QImage> shots;
    QElapsedTimer held;
    held.start();
    // Short: the app's connection attempt waits on the stopped camera meanwhile.
    constexpr qsizetype shotsWhileHeld = 5;
    while (opened && shots.size() < shotsWhileHeld && held.elapsed() < 15000) {
        const QImage shot = grab(fullscreen);
        if (drawn(shot) || !shots.isEmpty())
            shots << shot;
        QTest::qWait(100);
    }
    const qsizetype whileHeld = shots.size();
    QCOMPARE(::kill(mainCamera, SIGCONT), 0);
    QVERIFY(opened);
    QCOMPARE(fullscreen, QGuiApplication::primaryScreen()->geometry());
    QCOMPARE(whileHeld, shotsWhileHeld);

    QElapsedTimer sinceGoingOn;
    sinceGoingOn.start();
    while (!showsSixteenByNine(shots.last())) {
        if (sinceGoingOn.elapsed() > 30000) {
            keep(shots.last(), "e2e-fullscreen-no-main-stream.png");
            QFAIL("the main stream's picture never came");
        }
        QTest::qWait(100);
        shots << grab(fullscreen);
    }
    keep(shots.first(), "e2e-fullscreen-sub-stream.png");
    keep(shots.last(), "e2e-fullscreen-main-stream.png");
    for (qsizetype i = 0; i < shots.size(); ++i) {
        const QString which = QStringLiteral("screenshot %1 of %2").arg(i).arg(shots.size());
        QVERIFY2(litShare(shots[i], shots[i].rect()) > 0.5, qPrintable(which + " is black"));
        if (i < whileHeld)
            QVERIFY2(showsFourByThree(shots[i]), qPrintable(which + " does not show the sub-stream"));
    }
    QVERIFY(
        pressUntil(fullscreenTitle, QStringLiteral("Escape"), [&] { return windowNamed(fullscreenTitle).isEmpty(); }));
}

QTEST_MAIN(TestAppEndToEnd)
#include "tst_app_e2e.moc"
