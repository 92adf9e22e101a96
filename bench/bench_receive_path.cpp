// The receive path of a playing session: the interleaved byte stream of a real
// 1080p H.264 camera session, appended in socket-read sized chunks, cut into
// frames and rebuilt into access units.
//
//   bench_receive_path [benchmark options] [CAPTURE]
//
// CAPTURE is a recording by record-session.py; the default is the one in data/.
// The same bytes also go through a whole playing session, which adds CSeq
// matching, notices and the hand-over of each access unit as an output.

#include "media/RTPDepacketizer.h"
#include "rtsp/RTSPSession.h"
#include "rtsp/ReceiveBuffer.h"

#include <QFile>
#include <QUrl>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <variant>

namespace {

constexpr quint8 videoChannel = 0;
constexpr int videoPayloadType = 96;

QString capturePath = QStringLiteral(TOVLANE_BENCH_CAPTURE);

// One session over all iterations, as a long-lived connection sees it.
class ReceivePath {
public:
    ReceivePath()
    {
        depacketizer.onAccessUnit = [this](const AccessUnit &) {
            ++accessUnits;
            endOfLastUnit = compacted + buffer.consumed();
        };
    }

    void receive(QByteArrayView chunk)
    {
        buffer.append(chunk);
        while (const std::optional<ReceiveBuffer::Item> item = buffer.next()) {
            const auto *frame = std::get_if<ReceiveBuffer::Frame>(&*item);
            if (frame && frame->channel == videoChannel)
                depacketizer.process(frame->payload);
        }
        const qsizetype consumed = buffer.consumed();
        buffer.compact();
        compacted += consumed - buffer.consumed();
    }

    qint64 accessUnits = 0;
    // Stream offset just past the packet that completed the last access unit.
    qsizetype endOfLastUnit = 0;

private:
    ReceiveBuffer buffer;
    RTPDepacketizer depacketizer{ VideoCodec::h264, videoPayloadType };
    qsizetype compacted = 0;
};

struct Capture {
    QByteArray bytes;
    qint64 accessUnits = 0;
};

// The recording stops mid-picture. Cut after the packet that completed the last
// access unit, the replays follow each other as one unbroken stream and each
// yields the same access units.
Capture loadCapture()
{
    QFile file(capturePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray recorded = file.readAll();
    ReceivePath path;
    path.receive(recorded);
    return Capture{ recorded.first(path.endOfLastUnit), path.accessUnits };
}

void receiveCapturedSession(benchmark::State &state)
{
    const Capture capture = loadCapture();
    if (capture.bytes.isEmpty() || capture.accessUnits == 0) {
        state.SkipWithError(qPrintable(QStringLiteral("no access units read from ") + capturePath));
        return;
    }
    const qsizetype chunkSize = qsizetype(state.range(0));
    ReceivePath path;

    for (auto _ : state) {
        const QByteArrayView stream(capture.bytes);
        for (qsizetype offset = 0; offset < stream.size(); offset += chunkSize)
            path.receive(stream.sliced(offset, qMin(chunkSize, stream.size() - offset)));
    }

    if (path.accessUnits != capture.accessUnits * state.iterations())
        state.SkipWithError("the replays did not yield every access unit");
    state.SetBytesProcessed(state.iterations() * capture.bytes.size());
    state.counters["access_units"] = benchmark::Counter(double(path.accessUnits), benchmark::Counter::kIsRate);
}
// From one TCP segment per read up to large reads of a busy connection.
BENCHMARK(receiveCapturedSession)->Arg(1460)->Arg(16 * 1024)->Arg(64 * 1024);

QByteArray answer(int cseq, const QByteArray &headers = {}, const QByteArray &body = {})
{
    QByteArray text = "RTSP/1.0 200 OK\r\nCSeq: " + QByteArray::number(cseq) + "\r\n" + headers;
    if (!body.isEmpty())
        text += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return text + "\r\n" + body;
}

// A session through OPTIONS, DESCRIBE, SETUP and PLAY, ready for the capture's frames.
void walkToPlaying(RTSPSession &session)
{
    const QByteArray description = "v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
                                   "a=fmtp:96 packetization-mode=1\r\na=control:track1\r\n";
    session.start(0);
    session.connected(0);
    session.received(0, answer(1));
    session.received(0, answer(2, "Content-Base: rtsp://cam/live/\r\n", description));
    session.received(0, answer(3, "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\nSession: 1\r\n"));
    session.received(0, answer(4));
    session.takeOutputs();
}

void sessionReceivesCapturedSession(benchmark::State &state)
{
    const Capture capture = loadCapture();
    if (capture.bytes.isEmpty() || capture.accessUnits == 0) {
        state.SkipWithError(qPrintable(QStringLiteral("no access units read from ") + capturePath));
        return;
    }
    const qsizetype chunkSize = qsizetype(state.range(0));
    RTSPSession session(*RTSPEndpoint::fromURL(QUrl(QStringLiteral("rtsp://cam/live")), {}, {}), 0);
    walkToPlaying(session);
    qint64 accessUnits = 0;

    for (auto _ : state) {
        const QByteArrayView stream(capture.bytes);
        for (qsizetype offset = 0; offset < stream.size(); offset += chunkSize) {
            session.received(0, stream.sliced(offset, qMin(chunkSize, stream.size() - offset)));
            for (const RTSPSession::Output &output : session.takeOutputs())
                accessUnits += std::holds_alternative<RTSPSession::Unit>(output) ? 1 : 0;
        }
    }

    if (accessUnits != capture.accessUnits * state.iterations())
        state.SkipWithError("the replays did not yield every access unit");
    state.SetBytesProcessed(state.iterations() * capture.bytes.size());
    state.counters["access_units"] = benchmark::Counter(double(accessUnits), benchmark::Counter::kIsRate);
}
BENCHMARK(sessionReceivesCapturedSession)->Arg(1460)->Arg(16 * 1024)->Arg(64 * 1024);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (argc > 2) {
        std::fprintf(stderr, "usage: %s [benchmark options] [CAPTURE]\n", argv[0]);
        return 2;
    }
    if (argc == 2)
        capturePath = QString::fromLocal8Bit(argv[1]);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
