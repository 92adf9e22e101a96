#include "model/StreamController.h"

#include "media/DecodeLog.h"
#include "media/VideoDecoder.h"
#include "model/VideoDisplay.h"
#include "rtsp/CertificateFingerprint.h"

StreamController::StreamController(std::unique_ptr<RetryTimer> retryTimer, RTSPClient::Environment clientEnvironment,
                                   QObject *parent)
    : QObject(parent), retryWork(std::move(retryTimer)), clientEnvironment(std::move(clientEnvironment))
{
}

StreamController::~StreamController()
{
    // After this no client or decoder thread posts to this object any more.
    inbox->close();
    teardown();
}

void StreamController::play(const StreamConfig &config)
{
    if (m_config == config)
        return;
    if (!m_config || m_config->url != config.url)
        clearFrame();
    m_config = config;
    m_retryDelay = 1.0;
    connect();
}

void StreamController::stop()
{
    m_config.reset();
    teardown();
    setStatus(Idle);
}

void StreamController::stopAndClear()
{
    stop();
    clearFrame();
}

void StreamController::attach(QObject *display)
{
    auto *view = qobject_cast<VideoDisplay *>(display);
    if (!view)
        return;
    displays.removeAll(nullptr);
    if (!displays.contains(display))
        displays.append(display);
    view->display(m_latestFrame);
}

void StreamController::detach(QObject *display)
{
    displays.removeAll(nullptr);
    displays.removeAll(display);
}

void StreamController::setWatched(bool watched)
{
    if (m_watched == watched)
        return;
    m_watched = watched;
    if (!client || !decoder)
        return;
    // Hand-off to the client's thread, where the decoder runs: the change
    // lands between two access units, in the order it was made. Watched
    // again, the decoder hands the current picture to the mailbox before it
    // returns; the note posted back after that reaches this thread after the
    // picture's delivery, so it says how long the views waited for it.
    QElapsedTimer sinceAttach;
    sinceAttach.start();
    client->post([attemptDecoder = decoder, watched, inbox = inbox, this, attempt = generation, sinceAttach] {
        attemptDecoder->setWatched(watched);
        if (watched)
            inbox->post([this, attempt, sinceAttach] { noteCurrentPicture(attempt, sinceAttach); });
    });
}

void StreamController::noteCurrentPicture(qint64 attempt, const QElapsedTimer &sinceAttach) const
{
    if (attempt == generation)
        qCInfo(decodeLog, "watched: current picture %lld ms after attach", sinceAttach.elapsed());
}

void StreamController::trustCertificate()
{
    if (!m_config || m_certificateToTrust.isEmpty())
        return;
    const QString fingerprint = m_certificateToTrust;
    m_config->trustedCertificate = fingerprint;
    m_retryDelay = 1.0;
    emit certificateTrusted(fingerprint);
    connect();
}

void StreamController::tryAgain()
{
    if (!m_config || !m_waitsToTryAgain)
        return;
    m_retryDelay = 1.0;
    connect();
}

void StreamController::teardown()
{
    retryWork->cancel();
    if (client) {
        client->stop();
        client.reset();
    }
    decoder.reset();
    ++generation;
}

void StreamController::connect()
{
    teardown();
    if (!m_config)
        return;
    const qint64 attempt = ++generation;
    setStatus(Connecting);

    std::optional<RTSPEndpoint> endpoint =
        RTSPEndpoint::fromURL(QUrl(m_config->url.trimmed()), m_config->username, m_config->password);
    if (!endpoint) {
        setStatus(Failed, RTSPError::invalidURL().errorDescription());
        return;
    }
    endpoint->trustedCertificate = CertificateFingerprint::parse(m_config->trustedCertificate);
    client = RTSPClient::spawn(*endpoint, clientEnvironment);
    wireClient(*client, attempt);
    client->start();
}

