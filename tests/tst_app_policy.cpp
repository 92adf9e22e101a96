// The stream policy with a real store and controllers: refused loopback URLs
// and scripted cameras stand in for cameras, GStreamer's for pictures,
// hand-run timers for the debounce, the delayed stop, the main stream's linger
// and the retries.

#include "app/SleepWatcher.h"
#include "app/StreamPolicy.h"
#include "app/StreamScheduler.h"
#include "app/TrayIcon.h"
#include "model/CameraStore.h"
#include "model/CredentialGate.h"
#include "model/MemoryPasswordStorage.h"
#include "model/Settings.h"
#include "model/StreamController.h"
#include "support/CameraFields.h"
#include "support/CountingCamera.h"
#include "support/LoggedLines.h"
#include "support/ManualRetryTimer.h"
#include "support/SelfSignedCertificate.h"
#include "support/TestCamera.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The returned URL names a port that was free a moment ago. The server is a local, so it closes on
// return and nothing listens there any more: a connection attempt is refused quickly and without
// any network.
QString refusedURL()
{
    QTcpServer server;
    // Port 0 lets the system pick a free port, so tests running side by side don't collide.
    server.listen(QHostAddress::LocalHost, 0);
    return QStringLiteral("rtsp://127.0.0.1:%1/stream").arg(server.serverPort());
}

// Everything a scheduler test needs, built in declaration order: the store takes the settings and
// the passwords, the scheduler takes the store and both streams. Members are destroyed in reverse,
// so the scheduler goes before what it refers to. Keep that order when adding members. The raw
// timer pointers are only handles for firing and inspecting; each timer is owned by the controller
// or scheduler that receives it as a unique_ptr, and must not be deleted here.
struct Fixture {
    QTemporaryDir dir;
    Settings settings{ dir.filePath("Tovlane.conf") };
    MemoryPasswordStorage passwords;
    CameraStore store{ settings, passwords };
    ManualRetryTimer *retry = new ManualRetryTimer; // failed attempts are not retried here
    StreamController stream{ std::unique_ptr<RetryTimer>(retry) }; // the view stream
    ManualRetryTimer *mainRetry = new ManualRetryTimer;
    StreamController mainStream{ std::unique_ptr<RetryTimer>(mainRetry) };
    // Stands in for the windows. Changing it decides nothing by itself: the scheduler reads it
    // through the lambda below when it next decides.
    ViewsOpen views;
    ManualRetryTimer *debounce = new ManualRetryTimer;
    ManualRetryTimer *pendingStop = new ManualRetryTimer;
    ManualRetryTimer *mainLinger = new ManualRetryTimer;
    StreamScheduler scheduler{ store,
                               settings,
                               stream,
                               mainStream,
                               [this] { return views; },
                               std::unique_ptr<RetryTimer>(debounce),
                               std::unique_ptr<RetryTimer>(pendingStop),
                               std::unique_ptr<RetryTimer>(mainLinger) };
    // Counts how often the view stream enters Connecting, and so its connection attempts. The main
    // stream is not counted.
    int connects = 0;

    Fixture()
    {
        QObject::connect(&stream, &StreamController::statusChanged, [this] {
            if (stream.status() == StreamController::Connecting)
                ++connects;
        });
    }

    // Appends a camera, fills in its fields and writes the whole list back. The returned copy
    // carries the id the store gave it. The user name is always "viewer", which is why expected
    // configurations below contain it. The first camera added stays the selected one when more are
    // added. The changes only start the debounce, so call settle() or updateStream() before
    // looking at the streams.
    Camera addCamera(const QString &url, const QString &substream = {})
    {
        store.add();
        Camera camera = store.cameras().last();
        camera.url = url;
        camera.username = QStringLiteral("viewer");
        camera.substream = substream;
        QList<Camera> cameras = store.cameras();
        cameras.last() = camera;
        store.setCameras(cameras);
        return camera;
    }

    // Ends the debounce as if its time had passed, which runs the pending decision. Does nothing
    // when no decision is pending, so it can also follow a change that might not have asked for
    // one.
    void settle()
    {
        if (debounce->isPending())
            debounce->fire();
    }

    // Replaces all three flags, so a view not named in the argument counts as closed: show({})
    // closes everything. Decides straight away, without the debounce.
    void show(ViewsOpen open)
    {
        views = open;
        scheduler.updateStream();
    }
};

// Runs the event loop until the stream has the status, for at most 15 s. It returns at once if the
// status already holds, so make sure an earlier attempt's result isn't mistaken for the new one.
bool waitForStatus(const StreamController &stream, StreamController::Status status)
{
    return QTest::qWaitFor([&] { return stream.status() == status; }, 15000);
}

// Used to start a camera again on the port of an earlier one, so that a URL already configured
// reaches it.
QString portOf(const QString &url)
{
    return QString::number(QUrl(url).port());
}

