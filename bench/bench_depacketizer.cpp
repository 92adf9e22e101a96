#include "media/RTPDepacketizer.h"

#include <QtEndian>
#include <benchmark/benchmark.h>
#include <vector>

namespace {

constexpr qsizetype packetSize = 1400;
constexpr int packetsPerPicture = 64;

// One H.264 picture as FU-A packets of packetSize bytes, the marker on the last.
// Replaying it restarts the sequence numbers; that gap falls where no fragment is
// open, so every replay yields the whole picture.
std::vector<QByteArray> fragmentedPicture()
{
    std::vector<QByteArray> packets;
    for (int i = 0; i < packetsPerPicture; ++i) {
        const bool first = i == 0;
        const bool last = i == packetsPerPicture - 1;
        QByteArray packet(packetSize, 'x');
        packet[0] = char(0x80);
        packet[1] = char((last ? 0x80 : 0x00) | 96);
        qToBigEndian<quint16>(quint16(i), packet.data() + 2);
        qToBigEndian<quint32>(90000, packet.data() + 4);
        qToBigEndian<quint32>(0x12345678, packet.data() + 8);
        packet[12] = char(0x7C);
        packet[13] = char((first ? 0x80 : 0x00) | (last ? 0x40 : 0x00) | 0x05);
        packets.push_back(packet);
    }
    return packets;
}

void processFragmentedH264(benchmark::State &state)
{
    const std::vector<QByteArray> packets = fragmentedPicture();
    RTPDepacketizer depacketizer(VideoCodec::h264, 96);
    qsizetype pictures = 0;
    depacketizer.onAccessUnit = [&pictures](const AccessUnit &) { ++pictures; };

    for (auto _ : state) {
        for (const QByteArray &packet : packets)
            depacketizer.process(packet);
    }

    if (pictures != state.iterations())
        state.SkipWithError("a picture was not delivered");
    state.SetBytesProcessed(state.iterations() * packetsPerPicture * packetSize);
    state.SetItemsProcessed(state.iterations() * packetsPerPicture);
}
BENCHMARK(processFragmentedH264);

} // namespace

BENCHMARK_MAIN();
