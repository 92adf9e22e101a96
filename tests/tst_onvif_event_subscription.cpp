// The events driver against the scripted camera: it subscribes with the
// camera's clock hours off, pulls the motion start, renews when the camera's
// times say, subscribes anew when the camera forgets the subscription or
// refuses Renew, unsubscribes on stop and when destroyed, and reports and
// retries what fails. Renewal and retry timers are fired by hand.

#include "onvif/OnvifEventSubscription.h"
#include "support/LogCapture.h"
#include "support/ManualRetryTimer.h"
#include "support/ScriptedOnvifDevice.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

Q_DECLARE_METATYPE(OnvifEvents::Message)
Q_DECLARE_METATYPE(MotionRules::Start)

namespace {

struct Subscriber {
    Subscriber()
        : subscription(OnvifEventSubscription::Options{ .timeoutMs = 3000, .pullSeconds = 1 },
                       std::unique_ptr<RetryTimer>(retry), std::unique_ptr<RetryTimer>(renewal))
    {
        QObject::connect(&subscription, &OnvifEventSubscription::messageReceived,
                         [this](const OnvifEvents::Message &message) { messages << message; });
        QObject::connect(&subscription, &OnvifEventSubscription::motionStarted,
                         [this](MotionRules::Start start, const OnvifEvents::Message &) { starts << start; });
        QObject::connect(&subscription, &OnvifEventSubscription::failed,
                         [this](const QString &reason) { failures << reason; });
        QObject::connect(&subscription, &OnvifEventSubscription::subscribed, [this] { ++subscriptions; });
    }
    void start(const ScriptedOnvifDevice &camera, const QString &password = QStringLiteral("secret"))
    {
        subscription.start(QUrl(camera.deviceService), QStringLiteral("admin"), password);
    }

    ManualRetryTimer *retry = new ManualRetryTimer;
    ManualRetryTimer *renewal = new ManualRetryTimer;
    OnvifEventSubscription subscription;
    QList<OnvifEvents::Message> messages;
    QList<MotionRules::Start> starts;
    QStringList failures;
    int subscriptions = 0;
};

bool waitForCall(ScriptedOnvifDevice &camera, const QString &call)
{
    return QTest::qWaitFor([&] { return camera.calls().contains(call); }, 10000);
}

} // namespace

class TestOnvifEventSubscription : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void pullsMotionAndRenewsOnTheCamerasClock();
    void subscribesAnew_data();
    void subscribesAnew();
    void unsubscribes_data();
    void unsubscribes();
    void failsAndRetries_data();
    void failsAndRetries();
};

void TestOnvifEventSubscription::initTestCase()
{
    qRegisterMetaType<OnvifEvents::Message>();
    qRegisterMetaType<MotionRules::Start>();
}

// Signed with the local clock, every request would be refused; renewed by the
// local clock, the subscription would have ended two hours ago.
void TestOnvifEventSubscription::pullsMotionAndRenewsOnTheCamerasClock()
{
    ScriptedOnvifDevice camera({ "--clock-offset", "-7200", "--subscription-seconds", "3", "--motion-at", "0.3",
                                 "--password", "s3cret pass" });
    QVERIFY(!camera.deviceService.isEmpty());
    LogCapture log;
    Subscriber subscriber;
    subscriber.start(camera, "s3cret pass");

    QVERIFY(QTest::qWaitFor([&] { return !subscriber.starts.isEmpty(); }, 10000));
    QCOMPARE(subscriber.starts, QList<MotionRules::Start>{ MotionRules::Start::motion });
    QCOMPARE(subscriber.messages.size(), 2);
    QCOMPARE(subscriber.messages[0].operation, OnvifEvents::PropertyOperation::initialized);
    QCOMPARE(subscriber.messages[1].topicPath, "RuleEngine/CellMotionDetector/Motion");
    QCOMPARE(subscriber.messages[1].data, (QList<OnvifEvents::SimpleItem>{ { "IsMotion", "true" } }));
    QCOMPARE(subscriber.messages[1].source.value(0),
             (OnvifEvents::SimpleItem{ "VideoSourceConfigurationToken", "video" }));
    QVERIFY(subscriber.failures.isEmpty());

    // Half of the 3 s granted, give or take the milliseconds the answer took.
    QCOMPARE(subscriber.renewal->delays.size(), 1);
    QVERIFY2(subscriber.renewal->delays[0] > 1300 && subscriber.renewal->delays[0] <= 1500,
             qPrintable(QString::number(subscriber.renewal->delays[0])));
    subscriber.renewal->fire();
    QVERIFY(waitForCall(camera, "Renew 1"));
    QVERIFY(QTest::qWaitFor([&] { return subscriber.renewal->delays.size() == 2; }, 10000));
    QVERIFY(subscriber.renewal->isPending());
    QCOMPARE(subscriber.subscriptions, 1);
    QVERIFY(subscriber.failures.isEmpty());

    const QString logged = LogCapture::text();
    QVERIFY(logged.contains("PullMessages"));
    for (const char *secret : { "s3cret", "Nonce", "Password", "UsernameToken", "Security" })
        QVERIFY2(!logged.contains(QLatin1String(secret), Qt::CaseInsensitive), secret);
}

