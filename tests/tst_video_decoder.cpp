#include "media/CodedSize.h"
#include "media/SoftwareDecoder.h"
#include "media/VaapiDecoder.h"
#include "media/VideoDecoder.h"
#include "support/Bytes.h"
#include "support/TraceOn.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <initializer_list>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

// The fixtures are solid-colour streams made with FFmpeg's CLI (libx264 without
// B-frames, SEI removed), for example:
//   ffmpeg -f lavfi -i color=c=0x3366CC:s=64x48:r=10 -frames:v 4 -c:v libx264 -profile:v baseline
//          -bf 0 -x264-params aud=1 -bsf:v filter_units=remove_types=6 -f h264 h264-baseline-64x48-blue.h264
// The 4:4:4 one is the same blue with -pix_fmt yuv444p -profile:v high444.
// The high-profile ones use CABAC, the baseline one CAVLC, so a decoder that
// missed a new picture parameter set would misread their slices. The H.265 one
// (libx265, bframes=0, keyint=3, open GOP) holds an IDR (20) and a CRA (21):
//   units: [32 33 34 20] [1] [1] [32 33 34 21] [1]
// The moving ones show FFmpeg's testsrc2, 12 pictures with a keyframe every 4
// (H.264: IDR, H.265: IDR then CRA), so pictures between keyframes differ:
//   ffmpeg -f lavfi -i testsrc2=s=64x48:r=10 -frames:v 12 -c:v libx264 -profile:v high -bf 0
//          -x264-params aud=1:keyint=4:min-keyint=4:scenecut=0 -bsf:v filter_units=remove_types=6
//          -f h264 h264-high-64x48-moving.h264
//   ffmpeg -f lavfi -i testsrc2=s=64x48:r=10 -frames:v 12 -c:v libx265
//          -x265-params bframes=0:keyint=4:min-keyint=4:scenecut=0:open-gop=1
//          -bsf:v filter_units=remove_types=39 -f hevc h265-64x48-moving.h265

Q_DECLARE_METATYPE(VideoCodec)
Q_DECLARE_METATYPE(PixelBuffer::Layout)
Q_DECLARE_METATYPE(DecoderPreference)
Q_DECLARE_METATYPE(DecoderKind)

namespace {

int nalType(VideoCodec codec, const QByteArray &nalu)
{
    const auto header = uchar(nalu.front());
    return codec == VideoCodec::h264 ? header & 0x1F : (header >> 1) & 0x3F;
}

bool isSlice(VideoCodec codec, const QByteArray &nalu)
{
    const int type = nalType(codec, nalu);
    return codec == VideoCodec::h264 ? type >= 1 && type <= 5 : type < 32;
}

// The fixture's NAL units grouped into access units, each ending with its slice.
QList<AccessUnit> accessUnits(const QString &fileName, VideoCodec codec)
{
    QFile file(QStringLiteral(TOVLANE_FIXTURES) + QLatin1Char('/') + fileName);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(file.fileName()));
    QList<AccessUnit> units;
    AccessUnit unit{ codec, {}, 0 };
    for (const QByteArray &nalu : VideoDecoder::splitAnnexB(file.readAll())) {
        unit.nalus.append(nalu);
        if (isSlice(codec, nalu)) {
            units.append(unit);
            unit.nalus.clear();
        }
    }
    return units;
}

AccessUnit unitOf(VideoCodec codec, const QList<QByteArray> &nalus)
{
    return AccessUnit{ codec, nalus, 0 };
}

// The unit's NAL units whose type is in types, in order.
AccessUnit only(const AccessUnit &unit, std::initializer_list<int> types)
{
    AccessUnit result{ unit.codec, {}, unit.timestamp };
    for (const QByteArray &nalu : unit.nalus) {
        if (std::find(types.begin(), types.end(), nalType(unit.codec, nalu)) != types.end())
            result.nalus.append(nalu);
    }
    return result;
}

const std::initializer_list<int> h264ParameterSets = { 7, 8 };
const std::initializer_list<int> h265ParameterSets = { 32, 33, 34 };

// Lines of the "tovlane.decode" category, as "info: text", "warning: text" or "critical: text".
class DecodeLogCapture {
public:
    DecodeLogCapture()
    {
        current = this;
        previous = qInstallMessageHandler(handle);
    }
    ~DecodeLogCapture()
    {
        qInstallMessageHandler(previous);
        current = nullptr;
    }
    DecodeLogCapture(const DecodeLogCapture &) = delete;
    DecodeLogCapture &operator=(const DecodeLogCapture &) = delete;

    const TraceOn trace;
    QStringList lines;

    qsizetype countStartingWith(const QString &prefix) const
    {
        return std::count_if(lines.begin(), lines.end(), [&](const QString &line) { return line.startsWith(prefix); });
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (current && qstrcmp(context.category, "tovlane.decode") == 0) {
            current->lines.append(levelOf(type) + message);
            return;
        }
        if (previous)
            previous(type, context, message);
    }

    static QString levelOf(QtMsgType type)
    {
        switch (type) {
        case QtCriticalMsg:
            return QStringLiteral("critical: ");
        case QtWarningMsg:
            return QStringLiteral("warning: ");
        default:
            return QStringLiteral("info: ");
        }
    }

