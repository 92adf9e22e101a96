#include "media/SessionDescription.h"

#include <QFile>
#include <QTest>

using OptionalText = std::optional<QString>;
using OptionalTexts = QList<std::optional<QString>>;
using OptionalCodec = std::optional<VideoCodec>;
using Parameters = QMap<QString, QString>;
using Buffers = QList<QByteArray>;

namespace {

QString sdp(const QStringList &lines, const QString &lineEnd = QStringLiteral("\n"))
{
    return lines.join(lineEnd) + lineEnd;
}

const QByteArray h264Sps = QByteArray::fromHex("6742c01ed900a03db0110000030001000003003c0f162e48");
const QByteArray h264Pps = QByteArray::fromHex("68cb83cb20");
const QString h264SpsBase64 = QStringLiteral("Z0LAHtkAoD2wEQAAAwABAAADADwPFi5I");
const QString h264PpsBase64 = QStringLiteral("aMuDyyA=");

const QByteArray h265Vps = QByteArray::fromHex("40010c01ffff");
const QByteArray h265Sps = QByteArray::fromHex("42010101");
const QByteArray h265Pps = QByteArray::fromHex("4401c172");

SessionDescription::Media section(const QString &encodingName, const Parameters &fmtp = {})
{
    SessionDescription::Media media;
    media.encodingName = encodingName;
    media.fmtp = fmtp;
    return media;
}

} // namespace

class TestSessionDescription : public QObject {
    Q_OBJECT

private slots:
    void lineBreaks_data();
    void lineBreaks();
    void linesMatchingNoShapeAreIgnored();
    void control_data();
    void control();
    void mediaLine_data();
    void mediaLine();
    void rtpmap_data();
    void rtpmap();
    void fmtp_data();
    void fmtp();
    void codec_data();
    void codec();
    void parameterSets_data();
    void parameterSets();
    void parameterSetState_data();
    void parameterSetState();
    void maxDonDiff_data();
    void maxDonDiff();
    void videoTracksAreExactlyTypedVideoInOrder();
    void resolve_data();
    void resolve();
    void gstreamerH264Description();
};

void TestSessionDescription::lineBreaks_data()
{
    QTest::addColumn<QString>("lineEnd");

    QTest::newRow("CR LF") << QStringLiteral("\r\n");
    QTest::newRow("CR") << QStringLiteral("\r");
    QTest::newRow("blank lines between") << QStringLiteral("\n\n\r\n");
    QTest::newRow("vertical tab") << QStringLiteral("\v");
    QTest::newRow("form feed") << QStringLiteral("\f");
    QTest::newRow("next line") << QStringLiteral("\u0085");
    QTest::newRow("line separator") << QStringLiteral("\u2028");
    QTest::newRow("paragraph separator") << QStringLiteral("\u2029");
}

void TestSessionDescription::lineBreaks()
{
    QFETCH(QString, lineEnd);

    const QStringList lines = {
        "v=0",
        "a=control:*",
        "m=audio 0 RTP/AVP 0",
        "a=control:trackID=0",
        "m=video 0 RTP/AVP 96",
        "a=rtpmap:96 H264/90000",
        "a=fmtp:96 sprop-parameter-sets=" + h264SpsBase64 + "," + h264PpsBase64,
        "a=control:trackID=1",
    };
    const SessionDescription withLineFeeds(sdp(lines));
    QCOMPARE(withLineFeeds.control, OptionalText("*"));
    QCOMPARE(withLineFeeds.media.size(), 2);
    QCOMPARE(withLineFeeds.media[1].control, OptionalText("trackID=1"));
    QCOMPARE(withLineFeeds.media[1].parameterSets(), (Buffers{ h264Sps, h264Pps }));

    QCOMPARE(SessionDescription(sdp(lines, lineEnd)), withLineFeeds);
}