void TestOnvifEventSubscription::subscribesAnew_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("renew");
    QTest::addColumn<QString>("reason");

    QTest::newRow("the camera forgets it")
        << QStringList{ "--forget-after-pulls", "1" } << false << "PullMessages: fault wsrf-rw:ResourceUnknownFault";
    QTest::newRow("Renew not supported") << QStringList{ "--refuse-renew" } << true
                                         << "Renew: fault ter:ActionNotSupported";
}

void TestOnvifEventSubscription::subscribesAnew()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, renew);
    QFETCH(QString, reason);

    ScriptedOnvifDevice camera(arguments);
    QVERIFY(!camera.deviceService.isEmpty());
    Subscriber subscriber;
    subscriber.start(camera);
    QVERIFY(QTest::qWaitFor([&] { return !subscriber.messages.isEmpty(); }, 10000));
    if (renew)
        subscriber.renewal->fire();

    // Subscription 2 is only known by its reference parameter.
    QVERIFY(waitForCall(camera, "PullMessages 2"));
    QVERIFY(subscriber.subscriptions >= 2);
    QCOMPARE(subscriber.failures.value(0), reason);
    // At once, not after a retry delay.
    QVERIFY(subscriber.retry->delays.isEmpty());
    subscriber.subscription.stop();
}

void TestOnvifEventSubscription::unsubscribes_data()
{
    QTest::addColumn<bool>("destroyed");

    QTest::newRow("stop") << false;
    QTest::newRow("destroyed") << true;
}

void TestOnvifEventSubscription::unsubscribes()
{
    QFETCH(bool, destroyed);

    ScriptedOnvifDevice camera;
    QVERIFY(!camera.deviceService.isEmpty());
    auto subscriber = std::make_unique<Subscriber>();
    QSignalSpy stopped(&subscriber->subscription, &OnvifEventSubscription::stopped);
    subscriber->start(camera);
    QVERIFY(QTest::qWaitFor([&] { return subscriber->subscriptions == 1; }, 10000));

    if (destroyed) {
        subscriber.reset();
    } else {
        subscriber->subscription.stop();
        QVERIFY(stopped.wait(5000));
        QVERIFY(!subscriber->subscription.isSubscribed());
        QVERIFY(!subscriber->renewal->isPending() && !subscriber->retry->isPending());
    }
    QVERIFY(waitForCall(camera, "Unsubscribe 1"));
}

void TestOnvifEventSubscription::failsAndRetries_data()
{
    QTest::addColumn<QStringList>("arguments"); // of the scripted camera; "closed" for a closed port
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("reason");

    QTest::newRow("no events service, no capabilities") << QStringList{ "--no-events", "--no-capabilities" } << "secret"
                                                        << "the camera offers no events service";
    QTest::newRow("no events service") << QStringList{ "--no-events" } << "secret"
                                       << "the camera offers no events service";
    QTest::newRow("wrong password") << QStringList() << "wrong"
                                    << "GetCapabilities: the camera refused the user name or password";
    QTest::newRow("wrong password, HTTP 401") << QStringList{ "--fault-status", "401" } << "wrong"
                                              << "GetCapabilities: the camera refused the user name or password";
    QTest::newRow("nothing listening") << QStringList{ "closed" } << "secret"
                                       << "GetSystemDateAndTime: no answer";
}

// Each attempt fails the same way, and the next waits longer.
void TestOnvifEventSubscription::failsAndRetries()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, password);
    QFETCH(QString, reason);

    const bool closed = arguments == QStringList{ "closed" };
    ScriptedOnvifDevice camera(closed ? QStringList() : arguments);
    QVERIFY(!camera.deviceService.isEmpty());
    QUrl service(camera.deviceService);
    if (closed) {
        QTcpServer unused;
        QVERIFY(unused.listen(QHostAddress::LocalHost));
        service.setPort(unused.serverPort());
    }
    Subscriber subscriber;
    subscriber.subscription.start(service, "admin", password);
    for (int attempt = 1; attempt <= 2; ++attempt) {
        QVERIFY(QTest::qWaitFor([&] { return subscriber.failures.size() == attempt; }, 10000));
        QCOMPARE(subscriber.failures.last(), reason);
        QVERIFY(subscriber.retry->isPending());
        subscriber.retry->fire();
    }
    QCOMPARE(subscriber.retry->delays, (QList<int>{ 1000, 2000 }));
    QCOMPARE(subscriber.subscriptions, 0);
    QVERIFY(!camera.calls().contains("CreatePullPointSubscription"));
}

QTEST_GUILESS_MAIN(TestOnvifEventSubscription)
#include "tst_onvif_event_subscription.moc"
