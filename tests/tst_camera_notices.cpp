// What a camera does oddly, named once per attempt: scripted cameras on the
// stand-in connection for each behaviour, one over a loopback socket, and the
// look at the video packets' RTP headers.

#include "rtsp/VideoPacketWatch.h"
#include "support/HandshakeScript.h"
#include "support/ScriptedCamera.h"

#include <QTest>

namespace {

using Scenario = std::function<void(FakeSetup &)>;

// Runs an RTSP client against scripted cameras and compares the notices it reports with exact
// lists. Each row of the main table holds a lambda that plays one camera on a FakeSetup; the test
// body runs it and then compares everything gathered in reports.notices, so an extra notice fails
// a row as surely as a missing one. The other tests repeat oddities within one session, send two
// of them through a socket, and hand pairs of packets straight to VideoPacketWatch. The helpers
// bring a setup to the state that a row starts from, or alter a packet.
const QByteArray shortSession = "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\nSession: 4F2A;timeout=4\r\n";
const QByteArray idr = QByteArray::fromHex("6588840021");

// Plays with a keep-alive every 5 seconds; the first one is the latest request.
void playUntilKeepAlive(FakeSetup &setup)
{
    play(setup, shortSession);
    // One millisecond past the interval, so that the request is due and open when the caller's
    // next answer arrives.
    setup.tickAt(5'001);
}

// Answers OPTIONS and then DESCRIBE, and leaves SETUP open. The fmtp text goes into the video
// section as it stands, so it must bring its own CR LF or it would run into the control line.
void describeWith(FakeSetup &setup, const QByteArray &fmtp)
{
    setup.connection->becomeReady();
    setup.answer("200 OK");
    setup.answer("200 OK", {},
                 "v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n" + fmtp + "a=control:track1\r\n");
}

// An H.265 track with complete parameter sets and `fmtp` besides, played.
void playH265(FakeSetup &setup, const QByteArray &fmtp = {})
{
    setup.connection->becomeReady();
    setup.answer("200 OK");
    setup.answer("200 OK", {},
                 "v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H265/90000\r\n"
                 "a=fmtp:96 sprop-vps=QAEMAf//;sprop-sps=QgEBAQ==;sprop-pps=RAHBcg=="
                     + fmtp + "\r\na=control:track1\r\n");
    setup.answer("200 OK", defaultSetupHeaders);
    setup.answer("200 OK");
}

const QByteArray idr265 = QByteArray::fromHex("2601af0021");

// DESCRIBE answered with the H.264 description under this Content-Base; SETUP is the latest request.
void describeUnder(FakeSetup &setup, const QByteArray &contentBase)
{
    setup.connection->becomeReady();
    setup.answer("200 OK");
    setup.answer("200 OK", "Content-Base: " + contentBase + "\r\n", h264Description);
}

// The top bit of the second byte is the RTP marker and is kept: 0xE0 (marker, type 96) with 97
// becomes 0x80 | 97 = 0xE1. A type above 127 would spill into the marker. The packet is taken by
// value, so the caller's stays as it was.
QByteArray withPayloadType(QByteArray packet, int payloadType)
{
    packet[1] = char((quint8(packet[1]) & 0x80) | payloadType);
    return packet;
}

} // namespace

// Lets the test table store and fetch the std::function. The macro specialises a Qt template, so
// it has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(Scenario)

class TestCameraNotices : public QObject {
    Q_OBJECT
private slots:
    void namesWhatTheCameraDoesOddly_data();
    void namesWhatTheCameraDoesOddly();
    void eachKindOnce();
    void overTheWire();
    void timestampSteps_data();
    void timestampSteps();
};

void TestCameraNotices::namesWhatTheCameraDoesOddly_data()
{
    QTest::addColumn<Scenario>("scenario");
    QTest::addColumn<QStringList>("notices");

    QTest::newRow("an ordinary camera") << Scenario([](FakeSetup &setup) {
        playUntilKeepAlive(setup);
        setup.answer("200 OK", "Session: 4F2A;timeout=4\r\n");
        // B-frames put the timestamps out of order by a few pictures, and the clock wraps around.
        for (quint32 timestamp : { 3000u, 9000u, 6000u, 0xFFFFF000u, 0x200u })
            setup.connection->deliver(interleaved(0, rtpPacket(1, timestamp, true, idr)) + interleaved(1, "\x80\xc8"));
    }) << QStringList();
    QTest::newRow("bare LF") << Scenario([](FakeSetup &setup) {
        setup.connection->becomeReady();
        setup.answer("200 OK", {}, {}, "\n");
    }) << QStringList{ "The camera ends its RTSP lines with a bare LF instead of CR LF." };
    QTest::newRow("bare CR") << Scenario([](FakeSetup &setup) {
        setup.connection->becomeReady();
        setup.answer("200 OK", "Public: OPTIONS\r\n", {}, "\r");
    }) << QStringList{ "The camera ends its RTSP lines with a bare CR instead of CR LF." };
    QTest::newRow("no CSeq")
        << Scenario([](FakeSetup &setup) {
               setup.connection->becomeReady();
               setup.connection->deliver("RTSP/1.0 200 OK\r\n\r\n");
               QCOMPARE(setup.connection->requestLines().last(), "DESCRIBE rtsp://cam.local:8554/live RTSP/1.0");
           })
        << QStringList{ "The camera sent a response without a CSeq; it was taken as the answer to the oldest open "
                        "request." };
    QTest::newRow("a CSeq not sent") << Scenario([](FakeSetup &setup) {
        setup.connection->becomeReady();
        setup.connection->deliver("RTSP/1.0 200 OK\r\nCSeq: 9\r\n\r\n");
        QCOMPARE(setup.connection->sent.size(), 1);
    }) << QStringList{ "The camera sent a response with CSeq 9, which answers no open request; it was ignored." };
    QTest::newRow("data before the PLAY answer") << Scenario([](FakeSetup &setup) {
        walkToPlay(setup);
        setup.connection->deliver(interleaved(0, rtpPacket(1, 3000, true, idr)));
        setup.answer("200 OK");
    }) << QStringList{ "The camera sent interleaved data before it answered PLAY." };
    QTest::newRow("keep-alive answered with an error") << Scenario([](FakeSetup &setup) {
        playUntilKeepAlive(setup);
        setup.answer("405 Method Not Allowed");
        QVERIFY(setup.reports.failures.isEmpty());
    }) << QStringList{ "The camera answered the keep-alive (GET_PARAMETER) with 405 Method Not Allowed." };
    QTest::newRow("session id changes") << Scenario([](FakeSetup &setup) {
        playUntilKeepAlive(setup);
        setup.answer("200 OK", "Session: 77AA\r\n");
        setup.tickAt(10'002);
        QVERIFY(setup.connection->sent.last().contains("\r\nSession: 4F2A\r\n"));
    }) << QStringList{ "The camera answered with another session id than SETUP gave; the one from SETUP is kept." };
    QTest::newRow("no parameter sets in the description") << Scenario([](FakeSetup &setup) {
        describeWith(setup, "a=fmtp:96 packetization-mode=1\r\n");
    }) << QStringList{ "The session description has no parameter sets for the video; they are taken from the stream." };
    QTest::newRow("no PPS in the description")
        << Scenario(
               [](FakeSetup &setup) { describeWith(setup, "a=fmtp:96 sprop-parameter-sets=Z0IAHpWoKA9puAgICBA=\r\n"); })
        << QStringList{ "The parameter sets in the session description are incomplete or unreadable; they are taken "
                        "from the stream." };
    QTest::newRow("timestamps go back") << Scenario([](FakeSetup &setup) {
        play(setup);
        setup.connection->deliver(interleaved(0, rtpPacket(1, 900000, true, idr))
                                  + interleaved(0, rtpPacket(2, 3000, true, idr)));
    }) << QStringList{ "The video's RTP timestamps went back from 900000 to 3000." };
    QTest::newRow("a channel not set up") << Scenario([](FakeSetup &setup) {
        play(setup);
        // A burst on channels never set up, with a picture behind it: it is dropped, the picture comes through.
        QByteArray burst;
        for (int i = 0; i < 2000; ++i)
            burst += interleaved(quint8(4 + i % 252), QByteArray(1000, '\x80'));
        setup.connection->deliver(burst + interleaved(0, rtpPacket(1, 3000, true, idr)));
        QCOMPARE(setup.reports.units.last().nalus, QByteArrayList{ idr });
    }) << QStringList{ "The camera sent data on interleaved channel 4, which was not set up; it was ignored." };
    QTest::newRow("a self-signed certificate") << Scenario([](FakeSetup &setup) {
        setup.connection->selfSigned = QStringLiteral("8E:10:2E");
        setup.connection->becomeReady();
    }) << QStringList{ "The camera's certificate is self-signed (SHA-256 8E:10:2E)." };
    QTest::newRow("fragments without start")
        << Scenario([](FakeSetup &setup) {
               play(setup);
               setup.connection->deliver(interleaved(0, rtpPacket(1, 3000, true, QByteArray::fromHex("7c45aabb")))
                                         + interleaved(0, rtpPacket(2, 6000, true, idr)));
               // After the description's parameter sets, only the whole picture.
               QCOMPARE(setup.reports.units.size(), 2);
               QCOMPARE(setup.reports.units[1].nalus, QByteArrayList{ idr });
           })
        << QStringList{ "Video packets carry pieces of fragmented NAL units whose start never came; they are dropped "
                        "with their picture." };
    QTest::newRow("H.265 aggregation packets") << Scenario([](FakeSetup &setup) {
        playH265(setup);
        setup.connection->deliver(interleaved(0, rtpPacket(1, 3000, true, QByteArray::fromHex("60010005") + idr265)));
        QCOMPARE(setup.reports.units.value(1).nalus, QByteArrayList{ idr265 });
    }) << QStringList{ "The camera packs several H.265 NAL units into one packet." };
    QTest::newRow("H.265 decoding order numbers")
        << Scenario([](FakeSetup &setup) {
               playH265(setup, ";sprop-max-don-diff=2");
               const QByteArray withDonl = idr265.first(2) + QByteArray::fromHex("0009") + idr265.sliced(2);
               setup.connection->deliver(interleaved(0, rtpPacket(1, 3000, true, withDonl)));
               QCOMPARE(setup.reports.units.value(1).nalus, QByteArrayList{ idr265 });
           })
        << QStringList{ "The session description announces decoding order numbers (sprop-max-don-diff=2); they are "
                        "stripped, and NAL units are decoded in the order they arrive." };
    QTest::newRow("an ordinary H.265 camera") << Scenario([](FakeSetup &setup) {
        playH265(setup, ";sprop-max-don-diff=0");
        setup.connection->deliver(interleaved(0, rtpPacket(1, 3000, true, idr265)));
        QCOMPARE(setup.reports.units.value(1).nalus, QByteArrayList{ idr265 });
    }) << QStringList();
    QTest::newRow("another payload type")
        << Scenario([](FakeSetup &setup) {
               play(setup);
               setup.connection->deliver(interleaved(0, withPayloadType(rtpPacket(1, 3000, true, idr), 97)));
               QCOMPARE(setup.client->accessUnitCount(), 0);
           })
        << QStringList{ "Video packets carry payload type 97, but the session description announced 96; they are "
                        "dropped." };
    QTest::newRow("several challenges")
        << Scenario([](FakeSetup &setup) {
               setup.connection->becomeReady();
               setup.answer("401 Unauthorized",
                            "WWW-Authenticate: Basic realm=\"c\"\r\n"
                            "WWW-Authenticate: Digest realm=\"c\", nonce=\"n\", Digest realm=\"c\", nonce=\"n\", "
                            "algorithm=SHA-256\r\n");
               QVERIFY(setup.connection->sent.last().contains("algorithm=SHA-256\r\n"));
           })
        << QStringList{ "The camera offered several logins (Basic, Digest MD5, Digest SHA-256); Digest SHA-256 was "
                        "used." };
    QTest::newRow("base URL without scheme") << Scenario([](FakeSetup &setup) {
        describeUnder(setup, "cam.local:8554/live/");
        QCOMPARE(setup.connection->requestLines().last(), "SETUP rtsp://cam.local:8554/live/track1 RTSP/1.0");
    }) << QStringList{ "The camera's base URL (Content-Base) has no rtsp:// in front; it was completed." };
    QTest::newRow("user info in the base URL") << Scenario([](FakeSetup &setup) {
        describeUnder(setup, "rtsp://admin:pw@cam.local:8554/live/");
        QCOMPARE(setup.connection->requestLines().last(), "SETUP rtsp://cam.local:8554/live/track1 RTSP/1.0");
    }) << QStringList{ "The camera's URLs carry a user name and password; they are left out of the requests." };
}

void TestCameraNotices::namesWhatTheCameraDoesOddly()
{
    QFETCH(Scenario, scenario);
    FakeSetup setup(QStringLiteral("rtsp://cam.local:8554/live"), QStringLiteral("admin"), QStringLiteral("secret"));
    scenario(setup);
    QTEST(setup.reports.notices, "notices");
}

// The bare LF and the absent CSeq each occur in several responses, and the stray data comes on
// channels 4, 5 and 4. One notice of each kind must remain; channel 5 gets none of its own,
// because the kind counts and not the channel.
void TestCameraNotices::eachKindOnce()
{
    FakeSetup setup;
    setup.connection->becomeReady();
    setup.connection->deliver("RTSP/1.0 200 OK\n\n");
    setup.answer("200 OK", "Content-Base: rtsp://cam.local:8554/live/\r\n", h264Description, "\n");
    setup.connection->deliver("RTSP/1.0 200 OK\nTransport: RTP/AVP/TCP;interleaved=0-1\nSession: A1\n\n");
    setup.answer("200 OK");
    for (quint8 channel : { 4, 5, 4 })
        setup.connection->deliver(interleaved(channel, "x"));
    QCOMPARE(setup.reports.notices,
             QStringList({ "The camera ends its RTSP lines with a bare LF instead of CR LF.",
                           "The camera sent a response without a CSeq; it was taken as the answer to the oldest open "
                           "request.",
                           "The camera sent data on interleaved channel 4, which was not set up; it was ignored." }));
    // The oddities are tolerated: the session still gets as far as playing.
    QCOMPARE(setup.reports.events.last(), "playing H.264");
}

void TestCameraNotices::overTheWire()
{
    ScriptedCamera camera;
    auto client = clientFor(camera.url());
    Reports reports;
    reports.attach(*client);
    client->start();
    QVERIFY(camera.waitForRequests(1));
    camera.send("RTSP/1.0 200 OK\nPublic: OPTIONS, DESCRIBE\n\n");
    // The second request can follow only once the first response has been read, so the notices are
    // complete by then.
    QVERIFY(camera.waitForRequests(2));
    QCOMPARE(reports.notices,
             QStringList({ "The camera ends its RTSP lines with a bare LF instead of CR LF.",
                           "The camera sent a response without a CSeq; it was taken as the answer to the oldest open "
                           "request." }));
    client->stop();
    QTRY_VERIFY(camera.clientClosed);
}

// On the 90 kHz video clock half a second is 45000 ticks, and exactly that much is still allowed:
// 90000 to 45000 passes, 90000 to 44999 does not. Differences are taken modulo 2^32, so 0xFFFFFF00
// to 0x100 is 512 forward, while 0x100 to 0xFFFF0000 is 65792 back.
void TestCameraNotices::timestampSteps_data()
{
    QTest::addColumn<quint32>("from");
    QTest::addColumn<quint32>("to");
    QTest::addColumn<bool>("noticed");
    QTest::newRow("forward") << 3000u << 6000u << false;
    QTest::newRow("back by half a second: reordered pictures") << 90000u << 45000u << false;
    QTest::newRow("back by more than half a second") << 90000u << 44999u << true;
    QTest::newRow("forward across the wrap-around") << 0xFFFFFF00u << 0x100u << false;
    QTest::newRow("back across the wrap-around") << 0x100u << 0xFFFF0000u << true;
}

void TestCameraNotices::timestampSteps()
{
    QFETCH(quint32, from);
    QFETCH(quint32, to);
    VideoPacketWatch watch(96);
    // The first packet has nothing to be compared with, so it must stay silent; it sets the
    // starting point for the second.
    QVERIFY(watch.look(rtpPacket(1, from, false, idr)).isEmpty());
    QTEST(!watch.look(rtpPacket(2, to, false, idr)).isEmpty(), "noticed");
}

QTEST_GUILESS_MAIN(TestCameraNotices)
#include "tst_camera_notices.moc"