// A camera on a loopback address of the test's choosing that asks every
// request for a Basic login and keeps what it was sent, over every connection.
class BasicChallengingCamera {
public:
    // The lambdas capture this, so the object has to stay where it was built. Each reply is a 401,
    // also to a request that does carry a login: no user name or password ever gets through here.
    explicit BasicChallengingCamera(const QHostAddress &address)
    {
        server.listen(address, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            QTcpSocket *socket = server.nextPendingConnection();
            // The counter lives in the lambda, so each connection starts its own at 0; mutable
            // lets it grow from one read to the next. Two requests arriving in one read are
            // answered with CSeq 1 and 2, and the next read goes on with 3.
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

    // Public so that tests can ask for the port the system chose. Accepted sockets are its
    // children and go with it.
    QTcpServer server;
    // The raw bytes of all connections one after the other. It is never cleared, so a test
    // compares counts before and after rather than expecting a fresh start.
    QByteArray received;
};

} // namespace

// Qt Test runs the private slots in the order declared. A slot whose name ends in _data supplies
// rows for the test of the same name, which then runs once per row. Tests that need a scheduler
// build their own Fixture, so no settings, cameras or timers carry over from one row or test to
// the next.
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
    void refusedLoginIsTriedAgainOnlyOnWakeOrEdit_data();
    void refusedLoginIsTriedAgainOnlyOnWakeOrEdit();
    void replacedCameraLeavesNoPicture_data();
    void replacedCameraLeavesNoPicture();
    void iconFollowsLiveAndUnseenMotion();
    void nothingStartsTheStreamAfterQuitting();
    void typedURLGetsCredentialsOnceTypingIsOver_data();
    void typedURLGetsCredentialsOnceTypingIsOver();
    void typedCredentialsReachTheStreamOnceTypingIsOver_data();
    void typedCredentialsReachTheStreamOnceTypingIsOver();
    void typingPauseEndsTheEdit();
    void halfTypedHostNeverSeesTheBasicPassword();

    void mainStreamPolicyTable_data();
    void mainStreamPolicyTable();
    void eachViewPlaysItsStream();
    void cameraWithoutSubstreamPlaysOneStream();
    void sleepAndQuittingStopBothStreams();
    void popoverFallsBackToTheMainStreamWhileTheSubStreamFails();
    void stoppingBothLeavesThePopoverOnItsStream_data();
    void stoppingBothLeavesThePopoverOnItsStream();
    void certificateTrustedOnTheMainStreamIsKept();
};

// The first six columns are the situation, where "streaming" means something was already playing.
// The last two are what the scheduler must make of it. The values in each row follow the order of
// the columns.
void TestAppPolicy::policyTable_data()
{
    QTest::addColumn<bool>("cameraSelected");
    QTest::addColumn<bool>("keepConnected");
    QTest::addColumn<bool>("popover");
    QTest::addColumn<bool>("fullscreen");
    QTest::addColumn<bool>("grid");
    QTest::addColumn<bool>("streaming");
    QTest::addColumn<bool>("playing");
    QTest::addColumn<bool>("stopScheduled");

    // Eight rows: without a camera a running stream has to stop immediately, whatever the setting
    // and the views say. There is no delayed stop, as there is nothing to come back to.
    for (bool keep : { false, true })
        for (bool popover : { false, true })
            for (bool fullscreen : { false, true })
                QTest::addRow("no camera, keep %d popover %d fullscreen %d", keep, popover, fullscreen)
                    << false << keep << popover << fullscreen << false << true << false << false;
    QTest::newRow("no camera, grid open") << false << false << false << false << true << true << false << false;
    QTest::newRow("keepConnected, nothing open") << true << true << false << false << false << false << true << false;
    QTest::newRow("keepConnected, both open") << true << true << true << true << false << true << true << false;
    QTest::newRow("popover open") << true << false << true << false << false << false << true << false;
    QTest::newRow("fullscreen open") << true << false << false << true << false << false << true << false;
    QTest::newRow("popover and fullscreen open") << true << false << true << true << false << true << true << false;
    // The grid's tile of the selected camera shows what the popover shows.
    QTest::newRow("grid open") << true << false << false << false << true << false << true << false;
    QTest::newRow("grid open, streaming") << true << false << false << false << true << true << true << false;
    // The one row with a delayed stop. "playing" is still true because the stream keeps its
    // configuration until the timer fires.
    QTest::newRow("nothing open, streaming") << true << false << false << false << false << true << true << true;
    QTest::newRow("nothing open, stopped") << true << false << false << false << false << false << false << false;
}

void TestAppPolicy::policyTable()
{
    QFETCH(bool, cameraSelected);
    QFETCH(bool, keepConnected);
    QFETCH(bool, popover);
    QFETCH(bool, fullscreen);
    QFETCH(bool, grid);
    QFETCH(bool, streaming);
    QFETCH(bool, playing);
    QFETCH(bool, stopScheduled);

    Fixture f;
    const QString url = refusedURL();
    if (cameraSelected)
        f.addCamera(url);
    // Written for both values, so the row doesn't depend on the default of the setting. The
    // debounce this starts is never fired; the decision is asked for directly below.
    f.settings.setValue("keepConnected", keepConnected);
    // A URL other than the camera's, so that the URL check below can tell a stream switched to the
    // selected camera from one left as it was.
    if (streaming)
        f.stream.play({ QStringLiteral("rtsp://127.0.0.1:1/other"), "", "" });
    f.views = { .popover = popover, .fullscreen = fullscreen, .grid = grid };

    f.scheduler.updateStream();
    QCOMPARE(f.stream.isWatched(), popover || fullscreen || grid);
    QCOMPARE(f.stream.config().has_value(), playing);
    // With a delayed stop the old stream runs on untouched and still has the other URL, so there
    // is nothing to compare.
    if (playing && !stopScheduled)
        QCOMPARE(f.stream.config()->url, url);
    QCOMPARE(f.pendingStop->isPending(), stopScheduled);
    if (stopScheduled)
        QCOMPARE(f.pendingStop->delays, QList<int>{ StreamScheduler::delayedStopMs });
}

