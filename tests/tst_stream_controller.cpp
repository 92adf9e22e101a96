// The stream controller against the real client: a GStreamer camera for
// pictures, refused loopback ports for failures, and a hand-driven retry timer
// so the back-off schedule runs without waiting.

#include "media/VaapiDecoder.h"
#include "model/StreamController.h"
#include "model/VideoDisplay.h"
#include "support/BlockedConnection.h"
#include "support/ManualRetryTimer.h"
#include "support/SelfSignedCertificate.h"
#include "support/TestCamera.h"
#include "support/TraceOn.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <atomic>

namespace {

// Keeps every call in order, including the empty ones by which the controller clears a display, so
// tests can check what was shown and when it was cleared.
class RecordingDisplay : public QObject, public VideoDisplay {
    Q_OBJECT
    Q_INTERFACES(VideoDisplay)
public:
    void display(const std::optional<PixelBuffer> &picture) override { shown << picture; }
    QList<std::optional<PixelBuffer>> shown;
};

// Port 0 lets the system pick a free port. The server closes when the function returns, so nothing
// listens there any more and a connection is refused at once instead of timing out.
quint16 refusingPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

QString refusedURL(quint16 port)
{
    return QStringLiteral("rtsp://127.0.0.1:%1/stream").arg(port);
}

// The order of the members matters: `retry` and `blocked` are used to construct the controller and
// must be declared before it. The controller owns the timer, so `retry` is a plain pointer for
// driving it and is valid only while the controller lives.
struct Fixture {
    ManualRetryTimer *retry = new ManualRetryTimer;
    std::shared_ptr<std::atomic<bool>> blocked = std::make_shared<std::atomic<bool>>(false);
    StreamController controller;
    RecordingDisplay display;

    Fixture() : controller(std::unique_ptr<RetryTimer>(retry), environment(blocked)) { controller.attach(&display); }

    // Static because it runs in the constructor's initialiser list, before the controller exists.
    // The flag is shared with the lambda, which may therefore outlive the fixture.
    static RTSPClient::Environment environment(std::shared_ptr<std::atomic<bool>> blocked)
    {
        RTSPClient::Environment environment;
        // The capture saves the default connection maker before the assignment replaces it. The
        // flag is read for each new connection, so a test can switch between blocked and real TCP
        // from one attempt to the next.
        environment.makeConnection = [blocked, tcp = environment.makeConnection](const ConnectionTarget &target) {
            return *blocked ? std::make_shared<BlockedConnection>() : tcp(target);
        };
        return environment;
    }

    // Runs the event loop while waiting and returns at once if the status already matches. To wait
    // for a second failure, the controller must first have left Failed, as it does when the retry
    // timer fires.
    bool waitForStatus(StreamController::Status status, int timeoutMs = 10000)
    {
        return QTest::qWaitFor([&] { return controller.status() == status; }, timeoutMs);
    }
};

} // namespace

class TestStreamController : public QObject {
    Q_OBJECT
private slots:
    void goesLiveWithTheFirstPicture_data();
    void goesLiveWithTheFirstPicture();
    void demandedHardwareMissingStillPlays();
    void credentialsChangeKeepsThePictureAnotherURLClearsIt();
    void retriesAfterGrowingDelays();
    void equalConfigurationChangesNothing();
    void stopCancelsTheRetry();
    void unusableURLFailsWithoutRetry_data();
    void unusableURLFailsWithoutRetry();
    void refusedLoginWaitsForTheUser();
    void certificateWaitsForTheUser_data();
    void certificateWaitsForTheUser();
    void staleAttemptNeverReachesTheDisplays();
    void privacyBlockSetAndCleared();
    void survivesTheCameraRestarting();
    void cameraChangedWhileUnwatchedShowsOnlyTheNewCamera();
    void watchedAgainNotesTheWaitOnceThePictureIsThere();
};