    static inline DecodeLogCapture *current = nullptr;
    static inline QtMessageHandler previous = nullptr;
};

const DecoderSelection softwareOnly{ .preference = DecoderPreference::software };

// A decoder whose pictures, decoders and log lines are collected; in software
// unless told otherwise.
struct Harness {
    explicit Harness(const DecoderSelection &selection = softwareOnly) : decoder(true, selection)
    {
        decoder.onFrame = [this](PixelBuffer picture) { pictures.append(picture); };
        decoder.onDecoderUse = [this](const DecoderUse &use) { uses.append(use); };
    }

    void decode(const AccessUnit &unit) { decoder.decode(unit); }
    void decode(const QList<AccessUnit> &units)
    {
        for (const AccessUnit &unit : units)
            decoder.decode(unit);
    }

    DecodeLogCapture log;
    VideoDecoder decoder;
    QList<PixelBuffer> pictures;
    QList<DecoderUse> uses;
};

// A hardware decoder that decodes as software does until its script says to
// fail: at opening, or at the nth packet sent or picture received (from 1).
class ScriptedHardware : public PictureDecoder {
public:
    struct Script {
        bool failsToOpen = false;
        int failingSend = 0;
        int failingReceive = 0;
    };

    explicit ScriptedHardware(Script script) : script(script) { }

    int open(VideoCodec codec) override
    {
        return script.failsToOpen ? fail(AVERROR(ENODEV), "no device") : decoder.open(codec);
    }
    int send(const AVPacket &packet) override
    {
        return ++sends == script.failingSend ? fail(AVERROR(EIO), "the driver failed") : decoder.send(packet);
    }
    int receive(AVFrame &picture) override
    {
        const int status = decoder.receive(picture);
        if (status != 0 || ++receipts != script.failingReceive)
            return status;
        av_frame_unref(&picture);
        return fail(AVERROR(EIO), "the copy failed");
    }
    void flush() override { decoder.flush(); }
    void setKeyframesOnly(bool keyframesOnly) override { decoder.setKeyframesOnly(keyframesOnly); }
    DecoderKind kind() const override { return DecoderKind::vaapi; }
    QString driver() const override { return QStringLiteral("scripted driver"); }
    QString failure() const override { return why; }

private:
    int fail(int status, const QString &reason)
    {
        why = reason;
        return status;
    }

    Script script;
    SoftwareDecoder decoder;
    int sends = 0;
    int receipts = 0;
    QString why;
};

// The picture's samples plane after plane, row after row, without the padding
// at the end of rows.
QByteArray pixelsOf(const PixelBuffer &picture)
{
    QByteArray pixels;
    for (int index = 0; index < picture.planeCount(); ++index) {
        const PixelBuffer::Plane plane = picture.plane(index);
        for (int y = 0; y < plane.size.height(); ++y)
            pixels.append(reinterpret_cast<const char *>(plane.data + y * plane.bytesPerLine),
                          qsizetype(plane.size.width()) * plane.bytesPerSample);
    }
    return pixels;
}

// The pixels of every picture a software decoder fed all units from the start delivers.
QList<QByteArray> fullDecode(const QList<AccessUnit> &units)
{
    Harness harness;
    harness.decode(units);
    QList<QByteArray> pictures;
    for (const PixelBuffer &picture : std::as_const(harness.pictures))
        pictures.append(pixelsOf(picture));
    return pictures;
}

constexpr int colourTolerance = 8;

bool isNear(int actual, int expected)
{
    return qAbs(actual - expected) <= colourTolerance;
}

bool isNear(QRgb actual, QRgb expected)
{
    return isNear(qRed(actual), qRed(expected)) && isNear(qGreen(actual), qGreen(expected))
        && isNear(qBlue(actual), qBlue(expected)) && qAlpha(actual) == 255;
}

// Every pixel of the picture's BGRA image is the colour.
void verifySolidColour(const PixelBuffer &picture, QRgb colour)
{
    QVERIFY(!picture.isNull());
    const QImage image = picture.image();
    QCOMPARE(image.format(), QImage::Format_ARGB32);
    QCOMPARE(image.size(), QSize(picture.width(), picture.height()));
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (!isNear(pixel, colour))
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2 is %3").arg(x).arg(y).arg(pixel, 8, 16)));
        }
    }
}

const QString blueH264 = QStringLiteral("h264-baseline-64x48-blue.h264");
const QString redH264 = QStringLiteral("h264-high-64x48-red.h264");
const QString greenH264 = QStringLiteral("h264-high-96x64-green.h264");
const QString yellowH265 = QStringLiteral("h265-64x48-yellow.h265");
const QString blue444H264 = QStringLiteral("h264-high444-64x48-blue.h264");
const QString movingH264 = QStringLiteral("h264-high-64x48-moving.h264");
const QString movingH265 = QStringLiteral("h265-64x48-moving.h265");
constexpr qsizetype movingKeyframeInterval = 4;
constexpr QRgb blue = 0xFF3366CC;
constexpr QRgb red = 0xFFCC3322;
constexpr QRgb green = 0xFF22AA44;
constexpr QRgb yellow = 0xFFDDCC22;