// Five kinds of change in a row, two cameras, a selection, a password and a setting, must end in a
// single connection that has all of them.
void TestAppPolicy::burstOfChangesPlaysOnce()
{
    Fixture f;
    f.addCamera(refusedURL());
    const Camera second = f.addCamera(refusedURL());
    f.store.setSelectedID(second.id);
    f.store.setPassword(QStringLiteral("secret"), second.id);
    f.settings.setValue("keepConnected", true);
    QCOMPARE(f.connects, 0);
    // Each change starts the debounce again, with the same delay each time. At least five are
    // expected rather than an exact number, since adding one camera already writes to the store
    // more than once.
    QVERIFY(f.debounce->delays.size() >= 5);
    QVERIFY(f.debounce->delays.count(StreamScheduler::debounceMs) == f.debounce->delays.size());

    f.debounce->fire();
    QCOMPARE(f.connects, 1);
    // Compares the whole configuration; the fields not listed, such as the trusted certificate,
    // must have their defaults.
    QCOMPARE(*f.stream.config(), StreamConfig({ second.url, second.username, QStringLiteral("secret") }));

    // A new password alone reconnects with it.
    f.store.setPassword(QStringLiteral("changed"), second.id);
    f.settle();
    QCOMPARE(f.connects, 2);
    QCOMPARE(f.stream.config()->password, QStringLiteral("changed"));

    // Settings writes that change nothing for the stream leave it alone.
    f.settings.setValue("unrelated", 1);
    // Whether or not this write started the debounce, the decision arrives at an equal
    // configuration, and playing that again must not reconnect.
    f.settle();
    QCOMPARE(f.connects, 2);
}

// Follows a fingerprint from the failed stream to the store and back: the controller offers it,
// trusting it reconnects and files it under the selected camera, and each later decision puts it
// into the configuration of that camera alone.
void TestAppPolicy::trustedCertificateIsKeptForItsCamera()
{
    SelfSignedCertificate certificate;
    TestCamera camera(certificate.cameraArguments());
    QVERIFY(!camera.url.isEmpty());
    Fixture f;
    const Camera tls = f.addCamera(camera.url);
    const Camera other = f.addCamera(refusedURL());
    f.settle();
    // The certificate is self-signed and not yet trusted, so the first attempt fails and leaves
    // its fingerprint for the user to accept.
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

    // There and back: the fingerprint must not travel to the other camera, and must return from
    // the store with its own.
    f.store.setSelectedID(other.id);
    f.settle();
    QCOMPARE(f.stream.config()->trustedCertificate, QString());
    f.store.setSelectedID(tls.id);
    f.settle();
    QCOMPARE(f.stream.config()->trustedCertificate, certificate.fingerprint);
}

// A view closed and opened again within the delay keeps the connection it had: the count of
// attempts stays at 1 throughout.
void TestAppPolicy::reopeningCancelsTheDelayedStop()
{
    Fixture f;
    f.settings.setValue("keepConnected", false);
    f.addCamera(refusedURL());
    // With the setting off and nothing open, the decision leaves the stream stopped, so the first
    // attempt below is the popover's doing.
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
    // A setting, unlike a view, takes effect through the debounce. Until that decision runs the
    // delayed stop is still pending.
    f.settle();
    QVERIFY(!f.pendingStop->isPending());
    QCOMPARE(f.connects, 1);
}

void TestAppPolicy::delayedStopEndsTheStream()
{
    Fixture f;
    f.settings.setValue("keepConnected", false);
    f.addCamera(refusedURL());
    // Set before settle(), so the debounced decision already sees fullscreen open and plays.
    f.views.fullscreen = true;
    f.settle();
    QCOMPARE(f.connects, 1);

    f.views.fullscreen = false;
    f.scheduler.updateStream();
    // Closing the view alone stops nothing; only the timer firing clears the configuration.
    QVERIFY(f.stream.config());
    f.pendingStop->fire();
    QVERIFY(!f.stream.config());
    QCOMPARE(f.stream.status(), StreamController::Idle);
}

// The popover stays open here. Having no camera outweighs an open view, and skips the delayed stop
// that closing a view would get.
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
    // No D-Bus connection has this name, so the watcher hears nothing from the system and the test
    // decides when the computer sleeps by calling prepareForSleep() itself.
    SleepWatcher watcher(QDBusConnection(QStringLiteral("no bus")));
    f.scheduler.followSleep(watcher);
    f.addCamera(refusedURL());
    f.settle();
    // keepConnected is left unset and no view is open, so this also shows that the stream is kept
    // connected by default.
    QCOMPARE(f.connects, 1);

    // True is going to sleep, false is waking. Both act before the call returns, without the
    // debounce: there may be no time for a timer before the computer sleeps.
    watcher.prepareForSleep(true);
    QCOMPARE(f.stream.status(), StreamController::Idle);
    QVERIFY(!f.stream.config());

    watcher.prepareForSleep(false);
    QCOMPARE(f.connects, 2);
    QVERIFY(f.stream.config());
}

// In the second row the view stream plays the sub-stream and the main stream plays beside it, so
// two logins are refused independently of each other.
void TestAppPolicy::refusedLoginIsTriedAgainOnlyOnWakeOrEdit_data()
{
    QTest::addColumn<bool>("withSubstream");
    QTest::newRow("one stream") << false;
    QTest::newRow("sub-stream, and the main stream for fullscreen") << true;
}