void TestStreamController::goesLiveWithTheFirstPicture_data()
{
    QTest::addColumn<QStringList>("transport"); // the camera's arguments for it
    QTest::newRow("RTSP") << QStringList{};
    QTest::newRow("RTSP through an HTTP tunnel") << QStringList{ "--http-tunnel" };
}

void TestStreamController::goesLiveWithTheFirstPicture()
{
    QFETCH(QStringList, transport);
    TestCamera camera(QStringList{ "--codec", "h265", "--width", "320", "--height", "240" } + transport);
    Fixture f;
    QSignalSpy statuses(&f.controller, &StreamController::statusChanged);
    f.controller.play({ camera.url, "", "" });
    QCOMPARE(f.controller.status(), StreamController::Connecting);
    QVERIFY(f.waitForStatus(StreamController::Live));
    QCOMPARE(f.controller.videoSize(), QSizeF(320, 240));
    QVERIFY(f.controller.hasFrame());
    QCOMPARE(f.controller.codec(), VideoCodec::h265);
    QVERIFY(f.controller.latestFrame());
    QVERIFY(!f.display.shown.isEmpty() && f.display.shown.last());

    RecordingDisplay late;
    f.controller.attach(&late);
    QCOMPARE(late.shown.size(), 1);
    QVERIFY(late.shown.first());

    f.controller.stop();
    QCOMPARE(f.controller.status(), StreamController::Idle);
    QVERIFY(f.controller.hasFrame());
    QVERIFY(!f.controller.config());
}

// VA-API asked for where it cannot start: the camera plays in software, and
// the log says why, once per connection.
void TestStreamController::demandedHardwareMissingStillPlays()
{
    TestCamera camera({});
    Fixture f;
    // Set before play(), so the first connection already uses it. Only the VA-API decoder is
    // replaced, by one whose device path does not exist; the software decoder still comes from the
    // real factory and can play the stream.
    f.controller.setDecoderSelection(
        DecoderSelection{ .preference = DecoderPreference::vaapi, .factory = [](DecoderKind kind) {
                             return kind == DecoderKind::vaapi
                                 ? std::unique_ptr<PictureDecoder>(new VaapiDecoder(QStringLiteral("/nonexistent")))
                                 : makePictureDecoder(kind);
                         } });
    // The text after "no graphics device" is left open because it depends on the system.
    const QRegularExpression fallback(
        QStringLiteral("^decoder: vaapi is not available \\(no graphics device: .*\\); decoding in software$"));
    // Must come before play(). It also makes the warning required: the test fails if the message
    // never arrives.
    QTest::ignoreMessage(QtWarningMsg, fallback);
    f.controller.play({ camera.url, "", "" });
    QVERIFY(f.waitForStatus(StreamController::Live));
    QVERIFY(f.controller.latestFrame());
}

void TestStreamController::credentialsChangeKeepsThePictureAnotherURLClearsIt()
{
    TestCamera camera({ "--auth", "basic", "--user", "admin", "--password", "one" });
    Fixture f;
    f.controller.play({ camera.url, "admin", "one" });
    QVERIFY(f.waitForStatus(StreamController::Live));

    // Same URL, wrong password: the controller reconnects, but it is still the same camera, so its
    // last picture and size stay, even after the login is refused.
    f.controller.play({ camera.url, "admin", "two" });
    QCOMPARE(f.controller.status(), StreamController::Connecting);
    QVERIFY(f.controller.hasFrame());
    QVERIFY(f.waitForStatus(StreamController::Failed));
    QCOMPARE(f.controller.statusMessage(), "Wrong username or password");
    QVERIFY(f.controller.hasFrame());
    QVERIFY(f.controller.videoSize());

    // Counted just before the switch, with no event loop in between, so the one new entry can only
    // come from play().
    const qsizetype shownBefore = f.display.shown.size();
    // The other URL clears picture, size and codec inside play(), before the connection is even
    // refused, so the old camera's picture is never shown under the new address.
    f.controller.play({ refusedURL(refusingPort()), "admin", "two" });
    QVERIFY(!f.controller.hasFrame());
    QVERIFY(!f.controller.videoSize());
    QVERIFY(!f.controller.codec());
    QVERIFY(!f.controller.latestFrame());
    // The displays are told once, with an empty picture.
    QCOMPARE(f.display.shown.size(), shownBefore + 1);
    QVERIFY(!f.display.shown.last());
}