void TestSessionDescription::linesMatchingNoShapeAreIgnored()
{
    const SessionDescription description(sdp({
        "v=0",
        " a=control:indented",
        "A=control:capital",
        "a=Control:capital",
        "a=control",
        "a=rtpmap:96 H264/90000",
        "a=fmtp:96 packetization-mode=1",
        "m=video 0 RTP/AVP 96",
        " m=audio 0 RTP/AVP 0",
        "\ta=control:indented",
        "c=IN IP4 0.0.0.0",
    }));

    QCOMPARE(description.control, std::nullopt);
    QCOMPARE(description.media.size(), 1);
    const SessionDescription::Media &video = description.media.first();
    QCOMPARE(video.type, "video");
    QCOMPARE(video.encodingName, QString());
    QVERIFY(video.fmtp.isEmpty());
    QCOMPARE(video.control, std::nullopt);
}

void TestSessionDescription::control_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<OptionalText>("sessionControl");
    QTest::addColumn<OptionalTexts>("mediaControls");

    QTest::newRow("session level only") << QStringList{ "a=control:*", "m=video 0 RTP/AVP 96" } << OptionalText("*")
                                        << OptionalTexts{ std::nullopt };
    QTest::newRow("media level only") << QStringList{ "m=video 0 RTP/AVP 96", "a=control:trackID=1" } << OptionalText()
                                      << OptionalTexts{ "trackID=1" };
    QTest::newRow("later wins at each level")
        << QStringList{ "a=control:first", "a=control:second", "m=video 0 RTP/AVP 96", "a=control:a", "a=control:b" }
        << OptionalText("second") << OptionalTexts{ "b" };
    QTest::newRow("each section keeps its own")
        << QStringList{ "m=audio 0 RTP/AVP 0", "a=control:track1", "m=video 0 RTP/AVP 96" } << OptionalText()
        << OptionalTexts{ "track1", std::nullopt };
    QTest::newRow("spaces and tabs trimmed") << QStringList{ "a=control: \t rtsp://cam/live \t", "m=video 0 RTP/AVP 96",
                                                             QStringLiteral("a=control:\u00a0stream=0\u3000") }
                                             << OptionalText("rtsp://cam/live") << OptionalTexts{ "stream=0" };
    QTest::newRow("empty value is present") << QStringList{ "a=control:", "m=video 0 RTP/AVP 96", "a=control:  " }
                                            << OptionalText("") << OptionalTexts{ "" };
}

void TestSessionDescription::control()
{
    QFETCH(QStringList, lines);
    QFETCH(OptionalText, sessionControl);
    QFETCH(OptionalTexts, mediaControls);

    const SessionDescription description(sdp(lines));

    QCOMPARE(description.control, sessionControl);
    OptionalTexts controls;
    for (const SessionDescription::Media &media : description.media)
        controls.append(media.control);
    QCOMPARE(controls, mediaControls);
}

void TestSessionDescription::mediaLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("payloadType");

    QTest::newRow("first of several formats") << "m=video 0 RTP/AVP 96 97"
                                              << "video" << 96;
    QTest::newRow("repeated spaces") << "m=video  0   RTP/AVP  96"
                                     << "video" << 96;
    QTest::newRow("plus sign") << "m=video 0 RTP/AVP +96"
                               << "video" << 96;
    QTest::newRow("minus sign") << "m=video 0 RTP/AVP -7"
                                << "video" << -7;
    QTest::newRow("three tokens") << "m=video 0 RTP/AVP"
                                  << "video" << -1;
    QTest::newRow("no tokens") << "m="
                               << "" << -1;
    QTest::newRow("only spaces") << "m=   "
                                 << "" << -1;
    QTest::newRow("trailing tab") << "m=video 0 RTP/AVP 96\t"
                                  << "video" << -1;
    QTest::newRow("trailing letter") << "m=video 0 RTP/AVP 96a"
                                     << "video" << -1;
    QTest::newRow("lone sign") << "m=video 0 RTP/AVP +"
                               << "video" << -1;
    QTest::newRow("non-ASCII digits") << QStringLiteral("m=video 0 RTP/AVP \u0669\u0666") << "video" << -1;
    QTest::newRow("out of range") << "m=video 0 RTP/AVP 99999999999"
                                  << "video" << -1;
    QTest::newRow("tabs do not separate") << "m=video\t0\tRTP/AVP\t96"
                                          << "video\t0\tRTP/AVP\t96" << -1;
}