// The blue fixture's sequence parameter set announcing 8192x4336: one row of
// macroblocks more than maxCodedPixels allows.
const QByteArray oversizedBlueSps =
    bytes({ 0x67, 0x42, 0xC0, 0x0A, 0xD9, 0x00, 0x08, 0x00, 0x02, 0x1F, 0xB0, 0x11, 0x00,
            0x00, 0x03, 0x00, 0x01, 0x00, 0x00, 0x03, 0x00, 0x14, 0x0F, 0x12, 0x26, 0x48 });

} // namespace

class TestVideoDecoder : public QObject {
    Q_OBJECT

private slots:
    void splitAnnexB_data();
    void splitAnnexB();

    void decodesEachUnitAtOnce_data();
    void decodesEachUnitAtOnce();
    void parameterSetsOnlyUnitThenKeyframe();
    void identicalParameterSetsChangeNothing_data();
    void identicalParameterSetsChangeNothing();
    void newSizeReplacesSessionAndWaitsForKeyframe();
    void sameSizeTakesNewParameterSetsInBand();
    void unusableSequenceParameterSetChangesNothing_data();
    void unusableSequenceParameterSetChangesNothing();
    void oversizedSetReachingTheSessionMakesNoPicture();
    void codecChangeStartsOver();
    void missingParameterSetsLogEveryUnit();
    void keyframeGateGivesUpAfter90Units();
    void craEndsTheWait();
    void damagedSliceWaitsForKeyframe();
    void damagedStreamsNeverCrash_data();
    void damagedStreamsNeverCrash();
    void heldPictureNeverChangesWhileMemoryIsReused();
    void pictureOutlivesDecoder();

    void unwatchedDecodesKeyframesOnly_data();
    void unwatchedDecodesKeyframesOnly();
    void catchUpShowsWhatAFullDecodeShows_data();
    void catchUpShowsWhatAFullDecodeShows();
    void watchedAgainWithoutSkippingDecodesNothingTwice();
    void nothingKeptAfterALongGroupWaitsForKeyframe();

    void hardwareFailureHandsOverToSoftware_data();
    void hardwareFailureHandsOverToSoftware();
    void vaapiWithoutAWorkingDeviceFailsCleanly_data();
    void vaapiWithoutAWorkingDeviceFailsCleanly();
};

void TestVideoDecoder::splitAnnexB_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QList<QByteArray>>("expected");

    QTest::newRow("empty") << QByteArray() << QList<QByteArray>{ QByteArray() };
    QTest::newRow("shorter than 3 bytes") << bytes({ 0, 1 }) << QList<QByteArray>{ bytes({ 0, 1 }) };
    QTest::newRow("no start code") << bytes({ 0x65, 0x88, 0x00, 0x00, 0x03, 0x01, 0x00 })
                                   << QList<QByteArray>{ bytes({ 0x65, 0x88, 0x00, 0x00, 0x03, 0x01, 0x00 }) };
    QTest::newRow("00 00 02 is no start code")
        << bytes({ 0x41, 0x00, 0x00, 0x02, 0x07 }) << QList<QByteArray>{ bytes({ 0x41, 0x00, 0x00, 0x02, 0x07 }) };
    QTest::newRow("four-byte code, then sets and slice")
        << bytes({ 0, 0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x68, 0xCE, 0, 0, 1, 0x65, 0x88 })
        << QList<QByteArray>{ bytes({ 0x67, 0x42 }), bytes({ 0x68, 0xCE }), bytes({ 0x65, 0x88 }) };
    QTest::newRow("bytes before the first start code")
        << bytes({ 0x09, 0x10, 0, 0, 1, 0x65 }) << QList<QByteArray>{ bytes({ 0x09, 0x10 }), bytes({ 0x65 }) };
    QTest::newRow("trailing zeros removed") << bytes({ 0, 0, 1, 0x65, 0x88, 0, 0, 0, 0, 1, 0x41, 0, 0 })
                                            << QList<QByteArray>{ bytes({ 0x65, 0x88 }), bytes({ 0x41 }) };
    QTest::newRow("start code only") << bytes({ 0, 0, 1 }) << QList<QByteArray>{};
    QTest::newRow("start code at the end")
        << bytes({ 0x65, 0x88, 0, 0, 1 }) << QList<QByteArray>{ bytes({ 0x65, 0x88 }) };
    QTest::newRow("adjacent start codes") << bytes({ 0, 0, 1, 0, 0, 1, 0x41 }) << QList<QByteArray>{ bytes({ 0x41 }) };
    // The scan skips three bytes when the third is above 1; codes at every offset are found.
    QTest::newRow("code at offset 1") << bytes({ 0x05, 0, 0, 1, 0x41 })
                                      << QList<QByteArray>{ bytes({ 0x05 }), bytes({ 0x41 }) };
    QTest::newRow("code at offset 2") << bytes({ 0x05, 0x05, 0, 0, 1, 0x41 })
                                      << QList<QByteArray>{ bytes({ 0x05, 0x05 }), bytes({ 0x41 }) };
    QTest::newRow("code at offset 4") << bytes({ 0x05, 0x05, 0x05, 0x05, 0, 0, 1, 0x41 })
                                      << QList<QByteArray>{ bytes({ 0x05, 0x05, 0x05, 0x05 }), bytes({ 0x41 }) };
}

