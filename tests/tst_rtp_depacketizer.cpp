#include "media/RTPDepacketizer.h"
#include "support/Bytes.h"

#include <QtEndian>
#include <QtTest>
#include <initializer_list>
#include <vector>

namespace {

// An RTP packet with the 12-byte fixed header only.
QByteArray rtp(quint16 sequence, quint32 timestamp, const QByteArray &payload, bool marker = false,
               quint8 payloadType = 96)
{
    QByteArray packet(12, '\0');
    packet[0] = char(0x80);
    packet[1] = char((marker ? 0x80 : 0x00) | payloadType);
    qToBigEndian<quint16>(sequence, packet.data() + 2);
    qToBigEndian<quint32>(timestamp, packet.data() + 4);
    qToBigEndian<quint32>(0x12345678, packet.data() + 8);
    return packet + payload;
}

QByteArray marked(quint16 sequence, quint32 timestamp, const QByteArray &payload)
{
    return rtp(sequence, timestamp, payload, true);
}

QByteArray withFirstByte(QByteArray packet, quint8 first)
{
    packet[0] = char(first);
    return packet;
}

QByteArray sizeField(qsizetype size)
{
    return bytes({ quint8(size >> 8), quint8(size) });
}

// STAP-A or AP: payload header, then each NAL unit behind its 16-bit size.
QByteArray aggregate(const QByteArray &payloadHeader, const QByteArrayList &nalus)
{
    QByteArray payload = payloadHeader;
    for (const QByteArray &nalu : nalus)
        payload += sizeField(nalu.size()) + nalu;
    return payload;
}

QByteArray fuA(quint8 indicator, quint8 fuHeader, const QByteArray &data)
{
    return bytes({ indicator, fuHeader }) + data;
}

// H.265 FU with payload header E3 2B: F bit, type 49, layer id 0x21 (top bit in
// the first byte), temporal id 3.
QByteArray fuH265(quint8 fuHeader, const QByteArray &data)
{
    return bytes({ 0xE3, 0x2B, fuHeader }) + data;
}

// A decoding order field (DONL) of 16 bits.
QByteArray donl(quint16 number)
{
    return bytes({ quint8(number >> 8), quint8(number) });
}

// H.265 AP with DONL before the first NAL unit and DOND before each later one.
QByteArray aggregateWithDon(const QByteArrayList &nalus)
{
    QByteArray payload = bytes({ 0x60, 0x01 }) + donl(7);
    for (qsizetype i = 0; i < nalus.size(); ++i)
        payload += (i > 0 ? bytes({ 0x01 }) : QByteArray()) + sizeField(nalus[i].size()) + nalus[i];
    return payload;
}

using Sightings = QList<RTPDepacketizer::Sighting>;

// Collects the access units and sightings a depacketizer delivers.
class Receiver {
public:
    explicit Receiver(VideoCodec codec = VideoCodec::h264, int payloadType = 96, int maxDonDiff = 0)
        : depacketizer(codec, payloadType, maxDonDiff)
    {
        depacketizer.onAccessUnit = [this](const AccessUnit &unit) { units.append(unit); };
        depacketizer.onSighting = [this](RTPDepacketizer::Sighting sighting) { sightings.append(sighting); };
    }
    Receiver(const Receiver &) = delete;
    Receiver &operator=(const Receiver &) = delete;

    // Each packet lives in a buffer of its exact size that is freed right after the
    // call, so the sanitizer build catches reads past the packet and kept references.
    void process(const QByteArray &packet)
    {
        const std::vector<char> buffer(packet.begin(), packet.end());
        depacketizer.process(QByteArrayView(buffer.data(), qsizetype(buffer.size())));
    }

    void feed(const QByteArrayList &packets)
    {
        for (const QByteArray &packet : packets)
            process(packet);
    }

    QList<QByteArrayList> nalus() const
    {
        QList<QByteArrayList> result;
        for (const AccessUnit &unit : units)
            result.append(unit.nalus);
        return result;
    }

