// Tovlane as a client of a Wayland compositor: ctest runs this inside a weston
// of its own (tests/wayland/run-under-weston.sh), on Qt's Wayland platform, on
// a private session bus. The whole application runs in this process, so that
// the test can find its windows; keys come from weston's keyboard. Any warning
// fails the test: Wayland does not let a client place, raise or activate its
// windows, and Qt warns at every such request. Set TOVLANE_SCREENSHOTS to a
// directory to keep pictures of the windows.

#include "app/AppDelegate.h"
#include "model/Camera.h"
#include "support/MovingPictures.h"
#include "support/TestCamera.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QImage>
#include <QLoggingCategory>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

namespace {

QStringList messages;
QtMessageHandler testLibHandler = nullptr;

// Keeps every message for the checks below and passes it on to Qt Test,
// which prints it and fails the test on a warning.
void keepMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    messages << QString::fromUtf8(context.category) + QStringLiteral(": ") + text;
    testLibHandler(type, context, text);
}

qsizetype countOf(const QString &text)
{
    return std::count_if(messages.cbegin(), messages.cend(), [&](const QString &m) { return m.contains(text); });
}

const QString skippedRequests = QStringLiteral("tovlane.app: wayland: the compositor places, raises and activates");

// The visible window showing the QML root object of that name.
QQuickWindow *shownWindowWith(const char *rootClass)
{
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        auto *quick = qobject_cast<QQuickWindow *>(window);
        if (quick && quick->isVisible() && quick->contentItem()->childItems().value(0)
            && QByteArray(quick->contentItem()->childItems().value(0)->metaObject()->className()).startsWith(rootClass))
            return quick;
    }
    return nullptr;
}

QQuickWindow *fullscreenWindow()
{
    for (QWindow *window : QGuiApplication::topLevelWindows())
        if (window->isVisible() && window->visibility() == QWindow::FullScreen)
            return qobject_cast<QQuickWindow *>(window);
    return nullptr;
}

bool isUniform(const QImage &image)
{
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            if (image.pixel(x, y) != image.pixel(0, 0))
                return false;
    return true;
}

void keepScreenshot(QQuickWindow *window, const QString &name)
{
    const QString directory = qEnvironmentVariable("TOVLANE_SCREENSHOTS");
    if (!directory.isEmpty())
        QVERIFY(window->grabWindow().save(directory + '/' + name));
}

// Types the key on weston's keyboard: the compositor sends it to the focused window.
bool typeKey(const QString &key)
{
    QProcess xdotool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), qEnvironmentVariable("TOVLANE_WESTON_X_DISPLAY"));
    xdotool.setProcessEnvironment(environment);
    xdotool.start(QStringLiteral("xdotool"), { QStringLiteral("key"), key });
    return xdotool.waitForFinished(5000) && xdotool.exitCode() == 0;
}

// The item of that name among what the window shows; a popup's items too,
// which are not the window's QObject children.
QQuickItem *shownItemNamed(QQuickItem *root, const QString &objectName)
{
    for (QQuickItem *child : root->childItems()) {
        if (child->objectName() == objectName)
            return child;
        if (QQuickItem *found = shownItemNamed(child, objectName))
            return found;
    }
    return nullptr;
}

bool clickItem(QQuickWindow *window, const char *objectName)
{
    QQuickItem *item = shownItemNamed(window->contentItem(), QString::fromLatin1(objectName));
    if (!item || !item->isVisible() || !item->isEnabled())
        return false;
    QTest::mouseClick(window, Qt::LeftButton, {},
                      item->mapToScene(QPointF(item->width(), item->height()) / 2).toPoint());
    return true;
}

// A panel's StatusNotifierWatcher with its host registered.
class StandInTrayWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isStatusNotifierHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    bool isStatusNotifierHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

    bool serve()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        return bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                                  QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties)
            && bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    }
    ~StandInTrayWatcher() override
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
        bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
    }

public slots:
    void RegisterStatusNotifierItem(const QString &) { }
    void RegisterStatusNotifierHost(const QString &) { }
};

} // namespace

