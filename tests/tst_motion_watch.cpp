// Which cameras Tovlane follows for motion, against the scripted ONVIF camera
// with a real store: only those that ask for it (and nothing at all is sent to
// the others), the camera's name and picture with each start, and Unsubscribe
// when notify is switched off, the camera removed or its address changed, at
// sleep, and when quitting. The debounce is run by hand.

#include "app/MotionWatch.h"
#include "app/SleepWatcher.h"
#include "model/CameraStore.h"
#include "model/MemoryPasswordStorage.h"
#include "model/Settings.h"
#include "support/ManualRetryTimer.h"
#include "support/ScriptedOnvifDevice.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

Q_DECLARE_METATYPE(std::optional<QImage>)

namespace {

struct Fixture {
    QTemporaryDir dir;
    Settings settings{ dir.filePath("Tovlane.conf") };
    MemoryPasswordStorage passwords;
    CameraStore store{ settings, passwords };
    QImage picture{ 8, 6, QImage::Format_RGB32 };
    QList<QUuid> picturesAsked;
    ManualRetryTimer *debounce = new ManualRetryTimer;
    SleepWatcher sleep;
    MotionWatch watch{ store,
                       [this](const QUuid &camera) {
                           picturesAsked << camera;
                           return std::optional(picture);
                       },
                       [] {
                           return std::make_unique<OnvifEventSubscription>(
                               OnvifEventSubscription::Options{ .timeoutMs = 3000, .pullSeconds = 1 });
                       },
                       std::unique_ptr<RetryTimer>(debounce) };

    Fixture() { watch.followSleep(sleep); }

    Camera addCamera(const QString &name, const QString &onvif, bool notify)
    {
        store.add();
        Camera camera = store.cameras().last();
        camera.name = name;
        camera.username = QStringLiteral("admin");
        camera.onvif = onvif;
        camera.notify = notify;
        QList<Camera> cameras = store.cameras();
        cameras.last() = camera;
        store.setCameras(cameras);
        store.setPassword(QStringLiteral("secret"), camera.id);
        return camera;
    }

    void edit(const QUuid &id, const std::function<void(Camera &)> &change)
    {
        QList<Camera> cameras = store.cameras();
        for (Camera &camera : cameras)
            if (camera.id == id)
                change(camera);
        store.setCameras(cameras);
        QVERIFY(debounce->isPending());
        debounce->fire();
    }
};

QString addressOf(const ScriptedOnvifDevice &device)
{
    return QUrl(device.deviceService).authority();
}

bool waitForCall(ScriptedOnvifDevice &device, const QString &call, int times = 1)
{
    return QTest::qWaitFor([&] { return device.calls().count(call) >= times; }, 10000);
}

} // namespace

class TestMotionWatch : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void followsOnlyTheCamerasThatAsk();
    void motionComesWithTheCamerasNameAndPicture();
    void unsubscribes_data();
    void unsubscribes();
};

void TestMotionWatch::initTestCase()
{
    qRegisterMetaType<std::optional<QImage>>();
}

void TestMotionWatch::followsOnlyTheCamerasThatAsk()
{
    ScriptedOnvifDevice asking;
    ScriptedOnvifDevice quiet;
    QVERIFY(!asking.deviceService.isEmpty() && !quiet.deviceService.isEmpty());
    Fixture f;
    const Camera notified = f.addCamera(QStringLiteral("Porch"), addressOf(asking), true);
    f.addCamera(QStringLiteral("Garage"), addressOf(quiet), false);
    f.addCamera(QStringLiteral("Gate"), QString(), true);
    f.watch.update();
    QCOMPARE(f.watch.followed(), QList<QUuid>{ notified.id });
    QVERIFY(waitForCall(asking, QStringLiteral("CreatePullPointSubscription")));
    QVERIFY(waitForCall(asking, QStringLiteral("PullMessages 1")));
    QCOMPARE(quiet.calls(), QStringList());
}

void TestMotionWatch::motionComesWithTheCamerasNameAndPicture()
{
    ScriptedOnvifDevice device({ "--motion-at", "0.3" });
    QVERIFY(!device.deviceService.isEmpty());
    Fixture f;
    const Camera camera = f.addCamera(QStringLiteral("Porch"), addressOf(device), true);
    QSignalSpy starts(&f.watch, &MotionWatch::motionStarted);
    f.watch.update();
    QVERIFY(starts.wait(10000));
    QCOMPARE(starts.first().at(0).toUuid(), camera.id);
    QCOMPARE(starts.first().at(1).toString(), QStringLiteral("Porch"));
    QCOMPARE(starts.first().at(2).value<std::optional<QImage>>()->size(), QSize(8, 6));
    QCOMPARE(f.picturesAsked, QList<QUuid>{ camera.id });
    // The Initialized state the camera sends first is no start.
    QCOMPARE(starts.count(), 1);
}

void TestMotionWatch::unsubscribes_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("subscribedAgain");
    QTest::newRow("notify switched off") << "notify off" << false;
    QTest::newRow("camera removed") << "remove" << false;
    QTest::newRow("another address") << "address" << true;
    QTest::newRow("asleep, then awake") << "sleep" << true;
    QTest::newRow("quitting") << "quit" << false;
}

void TestMotionWatch::unsubscribes()
{
    QFETCH(QString, change);
    QFETCH(bool, subscribedAgain);
    ScriptedOnvifDevice device;
    ScriptedOnvifDevice other;
    QVERIFY(!device.deviceService.isEmpty() && !other.deviceService.isEmpty());
    Fixture f;
    const Camera camera = f.addCamera(QStringLiteral("Porch"), addressOf(device), true);
    f.watch.update();
    QVERIFY(waitForCall(device, QStringLiteral("PullMessages 1")));

    if (change == u"notify off") {
        f.edit(camera.id, [](Camera &edited) { edited.notify = false; });
    } else if (change == u"remove") {
        f.store.remove(camera.id);
        f.debounce->fire();
    } else if (change == u"address") {
        f.edit(camera.id, [&](Camera &edited) { edited.onvif = addressOf(other); });
    } else if (change == u"sleep") {
        emit f.sleep.willSleep();
        QVERIFY(waitForCall(device, QStringLiteral("Unsubscribe 1")));
        emit f.sleep.didWake();
    } else {
        QSignalSpy allStopped(&f.watch, &MotionWatch::allStopped);
        QVERIFY(!f.watch.stopForGood());
        QVERIFY(allStopped.wait(5000));
    }
    QVERIFY(waitForCall(device, QStringLiteral("Unsubscribe 1")));
    QCOMPARE(f.watch.followed().isEmpty(), !subscribedAgain);
    const int subscriptions = int(device.calls().count(QStringLiteral("CreatePullPointSubscription"))
                                  + other.calls().count(QStringLiteral("CreatePullPointSubscription")));
    if (subscribedAgain)
        QVERIFY(QTest::qWaitFor(
            [&] {
                return device.calls().count(QStringLiteral("CreatePullPointSubscription"))
                    + other.calls().count(QStringLiteral("CreatePullPointSubscription"))
                    == 2;
            },
            10000));
    else
        QCOMPARE(subscriptions, 1);
}

QTEST_MAIN(TestMotionWatch)
#include "tst_motion_watch.moc"
