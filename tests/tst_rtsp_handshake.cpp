// OPTIONS, DESCRIBE, SETUP and PLAY on the wire, the answers that end an
// attempt, the authentication retry, and the playing session's keep-alive,
// silence limit and statistics, on a stand-in connection with an injected clock.

#include "support/ClientHarness.h"
#include "support/HandshakeScript.h"
#include "support/TraceOn.h"

#include <QRegularExpression>
#include <QTest>

namespace {

QStringList capturedLines;
void captureLog(QtMsgType, const QMessageLogContext &, const QString &message)
{
    capturedLines << message;
}

} // namespace

class TestRTSPHandshake : public QObject {
    Q_OBJECT
private slots:
    void walksTheCameraToPlay();
    void optionsErrorStillDescribes();
    void bareLineEndingsPlay_data();
    void bareLineEndingsPlay();
    void videoOnItsAnnouncedChannel();
    void answersThatEndTheAttempt_data();
    void answersThatEndTheAttempt();
    void sessionHeader_data();
    void sessionHeader();
    void transportChannel_data();
    void transportChannel();
    void retriesOnceWithCredentials();
    void secondChallengeIsUnauthorized();
    void freshChallengeOnSetupOrPlayIsAnswered_data();
    void freshChallengeOnSetupOrPlayIsAnswered();
    void unanswerableChallengeIsUnauthorized_data();
    void unanswerableChallengeIsUnauthorized();
    void requestURLsFromTheCamerasBase_data();
    void requestURLsFromTheCamerasBase();
    void passwordsInTheCamerasURLsStayOutOfTheTrace();
    void keepAlive_data();
    void keepAlive();
    void silenceLimit();
    void statisticsWhilePlaying();
    void teardownAfterSetup_data();
    void teardownAfterSetup();
};

void TestRTSPHandshake::walksTheCameraToPlay()
{
    FakeSetup setup;
    play(setup);
    const QList<QByteArray> expected{
        "OPTIONS rtsp://cam.local:8554/live RTSP/1.0\r\nCSeq: 1\r\nUser-Agent: Tovlane/1.0\r\n\r\n",
        "DESCRIBE rtsp://cam.local:8554/live RTSP/1.0\r\nCSeq: 2\r\nUser-Agent: Tovlane/1.0\r\n"
        "Accept: application/sdp\r\n\r\n",
        "SETUP rtsp://cam.local:8554/live/track1 RTSP/1.0\r\nCSeq: 3\r\nUser-Agent: Tovlane/1.0\r\n"
        "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n",
        "PLAY rtsp://cam.local:8554/live/ RTSP/1.0\r\nCSeq: 4\r\nUser-Agent: Tovlane/1.0\r\nSession: 4F2A\r\n"
        "Range: npt=0.000-\r\n\r\n",
    };
    QCOMPARE(setup.connection->sent, expected);
    QCOMPARE(setup.reports.events,
             QStringList({ "OPTIONS 200", "DESCRIBE 200", "SETUP 200", "PLAY 200", "unit 0 2", "playing H.264" }));
    QCOMPARE(setup.reports.units.first().nalus.first().toBase64(), QByteArray("Z0IAHpWoKA9puAgICBA="));
    QCOMPARE(setup.client->accessUnitCount(), 0);
}

void TestRTSPHandshake::optionsErrorStillDescribes()
{
    FakeSetup setup;
    setup.connection->becomeReady();
    setup.answer("501 Not Implemented");
    QCOMPARE(setup.connection->requestLines().last(), "DESCRIBE rtsp://cam.local:8554/live RTSP/1.0");
    QVERIFY(setup.reports.failures.isEmpty());
}

void TestRTSPHandshake::bareLineEndingsPlay_data()
{
    QTest::addColumn<QByteArray>("lineEnding");
    QTest::newRow("bare LF") << QByteArray("\n");
    QTest::newRow("bare CR") << QByteArray("\r");
}

