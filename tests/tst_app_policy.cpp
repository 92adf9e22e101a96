// The stream policy with a real store and controller: refused loopback URLs
// stand in for cameras, hand-run timers for the debounce and the delayed stop.

#include "app/SleepWatcher.h"
#include "app/StreamScheduler.h"
#include "app/TrayIcon.h"
#include "model/CameraStore.h"
#include "model/CredentialGate.h"
#include "model/MemoryPasswordStorage.h"
#include "model/Settings.h"
#include "model/StreamController.h"
#include "support/ManualRetryTimer.h"
#include "support/SelfSignedCertificate.h"
#include "support/TestCamera.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString refusedURL()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return QStringLiteral("rtsp://127.0.0.1:%1/stream").arg(server.serverPort());
}

struct Fixture {
    QTemporaryDir dir;
    Settings settings{ dir.filePath("Tovlane.conf") };
    MemoryPasswordStorage passwords;
    CameraStore store{ settings, passwords };
    ManualRetryTimer *retry = new ManualRetryTimer; // failed attempts are not retried here
    StreamController stream{ std::unique_ptr<RetryTimer>(retry) };
    ViewsOpen views;
    ManualRetryTimer *debounce = new ManualRetryTimer;
    ManualRetryTimer *pendingStop = new ManualRetryTimer;
    StreamScheduler scheduler{ store,
                               settings,
                               stream,
                               [this] { return views; },
                               std::unique_ptr<RetryTimer>(debounce),
                               std::unique_ptr<RetryTimer>(pendingStop) };
    int connects = 0;

    Fixture()
    {
        QObject::connect(&stream, &StreamController::statusChanged, [this] {
            if (stream.status() == StreamController::Connecting)
                ++connects;
        });
    }

    Camera addCamera(const QString &url)
    {
        Camera camera = store.add();
        camera.url = url;
        camera.username = QStringLiteral("viewer");
        QList<Camera> cameras = store.cameras();
        cameras.last() = camera;
        store.setCameras(cameras);
        return camera;
    }

    void settle()
    {
        if (debounce->isPending())
            debounce->fire();
    }
};

// A camera on a loopback address of the test's choosing that asks every
// request for a Basic login and keeps what it was sent, over every connection.
class BasicChallengingCamera {
public:
    explicit BasicChallengingCamera(const QHostAddress &address)
    {
        server.listen(address, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            QTcpSocket *socket = server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, [this, socket, answered = 0]() mutable {
                const QByteArray bytes = socket->readAll();
                received += bytes;
                // Each connection counts its requests from CSeq 1, as the client does.
                for (int requests = int(bytes.count("\r\n\r\n")); requests > 0; --requests)
                    socket->write("RTSP/1.0 401 Unauthorized\r\nCSeq: " + QByteArray::number(++answered)
                                  + "\r\nWWW-Authenticate: Basic realm=\"camera\"\r\n\r\n");
            });
        });
    }

    QTcpServer server;
    QByteArray received;
};

} // namespace

class TestAppPolicy : public QObject {
    Q_OBJECT
private slots:
    void policyTable_data();
    void policyTable();
    void burstOfChangesPlaysOnce();
    void trustedCertificateIsKeptForItsCamera();
    void reopeningCancelsTheDelayedStop();
    void delayedStopEndsTheStream();
    void removingTheLastCameraStopsAtOnce();
    void sleepStopsWakeResumes();
    void refusedLoginIsTriedAgainOnlyOnWakeOrEdit();
    void replacedCameraLeavesNoPicture_data();
    void replacedCameraLeavesNoPicture();
    void iconChangesOnlyBetweenLiveAndNotLive();
    void nothingStartsTheStreamAfterQuitting();
    void typedURLGetsCredentialsOnceTypingIsOver_data();
    void typedURLGetsCredentialsOnceTypingIsOver();
    void typedCredentialsReachTheStreamOnceTypingIsOver_data();
    void typedCredentialsReachTheStreamOnceTypingIsOver();
    void typingPauseEndsTheEdit();
    void halfTypedHostNeverSeesTheBasicPassword();
};