    // Sends one NAL unit of naluSize bytes (header byte 0x65) as FU-A packets with
    // 1400 data bytes each; returns the next sequence number.
    quint16 feedFragmented(quint16 sequence, quint32 timestamp, qsizetype naluSize, bool withEnd)
    {
        const QByteArray chunk(1400, 'x');
        qsizetype remaining = naluSize - 1;
        bool first = true;
        while (remaining > 0) {
            const qsizetype length = qMin(remaining, chunk.size());
            remaining -= length;
            const bool last = remaining == 0 && withEnd;
            const quint8 fuHeader = (first ? 0x80 : 0x00) | (last ? 0x40 : 0x00) | 0x05;
            process(rtp(sequence++, timestamp, fuA(0x7C, fuHeader, chunk.left(length)), last));
            first = false;
        }
        return sequence;
    }

    RTPDepacketizer depacketizer;
    QList<AccessUnit> units;
    Sightings sightings;
};

const QByteArray sliceA = bytes({ 0x41, 0x9A }) + "slice A";
const QByteArray sliceB = bytes({ 0x41, 0x9B }) + "slice B";
const QByteArray sliceC = bytes({ 0x41, 0x9C }) + "slice C";
const QByteArray sps = bytes({ 0x67, 0x42, 0x00, 0x1F, 0xE9 });
const QByteArray pps = bytes({ 0x68, 0xCE, 0x3C, 0x80 });
const QByteArray idr = bytes({ 0x65, 0x88, 0x84 }) + "idr slice";

const QByteArray vps265 = bytes({ 0x40, 0x01, 0x0C, 0x01, 0xFF });
const QByteArray sps265 = bytes({ 0x42, 0x01, 0x01, 0x01, 0x60 });
const QByteArray pps265 = bytes({ 0x44, 0x01, 0xC1, 0x72 });
const QByteArray idr265 = bytes({ 0x26, 0x01, 0xAF }) + "idr slice";

} // namespace

class TestRTPDepacketizer : public QObject {
    Q_OBJECT

private slots:
    void checksHeader_data();
    void checksHeader();
    void reassemblesH264_data();
    void reassemblesH264();
    void reassemblesH265_data();
    void reassemblesH265();
    void stripsDecodingOrderNumbers_data();
    void stripsDecodingOrderNumbers();
    void namesOddPackets_data();
    void namesOddPackets();
    void closesUnitWithLostMarkerOnNewTimestamp();
    void dropsFragmentGrowingPastLimit();
    void limitsFinishedFragment_data();
    void limitsFinishedFragment();
    void limitsCollectedUnits_data();
    void limitsCollectedUnits();
};

void TestRTPDepacketizer::checksHeader_data()
{
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<int>("payloadType");
    QTest::addColumn<QByteArray>("nalu"); // empty when the packet is dropped

    const QByteArray packet = marked(1, 100, idr);
    QTest::newRow("plain header") << packet << 96 << idr;
    QTest::newRow("11 bytes") << packet.left(11) << 96 << QByteArray();
    QTest::newRow("header without payload") << packet.left(12) << 96 << QByteArray();
    QTest::newRow("version 0") << withFirstByte(packet, 0x00) << 96 << QByteArray();
    QTest::newRow("version 1") << withFirstByte(packet, 0x40) << 96 << QByteArray();
    QTest::newRow("version 3") << withFirstByte(packet, 0xC0) << 96 << QByteArray();
    QTest::newRow("foreign payload type") << rtp(1, 100, idr, true, 97) << 96 << QByteArray();
    QTest::newRow("foreign payload type with 0 configured") << rtp(1, 100, idr, true, 96) << 0 << QByteArray();
    QTest::newRow("any payload type with negative configured") << rtp(1, 100, idr, true, 97) << -1 << idr;

    const QByteArray csrcs = bytes({ 0, 0, 0, 1, 0, 0, 0, 2 });
    const QByteArray extension = bytes({ 0xBE, 0xDE, 0x00, 0x01, 0xAA, 0xBB, 0xCC, 0xDD });
    const QByteArray withCsrcAndExtension = withFirstByte(packet.left(12), 0x92) + csrcs + extension + idr;
    QTest::newRow("two CSRCs and extension") << withCsrcAndExtension << 96 << idr;
    QTest::newRow("extension header cut short")
        << withFirstByte(packet.left(12), 0x90) + bytes({ 0xBE, 0xDE, 0x00 }) << 96 << QByteArray();
    QTest::newRow("extension longer than packet")
        << withFirstByte(packet.left(12), 0x90) + bytes({ 0xBE, 0xDE, 0xFF, 0xFF }) + idr << 96 << QByteArray();
    QTest::newRow("CSRC list longer than packet") << withFirstByte(packet.left(12), 0x8F) + idr << 96 << QByteArray();

    QTest::newRow("padding of 3") << withFirstByte(packet + bytes({ 0x00, 0x00, 0x03 }), 0xA0) << 96 << idr;
    QTest::newRow("padding covering payload")
        << withFirstByte(packet.left(12) + bytes({ 0x65, 0x01, 0x00, 0x04 }), 0xA0) << 96 << QByteArray();
    QTest::newRow("padding beyond packet") << withFirstByte(packet + bytes({ 0xFF }), 0xA0) << 96 << QByteArray();
}