void TestRTSPHandshake::bareLineEndingsPlay()
{
    QFETCH(QByteArray, lineEnding);
    FakeSetup setup;
    setup.connection->becomeReady();
    setup.answer("200 OK", {}, {}, lineEnding);
    setup.answer("200 OK", "Content-Base: rtsp://cam.local:8554/live/\r\n", h264Description, lineEnding);
    setup.answer("200 OK", defaultSetupHeaders, {}, lineEnding);
    setup.answer("200 OK", {}, {}, lineEnding);
    const QByteArray idr = QByteArray::fromHex("6588840021");
    setup.connection->deliver(interleaved(0, rtpPacket(1, 3000, true, idr)));
    QCOMPARE(setup.reports.events,
             QStringList({ "OPTIONS 200", "DESCRIBE 200", "SETUP 200", "PLAY 200", "unit 0 2", "playing H.264",
                           "unit 3000 1" }));
    QVERIFY(setup.connection->sent.last().contains("\r\nSession: 4F2A\r\n"));
}

void TestRTSPHandshake::videoOnItsAnnouncedChannel()
{
    FakeSetup setup;
    walkToPlay(setup, "Session: 4F2A\r\nTransport: RTP/AVP/TCP;interleaved=2-3\r\n");
    setup.answer("200 OK");
    const QByteArray idr = QByteArray::fromHex("6588840021");
    setup.connection->deliver(interleaved(0, rtpPacket(1, 3000, true, idr)) + interleaved(3, "\x80\xc8")
                              + interleaved(2, rtpPacket(1, 3000, true, idr)));
    QCOMPARE(setup.client->accessUnitCount(), 1);
    QCOMPARE(setup.reports.units.last().timestamp, 3000u);
    QCOMPARE(setup.reports.units.last().nalus, QList<QByteArray>{ idr });
    const QMap<quint8, qint64> counts{ { 0, 1 }, { 2, 1 }, { 3, 1 } };
    QCOMPARE(setup.client->packetCounts(), counts);
}

void TestRTSPHandshake::answersThatEndTheAttempt_data()
{
    QTest::addColumn<QList<QByteArray>>("answers"); // status line, then headers after "|"
    QTest::addColumn<QByteArray>("description");
    QTest::addColumn<QString>("failure");

    const QByteArray ok = "200 OK";
    QTest::newRow("DESCRIBE 404") << QList<QByteArray>{ ok, "404 Not Found" } << QByteArray()
                                  << "Camera answered DESCRIBE with 404 Not Found";
    QTest::newRow("SETUP 461") << QList<QByteArray>{ ok, ok, "461 Unsupported Transport" } << h264Description
                               << "The camera doesn't support RTSP over TCP";
    QTest::newRow("SETUP 500") << QList<QByteArray>{ ok, ok, "500 Internal Server Error" } << h264Description
                               << "Camera answered SETUP with 500 Internal Server Error";
    QTest::newRow("PLAY 454") << QList<QByteArray>{ ok, ok, ok, "454 Session Not Found" } << h264Description
                              << "Camera answered PLAY with 454 Session Not Found";
    QTest::newRow("no video track") << QList<QByteArray>{ ok, ok } << QByteArray("v=0\r\nm=audio 0 RTP/AVP 0\r\n")
                                    << "The stream has no video track";
    QTest::newRow("unsupported codec")
        << QList<QByteArray>{ ok, ok }
        << QByteArray("v=0\r\nm=video 0 RTP/AVP 97\r\na=rtpmap:97 MP4V-ES/90000\r\nm=video 0 RTP/AVP 98\r\n")
        << "Unsupported video codec: MP4V-ES (H.264 and H.265 are supported)";
}

void TestRTSPHandshake::answersThatEndTheAttempt()
{
    QFETCH(QList<QByteArray>, answers);
    QFETCH(QByteArray, description);
    FakeSetup setup;
    setup.connection->becomeReady();
    for (qsizetype i = 0; i < answers.size(); ++i)
        setup.answer(answers[i], {}, i == 1 ? description : QByteArray());
    QTEST(setup.reports.failures.value(0), "failure");
    QCOMPARE(setup.reports.failures.size(), 1);
    QVERIFY(setup.connection->cancelled);
    QCOMPARE(setup.connection->sent.size(), answers.size());
}