void TestAppPolicy::policyTable_data()
{
    QTest::addColumn<bool>("cameraSelected");
    QTest::addColumn<bool>("keepConnected");
    QTest::addColumn<bool>("popover");
    QTest::addColumn<bool>("fullscreen");
    QTest::addColumn<bool>("streaming");
    QTest::addColumn<bool>("playing");
    QTest::addColumn<bool>("stopScheduled");

    for (bool keep : { false, true })
        for (bool popover : { false, true })
            for (bool fullscreen : { false, true })
                QTest::addRow("no camera, keep %d popover %d fullscreen %d", keep, popover, fullscreen)
                    << false << keep << popover << fullscreen << true << false << false;
    QTest::newRow("keepConnected, nothing open") << true << true << false << false << false << true << false;
    QTest::newRow("keepConnected, both open") << true << true << true << true << true << true << false;
    QTest::newRow("popover open") << true << false << true << false << false << true << false;
    QTest::newRow("fullscreen open") << true << false << false << true << false << true << false;
    QTest::newRow("popover and fullscreen open") << true << false << true << true << true << true << false;
    QTest::newRow("nothing open, streaming") << true << false << false << false << true << true << true;
    QTest::newRow("nothing open, stopped") << true << false << false << false << false << false << false;
}

void TestAppPolicy::policyTable()
{
    QFETCH(bool, cameraSelected);
    QFETCH(bool, keepConnected);
    QFETCH(bool, popover);
    QFETCH(bool, fullscreen);
    QFETCH(bool, streaming);
    QFETCH(bool, playing);
    QFETCH(bool, stopScheduled);

    Fixture f;
    const QString url = refusedURL();
    if (cameraSelected)
        f.addCamera(url);
    f.settings.setValue("keepConnected", keepConnected);
    if (streaming)
        f.stream.play({ QStringLiteral("rtsp://127.0.0.1:1/other"), "", "" });
    f.views = { popover, fullscreen };

    f.scheduler.updateStream();
    QCOMPARE(f.stream.isWatched(), popover || fullscreen);
    QCOMPARE(f.stream.config().has_value(), playing);
    if (playing && !stopScheduled)
        QCOMPARE(f.stream.config()->url, url);
    QCOMPARE(f.pendingStop->isPending(), stopScheduled);
    if (stopScheduled)
        QCOMPARE(f.pendingStop->delays, QList<int>{ StreamScheduler::delayedStopMs });
}

void TestAppPolicy::burstOfChangesPlaysOnce()
{
    Fixture f;
    f.addCamera(refusedURL());
    const Camera second = f.addCamera(refusedURL());
    f.store.setSelectedID(second.id);
    f.store.setPassword(QStringLiteral("secret"), second.id);
    f.settings.setValue("keepConnected", true);
    QCOMPARE(f.connects, 0);
    QVERIFY(f.debounce->delays.size() >= 5);
    QVERIFY(f.debounce->delays.count(StreamScheduler::debounceMs) == f.debounce->delays.size());

    f.debounce->fire();
    QCOMPARE(f.connects, 1);
    QCOMPARE(*f.stream.config(), StreamConfig({ second.url, second.username, QStringLiteral("secret") }));

    // A new password alone reconnects with it.
    f.store.setPassword(QStringLiteral("changed"), second.id);
    f.settle();
    QCOMPARE(f.connects, 2);
    QCOMPARE(f.stream.config()->password, QStringLiteral("changed"));

    // Settings writes that change nothing for the stream leave it alone.
    f.settings.setValue("unrelated", 1);
    f.settle();
    QCOMPARE(f.connects, 2);
}

