// Motion notifications as a user meets them, on a real X server: ctest runs
// this under xvfb-run with a throw-away session bus and keyring. Two cameras,
// each with a scripted ONVIF device that has motion to tell: Porch asks for
// notifications, Garage does not. A stand-in notification server records what
// Tovlane sends; the tray shows the unseen motion; the notification's click
// shows Porch live in the popover; quitting unsubscribes. Then a real dunst
// shows the bubble, and its click does the same. Set TOVLANE_SCREENSHOTS to a
// directory to keep the screenshots (tests/support/Desktop.h).

#include "app/NotificationImage.h"
#include "model/Camera.h"
#include "model/Keychain.h"
#include "support/Desktop.h"
#include "support/FakeStatusNotifierWatcher.h"
#include "support/ScriptedOnvifDevice.h"
#include "support/StandInNotificationServer.h"
#include "support/StoredPasswords.h"
#include "support/TestCamera.h"

#include <QDBusConnectionInterface>
#include <QStandardPaths>
#include <QUrl>

namespace {

const QString liveWithMotion = QStringLiteral("Tovlane – live – motion");

QRect tovlaneWindow()
{
    return windowNamed(QStringLiteral("^Tovlane$"));
}

// The device's host:port, as the camera record's "onvif" names it.
QString onvifAddress(const ScriptedOnvifDevice &device)
{
    const QUrl service(device.deviceService);
    return QStringLiteral("%1:%2").arg(service.host()).arg(service.port());
}

// The amber of the tray icon's motion mark.
bool showsMotionMark(const QImage &icon)
{
    return countPixels(icon,
                       [](QRgb pixel) {
                           return qAlpha(pixel) > 200 && qAbs(qRed(pixel) - 0xf2) < 24
                               && qAbs(qGreen(pixel) - 0xa5) < 24 && qBlue(pixel) < 60;
                       })
        >= 4;
}

// The ball pattern: mostly black, with the white ball.
bool showsTheBall(const QImage &picture)
{
    const int white = countPixels(picture, [](QRgb pixel) { return qGray(pixel) > 200; });
    const int black = countPixels(picture, [](QRgb pixel) { return qGray(pixel) < 40; });
    return white >= 50 && black > picture.width() * picture.height() / 2;
}

// dunst's bubble (its blue background in Debian's dunstrc) with a camera
// picture in it: the ball pattern's black, which the bubble's text has none
// of. Empty when the screen shows none.
QRect bubbleWithPicture(const QImage &screen)
{
    QRect bubble;
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x)
            if (screen.pixel(x, y) == qRgb(0x28, 0x55, 0x77))
                bubble |= QRect(x, y, 1, 1);
    const bool withPicture = bubble.width() >= 100 && bubble.height() >= 40
        && countPixels(screen.copy(bubble), [](QRgb pixel) { return qGray(pixel) < 20; }) >= 3000;
    return withPicture ? bubble : QRect();
}

QImage pictureOf(const NotificationImage &image)
{
    return QImage(reinterpret_cast<const uchar *>(image.data.constData()), image.width, image.height, image.rowstride,
                  image.hasAlpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888)
        .copy();
}

} // namespace

class TestAppMotion : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void motionIsToldShownAndUnsubscribed();
    void dunstShowsTheBubbleAndItsClickShowsTheCamera();

private:
    QList<Camera> cameras() const;
    QString selectedCamera(const Session &session) const;
    // Porch live in the popover, which Tovlane showed by itself.
    void verifyPorchShownLive(const QString &screenshot);

    // Same user and password as the keyring and the device; Porch is the ball, Garage colour bars.
    TestCamera porchCamera{ { "--auth", "digest", "--user", "admin", "--password", "s3cret" } };
    TestCamera garageCamera{ { "--pattern", "smpte", "--width", "320", "--height", "180" } };
    // Motion starts 2 s and 12 s after each subscription, ending between: by
    // the second, Porch's stream is live even on a slow machine.
    ScriptedOnvifDevice porchDevice{ { "--user", "admin", "--password", "s3cret", "--motion-at", "2,4,12" } };
    // Would tell of motion too, were it asked.
    ScriptedOnvifDevice garageDevice{ { "--motion-at", "1" } };
    const QUuid porchID = QUuid::createUuid();
    const QUuid garageID = QUuid::createUuid();
};

