#pragma once

#include "base/ThreadInbox.h"
#include "media/PixelBuffer.h"
#include "media/VideoDecoder.h"
#include "probe/FrameRate.h"
#include "probe/ProbeOptions.h"
#include "probe/ProbeReport.h"
#include "rtsp/RTSPClient.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSize>
#include <atomic>
#include <memory>
#include <optional>
#include <sys/types.h>

// What one stream turned out to be once its attempt is over.
struct StreamFigures {
    std::optional<VideoCodec> codec; // once it played
    QSize size; // of the last picture; empty without one
    std::optional<double> framesPerSecond;
    QString failure; // as the user reads it; empty when the attempt reached its goal
};

// One attempt of the real client against a camera, reported event by event.
// The client and the decoder work on the client's thread; what the probe
// reports comes over to the main thread as queued calls.
class Probe : public QObject {
    Q_OBJECT
public:
    // With a stream name, every event names the stream it is about.
    Probe(ProbeOptions options, std::optional<QString> password, ProbeReport &report, QString stream = {});
    ~Probe() override;

    // Starts the attempt; what follows is valid once finished() was emitted.
    void start();
    int exitCode() const { return code; }
    const StreamFigures &figures() const { return outcome; }
    // What the camera did that a careful client has to work around.
    const QStringList &oddities() const { return notices; }
    // Ends the attempt now, as reaching its goal does, with what it has.
    void stopEarly();

signals:
    void finished();

private:
    void event(const QString &name, ProbeReport::Fields fields = {});
    void connectClient();
    void onResponse(const QString &method, int status, const QString &reason);
    void onPlaying(VideoCodec codec);
    void onPicture(const PixelBuffer &picture, double latencyMs);
    void onDecoderUse(const DecoderUse &use);
    void onFailure(const RTSPError &error);
    void fail(const QString &message);
    void onNotice(const QString &text);
    struct ClientCounts {
        QMap<quint8, qint64> packets;
        qint64 accessUnits = 0;
        std::optional<double> framesPerSecond;
    };
    ClientCounts clientCounts() const;
    void reportStats(const ClientCounts &counts);
    // The reason when no file was written.
    std::optional<QString> writeSnapshot();
    void saveSnapshot();
    void finish(int exitCode);

    ProbeOptions options;
    std::optional<QString> password;
    ProbeReport &report;
    QString stream;
    // Where the client's and the decoder's callbacks hand their reports over.
    std::shared_ptr<ThreadInbox> inbox = ThreadInbox::create(this);
    RTSPClient::Handle client;
    // Lives on the client's thread: decode() and onFrame run there only.
    std::unique_ptr<VideoDecoder> decoder;
    QElapsedTimer arrivalClock;
    qint64 unitArrivalNs = 0; // client's thread only
    FrameRate frameRate; // client's thread only
    // Set once the goal is reached, so the client's thread stops decoding and
    // gets to the TEARDOWN at once.
    std::atomic<bool> goalReached = false;
    // The kernel task of the client's thread; the probe ends after it.
    std::atomic<pid_t> clientTask = 0;
    static constexpr int threadEndLimitMs = 1000;
    QList<double> latencies;
    QStringList notices;
    PixelBuffer lastPicture;
    int pictures = 0;
    StreamFigures outcome;
    int code = 0;
    bool done = false;
};