void TestStreamController::retriesAfterGrowingDelays()
{
    const quint16 port = refusingPort();
    Fixture f;
    f.controller.play({ refusedURL(port), "", "" });
    const QString refused =
        QStringLiteral("127.0.0.1 refused the connection on port %1. Check the port number.").arg(port);
    // Each failure asks the timer for one delay, so after attempt n there are n of them. Firing
    // must lead to Connecting at once; otherwise the next wait would be satisfied by the old
    // failure.
    for (int attempt = 1; attempt <= 6; ++attempt) {
        QVERIFY(f.waitForStatus(StreamController::Failed));
        QCOMPARE(f.controller.statusMessage(), refused);
        QCOMPARE(f.retry->delays.size(), attempt);
        f.retry->fire();
        QCOMPARE(f.controller.status(), StreamController::Connecting);
    }
    // In milliseconds: the delay doubles from one second, and the fifth, which would be 16000, is
    // capped at 15000, where it stays.
    QCOMPARE(f.retry->delays, QList<int>({ 1000, 2000, 4000, 8000, 15000, 15000 }));
}

void TestStreamController::equalConfigurationChangesNothing()
{
    Fixture f;
    const StreamConfig config{ refusedURL(refusingPort()), "user", "secret" };
    f.controller.play(config);
    QVERIFY(f.waitForStatus(StreamController::Failed));
    // The second failure moves the schedule on, so a reset by the equal configuration below would
    // show.
    f.retry->fire();
    QVERIFY(f.waitForStatus(StreamController::Failed));
    QSignalSpy statuses(&f.controller, &StreamController::statusChanged);

    // Playing what is already configured must not reconnect, cancel the waiting retry or restart
    // the schedule.
    f.controller.play(config);
    QCOMPARE(statuses.size(), 0);
    QVERIFY(f.retry->isPending());
    QCOMPARE(f.retry->delays, QList<int>({ 1000, 2000 }));
    // The delay the next failure would use, in seconds, while the timer's list is in milliseconds:
    // after 1000 and 2000 comes 4.0.
    QCOMPARE(f.controller.retryDelay(), 4.0);

    // Configurations are compared as given, so a trailing space makes a new one: it connects at
    // once and the schedule starts again from one second.
    f.controller.play({ config.url + " ", config.username, config.password });
    QCOMPARE(statuses.size(), 1);
    QCOMPARE(f.controller.retryDelay(), 1.0);
    QVERIFY(f.waitForStatus(StreamController::Failed)); // the URL is trimmed before connecting
    QVERIFY(f.controller.statusMessage().contains("refused"));
}

void TestStreamController::stopCancelsTheRetry()
{
    Fixture f;
    f.controller.play({ refusedURL(refusingPort()), "", "" });
    QVERIFY(f.waitForStatus(StreamController::Failed));
    QVERIFY(f.retry->isPending());
    f.controller.stop();
    QCOMPARE(f.controller.status(), StreamController::Idle);
    QVERIFY(!f.retry->isPending());
    // Runs the event loop for a moment, so that anything still queued from the failed attempt
    // could change the status if it were not ignored.
    QTest::qWait(100);
    QCOMPARE(f.controller.status(), StreamController::Idle);
}

void TestStreamController::unusableURLFailsWithoutRetry_data()
{
    QTest::addColumn<QString>("url");
    QTest::newRow("other scheme") << "http://camera/stream";
    QTest::newRow("no host") << "rtsp://";
    QTest::newRow("garbage") << "not a url at all";
}

