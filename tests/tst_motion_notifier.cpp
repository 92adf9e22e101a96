// Motion notifications on the private session bus ctest starts this test on:
// a stand-in notification server records the Notify calls and plays the
// user's clicks and closes; a real dunst, on the throw-away X server, shows
// one and answers a click. The clock is the test's.

#include "app/MotionNotifier.h"
#include "app/NotificationImage.h"
#include "app/NotificationRule.h"
#include "support/StandInNotificationServer.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

namespace {

const QString service = StandInNotificationServer::service;
const QString path = StandInNotificationServer::path;
const QUuid frontDoor = QUuid::fromString(QStringLiteral("{6f1c2a4e-0d4b-4c51-9a0e-3d7f5b8e2c11}"));
const QUuid garage = QUuid::fromString(QStringLiteral("{a2b3c4d5-e6f7-4890-8abc-def012345678}"));

// The test's clock: 14:30 local time on a Monday, plus ms.
struct TestClock {
    qint64 ms = 0;

    MotionNotifier::Clock clock()
    {
        return { [this] { return ms; }, [this] { return QDateTime(QDate(2024, 5, 6), QTime(14, 30)).addMSecs(ms); } };
    }
};

// Once the notification server has answered a call made after everything the
// notifier sent, on the same connection, the notifier has had every answer and
// signal sent before it: the bus keeps their order.
// Without a bus, calls fail at once and no watcher hears of it.
bool settle(QDBusConnection bus = QDBusConnection::sessionBus())
{
    if (!bus.isConnected())
        return true;
    QDBusPendingCallWatcher ping(
        bus.asyncCall(QDBusMessage::createMethodCall(service, path, service, QStringLiteral("GetServerInformation"))));
    QSignalSpy answered(&ping, &QDBusPendingCallWatcher::finished);
    return answered.wait();
}

QImage halvesPicture(int width, int height, QImage::Format format, QColor left, QColor right)
{
    QImage picture(width, height, format);
    picture.fill(right);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width / 2; ++x)
            picture.setPixelColor(x, y, left);
    return picture;
}

QColor pixel(const NotificationImage &image, int x, int y)
{
    const auto *bytes =
        reinterpret_cast<const uchar *>(image.data.constData()) + y * image.rowstride + x * image.channels;
    return QColor(bytes[0], bytes[1], bytes[2], image.hasAlpha ? bytes[3] : 255);
}

struct Step {
    enum Kind { start, serverCloses } kind;
    QUuid camera; // of a start
    int atS = 0; // of a start
    uint id = 0; // that the server closes
};

Step startAt(const QUuid &camera, int atS)
{
    return { Step::start, camera, atS };
}

Step serverCloses(uint id)
{
    return { Step::serverCloses, {}, 0, id };
}

} // namespace

Q_DECLARE_METATYPE(Step)

class TestMotionNotifier : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void notifyCarriesTheCamerasMotion_data();
    void notifyCarriesTheCamerasMotion();
    void oneNewNotificationPerCameraPerMinute_data();
    void oneNewNotificationPerCameraPerMinute();
    void ruleWhileTheServerHasNotAnswered();
    void clickShowsTheCamera_data();
    void clickShowsTheCamera();
    void motionIsUnseenUntilMarkedSeen();
    void withoutServerWarnsOnceAndRetriesNothing_data();
    void withoutServerWarnsOnceAndRetriesNothing();
    void dunstShowsReplacesAndAnswersAClick();
};

void TestMotionNotifier::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QVERIFY(QDBusConnection::sessionBus().isConnected());
}

void TestMotionNotifier::init()
{
    QTest::failOnWarning(QRegularExpression(".*"));
}

void TestMotionNotifier::notifyCarriesTheCamerasMotion_data()
{
    QTest::addColumn<std::optional<QImage>>("picture");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("hasAlpha");
    QTest::addColumn<QColor>("left");
    QTest::addColumn<QColor>("right");
    const QColor red(255, 0, 0), blue(0, 0, 255), seeThroughGreen(0, 255, 0, 128);
    QTest::newRow("no picture") << std::optional<QImage>() << QSize() << false << QColor() << QColor();
    QTest::newRow("a null picture") << std::optional<QImage>(QImage()) << QSize() << false << QColor() << QColor();
    QTest::newRow("scaled down to 320 wide")
        << std::optional<QImage>(halvesPicture(1280, 720, QImage::Format_RGB32, red, blue)) << QSize(320, 180) << false
        << red << blue;
    QTest::newRow("a small one not scaled up, odd width")
        << std::optional<QImage>(halvesPicture(174, 98, QImage::Format_RGB32, red, blue)) << QSize(174, 98) << false
        << red << blue;
    QTest::newRow("with alpha") << std::optional<QImage>(
        halvesPicture(640, 360, QImage::Format_ARGB32, seeThroughGreen, red))
                                << QSize(320, 180) << true << seeThroughGreen << red;
}

