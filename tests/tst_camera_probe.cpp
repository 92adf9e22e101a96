// tovlane-probe against a real RTSP server (GStreamer's), as a user runs it:
// H.264 and H.265, no authentication, Basic and Digest, and a wrong password;
// a camera's main stream and sub-stream at once, from two such servers;
// a recorded stream that the camera serves from a file in a loop; over TLS
// with a self-signed certificate; and against scripted cameras that do odd
// things, which it names, among them odd logins and base URLs that it plays;
// the decoder it names, and its failure when VA-API is demanded where there
// is no graphics device. Its ONVIF side against the scripted ONVIF camera:
// asking one camera for its streams, and discovery on the loopback address.

#include "support/ScriptedCamera.h"
#include "support/ScriptedOnvifDevice.h"
#include "support/SelfSignedCertificate.h"
#include "support/TestCamera.h"

#include "media/VaapiDecoder.h"

#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

namespace {

// Starts the probe as a child process against cameras run for the test, then judges it by its exit
// code, its JSON events and the last line of its error output. Most tests start a camera, call
// runProbe, which blocks until the probe ends, and look events up by name in the ProbeRun it
// returns. Where the test itself has to play the camera or send a signal, it calls startProbe,
// acts while the probe runs, and collects the output afterwards. Exit code 0 stands for success, 1
// for a failure at run time and 2 for bad arguments.
struct ProbeRun {
    // Stays -1 when the probe had to be killed, which matches none of the exit codes the tests
    // expect.
    int exitCode = -1;
    QList<QJsonObject> events;
    // The probe's closing message to the user; empty when it wrote no errors.
    QString lastErrorLine;

    // Gives an empty object when there is no such event. Reading a value from that yields "" or 0,
    // so a check against an empty message also passes when the event is absent.
    QJsonObject first(const QString &event) const
    {
        for (const QJsonObject &e : events) {
            if (e.value(QStringLiteral("event")).toString() == event)
                return e;
        }
        return {};
    }
};

// The input is followed by end-of-file, so a probe that reads a password from standard input can't
// wait for more. QProcess closes the channel only after the pending bytes are written.
void startProbe(QProcess &probe, const QStringList &arguments, const QByteArray &input = {})
{
    probe.start(QStringLiteral(TOVLANE_PROBE), arguments);
    probe.write(input);
    probe.closeWriteChannel();
}

// The output of a probe started with --json.
ProbeRun finishProbe(QProcess &probe)
{
    ProbeRun run;
    // A hanging probe is killed and waited for, so that no running process is left when the
    // QProcess is destroyed. The run returned then has no events and exit code -1, which fails the
    // caller's checks.
    if (!probe.waitForFinished(30000)) {
        probe.kill();
        probe.waitForFinished();
        return run;
    }
    run.exitCode = probe.exitCode();
    // The output ends in a newline, so the split leaves an empty last piece, which is skipped. A
    // line that isn't a JSON object still counts, as an empty event.
    for (const QByteArray &line : probe.readAllStandardOutput().split('\n')) {
        if (!line.isEmpty())
            run.events << QJsonDocument::fromJson(line).object();
    }
    // Trimming removes the final newline, without which last() would be an empty string. Splitting
    // empty output still gives one element, so last() is valid even then.
    const QList<QByteArray> errorLines = probe.readAllStandardError().trimmed().split('\n');
    run.lastErrorLine = QString::fromUtf8(errorLines.last());
    return run;
}

// For probes that need no help while they run: it blocks until the end, so the test can't answer
// requests meanwhile. Tests that play a scripted camera call startProbe and finishProbe
// themselves.
ProbeRun runProbe(const QStringList &arguments, const QByteArray &input = {})
{
    QProcess probe;
    startProbe(probe, QStringList{ QStringLiteral("--json") } + arguments, input);
    return finishProbe(probe);
}

// Answers the probe's requests the way odd firmwares do, then hangs up.
bool playOddCamera(ScriptedCamera &camera)
{
    // Has no fmtp line and so no parameter sets, which is one of the oddities expected. Its own
    // lines end in CR LF; the bare LF is in the response headers.
    const QByteArray description = "v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:track1\r\n";
    // The probe is another process, which takes its time to start under the sanitizers.
    if (!camera.waitForRequests(1, 30000))
        return false;
    // Answers OPTIONS with two oddities at once: bare LF line ends and no CSeq. The later
    // responses carry their CSeq, so that notice can come from this one alone.
    camera.send("RTSP/1.0 200 OK\nPublic: OPTIONS, DESCRIBE, SETUP, PLAY\n\n");
    if (!camera.waitForRequests(2))
        return false;
    // The length is computed from the text, because the client finds the end of the body by it; a
    // wrong number would break the reading of whatever follows.
    camera.send("RTSP/1.0 200 OK\nCSeq: 2\nContent-Length: " + QByteArray::number(description.size()) + "\n\n"
                + description);
    if (!camera.waitForRequests(3))
        return false;
    // Sets up channels 0 and 1, which makes channel 5 in the next step a stray one.
    camera.send("RTSP/1.0 200 OK\nCSeq: 3\nTransport: RTP/AVP/TCP;interleaved=0-1\nSession: 1A\n\n");
    if (!camera.waitForRequests(4))
        return false;
    // An interleaved frame: a dollar sign, channel 5, the length 0x0002 and two bytes of data. The
    // size 6 is given because the literal contains a zero byte, where a plain conversion would
    // stop. Sent ahead of the PLAY answer, the frame causes two notices, one for coming early and
    // one for its channel.
    camera.send(QByteArray("$\x05\x00\x02\x80\x60", 6) + "RTSP/1.0 200 OK\nCSeq: 4\nSession: 1A\n\n");
    // Hanging up gives the probe its end; the tests that use this camera set no duration.
    camera.close();
    return true;
}

// Answers the probe's handshake: the first request with a 401 carrying the
// challenges (when there are any), DESCRIBE under the given Content-Base;
// after PLAY, hangs up. Each answer carries its request's CSeq.
bool playLoginAndBaseCamera(ScriptedCamera &camera, const QByteArray &challenges, const QByteArray &contentBase)
{
    const QByteArray description =
        "v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
        "a=fmtp:96 sprop-parameter-sets=Z0IAHpWoKA9puAgICBA=,aM48gA==\r\na=control:track1\r\n";
    QList<QByteArray> answers{ "200 OK\r\n",
                               "200 OK\r\nContent-Base: " + contentBase + "\r\nContent-Length: "
                                   + QByteArray::number(description.size()) + "\r\n\r\n" + description,
                               "200 OK\r\nTransport: RTP/AVP/TCP;interleaved=0-1\r\nSession: 1A\r\n",
                               "200 OK\r\nSession: 1A\r\n" };
    if (!challenges.isEmpty())
        answers.prepend("401 Unauthorized\r\n" + challenges);
    static const QRegularExpression cseq(QStringLiteral("\r\nCSeq: (\\d+)"));
    for (qsizetype i = 0; i < answers.size(); ++i) {
        // The probe is another process, which takes its time to start under the sanitizers.
        if (!camera.waitForRequests(int(i) + 1, i == 0 ? 30000 : 5000))
            return false;
        const QByteArray number = cseq.match(camera.requests().at(i)).captured(1).toLatin1();
        QByteArray answer = "RTSP/1.0 " + answers[i];
        answer.insert(answer.indexOf("\r\n") + 2, "CSeq: " + number + "\r\n");
        camera.send(answer.contains("\r\n\r\n") ? answer : answer + "\r\n");
    }
    camera.close();
    return true;
}

// Every event of a two-stream run about one stream, by its name.
QList<QJsonObject> eventsOf(const ProbeRun &run, const QString &event, const QString &stream)
{
    // Keeps the order in which the probe reported the events. Callers that expect one take
    // value(0), which is an empty object when nothing was found.
    QList<QJsonObject> found;
    for (const QJsonObject &e : run.events) {
        if (e.value("event").toString() == event && e.value("stream").toString() == stream)
            found.append(e);
    }
    return found;
}

// In the order in which playOddCamera provokes them. The tests compare the whole list, so a change
// to that script has to be matched here.
const QStringList oddCameraNotices{
    "The camera ends its RTSP lines with a bare LF instead of CR LF.",
    "The camera sent a response without a CSeq; it was taken as the answer to the oldest open request.",
    "The session description has no parameter sets for the video; they are taken from the stream.",
    "The camera sent interleaved data before it answered PLAY.",
    "The camera sent data on interleaved channel 5, which was not set up; it was ignored.",
};

} // namespace