// Cameras lock the account after a few refused logins: after a refusal only
// something the user does, such as waking the computer or starting Tovlane
// again, sends the login again, on every stream that was refused.
void TestAppPolicy::refusedLoginIsTriedAgainOnlyOnWakeOrEdit()
{
    QFETCH(bool, withSubstream);
    // Both listen on the same address and differ only by port. The second is left unconnected in
    // the row without a sub-stream.
    BasicChallengingCamera camera(QHostAddress(QStringLiteral("127.0.0.1")));
    BasicChallengingCamera sub(QHostAddress(QStringLiteral("127.0.0.1")));
    Fixture f;
    SleepWatcher watcher(QDBusConnection(QStringLiteral("no bus")));
    f.scheduler.followSleep(watcher);
    const auto urlOf = [](const BasicChallengingCamera &challenging) {
        return QStringLiteral("rtsp://127.0.0.1:%1/stream").arg(challenging.server.serverPort());
    };
    // An empty sub-stream means the camera has none, and the view stream then plays the first URL.
    const Camera configured = f.addCamera(urlOf(camera), withSubstream ? urlOf(sub) : QString());
    f.views.fullscreen = withSubstream;
    f.store.setPassword(QStringLiteral("wrong"), configured.id);
    f.settle();
    // The streams that are expected to fail, and below them the cameras refusing them in the same
    // order: with a sub-stream, the view stream talks to sub and the main stream to camera.
    const QList<StreamController *> streams =
        withSubstream ? QList<StreamController *>{ &f.stream, &f.mainStream } : QList{ &f.stream };
    const QList<BasicChallengingCamera *> refusing = withSubstream ? QList{ &sub, &camera } : QList{ &camera };
    // Failed alone is not enough, as a lost connection ends there too. waitsToTryAgain() is what
    // marks a stream that won't retry by itself.
    const auto allRefused = [&] {
        return QTest::qWaitFor(
            [&] {
                return std::all_of(streams.begin(), streams.end(), [](const StreamController *stream) {
                    return stream->status() == StreamController::Failed && stream->waitsToTryAgain();
                });
            },
            5000);
    };
    // What a camera counts towards locking the account: requests with a login.
    const auto logins = [&] {
        QList<qsizetype> counts;
        for (const BasicChallengingCamera *each : refusing)
            counts << each->received.count("Authorization: Basic");
        return counts;
    };
    QVERIFY(allRefused());
    QCOMPARE(f.stream.statusMessage(), QStringLiteral("Wrong username or password"));
    const QList<qsizetype> firstAttempt = logins();
    // The later checks compare with multiples of these counts. With a 0 among them, 4 times 0
    // would still match and prove nothing.
    QVERIFY(!firstAttempt.contains(0));
    // What the counts must be after this many rounds. One attempt may send the login in more than
    // one request, so the first attempt is the measure: had it counted 1 and 1, three rounds must
    // give 3 and 3.
    const auto attempts = [&](int times) {
        QList<qsizetype> counts;
        for (qsizetype first : firstAttempt)
            counts << times * first;
        return counts;
    };
    // Looks at the timers of both controllers. An armed one would send the refused login again
    // without the user.
    const auto retrying = [&] { return f.retry->isPending() || f.mainRetry->isPending(); };
    QVERIFY(!retrying());

    // Opening a view and unrelated settings re-run the policy: no new login.
    f.views.popover = true;
    f.scheduler.updateStream();
    f.settings.setValue("unrelated", 1);
    f.settle();
    QVERIFY(!retrying());
    QCOMPARE(logins(), firstAttempt);

    // Going to sleep clears the refusal along with the stream, so waking sends exactly one more
    // round of logins to each camera.
    watcher.prepareForSleep(true);
    watcher.prepareForSleep(false);
    QVERIFY(allRefused());
    QCOMPARE(logins(), attempts(2));
    QVERIFY(!retrying());

    // Tovlane started again.
    f.scheduler.tryAgain();
    QVERIFY(allRefused());
    QCOMPARE(logins(), attempts(3));

    // The password typed again as it was (the account may have been mended on
    // the camera): once the edit is over, one more try.
    f.store.typePassword(uuidText(configured.id), QStringLiteral("wron"));
    f.store.typePassword(uuidText(configured.id), QStringLiteral("wrong"));
    f.store.finishEditing();
    f.settle();
    QVERIFY(allRefused());
    QCOMPARE(logins(), attempts(4));
    QVERIFY(!retrying());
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

    // Leaves an edit open on purpose, so that quitting happens in the middle of typing.
    f.store.typePassword(uuidText(camera.id), QStringLiteral("s3cret"));
    f.scheduler.stopForGood();
    QVERIFY(!f.stream.config().has_value());
    // Three ways back to a decision after the stop: the edit ending, the debounce running out and
    // a view asking directly. None may play anything.
    f.store.finishEditing();
    f.settle();
    f.scheduler.updateStream();
    QVERIFY(!f.stream.config().has_value());
}

// "change" names what the user does while pictures are showing. "remove last" is the case where no
// other camera is there to take over.
void TestAppPolicy::replacedCameraLeavesNoPicture_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("withSubstream"); // and fullscreen open: both streams play
    QTest::newRow("another camera picked") << "pick" << false;
    QTest::newRow("shown camera removed") << "remove" << false;
    QTest::newRow("last camera removed") << "remove last" << false;
    QTest::newRow("another camera picked, both streams") << "pick" << true;
    QTest::newRow("shown camera removed, both streams") << "remove" << true;
}

