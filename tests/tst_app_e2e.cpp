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
// TOVLANE_SCREENSHOTS to a directory to keep the screenshots.

#include "model/Camera.h"
#include "support/ScriptedOnvifDevice.h"
#include "support/SelfSignedCertificate.h"
#include "support/TestCamera.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <csignal>

namespace {

// Runs the program; its standard output, empty when it failed.
QByteArray outputOf(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(5000) || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput();
}

// The rectangle on screen of the visible window whose title matches, empty when
// there is none. xwininfo tells where the window is also inside a window
// manager's frame, which xdotool's geometry gets wrong.
QRect windowNamed(const QString &titlePattern)
{
    const QByteArray id =
        outputOf(QStringLiteral("xdotool"), { "search", "--onlyvisible", "--name", titlePattern }).split('\n').value(0);
    if (id.isEmpty())
        return {};
    QMap<QByteArray, int> values;
    for (const QByteArray &line :
         outputOf(QStringLiteral("xwininfo"), { "-id", QString::fromLatin1(id) }).split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            values[line.left(colon).trimmed()] = line.mid(colon + 1).trimmed().toInt();
    }
    return QRect(values.value("Absolute upper-left X"), values.value("Absolute upper-left Y"), values.value("Width"),
                 values.value("Height"));
}

QRect tovlaneWindow()
{
    return windowNamed(QStringLiteral("^Tovlane$"));
}

// Runs xdotool with the arguments; true when it succeeded.
bool xdotool(const QStringList &arguments, int limitMs = 5000)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(limitMs) && process.exitCode() == 0;
}

// A sanitized app on a busy machine can be slow to take the focus: asked
// again, as nothing has been typed yet.
bool focusWindow(const QString &titlePattern)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (xdotool({ "search", "--onlyvisible", "--name", titlePattern, "windowfocus", "--sync" }))
            return true;
    }
    return false;
}

// A click at a point of the screen.
bool clickAt(const QPoint &point)
{
    return xdotool({ "mousemove", "--sync", QString::number(point.x()), QString::number(point.y()), "click", "1" });
}

// Keys to the window with the matching title, after giving it the keyboard.
bool keysTo(const QString &titlePattern, const QStringList &keys)
{
    return focusWindow(titlePattern) && xdotool(QStringList{ "key", "--clearmodifiers" } + keys, 15000);
}

// xdotool can lose the race for the keyboard focus on a bare X server: the key
// goes again while its effect has not shown. The wait is long, as a key sent
// again too early toggles back what the first one did: a sanitized build on a
// busy machine takes seconds to open a window.
bool pressUntil(const QString &titlePattern, const QString &key, const std::function<bool()> &done)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        keysTo(titlePattern, { key });
        if (QTest::qWaitFor(done, 6000))
            return true;
    }
    return false;
}

bool typeInto(const QString &titlePattern, const QString &text)
{
    return focusWindow(titlePattern) && xdotool({ "type", "--delay", "20", text }, 15000);
}

QImage grab(const QRect &area)
{
    return QGuiApplication::primaryScreen()->grabWindow(0).copy(area).toImage().convertToFormat(QImage::Format_RGB32);
}

// Pixels that changed between two pictures of the same area and are not black now.
int movingPixels(const QImage &before, const QImage &after)
{
    int moving = 0;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x) {
            const QRgb now = after.pixel(x, y);
            if (now != before.pixel(x, y) && qGray(now) > 40)
                ++moving;
        }
    return moving;
}

// How many pixels of the picture match.
int countPixels(const QImage &picture, const std::function<bool(QRgb)> &matches)
{
    int count = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            count += matches(picture.pixel(x, y)) ? 1 : 0;
    return count;
}

// The red dot of the LIVE mark; the ball test pattern is white on black.
bool showsLiveDot(const QImage &picture)
{
    return countPixels(picture,
                       [](QRgb pixel) { return qRed(pixel) > 180 && qGreen(pixel) < 100 && qBlue(pixel) < 100; })
        >= 12;
}