class TestAppWayland : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void windowModeLiveFullscreenAndSnapshot();
    void popoverOpensWhereTheCompositorPutsIt();
    void allCamerasFromThePickerPlayInTheirTiles();

private:
    TestCamera camera{ { "--width", "320", "--height", "180" } };
    QString pictures;
    QString settingsPath;
    const Camera porch{ QUuid::createUuid(), QStringLiteral("Porch"), camera.url, QString() };
};

void TestAppWayland::initTestCase()
{
    QVERIFY2(QGuiApplication::platformName().startsWith(QLatin1String("wayland")),
             "run under tests/wayland/run-under-weston.sh");
    // Settings and pictures go to the wrapper's throw-away home.
    QVERIFY2(qEnvironmentVariableIsSet("TOVLANE_BUS_WITHOUT_KEYRING"),
             "run under tests/keyring/run-without-keyring.sh");
    QVERIFY(qEnvironmentVariableIsSet("TOVLANE_WESTON_X_DISPLAY"));
    QVERIFY(!camera.url.isEmpty());
    QApplication::setOrganizationName(QStringLiteral("Tovlane"));
    QApplication::setApplicationName(QStringLiteral("Tovlane"));
    QApplication::setQuitOnLastWindowClosed(false);
    QLoggingCategory::setFilterRules(QStringLiteral("tovlane.app.debug=true\ntovlane.decode.info=true"));
    testLibHandler = qInstallMessageHandler(keepMessage);

    const QDir config(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    pictures = config.filePath(QStringLiteral("Pictures"));
    QVERIFY(config.mkpath(QStringLiteral("Tovlane")));
    QFile userDirs(config.filePath(QStringLiteral("user-dirs.dirs")));
    QVERIFY(userDirs.open(QIODevice::WriteOnly));
    userDirs.write("XDG_PICTURES_DIR=\"" + pictures.toUtf8() + "\"\n");
    userDirs.close();
    settingsPath = config.filePath(QStringLiteral("Tovlane/Tovlane.ini"));
    QSettings settings(settingsPath, QSettings::IniFormat);
    settings.setValue("cameras", encodeCameras({ porch }));
    settings.setValue("selectedCamera", uuidText(porch.id));
}

void TestAppWayland::init()
{
    // Every warning fails but one: on a busy machine Mesa's EGL under weston
    // now and then cannot make the surface of a window shown again right after
    // it was hidden; Qt makes it at the next frame, and the window shows live.
    QTest::failOnWarning(
        QRegularExpression(QStringLiteral("^(?!Could not create EGL surface \\(EGL error 0x3003\\)$).")));
}

// No tray host: the window shows the live picture; "f" opens fullscreen and
// Escape closes it, twice; the snapshot button saves the picture.
void TestAppWayland::windowModeLiveFullscreenAndSnapshot()
{
    AppDelegate tovlane;
    tovlane.applicationDidFinishLaunching();
    QQuickWindow *window = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((window = shownWindowWith("WindowedPopover")), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(countOf(QStringLiteral("tovlane.decode: first frame decoded: 320x180")), 1, 20000);
    QTRY_VERIFY(window->contentItem()->findChild<QQuickItem *>(QStringLiteral("liveIndicator"))->isVisible());
    keepScreenshot(window, QStringLiteral("wayland-window.png"));

    QTRY_VERIFY(window->isActive()); // focused by the compositor, not by Tovlane
    for (int round = 0; round < 2; ++round) {
        QVERIFY(typeKey(QStringLiteral("f")));
        QQuickWindow *fullscreen = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((fullscreen = fullscreenWindow()), 5000);
        QTRY_COMPARE(fullscreen->size(), fullscreen->screen()->size());
        if (round == 0)
            keepScreenshot(fullscreen, QStringLiteral("wayland-fullscreen.png"));
        QTRY_VERIFY(fullscreen->isActive());
        QVERIFY(typeKey(QStringLiteral("Escape")));
        QTRY_VERIFY(!fullscreenWindow());
        QTRY_VERIFY(window->isActive());
    }

    QVERIFY(clickItem(window, "snapshotButton"));
    const QDir saved(pictures + QStringLiteral("/Tovlane"));
    QTRY_COMPARE(saved.entryList({ QStringLiteral("Porch *.png") }, QDir::Files).size(), 1);
    const QImage snapshot(saved.filePath(saved.entryList({ QStringLiteral("*.png") }).value(0)));
    QCOMPARE(snapshot.size(), QSize(320, 180));
    QVERIFY(!isUniform(snapshot)); // a picture, not a blank

    tovlane.showFromAnotherStart();
    QTRY_VERIFY(window->isVisible());
    QCOMPARE(countOf(skippedRequests), 1);
}

// With a tray host the popover opens and closes with the icon; the compositor
// chooses where it goes.
void TestAppWayland::popoverOpensWhereTheCompositorPutsIt()
{
    StandInTrayWatcher panel;
    QVERIFY(panel.serve());
    AppDelegate tovlane;
    tovlane.applicationDidFinishLaunching();
    QVERIFY(!shownWindowWith("WindowedPopover"));

    for (int round = 0; round < 2; ++round) {
        tovlane.togglePopover();
        QQuickWindow *popover = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((popover = shownWindowWith("PopoverView")), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(
            popover->contentItem()->findChild<QQuickItem *>(QStringLiteral("liveIndicator"))->isVisible(), 20000);
        if (round == 0)
            keepScreenshot(popover, QStringLiteral("wayland-popover.png"));
        tovlane.togglePopover();
        QTRY_VERIFY(!shownWindowWith("PopoverView"));
    }
    QCOMPARE(countOf(skippedRequests), 1); // once in the whole run
}

// Two cameras: the window's picker offers "All Cameras", which opens the grid,
// 2x1, each tile playing its camera, without a warning.
void TestAppWayland::allCamerasFromThePickerPlayInTheirTiles()
{
    // Only here: on two cores a second encoder running all along slows the other cases.
    TestCamera yard{ { "--pattern", "smpte", "--width", "320", "--height", "180" } };
    QVERIFY(!yard.url.isEmpty());
    const Camera yardCamera{ QUuid::createUuid(), QStringLiteral("Yard"), yard.url, QString() };
    QSettings(settingsPath, QSettings::IniFormat).setValue("cameras", encodeCameras({ porch, yardCamera }));
    AppDelegate tovlane;
    tovlane.applicationDidFinishLaunching();
    QQuickWindow *window = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((window = shownWindowWith("WindowedPopover")), 10000);
    QVERIFY(clickItem(window, "cameraPicker"));
    QTRY_VERIFY(shownItemNamed(window->contentItem(), QStringLiteral("allCamerasPickerItem"))->isVisible());
    QVERIFY(clickItem(window, "allCamerasPickerItem"));
    QQuickWindow *grid = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((grid = shownWindowWith("AllCamerasView")), 10000);
    QCOMPARE(grid->title(), QStringLiteral("All Cameras"));

    const auto halves = [&] {
        const QImage picture = grid->grabWindow();
        const QSize half(picture.width() / 2, picture.height());
        return QList<QImage>{ picture.copy(QRect(QPoint(), half)), picture.copy(QRect(QPoint(half.width(), 0), half)) };
    };
    QList<QImage> before = halves();
    QList<bool> moved{ false, false };
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const QList<QImage> after = halves();
            for (int tile = 0; tile < 2; ++tile)
                moved[tile] = moved[tile] || tilePictureMoving(before[tile], after[tile]);
            before = after;
            return moved[0] && moved[1];
        }(),
        20000);
    keepScreenshot(grid, QStringLiteral("wayland-grid.png"));
    QSettings(settingsPath, QSettings::IniFormat).setValue("cameras", encodeCameras({ porch }));
}

QTEST_MAIN(TestAppWayland)
#include "tst_app_wayland.moc"