class TestCameraProbe : public QObject {
    Q_OBJECT
private slots:
    void playsTheCamera_data();
    void playsTheCamera();
    void wrongPasswordIsReported_data();
    void wrongPasswordIsReported();
    void decodesAtTheStreamSize_data();
    void decodesAtTheStreamSize();
    void playsOverTlsOnlyWhenTrusted_data();
    void playsOverTlsOnlyWhenTrusted();
    void plainCameraAskedForTls();
    void namesWhatTheCameraDoesOddly();
    void listsOddBehaviourAfterTheTextReport();
    void playsOddLoginsAndBaseURLs_data();
    void playsOddLoginsAndBaseURLs();
    void reportsBothStreams_data();
    void reportsBothStreams();
    void reportsTheStreamThatFails_data();
    void reportsTheStreamThatFails();
    void badUsageSaysWhy_data();
    void badUsageSaysWhy();
    void namesTheDecoder_data();
    void namesTheDecoder();
    void playsARecordedStreamInALoop_data();
    void playsARecordedStreamInALoop();
    void asksAnOnvifCamera_data();
    void asksAnOnvifCamera();
    void discoversOnvifCameras();
    void followsOnvifEvents();
    void snapshotIntoAMissingFolderSaysWhy();
    void signalEndsWithTeardown_data();
    void signalEndsWithTeardown();
};

void TestCameraProbe::playsTheCamera_data()
{
    QTest::addColumn<QString>("codec");
    QTest::addColumn<QString>("auth");
    QTest::addColumn<QStringList>("transport"); // the camera's arguments for it
    for (const char *codec : { "h264", "h265" }) {
        for (const char *auth : { "none", "basic", "digest" })
            QTest::addRow("%s %s", codec, auth)
                << QString::fromLatin1(codec) << QString::fromLatin1(auth) << QStringList{};
    }
    for (const char *auth : { "none", "digest" })
        QTest::addRow("h264 %s through an HTTP tunnel", auth)
            << "h264" << QString::fromLatin1(auth) << QStringList{ "--http-tunnel" };
}