// The yellow sign of the failure panel at full strength.
bool showsWarningSign(const QImage &picture)
{
    return countPixels(picture,
                       [](QRgb pixel) { return qRed(pixel) > 230 && qGreen(pixel) > 170 && qBlue(pixel) < 60; })
        >= 12;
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

// The cyan, magenta and green of the colour bars pattern.
bool showsColourBars(const QImage &picture)
{
    return countPixels(picture,
                       [](QRgb pixel) {
                           const bool red = qRed(pixel) > 150, green = qGreen(pixel) > 150, blue = qBlue(pixel) > 150;
                           const bool noRed = qRed(pixel) < 80, noGreen = qGreen(pixel) < 80,
                                      noBlue = qBlue(pixel) < 80;
                           return (noRed && green && blue) || (red && noGreen && blue) || (noRed && green && noBlue);
                       })
        >= 300;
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

// The share of the area's pixels that are not black, every other one looked at.
double litShare(const QImage &picture, const QRect &area)
{
    int lit = 0;
    int looked = 0;
    for (int y = area.top(); y <= area.bottom(); y += 2)
        for (int x = area.left(); x <= area.right(); x += 2, ++looked) {
            const QRgb pixel = picture.pixel(x, y);
            lit += std::max({ qRed(pixel), qGreen(pixel), qBlue(pixel) }) >= 40 ? 1 : 0;
        }
    return looked > 0 ? double(lit) / looked : 0;
}

// On a 16:10 screen a 4:3 picture leaves black left and right, a 16:9 one
// above and below.
bool showsFourByThree(const QImage &screen)
{
    return litShare(screen, QRect(0, 200, 100, 400)) < 0.01 && litShare(screen, QRect(200, 0, 880, 10)) > 0.5;
}

bool showsSixteenByNine(const QImage &screen)
{
    return litShare(screen, QRect(0, 0, screen.width(), 30)) < 0.01 && litShare(screen, QRect(0, 200, 100, 400)) > 0.5;
}

void keep(const QImage &picture, const QString &name)
{
    const QString directory = qEnvironmentVariable("TOVLANE_SCREENSHOTS");
    if (!directory.isEmpty())
        QVERIFY(picture.save(directory + '/' + name));
}

QString portOf(const QString &url)
{
    return QString::number(QUrl(url).port());
}

// Tovlane started on the test camera with a settings location of its own;
// for a first start, one without cameras, the test camera waiting to be typed in.
struct Session {
    std::optional<TestCamera> camera{ std::in_place, QStringList{ "--width", "640", "--height", "360" } };
    QTemporaryDir config;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QProcess tovlane;

    enum class Cameras { demo, none };

    explicit Session(Cameras cameras = Cameras::demo)
    {
        if (cameras == Cameras::demo) {
            const Camera demo{ QUuid::createUuid(), QStringLiteral("Demo camera"), camera->url, QString() };
            QSettings settings(config.filePath("Tovlane/Tovlane.ini"), QSettings::IniFormat);
            settings.setValue("cameras", encodeCameras({ demo }));
            settings.setValue("selectedCamera", uuidText(demo.id));
            settings.sync();
        }
        environment.insert("XDG_CONFIG_HOME", config.path());
        environment.insert("QT_QPA_PLATFORM", "xcb");
        tovlane.setProcessEnvironment(environment);
        tovlane.setProcessChannelMode(QProcess::ForwardedChannels);
    }
    ~Session()
    {
        tovlane.terminate();
        tovlane.waitForFinished();
    }

    // Cameras in place of the demo camera, the one with the id selected.
    void setCameras(const QList<Camera> &cameras, const QUuid &selected)
    {
        QSettings settings(config.filePath("Tovlane/Tovlane.ini"), QSettings::IniFormat);
        settings.setValue("cameras", encodeCameras(cameras));
        settings.setValue("selectedCamera", uuidText(selected));
    }

    // The folder the app saves snapshots in, set as the desktop's Pictures
    // folder; empty when it could not be set.
    QString picturesFolder() const
    {
        const QString pictures = config.filePath("Pictures");
        QFile userDirs(config.filePath("user-dirs.dirs"));
        if (!userDirs.open(QIODevice::WriteOnly))
            return {};
        userDirs.write("XDG_PICTURES_DIR=\"" + pictures.toUtf8() + "\"\n");
        return pictures;
    }

    bool start()
    {
        tovlane.start(QStringLiteral(TOVLANE_APP), {});
        return !camera->url.isEmpty() && tovlane.waitForStarted();
    }
};

// Waits until the area shows a moving picture with the LIVE mark; gives the last picture.
std::optional<QImage> waitForLiveVideo(
    const QRect &area, const std::function<void()> &beforeEachLook = [] {})
{
    QImage before = grab(area);
    QImage after;
    const bool live = QTest::qWaitFor(
        [&] {
            beforeEachLook();
            after = grab(area);
            const bool moving = movingPixels(before, after) > 50 && showsLiveDot(after);
            before = after;
            return moving;
        },
        20000);
    return live ? std::optional(after) : std::nullopt;
}

// Moves the pointer a pixel to and fro: fullscreen shows its bar (and the LIVE
// mark) while the pointer moves, and a slow look may take longer than the bar stays.
std::function<void()> wigglePointer()
{
    return [step = 1]() mutable {
        xdotool({ "mousemove_relative", "--", QString::number(step), "0" });
        step = -step;
    };
}

// openbox on the test's X server while the object lives, so that closing a
// window is a real request through the window manager.
struct WindowManager {
    QProcess openbox;

    bool start()
    {
        openbox.start(QStringLiteral("openbox"), { "--sm-disable" });
        return openbox.waitForStarted()
            && QTest::qWaitFor(
                   [] {
                       QProcess probe;
                       probe.start(QStringLiteral("wmctrl"), { "-m" });
                       return probe.waitForFinished(5000) && probe.exitCode() == 0;
                   },
                   10000);
    }
    ~WindowManager()
    {
        openbox.terminate();
        openbox.waitForFinished();
    }
};

// Asks the window manager to close the window with exactly this title, as its close button does.
bool closeThroughWindowManager(const QString &title)
{
    QProcess wmctrl;
    wmctrl.start(QStringLiteral("wmctrl"), { "-F", "-c", title });
    return wmctrl.waitForFinished(5000) && wmctrl.exitCode() == 0;
}

// Starts Tovlane again in the session's environment; true when that start ended at once, successfully.
bool startAgain(const QProcessEnvironment &environment)
{
    QProcess secondStart;
    secondStart.setProcessEnvironment(environment);
    secondStart.start(QStringLiteral(TOVLANE_APP), {});
    return secondStart.waitForFinished(15000) && secondStart.exitStatus() == QProcess::NormalExit
        && secondStart.exitCode() == 0;
}

// Plays the panel's side of the StatusNotifierItem protocol: items register
// here, and the test clicks them the way a panel does.
class FakeStatusNotifierWatcher : public QObject {
    struct MenuItem {
        int id = 0;
        QString label;
        bool checked = false;
    };

    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isStatusNotifierHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredStatusNotifierItems)

public:
    bool isStatusNotifierHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList registeredStatusNotifierItems() const { return items; }

    bool activateItem()
    {
        QDBusMessage click =
            QDBusMessage::createMethodCall(items.value(0), QStringLiteral("/StatusNotifierItem"),
                                           QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"));
        click << 0 << 0;
        return QDBusConnection::sessionBus().call(click).type() == QDBusMessage::ReplyMessage;
    }

    // The tray menu's items as "label" or "label [x]", fetched the way a panel does.
    QStringList menuItems()
    {
        QStringList labels;
        for (const MenuItem &item : menuLayout())
            if (!item.label.isEmpty())
                labels << item.label + (item.checked ? QStringLiteral(" [x]") : QString());
        return labels;
    }

    // Chooses the tray menu item with the label, as a panel does on a click.
    bool clickMenuItem(const QString &label)
    {
        for (const MenuItem &item : menuLayout())
            if (item.label == label) {
                QDBusMessage click = menuCall(QStringLiteral("Event"));
                click << item.id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0)) << 0u;
                return QDBusConnection::sessionBus().call(click).type() == QDBusMessage::ReplyMessage;
            }
        return false;
    }

    // Takes the panel's place on the session bus until destroyed.
    bool serve()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        return bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                                  QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals
                                      | QDBusConnection::ExportAllProperties)
            && bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    }
    ~FakeStatusNotifierWatcher() override
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
        bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
    }

    QStringList items;