void TestAppPolicy::trustedCertificateIsKeptForItsCamera()
{
    SelfSignedCertificate certificate;
    TestCamera camera(certificate.cameraArguments());
    QVERIFY(!camera.url.isEmpty());
    Fixture f;
    const Camera tls = f.addCamera(camera.url);
    const Camera other = f.addCamera(refusedURL());
    f.settle();
    QVERIFY(QTest::qWaitFor([&] { return f.stream.status() == StreamController::Failed; }, 10000));
    QCOMPARE(f.stream.certificateToTrust(), certificate.fingerprint);
    QCOMPARE(f.connects, 1);

    f.stream.trustCertificate();
    QCOMPARE(f.connects, 2); // at once, not after the debounce
    QCOMPARE(f.store.trustedCertificate(tls.id), certificate.fingerprint);
    QCOMPARE(f.store.trustedCertificate(other.id), QString());
    f.settle();
    QCOMPARE(f.connects, 2); // what was kept is what the stream plays with
    QVERIFY(QTest::qWaitFor([&] { return f.stream.status() == StreamController::Live; }, 10000));

    f.store.setSelectedID(other.id);
    f.settle();
    QCOMPARE(f.stream.config()->trustedCertificate, QString());
    f.store.setSelectedID(tls.id);
    f.settle();
    QCOMPARE(f.stream.config()->trustedCertificate, certificate.fingerprint);
}

void TestAppPolicy::reopeningCancelsTheDelayedStop()
{
    Fixture f;
    f.settings.setValue("keepConnected", false);
    f.addCamera(refusedURL());
    f.settle();
    QVERIFY(!f.stream.config());

    f.views.popover = true;
    f.scheduler.updateStream();
    QCOMPARE(f.connects, 1);

    f.views.popover = false;
    f.scheduler.updateStream();
    QVERIFY(f.pendingStop->isPending());

    f.views.popover = true;
    f.scheduler.updateStream();
    QVERIFY(!f.pendingStop->isPending());
    QCOMPARE(f.connects, 1);
    QVERIFY(f.stream.config());

    // Switching keepConnected on while nothing is open also keeps it running.
    f.views.popover = false;
    f.scheduler.updateStream();
    QVERIFY(f.pendingStop->isPending());
    f.settings.setValue("keepConnected", true);
    f.settle();
    QVERIFY(!f.pendingStop->isPending());
    QCOMPARE(f.connects, 1);
}

void TestAppPolicy::delayedStopEndsTheStream()
{
    Fixture f;
    f.settings.setValue("keepConnected", false);
    f.addCamera(refusedURL());
    f.views.fullscreen = true;
    f.settle();
    QCOMPARE(f.connects, 1);

    f.views.fullscreen = false;
    f.scheduler.updateStream();
    QVERIFY(f.stream.config());
    f.pendingStop->fire();
    QVERIFY(!f.stream.config());
    QCOMPARE(f.stream.status(), StreamController::Idle);
}

void TestAppPolicy::removingTheLastCameraStopsAtOnce()
{
    Fixture f;
    f.settings.setValue("keepConnected", false);
    const Camera camera = f.addCamera(refusedURL());
    f.views.popover = true;
    f.settle();
    QVERIFY(f.stream.config());

    f.store.remove(camera.id);
    f.settle();
    QVERIFY(!f.stream.config());
    QCOMPARE(f.stream.status(), StreamController::Idle);
    QVERIFY(!f.pendingStop->isPending());
}

void TestAppPolicy::sleepStopsWakeResumes()
{
    Fixture f;
    SleepWatcher watcher(QDBusConnection(QStringLiteral("no bus")));
    f.scheduler.followSleep(watcher);
    f.addCamera(refusedURL());
    f.settle();
    QCOMPARE(f.connects, 1);

    watcher.prepareForSleep(true);
    QCOMPARE(f.stream.status(), StreamController::Idle);
    QVERIFY(!f.stream.config());

    watcher.prepareForSleep(false);
    QCOMPARE(f.connects, 2);
    QVERIFY(f.stream.config());
}