void TestCameraProbe::playsTheCamera()
{
    QFETCH(QString, codec);
    QFETCH(QString, auth);
    QFETCH(QStringList, transport);
    TestCamera camera(QStringList{ "--codec", codec, "--auth", auth, "--user", "admin", "--password", "s3cret pass" }
                      + transport);
    QVERIFY(!camera.url.isEmpty());
    QVERIFY(camera.url.startsWith(transport.isEmpty() ? "rtsp://" : "rtsph://"));

    const ProbeRun run =
        runProbe({ "--user", "admin", "--password-stdin", "--duration", "2", camera.url }, "s3cret pass\n");
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.first("playing").value("codec").toString(), codec == "h264" ? "H.264" : "H.265");
    const QJsonObject stats = run.first("stats");
    QVERIFY(stats.value("access_units").toInt() >= 10);
    QVERIFY(stats.value("packets").toObject().value("0").toInt() >= stats.value("access_units").toInt());
    const QJsonObject done = run.first("done");
    QVERIFY(done.value("pictures").toInt() >= 10);
    QVERIFY(done.value("latency_median_ms").toDouble() > 0);
    QCOMPARE(run.first("notice"), QJsonObject()); // a well-behaved camera
}

void TestCameraProbe::wrongPasswordIsReported_data()
{
    QTest::addColumn<QString>("auth");
    QTest::newRow("basic") << "basic";
    QTest::newRow("digest") << "digest";
}

// The refusal has to reach both readers: programs through the failed event and people through the
// error output, in the same words. No playing event may appear before it.
void TestCameraProbe::wrongPasswordIsReported()
{
    QFETCH(QString, auth);
    TestCamera camera({ "--auth", auth, "--user", "admin", "--password", "right" });
    QVERIFY(!camera.url.isEmpty());

    const ProbeRun run = runProbe({ "--user", "admin", "--password-stdin", camera.url }, "wrong\n");
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.first("failed").value("message").toString(), "Wrong username or password");
    QCOMPARE(run.lastErrorLine, "Wrong username or password");
    QVERIFY(run.first("playing").isEmpty());
}

void TestCameraProbe::decodesAtTheStreamSize_data()
{
    QTest::addColumn<QString>("codec");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("H.264 1280x720") << "h264" << 1280 << 720;
    QTest::newRow("H.265 1080x1920 portrait") << "h265" << 1080 << 1920;
}

void TestCameraProbe::decodesAtTheStreamSize()
{
    QFETCH(QString, codec);
    QFETCH(int, width);
    QFETCH(int, height);
    TestCamera camera(
        { "--codec", codec, "--width", QString::number(width), "--height", QString::number(height), "--fps", "15" });
    QVERIFY(!camera.url.isEmpty());
    QTemporaryDir folder;
    const QString snapshot = folder.filePath("out.png");

    const ProbeRun run = runProbe({ "--frames", "30", "--snapshot", snapshot, camera.url });
    QCOMPARE(run.exitCode, 0);
    int pictures = 0;
    for (const QJsonObject &event : run.events) {
        if (event.value("event").toString() != "picture")
            continue;
        // Checks and counts in one step: the indexes must run 0, 1, 2 and so on without a gap, and
        // the count is compared with the 30 requested after the loop.
        QCOMPARE(event.value("index").toInt(), pictures++);
        QCOMPARE(event.value("width").toInt(), width);
        QCOMPARE(event.value("height").toInt(), height);
    }
    QCOMPARE(pictures, 30);

    QCOMPARE(run.first("snapshot").value("path").toString(), snapshot);
    // Reads the file back to check what was really written, not just what the event says: the
    // format, the size, and four channels of eight bits.
    QImageReader reader(snapshot);
    QCOMPARE(reader.format(), QByteArray("png"));
    const QImage image = reader.read();
    QCOMPARE(image.size(), QSize(width, height));
    QVERIFY(image.hasAlphaChannel());
    QCOMPARE(image.depth(), 32);
    // The test pattern: a white ball on black.
    QCOMPARE(image.pixelColor(2, 2), QColor(Qt::black));
    // Looks at one pixel in sixteen, on a grid four apart, and stops at the first bright one. A
    // white area of 4 by 4 pixels or more can't slip through that grid. Together with the black
    // corner this rules out an image of one colour.
    bool hasWhite = false;
    for (int y = 0; y < height && !hasWhite; y += 4) {
        for (int x = 0; x < width && !hasWhite; x += 4)
            hasWhite = qGray(image.pixel(x, y)) > 240;
    }
    QVERIFY(hasWhite);
}

// An empty trust means that --trust is left out altogether. The failure column holds just the
// first sentence of the message; the test adds the part about the fingerprint.
void TestCameraProbe::playsOverTlsOnlyWhenTrusted_data()
{
    QTest::addColumn<QString>("trust"); // "camera", "other" or none
    QTest::addColumn<QString>("failure"); // empty when it plays
    QTest::newRow("trusted by its fingerprint") << "camera"
                                                << "";
    QTest::newRow("never trusted") << ""
                                   << "This camera's certificate is not from a trusted authority.";
    QTest::newRow("another certificate trusted") << "other"
                                                 << "The camera's certificate has changed since you trusted it.";
}