void TestRTSPHandshake::sessionHeader_data()
{
    QTest::addColumn<QByteArray>("headers");
    QTest::addColumn<QString>("session");
    QTest::addColumn<qint64>("keepAliveAfterMs"); // half the timeout, at least 5 s

    QTest::newRow("identifier and timeout") << QByteArray("Session: 12345678;timeout=30\r\n") << "12345678" << 15'001LL;
    QTest::newRow("spaces around ;") << QByteArray("Session: 12345678 ; timeout=30\r\n") << "12345678" << 15'001LL;
    QTest::newRow("TIMEOUT in capitals") << QByteArray("Session: AB;TIMEOUT=20\r\n") << "AB" << 10'001LL;
    QTest::newRow("timeout not a number") << QByteArray("Session: AB;timeout=soon\r\n") << "AB" << 30'001LL;
    QTest::newRow("last timeout wins") << QByteArray("Session: AB;timeout=30;timeout=40\r\n") << "AB" << 20'001LL;
    QTest::newRow("no timeout keeps 60") << QByteArray("Session: AB\r\n") << "AB" << 30'001LL;
}

void TestRTSPHandshake::sessionHeader()
{
    QFETCH(QByteArray, headers);
    QFETCH(QString, session);
    QFETCH(qint64, keepAliveAfterMs);
    FakeSetup setup;
    play(setup, headers);
    QVERIFY(setup.connection->sent.last().contains(("\r\nSession: " + session + "\r\n").toUtf8()));
    setup.now = FakeSetup::origin + keepAliveAfterMs - 1;
    setup.connection->deliver(interleaved(1, "x"));
    setup.tickAt(keepAliveAfterMs - 1);
    QVERIFY(setup.connection->requestLines().last().startsWith("PLAY"));
    setup.tickAt(keepAliveAfterMs);
    QVERIFY(setup.connection->requestLines().last().startsWith("GET_PARAMETER"));
}

void TestRTSPHandshake::transportChannel_data()
{
    QTest::addColumn<QByteArray>("transport");
    QTest::addColumn<int>("channel");
    QTest::newRow("2-3") << QByteArray("RTP/AVP/TCP;unicast;interleaved=2-3") << 2;
    QTest::newRow("none") << QByteArray("RTP/AVP/TCP;unicast") << 0;
    QTest::newRow("300") << QByteArray("RTP/AVP/TCP;interleaved=300-301") << 0;
    QTest::newRow("empty number") << QByteArray("RTP/AVP/TCP;interleaved=-1") << 0;
    QTest::newRow("upper-case key ignored") << QByteArray("RTP/AVP/TCP;INTERLEAVED=4-5") << 0;
}

void TestRTSPHandshake::transportChannel()
{
    QFETCH(QByteArray, transport);
    QFETCH(int, channel);
    FakeSetup setup;
    walkToPlay(setup, "Session: S1\r\nTransport: " + transport + "\r\n");
    setup.answer("200 OK");
    setup.connection->deliver(
        interleaved(quint8(channel == 0 ? 2 : 0), rtpPacket(8, 90, true, QByteArray::fromHex("4101"))));
    setup.connection->deliver(interleaved(quint8(channel), rtpPacket(9, 90, true, QByteArray::fromHex("4101"))));
    QCOMPARE(setup.client->accessUnitCount(), 1);
}

void TestRTSPHandshake::retriesOnceWithCredentials()
{
    capturedLines.clear();
    const TraceOn trace;
    const QtMessageHandler previous = qInstallMessageHandler(captureLog);
    FakeSetup setup(QStringLiteral("rtsp://cam.local:8554/live"), QStringLiteral("admin"), QStringLiteral("Pa55-word"));
    setup.connection->becomeReady();
    setup.answer("401 Unauthorized",
                 "WWW-Authenticate: Basic realm=\"cam\"\r\n"
                 "WWW-Authenticate: Digest realm=\"cam\", nonce=\"abc123\", qop=\"auth\"\r\n");
    setup.answer("200 OK");
    qInstallMessageHandler(previous);

    const QStringList lines = setup.connection->requestLines();
    QCOMPARE(lines,
             QStringList({ "OPTIONS rtsp://cam.local:8554/live RTSP/1.0", "OPTIONS rtsp://cam.local:8554/live RTSP/1.0",
                           "DESCRIBE rtsp://cam.local:8554/live RTSP/1.0" }));
    QVERIFY(!setup.connection->sent[0].contains("Authorization"));
    const QRegularExpression digest(QStringLiteral("\r\nAuthorization: (Digest username=\"admin\", realm=\"cam\", "
                                                   "nonce=\"abc123\", uri=\"rtsp://cam.local:8554/live\", "
                                                   "response=\"[0-9a-f]{32}\", qop=auth, nc=0000000(\\d), "
                                                   "cnonce=\"[0-9a-f]{16}\")\r\n"));
    QStringList authorizations;
    for (int i = 1; i <= 2; ++i) {
        const QRegularExpressionMatch match = digest.match(QString::fromUtf8(setup.connection->sent[i]));
        QVERIFY2(match.hasMatch(), setup.connection->sent[i].constData());
        QCOMPARE(match.captured(2), QString::number(i));
        QVERIFY(setup.connection->sent[i].contains(QStringLiteral("CSeq: %1\r\n").arg(i + 1).toUtf8()));
        authorizations << match.captured(1);
    }
    QCOMPARE(setup.reports.events, QStringList({ "OPTIONS 401", "OPTIONS 200" }));
    for (const QString &line : std::as_const(capturedLines)) {
        QVERIFY2(!line.contains(QLatin1String("Pa55-word")), qPrintable(line));
        for (const QString &authorization : std::as_const(authorizations))
            QVERIFY2(!line.contains(authorization.mid(7)), qPrintable(line));
    }
}