// The pictures of a camera that is no longer the selected one go at once,
// not when the debounced decision plays the next camera.
void TestAppPolicy::replacedCameraLeavesNoPicture()
{
    QFETCH(QString, change);
    QFETCH(bool, withSubstream);
    TestCamera camera({ "--width", "160", "--height", "120" });
    QVERIFY(!camera.url.isEmpty());
    // Optional, so that the second camera only runs for the rows that need it.
    std::optional<TestCamera> sub;
    if (withSubstream) {
        sub.emplace(QStringList{ "--width", "160", "--height", "90" });
        QVERIFY(!sub->url.isEmpty());
    }
    Fixture f;
    const Camera shown = f.addCamera(camera.url, sub ? sub->url : QString());
    const Camera other = change == "remove last" ? Camera{} : f.addCamera(refusedURL());
    // The popover alone for one stream, fullscreen alone for two. Opening fullscreen is what
    // brings in the main stream.
    f.views = { !withSubstream, withSubstream };
    f.settle();
    const QList<StreamController *> streams =
        withSubstream ? QList<StreamController *>{ &f.stream, &f.mainStream } : QList{ &f.stream };
    for (StreamController *stream : streams)
        QVERIFY(waitForStatus(*stream, StreamController::Live));

    // No settle() after this: the checks that follow must hold before the debounced decision has
    // run.
    if (change == "pick")
        f.store.setSelectedID(other.id);
    else
        f.store.remove(shown.id);
    for (StreamController *stream : streams) {
        QVERIFY(!stream->hasFrame());
        QVERIFY(!stream->latestFrame());
        QVERIFY(!stream->videoSize());
        QCOMPARE(stream->status(), StreamController::Idle); // shown as "Connecting…"
    }
    QTest::qWait(200); // pictures still on their way from the old attempts
    // The wait above let queued events through. A late picture accepted here would show the old
    // camera under the new one's name.
    for (StreamController *stream : streams)
        QVERIFY(!stream->hasFrame());

    f.settle();
    // Only now does the next camera play. After removing the shown one, the remaining camera is
    // selected and its URL is used.
    QCOMPARE(f.stream.config().has_value(), change != "remove last");
    if (f.stream.config())
        QCOMPARE(f.stream.config()->url, other.url);
    QVERIFY(!f.mainStream.config()); // the other camera has no sub-stream
}

// The tray listens to the stream itself, so this test plays URLs directly and leaves the scheduler
// out of it. The number of iconChanged signals is checked as well as the tool tip, to catch
// needless redraws.
void TestAppPolicy::iconFollowsLiveAndUnseenMotion()
{
    TestCamera camera({ "--width", "160", "--height", "90" });
    QVERIFY(!camera.url.isEmpty());
    // All four combinations have to give a real picture; a null pixmap would leave an invisible
    // icon.
    for (bool live : { false, true })
        for (bool motion : { false, true })
            QVERIFY(!TrayIcon::icon(live, motion).pixmap(22).isNull());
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
    // Idle, Connecting and Failed look the same in the tray, so going through them may not signal
    // a change.
    QCOMPARE(iconChanges.size(), 0);

    QVERIFY(waitFor(StreamController::Live));
    QCOMPARE(iconChanges.size(), 1);
    QCOMPARE(tray.toolTip(), QStringLiteral("Tovlane – live"));

    // Motion not looked at yet marks the icon, live or not.
    tray.setMotionUnseen(true);
    tray.setMotionUnseen(true);
    QCOMPARE(iconChanges.size(), 2);
    QCOMPARE(tray.toolTip(), QStringLiteral("Tovlane – live – motion"));

    // Ends the camera's process to lose a live stream. The icon goes back to not live but keeps
    // its motion mark, as the two are independent.
    camera.process.terminate();
    QVERIFY(waitFor(StreamController::Failed));
    QCOMPARE(iconChanges.size(), 3);
    QCOMPARE(tray.toolTip(), QStringLiteral("Tovlane – motion"));
    tray.setMotionUnseen(false);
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
    // The space is ignored when hosts are compared, yet the stream gets the URL exactly as typed.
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

    // Counts as typing, so the edit stays open until finishEditing() below.
    f.store.setCameraURL(uuidText(camera.id), typed);
    f.settle();
    const StreamConfig typing = *f.stream.config();
    QCOMPARE(typing.url, typed); // the reconnect on a pause stays
    // Both are held back or sent together. A user name without its password would be a refused
    // login too.
    QCOMPARE(typing.password == QStringLiteral("secret"), whileTyping);
    QCOMPARE(typing.username == QStringLiteral("viewer"), whileTyping);

    f.store.finishEditing();
    f.settle();
    // With the edit over, the typed host is taken as the camera's and gets the full login, in each
    // row and whatever the text is.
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
    // Taken after the first connection, so that only attempts caused by the typing are counted
    // from here.
    const int connects = f.connects;
    const QString typed = QStringLiteral("s3cret!");

    // Types "s3cret!" one character at a time, from "s" to all seven. Settling after each is the
    // worst case: a user pausing long enough every time for the debounce to run out.
    for (qsizetype length = 1; length <= typed.size(); ++length) {
        if (field == u"password")
            f.store.typePassword(uuidText(camera.id), typed.left(length));
        else
            typeIntoCamera(f.store, uuidText(camera.id), field, typed.left(length));
        f.settle();
    }
    QCOMPARE(f.connects, connects);
    // While the edit is open, the stream goes on with the credentials of before it.
    QCOMPARE(f.stream.config()->password, QStringLiteral("secret"));

    f.store.finishEditing();
    f.settle();
    QCOMPARE(f.connects, connects + 1);
    const bool password = field == u"password";
    // The field that wasn't typed into must have kept its value.
    QCOMPARE(*f.stream.config(),
             StreamConfig({ camera.url, password ? QStringLiteral("viewer") : typed,
                            password ? typed : QStringLiteral("secret") }));
}