void TestVideoDecoder::splitAnnexB()
{
    QFETCH(QByteArray, data);
    QFETCH(QList<QByteArray>, expected);
    QCOMPARE(VideoDecoder::splitAnnexB(data), expected);
}

void TestVideoDecoder::decodesEachUnitAtOnce_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<VideoCodec>("codec");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRgb>("colour");
    QTest::addColumn<QString>("codecText");
    // 4:2:0 pictures keep the decoder's planes; the rest are converted to BGRA.
    QTest::addColumn<PixelBuffer::Layout>("layout");

    QTest::newRow("H.264 baseline") << blueH264 << VideoCodec::h264 << QSize(64, 48) << blue << "H.264"
                                    << PixelBuffer::Layout::yuv420;
    QTest::newRow("H.264 high") << greenH264 << VideoCodec::h264 << QSize(96, 64) << green << "H.264"
                                << PixelBuffer::Layout::yuv420;
    QTest::newRow("H.264 high 4:4:4") << blue444H264 << VideoCodec::h264 << QSize(64, 48) << blue << "H.264"
                                      << PixelBuffer::Layout::bgra;
    QTest::newRow("H.265") << yellowH265 << VideoCodec::h265 << QSize(64, 48) << yellow << "H.265"
                           << PixelBuffer::Layout::yuv420;
}

void TestVideoDecoder::decodesEachUnitAtOnce()
{
    QFETCH(QString, fileName);
    QFETCH(VideoCodec, codec);
    QFETCH(QSize, size);
    QFETCH(QRgb, colour);
    QFETCH(QString, codecText);
    QFETCH(PixelBuffer::Layout, layout);

    const QList<AccessUnit> units = accessUnits(fileName, codec);
    QVERIFY(units.size() >= 3);
    Harness harness;
    for (qsizetype i = 0; i < units.size(); ++i) {
        harness.decode(units[i]);
        QCOMPARE(harness.pictures.size(), i + 1);
        const PixelBuffer &picture = harness.pictures.last();
        QCOMPARE(QSize(picture.width(), picture.height()), size);
        QCOMPARE(picture.layout(), layout);
        verifySolidColour(picture, colour);
    }
    QCOMPARE(harness.log.lines,
             QStringList({
                 "info: format description " + codecText + ": status 0",
                 "info: decompression session: status 0",
                 "info: decoder: software",
                 QStringLiteral("info: first frame decoded: %1x%2").arg(size.width()).arg(size.height()),
             }));
}

void TestVideoDecoder::parameterSetsOnlyUnitThenKeyframe()
{
    const QList<AccessUnit> units = accessUnits(blueH264, VideoCodec::h264);
    Harness harness;

    harness.decode(only(units[0], h264ParameterSets));
    QCOMPARE(harness.log.lines,
             QStringList({ "info: format description H.264: status 0", "info: decompression session: status 0",
                           "info: decoder: software" }));
    QVERIFY(harness.pictures.isEmpty());

    harness.decode(only(units[1], { 9 }));
    QCOMPARE(harness.log.lines.size(), 3);

    harness.decode(units[1]);
    QCOMPARE(harness.log.lines.last(), QStringLiteral("info: waiting for keyframe, skipped 1; NAL types [1]"));
    QVERIFY(harness.pictures.isEmpty());

    harness.decode(only(units[0], { 5 }));
    QCOMPARE(harness.pictures.size(), 1);
    harness.decode(units[2]);
    QCOMPARE(harness.pictures.size(), 2);
    verifySolidColour(harness.pictures.last(), blue);
}

void TestVideoDecoder::identicalParameterSetsChangeNothing_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<VideoCodec>("codec");

    QTest::newRow("H.264") << blueH264 << VideoCodec::h264;
    QTest::newRow("H.265") << yellowH265 << VideoCodec::h265;
}

void TestVideoDecoder::identicalParameterSetsChangeNothing()
{
    QFETCH(QString, fileName);
    QFETCH(VideoCodec, codec);

    const QList<AccessUnit> units = accessUnits(fileName, codec);
    Harness harness;
    harness.decode(units);
    harness.decode(units);
    QCOMPARE(harness.pictures.size(), 2 * units.size());
    QCOMPARE(harness.log.countStartingWith("info: format description"), 1);
    QCOMPARE(harness.log.countStartingWith("info: decompression session"), 1);
}

void TestVideoDecoder::newSizeReplacesSessionAndWaitsForKeyframe()
{
    const QList<AccessUnit> blueUnits = accessUnits(blueH264, VideoCodec::h264);
    const QList<AccessUnit> greenUnits = accessUnits(greenH264, VideoCodec::h264);
    Harness harness;
    harness.decode(blueUnits);
    harness.log.lines.clear();

    harness.decode(only(greenUnits[0], h264ParameterSets));
    QCOMPARE(harness.log.lines,
             QStringList({ "info: format description H.264: status 0", "info: decompression session: status 0" }));
    harness.decode(greenUnits[1]);
    QCOMPARE(harness.log.lines.last(), QStringLiteral("info: waiting for keyframe, skipped 1; NAL types [1]"));
    QCOMPARE(harness.pictures.size(), blueUnits.size());

    harness.decode(greenUnits);
    QCOMPARE(harness.pictures.size(), blueUnits.size() + greenUnits.size());
    QCOMPARE(harness.pictures.last().width(), 96);
    QCOMPARE(harness.pictures.last().height(), 64);
    verifySolidColour(harness.pictures.last(), green);
}