void TestStreamController::unusableURLFailsWithoutRetry()
{
    QFETCH(QString, url);
    Fixture f;
    f.controller.play({ url, "", "" });
    // Checked without waiting: the URL is rejected inside play(), before any connection is made.
    QCOMPARE(f.controller.status(), StreamController::Failed);
    QCOMPARE(f.controller.statusMessage(), "Invalid RTSP URL. Expected rtsp://host[:port]/path");
    // Trying again cannot mend a URL, so no retry is scheduled.
    QVERIFY(!f.retry->isPending());
}

// Cameras lock the account after a few refused logins: no retry of its own,
// one attempt for each tryAgain(), and the schedule back once logged in.
void TestStreamController::refusedLoginWaitsForTheUser()
{
    TestCamera camera({ "--auth", "digest", "--user", "admin", "--password", "right" });
    QVERIFY(!camera.url.isEmpty());
    Fixture f;
    // Without a configuration this must do nothing, not fail.
    f.controller.tryAgain(); // nothing to try yet
    QCOMPARE(f.controller.status(), StreamController::Idle);

    f.controller.play({ camera.url, "admin", "wrong" });
    QVERIFY(f.waitForStatus(StreamController::Failed));
    QCOMPARE(f.controller.statusMessage(), "Wrong username or password");
    QVERIFY(f.controller.waitsToTryAgain());
    // This is the difference from a refused connection, which always schedules the next attempt.
    QVERIFY(!f.retry->isPending());

    f.controller.tryAgain();
    QCOMPARE(f.controller.status(), StreamController::Connecting);
    // Cleared as soon as the attempt starts, so the user cannot ask for a second one while the
    // first is running.
    QVERIFY(!f.controller.waitsToTryAgain());
    QVERIFY(f.waitForStatus(StreamController::Failed));
    QVERIFY(f.controller.waitsToTryAgain());
    // Still empty after two refusals: the timer was never asked for a delay, not even for one that
    // was cancelled later.
    QVERIFY(f.retry->delays.isEmpty());

    // A new password is a new configuration, so it connects at once without tryAgain().
    f.controller.play({ camera.url, "admin", "right" });
    QVERIFY(f.waitForStatus(StreamController::Live));
    QVERIFY(!f.controller.waitsToTryAgain());
    f.controller.tryAgain(); // live: nothing to try again
    QCOMPARE(f.controller.status(), StreamController::Live);
}

void TestStreamController::certificateWaitsForTheUser_data()
{
    QTest::addColumn<QString>("trusted");
    QTest::addColumn<QString>("message");
    // With nothing stored the certificate is merely unknown. A stored value that does not match
    // means it changed, which gets its own message.
    QTest::newRow("never trusted") << ""
                                   << "This camera's certificate is not from a trusted authority.";
    QTest::newRow("another one trusted") << QString(64, 'f')
                                         << "The camera's certificate has changed since you trusted it.";
}

void TestStreamController::certificateWaitsForTheUser()
{
    QFETCH(QString, trusted);
    SelfSignedCertificate certificate;
    TestCamera camera(certificate.cameraArguments());
    QVERIFY(camera.url.startsWith("rtsps://"));
    Fixture f;
    QSignalSpy kept(&f.controller, &StreamController::certificateTrusted);
    // The fourth value is the fingerprint the user accepted earlier, or empty.
    f.controller.play({ camera.url, "", "", trusted });
    QVERIFY(f.waitForStatus(StreamController::Failed));
    QTEST(f.controller.statusMessage(), "message");
    // The controller offers the certificate the camera actually presented, not the stored one, so
    // accepting it also works after a change.
    QCOMPARE(f.controller.certificateToTrust(), certificate.fingerprint);
    QVERIFY(!f.retry->isPending()); // the same certificate would come again

    // Accepting does three things before returning: it announces the fingerprint once through the
    // signal, stores it in the running configuration, and connects again without the retry timer.
    f.controller.trustCertificate();
    QCOMPARE(kept.size(), 1);
    QCOMPARE(kept.first().first().toString(), certificate.fingerprint);
    QCOMPARE(f.controller.config()->trustedCertificate, certificate.fingerprint);
    QCOMPARE(f.controller.status(), StreamController::Connecting);
    QCOMPARE(f.controller.certificateToTrust(), QString());
    QVERIFY(f.waitForStatus(StreamController::Live));

    // A second call must not announce the certificate again or interrupt the live stream.
    f.controller.trustCertificate(); // nothing waits for trust any more
    QCOMPARE(kept.size(), 1);
    QCOMPARE(f.controller.status(), StreamController::Live);
}