// The gate on its own, without a store or a stream. It holds at most one open edit, which ends
// when the pause runs out or another camera's URL is typed into.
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
    // An edit restricts only the camera it belongs to.
    QVERIFY(gate.allows(other, typed));
    // One entry for each keystroke: typing on starts the pause afresh, so it only runs out once
    // the typing has stopped.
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
    // A second loopback address isn't available on every system. Failing here tells that apart
    // from a stream that never reached the stranger.
    QVERIFY(stranger.server.isListening());
    Fixture f;
    const Camera configured = f.addCamera(QStringLiteral("rtsp://127.0.0.1:%1/stream").arg(camera.server.serverPort()));
    f.store.setPassword(QStringLiteral("s3cret"), configured.id);
    f.settle();
    // The configured camera does get the login, so its absence at the stranger below is due to the
    // edit and not to a missing password.
    QTRY_VERIFY(camera.received.contains("Authorization: Basic"));

    f.store.setCameraURL(uuidText(configured.id),
                         QStringLiteral("rtsp://127.0.0.2:%1/stream").arg(stranger.server.serverPort()));
    f.settle();
    QVERIFY(QTest::qWaitFor([&] { return f.stream.status() == StreamController::Failed; }, 5000));
    // Shows that the stranger was really contacted. Without it, the next check would also pass if
    // no connection had been made.
    QVERIFY(stranger.received.startsWith("OPTIONS"));
    QVERIFY(!stranger.received.contains("Authorization"));

    // Done typing: the typed host is the camera now.
    f.store.finishEditing();
    f.settle();
    QTRY_VERIFY(stranger.received.contains("Authorization: Basic"));
}

// "configured" means the main stream already has something to play. The outcome is kept as an int,
// for which Qt Test needs no registered type and prints the value on a mismatch.
void TestAppPolicy::mainStreamPolicyTable_data()
{
    QTest::addColumn<bool>("cameraSelected");
    QTest::addColumn<bool>("hasSubstream");
    QTest::addColumn<bool>("popover");
    QTest::addColumn<bool>("fullscreen");
    QTest::addColumn<bool>("subStreamFailing");
    QTest::addColumn<bool>("configured");
    QTest::addColumn<int>("decision");

    // The rows follow one order of precedence. Without a camera or a sub-stream, the main stream
    // has no use and stops now. Otherwise fullscreen plays it, and so does an open popover whose
    // sub-stream is failing. In all other cases it lingers. Stopping and lingering apply only to a
    // stream that is configured; for one that isn't, the answer is none.
    const int play = int(MainStreamDecision::play);
    const int stopNow = int(MainStreamDecision::stopNow);
    const int linger = int(MainStreamDecision::stopAfterLinger);
    const int none = int(MainStreamDecision::none);
    QTest::newRow("no camera, running") << false << false << false << true << false << true << stopNow;
    QTest::newRow("no camera, stopped") << false << false << true << true << true << false << none;
    QTest::newRow("no sub-stream, fullscreen") << true << false << false << true << false << false << none;
    QTest::newRow("sub-stream just removed, running") << true << false << true << true << true << true << stopNow;
    QTest::newRow("fullscreen") << true << true << false << true << false << false << play;
    QTest::newRow("fullscreen over the popover") << true << true << true << true << false << true << play;
    QTest::newRow("popover, sub-stream fine") << true << true << true << false << false << false << none;
    QTest::newRow("popover, sub-stream failing") << true << true << true << false << true << false << play;
    QTest::newRow("popover, sub-stream back") << true << true << true << false << false << true << linger;
    QTest::newRow("fullscreen closed") << true << true << false << false << false << true << linger;
    QTest::newRow("hidden, sub-stream failing") << true << true << false << false << true << true << linger;
    QTest::newRow("hidden, stopped") << true << true << false << false << true << false << none;
}

void TestAppPolicy::mainStreamPolicyTable()
{
    QFETCH(bool, cameraSelected);
    QFETCH(bool, hasSubstream);
    QFETCH(bool, popover);
    QFETCH(bool, fullscreen);
    QFETCH(bool, subStreamFailing);
    QFETCH(bool, configured);
    QFETCH(int, decision);
    // Filled by position, so the values have to stay in the order of the struct's fields.
    const MainStreamPolicyInput input{
        cameraSelected, hasSubstream, popover, fullscreen, subStreamFailing, configured
    };
    QCOMPARE(int(decideMainStream(input)), decision);
}