void TestAppMotion::initTestCase()
{
    QVERIFY(!porchCamera.url.isEmpty() && !garageCamera.url.isEmpty());
    QVERIFY(!porchDevice.deviceService.isEmpty() && !garageDevice.deviceService.isEmpty());
    Keychain keyring;
    QVERIFY(writePassword(keyring, QStringLiteral("s3cret"), uuidText(porchID)));
}

QList<Camera> TestAppMotion::cameras() const
{
    return {
        Camera{ .id = porchID,
                .name = QStringLiteral("Porch"),
                .url = porchCamera.url,
                .username = QStringLiteral("admin"),
                .onvif = onvifAddress(porchDevice),
                .notify = true },
        Camera{ .id = garageID,
                .name = QStringLiteral("Garage"),
                .url = garageCamera.url,
                .username = QString(),
                .onvif = onvifAddress(garageDevice),
                .notify = false },
    };
}

QString TestAppMotion::selectedCamera(const Session &session) const
{
    return QSettings(session.config.filePath("Tovlane/Tovlane.ini"), QSettings::IniFormat)
        .value("selectedCamera")
        .toString();
}

void TestAppMotion::verifyPorchShownLive(const QString &screenshot)
{
    QRect popover;
    QVERIFY(QTest::qWaitFor([&] { return (popover = tovlaneWindow()).height() > 200; }, 10000));
    QVERIFY(waitForLiveVideo(popover));
    // The ball, not Garage's colour bars.
    QTRY_VERIFY_WITH_TIMEOUT(!showsColourBars(grab(popover)), 5000);
    // Looked at again, as the "Connecting…" panel fades out as the picture comes.
    const std::optional<QImage> live = waitForLiveVideo(popover);
    QVERIFY(live);
    keep(*live, screenshot);
}