void TestCameraProbe::playsOverTlsOnlyWhenTrusted()
{
    QFETCH(QString, trust);
    QFETCH(QString, failure);
    SelfSignedCertificate certificate;
    QVERIFY(!certificate.fingerprint.isEmpty());
    TestCamera camera(QStringList{ "--auth", "digest", "--user", "admin", "--password", "pw" }
                      + certificate.cameraArguments());
    QVERIFY(camera.url.startsWith("rtsps://127.0.0.1:"));

    QStringList arguments{ "--user", "admin", "--password-stdin", "--frames", "3", camera.url };
    // The right fingerprint is passed in lower case, so the comparison in the probe must not
    // depend on case. The other one has the 64 hex digits of a SHA-256 value, so it is well-formed
    // but belongs to no certificate used here.
    if (!trust.isEmpty())
        arguments << "--trust" << (trust == "camera" ? certificate.fingerprint.toLower() : QString(64, '0'));
    const ProbeRun run = runProbe(arguments, "pw\n");
    // Trust lets the stream play but doesn't silence the notice: the certificate is still reported
    // as self-signed.
    if (failure.isEmpty()) {
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.first("done").value("pictures").toInt(), 3);
        QCOMPARE(run.first("notice").value("message").toString(),
                 "The camera's certificate is self-signed (SHA-256 " + certificate.fingerprint + ").");
        return;
    }
    QCOMPARE(run.exitCode, 1);
    // Without trust the probe must stop before it reports a connection.
    QVERIFY(run.first("connected").isEmpty());
    // The message gives the fingerprint twice, once to compare with the camera and once inside the
    // option to type, so a user can copy it from there.
    const QString expected = failure + " Its SHA-256 fingerprint is " + certificate.fingerprint
        + "; if the camera shows the same, accept it with --trust " + certificate.fingerprint + ".";
    QCOMPARE(run.first("failed").value("message").toString(), expected);
    QCOMPARE(run.lastErrorLine, expected);
}

void TestCameraProbe::plainCameraAskedForTls()
{
    TestCamera camera({});
    QVERIFY(!camera.url.isEmpty());
    QString url = camera.url;
    // Changes the scheme alone. The port stays that of the plain server, which answers a TLS
    // greeting with something that isn't TLS.
    url.replace("rtsp://", "rtsps://");
    const ProbeRun run = runProbe({ url });
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.lastErrorLine,
             "127.0.0.1 doesn't speak TLS on port " + QString::number(QUrl(url).port())
                 + ". Check the port number, or use rtsp:// instead.");
}

void TestCameraProbe::namesWhatTheCameraDoesOddly()
{
    ScriptedCamera camera;
    QProcess probe;
    // The probe must already be running when the camera script begins, because the script waits
    // for its requests. That rules out runProbe, which returns only when the probe has ended.
    startProbe(probe, { "--json", camera.url() });
    QVERIFY(playOddCamera(camera));
    const ProbeRun run = finishProbe(probe);
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.lastErrorLine, "The camera closed the connection");
    QStringList notices;
    for (const QJsonObject &event : run.events) {
        if (event.value("event").toString() == "notice")
            notices << event.value("message").toString();
    }
    QCOMPARE(notices, oddCameraNotices);
}

