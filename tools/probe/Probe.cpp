#include "probe/Probe.h"

#include "probe/LatencySummary.h"
#include "probe/ThreadEnd.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QThread>
#include <QTimer>
#include <future>

Probe::Probe(ProbeOptions options, std::optional<QString> password, ProbeReport &report, QString stream)
    : options(std::move(options)), password(std::move(password)), report(report), stream(std::move(stream))
{
    arrivalClock.start();
}

// The client's thread has ended by now (finish() waits for it), so the decoder is idle.
Probe::~Probe()
{
    inbox->close();
}

void Probe::start()
{
    std::optional<RTSPEndpoint> endpoint = RTSPEndpoint::fromURL(QUrl(options.url), options.user, password);
    if (!endpoint) {
        onFailure(RTSPError::invalidURL());
        return;
    }
    endpoint->trustedCertificate = options.trustedCertificate;
    RTSPClient::Environment environment;
    environment.teardownLingerMs = 0; // the probe exits once the TEARDOWN is out
    client = RTSPClient::spawn(*endpoint, environment);
    client->post([this] { clientTask = ThreadEnd::currentTask(); });
    decoder = std::make_unique<VideoDecoder>(true, DecoderSelection{ .preference = options.decoder });
    connectClient();
    client->start();
}

void Probe::event(const QString &name, ProbeReport::Fields fields)
{
    if (!stream.isEmpty())
        fields.prepend({ QStringLiteral("stream"), stream });
    report.event(name, fields);
}

void Probe::connectClient()
{
    client->onConnected = [this] { inbox->post([this] { event(QStringLiteral("connected")); }); };
    client->onResponse = [this](const QString &method, const RTSPResponse &response) {
        inbox->post(
            [this, method, status = response.status, reason = response.reason] { onResponse(method, status, reason); });
    };
    client->onPlaying = [this](VideoCodec codec) { inbox->post([this, codec] { onPlaying(codec); }); };
    client->onFailure = [this](const RTSPError &error) { inbox->post([this, error] { onFailure(error); }); };
    client->onNotice = [this](const CameraNotice &notice) {
        inbox->post([this, text = notice.text] { onNotice(text); });
    };
    client->onAccessUnit = [this](const AccessUnit &unit) {
        if (goalReached)
            return;
        frameRate.add(unit.timestamp);
        unitArrivalNs = arrivalClock.nsecsElapsed();
        decoder->decode(unit);
    };
    decoder->onDecoderUse = [this](const DecoderUse &use) { inbox->post([this, use] { onDecoderUse(use); }); };
    decoder->onFrame = [this](PixelBuffer picture) {
        const double latencyMs = double(arrivalClock.nsecsElapsed() - unitArrivalNs) / 1e6;
        inbox->post([this, picture, latencyMs] { onPicture(picture, latencyMs); });
    };
}

void Probe::onResponse(const QString &method, int status, const QString &reason)
{
    event(QStringLiteral("response"),
          { { QStringLiteral("method"), method },
            { QStringLiteral("status"), status },
            { QStringLiteral("reason"), reason } });
}

void Probe::onPlaying(VideoCodec codec)
{
    if (done)
        return;
    outcome.codec = codec;
    event(QStringLiteral("playing"), { { QStringLiteral("codec"), videoCodecText(codec) } });
    if (options.durationSeconds)
        QTimer::singleShot(qRound(*options.durationSeconds * 1000), this, [this] { finish(0); });
}

void Probe::onPicture(const PixelBuffer &picture, double latencyMs)
{
    if (done)
        return;
    lastPicture = picture;
    outcome.size = picture.size();
    latencies.append(latencyMs);
    event(QStringLiteral("picture"),
          { { QStringLiteral("index"), pictures },
            { QStringLiteral("width"), picture.width() },
            { QStringLiteral("height"), picture.height() },
            { QStringLiteral("latency_ms"), latencyMs } });
    ++pictures;
    if (!options.durationSeconds && pictures >= options.frames)
        finish(0);
}

