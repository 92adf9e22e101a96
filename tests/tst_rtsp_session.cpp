// The session with no I/O: each camera's script is played whole and with
// every turn split at every byte, which must make no difference; and its time
// limits, reconnects and wake-ups, on a clock the test holds.

#include "rtsp/RTSPSession.h"
#include "support/Bytes.h"
#include "support/HandshakeScript.h"

#include <QRegularExpression>
#include <QTest>

namespace {

constexpr qint64 origin = 1'000'000;

// One turn of the camera: bytes in which "CSEQ" stands for the number of the
// latest request.
QByteArray answer(const QByteArray &status, const QByteArray &headers = {}, const QByteArray &body = {})
{
    QByteArray text = "RTSP/1.0 " + status + "\r\nCSeq: CSEQ\r\n" + headers;
    if (!body.isEmpty())
        text += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return text + "\r\n" + body;
}

QByteArray challenge(const QByteArray &parameters)
{
    return "WWW-Authenticate: " + parameters + "\r\n";
}

QString rendered(const RTSPSession::Output &output)
{
    if (const auto *send = std::get_if<RTSPSession::Send>(&output)) {
        const QString text = QString::fromUtf8(send->bytes);
        QString line = QStringLiteral("→ ") + text.left(text.indexOf(QLatin1String(" RTSP/1.0")));
        static const QRegularExpression authorization(QStringLiteral("Authorization: (\\S+)([^\r]*)"));
        static const QRegularExpression algorithm(QStringLiteral("algorithm=\"?([^\",]+)"));
        static const QRegularExpression nonce(QStringLiteral("nonce=\"([^\"]*)\""));
        const QRegularExpressionMatch match = authorization.match(text);
        if (match.hasMatch()) {
            QStringList parts{ match.captured(1) };
            for (const QRegularExpression *parameter : { &algorithm, &nonce }) {
                if (const QRegularExpressionMatch found = parameter->match(match.captured(2)); found.hasMatch())
                    parts << found.captured(1);
            }
            line += QStringLiteral(" [%1]").arg(parts.join(u' '));
        }
        return line;
    }
    if (const auto *close = std::get_if<RTSPSession::Close>(&output))
        return close->afterTeardown ? QStringLiteral("close after TEARDOWN") : QStringLiteral("close");
    if (std::holds_alternative<RTSPSession::Connect>(output))
        return QStringLiteral("connect");
    if (std::holds_alternative<RTSPSession::Connected>(output))
        return QStringLiteral("connected");
    if (const auto *answered = std::get_if<RTSPSession::Answered>(&output))
        return QStringLiteral("← %1 %2").arg(answered->method).arg(answered->response.status);
    if (const auto *playing = std::get_if<RTSPSession::Playing>(&output))
        return QStringLiteral("playing ") + videoCodecText(playing->codec);
    if (const auto *unit = std::get_if<RTSPSession::Unit>(&output)) {
        QStringList nalus;
        for (const QByteArray &nalu : unit->unit.nalus)
            nalus << QString::fromLatin1(nalu.toHex());
        return QStringLiteral("unit %1: %2").arg(unit->unit.timestamp).arg(nalus.join(u' '));
    }
    if (const auto *noticed = std::get_if<RTSPSession::Noticed>(&output))
        return QStringLiteral("notice: ") + noticed->notice.text;
    return QStringLiteral("failed: ") + std::get<RTSPSession::Failed>(output).error.errorDescription();
}

struct Script {
    QString url = QStringLiteral("rtsp://cam.local:8554/live");
    std::optional<QString> username;
    std::optional<QString> password;
    QByteArrayList turns;
};

Script camera(const QByteArrayList &turns)
{
    Script script;
    script.turns = turns;
    return script;
}

// A camera whose user knows its name and password.
Script loggingIn(const QByteArrayList &turns)
{
    Script script = camera(turns);
    script.username = QStringLiteral("admin");
    script.password = QStringLiteral("s3cret");
    return script;
}

// Plays the script, each turn cut in two at `cut` (whole when 0), and
// returns everything the session put out.
QStringList run(const Script &script, qsizetype cut)
{
    const std::optional<RTSPEndpoint> endpoint =
        RTSPEndpoint::fromURL(QUrl(script.url), script.username, script.password);
    Q_ASSERT(endpoint);
    RTSPSession session(*endpoint, origin);
    QStringList outputs;
    QByteArray latestCSeq;
    const auto collect = [&] {
        for (const RTSPSession::Output &output : session.takeOutputs()) {
            if (const auto *send = std::get_if<RTSPSession::Send>(&output)) {
                const QByteArray &bytes = send->bytes;
                const qsizetype at = bytes.indexOf("CSeq: ") + 6;
                latestCSeq = bytes.mid(at, bytes.indexOf("\r\n", at) - at);
            }
            outputs << rendered(output);
        }
    };
    session.start(origin);
    session.connected(origin);
    collect();
    for (QByteArray turn : script.turns) {
        turn.replace("CSEQ", latestCSeq);
        if (cut > 0 && cut < turn.size()) {
            session.received(origin, QByteArrayView(turn).first(cut));
            collect();
            session.received(origin, QByteArrayView(turn).sliced(cut));
        } else {
            session.received(origin, turn);
        }
        collect();
    }
    return outputs;
}

// What a run puts out but the trace: requests, media, notices and the end.
QStringList essentials(const QStringList &outputs)
{
    QStringList kept;
    for (const QString &output : outputs) {
        if (!output.startsWith(u'←') && output != u"connected")
            kept << output;
    }
    return kept;
}

const QByteArray setupAnswer = answer("200 OK", defaultSetupHeaders);

QByteArray describeAnswer(const QByteArray &base, const QByteArray &description = h264Description)
{
    return answer("200 OK", base.isEmpty() ? QByteArray() : "Content-Base: " + base + "\r\n", description);
}

QByteArray h265Description(const QByteArray &fmtp = {})
{
    return "v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H265/90000\r\n"
           "a=fmtp:96 sprop-vps=QAEMAf//AWAAAAMAAAMAAAMAAAMAlqwJ;sprop-sps=QgEBAWAAAAMAAAMAAAMAAAMAlqADwIAQ5Za5JMm"
           "vAQAAAwABAAADAB6A;sprop-pps=RAHA8vA8kA=="
        + fmtp + "\r\na=control:track1\r\n";
}

// The walk to PLAY for an H.264 camera without credentials, then `media`.
QByteArrayList playing(const QByteArray &describe, const QByteArrayList &media = {})
{
    return QByteArrayList{ answer("200 OK"), describe, setupAnswer, answer("200 OK") } + media;
}

const QStringList walk{
    "connect",
    "→ OPTIONS rtsp://cam.local:8554/live",
    "→ DESCRIBE rtsp://cam.local:8554/live",
    "→ SETUP rtsp://cam.local:8554/live/track1",
    "→ PLAY rtsp://cam.local:8554/live/",
};
const QString h264ParameterSets = QStringLiteral("unit 0: 6742001e95a8280f69b808080810 68ce3c80");

} // namespace