// Porch's two motion starts, 10 s apart, make one notification (the second
// replaces the first), which carries Porch's live picture; Garage's device
// hears nothing. The tray says so until the notification's click (with Garage
// in the menu bar by then) shows Porch live in the popover. A session's end
// unsubscribes.
void TestAppMotion::motionIsToldShownAndUnsubscribed()
{
    StandInNotificationServer notifications;
    QVERIFY(notifications.serve());
    FakeStatusNotifierWatcher watcher;
    QVERIFY(watcher.serve());
    Session session(Session::Cameras::fromTest);
    session.setCameras(cameras(), porchID);
    // LeakSanitizer looks at the app's exit in tst_app_signals, with the full
    // stacks its suppressions need; here the exit status tells of the quit alone.
    session.environment.insert("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1");
    session.tovlane.setProcessEnvironment(session.environment);
    QVERIFY(session.start());
    QVERIFY(QTest::qWaitFor([&] { return !watcher.items.isEmpty(); }, 20000));

    QTRY_COMPARE_WITH_TIMEOUT(notifications.calls.size(), 1, 20000);
    const NotifyCall first = notifications.calls.first();
    QCOMPARE(first.appName, "Tovlane");
    QCOMPARE(first.replacesId, 0u);
    QCOMPARE(first.summary, "Motion at Porch");
    QVERIFY(first.actions.contains("default"));
    QCOMPARE(first.hints.value("category").toString(), "device");
    QCOMPARE(first.hints.value("desktop-entry").toString(), "tovlane");
    // Porch's stream may still be connecting at the first start, which then
    // goes without a picture; the tray tells the motion either way.
    QTRY_COMPARE_WITH_TIMEOUT(watcher.toolTip(), liveWithMotion, 15000);
    QVERIFY(showsMotionMark(watcher.icon()));

    QTRY_COMPARE_WITH_TIMEOUT(notifications.calls.size(), 2, 20000);
    const NotifyCall second = notifications.calls.at(1);
    QCOMPARE(second.replacesId, first.answeredId);
    QCOMPARE(second.summary, "Motion at Porch");
    QVERIFY(second.hints.contains("image-data"));
    NotificationImage image;
    second.hints.value("image-data").value<QDBusArgument>() >> image;
    QCOMPARE(QSize(image.width, image.height), QSize(320, 180));
    QCOMPARE(image.bitsPerSample, 8);
    QCOMPARE(image.channels, image.hasAlpha ? 4 : 3);
    QVERIFY(image.rowstride >= image.width * image.channels);
    QCOMPARE(image.data.size(), qsizetype(image.rowstride) * image.height);
    const QImage picture = pictureOf(image);
    keep(picture, "motion-notification-picture.png");
    QVERIFY(showsTheBall(picture));

    // Garage in the menu bar; the popover was never shown, so the mark stays.
    QVERIFY(watcher.clickMenuItem(QStringLiteral("Garage")));
    QTRY_COMPARE_WITH_TIMEOUT(selectedCamera(session), uuidText(garageID), 10000);
    QVERIFY(!QGuiApplication::primaryScreen()->geometry().intersects(tovlaneWindow()));
    QVERIFY(watcher.toolTip().endsWith(QStringLiteral(" – motion")));

    emit notifications.ActionInvoked(second.answeredId, QStringLiteral("default"));
    QTRY_COMPARE_WITH_TIMEOUT(selectedCamera(session), uuidText(porchID), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(watcher.menuItems().contains(QStringLiteral("Porch [x]")), 5000);
    verifyPorchShownLive("motion-popover.png");
    QTRY_COMPARE_WITH_TIMEOUT(watcher.toolTip(), QStringLiteral("Tovlane – live"), 10000);
    QVERIFY(!showsMotionMark(watcher.icon()));

    session.tovlane.terminate();
    QVERIFY(session.tovlane.waitForFinished(15000));
    QCOMPARE(session.tovlane.exitStatus(), QProcess::NormalExit);
    QCOMPARE(session.tovlane.exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(porchDevice.calls().filter(QRegularExpression("^Unsubscribe ")).size() == 1, 5000);
    QCOMPARE(notifications.calls.size(), 2);
    QCOMPARE(garageDevice.calls(), QStringList());
}

// dunst on the test's X server draws the notification with Porch's picture;
// a middle click on the bubble (dunst's "do_action") shows Porch live.
void TestAppMotion::dunstShowsTheBubbleAndItsClickShowsTheCamera()
{
    if (QStandardPaths::findExecutable(QStringLiteral("dunst")).isEmpty())
        QSKIP("dunst is not installed (scripts/setup installs it)");
    QDBusConnection bus = QDBusConnection::sessionBus();
    QVERIFY(!bus.interface()->isServiceRegistered(StandInNotificationServer::service));
    QProcess dunst;
    dunst.start(QStringLiteral("dunst"), {});
    QVERIFY(dunst.waitForStarted());
    QTRY_VERIFY(bus.interface()->isServiceRegistered(StandInNotificationServer::service));
    FakeStatusNotifierWatcher watcher;
    QVERIFY(watcher.serve());
    Session session(Session::Cameras::fromTest);
    session.setCameras(cameras(), porchID);
    QVERIFY(session.start());

    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QImage shown;
    QRect bubble;
    QVERIFY(QTest::qWaitFor(
        [&] {
            bubble = bubbleWithPicture(shown = grab(screen));
            return !bubble.isEmpty() && watcher.toolTip() == liveWithMotion;
        },
        30000));
    keep(shown.copy(bubble.adjusted(-12, -12, 12, 12)), "motion-dunst.png");
    QVERIFY(!screen.intersects(tovlaneWindow()));

    QVERIFY(xdotool({ "mousemove", "--sync", QString::number(bubble.center().x()), QString::number(bubble.center().y()),
                      "click", "2" }));
    verifyPorchShownLive("motion-dunst-clicked.png");
    dunst.terminate();
    QVERIFY(dunst.waitForFinished());
    QCOMPARE(garageDevice.calls(), QStringList());
}

QTEST_MAIN(TestAppMotion)
#include "tst_app_motion.moc"
