// Tovlane as a user meets it, on a real X server: ctest runs this under
// xvfb-run with a throw-away session bus and keyring. The test camera, a
// prepared settings location, no tray (so the popover content opens in a
// plain window at start), the live picture with its LIVE mark, the camera
// going away and coming back, and a second start that only brings the first
// one forward. Set TOVLANE_SCREENSHOTS to a directory to keep the screenshots.

#include "model/Camera.h"
#include "support/TestCamera.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

// The window's rectangle on screen, found by its title.
QRect tovlaneWindow()
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"),
                  { "search", "--onlyvisible", "--name", "^Tovlane$", "getwindowgeometry", "--shell" });
    if (!xdotool.waitForFinished(5000))
        return {};
    QMap<QString, int> values;
    for (const QByteArray &line : xdotool.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> pair = line.split('=');
        if (pair.size() == 2)
            values[QString::fromLatin1(pair[0])] = pair[1].toInt();
    }
    return QRect(values.value("X"), values.value("Y"), values.value("WIDTH"), values.value("HEIGHT"));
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

// The red dot of the LIVE mark; the ball test pattern is white on black.
bool showsLiveDot(const QImage &picture)
{
    int red = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb pixel = picture.pixel(x, y);
            if (qRed(pixel) > 180 && qGreen(pixel) < 100 && qBlue(pixel) < 100)
                ++red;
        }
    return red >= 12;
}

// The yellow sign of the failure panel at full strength.
bool showsWarningSign(const QImage &picture)
{
    int yellow = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb pixel = picture.pixel(x, y);
            if (qRed(pixel) > 230 && qGreen(pixel) > 170 && qBlue(pixel) < 60)
                ++yellow;
        }
    return yellow >= 12;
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

// Tovlane started on the test camera with a settings location of its own.
struct Session {
    std::optional<TestCamera> camera{ std::in_place, QStringList{ "--width", "640", "--height", "360" } };
    QTemporaryDir config;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QProcess tovlane;

    Session()
    {
        const Camera demo{ QUuid::createUuid(), QStringLiteral("Demo camera"), camera->url, QString() };
        QSettings settings(config.filePath("Tovlane/Tovlane.ini"), QSettings::IniFormat);
        settings.setValue("cameras", encodeCameras({ demo }));
        settings.setValue("selectedCamera", uuidText(demo.id));
        settings.sync();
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

    bool start()
    {
        tovlane.start(QStringLiteral(TOVLANE_APP), {});
        return !camera->url.isEmpty() && tovlane.waitForStarted();
    }
};

// Waits until the area shows a moving picture with the LIVE mark; gives the last picture.
std::optional<QImage> waitForLiveVideo(const QRect &area)
{
    QImage before = grab(area);
    QImage after;
    const bool live = QTest::qWaitFor(
        [&] {
            after = grab(area);
            const bool moving = movingPixels(before, after) > 50 && showsLiveDot(after);
            before = after;
            return moving;
        },
        20000);
    return live ? std::optional(after) : std::nullopt;
}

// Plays the panel's side of the StatusNotifierItem protocol: items register
// here, and the test clicks them the way a panel does.
class FakeStatusNotifierWatcher : public QObject {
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
        QDBusMessage click = QDBusMessage::createMethodCall(items.value(0), QStringLiteral("/StatusNotifierItem"),
                                                            QStringLiteral("org.kde.StatusNotifierItem"),
                                                            QStringLiteral("Activate"));
        click << 0 << 0;
        return QDBusConnection::sessionBus().call(click).type() == QDBusMessage::ReplyMessage;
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
};

} // namespace

class TestAppEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void withoutTrayTheWindowShowsLiveVideo();
    void trayClickTogglesThePopover();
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

void TestAppEndToEnd::trayClickTogglesThePopover()
{
    FakeStatusNotifierWatcher watcher;
    QDBusConnection bus = QDBusConnection::sessionBus();
    QVERIFY(bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                               QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                   QDBusConnection::ExportAllProperties));
    QVERIFY(bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
    const auto unregister = qScopeGuard([&] {
        bus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
        bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
    });

    Session session;
    QVERIFY(session.start());
    QVERIFY(QTest::qWaitFor([&] { return !watcher.items.isEmpty(); }, 20000));
    QVERIFY(tovlaneWindow().isEmpty()); // a tray: nothing opens by itself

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

QTEST_MAIN(TestAppEndToEnd)
#include "tst_app_e2e.moc"