void TestRTPDepacketizer::checksHeader()
{
    QFETCH(QByteArray, packet);
    QFETCH(int, payloadType);
    QFETCH(QByteArray, nalu);

    Receiver receiver(VideoCodec::h264, payloadType);
    receiver.feed({ packet });

    const QList<QByteArrayList> expected = nalu.isEmpty() ? QList<QByteArrayList>() : QList<QByteArrayList>{ { nalu } };
    QCOMPARE(receiver.nalus(), expected);
}

void TestRTPDepacketizer::reassemblesH264_data()
{
    QTest::addColumn<QByteArrayList>("packets");
    QTest::addColumn<QList<QByteArrayList>>("expected");

    QTest::newRow("single NAL units with marker") << QByteArrayList{ marked(1, 100, sliceA), marked(2, 200, sliceB) }
                                                  << QList<QByteArrayList>{ { sliceA }, { sliceB } };
    QTest::newRow("three NAL units, marker on the last")
        << QByteArrayList{ rtp(1, 100, sliceA), rtp(2, 100, sliceB), marked(3, 100, sliceC) }
        << QList<QByteArrayList>{ { sliceA, sliceB, sliceC } };
    QTest::newRow("reserved and unsupported types ignored")
        << QByteArrayList{ rtp(1, 100, sliceA), rtp(2, 100, bytes({ 0x00, 0x01 })),
                           rtp(3, 100, bytes({ 0x19, 0x00, 0x01, 0x41 })),
                           rtp(4, 100, bytes({ 0x1D, 0x85, 0x00, 0x00, 0x01 })), marked(5, 100, bytes({ 0x1F, 0x01 })) }
        << QList<QByteArrayList>{ { sliceA } };

    // Indicator DC: F bit, NRI 2, type 28; FU header type 5 gives header C5.
    QTest::newRow("FU-A start, middle, end")
        << QByteArrayList{ rtp(1, 100, fuA(0xDC, 0x85, "abc")), rtp(2, 100, fuA(0xDC, 0x05, "def")),
                           marked(3, 100, fuA(0xDC, 0x45, "ghi")) }
        << QList<QByteArrayList>{ { bytes({ 0xC5 }) + "abcdefghi" } };
    QTest::newRow("FU-A with start and end bits") << QByteArrayList{ marked(1, 100, fuA(0x7C, 0xC5, "abc")) }
                                                  << QList<QByteArrayList>{ { bytes({ 0x65 }) + "abc" } };
    QTest::newRow("FU-A new start replaces open fragment")
        << QByteArrayList{ rtp(1, 100, fuA(0x7C, 0x85, "old")), rtp(2, 100, fuA(0x7C, 0x81, "new")),
                           marked(3, 100, fuA(0x7C, 0x41, "end")) }
        << QList<QByteArrayList>{ { bytes({ 0x61 }) + "newend" } };
    QTest::newRow("FU-A without start drops its picture until the next")
        << QByteArrayList{ rtp(1, 100, sliceA),
                           rtp(2, 100, fuA(0x7C, 0x05, "def")),
                           marked(3, 100, fuA(0x7C, 0x45, "ghi")),
                           rtp(4, 200, fuA(0x7C, 0x45, "jkl")),
                           marked(5, 200, sliceB),
                           rtp(6, 300, fuA(0x7C, 0x85, "abc")),
                           marked(7, 300, fuA(0x7C, 0x45, "ghi")) }
        << QList<QByteArrayList>{ { bytes({ 0x65 }) + "abcghi" } };
    QTest::newRow("FU-A without data ignored")
        << QByteArrayList{ rtp(1, 100, sliceA), marked(2, 100, bytes({ 0x7C, 0xC5 })) }
        << QList<QByteArrayList>{ { sliceA } };

    QTest::newRow("FU-A middle lost drops its picture")
        << QByteArrayList{ rtp(1, 100, sliceA), rtp(2, 100, fuA(0x7C, 0x85, "abc")),
                           rtp(4, 100, fuA(0x7C, 0x45, "ghi")), marked(5, 100, sliceB), marked(6, 200, sliceC) }
        << QList<QByteArrayList>{ { sliceC } };
    QTest::newRow("FU-A end lost drops its picture")
        << QByteArrayList{ rtp(1, 100, sliceA), rtp(2, 100, fuA(0x7C, 0x85, "abc")), marked(4, 100, sliceB),
                           marked(5, 200, sliceC) }
        << QList<QByteArrayList>{ { sliceC } };
    QTest::newRow("gap between whole NAL units keeps them")
        << QByteArrayList{ rtp(1, 100, sliceA), marked(3, 100, sliceB) } << QList<QByteArrayList>{ { sliceA, sliceB } };
    QTest::newRow("marker after gap with nothing collected")
        << QByteArrayList{ rtp(1, 100, fuA(0x7C, 0x85, "abc")), marked(3, 100, fuA(0x7C, 0x45, "ghi")) }
        << QList<QByteArrayList>();
    QTest::newRow("repeated packet counts as gap")
        << QByteArrayList{ rtp(1, 100, fuA(0x7C, 0x85, "abc")), rtp(1, 100, fuA(0x7C, 0x05, "def")),
                           marked(2, 100, fuA(0x7C, 0x45, "ghi")) }
        << QList<QByteArrayList>();
    QTest::newRow("timestamp wrapping past 2^32 ends a picture")
        << QByteArrayList{ rtp(1, 0xFFFFFFFF, sliceA), rtp(2, 0, sliceB), marked(3, 0, sliceC) }
        << QList<QByteArrayList>{ { sliceA }, { sliceB, sliceC } };
    QTest::newRow("sequence 65535 then 0 is no gap")
        << QByteArrayList{ rtp(65535, 100, fuA(0x7C, 0x85, "abc")), marked(0, 100, fuA(0x7C, 0x45, "ghi")) }
        << QList<QByteArrayList>{ { bytes({ 0x65 }) + "abcghi" } };
    QTest::newRow("dropped packet leaves sequence")
        << QByteArrayList{ rtp(1, 100, fuA(0x7C, 0x85, "abc")), rtp(2, 100, fuA(0x7C, 0x05, "def"), false, 97),
                           marked(2, 100, fuA(0x7C, 0x45, "ghi")) }
        << QList<QByteArrayList>{ { bytes({ 0x65 }) + "abcghi" } };

    const QByteArray stapA = aggregate(bytes({ 0x18 }), { sps, pps, idr });
    QTest::newRow("STAP-A with SPS, PPS, IDR")
        << QByteArrayList{ marked(1, 100, stapA) } << QList<QByteArrayList>{ { sps, pps, idr } };
    QTest::newRow("STAP-A second size zero") << QByteArrayList{
        marked(1, 100, aggregate(bytes({ 0x18 }), { sps }) + sizeField(0) + sizeField(pps.size()) + pps)
    } << QList<QByteArrayList>{ { sps } };
    QTest::newRow("STAP-A last unit cut short")
        << QByteArrayList{ marked(1, 100, stapA.chopped(1)) } << QList<QByteArrayList>{ { sps, pps } };
    QTest::newRow("STAP-A size field cut short")
        << QByteArrayList{ marked(1, 100, aggregate(bytes({ 0x18 }), { sps }) + bytes({ 0x00 })) }
        << QList<QByteArrayList>{ { sps } };
    QTest::newRow("STAP-A size past the packet")
        << QByteArrayList{ marked(1, 100, bytes({ 0x18 }) + sizeField(0xFFFF) + sps) } << QList<QByteArrayList>();
    QTest::newRow("STAP-A, FU-A and single NAL unit in one picture, in order")
        << QByteArrayList{ rtp(1, 100, aggregate(bytes({ 0x18 }), { sps, pps })), rtp(2, 100, fuA(0x7C, 0xC5, "abc")),
                           marked(3, 100, sliceA) }
        << QList<QByteArrayList>{ { sps, pps, bytes({ 0x65 }) + "abc", sliceA } };
}