// Cameras lock the account after a few refused logins: after a refusal only
// something the user does, such as waking the computer, sends the login again.
void TestAppPolicy::refusedLoginIsTriedAgainOnlyOnWakeOrEdit()
{
    BasicChallengingCamera camera(QHostAddress(QStringLiteral("127.0.0.1")));
    Fixture f;
    SleepWatcher watcher(QDBusConnection(QStringLiteral("no bus")));
    f.scheduler.followSleep(watcher);
    const Camera configured = f.addCamera(QStringLiteral("rtsp://127.0.0.1:%1/stream").arg(camera.server.serverPort()));
    f.store.setPassword(QStringLiteral("wrong"), configured.id);
    f.settle();
    // What a camera counts towards locking the account: requests with a login.
    const auto logins = [&] { return camera.received.count("Authorization: Basic"); };
    QVERIFY(QTest::qWaitFor([&] { return f.stream.status() == StreamController::Failed; }, 5000));
    QCOMPARE(f.stream.statusMessage(), QStringLiteral("Wrong username or password"));
    const qsizetype firstAttempt = logins();
    QVERIFY(firstAttempt > 0);
    QVERIFY(!f.retry->isPending());

    // Opening a view and unrelated settings re-run the policy: no new login.
    f.views.popover = true;
    f.scheduler.updateStream();
    f.settings.setValue("unrelated", 1);
    f.settle();
    QVERIFY(!f.retry->isPending());
    QCOMPARE(logins(), firstAttempt);

    watcher.prepareForSleep(true);
    watcher.prepareForSleep(false);
    QVERIFY(QTest::qWaitFor([&] { return f.stream.status() == StreamController::Failed; }, 5000));
    QCOMPARE(logins(), 2 * firstAttempt);
    QVERIFY(!f.retry->isPending());

    // The password typed again as it was (the account may have been mended on
    // the camera): once the edit is over, one more try.
    f.store.setCameraPassword(QStringLiteral("wron"), uuidText(configured.id));
    f.store.setCameraPassword(QStringLiteral("wrong"), uuidText(configured.id));
    f.store.finishEditing();
    f.settle();
    QVERIFY(QTest::qWaitFor([&] { return f.stream.status() == StreamController::Failed; }, 5000));
    QCOMPARE(logins(), 3 * firstAttempt);
    QVERIFY(!f.retry->isPending());
}

// Quitting ends a password edit, which asks for a decision; neither it nor a
// closing window may start the stream again after its TEARDOWN.
void TestAppPolicy::nothingStartsTheStreamAfterQuitting()
{
    Fixture f;
    const Camera camera = f.addCamera(refusedURL());
    f.views.popover = true;
    f.scheduler.updateStream();
    QVERIFY(f.stream.config().has_value());

    f.store.setCameraPassword(QStringLiteral("s3cret"), uuidText(camera.id));
    f.scheduler.stopForGood();
    QVERIFY(!f.stream.config().has_value());
    f.store.finishEditing();
    f.settle();
    f.scheduler.updateStream();
    QVERIFY(!f.stream.config().has_value());
}

void TestAppPolicy::replacedCameraLeavesNoPicture_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("another camera picked") << "pick";
    QTest::newRow("shown camera removed") << "remove";
    QTest::newRow("last camera removed") << "remove last";
}

// The picture of a camera that is no longer the selected one goes at once,
// not when the debounced decision plays the next camera.
void TestAppPolicy::replacedCameraLeavesNoPicture()
{
    QFETCH(QString, change);
    TestCamera camera({ "--width", "160", "--height", "120" });
    QVERIFY(!camera.url.isEmpty());
    Fixture f;
    const Camera shown = f.addCamera(camera.url);
    const Camera other = change == "remove last" ? Camera{} : f.addCamera(refusedURL());
    f.views.popover = true;
    f.settle();
    QVERIFY(QTest::qWaitFor([&] { return f.stream.status() == StreamController::Live; }, 10000));

    if (change == "pick")
        f.store.setSelectedID(other.id);
    else
        f.store.remove(shown.id);
    QVERIFY(!f.stream.hasFrame());
    QVERIFY(!f.stream.latestFrame());
    QVERIFY(!f.stream.videoSize());
    QCOMPARE(f.stream.status(), StreamController::Idle); // shown as "Connecting…"
    QTest::qWait(200); // pictures still on their way from the old attempt
    QVERIFY(!f.stream.hasFrame());

    f.settle();
    QCOMPARE(f.stream.config().has_value(), change != "remove last");
    if (f.stream.config())
        QCOMPARE(f.stream.config()->url, other.url);
}