// Which camera stream is set up, played and torn down as the views come and
// go: the kept connection and the popover on the sub-stream, fullscreen on the
// main stream beside it, which lingers 10 s after fullscreen closes.
void TestAppPolicy::eachViewPlaysItsStream()
{
    CountingCamera main;
    CountingCamera sub;
    Fixture f;
    f.addCamera(main.url(), sub.url());
    // No view is open, so this is the kept connection. It uses the sub-stream, and the main camera
    // isn't even contacted.
    f.settle();
    QVERIFY(sub.waitFor("PLAY", 1));
    QCOMPARE(*f.stream.config(), StreamConfig({ sub.url(), QStringLiteral("viewer"), QString() }));
    QVERIFY(!f.stream.isWatched()); // kept connected, nobody watching
    QCOMPARE(main.connections, 0);

    f.show({ .popover = true });
    QVERIFY(f.stream.isWatched());
    QCOMPARE(f.scheduler.popoverShows().shown(), &f.stream);

    // Fullscreen: the main stream joins, shown until it is live as nothing
    // else is live either here.
    f.show({ .fullscreen = true });
    QVERIFY(main.waitFor("PLAY", 1));
    QCOMPARE(f.mainStream.config()->url, main.url());
    QCOMPARE(f.scheduler.fullscreenShows().shown(), &f.mainStream);
    QVERIFY(f.mainStream.isWatched());
    QVERIFY(!f.stream.isWatched());

    // Closed and opened again within the linger: the same connection.
    f.show({ .popover = true });
    QCOMPARE(f.mainLinger->delays, QList<int>{ StreamScheduler::mainStreamLingerMs });
    QVERIFY(f.mainLinger->isPending());
    QVERIFY(!f.mainStream.isWatched());
    f.show({ .fullscreen = true });
    QVERIFY(!f.mainLinger->isPending());
    // Closes fullscreen again, which starts a new linger after the one cancelled above.
    f.show({});
    QVERIFY(f.mainStream.config()); // not before the linger is over
    QCOMPARE(main.count("TEARDOWN"), 0);

    f.mainLinger->fire();
    QVERIFY(main.waitFor("TEARDOWN", 1));
    QVERIFY(!f.mainStream.config());
    // Fullscreen was opened twice by now, yet there was one connection and one PLAY: the linger
    // did its work.
    QCOMPARE(main.connections, 1);
    QCOMPARE(main.count("PLAY"), 1);

    // After the linger, fullscreen connects anew; the sub-stream played all along.
    f.show({ .fullscreen = true });
    // The counts run over the camera's whole life, so the second PLAY is the first one after the
    // linger.
    QVERIFY(main.waitFor("PLAY", 2));
    QCOMPARE(main.connections, 2);
    QCOMPARE(sub.connections, 1);
    QCOMPARE(sub.count("PLAY"), 1);
    QCOMPARE(sub.count("TEARDOWN"), 0);
}

void TestAppPolicy::cameraWithoutSubstreamPlaysOneStream()
{
    CountingCamera camera;
    Fixture f;
    f.addCamera(camera.url());
    f.views.popover = true;
    f.settle();
    QVERIFY(camera.waitFor("PLAY", 1));

    // Without a sub-stream, fullscreen shows the view stream itself. A second connection would
    // fetch the same pictures twice and use up another of the camera's sessions.
    f.show({ .fullscreen = true });
    QCOMPARE(f.scheduler.fullscreenShows().shown(), &f.stream);
    QVERIFY(f.stream.isWatched());
    f.show({});
    // The main stream never played, so closing fullscreen leaves nothing to linger.
    QVERIFY(!f.mainLinger->isPending());
    QVERIFY(!f.mainStream.config());
    QCOMPARE(camera.connections, 1);
    QCOMPARE(camera.count("SETUP"), 1);
    QCOMPARE(camera.count("PLAY"), 1);
}

// Sleep tears both streams down and nothing starts them before the wake;
// quitting tears both down for good.
void TestAppPolicy::sleepAndQuittingStopBothStreams()
{
    CountingCamera main;
    CountingCamera sub;
    Fixture f;
    SleepWatcher watcher(QDBusConnection(QStringLiteral("no bus")));
    f.scheduler.followSleep(watcher);
    f.addCamera(main.url(), sub.url());
    f.views.fullscreen = true;
    f.settle();
    QVERIFY(main.waitFor("PLAY", 1) && sub.waitFor("PLAY", 1));

    // The cameras must see a TEARDOWN, not just a dropped connection, so that they free their
    // sessions.
    watcher.prepareForSleep(true);
    QVERIFY(main.waitFor("TEARDOWN", 1) && sub.waitFor("TEARDOWN", 1));
    // Opening views asks for a decision, and both would want a stream. Asleep, the answer must
    // still be none.
    f.show({ .popover = true, .fullscreen = true });
    QVERIFY(!f.stream.config() && !f.mainStream.config());

    // Waking plays for the views as they are now. The popover and fullscreen are open, so both
    // streams come back.
    watcher.prepareForSleep(false);
    QVERIFY(main.waitFor("PLAY", 2) && sub.waitFor("PLAY", 2));

    f.scheduler.stopForGood();
    QVERIFY(main.waitFor("TEARDOWN", 2) && sub.waitFor("TEARDOWN", 2));
    QVERIFY(!f.stream.config() && !f.mainStream.config());
}