void TestRTPDepacketizer::reassemblesH264()
{
    QFETCH(QByteArrayList, packets);
    QFETCH(QList<QByteArrayList>, expected);

    Receiver receiver(VideoCodec::h264);
    receiver.feed(packets);

    QCOMPARE(receiver.nalus(), expected);
    for (const AccessUnit &unit : receiver.units)
        QCOMPARE(unit.codec, VideoCodec::h264);
}

void TestRTPDepacketizer::reassemblesH265_data()
{
    QTest::addColumn<QByteArrayList>("packets");
    QTest::addColumn<QList<QByteArrayList>>("expected");

    const QByteArray ap = aggregate(bytes({ 0x60, 0x01 }), { vps265, sps265, pps265 });
    QTest::newRow("single NAL unit") << QByteArrayList{ marked(1, 100, idr265) } << QList<QByteArrayList>{ { idr265 } };
    QTest::newRow("AP with VPS, SPS, PPS")
        << QByteArrayList{ marked(1, 100, ap) } << QList<QByteArrayList>{ { vps265, sps265, pps265 } };
    QTest::newRow("AP last unit cut short")
        << QByteArrayList{ marked(1, 100, ap.chopped(1)) } << QList<QByteArrayList>{ { vps265, sps265 } };
    QTest::newRow("AP size field cut short")
        << QByteArrayList{ marked(1, 100, aggregate(bytes({ 0x60, 0x01 }), { vps265 }) + bytes({ 0x00 })) }
        << QList<QByteArrayList>{ { vps265 } };
    QTest::newRow("AP second size zero") << QByteArrayList{
        marked(1, 100, aggregate(bytes({ 0x60, 0x01 }), { vps265 }) + sizeField(0) + sizeField(4) + pps265)
    } << QList<QByteArrayList>{ { vps265 } };
    QTest::newRow("AP size past the packet")
        << QByteArrayList{ marked(1, 100, bytes({ 0x60, 0x01 }) + sizeField(0xFFFF) + vps265) }
        << QList<QByteArrayList>();
    QTest::newRow("AP header only") << QByteArrayList{ marked(1, 100, bytes({ 0x60, 0x01, 0x00 })) }
                                    << QList<QByteArrayList>();
    QTest::newRow("AP then FU with start and end bits in one picture, in order")
        << QByteArrayList{ rtp(1, 100, ap), marked(2, 100, fuH265(0xD3, "abc")) }
        << QList<QByteArrayList>{ { vps265, sps265, pps265, bytes({ 0xA7, 0x2B }) + "abc" } };

    // FU header type 19: header A7 2B keeps F, layer and temporal id bits.
    QTest::newRow("FU start, middle, end")
        << QByteArrayList{ rtp(1, 100, fuH265(0x93, "abc")), rtp(2, 100, fuH265(0x13, "def")),
                           marked(3, 100, fuH265(0x53, "ghi")) }
        << QList<QByteArrayList>{ { bytes({ 0xA7, 0x2B }) + "abcdefghi" } };
    QTest::newRow("FU with start and end bits") << QByteArrayList{ marked(1, 100, fuH265(0xD3, "abc")) }
                                                << QList<QByteArrayList>{ { bytes({ 0xA7, 0x2B }) + "abc" } };
    QTest::newRow("FU middle lost drops its picture")
        << QByteArrayList{ rtp(1, 100, idr265), rtp(2, 100, fuH265(0x93, "abc")), marked(4, 100, fuH265(0x53, "ghi")),
                           marked(5, 200, idr265) }
        << QList<QByteArrayList>{ { idr265 } };
    QTest::newRow("FU without start drops its picture")
        << QByteArrayList{ rtp(1, 100, fuH265(0x13, "def")), rtp(2, 100, fuH265(0x53, "ghi")), marked(3, 100, idr265),
                           marked(4, 200, fuH265(0xD3, "abc")) }
        << QList<QByteArrayList>{ { bytes({ 0xA7, 0x2B }) + "abc" } };
    QTest::newRow("FU without data ignored")
        << QByteArrayList{ rtp(1, 100, idr265), marked(2, 100, fuH265(0xD3, QByteArray())) }
        << QList<QByteArrayList>{ { idr265 } };
    QTest::newRow("payload under three bytes ignored")
        << QByteArrayList{ rtp(1, 100, idr265), marked(2, 100, bytes({ 0x26, 0x01 })) }
        << QList<QByteArrayList>{ { idr265 } };
    QTest::newRow("types 50 and 63 ignored")
        << QByteArrayList{ rtp(1, 100, idr265), rtp(2, 100, bytes({ 0x64, 0x01, 0x00, 0x01 })),
                           marked(3, 100, bytes({ 0x7E, 0x01, 0x00, 0x01 })) }
        << QList<QByteArrayList>{ { idr265 } };
}