Q_DECLARE_METATYPE(Script)

class TestRTSPSession : public QObject {
    Q_OBJECT
private slots:
    void cameras_data();
    void cameras();
    void limitsAndWakeUps_data();
    void limitsAndWakeUps();
    void stop_data();
    void stop();
};

void TestRTSPSession::cameras_data()
{
    QTest::addColumn<Script>("script");
    QTest::addColumn<QStringList>("expected");

    const QByteArray idr = interleaved(0, rtpPacket(1, 3000, true, QByteArray::fromHex("6588")));
    QTest::newRow("plain") << camera(playing(describeAnswer("rtsp://cam.local:8554/live/"), { idr }))
                           << walk + QStringList{ h264ParameterSets, "playing H.264", "unit 3000: 6588" };

    const Script digest = loggingIn({ answer("401 Unauthorized", challenge("Digest realm=\"c\", nonce=\"first\"")),
                                      answer("200 OK"), describeAnswer("rtsp://cam.local:8554/live/"),
                                      answer("401 Unauthorized", challenge("Digest realm=\"c\", nonce=\"second\"")),
                                      setupAnswer, answer("200 OK") });
    QTest::newRow("a fresh nonce on SETUP after an authorized DESCRIBE")
        << digest
        << QStringList{ "connect",
                        "→ OPTIONS rtsp://cam.local:8554/live",
                        "→ OPTIONS rtsp://cam.local:8554/live [Digest first]",
                        "→ DESCRIBE rtsp://cam.local:8554/live [Digest first]",
                        "→ SETUP rtsp://cam.local:8554/live/track1 [Digest first]",
                        "→ SETUP rtsp://cam.local:8554/live/track1 [Digest second]",
                        "→ PLAY rtsp://cam.local:8554/live/ [Digest second]",
                        h264ParameterSets,
                        "playing H.264" };

    Script refusedTwice = digest;
    refusedTwice.turns[4] = answer("401 Unauthorized", challenge("Digest realm=\"c\", nonce=\"third\""));
    QTest::newRow("a second 401 to the same request")
        << refusedTwice
        << QStringList{ "connect",
                        "→ OPTIONS rtsp://cam.local:8554/live",
                        "→ OPTIONS rtsp://cam.local:8554/live [Digest first]",
                        "→ DESCRIBE rtsp://cam.local:8554/live [Digest first]",
                        "→ SETUP rtsp://cam.local:8554/live/track1 [Digest first]",
                        "→ SETUP rtsp://cam.local:8554/live/track1 [Digest second]",
                        "close",
                        "failed: Wrong username or password" };

    const auto challenged = [](const QByteArray &challenges) {
        return loggingIn({ answer("401 Unauthorized", challenges) });
    };
    QTest::newRow("several challenges, Basic first")
        << challenged(challenge("Basic realm=\"c\"") + challenge("Digest realm=\"c\", nonce=\"n\", algorithm=MD5")
                      + challenge("Digest realm=\"c\", nonce=\"n\", algorithm=SHA-256"))
        << QStringList{ "connect", "→ OPTIONS rtsp://cam.local:8554/live",
                        "notice: The camera offered several logins (Basic, Digest MD5, Digest SHA-256); Digest SHA-256 "
                        "was used.",
                        "→ OPTIONS rtsp://cam.local:8554/live [Digest SHA-256 n]" };
    QTest::newRow("several challenges in one header")
        << challenged(challenge("Digest realm=\"c\", nonce=\"n\", algorithm=MD5-sess, qop=\"auth-int, auth\", "
                                "Basic realm=\"c\""))
        << QStringList{ "connect", "→ OPTIONS rtsp://cam.local:8554/live",
                        "notice: The camera offered several logins (Digest MD5-sess, Basic); Digest MD5-sess was used.",
                        "→ OPTIONS rtsp://cam.local:8554/live [Digest MD5-sess n]" };
    QTest::newRow("SHA-256-sess") << challenged(challenge("Digest realm=\"c\", nonce=\"n\", algorithm=SHA-256-sess"))
                                  << QStringList{ "connect", "→ OPTIONS rtsp://cam.local:8554/live",
                                                  "→ OPTIONS rtsp://cam.local:8554/live [Digest SHA-256-sess n]" };

    const auto based = [](const QStringList &notices, const QString &setup, const QString &play) {
        return QStringList{ "connect", "→ OPTIONS rtsp://cam.local:8554/live", "→ DESCRIBE rtsp://cam.local:8554/live" }
        + notices + QStringList{ "→ SETUP " + setup, "→ PLAY " + play, h264ParameterSets, "playing H.264" };
    };
    QTest::newRow("a base without a scheme")
        << camera(playing(describeAnswer("cam.local:8554/live/")))
        << based({ "notice: The camera's base URL (Content-Base) has no rtsp:// in front; it was completed." },
                 "rtsp://cam.local:8554/live/track1", "rtsp://cam.local:8554/live/");
    QTest::newRow("a base with user info")
        << camera(playing(describeAnswer("rtsp://admin:s3cret@cam.local:8554/live/")))
        << based({ "notice: The camera's URLs carry a user name and password; they are left out of the requests." },
                 "rtsp://cam.local:8554/live/track1", "rtsp://cam.local:8554/live/");
    QTest::newRow("a base without a trailing slash")
        << camera(playing(describeAnswer("rtsp://cam.local:8554/live")))
        << based({}, "rtsp://cam.local:8554/live/track1", "rtsp://cam.local:8554/live");

    const QByteArrayList h265Walk{ answer("200 OK"), describeAnswer({}, h265Description()), setupAnswer,
                                   answer("200 OK") };
    const QString h265ParameterSets = QStringLiteral(
        "unit 0: 40010c01ffff01600000030000030000030000030096ac09 "
        "42010101600000030000030000030000030096a003c08010e596b924c9af010000030001000003001e80 4401c0f2f03c90");
    const auto h265 = [&](const QByteArrayList &media, const QByteArray &fmtp = {}) {
        QByteArrayList turns = h265Walk;
        turns[1] = describeAnswer({}, h265Description(fmtp));
        return camera(turns + media);
    };
    const QStringList h265Played{ "connect", "→ OPTIONS rtsp://cam.local:8554/live",
                                  "→ DESCRIBE rtsp://cam.local:8554/live", "→ SETUP rtsp://cam.local:8554/live/track1",
                                  "→ PLAY rtsp://cam.local:8554/live" };
    const auto h265Picture = [](quint16 sequence, quint32 timestamp, const QByteArray &payload) {
        return interleaved(0, rtpPacket(sequence, timestamp, true, payload));
    };
    // An IDR slice (type 19) as one fragmentation unit with both its start and end bits.
    QTest::newRow("H.265 fragment with start and end")
        << h265({ h265Picture(1, 90, bytes({ 98, 1, 0xC0 | 19, 0xAF })) })
        << h265Played + QStringList{ h265ParameterSets, "playing H.265", "unit 90: 2601af" };
    const QByteArray aggregated = bytes({ 96, 1, 0, 3, 0x26, 1, 0xAA, 0, 3, 0x02, 1, 0xBB });
    QTest::newRow("H.265 aggregation packet") << h265({ h265Picture(1, 90, aggregated) })
                                              << h265Played
            + QStringList{ h265ParameterSets, "playing H.265",
                           "notice: The camera packs several H.265 NAL units into one packet.",
                           "unit 90: 2601aa 0201bb" };
    QTest::newRow("H.265 decoding order numbers")
        << h265({ h265Picture(1, 90, bytes({ 96, 1, 0, 5, 0, 3, 0x26, 1, 0xAA, 0, 0, 3, 0x02, 1, 0xBB })) },
                ";sprop-max-don-diff=1")
        << QStringList{ "connect",
                        "→ OPTIONS rtsp://cam.local:8554/live",
                        "→ DESCRIBE rtsp://cam.local:8554/live",
                        "notice: The session description announces decoding order numbers (sprop-max-don-diff=1); "
                        "they are stripped, and NAL units are decoded in the order they arrive.",
                        "→ SETUP rtsp://cam.local:8554/live/track1",
                        "→ PLAY rtsp://cam.local:8554/live",
                        h265ParameterSets,
                        "playing H.265",
                        "notice: The camera packs several H.265 NAL units into one packet.",
                        "unit 90: 2601aa 0201bb" };
    QTest::newRow("fragments whose start never came")
        << h265({ h265Picture(1, 90, bytes({ 98, 1, 0x40 | 19, 0xAF })),
                  h265Picture(2, 180, bytes({ 98, 1, 0xC0 | 19, 0xBF })) })
        << h265Played
            + QStringList{ h265ParameterSets, "playing H.265",
                           "notice: Video packets carry pieces of fragmented NAL units whose start "
                           "never came; they are dropped with their picture.",
                           "unit 180: 2601bf" };
    QTest::newRow("timestamps that wrap past 2^32")
        << camera(playing(describeAnswer("rtsp://cam.local:8554/live/"),
                          { interleaved(0, rtpPacket(1, 0xFFFFFFA0, true, QByteArray::fromHex("6588"))),
                            interleaved(0, rtpPacket(2, 0x10, true, QByteArray::fromHex("4101"))) }))
        << walk + QStringList{ h264ParameterSets, "playing H.264", "unit 4294967200: 6588", "unit 16: 4101" };
    QTest::newRow("frames on a channel never set up, and before PLAY") << camera(
        QByteArrayList{ answer("200 OK"), describeAnswer("rtsp://cam.local:8554/live/"), setupAnswer,
                        interleaved(0, rtpPacket(1, 1000, true, QByteArray::fromHex("6588"))) + answer("200 OK"),
                        interleaved(5, "x"), idr })
                                                                       << walk
            + QStringList{
                  "notice: The camera sent interleaved data before it answered PLAY.",
                  "unit 1000: 6588",
                  h264ParameterSets,
                  "playing H.264",
                  "notice: The camera sent data on interleaved channel 5, which was not set up; it was ignored.",
                  "unit 3000: 6588"
              };
    QTest::newRow("answers without a CSeq or with an unknown one")
        << camera(QByteArrayList{ "RTSP/1.0 200 OK\r\n\r\n", "RTSP/1.0 200 OK\r\nCSeq: 99\r\n\r\n",
                                  describeAnswer("rtsp://cam.local:8554/live/") })
        << QStringList{ "connect",
                        "→ OPTIONS rtsp://cam.local:8554/live",
                        "notice: The camera sent a response without a CSeq; it was taken as the answer to the oldest "
                        "open request.",
                        "→ DESCRIBE rtsp://cam.local:8554/live",
                        "notice: The camera sent a response with CSeq 99, which answers no open request; it was "
                        "ignored.",
                        "→ SETUP rtsp://cam.local:8554/live/track1" };
    QTest::newRow("DESCRIBE refused") << camera({ answer("200 OK"), answer("404 Not Found") })
                                      << QStringList{ "connect", "→ OPTIONS rtsp://cam.local:8554/live",
                                                      "→ DESCRIBE rtsp://cam.local:8554/live", "close",
                                                      "failed: Camera answered DESCRIBE with 404 Not Found" };
    QTest::newRow("a body over the limit")
        << camera({ "RTSP/1.0 200 OK\r\nCSeq: 1\r\nContent-Length: 2000000\r\n\r\n" })
        << QStringList{ "connect", "→ OPTIONS rtsp://cam.local:8554/live", "close",
                        "failed: Malformed response from camera" };
}