void TestVideoDecoder::sameSizeTakesNewParameterSetsInBand()
{
    const QList<AccessUnit> blueUnits = accessUnits(blueH264, VideoCodec::h264);
    const QList<AccessUnit> redUnits = accessUnits(redH264, VideoCodec::h264);
    Harness harness;
    harness.decode(blueUnits);
    harness.log.lines.clear();

    harness.decode(only(redUnits[0], h264ParameterSets));
    QCOMPARE(harness.log.lines, QStringList({ "info: format description H.264: status 0" }));
    harness.decode(only(redUnits[0], { 5 }));
    harness.decode(redUnits.mid(1));
    QCOMPARE(harness.log.lines, QStringList({ "info: format description H.264: status 0" }));
    QCOMPARE(harness.pictures.size(), blueUnits.size() + redUnits.size());
    for (qsizetype i = blueUnits.size(); i < harness.pictures.size(); ++i)
        verifySolidColour(harness.pictures[i], red);
}

void TestVideoDecoder::unusableSequenceParameterSetChangesNothing_data()
{
    QTest::addColumn<QByteArray>("sps");

    const QByteArray sps = only(accessUnits(blueH264, VideoCodec::h264)[0], { 7 }).nalus.first();
    QTest::newRow("unreadable") << sps.first(4);
    QTest::newRow("more pixels than 8K") << oversizedBlueSps;
}

void TestVideoDecoder::unusableSequenceParameterSetChangesNothing()
{
    QFETCH(QByteArray, sps);
    const QList<AccessUnit> units = accessUnits(blueH264, VideoCodec::h264);
    Harness harness;
    harness.decode(units.first(2));
    harness.log.lines.clear();

    harness.decode(unitOf(VideoCodec::h264, { sps }));
    QCOMPARE(harness.log.lines,
             QStringList({ QStringLiteral("info: format description H.264: status %1").arg(AVERROR_INVALIDDATA) }));
    harness.decode(units[2]);
    QCOMPARE(harness.pictures.size(), 3);
    verifySolidColour(harness.pictures.last(), blue);
}

// Sets still pending for the running session go in front of the next picture,
// a refused one among them; libavcodec then refuses the size too, instead of
// allocating pictures of that size.
void TestVideoDecoder::oversizedSetReachingTheSessionMakesNoPicture()
{
    const QList<AccessUnit> units = accessUnits(blueH264, VideoCodec::h264);
    Harness harness;
    harness.decode(only(units[0], h264ParameterSets));
    AccessUnit keyframe = only(units[0], { 5 });
    keyframe.nalus.prepend(oversizedBlueSps);
    harness.decode(keyframe);
    QVERIFY(harness.pictures.isEmpty());

    harness.decode(units);
    QCOMPARE(harness.pictures.size(), units.size());
    verifySolidColour(harness.pictures.last(), blue);
}

void TestVideoDecoder::codecChangeStartsOver()
{
    Harness harness;
    harness.decode(accessUnits(blueH264, VideoCodec::h264));
    harness.log.lines.clear();
    const QList<AccessUnit> yellowUnits = accessUnits(yellowH265, VideoCodec::h265);

    harness.decode(yellowUnits);
    // "first frame decoded" is written once per decoder, not again for the new session.
    QCOMPARE(harness.log.lines,
             QStringList({ "info: format description H.265: status 0", "info: decompression session: status 0" }));
    verifySolidColour(harness.pictures.last(), yellow);

    harness.log.lines.clear();
    harness.decode(accessUnits(blueH264, VideoCodec::h264)[1]);
    QCOMPARE(harness.log.lines,
             QStringList({ "info: no decoder yet (have vps=false sps=false pps=false); NAL types [9, 1]" }));
}

void TestVideoDecoder::missingParameterSetsLogEveryUnit()
{
    const QList<AccessUnit> units = accessUnits(yellowH265, VideoCodec::h265);
    Harness harness;
    harness.decode(only(units[0], { 33, 34, 20 }));
    harness.decode(units[1]);
    harness.decode(only(units[0], { 33 }));
    QCOMPARE(harness.log.lines,
             QStringList({ "info: no decoder yet (have vps=false sps=true pps=true); NAL types [33, 34, 20]",
                           "info: no decoder yet (have vps=false sps=true pps=true); NAL types [1]" }));
    QVERIFY(harness.pictures.isEmpty());

    harness.decode(only(units[0], { 32 }));
    harness.decode(units[3]);
    QCOMPARE(harness.pictures.size(), 1);
}

void TestVideoDecoder::keyframeGateGivesUpAfter90Units()
{
    const QList<AccessUnit> units = accessUnits(blueH264, VideoCodec::h264);
    Harness harness;
    harness.decode(only(units[0], h264ParameterSets));
    harness.log.lines.clear();

    for (int i = 0; i < 90; ++i)
        harness.decode(units[1]);
    QCOMPARE(harness.log.lines,
             QStringList({ "info: waiting for keyframe, skipped 1; NAL types [1]",
                           "info: waiting for keyframe, skipped 31; NAL types [1]",
                           "info: waiting for keyframe, skipped 61; NAL types [1]" }));
    QVERIFY(harness.pictures.isEmpty());

    harness.decode(units[1]);
    harness.decode(units[2]);
    QCOMPARE(harness.log.countStartingWith("info: waiting for keyframe"), 3);
    QCOMPARE(harness.pictures.size(), 2);
}