void TestRTPDepacketizer::reassemblesH265()
{
    QFETCH(QByteArrayList, packets);
    QFETCH(QList<QByteArrayList>, expected);

    Receiver receiver(VideoCodec::h265);
    receiver.feed(packets);

    QCOMPARE(receiver.nalus(), expected);
    for (const AccessUnit &unit : receiver.units)
        QCOMPARE(unit.codec, VideoCodec::h265);
}

// sprop-max-don-diff above 0 puts a DONL behind the payload header of single NAL
// unit packets and FU starts, and DONL / DOND fields into APs.
void TestRTPDepacketizer::stripsDecodingOrderNumbers_data()
{
    QTest::addColumn<int>("maxDonDiff");
    QTest::addColumn<QByteArrayList>("packets");
    QTest::addColumn<QList<QByteArrayList>>("expected");

    const QByteArray single = idr265.first(2) + donl(3) + idr265.sliced(2);
    QTest::newRow("single NAL unit") << 2 << QByteArrayList{ marked(1, 100, single) }
                                     << QList<QByteArrayList>{ { idr265 } };
    QTest::newRow("single NAL unit not announced keeps the bytes")
        << 0 << QByteArrayList{ marked(1, 100, single) } << QList<QByteArrayList>{ { single } };
    QTest::newRow("single NAL unit of header and DONL only")
        << 2 << QByteArrayList{ marked(1, 100, single.first(4)) } << QList<QByteArrayList>();
    QTest::newRow("single NAL unit with DONL cut short")
        << 2 << QByteArrayList{ marked(1, 100, single.first(3)) } << QList<QByteArrayList>();

    QTest::newRow("FU start, middle, end")
        << 1
        << QByteArrayList{ rtp(1, 100, fuH265(0x93, donl(3) + "abc")), rtp(2, 100, fuH265(0x13, "def")),
                           marked(3, 100, fuH265(0x53, "ghi")) }
        << QList<QByteArrayList>{ { bytes({ 0xA7, 0x2B }) + "abcdefghi" } };
    QTest::newRow("FU with start and end bits") << 1 << QByteArrayList{ marked(1, 100, fuH265(0xD3, donl(3) + "abc")) }
                                                << QList<QByteArrayList>{ { bytes({ 0xA7, 0x2B }) + "abc" } };
    QTest::newRow("FU start of DONL only drops its picture")
        << 1
        << QByteArrayList{ rtp(1, 100, idr265.first(2) + donl(2) + idr265.sliced(2)),
                           rtp(2, 100, fuH265(0x93, donl(3))), marked(3, 100, fuH265(0x53, "ghi")) }
        << QList<QByteArrayList>();

    const QByteArray ap = aggregateWithDon({ vps265, sps265, pps265 });
    QTest::newRow("AP") << 1 << QByteArrayList{ marked(1, 100, ap) }
                        << QList<QByteArrayList>{ { vps265, sps265, pps265 } };
    QTest::newRow("AP cut in a DOND") << 1 << QByteArrayList{ marked(1, 100, aggregateWithDon({ vps265 }) + "") }
                                      << QList<QByteArrayList>{ { vps265 } };
    QTest::newRow("AP of header and DONL only")
        << 1 << QByteArrayList{ marked(1, 100, ap.first(4)) } << QList<QByteArrayList>();
    QTest::newRow("AP with a zero size after a DOND")
        << 1 << QByteArrayList{ marked(1, 100, aggregateWithDon({ vps265 }) + bytes({ 0x01 }) + sizeField(0) + pps265) }
        << QList<QByteArrayList>{ { vps265 } };
}