// Runs without --json, so the notices are expected as a list at the end and not among the running
// lines.
void TestCameraProbe::listsOddBehaviourAfterTheTextReport()
{
    ScriptedCamera camera;
    QProcess probe;
    startProbe(probe, { camera.url() });
    QVERIFY(playOddCamera(camera));
    QVERIFY(probe.waitForFinished(30000));
    const QStringList lines = QString::fromUtf8(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // The expression has to match a whole line: optional spaces, a number, then "done" and the
    // rest. The check that follows keeps sliced() from being called with a position derived from
    // "not found".
    const qsizetype done = lines.indexOf(QRegularExpression(" *\\d+ done .*"));
    QVERIFY(done >= 0);
    QStringList expected{ "What this camera does oddly:" };
    for (const QString &notice : oddCameraNotices)
        expected << "  - " + notice;
    // Compares everything after the done line, so nothing may follow the list either.
    QCOMPARE(lines.sliced(done + 1), expected);
    QVERIFY(lines.filter("notice").isEmpty());
}

void TestCameraProbe::playsOddLoginsAndBaseURLs_data()
{
    QTest::addColumn<QByteArray>("challenges"); // header lines of the 401; none: no login
    QTest::addColumn<QByteArray>("contentBase"); // "PORT" stands for the camera's port
    QTest::addColumn<QString>("authorization"); // what the SETUP's Authorization holds
    QTest::addColumn<QString>("setupURL");
    QTest::addColumn<QStringList>("notices");

    const QByteArray base = "rtsp://127.0.0.1:PORT/stream/";
    const QString setupURL = "rtsp://127.0.0.1:PORT/stream/track1";
    const QByteArray offer = "realm=\"cam\", nonce=\"8a3f\", qop=\"auth-int, auth\"";
    QTest::newRow("Basic, Digest MD5 and SHA-256")
        << "WWW-Authenticate: Basic realm=\"cam\"\r\nWWW-Authenticate: Digest " + offer
            + "\r\nWWW-Authenticate: Digest " + offer + ", algorithm=SHA-256\r\n"
        << base << "algorithm=SHA-256" << setupURL
        << QStringList{ "The camera offered several logins (Basic, Digest MD5, Digest SHA-256); Digest SHA-256 was "
                        "used." };
    QTest::newRow("Digest and Basic in one header")
        << "WWW-Authenticate: Digest " + offer + ", Basic realm=\"cam\"\r\n"
        << base << "Digest username=\"admin\"" << setupURL
        << QStringList{ "The camera offered several logins (Digest MD5, Basic); Digest MD5 was used." };
    QTest::newRow("MD5-sess") << "WWW-Authenticate: Digest " + offer + ", algorithm=MD5-sess\r\n"
                              << base << "algorithm=MD5-sess" << setupURL << QStringList();
    QTest::newRow("SHA-256-sess") << "WWW-Authenticate: Digest " + offer + ", algorithm=SHA-256-sess\r\n"
                                  << base << "algorithm=SHA-256-sess" << setupURL << QStringList();
    QTest::newRow("unknown algorithm, then MD5")
        << "WWW-Authenticate: Digest " + offer + ", algorithm=SHA-512-256\r\nWWW-Authenticate: Digest " + offer + "\r\n"
        << base << "qop=auth" << setupURL
        << QStringList{ "The camera offered several logins (Digest SHA-512-256, Digest MD5); Digest MD5 was used." };
    const QString withoutScheme = "The camera's base URL (Content-Base) has no rtsp:// in front; it was completed.";
    QTest::newRow("base without scheme") << QByteArray() << QByteArray("127.0.0.1:PORT/stream/") << QString()
                                         << setupURL << QStringList{ withoutScheme };
    QTest::newRow("base that is a path") << QByteArray() << QByteArray("/stream/") << QString() << setupURL
                                         << QStringList{ withoutScheme };
    QTest::newRow("base with user info, under Digest")
        << "WWW-Authenticate: Digest " + offer + "\r\n"
        << QByteArray("rtsp://admin:pw@127.0.0.1:PORT/stream/") << "uri=\"" + setupURL + "\"" << setupURL
        << QStringList{ "The camera's URLs carry a user name and password; they are left out of the requests." };
    QTest::newRow("base without trailing slash")
        << QByteArray() << QByteArray("rtsp://127.0.0.1:PORT/stream") << QString() << setupURL << QStringList();
}

void TestCameraProbe::playsOddLoginsAndBaseURLs()
{
    QFETCH(QByteArray, challenges);
    QFETCH(QByteArray, contentBase);
    QFETCH(QString, authorization);
    QFETCH(QString, setupURL);
    ScriptedCamera camera;
    const QString port = QString::number(camera.port());
    QProcess probe;
    startProbe(probe, { "--json", "--user", "admin", "--password-stdin", camera.url() }, "pw\n");
    QVERIFY(playLoginAndBaseCamera(camera, challenges, contentBase.replace("PORT", port.toLatin1())));
    const ProbeRun run = finishProbe(probe);
    QCOMPARE(run.first("playing").value("codec").toString(), "H.264");

    const QString setup = camera.requests().filter(QRegularExpression("^SETUP ")).value(0);
    QCOMPARE(setup.section("\r\n", 0, 0), "SETUP " + setupURL.replace("PORT", port) + " RTSP/1.0");
    const QString authorizationLine = setup.section("\r\nAuthorization: ", 1).section("\r\n", 0, 0);
    QVERIFY2(authorizationLine.contains(authorization.replace("PORT", port)), qPrintable(authorizationLine));
    QVERIFY(!QString::fromUtf8(camera.received).contains("pw@"));
    QStringList notices;
    for (const QJsonObject &event : run.events) {
        if (event.value("event").toString() == "notice")
            notices << event.value("message").toString();
    }
    QTEST(notices, "notices");
}

// The two cameras of a row differ in codec, size and rate, so a value reported under the wrong
// stream's name shows up as a mismatch.
void TestCameraProbe::reportsBothStreams_data()
{
    QTest::addColumn<QStringList>("mainCamera"); // codec, width, height, fps
    QTest::addColumn<QStringList>("subCamera");
    QTest::newRow("H.265 main, H.264 sub")
        << QStringList{ "h265", "640", "360", "20" } << QStringList{ "h264", "320", "180", "10" };
    QTest::newRow("H.264 main, H.265 sub")
        << QStringList{ "h264", "480", "272", "15" } << QStringList{ "h265", "256", "144", "25" };
}

void TestCameraProbe::reportsBothStreams()
{
    QFETCH(QStringList, mainCamera);
    QFETCH(QStringList, subCamera);
    // Turns a row's four strings into server arguments. Both servers ask for the same password,
    // since the probe gets one user and password for the two streams.
    const auto start = [](const QStringList &c) {
        return QStringList{ "--codec", c[0],     "--width", c[1],     "--height", c[2],         "--fps",
                            c[3],      "--auth", "digest",  "--user", "admin",    "--password", "s3cret pass" };
    };
    TestCamera main(start(mainCamera));
    TestCamera sub(start(subCamera));
    QVERIFY(!main.url.isEmpty() && !sub.url.isEmpty());

    const ProbeRun run =
        runProbe({ "--user", "admin", "--password-stdin", "--substream", sub.url, main.url }, "s3cret pass\n");
    QCOMPARE(run.exitCode, 0);
    // Pairs each stream name in the output with the camera behind it and runs the same checks on
    // both.
    for (const auto &[stream, camera] : { std::pair{ "main", mainCamera }, std::pair{ "sub", subCamera } }) {
        const QList<QJsonObject> summaries = eventsOf(run, "summary", stream);
        QCOMPARE(summaries.size(), 1);
        const QJsonObject &summary = summaries.first();
        QCOMPARE(summary.value("codec").toString(), camera[0] == "h264" ? "H.264" : "H.265");
        QCOMPARE(summary.value("width").toInt(), camera[1].toInt());
        QCOMPARE(summary.value("height").toInt(), camera[2].toInt());
        QCOMPARE(summary.value("fps").toDouble(), camera[3].toDouble());
        QVERIFY(!summary.contains("failed"));
        // Each stream's pictures are reported under its own name.
        const QList<QJsonObject> pictures = eventsOf(run, "picture", stream);
        // Neither --frames nor --duration is given, so this also fixes the default of ten pictures
        // for each stream.
        QCOMPARE(pictures.size(), 10);
        for (const QJsonObject &picture : pictures)
            QCOMPARE(picture.value("width").toInt(), camera[1].toInt());
    }
}

void TestCameraProbe::reportsTheStreamThatFails_data()
{
    QTest::addColumn<QString>("failing"); // the stream's name
    QTest::addColumn<QString>("cause"); // "password" or "path"
    QTest::addColumn<QString>("failure");
    QTest::newRow("sub-stream refuses the password") << "sub"
                                                     << "password"
                                                     << "Wrong username or password";
    QTest::newRow("main stream not found") << "main"
                                           << "path"
                                           << "Camera answered DESCRIBE with 404 Not Found";
}

void TestCameraProbe::reportsTheStreamThatFails()
{
    QFETCH(QString, failing);
    QFETCH(QString, cause);
    QFETCH(QString, failure);
    const auto camera = [](const QString &password) {
        return QStringList{ "--width", "160", "--height", "90", "--auth", "digest", "--password", password };
    };
    TestCamera good(camera("pw"));
    TestCamera otherPassword(camera("other"));
    QVERIFY(!good.url.isEmpty() && !otherPassword.url.isEmpty());
    const QString broken = cause == "password" ? otherPassword.url : good.url + "-missing";
    const QString working = failing == "main" ? "sub" : "main";
    const QString mainURL = failing == "main" ? broken : good.url;
    const QString subURL = failing == "sub" ? broken : good.url;

    const ProbeRun run = runProbe({ "--user", "admin", "--password-stdin", "--substream", subURL, mainURL }, "pw\n");
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.lastErrorLine, (failing == "main" ? "Main stream: " : "Sub-stream: ") + failure);
    QCOMPARE(eventsOf(run, "failed", failing).value(0).value("message").toString(), failure);
    const QJsonObject failed = eventsOf(run, "summary", failing).value(0);
    QCOMPARE(failed.value("failed").toString(), failure);
    QVERIFY(!failed.contains("width"));
    const QJsonObject played = eventsOf(run, "summary", working).value(0);
    QCOMPARE(played.value("codec").toString(), "H.264");
    QCOMPARE(played.value("width").toInt(), 160);
    QCOMPARE(played.value("height").toInt(), 90);
    QVERIFY(!played.contains("failed"));
}