void TestSessionDescription::mediaLine()
{
    QFETCH(QString, line);
    QFETCH(QString, type);
    QFETCH(int, payloadType);

    const SessionDescription description(sdp({ line }));

    QCOMPARE(description.media.size(), 1);
    QCOMPARE(description.media[0].type, type);
    QCOMPARE(description.media[0].payloadType, payloadType);
}

void TestSessionDescription::rtpmap_data()
{
    QTest::addColumn<QString>("mediaLine");
    QTest::addColumn<QStringList>("attributes");
    QTest::addColumn<QString>("encodingName");

    const QString video96 = "m=video 0 RTP/AVP 96 97";
    QTest::newRow("name and clock rate") << video96 << QStringList{ "a=rtpmap:96 H264/90000" } << "H264";
    QTest::newRow("clock rate and channels")
        << "m=audio 0 RTP/AVP 97" << QStringList{ "a=rtpmap:97 MPEG4-GENERIC/48000/2" } << "MPEG4-GENERIC";
    QTest::newRow("case as written") << video96 << QStringList{ "a=rtpmap:96 h265/90000" } << "h265";
    QTest::newRow("second format ignored") << video96 << QStringList{ "a=rtpmap:97 H265/90000" } << "";
    QTest::newRow("later line replaces") << video96 << QStringList{ "a=rtpmap:96 H264/90000", "a=rtpmap:96 H265/90000" }
                                         << "H265";
    QTest::newRow("space before number") << video96 << QStringList{ "a=rtpmap: 96 H264/90000" } << "H264";
    QTest::newRow("extra space stays in name") << video96 << QStringList{ "a=rtpmap:96  H264/90000" } << " H264";
    QTest::newRow("signed number matches") << video96 << QStringList{ "a=rtpmap:+96 H264/90000" } << "H264";
    QTest::newRow("no encoding") << video96 << QStringList{ "a=rtpmap:96" } << "";
    QTest::newRow("section without format matches -1")
        << "m=video 0 RTP/AVP" << QStringList{ "a=rtpmap:-1 H264/90000" } << "H264";
}

void TestSessionDescription::rtpmap()
{
    QFETCH(QString, mediaLine);
    QFETCH(QStringList, attributes);
    QFETCH(QString, encodingName);

    const SessionDescription description(sdp(QStringList{ mediaLine } + attributes));

    QCOMPARE(description.media.size(), 1);
    QCOMPARE(description.media[0].encodingName, encodingName);
}

void TestSessionDescription::fmtp_data()
{
    QTest::addColumn<QStringList>("attributes");
    QTest::addColumn<Parameters>("expected");

    QTest::newRow("spaces around separators")
        << QStringList{ "a=fmtp:96 packetization-mode=1; profile-level-id = 42c01e ;  sprop-parameter-sets=Z0LA,aM4=;" }
        << Parameters{ { "packetization-mode", "1" },
                       { "profile-level-id", "42c01e" },
                       { "sprop-parameter-sets", "Z0LA,aM4=" } };
    QTest::newRow("keys lower-cased, values as written")
        << QStringList{ "a=fmtp:96 Profile-Level-ID=42C01E" } << Parameters{ { "profile-level-id", "42C01E" } };
    QTest::newRow("parameters without key or value ignored")
        << QStringList{ "a=fmtp:96 flag;=lone;key=;mode=1" } << Parameters{ { "mode", "1" } };
    QTest::newRow("split at the first = only")
        << QStringList{ "a=fmtp:96 config=ab==;x==y" } << Parameters{ { "config", "ab==" }, { "x", "=y" } };
    QTest::newRow("lines merge, later value wins") << QStringList{ "a=fmtp:96 a=1;b=2", "a=fmtp:96 b=3;c=4" }
                                                   << Parameters{ { "a", "1" }, { "b", "3" }, { "c", "4" } };
    QTest::newRow("second format ignored") << QStringList{ "a=fmtp:97 a=1" } << Parameters{};
    QTest::newRow("no parameters") << QStringList{ "a=fmtp:96" } << Parameters{};
}