void TestRTPDepacketizer::stripsDecodingOrderNumbers()
{
    QFETCH(int, maxDonDiff);
    QFETCH(QByteArrayList, packets);
    QFETCH(QList<QByteArrayList>, expected);

    Receiver receiver(VideoCodec::h265, 96, maxDonDiff);
    receiver.feed(packets);

    QCOMPARE(receiver.nalus(), expected);
}

void TestRTPDepacketizer::namesOddPackets_data()
{
    using Sighting = RTPDepacketizer::Sighting;
    QTest::addColumn<bool>("h265");
    QTest::addColumn<QByteArrayList>("packets");
    QTest::addColumn<Sightings>("sightings");

    QTest::newRow("H.264 FU-A and STAP-A") << false
                                           << QByteArrayList{ rtp(1, 100, aggregate(bytes({ 0x18 }), { sps, pps })),
                                                              marked(2, 100, fuA(0x7C, 0xC5, "abc")) }
                                           << Sightings();
    QTest::newRow("H.264 FU-A without start, twice")
        << false << QByteArrayList{ rtp(1, 100, fuA(0x7C, 0x05, "def")), marked(2, 100, fuA(0x7C, 0x45, "ghi")) }
        << Sightings{ Sighting::fragmentWithoutStart };
    QTest::newRow("H.265 AP, twice") << true
                                     << QByteArrayList{ marked(1, 100, aggregate(bytes({ 0x60, 0x01 }), { vps265 })),
                                                        marked(2, 200, aggregate(bytes({ 0x60, 0x01 }), { vps265 })) }
                                     << Sightings{ Sighting::aggregationPacket };
    QTest::newRow("H.265 FU without start")
        << true << QByteArrayList{ marked(1, 100, fuH265(0x53, "ghi")) } << Sightings{ Sighting::fragmentWithoutStart };
}