// No camera is started for these rows: the probe has to refuse the arguments by themselves. The
// second row shows that --onvif doesn't stand in for the main stream's URL.
void TestCameraProbe::badUsageSaysWhy_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");
    const QString substreamAlone = QStringLiteral("tovlane-probe: --substream goes with the main stream's URL");
    QTest::newRow("sub-stream without main stream")
        << QStringList{ "--substream", "rtsp://127.0.0.1:1/sub" } << substreamAlone;
    QTest::newRow("sub-stream with --onvif")
        << QStringList{ "--substream", "rtsp://127.0.0.1:1/sub", "--onvif", "127.0.0.1" } << substreamAlone;
    QTest::newRow("unknown decoder") << QStringList{ "--decoder", "gpu", "rtsp://127.0.0.1:1/main" }
                                     << "tovlane-probe: bad value for --decoder";
}

void TestCameraProbe::badUsageSaysWhy()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    QProcess probe;
    startProbe(probe, arguments);
    QVERIFY(probe.waitForFinished(30000));
    QCOMPARE(probe.exitCode(), 2);
    // Just the first line is compared, so more text may follow it. Standard output must stay
    // empty, so that a program reading it gets nothing to misread.
    QCOMPARE(QString::fromUtf8(probe.readAllStandardError().split('\n').first()), error);
    QVERIFY(probe.readAllStandardOutput().isEmpty());
}