void TestStreamController::staleAttemptNeverReachesTheDisplays()
{
    TestCamera camera({ "--fps", "30" });
    Fixture f;
    f.controller.play({ camera.url, "", "" });
    QVERIFY(f.waitForStatus(StreamController::Live));
    // Switch while pictures are flowing: whatever the old attempt still decodes is dropped.
    f.controller.play({ refusedURL(refusingPort()), "", "" });
    // Taken after play(), so the empty picture that clears the display is already counted and any
    // later entry would come from the old camera.
    const qsizetype shown = f.display.shown.size();
    QVERIFY(f.waitForStatus(StreamController::Failed));
    // At 30 pictures a second, 300 ms is time for about nine, enough for a late one to show up.
    QTest::qWait(300);
    QCOMPARE(f.display.shown.size(), shown);
    QVERIFY(!f.controller.hasFrame());
    QCOMPARE(f.controller.status(), StreamController::Failed);
}

void TestStreamController::privacyBlockSetAndCleared()
{
    TestCamera camera({});
    Fixture f;
    *f.blocked = true;
    f.controller.play({ camera.url, "", "" });
    // The block is told apart from an ordinary failure by its own flag and message, but a retry is
    // still scheduled, and that is what brings the stream back below.
    QVERIFY(f.waitForStatus(StreamController::Failed));
    QVERIFY(f.controller.isBlockedByLocalNetworkPrivacy());
    QCOMPARE(f.controller.statusMessage(),
             "The system is blocking Tovlane from your local network. Check the firewall or sandbox settings.");

    *f.blocked = false;
    // The flag is changed before the timer fires, because the new attempt reads it when it makes
    // its connection.
    f.retry->fire();
    QVERIFY(f.waitForStatus(StreamController::Live));
    QVERIFY(!f.controller.isBlockedByLocalNetworkPrivacy());
}

void TestStreamController::survivesTheCameraRestarting()
{
    auto camera = std::make_unique<TestCamera>(QStringList{});
    const QString url = camera->url;
    // Kept so the second camera can listen on the same port. With another URL the controller would
    // treat it as a different camera.
    const QString port = QString::number(QUrl(url).port());
    Fixture f;
    f.controller.play({ url, "", "" });
    QVERIFY(f.waitForStatus(StreamController::Live));

    // Destroying the camera ends the connection from the far side while the stream is live.
    camera.reset();
    QVERIFY(f.waitForStatus(StreamController::Failed));
    QCOMPARE(f.controller.statusMessage(), "The camera closed the connection");
    // The last picture stays up while the controller waits to reconnect.
    QVERIFY(f.controller.hasFrame());

    camera = std::make_unique<TestCamera>(QStringList{ "--port", port });
    QCOMPARE(camera->url, url);
    f.retry->fire();
    QVERIFY(f.waitForStatus(StreamController::Live));
    // One drop, one delay. Going live again puts the schedule back, so the next failure would wait
    // one second and not two.
    QCOMPARE(f.retry->delays, QList<int>{ 1000 });
    QCOMPARE(f.controller.retryDelay(), 1.0);
    f.controller.stop();
    QCOMPARE(f.controller.status(), StreamController::Idle);
}