void TestRTSPHandshake::secondChallengeIsUnauthorized()
{
    FakeSetup setup(QStringLiteral("rtsp://admin:wrong@cam.local:8554/live"));
    setup.connection->becomeReady();
    const QByteArray challenge = "WWW-Authenticate: Basic realm=\"cam\"\r\n";
    setup.answer("401 Unauthorized", challenge);
    QVERIFY(setup.connection->sent.last().contains("Authorization: Basic YWRtaW46d3Jvbmc=\r\n"));
    setup.answer("401 Unauthorized", challenge);
    QCOMPARE(setup.reports.failures, QStringList{ "Wrong username or password" });
    QCOMPARE(setup.connection->sent.size(), 2);
}

// Some cameras give SETUP or PLAY a new nonce after an authorized DESCRIBE:
// a new challenge is not a refusal of the credentials, but a second 401 to the
// same request is.
void TestRTSPHandshake::freshChallengeOnSetupOrPlayIsAnswered_data()
{
    QTest::addColumn<QString>("refused"); // the request answered with a fresh challenge
    QTest::addColumn<bool>("refusedAgain");
    QTest::newRow("SETUP") << "SETUP" << false;
    QTest::newRow("PLAY") << "PLAY" << false;
    QTest::newRow("SETUP, twice") << "SETUP" << true;
}

void TestRTSPHandshake::freshChallengeOnSetupOrPlayIsAnswered()
{
    QFETCH(QString, refused);
    QFETCH(bool, refusedAgain);
    FakeSetup setup(QStringLiteral("rtsp://cam.local:8554/live"), QStringLiteral("admin"), QStringLiteral("s3cret"));
    const auto challenge = [](const char *nonce) {
        return "WWW-Authenticate: Digest realm=\"cam\", nonce=\"" + QByteArray(nonce) + "\"\r\n";
    };
    setup.connection->becomeReady();
    setup.answer("401 Unauthorized", challenge("first"));
    setup.answer("200 OK");
    setup.answer("200 OK", "Content-Base: rtsp://cam.local:8554/live/\r\n", h264Description);
    if (refused == u"SETUP") {
        setup.answer("401 Unauthorized", challenge("second"));
        QVERIFY(setup.connection->sent.last().startsWith("SETUP "));
        QVERIFY(setup.connection->sent.last().contains("nonce=\"second\""));
        if (refusedAgain) {
            setup.answer("401 Unauthorized", challenge("third"));
            QCOMPARE(setup.reports.failures, QStringList{ "Wrong username or password" });
            return;
        }
    }
    setup.answer("200 OK", defaultSetupHeaders);
    if (refused == u"PLAY") {
        setup.answer("401 Unauthorized", challenge("second"));
        QVERIFY(setup.connection->sent.last().startsWith("PLAY "));
        QVERIFY(setup.connection->sent.last().contains("nonce=\"second\""));
    }
    setup.answer("200 OK");
    QCOMPARE(setup.reports.failures, QStringList());
    QVERIFY(setup.reports.events.contains(QStringLiteral("PLAY 200")));
}