// The same lack of a device has two outcomes: "auto" falls back to software and exits with 0,
// "vaapi" fails with 1. Asking for software gives no reason, since nothing was tried and missed.
void TestCameraProbe::namesTheDecoder_data()
{
    QTest::addColumn<QString>("decoder");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("reason");
    const QString noDevice = QStringLiteral("no graphics device: no render node in /dev/dri");
    QTest::newRow("auto") << "auto" << 0 << noDevice;
    QTest::newRow("software") << "software" << 0 << QString();
    QTest::newRow("vaapi") << "vaapi" << 1 << noDevice;
}

// On a machine without a graphics device, as the test machines are.
void TestCameraProbe::namesTheDecoder()
{
    QFETCH(QString, decoder);
    QFETCH(int, exitCode);
    QFETCH(QString, reason);
    // The expected reasons hold only where there is no render node, so other machines skip the
    // test instead of failing it.
    if (!VaapiDecoder::renderNodes(QStringLiteral("/dev/dri")).isEmpty())
        QSKIP("this machine has a graphics device");
    TestCamera camera({});
    QVERIFY(!camera.url.isEmpty());

    const ProbeRun run = runProbe({ "--decoder", decoder, "--frames", "2", camera.url });
    QCOMPARE(run.exitCode, exitCode);
    // In each row the event names the software decoder, even where VA-API was demanded; there the
    // reason turns up again in the failure below.
    const QJsonObject used = run.first("decoder");
    QCOMPARE(used.value("name").toString(), "software");
    QCOMPARE(used.value("reason").toString(), reason);
    QVERIFY(!used.contains("driver"));
    if (exitCode == 0) {
        QCOMPARE(run.first("done").value("pictures").toInt(), 2);
        return;
    }
    const QString failure = "Hardware decoding is not available: " + reason + ".";
    QCOMPARE(run.first("failed").value("message").toString(), failure);
    QCOMPARE(run.lastErrorLine, failure);
    QCOMPARE(run.first("done").value("pictures").toInt(), 0);
}

void TestCameraProbe::playsARecordedStreamInALoop_data()
{
    QTest::addColumn<QString>("codec");
    QTest::addColumn<QString>("file");
    QTest::newRow("H.264") << "h264"
                           << "h264-high-64x48-moving.h264";
    QTest::newRow("H.265") << "h265"
                           << "h265-64x48-moving.h265";
}

void TestCameraProbe::playsARecordedStreamInALoop()
{
    QFETCH(QString, codec);
    QFETCH(QString, file);
    // Twelve pictures in the file: forty pictures take it round three times.
    TestCamera camera({ "--codec", codec, "--fps", "50", "--file", QStringLiteral(TOVLANE_FIXTURES "/") + file });
    QVERIFY(!camera.url.isEmpty());

    // Three rounds make 36 pictures, so the last four come from a fourth. At 50 pictures a second
    // the whole run is 0.8 seconds of video.
    const ProbeRun run = runProbe({ "--frames", "40", camera.url });
    QCOMPARE(run.exitCode, 0);
    int pictures = 0;
    for (const QJsonObject &event : run.events) {
        if (event.value("event").toString() != "picture")
            continue;
        ++pictures;
        // The size must hold across the places where the file starts again, not just at the
        // beginning.
        QCOMPARE(event.value("width").toInt(), 64);
        QCOMPARE(event.value("height").toInt(), 48);
    }
    QCOMPARE(pictures, 40);
}

void TestCameraProbe::asksAnOnvifCamera_data()
{
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("failure");

    // The empty failure matches the "" that an absent failed event yields, so this row also checks
    // that nothing failed.
    QTest::newRow("right password") << QByteArray("s3cret pass\n") << 0 << "";
    QTest::newRow("wrong password") << QByteArray("wrong\n") << 1 << "The camera refused the user name or password.";
}

void TestCameraProbe::asksAnOnvifCamera()
{
    QFETCH(QByteArray, password);
    QFETCH(int, exitCode);
    QFETCH(QString, failure);

    ScriptedOnvifDevice camera(
        { "--name", "Back Yard", "--password", "s3cret pass", "--stream-url", "rtsp://127.0.0.1:8554/live" });
    QVERIFY(!camera.deviceService.isEmpty());
    const QString hostAndPort = QUrl(camera.deviceService).authority();
    const ProbeRun run = runProbe({ "--onvif", hostAndPort, "--user", "admin", "--password-stdin" }, password);
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(run.first("failed").value("message").toString(), failure);
    if (exitCode != 0) {
        QCOMPARE(run.lastErrorLine, failure);
        return;
    }
    QCOMPARE(run.first("device").value("name").toString(), "Back Yard");
    QList<QJsonObject> profiles;
    for (const QJsonObject &event : run.events) {
        if (event.value("event") == "profile")
            profiles.append(event);
    }
    // The order counts: the main profile comes first and the sub-profile second, and their stream
    // URLs must not be mixed up.
    QCOMPARE(profiles.size(), 2);
    QCOMPARE(profiles[0].value("name").toString(), "mainStream");
    QCOMPARE(profiles[0].value("codec").toString(), "H264");
    QCOMPARE(profiles[0].value("width").toInt(), 640);
    QCOMPARE(profiles[0].value("height").toInt(), 360);
    QCOMPARE(profiles[0].value("stream_url").toString(), "rtsp://127.0.0.1:8554/live");
    QCOMPARE(profiles[1].value("stream_url").toString(), "rtsp://127.0.0.1:8554/live?profile=sub");
}