void TestAppPolicy::iconChangesOnlyBetweenLiveAndNotLive()
{
    TestCamera camera({ "--width", "160", "--height", "90" });
    QVERIFY(!camera.url.isEmpty());
    QVERIFY(!TrayIcon::icon(false).pixmap(22).isNull());
    QVERIFY(!TrayIcon::icon(true).pixmap(22).isNull());
    Fixture f;
    TrayIcon tray(f.stream);
    QSignalSpy iconChanges(&tray, &TrayIcon::iconChanged);
    QCOMPARE(tray.toolTip(), QStringLiteral("Tovlane"));
    const auto waitFor = [&](StreamController::Status status) {
        return QTest::qWaitFor([&] { return f.stream.status() == status; }, 20000);
    };

    f.stream.play({ refusedURL(), "", "" });
    QVERIFY(waitFor(StreamController::Failed));
    f.stream.play({ camera.url, "", "" });
    QCOMPARE(f.stream.status(), StreamController::Connecting);
    QCOMPARE(iconChanges.size(), 0);

    QVERIFY(waitFor(StreamController::Live));
    QCOMPARE(iconChanges.size(), 1);
    QCOMPARE(tray.toolTip(), QStringLiteral("Tovlane – live"));

    camera.process.terminate();
    QVERIFY(waitFor(StreamController::Failed));
    QCOMPARE(iconChanges.size(), 2);
    QCOMPARE(tray.toolTip(), QStringLiteral("Tovlane"));
}

void TestAppPolicy::typedURLGetsCredentialsOnceTypingIsOver_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("whileTyping");

    QTest::newRow("another host") << "rtsp://127.0.0.2:8554/stream" << false;
    QTest::newRow("another port") << "rtsp://127.0.0.1:8555/stream" << false;
    QTest::newRow("not a URL yet") << "rtsp://" << false;
    QTest::newRow("the path only") << "rtsp://127.0.0.1:8554/other" << true;
    QTest::newRow("the host in capitals") << "rtsp://LOCALHOST:8554/stream" << false;
    QTest::newRow("white space around") << "  rtsp://127.0.0.1:8554/stream " << true;
}

void TestAppPolicy::typedURLGetsCredentialsOnceTypingIsOver()
{
    QFETCH(QString, typed);
    QFETCH(bool, whileTyping);

    Fixture f;
    const Camera camera = f.addCamera(QStringLiteral("rtsp://127.0.0.1:8554/stream"));
    f.store.setPassword(QStringLiteral("secret"), camera.id);
    f.settle();
    QCOMPARE(f.stream.config()->password, QStringLiteral("secret"));

    f.store.setCameraField(uuidText(camera.id), QStringLiteral("url"), typed);
    f.settle();
    const StreamConfig typing = *f.stream.config();
    QCOMPARE(typing.url, typed); // the reconnect on a pause stays
    QCOMPARE(typing.password == QStringLiteral("secret"), whileTyping);
    QCOMPARE(typing.username == QStringLiteral("viewer"), whileTyping);

    f.store.finishEditing();
    f.settle();
    QCOMPARE(*f.stream.config(), StreamConfig({ typed, QStringLiteral("viewer"), QStringLiteral("secret") }));
}

void TestAppPolicy::typedCredentialsReachTheStreamOnceTypingIsOver_data()
{
    QTest::addColumn<QString>("field");
    QTest::newRow("user name") << "username";
    QTest::newRow("password") << "password";
}