void TestRTSPHandshake::unanswerableChallengeIsUnauthorized_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QByteArray>("challenges");
    QTest::newRow("no user name") << "rtsp://cam.local/" << QByteArray("WWW-Authenticate: Basic realm=\"c\"\r\n");
    QTest::newRow("digest without nonce, unknown algorithm")
        << "rtsp://u:p@cam.local/"
        << QByteArray("WWW-Authenticate: Digest realm=\"c\"\r\n"
                      "WWW-Authenticate: Digest realm=\"c\", nonce=\"n\", algorithm=SHA-512-256\r\n");
    QTest::newRow("no challenge") << "rtsp://u:p@cam.local/" << QByteArray();
}

void TestRTSPHandshake::unanswerableChallengeIsUnauthorized()
{
    QFETCH(QString, url);
    QFETCH(QByteArray, challenges);
    FakeSetup setup(url);
    setup.connection->becomeReady();
    setup.answer("401 Unauthorized", challenges);
    QCOMPARE(setup.reports.failures, QStringList{ "Wrong username or password" });
    QCOMPARE(setup.connection->sent.size(), 1);
}

void TestRTSPHandshake::requestURLsFromTheCamerasBase_data()
{
    QTest::addColumn<QByteArray>("contentBase");
    QTest::addColumn<QString>("setupURL");
    QTest::addColumn<QString>("playURL");

    QTest::newRow("host and path") << QByteArray("cam.local:8554/live/") << "rtsp://cam.local:8554/live/track1"
                                   << "rtsp://cam.local:8554/live/";
    QTest::newRow("path only") << QByteArray("/other/") << "rtsp://cam.local:8554/other/track1"
                               << "rtsp://cam.local:8554/other/";
    QTest::newRow("user info") << QByteArray("rtsp://admin:pw@cam.local:8554/live/")
                               << "rtsp://cam.local:8554/live/track1"
                               << "rtsp://cam.local:8554/live/";
    QTest::newRow("no slash before the control")
        << QByteArray("rtsp://cam.local:8554/live") << "rtsp://cam.local:8554/live/track1"
        << "rtsp://cam.local:8554/live";
}

// Under a Digest login, so that each URL is seen in the request line and in the uri it is signed with.
void TestRTSPHandshake::requestURLsFromTheCamerasBase()
{
    QFETCH(QByteArray, contentBase);
    FakeSetup setup(QStringLiteral("rtsp://cam.local:8554/live"), QStringLiteral("admin"), QStringLiteral("Pa55-word"));
    setup.connection->becomeReady();
    setup.answer("401 Unauthorized", "WWW-Authenticate: Digest realm=\"cam\", nonce=\"abc123\", qop=\"auth\"\r\n");
    setup.answer("200 OK");
    setup.answer("200 OK", "Content-Base: " + contentBase + "\r\n", h264Description);
    setup.answer("200 OK", defaultSetupHeaders);
    setup.answer("200 OK");
    QCOMPARE(setup.reports.events.last(), "playing H.264");

    const QStringList lines = setup.connection->requestLines();
    QFETCH(QString, setupURL);
    QFETCH(QString, playURL);
    QCOMPARE(lines.value(3), "SETUP " + setupURL + " RTSP/1.0");
    QCOMPARE(lines.value(4), "PLAY " + playURL + " RTSP/1.0");
    QVERIFY(setup.connection->sent.value(3).contains("uri=\"" + setupURL.toUtf8() + "\""));
    QVERIFY(setup.connection->sent.value(4).contains("uri=\"" + playURL.toUtf8() + "\""));
    for (const QByteArray &request : std::as_const(setup.connection->sent))
        QVERIFY2(!request.contains("pw@"), request.constData());
}

void TestRTSPHandshake::passwordsInTheCamerasURLsStayOutOfTheTrace()
{
    capturedLines.clear();
    const TraceOn trace;
    const QtMessageHandler previous = qInstallMessageHandler(captureLog);
    FakeSetup setup;
    setup.connection->becomeReady();
    setup.answer("200 OK");
    setup.answer("200 OK", "Content-Base: rtsp://admin:pw@cam.local:8554/live/\r\n",
                 QByteArray(h264Description)
                     .replace("a=control:track1", "a=control:rtsp://admin:pw@cam.local:8554/live/track1"));
    setup.answer("200 OK", defaultSetupHeaders);
    setup.answer("200 OK");
    qInstallMessageHandler(previous);

    QCOMPARE(setup.reports.events.last(), "playing H.264");
    QCOMPARE(capturedLines.filter(QStringLiteral("SDP:")).size(), 1);
    for (const QString &line : std::as_const(capturedLines))
        QVERIFY2(!line.contains(QLatin1String("pw@")), qPrintable(line));
}