void TestVideoDecoder::craEndsTheWait()
{
    const QList<AccessUnit> units = accessUnits(yellowH265, VideoCodec::h265);
    QCOMPARE(only(units[3], { 21 }).nalus.size(), 1);
    Harness harness;
    harness.decode(only(units[0], h265ParameterSets));
    harness.decode(units[1]);
    QVERIFY(harness.pictures.isEmpty());

    harness.decode(units[3]);
    harness.decode(units[4]);
    QCOMPARE(harness.pictures.size(), 2);
    verifySolidColour(harness.pictures.last(), yellow);
}

void TestVideoDecoder::damagedSliceWaitsForKeyframe()
{
    const QList<AccessUnit> units = accessUnits(yellowH265, VideoCodec::h265);
    const QByteArray truncatedSlice = only(units[1], { 1 }).nalus.first().first(3);
    Harness harness;
    harness.decode(units[0]);
    harness.log.lines.clear();

    harness.decode(unitOf(VideoCodec::h265, { truncatedSlice }));
    harness.decode(units[2]);
    QCOMPARE(harness.log.lines,
             QStringList({ QStringLiteral("critical: decode failed: %1").arg(AVERROR_INVALIDDATA),
                           "info: waiting for keyframe, skipped 1; NAL types [1]" }));
    QCOMPARE(harness.pictures.size(), 1);

    harness.decode(units[3]);
    QCOMPARE(harness.pictures.size(), 2);
    verifySolidColour(harness.pictures.last(), yellow);
}

void TestVideoDecoder::damagedStreamsNeverCrash_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<VideoCodec>("codec");

    QTest::newRow("H.264") << blueH264 << VideoCodec::h264;
    QTest::newRow("H.265") << yellowH265 << VideoCodec::h265;
}

// Every byte of every unit in turn is inverted; the decoder copes and any
// picture it delivers is whole.
void TestVideoDecoder::damagedStreamsNeverCrash()
{
    QFETCH(QString, fileName);
    QFETCH(VideoCodec, codec);

    const QList<AccessUnit> units = accessUnits(fileName, codec);
    const int logLevel = av_log_get_level();
    av_log_set_level(AV_LOG_QUIET);
    const auto restoreLogLevel = qScopeGuard([logLevel] { av_log_set_level(logLevel); });
    for (qsizetype u = 0; u < units.size(); ++u) {
        for (qsizetype n = 0; n < units[u].nalus.size(); ++n) {
            for (qsizetype b = 0; b < units[u].nalus[n].size(); ++b) {
                QList<AccessUnit> damaged = units;
                damaged[u].nalus[n][b] = char(~damaged[u].nalus[n][b]);
                Harness harness;
                harness.decode(damaged);
                QVERIFY(harness.pictures.size() <= units.size());
                for (const PixelBuffer &picture : harness.pictures) {
                    const PixelBuffer::Plane luma = picture.plane(0);
                    QVERIFY(luma.data && luma.bytesPerLine >= qsizetype(picture.width()));
                }
            }
        }
    }
}

void TestVideoDecoder::heldPictureNeverChangesWhileMemoryIsReused()
{
    const QList<AccessUnit> blueUnits = accessUnits(blueH264, VideoCodec::h264);
    const QList<AccessUnit> redUnits = accessUnits(redH264, VideoCodec::h264);
    VideoDecoder decoder;
    PixelBuffer held;
    PixelBuffer latest;
    QSet<const uchar *> laterMemory;
    int later = 0;
    decoder.onFrame = [&](PixelBuffer picture) {
        if (held.isNull()) {
            held = picture;
            return;
        }
        laterMemory.insert(picture.plane(0).data);
        latest = picture; // drops the one before, which frees its memory for reuse
        ++later;
    };
    for (const AccessUnit &unit : blueUnits + redUnits)
        decoder.decode(unit);
    verifySolidColour(held, blue);
    verifySolidColour(latest, red);
    QVERIFY(!laterMemory.contains(held.plane(0).data));
    QVERIFY(later >= 4);
    QVERIFY(laterMemory.size() < later);
}

void TestVideoDecoder::pictureOutlivesDecoder()
{
    QImage image;
    PixelBuffer picture;
    {
        Harness harness;
        harness.decode(accessUnits(blueH264, VideoCodec::h264).first(1));
        QCOMPARE(harness.pictures.size(), 1);
        picture = harness.pictures.first();
        image = picture.image();
    }
    verifySolidColour(picture, blue);
    picture = PixelBuffer();
    QVERIFY(isNear(image.pixel(0, 0), blue));
}

void TestVideoDecoder::unwatchedDecodesKeyframesOnly_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<VideoCodec>("codec");

    QTest::newRow("H.264") << movingH264 << VideoCodec::h264;
    QTest::newRow("H.265") << movingH265 << VideoCodec::h265;
}