void TestRTPDepacketizer::namesOddPackets()
{
    QFETCH(bool, h265);
    QFETCH(QByteArrayList, packets);

    Receiver receiver(h265 ? VideoCodec::h265 : VideoCodec::h264);
    receiver.feed(packets);

    QTEST(receiver.sightings, "sightings");
}

void TestRTPDepacketizer::closesUnitWithLostMarkerOnNewTimestamp()
{
    Receiver receiver;
    // The marker packet 3 of the first picture is lost.
    receiver.feed({ rtp(1, 1000, sliceA), rtp(2, 1000, sliceB), rtp(4, 4000, sliceC) });

    QCOMPARE(receiver.units.size(), 1);
    QCOMPARE(receiver.units[0].timestamp, 1000u);
    QCOMPARE(receiver.units[0].nalus, QByteArrayList({ sliceA, sliceB }));

    receiver.feed({ marked(5, 4000, idr) });
    QCOMPARE(receiver.units.size(), 2);
    QCOMPARE(receiver.units[1].timestamp, 4000u);
    QCOMPARE(receiver.units[1].nalus, QByteArrayList({ sliceC, idr }));
}

void TestRTPDepacketizer::dropsFragmentGrowingPastLimit()
{
    Receiver receiver;
    receiver.feed({ rtp(1, 100, sliceA) });
    // A fragment that never ends: once past the limit it goes, with slice A.
    const quint16 next = receiver.feedFragmented(2, 100, RTPDepacketizer::maxUnitBytes + 1400, false);
    receiver.feed({ marked(next, 100, sliceB) });

    QCOMPARE(receiver.nalus(), QList<QByteArrayList>{ { sliceB } });
    // The pieces after the limit belong to a fragment whose start came.
    QCOMPARE(receiver.sightings, Sightings());
}