// The sub-stream fails while the main stream would play: the popover shows
// the main stream, noted once, while the sub-stream keeps to its own retries;
// live again, the popover has it back and the main stream goes 10 s later.
void TestAppPolicy::popoverFallsBackToTheMainStreamWhileTheSubStreamFails()
{
    // The two cameras differ in picture size, 320 by 180 against 160 by 90, so the size tells
    // which one is showing.
    TestCamera main({ "--width", "320", "--height", "180" });
    // Optional, so the camera can be taken away and started again in the middle of the test. It is
    // built in place, without a move.
    std::optional<TestCamera> sub(std::in_place, QStringList{ "--width", "160", "--height", "90" });
    QVERIFY(!main.url.isEmpty() && !sub->url.isEmpty());
    // A copy, because the object holding the URL is about to be destroyed and its port is needed
    // to bring the camera back.
    const QString subURL = sub->url;
    Fixture f;
    f.addCamera(main.url, subURL);
    f.views.popover = true;
    f.settle();
    QVERIFY(waitForStatus(f.stream, StreamController::Live));
    QVERIFY(!f.mainStream.config());
    ShownStream &popover = f.scheduler.popoverShows();
    QCOMPARE(popover.shown(), &f.stream);

    // Collects from here on, so the message counted below can only come from the failure that
    // follows.
    const LoggedLines log;
    sub.reset();
    QVERIFY(waitForStatus(f.stream, StreamController::Failed));
    // Checked without settle(): a failing sub-stream makes the scheduler decide directly, not
    // after the debounce.
    QCOMPARE(f.mainStream.config()->url, main.url);
    QVERIFY(waitForStatus(f.mainStream, StreamController::Live));
    QCOMPARE(popover.shown(), &f.mainStream);
    QCOMPARE(f.mainStream.videoSize(), QSizeF(320, 180));
    QVERIFY(f.mainStream.isWatched());
    QVERIFY(!f.stream.isWatched());

    // Its retry fails too: nothing changes, and the fallback is not noted again.
    QCOMPARE(f.retry->delays, QList<int>{ 1000 });
    f.retry->fire();
    QVERIFY(waitForStatus(f.stream, StreamController::Failed));
    // The second wait is longer, 2000 ms after 1000 ms. The sub-stream keeps its own rhythm of
    // retries, undisturbed by the main stream playing.
    QCOMPARE(f.retry->delays, QList<int>({ 1000, 2000 }));
    QCOMPARE(popover.shown(), &f.mainStream);
    QVERIFY(!f.mainLinger->isPending());
    QCOMPARE(log.lines.count(QStringLiteral("stream: the sub-stream failed; the popover shows the main stream")), 1);

    // On the old port, as the camera's configured URL still names it and nothing reconfigures the
    // stream.
    sub.emplace(QStringList{ "--width", "160", "--height", "90", "--port", portOf(subURL) });
    QVERIFY(!sub->url.isEmpty());
    f.retry->fire();
    QVERIFY(waitForStatus(f.stream, StreamController::Live));
    QCOMPARE(popover.shown(), &f.stream);
    QVERIFY(f.stream.isWatched());
    QVERIFY(!f.mainStream.isWatched());
    // A single entry: the linger was not started while the sub-stream was failing, only once it
    // was live again.
    QCOMPARE(f.mainLinger->delays, QList<int>{ StreamScheduler::mainStreamLingerMs });
    QVERIFY(f.mainStream.config());
    f.mainLinger->fire();
    QVERIFY(!f.mainStream.config());
    QCOMPARE(popover.shown(), &f.stream);
}

void TestAppPolicy::stoppingBothLeavesThePopoverOnItsStream_data()
{
    QTest::addColumn<bool>("sleep");
    QTest::newRow("quit") << false;
    QTest::newRow("sleep") << true;
}

// Both streams live and stopped together: the popover never takes the main
// stream for the stand-in of a failed sub-stream on the way.
void TestAppPolicy::stoppingBothLeavesThePopoverOnItsStream()
{
    // Both ways of stopping have to take down two streams. Whichever goes first, the moment in
    // between must not be read as a sub-stream that failed while the main one is live.
    QFETCH(bool, sleep);
    TestCamera main({ "--width", "320", "--height", "180" });
    TestCamera sub({ "--width", "160", "--height", "90" });
    QVERIFY(!main.url.isEmpty() && !sub.url.isEmpty());
    Fixture f;
    SleepWatcher watcher(QDBusConnection(QStringLiteral("no bus")));
    f.scheduler.followSleep(watcher);
    f.addCamera(main.url, sub.url);
    // The popover is open next to fullscreen, so that it has a stream to show and could be
    // switched over.
    f.views = { .popover = true, .fullscreen = true };
    f.settle();
    QVERIFY(waitForStatus(f.stream, StreamController::Live) && waitForStatus(f.mainStream, StreamController::Live));
    QTRY_VERIFY(f.stream.hasFrame() && f.mainStream.hasFrame());

    const LoggedLines log;
    // Created after both streams are live, so it records only switches made during the stop. The
    // end state alone would hide a switch there and back.
    QSignalSpy popoverSwitches(&f.scheduler.popoverShows(), &ShownStream::shownChanged);
    if (sleep)
        watcher.prepareForSleep(true);
    else
        f.scheduler.stopForGood();
    QVERIFY(!f.stream.config() && !f.mainStream.config());
    QCOMPARE(popoverSwitches.count(), 0);
    QVERIFY(!log.lines.contains(QStringLiteral("stream: the sub-stream failed; the popover shows the main stream")));
}

void TestAppPolicy::certificateTrustedOnTheMainStreamIsKept()
{
    SelfSignedCertificate certificate;
    TestCamera camera(certificate.cameraArguments());
    QVERIFY(!camera.url.isEmpty());
    CountingCamera sub;
    Fixture f;
    // Only the main URL asks for a certificate; the sub-stream's camera is a plain one. The
    // certificate can therefore only be offered by the main stream.
    const Camera tls = f.addCamera(camera.url, sub.url());
    f.views.fullscreen = true;
    f.settle();
    QVERIFY(waitForStatus(f.mainStream, StreamController::Failed));
    QCOMPARE(f.mainStream.certificateToTrust(), certificate.fingerprint);

    f.mainStream.trustCertificate();
    // Filed under the camera as when the view stream offers it, since the store keeps one per
    // camera and not one per stream.
    QCOMPARE(f.store.trustedCertificate(tls.id), certificate.fingerprint);
    f.settle();
    // The view stream gets it as well with the next decision, although its own camera never asked
    // for it.
    QCOMPARE(f.stream.config()->trustedCertificate, certificate.fingerprint);
    QVERIFY(waitForStatus(f.mainStream, StreamController::Live));
}

// Makes the application object that the event loop, the tray icon and its pixmaps need, then runs
// the slots. The include after it brings in the generated code for the Q_OBJECT class, which is
// needed here because the class is declared in a source file.
QTEST_MAIN(TestAppPolicy)
#include "tst_app_policy.moc"