void TestMotionNotifier::notifyCarriesTheCamerasMotion()
{
    QFETCH(std::optional<QImage>, picture);
    QFETCH(QSize, size);
    QFETCH(bool, hasAlpha);
    QFETCH(QColor, left);
    QFETCH(QColor, right);
    StandInNotificationServer server;
    QVERIFY(server.serve());
    TestClock clock;
    MotionNotifier notifier(QDBusConnection::sessionBus(), clock.clock());

    notifier.motionStarted(frontDoor, QStringLiteral("Front door"), picture);
    QVERIFY(settle());
    QCOMPARE(server.calls.size(), 1);
    const NotifyCall call = server.calls.first();
    QCOMPARE(call.appName, "Tovlane");
    QCOMPARE(call.replacesId, 0u);
    QCOMPARE(call.appIcon, "org.tovlane.Tovlane");
    QCOMPARE(call.summary, "Motion at Front door");
    QCOMPARE(call.body, "14:30");
    QCOMPARE(call.actions, QStringList({ "default", "Show" }));
    QCOMPARE(call.hints.value("category").toString(), "device");
    QCOMPARE(call.hints.value("desktop-entry").toString(), "tovlane");
    QCOMPARE(call.expireTimeout, -1);
    QCOMPARE(call.hints.contains("image-data"), size.isValid());
    if (!size.isValid())
        return;

    NotificationImage image;
    call.hints.value("image-data").value<QDBusArgument>() >> image;
    QCOMPARE(QSize(image.width, image.height), size);
    QCOMPARE(image.hasAlpha, hasAlpha);
    QCOMPARE(image.bitsPerSample, 8);
    QCOMPARE(image.channels, hasAlpha ? 4 : 3);
    QVERIFY(image.rowstride >= image.width * image.channels);
    QCOMPARE(image.data.size(), qsizetype(image.rowstride) * image.height);
    QCOMPARE(pixel(image, 2, 2), left);
    QCOMPARE(pixel(image, image.width - 3, image.height - 3), right);
}

void TestMotionNotifier::oneNewNotificationPerCameraPerMinute_data()
{
    QTest::addColumn<QList<Step>>("steps");
    // What each Notify call replaced: the stand-in numbers new ones 1, 2, ...
    QTest::addColumn<QList<uint>>("replaced");
    QTest::newRow("first start") << QList<Step>{ startAt(frontDoor, 0) } << QList<uint>{ 0 };
    QTest::newRow("10 s later replaces") << QList<Step>{ startAt(frontDoor, 0), startAt(frontDoor, 10) }
                                         << QList<uint>{ 0, 1 };
    QTest::newRow("61 s later a new one")
        << QList<Step>{ startAt(frontDoor, 0), startAt(frontDoor, 61) } << QList<uint>{ 0, 0 };
    QTest::newRow("at 60 s a new one") << QList<Step>{ startAt(frontDoor, 0), startAt(frontDoor, 60) }
                                       << QList<uint>{ 0, 0 };
    QTest::newRow("the minute runs from the new one, not its replacements")
        << QList<Step>{ startAt(frontDoor, 0), startAt(frontDoor, 50), startAt(frontDoor, 61), startAt(frontDoor, 70) }
        << QList<uint>{ 0, 1, 0, 2 };
    QTest::newRow("two cameras independent")
        << QList<Step>{ startAt(frontDoor, 0), startAt(garage, 5), startAt(frontDoor, 10), startAt(garage, 20) }
        << QList<uint>{ 0, 0, 1, 2 };
    QTest::newRow("after it was closed a new one")
        << QList<Step>{ startAt(frontDoor, 0), serverCloses(1), startAt(frontDoor, 10) } << QList<uint>{ 0, 0 };
    QTest::newRow("another camera's close changes nothing")
        << QList<Step>{ startAt(frontDoor, 0), startAt(garage, 1), serverCloses(2), startAt(frontDoor, 10) }
        << QList<uint>{ 0, 0, 1 };
}