// Asked for VA-API only, a stream that ends up in software is a failure.
void Probe::onDecoderUse(const DecoderUse &use)
{
    if (done)
        return;
    ProbeReport::Fields fields{ { QStringLiteral("name"), decoderKindText(use.kind) } };
    if (!use.driver.isEmpty())
        fields.append({ QStringLiteral("driver"), use.driver });
    if (!use.whyNotHardware.isEmpty())
        fields.append({ QStringLiteral("reason"), use.whyNotHardware });
    event(QStringLiteral("decoder"), fields);
    if (options.decoder == DecoderPreference::vaapi && use.kind != DecoderKind::vaapi) {
        fail(QStringLiteral("Hardware decoding is not available: %1.").arg(use.whyNotHardware));
    }
}

void Probe::onFailure(const RTSPError &error)
{
    if (done)
        return;
    QString message = error.errorDescription();
    if (error.isAboutCertificate())
        message += QStringLiteral(" Its SHA-256 fingerprint is %1; if the camera shows the same, accept it with "
                                  "--trust %1.")
                       .arg(error.text());
    fail(message);
}

void Probe::fail(const QString &message)
{
    event(QStringLiteral("failed"), { { QStringLiteral("message"), message } });
    outcome.failure = message;
    finish(1);
}

void Probe::onNotice(const QString &text)
{
    if (done)
        return;
    notices.append(text);
    // The text form lists them after the last event.
    if (options.json)
        event(QStringLiteral("notice"), { { QStringLiteral("message"), text } });
}

Probe::ClientCounts Probe::clientCounts() const
{
    if (!client)
        return {};
    // The counters belong to the client's thread; read them there and wait.
    std::promise<ClientCounts> read;
    client->post([&] { read.set_value({ client->packetCounts(), client->accessUnitCount(), frameRate.perSecond() }); });
    return read.get_future().get();
}

void Probe::reportStats(const ClientCounts &counts)
{
    QVariantMap perChannel;
    for (auto it = counts.packets.cbegin(); it != counts.packets.cend(); ++it)
        perChannel.insert(QString::number(it.key()), it.value());
    event(QStringLiteral("stats"),
          { { QStringLiteral("packets"), perChannel }, { QStringLiteral("access_units"), counts.accessUnits } });
}

std::optional<QString> Probe::writeSnapshot()
{
    if (lastPicture.isNull())
        return QStringLiteral("No picture to save");
    QFile file(options.snapshotPath);
    QImageWriter writer(&file, "png");
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("Can't save the snapshot to %1: %2").arg(options.snapshotPath, file.errorString());
    if (!writer.write(lastPicture.image().convertToFormat(QImage::Format_RGBA8888)))
        return QStringLiteral("Can't save the snapshot to %1: %2").arg(options.snapshotPath, writer.errorString());
    return std::nullopt;
}

void Probe::saveSnapshot()
{
    if (const std::optional<QString> failure = writeSnapshot()) {
        event(QStringLiteral("failed"), { { QStringLiteral("message"), *failure } });
        outcome.failure = *failure;
        code = 1;
        return;
    }
    event(QStringLiteral("snapshot"),
          { { QStringLiteral("path"), QFileInfo(options.snapshotPath).absoluteFilePath() } });
}

void Probe::stopEarly()
{
    finish(0);
}

void Probe::finish(int exitCode)
{
    if (done)
        return;
    done = true;
    goalReached = true;
    const ClientCounts counts = clientCounts();
    outcome.framesPerSecond = counts.framesPerSecond;
    if (outcome.codec)
        reportStats(counts);
    code = exitCode;
    if (code == 0 && !options.snapshotPath.isEmpty())
        saveSnapshot();
    const LatencySummary latency = LatencySummary::of(latencies);
    event(QStringLiteral("done"),
          { { QStringLiteral("pictures"), pictures },
            { QStringLiteral("access_units"), counts.accessUnits },
            { QStringLiteral("latency_median_ms"), latency.median },
            { QStringLiteral("latency_p99_ms"), latency.p99 } });
    if (!client) {
        emit finished();
        return;
    }
    QObject::connect(client->thread(), &QThread::finished, this, [this] {
        if (const pid_t task = clientTask)
            ThreadEnd::waitForTask(task, threadEndLimitMs);
        emit finished();
    });
    client->stop();
    client.reset();
}