void TestSessionDescription::fmtp()
{
    QFETCH(QStringList, attributes);
    QFETCH(Parameters, expected);

    const SessionDescription description(sdp(QStringList{ "m=video 0 RTP/AVP 96 97" } + attributes));

    QCOMPARE(description.media.size(), 1);
    QCOMPARE(description.media[0].fmtp, expected);
}

void TestSessionDescription::codec_data()
{
    QTest::addColumn<QString>("encodingName");
    QTest::addColumn<OptionalCodec>("expected");

    QTest::newRow("H264") << "H264" << OptionalCodec(VideoCodec::h264);
    QTest::newRow("h264") << "h264" << OptionalCodec(VideoCodec::h264);
    QTest::newRow("H265") << "H265" << OptionalCodec(VideoCodec::h265);
    QTest::newRow("hevc") << "hevc" << OptionalCodec(VideoCodec::h265);
    QTest::newRow("display name") << "H.264" << OptionalCodec();
    QTest::newRow("surrounding space") << " H264" << OptionalCodec();
    QTest::newRow("other codec") << "MP4V-ES" << OptionalCodec();
    QTest::newRow("empty") << "" << OptionalCodec();
}

void TestSessionDescription::codec()
{
    QFETCH(QString, encodingName);
    QFETCH(OptionalCodec, expected);

    QCOMPARE(section(encodingName).codec(), expected);
}

void TestSessionDescription::parameterSets_data()
{
    QTest::addColumn<QString>("encodingName");
    QTest::addColumn<Parameters>("fmtp");
    QTest::addColumn<Buffers>("expected");

    const QString h264Key = "sprop-parameter-sets";
    QTest::newRow("H.264 in written order")
        << "H264" << Parameters{ { h264Key, h264SpsBase64 + "," + h264PpsBase64 } } << Buffers{ h264Sps, h264Pps };
    QTest::newRow("H.264 order not sorted")
        << "H264" << Parameters{ { h264Key, h264PpsBase64 + "," + h264SpsBase64 } } << Buffers{ h264Pps, h264Sps };
    QTest::newRow("missing padding") << "H264" << Parameters{ { h264Key, h264SpsBase64 + ",aMuDyyA,QgEBAQ=" } }
                                     << Buffers{ h264Sps, h264Pps, h265Sps };
    QTest::newRow("pieces trimmed, empty pieces skipped")
        << "H264" << Parameters{ { h264Key, ", " + h264SpsBase64 + "\t,, " + h264PpsBase64 + " , " } }
        << Buffers{ h264Sps, h264Pps };
    QTest::newRow("character outside alphabet drops that piece")
        << "H264" << Parameters{ { h264Key, "Z0LA*HtkAoD2wEQAAAwABAAADADwPFi5I," + h264PpsBase64 } }
        << Buffers{ h264Pps };
    QTest::newRow("URL-safe alphabet rejected")
        << "H264" << Parameters{ { h264Key, "QAEMAf__,QAEMAf--," + h264PpsBase64 } } << Buffers{ h264Pps };
    QTest::newRow("inner space rejected")
        << "H264" << Parameters{ { h264Key, "aMu DyyA=," + h264SpsBase64 } } << Buffers{ h264Sps };
    QTest::newRow("misplaced padding rejected")
        << "H264" << Parameters{ { h264Key, "QQ==QQ==,Q," + h264PpsBase64 } } << Buffers{ h264Pps };
    QTest::newRow("nothing decoded") << "H264" << Parameters{ { h264Key, " ,====" } } << Buffers{};
    QTest::newRow("H.265 in VPS, SPS, PPS order")
        << "H265" << Parameters{ { "sprop-pps", "RAHBcg==" }, { "sprop-sps", "QgEBAQ==" }, { "sprop-vps", "QAEMAf//" } }
        << Buffers{ h265Vps, h265Sps, h265Pps };
    QTest::newRow("HEVC with two values under one key")
        << "hevc" << Parameters{ { "sprop-vps", "QAEMAf//" }, { "sprop-sps", "QgEBAQ,RAHBcg" } }
        << Buffers{ h265Vps, h265Sps, h265Pps };
    QTest::newRow("H.265 ignores the H.264 key") << "H265" << Parameters{ { h264Key, h264PpsBase64 } } << Buffers{};
    QTest::newRow("H.264 ignores the H.265 keys")
        << "H264" << Parameters{ { "sprop-sps", h264SpsBase64 } } << Buffers{};
    QTest::newRow("no codec") << "MP4V-ES" << Parameters{ { h264Key, h264PpsBase64 } } << Buffers{};
}