// The client's callbacks run on its thread. Access units go straight to this
// attempt's decoder there; everything else hops to the GUI thread and is
// dropped there when the attempt is no longer current. The decoder is set up
// here, before start() hands it to the client's thread.
void StreamController::wireClient(RTSPClient &attemptClient, qint64 attempt)
{
    decoder = std::make_shared<VideoDecoder>(m_watched, decoderSelection);
    decoder->onFrame = [sink = sink, inbox = inbox, this, attempt](PixelBuffer picture) {
        sink->put(picture, [&] { inbox->post([this, attempt] { deliverFrame(attempt); }); });
    };
    attemptClient.onAccessUnit = [attemptDecoder = decoder](const AccessUnit &unit) { attemptDecoder->decode(unit); };
    attemptClient.onPlaying = [inbox = inbox, this, attempt](VideoCodec codec) {
        inbox->post([this, attempt, codec] {
            if (generation == attempt)
                setCodec(codec);
        });
    };
    attemptClient.onFailure = [inbox = inbox, this, attempt](const RTSPError &error) {
        inbox->post([this, attempt, error] {
            if (generation == attempt)
                handleFailure(error);
        });
    };
}

void StreamController::deliverFrame(qint64 attempt)
{
    const std::optional<PixelBuffer> picture = sink->take();
    if (!picture || attempt != generation)
        return;
    m_latestFrame = picture;
    const QSizeF size(picture->width(), picture->height());
    if (m_videoSize != size)
        setVideoSize(size);
    if (!m_hasFrame)
        setHasFrame(true);
    if (m_isBlockedByLocalNetworkPrivacy)
        setBlockedByLocalNetworkPrivacy(false);
    if (m_status != Live) {
        setStatus(Live);
        m_retryDelay = 1.0;
    }
    showOnDisplays(m_latestFrame);
}

void StreamController::clearFrame()
{
    m_latestFrame.reset();
    setHasFrame(false);
    setVideoSize(std::nullopt);
    setCodec(std::nullopt);
    showOnDisplays(std::nullopt);
}

void StreamController::handleFailure(const RTSPError &error)
{
    // A client that reports a failure has closed itself already.
    client.reset();
    decoder.reset();
    const bool waitsForTrust = error.isAboutCertificate();
    const bool refused = error.kind() == RTSPError::Kind::unauthorized;
    setStatus(Failed, error.errorDescription(), waitsForTrust ? error.text() : QString(), refused);
    setBlockedByLocalNetworkPrivacy(error.kind() == RTSPError::Kind::localNetworkDenied);
    // Trying again would meet the same certificate, or count as one more
    // failed login towards the camera locking the account: both wait for the user.
    if (waitsForTrust || refused)
        return;
    retryWork->start(qRound(m_retryDelay * 1000), [this] { connect(); });
    m_retryDelay = std::min(m_retryDelay * 2, maxRetryDelaySeconds);
}

void StreamController::showOnDisplays(const std::optional<PixelBuffer> &picture)
{
    displays.removeAll(nullptr);
    for (const QPointer<QObject> &display : std::as_const(displays)) {
        if (auto *view = qobject_cast<VideoDisplay *>(display.data()))
            view->display(picture);
    }
}

void StreamController::setStatus(Status status, const QString &message, const QString &certificateToTrust,
                                 bool waitsToTryAgain)
{
    m_status = status;
    m_statusMessage = message;
    m_certificateToTrust = certificateToTrust;
    m_waitsToTryAgain = waitsToTryAgain;
    emit statusChanged();
}

void StreamController::setVideoSize(std::optional<QSizeF> size)
{
    m_videoSize = size;
    emit videoSizeChanged();
}

void StreamController::setHasFrame(bool hasFrame)
{
    m_hasFrame = hasFrame;
    emit hasFrameChanged();
}

void StreamController::setCodec(std::optional<VideoCodec> codec)
{
    m_codec = codec;
    emit codecChanged();
}

void StreamController::setBlockedByLocalNetworkPrivacy(bool blocked)
{
    m_isBlockedByLocalNetworkPrivacy = blocked;
    emit isBlockedByLocalNetworkPrivacyChanged();
}