void TestCameraProbe::discoversOnvifCameras()
{
    ScriptedOnvifDevice camera({ "--name", "Back Yard" });
    QVERIFY(!camera.discoveryAddress.isEmpty());
    // The search is sent to the address where the scripted device listens, so the result doesn't
    // depend on cameras in the network around the test machine.
    const ProbeRun run = runProbe({ "--discover", "--discover-at", camera.discoveryAddress });
    QCOMPARE(run.exitCode, 0);
    const QJsonObject found = run.first("found");
    QCOMPARE(found.value("name").toString(), "Back Yard");
    QCOMPARE(found.value("host").toString(), "127.0.0.1");
    QCOMPARE(found.value("service").toString(), camera.deviceService);
    // Exactly one device: answers from the same camera must not be counted twice.
    QCOMPARE(run.first("done").value("devices").toInt(), 1);
}

// Each message on a line of its own with its time, topic, source and data;
// the subscription ended when the run does.
void TestCameraProbe::followsOnvifEvents()
{
    ScriptedOnvifDevice camera({ "--password", "s3cret pass", "--motion-at", "0.2" });
    QVERIFY(!camera.deviceService.isEmpty());
    const QString hostAndPort = QUrl(camera.deviceService).authority();
    const ProbeRun run = runProbe(
        { "--onvif-events", hostAndPort, "--user", "admin", "--password-stdin", "--duration", "2" }, "s3cret pass\n");
    QCOMPARE(run.exitCode, 0);
    QList<QJsonObject> events;
    for (const QJsonObject &event : run.events) {
        if (event.value("event") == "event")
            events.append(event);
    }
    QCOMPARE(events.size(), 2);
    QCOMPARE(events[0].value("operation").toString(), "Initialized");
    QVERIFY(!events[0].contains("starts"));
    QCOMPARE(events[1].value("topic").toString(), "tns1:RuleEngine/CellMotionDetector/Motion");
    QCOMPARE(events[1].value("operation").toString(), "Changed");
    QCOMPARE(events[1].value("data").toObject().value("IsMotion").toString(), "true");
    QCOMPARE(events[1].value("source").toObject().value("VideoSourceConfigurationToken").toString(), "video");
    QCOMPARE(events[1].value("starts").toString(), "motion");
    QVERIFY(QDateTime::fromString(events[1].value("time").toString(), Qt::ISODateWithMs).isValid());
    QCOMPARE(run.first("done").value("events").toInt(), 2);
    QVERIFY(camera.calls().contains("Unsubscribe 1"));
}

void TestCameraProbe::snapshotIntoAMissingFolderSaysWhy()
{
    TestCamera camera({ "--width", "160", "--height", "90" });
    QVERIFY(!camera.url.isEmpty());
    QTemporaryDir folder;
    // The temporary folder exists but "missing" inside it doesn't, so writing the file must fail.
    // The probe is expected to pass on the system's own reason and not to create the folder.
    const QString snapshot = folder.filePath("missing/out.png");

    const ProbeRun run = runProbe({ "--snapshot", snapshot, camera.url });
    QCOMPARE(run.exitCode, 1);
    const QString why = "Can't save the snapshot to " + snapshot + ": No such file or directory";
    QCOMPARE(run.first("failed").value("message").toString(), why);
    QCOMPARE(run.lastErrorLine, why);
    // No snapshot event, because that would tell a reader of the JSON that the file is there.
    QVERIFY(run.first("snapshot").isEmpty());
}

void TestCameraProbe::signalEndsWithTeardown_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
}

void TestCameraProbe::signalEndsWithTeardown()
{
    QFETCH(int, signalNumber);
    ScriptedCamera camera;
    QProcess probe;
    // Ten minutes is far longer than the test waits anywhere, so it must be the signal that ends
    // the probe.
    startProbe(probe, { "--json", "--duration", "600", camera.url() });
    QVERIFY(camera.answerPlainHandshake());
    QByteArray output;
    // Reading empties the process's buffer, so the pieces are collected: the word may arrive split
    // over two reads, and the last check needs the earlier output as well. Waiting for it also
    // ensures that a session exists before the signal is sent.
    QVERIFY(QTest::qWaitFor([&] {
        output += probe.readAllStandardOutput();
        return output.contains("\"playing\"");
    }));

    QCOMPARE(::kill(pid_t(probe.processId()), signalNumber), 0);
    // The handshake took four requests, so the fifth, at index 4, is the one the signal caused.
    QVERIFY(camera.waitForRequests(5));
    QVERIFY(camera.requests().at(4).startsWith("TEARDOWN "));
    QTRY_COMPARE(probe.state(), QProcess::NotRunning); // may have ended while the requests were awaited
    // A process that dies of an unhandled signal counts as a crash in QProcess. A normal exit with
    // code 0 shows that the probe caught the signal and finished in order.
    QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
    QCOMPARE(probe.exitCode(), 0);
    // Adds what was written after the signal to what was read before; the closing report must come
    // even when the run is cut short.
    QVERIFY((output + probe.readAllStandardOutput()).contains("\"done\""));
}

QTEST_GUILESS_MAIN(TestCameraProbe)
#include "tst_camera_probe.moc"