void TestRTSPHandshake::keepAlive_data()
{
    QTest::addColumn<QByteArray>("session");
    QTest::addColumn<qint64>("intervalMs");
    QTest::newRow("timeout 60 → 30 s") << QByteArray("Session: K1\r\n") << 30'000LL;
    QTest::newRow("timeout 4 → 5 s floor") << QByteArray("Session: K1;timeout=4\r\n") << 5'000LL;
}

void TestRTSPHandshake::keepAlive()
{
    QFETCH(QByteArray, session);
    QFETCH(qint64, intervalMs);
    FakeSetup setup;
    play(setup, session);
    const qsizetype requestsAtPlay = setup.connection->sent.size();
    // Ticks every second for two minutes, with the camera streaming all along.
    QList<qint64> keepAlives;
    for (qint64 t = 1000; t <= 120'000; t += 1000) {
        setup.connection->deliver(interleaved(1, "r"));
        setup.tickAt(t);
        if (setup.connection->sent.size() > requestsAtPlay + keepAlives.size())
            keepAlives << t;
    }
    QCOMPARE(keepAlives.first(), intervalMs + 1000);
    for (qsizetype i = 1; i < keepAlives.size(); ++i)
        QCOMPARE(keepAlives[i] - keepAlives[i - 1], intervalMs + 1000);
    QCOMPARE(setup.connection->requestLines().last(), "GET_PARAMETER rtsp://cam.local:8554/live RTSP/1.0");
    QVERIFY(setup.connection->sent.last().contains("\r\nSession: K1\r\n"));
    QVERIFY(setup.reports.failures.isEmpty());
}

void TestRTSPHandshake::silenceLimit()
{
    FakeSetup setup;
    play(setup);
    setup.tickAt(9'000);
    setup.connection->deliver(interleaved(1, "r"));
    setup.tickAt(19'000);
    QVERIFY(setup.reports.failures.isEmpty());
    setup.tickAt(19'001);
    QCOMPARE(setup.reports.failures, QStringList{ "The camera stopped responding" });
}

void TestRTSPHandshake::statisticsWhilePlaying()
{
    capturedLines.clear();
    const TraceOn trace;
    const QtMessageHandler previous = qInstallMessageHandler(captureLog);
    FakeSetup setup;
    setup.tickAt(5'000);
    play(setup);
    setup.connection->deliver(interleaved(0, rtpPacket(1, 1, true, QByteArray::fromHex("4101"))) + interleaved(1, "r")
                              + interleaved(1, "r"));
    setup.tickAt(9'999);
    setup.tickAt(10'000);
    setup.tickAt(14'000);
    qInstallMessageHandler(previous);
    const QStringList stats = capturedLines.filter(QStringLiteral("stats:"));
    QCOMPARE(stats, QStringList{ "stats: packets by channel [0: 1, 1: 2], access units 1, video channel 0" });
}

void TestRTSPHandshake::teardownAfterSetup_data()
{
    QTest::addColumn<int>("lingerMs");
    QTest::newRow("the app: closed after a delay") << RTSPClient::teardownCloseDelayMs;
    QTest::newRow("a tool: closed once it has left") << 0;
}

void TestRTSPHandshake::teardownAfterSetup()
{
    QFETCH(int, lingerMs);
    FakeSetup setup(QStringLiteral("rtsp://cam.local:8554/live"), std::nullopt, std::nullopt, lingerMs);
    walkToPlay(setup);
    setup.client->stop();
    QTRY_COMPARE(setup.connection->requestLines().last(), "TEARDOWN rtsp://cam.local:8554/live RTSP/1.0");
    QVERIFY(setup.connection->sent.last().contains("\r\nCSeq: 5\r\n"));
    QVERIFY(setup.connection->sent.last().contains("\r\nSession: 4F2A\r\n"));
    QCOMPARE(setup.connection->closedWhenSent, lingerMs == 0);
    QCOMPARE(setup.connection->cancelled, lingerMs == 0);
    QTRY_VERIFY(setup.connection->cancelled);
    setup.answer("200 OK");
    QCOMPARE(setup.reports.events, QStringList({ "OPTIONS 200", "DESCRIBE 200", "SETUP 200" }));
}

QTEST_GUILESS_MAIN(TestRTSPHandshake)
#include "tst_rtsp_handshake.moc"