// Kept running while nobody watches, the stream goes and stays live on
// keyframes alone. Another camera chosen meanwhile starts over: once watched
// again, no picture of the first one comes back.
void TestStreamController::cameraChangedWhileUnwatchedShowsOnlyTheNewCamera()
{
    TestCamera first({ "--width", "320", "--height", "240" });
    // The two cameras differ in size, which is how the pictures recorded below are told apart.
    TestCamera second({ "--width", "160", "--height", "120" });
    Fixture f;
    f.controller.setWatched(false);
    f.controller.play({ first.url, "", "" });
    QVERIFY(f.waitForStatus(StreamController::Live));

    // No events run between this line and play(), so the entry at this index is the empty picture
    // that clears the first camera.
    const qsizetype switchedAt = f.display.shown.size();
    f.controller.play({ second.url, "", "" });
    QVERIFY(f.waitForStatus(StreamController::Live));
    QCOMPARE(f.controller.videoSize(), QSizeF(160, 120));
    f.controller.setWatched(true);
    const qsizetype watchedAt = f.display.shown.size();
    // Waits for three more pictures after watching resumes, so the check covers decoding at full
    // rate and not just the first picture.
    QVERIFY(QTest::qWaitFor([&] { return f.display.shown.size() >= watchedAt + 3; }, 10000));

    QCOMPARE(f.controller.status(), StreamController::Live);
    QVERIFY(!f.display.shown[switchedAt]);
    // Starts after the clearing entry. From there on each entry must hold a picture of the second
    // camera; a single 320x240 one, or another clearing, fails the test.
    for (qsizetype i = switchedAt + 1; i < f.display.shown.size(); ++i) {
        QVERIFY(f.display.shown[i]);
        QCOMPARE(QSize(f.display.shown[i]->width(), f.display.shown[i]->height()), QSize(160, 120));
    }
}

namespace {

// How many pictures the display had when the controller noted the wait for the current one.
const RecordingDisplay *noted = nullptr;
// Filled by the message handler. Qt takes a plain function there, which cannot capture anything,
// so what it needs lives at namespace level.
QList<qsizetype> shownAtNotes;
QtMessageHandler previousHandler = nullptr;

// Matches only the start and end of the message, as the number of milliseconds in between varies.
// Each message is then passed to the previous handler, so the test framework still sees it.
void recordNotes(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (noted && text.startsWith(QLatin1String("watched: current picture ")) && text.endsWith(" ms after attach"))
        shownAtNotes << noted->shown.size();
    previousHandler(type, context, text);
}

} // namespace

// Watched again, the log says how long the views waited for the current
// picture, once the caught-up picture has reached them.
void TestStreamController::watchedAgainNotesTheWaitOnceThePictureIsThere()
{
    TestCamera camera({ "--width", "320", "--height", "240" });
    Fixture f;
    f.controller.setWatched(false);
    f.controller.play({ camera.url, "", "" });
    QVERIFY(f.waitForStatus(StreamController::Live));
    QTest::qWait(500); // half a keyframe interval of pictures left undecoded

    // Set before the handler is installed and cleared after it is removed, so the handler never
    // reads a display that is gone.
    noted = &f.display;
    const TraceOn trace;
    previousHandler = qInstallMessageHandler(recordNotes);
    // Counted before watching resumes, as the base for the comparison at the end.
    const qsizetype watchedAt = f.display.shown.size();
    f.controller.setWatched(true);
    // The result is kept and checked only after the handler is restored: a failing QVERIFY returns
    // at once and would leave the handler installed.
    const bool notedOnce = QTest::qWaitFor([] { return !shownAtNotes.isEmpty(); }, 5000);
    qInstallMessageHandler(previousHandler);
    noted = nullptr;

    QVERIFY(notedOnce);
    // The note must come after the picture: with 5 shown before watching, the display must hold at
    // least 6 when the message is logged. An equal count would mean the wait was noted too early.
    QVERIFY(shownAtNotes.first() > watchedAt);
}

// No window system is needed, but the core application is: the waits above run its event loop.
QTEST_GUILESS_MAIN(TestStreamController)
#include "tst_stream_controller.moc"