public slots:
    void RegisterStatusNotifierItem(const QString &service)
    {
        items << service;
        emit StatusNotifierItemRegistered(service);
    }
    void RegisterStatusNotifierHost(const QString &) { }

signals:
    void StatusNotifierItemRegistered(const QString &service);

private:
    QDBusMessage menuCall(const QString &method) const
    {
        QDBusInterface item(items.value(0), QStringLiteral("/StatusNotifierItem"),
                            QStringLiteral("org.kde.StatusNotifierItem"));
        const QString menuPath = item.property("Menu").value<QDBusObjectPath>().path();
        return QDBusMessage::createMethodCall(items.value(0), menuPath, QStringLiteral("com.canonical.dbusmenu"),
                                              method);
    }

    // The top level of the menu, after telling the item it is about to be shown.
    QList<MenuItem> menuLayout() const
    {
        QDBusMessage aboutToShow = menuCall(QStringLiteral("AboutToShow"));
        aboutToShow << 0;
        QDBusConnection::sessionBus().call(aboutToShow);
        QDBusMessage getLayout = menuCall(QStringLiteral("GetLayout"));
        getLayout << 0 << 1 << QStringList();
        const QDBusMessage reply = QDBusConnection::sessionBus().call(getLayout);
        if (reply.arguments().size() < 2)
            return {};
        const QDBusArgument root = reply.arguments().at(1).value<QDBusArgument>();
        int rootID = 0;
        QVariantMap rootProperties;
        root.beginStructure();
        root >> rootID >> rootProperties;
        QList<MenuItem> children;
        root.beginArray();
        while (!root.atEnd()) {
            QDBusVariant wrapped;
            root >> wrapped;
            const QDBusArgument child = wrapped.variant().value<QDBusArgument>();
            MenuItem item;
            QVariantMap properties;
            child.beginStructure();
            child >> item.id >> properties;
            child.endStructure();
            item.label = properties.value(QStringLiteral("label")).toString();
            item.checked = properties.value(QStringLiteral("toggle-state")).toInt() == 1;
            children << item;
        }
        root.endArray();
        root.endStructure();
        return children;
    }
};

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