void TestVideoDecoder::unwatchedDecodesKeyframesOnly()
{
    QFETCH(QString, fileName);
    QFETCH(VideoCodec, codec);

    const QList<AccessUnit> units = accessUnits(fileName, codec);
    const QList<QByteArray> full = fullDecode(units);
    QCOMPARE(full.size(), units.size());
    Harness harness;
    harness.decoder.setWatched(false);
    harness.decode(units);

    QCOMPARE(harness.pictures.size(), units.size() / movingKeyframeInterval);
    for (qsizetype i = 0; i < harness.pictures.size(); ++i)
        QCOMPARE(pixelsOf(harness.pictures[i]), full[i * movingKeyframeInterval]);
    QCOMPARE(harness.log.lines.first(), QStringLiteral("info: not watched: decoding keyframes only"));
}

void TestVideoDecoder::catchUpShowsWhatAFullDecodeShows_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<VideoCodec>("codec");
    QTest::addColumn<qsizetype>("watchedAfter");

    QTest::newRow("H.264, inside the first group") << movingH264 << VideoCodec::h264 << qsizetype(3);
    QTest::newRow("H.264, inside the third group") << movingH264 << VideoCodec::h264 << qsizetype(10);
    QTest::newRow("H.264, at the end of a group") << movingH264 << VideoCodec::h264 << qsizetype(8);
    QTest::newRow("H.265, after a CRA") << movingH265 << VideoCodec::h265 << qsizetype(7);
    QTest::newRow("H.265, kept from a CRA") << movingH265 << VideoCodec::h265 << qsizetype(10);
}

// Once watched, the one picture shown is the newest unit's, pixel for pixel as
// a decoder that never skipped shows it; the pictures after it are too.
void TestVideoDecoder::catchUpShowsWhatAFullDecodeShows()
{
    QFETCH(QString, fileName);
    QFETCH(VideoCodec, codec);
    QFETCH(qsizetype, watchedAfter);

    const QList<AccessUnit> units = accessUnits(fileName, codec);
    const QList<QByteArray> full = fullDecode(units);
    const qsizetype lastKeyframe = (watchedAfter - 1) / movingKeyframeInterval * movingKeyframeInterval;
    QVERIFY(full[watchedAfter - 1] != full[lastKeyframe]);
    Harness harness;
    harness.decoder.setWatched(false);
    harness.decode(units.first(watchedAfter));
    QCOMPARE(pixelsOf(harness.pictures.last()), full[lastKeyframe]);
    harness.pictures.clear();

    harness.decoder.setWatched(true);
    QCOMPARE(harness.pictures.size(), 1);
    QCOMPARE(pixelsOf(harness.pictures.first()), full[watchedAfter - 1]);

    harness.decode(units.mid(watchedAfter));
    QCOMPARE(harness.pictures.size(), 1 + units.size() - watchedAfter);
    for (qsizetype i = watchedAfter; i < units.size(); ++i)
        QCOMPARE(pixelsOf(harness.pictures[1 + i - watchedAfter]), full[i]);
}

void TestVideoDecoder::watchedAgainWithoutSkippingDecodesNothingTwice()
{
    const QList<AccessUnit> units = accessUnits(movingH264, VideoCodec::h264);
    Harness harness;
    harness.decode(units.first(4));
    harness.decoder.setWatched(false);
    harness.decode(units[4]);
    harness.decoder.setWatched(true);
    QCOMPARE(harness.pictures.size(), 5);
    harness.decode(units[5]);
    QCOMPARE(pixelsOf(harness.pictures.last()), fullDecode(units)[5]);
}

// A group past the byte bound is dropped; once watched there is nothing to
// catch up from, so the pictures that need it wait for the next keyframe
// instead of showing a damaged picture.
void TestVideoDecoder::nothingKeptAfterALongGroupWaitsForKeyframe()
{
    const QList<AccessUnit> units = accessUnits(movingH264, VideoCodec::h264);
    const QList<QByteArray> full = fullDecode(units);
    QByteArray filler(KeptGroups::defaultMaxBytes, char(0xFF));
    filler[0] = 0x0C;
    AccessUnit longUnit = units[1];
    longUnit.nalus.append(filler);
    Harness harness;
    harness.decoder.setWatched(false);
    harness.decode(units[0]);
    harness.decode(longUnit);
    harness.decode(units[2]);
    harness.log.lines.clear();

    harness.decoder.setWatched(true);
    harness.decode(units[3]);
    QCOMPARE(harness.pictures.size(), 1);
    QCOMPARE(harness.log.lines,
             QStringList(
                 { "info: watched: decoding every picture", "info: waiting for keyframe, skipped 1; NAL types [1]" }));
    harness.decode(units.mid(4));
    QCOMPARE(harness.pictures.size(), 1 + units.size() - 4);
    QCOMPARE(pixelsOf(harness.pictures.last()), full.last());
}