void TestRTPDepacketizer::limitsFinishedFragment_data()
{
    QTest::addColumn<qsizetype>("naluSize");
    QTest::addColumn<bool>("delivered");

    const qsizetype largest = RTPDepacketizer::maxUnitBytes - RTPDepacketizer::naluOverheadBytes;
    QTest::newRow("at the limit") << largest << true;
    QTest::newRow("one byte past the limit") << largest + 1 << false;
}

void TestRTPDepacketizer::limitsFinishedFragment()
{
    QFETCH(qsizetype, naluSize);
    QFETCH(bool, delivered);

    Receiver receiver;
    receiver.feedFragmented(1, 100, naluSize, true);

    QCOMPARE(receiver.units.size(), delivered ? 1 : 0);
    if (delivered) {
        QCOMPARE(receiver.units[0].nalus.size(), 1);
        QCOMPARE(receiver.units[0].nalus[0].size(), naluSize);
    }
}

void TestRTPDepacketizer::limitsCollectedUnits_data()
{
    QTest::addColumn<qsizetype>("naluSize");
    QTest::addColumn<int>("nalusPerPacket");

    QTest::newRow("large single NAL units") << qsizetype(1400) << 1;
    QTest::newRow("one-byte NAL units in STAP-A") << qsizetype(1) << 400;
}

// A camera that never closes a picture: the NAL unit that would push the unit
// past the limit is dropped with all before it, and collecting starts afresh.
void TestRTPDepacketizer::limitsCollectedUnits()
{
    QFETCH(qsizetype, naluSize);
    QFETCH(int, nalusPerPacket);

    const QByteArray nalu = bytes({ 0x41 }) + QByteArray(naluSize - 1, 'x');
    const QByteArray payload =
        nalusPerPacket == 1 ? nalu : aggregate(bytes({ 0x18 }), QByteArrayList(nalusPerPacket, nalu));
    const qsizetype fitting = RTPDepacketizer::maxUnitBytes / (naluSize + RTPDepacketizer::naluOverheadBytes);
    const int packets = int((fitting + 1) / nalusPerPacket) + 2;

    Receiver receiver;
    for (int i = 0; i < packets; ++i)
        receiver.process(rtp(quint16(i), 100, payload, i == packets - 1));

    QCOMPARE(receiver.units.size(), 1);
    QCOMPARE(receiver.units[0].nalus.size(), packets * nalusPerPacket - (fitting + 1));
    QCOMPARE(receiver.units[0].nalus.first(), nalu);
}

QTEST_APPLESS_MAIN(TestRTPDepacketizer)
#include "tst_rtp_depacketizer.moc"