void TestRTSPSession::cameras()
{
    QFETCH(Script, script);
    const QStringList whole = run(script, 0);
    QTEST(essentials(whole), "expected");
    qsizetype longest = 0;
    for (const QByteArray &turn : script.turns)
        longest = std::max(longest, turn.size());
    for (qsizetype cut = 1; cut < longest; ++cut) {
        const QStringList split = run(script, cut);
        QVERIFY2(split == whole, qPrintable(QStringLiteral("cut at %1:\n%2").arg(cut).arg(split.join(u'\n'))));
    }
}

namespace {

enum class Reached { connecting, handshaking, playing };
enum class Camera { silent, failingToConnect, chatty };

RTSPEndpoint plainEndpoint()
{
    return *RTSPEndpoint::fromURL(QUrl(QStringLiteral("rtsp://cam.local:8554/live")), {}, {});
}

// Starts the session and takes it to `reached`, SETUP answered with
// `setupHeaders`; what it put out on the way is dropped.
void bringTo(RTSPSession &session, Reached reached, const QByteArray &setupHeaders)
{
    session.start(origin);
    if (reached != Reached::connecting)
        session.connected(origin);
    if (reached == Reached::playing) {
        const QByteArrayList turns{ answer("200 OK"), describeAnswer("rtsp://cam.local:8554/live/"),
                                    answer("200 OK", setupHeaders), answer("200 OK") };
        for (int i = 0; i < turns.size(); ++i)
            session.received(origin, QByteArray(turns[i]).replace("CSEQ", QByteArray::number(i + 1)));
    }
    session.takeOutputs();
}

// Runs a session on nothing but its own wake-ups until `until` ms, and
// returns what it put out, each with the time since the start.
QStringList wakeUps(Reached reached, Camera camera, const QByteArray &sessionHeader, qint64 until)
{
    RTSPSession session(plainEndpoint(), origin);
    bringTo(session, reached, "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n" + sessionHeader);
    if (camera == Camera::failingToConnect)
        session.connectFailed(origin, NetworkError::ofSocket(QAbstractSocket::HostNotFoundError));
    QStringList events;
    while (const std::optional<qint64> at = session.wakeAt()) {
        if (*at > origin + until)
            break;
        session.advance(*at);
        for (const RTSPSession::Output &output : session.takeOutputs()) {
            const QString event = rendered(output);
            events << QString::number(*at - origin) + QLatin1Char(' ') + event;
            if (camera == Camera::failingToConnect && event == u"connect")
                session.connectFailed(*at, NetworkError::ofSocket(QAbstractSocket::HostNotFoundError));
        }
        if (camera == Camera::chatty)
            session.received(*at, interleaved(1, "rtcp"));
    }
    return events;
}

} // namespace