void TestSessionDescription::parameterSets()
{
    QFETCH(QString, encodingName);
    QFETCH(Parameters, fmtp);
    QFETCH(Buffers, expected);

    QCOMPARE(section(encodingName, fmtp).parameterSets(), expected);
}

void TestSessionDescription::parameterSetState_data()
{
    using State = SessionDescription::Media::ParameterSetState;
    QTest::addColumn<QString>("encodingName");
    QTest::addColumn<Parameters>("fmtp");
    QTest::addColumn<State>("state");

    const QString h264Key = "sprop-parameter-sets";
    QTest::newRow("H.264 SPS and PPS") << "H264" << Parameters{ { h264Key, h264PpsBase64 + "," + h264SpsBase64 } }
                                       << State::complete;
    QTest::newRow("H.264 none") << "H264" << Parameters{ { "packetization-mode", "1" } } << State::missing;
    QTest::newRow("H.264 only blanks") << "H264" << Parameters{ { h264Key, " , " } } << State::missing;
    QTest::newRow("H.264 without PPS") << "H264" << Parameters{ { h264Key, h264SpsBase64 } } << State::broken;
    QTest::newRow("H.264 with an unreadable piece")
        << "H264" << Parameters{ { h264Key, h264SpsBase64 + "," + h264PpsBase64 + ",Q*==" } } << State::broken;
    QTest::newRow("H.264 sets of H.265") << "H264" << Parameters{ { h264Key, "QAEMAf//,QgEBAQ==,RAHBcg==" } }
                                         << State::broken;
    QTest::newRow("H.265 VPS, SPS and PPS")
        << "H265" << Parameters{ { "sprop-pps", "RAHBcg==" }, { "sprop-sps", "QgEBAQ==" }, { "sprop-vps", "QAEMAf//" } }
        << State::complete;
    QTest::newRow("H.265 without VPS") << "H265"
                                       << Parameters{ { "sprop-pps", "RAHBcg==" }, { "sprop-sps", "QgEBAQ==" } }
                                       << State::broken;
    QTest::newRow("H.265 none") << "H265" << Parameters{} << State::missing;
}

void TestSessionDescription::parameterSetState()
{
    QFETCH(QString, encodingName);
    QFETCH(Parameters, fmtp);
    QTEST(section(encodingName, fmtp).parameterSetState(), "state");
}

void TestSessionDescription::maxDonDiff_data()
{
    QTest::addColumn<QString>("encodingName");
    QTest::addColumn<QString>("value"); // empty: not in the fmtp
    QTest::addColumn<int>("expected");

    QTest::newRow("H.265 absent") << "H265" << QString() << 0;
    QTest::newRow("H.265 0") << "H265"
                             << "0" << 0;
    QTest::newRow("H.265 2") << "H265"
                             << "2" << 2;
    QTest::newRow("H.265 largest") << "H265"
                                   << "32767" << 32767;
    QTest::newRow("H.265 past the largest") << "H265"
                                            << "32768" << 0;
    QTest::newRow("H.265 negative") << "H265"
                                    << "-1" << 0;
    QTest::newRow("H.265 not a number") << "H265"
                                        << "two" << 0;
    QTest::newRow("H.264 ignores it") << "H264"
                                      << "2" << 0;
}

void TestSessionDescription::maxDonDiff()
{
    QFETCH(QString, encodingName);
    QFETCH(QString, value);
    const SessionDescription description(sdp({
        "m=video 0 RTP/AVP 96",
        "a=rtpmap:96 " + encodingName + "/90000",
        value.isEmpty() ? QStringLiteral("a=fmtp:96 profile-id=1")
                        : "a=fmtp:96 profile-id=1; sprop-max-don-diff=" + value,
    }));
    QTEST(description.media.value(0).maxDonDiff(), "expected");
}