void TestVideoDecoder::hardwareFailureHandsOverToSoftware_data()
{
    QTest::addColumn<DecoderPreference>("preference");
    QTest::addColumn<bool>("failsToOpen");
    QTest::addColumn<int>("failingSend");
    QTest::addColumn<int>("failingReceive");
    QTest::addColumn<QList<DecoderKind>>("asked");
    QTest::addColumn<QString>("warning");

    using enum DecoderKind;
    const auto automatic = DecoderPreference::automatic;
    const QString takesOver = QStringLiteral("warning: decoder: vaapi failed (%1); software decoding takes over "
                                             "from the newest keyframe");
    // The second stream's size needs a new session: software stays once it took over.
    QTest::newRow("hardware works") << automatic << false << 0 << 0 << QList{ vaapi, vaapi } << QString();
    QTest::newRow("fails to open") << automatic << true << 0 << 0 << QList{ vaapi, software, software } << QString();
    QTest::newRow("vaapi asked, fails to open")
        << DecoderPreference::vaapi << true << 0 << 0 << QList{ vaapi, software, software }
        << "warning: decoder: vaapi is not available (no device); decoding in software";
    QTest::newRow("fails at the first picture")
        << automatic << false << 1 << 0 << QList{ vaapi, software, software } << takesOver.arg("the driver failed");
    QTest::newRow("fails at the tenth picture")
        << automatic << false << 10 << 0 << QList{ vaapi, software, software } << takesOver.arg("the driver failed");
    QTest::newRow("fails copying the tenth picture")
        << automatic << false << 0 << 10 << QList{ vaapi, software, software } << takesOver.arg("the copy failed");
    QTest::newRow("software asked") << DecoderPreference::software << false << 0 << 0 << QList{ software, software }
                                    << QString();
}

// Every picture of a full software decode arrives, in order, whatever fails
// when: the one the hardware failed on comes from software decoding the
// units since the newest keyframe again.
void TestVideoDecoder::hardwareFailureHandsOverToSoftware()
{
    QFETCH(DecoderPreference, preference);
    QFETCH(bool, failsToOpen);
    QFETCH(int, failingSend);
    QFETCH(int, failingReceive);
    QFETCH(QList<DecoderKind>, asked);
    QFETCH(QString, warning);

    QList<DecoderKind> made;
    const DecoderSelection selection{ preference, [&](DecoderKind kind) -> std::unique_ptr<PictureDecoder> {
                                         made.append(kind);
                                         if (kind == DecoderKind::vaapi)
                                             return std::make_unique<ScriptedHardware>(
                                                 ScriptedHardware::Script{ failsToOpen, failingSend, failingReceive });
                                         return std::make_unique<SoftwareDecoder>();
                                     } };
    const QList<AccessUnit> units =
        accessUnits(movingH264, VideoCodec::h264) + accessUnits(greenH264, VideoCodec::h264);
    Harness harness(selection);
    harness.decode(units);

    QList<QByteArray> pixels;
    for (const PixelBuffer &picture : std::as_const(harness.pictures))
        pixels.append(pixelsOf(picture));
    QCOMPARE(pixels, fullDecode(units));
    QCOMPARE(made, asked);
    QStringList warnings;
    for (const QString &line : std::as_const(harness.log.lines)) {
        if (line.startsWith(QLatin1String("warning: ")))
            warnings.append(line);
    }
    QCOMPARE(warnings, warning.isEmpty() ? QStringList() : QStringList{ warning });
    QVERIFY(!harness.uses.isEmpty());
    QCOMPARE(harness.uses.last().kind, asked.last());
    QCOMPARE(harness.uses.last().whyNotHardware.isEmpty(), !failsToOpen && !failingSend && !failingReceive);

    // The next connection tries the hardware again.
    made.clear();
    Harness next(selection);
    next.decode(units.first());
    QCOMPARE(made.first(), asked.first());
}

void TestVideoDecoder::vaapiWithoutAWorkingDeviceFailsCleanly_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("failure");
    QTest::newRow("no render node") << QStringList{ "card0" } << "no graphics device: no render node in %1";
    QTest::newRow("a render node without a driver")
        << QStringList{ "renderD129", "renderD128" } << "VA-API did not start on %1/renderD128 (";
}

void TestVideoDecoder::vaapiWithoutAWorkingDeviceFailsCleanly()
{
    QFETCH(QStringList, files);
    QFETCH(QString, failure);
    QTemporaryDir folder;
    for (const QString &name : std::as_const(files)) {
        QFile file(folder.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    VaapiDecoder decoder(folder.path());
    QVERIFY(decoder.open(VideoCodec::h264) < 0);
    QVERIFY2(decoder.failure().startsWith(failure.arg(folder.path())), qPrintable(decoder.failure()));

    // And the stream goes on in software, saying why.
    Harness harness(DecoderSelection{ DecoderPreference::automatic, [&](DecoderKind kind) {
                                         return kind == DecoderKind::vaapi
                                             ? std::unique_ptr<PictureDecoder>(new VaapiDecoder(folder.path()))
                                             : std::make_unique<SoftwareDecoder>();
                                     } });
    harness.decode(accessUnits(blueH264, VideoCodec::h264));
    QCOMPARE(harness.pictures.size(), 4);
    QCOMPARE(harness.uses.size(), 1);
    QCOMPARE(harness.uses.first().kind, DecoderKind::software);
    QCOMPARE(harness.uses.first().whyNotHardware, decoder.failure());
}

QTEST_GUILESS_MAIN(TestVideoDecoder)
#include "tst_video_decoder.moc"