void TestRTSPSession::limitsAndWakeUps_data()
{
    QTest::addColumn<Reached>("reached");
    QTest::addColumn<Camera>("camera");
    QTest::addColumn<QByteArray>("sessionHeader");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("never connected") << Reached::connecting << Camera::silent << QByteArray()
                                     << QStringList{ "10001 close", "10001 failed: Can't reach cam.local:8554" };
    QStringList reconnects;
    for (qint64 at = 1000; at <= 10000; at += 1000)
        reconnects << QString::number(at) + QStringLiteral(" connect");
    QTest::newRow("a connection made again each second")
        << Reached::connecting << Camera::failingToConnect << QByteArray()
        << reconnects + QStringList{ "10001 close", "10001 failed: Can't reach cam.local:8554 — Host not found" };
    QTest::newRow("no answer to OPTIONS")
        << Reached::handshaking << Camera::silent << QByteArray()
        << QStringList{ "15001 close", "15001 failed: The camera stopped responding" };
    QTest::newRow("silent while playing")
        << Reached::playing << Camera::silent << QByteArray("Session: 1\r\n")
        << QStringList{ "10001 close", "10001 failed: The camera stopped responding" };
    QTest::newRow("keep-alive at half the session's timeout")
        << Reached::playing << Camera::chatty << QByteArray("Session: 1;timeout=20\r\n")
        << QStringList{ "10001 → GET_PARAMETER rtsp://cam.local:8554/live",
                        "20002 → GET_PARAMETER rtsp://cam.local:8554/live" };
    QTest::newRow("keep-alive at least every five seconds")
        << Reached::playing << Camera::chatty << QByteArray("Session: 1;timeout=4\r\n")
        << QStringList{ "5001 → GET_PARAMETER rtsp://cam.local:8554/live",
                        "10002 → GET_PARAMETER rtsp://cam.local:8554/live",
                        "15003 → GET_PARAMETER rtsp://cam.local:8554/live",
                        "20004 → GET_PARAMETER rtsp://cam.local:8554/live" };
}