void TestSessionDescription::videoTracksAreExactlyTypedVideoInOrder()
{
    const SessionDescription description(sdp({
        "m=audio 0 RTP/AVP 0",
        "m=video 0 RTP/AVP 96",
        "m=Video 0 RTP/AVP 97",
        "m=application 0 RTP/AVP 107",
        "m=video 0 RTP/AVP 98",
    }));

    QStringList types;
    for (const SessionDescription::Media &media : description.media)
        types.append(media.type);
    QCOMPARE(types, (QStringList{ "audio", "video", "Video", "application", "video" }));

    const QList<SessionDescription::Media> tracks = description.videoTracks();
    QCOMPARE(tracks.size(), 2);
    QCOMPARE(tracks[0].payloadType, 96);
    QCOMPARE(tracks[1].payloadType, 98);
}

void TestSessionDescription::resolve_data()
{
    QTest::addColumn<OptionalText>("control");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("expected");

    const QString base = "rtsp://cam/live";
    QTest::newRow("absent") << OptionalText() << base << base;
    QTest::newRow("empty") << OptionalText("") << base << base;
    QTest::newRow("aggregate") << OptionalText("*") << base << base;
    QTest::newRow("absolute") << OptionalText("rtsp://other/track1") << base << "rtsp://other/track1";
    QTest::newRow("absolute in capitals") << OptionalText("RTSP://Cam/Track1") << base << "RTSP://Cam/Track1";
    QTest::newRow("absolute rtsps") << OptionalText("rtsps://cam/track1") << base << "rtsps://cam/track1";
    QTest::newRow("relative") << OptionalText("trackID=1") << base << "rtsp://cam/live/trackID=1";
    QTest::newRow("leading slash is still relative")
        << OptionalText("/trackID=1") << base << "rtsp://cam/live/trackID=1";
    QTest::newRow("base ends in slash") << OptionalText("trackID=1") << base + "/"
                                        << "rtsp://cam/live/trackID=1";
    QTest::newRow("both slashes") << OptionalText("/trackID=1") << base + "/"
                                  << "rtsp://cam/live/trackID=1";
    QTest::newRow("one leading slash removed") << OptionalText("//x") << base << "rtsp://cam/live//x";
    QTest::newRow("query stays in place") << OptionalText("track1") << "rtsp://cam/live?channel=1"
                                          << "rtsp://cam/live?channel=1/track1";
    QTest::newRow("dot segments kept") << OptionalText("../track1") << base << "rtsp://cam/live/../track1";
}

void TestSessionDescription::resolve()
{
    QFETCH(OptionalText, control);
    QFETCH(QString, base);
    QFETCH(QString, expected);

    QCOMPARE(SessionDescription::resolve(control, base), expected);
}

void TestSessionDescription::gstreamerH264Description()
{
    const QString path = QStringLiteral(TOVLANE_FIXTURES) + "/gstreamer-h264.sdp";
    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable("cannot open " + path));
    const SessionDescription description(QString::fromUtf8(file.readAll()));
    const QString base = "rtsp://127.0.0.1:8554/test";

    QCOMPARE(SessionDescription::resolve(description.control, base), base);
    const QList<SessionDescription::Media> tracks = description.videoTracks();
    QCOMPARE(tracks.size(), 1);
    const SessionDescription::Media &track = tracks.first();
    QCOMPARE(track.codec(), OptionalCodec(VideoCodec::h264));
    QCOMPARE(track.payloadType, 96);
    QCOMPARE(track.fmtp.value("packetization-mode"), "1");
    QCOMPARE(SessionDescription::resolve(track.control, base), base + "/stream=0");
    QCOMPARE(track.parameterSets(), (Buffers{ h264Sps, h264Pps }));
}

QTEST_GUILESS_MAIN(TestSessionDescription)
#include "tst_session_description.moc"