void TestMotionNotifier::oneNewNotificationPerCameraPerMinute()
{
    QFETCH(QList<Step>, steps);
    QFETCH(QList<uint>, replaced);
    StandInNotificationServer server;
    QVERIFY(server.serve());
    TestClock clock;
    MotionNotifier notifier(QDBusConnection::sessionBus(), clock.clock());

    for (const Step &step : std::as_const(steps)) {
        if (step.kind == Step::serverCloses) {
            emit server.NotificationClosed(step.id, 2);
        } else {
            clock.ms = step.atS * 1000;
            notifier.motionStarted(step.camera, QStringLiteral("Camera"), std::nullopt);
        }
        QVERIFY(settle());
    }
    QList<uint> sent;
    for (const NotifyCall &call : std::as_const(server.calls))
        sent << call.replacesId;
    QCOMPARE(sent, replaced);
}

// The orders of answers that the bus does not make easy to set up.
void TestMotionNotifier::ruleWhileTheServerHasNotAnswered()
{
    NotificationRule rule;
    const std::optional<NotificationRule::Send> first = rule.motionStarted(frontDoor, 0);
    QVERIFY(first);
    QVERIFY(!rule.motionStarted(frontDoor, 10'000));

    rule.failed(frontDoor, first->serial);
    const std::optional<NotificationRule::Send> afterFailure = rule.motionStarted(frontDoor, 20'000);
    QVERIFY(afterFailure);
    QCOMPARE(afterFailure->replacesId, 0u);

    // A replacement answered after the next new one went out leaves that one
    // waiting for its own id.
    rule.delivered(frontDoor, afterFailure->serial, 7);
    const std::optional<NotificationRule::Send> replacement = rule.motionStarted(frontDoor, 30'000);
    QCOMPARE(replacement->replacesId, 7u);
    const std::optional<NotificationRule::Send> next = rule.motionStarted(frontDoor, 80'000);
    QCOMPARE(next->replacesId, 0u);
    rule.delivered(frontDoor, replacement->serial, 7);
    QVERIFY(!rule.motionStarted(frontDoor, 81'000));
    rule.delivered(frontDoor, next->serial, 8);
    QCOMPARE(rule.motionStarted(frontDoor, 82'000)->replacesId, 8u);
    QCOMPARE(rule.cameraOf(7), frontDoor);
}

void TestMotionNotifier::clickShowsTheCamera_data()
{
    QTest::addColumn<uint>("id");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QUuid>("shown"); // null: none
    // Front door's notifications are 1 and 3, the garage's 2 and 4, which the server closed.
    QTest::newRow("the latest") << 3u << "default" << frontDoor;
    QTest::newRow("an older one of the camera") << 1u << "default" << frontDoor;
    QTest::newRow("another camera") << 2u << "default" << garage;
    QTest::newRow("another action") << 3u << "Show" << QUuid();
    QTest::newRow("another app's notification") << 9u << "default" << QUuid();
    QTest::newRow("one closed before") << 4u << "default" << QUuid();
}

void TestMotionNotifier::clickShowsTheCamera()
{
    QFETCH(uint, id);
    QFETCH(QString, action);
    QFETCH(QUuid, shown);
    StandInNotificationServer server;
    QVERIFY(server.serve());
    TestClock clock;
    MotionNotifier notifier(QDBusConnection::sessionBus(), clock.clock());
    QSignalSpy shows(&notifier, &MotionNotifier::showCamera);
    for (const auto &[camera, atS] : { std::pair{ frontDoor, 0 }, { garage, 1 }, { frontDoor, 61 }, { garage, 62 } }) {
        clock.ms = atS * 1000;
        notifier.motionStarted(camera, QStringLiteral("Camera"), std::nullopt);
        QVERIFY(settle());
    }
    emit server.NotificationClosed(4, 1);

    emit server.ActionInvoked(id, action);
    QVERIFY(settle());
    QCOMPARE(shows.size(), shown.isNull() ? 0 : 1);
    if (!shown.isNull())
        QCOMPARE(shows.first().first().toUuid(), shown);
}

void TestMotionNotifier::motionIsUnseenUntilMarkedSeen()
{
    StandInNotificationServer server;
    QVERIFY(server.serve());
    TestClock clock;
    MotionNotifier notifier(QDBusConnection::sessionBus(), clock.clock());
    QSignalSpy changes(&notifier, &MotionNotifier::unseenChanged);
    QVERIFY(!notifier.hasUnseenMotion());

    notifier.motionStarted(frontDoor, QStringLiteral("Front door"), std::nullopt);
    QVERIFY(notifier.hasUnseenMotion());
    QVERIFY(settle());
    notifier.markSeen();
    QVERIFY(!notifier.hasUnseenMotion());
    notifier.markSeen();
    // A replacement tells the user again.
    clock.ms = 10'000;
    notifier.motionStarted(frontDoor, QStringLiteral("Front door"), std::nullopt);
    QVERIFY(notifier.hasUnseenMotion());
    notifier.motionStarted(garage, QStringLiteral("Garage"), std::nullopt);
    QCOMPARE(changes, (QList<QVariantList>{ { true }, { false }, { true } }));
    QCOMPARE(notifier.property("hasUnseenMotion"), true);
}

void TestMotionNotifier::withoutServerWarnsOnceAndRetriesNothing_data()
{
    QTest::addColumn<bool>("onBus");
    QTest::newRow("no server on the bus") << true;
    QTest::newRow("no bus") << false;
}

void TestMotionNotifier::withoutServerWarnsOnceAndRetriesNothing()
{
    QFETCH(bool, onBus);
    const QDBusConnection bus = onBus ? QDBusConnection::sessionBus() : QDBusConnection(QStringLiteral("no bus"));
    TestClock clock;
    MotionNotifier notifier(bus, clock.clock());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^No notification of motion: "));

    notifier.motionStarted(frontDoor, QStringLiteral("Front door"), std::nullopt);
    QVERIFY(settle(bus));
    clock.ms = 10'000;
    notifier.motionStarted(frontDoor, QStringLiteral("Front door"), std::nullopt);
    notifier.motionStarted(garage, QStringLiteral("Garage"), std::nullopt);
    QVERIFY(settle(bus));
    QVERIFY(notifier.hasUnseenMotion());
    if (!onBus)
        return;

    // A server that starts later gets the next start, and only that.
    StandInNotificationServer server;
    QVERIFY(server.serve());
    clock.ms = 20'000;
    notifier.motionStarted(frontDoor, QStringLiteral("Front door"), std::nullopt);
    QVERIFY(settle(bus));
    QCOMPARE(server.calls.size(), 1);
    QCOMPARE(server.calls.first().replacesId, 0u);
}

void TestMotionNotifier::dunstShowsReplacesAndAnswersAClick()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("dunst needs an X server: ctest runs this under xvfb-run");
    QDBusConnection bus = QDBusConnection::sessionBus();
    QVERIFY(!bus.interface()->isServiceRegistered(service));
    QProcess dunst;
    dunst.start(QStringLiteral("dunst"), {});
    QVERIFY(dunst.waitForStarted());
    QTRY_VERIFY(bus.interface()->isServiceRegistered(service));
    auto dunstctl = [](const QStringList &arguments) {
        QProcess control;
        control.start(QStringLiteral("dunstctl"), arguments);
        control.waitForFinished();
        return QString::fromUtf8(control.readAllStandardOutput()).trimmed();
    };

    TestClock clock;
    MotionNotifier notifier(bus, clock.clock());
    QSignalSpy shows(&notifier, &MotionNotifier::showCamera);
    const QImage picture = halvesPicture(640, 360, QImage::Format_RGB32, Qt::red, Qt::blue);
    notifier.motionStarted(frontDoor, QStringLiteral("Front door"), picture);
    QVERIFY(settle());
    clock.ms = 10'000;
    notifier.motionStarted(frontDoor, QStringLiteral("Front door"), picture);
    QVERIFY(settle());
    QCOMPARE(dunstctl({ "count", "displayed" }), "1");

    dunstctl({ "action", "0" });
    QVERIFY(shows.wait());
    QCOMPARE(shows.first().first().toUuid(), frontDoor);
    dunst.terminate();
    QVERIFY(dunst.waitForFinished());
}

QTEST_GUILESS_MAIN(TestMotionNotifier)
#include "tst_motion_notifier.moc"