// Each half-typed user name or password would be a refused login, and a
// camera locks an account after a few: one login, once the edit is over.
void TestAppPolicy::typedCredentialsReachTheStreamOnceTypingIsOver()
{
    QFETCH(QString, field);
    Fixture f;
    const Camera camera = f.addCamera(refusedURL());
    f.store.setPassword(QStringLiteral("secret"), camera.id);
    f.settle();
    const int connects = f.connects;
    const QString typed = QStringLiteral("s3cret!");

    for (qsizetype length = 1; length <= typed.size(); ++length) {
        if (field == u"password")
            f.store.setCameraPassword(typed.left(length), uuidText(camera.id));
        else
            f.store.setCameraField(uuidText(camera.id), field, typed.left(length));
        f.settle();
    }
    QCOMPARE(f.connects, connects);
    QCOMPARE(f.stream.config()->password, QStringLiteral("secret"));

    f.store.finishEditing();
    f.settle();
    QCOMPARE(f.connects, connects + 1);
    const bool password = field == u"password";
    QCOMPARE(*f.stream.config(),
             StreamConfig({ camera.url, password ? QStringLiteral("viewer") : typed,
                            password ? typed : QStringLiteral("secret") }));
}

void TestAppPolicy::typingPauseEndsTheEdit()
{
    auto *pause = new ManualRetryTimer;
    CredentialGate gate{ std::unique_ptr<RetryTimer>(pause) };
    QSignalSpy finished(&gate, &CredentialGate::editingFinished);
    const QUuid camera = QUuid::createUuid();
    const QUuid other = QUuid::createUuid();
    const QString before = QStringLiteral("rtsp://10.0.0.1/stream");
    const QString typed = QStringLiteral("rtsp://10.0.0.12/stream");

    gate.urlTyped(camera, before);
    gate.urlTyped(camera, QStringLiteral("rtsp://10.0.0.1/stream"));
    QVERIFY(!gate.allows(camera, typed));
    QVERIFY(gate.allows(camera, before)); // the host of before the edit, not of the last keystroke
    QVERIFY(gate.allows(other, typed));
    QCOMPARE(pause->delays, QList<int>({ CredentialGate::typingPauseMs, CredentialGate::typingPauseMs }));

    pause->fire();
    QCOMPARE(finished.size(), 1);
    QVERIFY(gate.allows(camera, typed));

    // Typing into another camera's URL ends the edit of the first.
    gate.urlTyped(camera, typed);
    gate.urlTyped(other, before);
    QCOMPARE(finished.size(), 2);
    QVERIFY(gate.allows(camera, QStringLiteral("rtsp://10.9.9.9/stream")));
    QVERIFY(!gate.allows(other, typed));
}

// The pause of a URL being typed connects to whatever it names so far: a
// device there that asks for Basic gets no password until the typing is over.
void TestAppPolicy::halfTypedHostNeverSeesTheBasicPassword()
{
    BasicChallengingCamera camera(QHostAddress(QStringLiteral("127.0.0.1")));
    BasicChallengingCamera stranger(QHostAddress(QStringLiteral("127.0.0.2")));
    QVERIFY(stranger.server.isListening());
    Fixture f;
    const Camera configured = f.addCamera(QStringLiteral("rtsp://127.0.0.1:%1/stream").arg(camera.server.serverPort()));
    f.store.setPassword(QStringLiteral("s3cret"), configured.id);
    f.settle();
    QTRY_VERIFY(camera.received.contains("Authorization: Basic"));

    f.store.setCameraField(uuidText(configured.id), QStringLiteral("url"),
                           QStringLiteral("rtsp://127.0.0.2:%1/stream").arg(stranger.server.serverPort()));
    f.settle();
    QVERIFY(QTest::qWaitFor([&] { return f.stream.status() == StreamController::Failed; }, 5000));
    QVERIFY(stranger.received.startsWith("OPTIONS"));
    QVERIFY(!stranger.received.contains("Authorization"));

    // Done typing: the typed host is the camera now.
    f.store.finishEditing();
    f.settle();
    QTRY_VERIFY(stranger.received.contains("Authorization: Basic"));
}

QTEST_MAIN(TestAppPolicy)
#include "tst_app_policy.moc"