// Woken only when it asks, the session still meets every limit on time.
void TestRTSPSession::limitsAndWakeUps()
{
    QFETCH(Reached, reached);
    QFETCH(Camera, camera);
    QFETCH(QByteArray, sessionHeader);
    QTEST(wakeUps(reached, camera, sessionHeader, 25'000), "expected");
}

void TestRTSPSession::stop_data()
{
    QTest::addColumn<Reached>("reached");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("connecting") << Reached::connecting << QStringList{ "close" };
    QTest::newRow("before SETUP") << Reached::handshaking << QStringList{ "close" };
    QTest::newRow("with a session") << Reached::playing
                                    << QStringList{ "→ TEARDOWN rtsp://cam.local:8554/live", "close after TEARDOWN" };
}

// A TEARDOWN only for a session the camera opened; nothing after the stop.
void TestRTSPSession::stop()
{
    QFETCH(Reached, reached);
    RTSPSession session(plainEndpoint(), origin);
    bringTo(session, reached, defaultSetupHeaders);
    session.stop(origin + 1);
    QStringList events;
    for (const RTSPSession::Output &output : session.takeOutputs())
        events << rendered(output);
    QTEST(events, "expected");
    session.advance(origin + 60'000);
    session.received(origin + 60'000, answer("200 OK").replace("CSEQ", "6"));
    QVERIFY(session.takeOutputs().isEmpty());
    QCOMPARE(session.wakeAt(), std::nullopt);
}

QTEST_GUILESS_MAIN(TestRTSPSession)
#include "tst_rtsp_session.moc"
