#pragma once

#include "base/RetryTimer.h"
#include "base/ThreadInbox.h"
#include "media/DecoderSelection.h"
#include "media/PixelBuffer.h"
#include "media/VideoCodec.h"
#include "model/FrameSink.h"
#include "model/StreamConfig.h"
#include "rtsp/RTSPClient.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <memory>
#include <optional>

class VideoDecoder;

// Drives the live stream of one configuration: one client and decoder per
// attempt, the newest picture on the GUI thread, a failure as the sentence the
// user reads, and retries after 1, 2, 4, 8, then every 15 seconds.
// Lives on the GUI thread; only the frame mailbox is touched from elsewhere.
// Every property's NOTIFY signal fires on each assignment, also of an equal
// value; the per-picture path assigns only what changed.
class StreamController : public QObject {
    Q_OBJECT
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusChanged)
    Q_PROPERTY(QSizeF videoSize READ videoSizeOrInvalid NOTIFY videoSizeChanged)
    Q_PROPERTY(bool hasFrame READ hasFrame NOTIFY hasFrameChanged)
    Q_PROPERTY(QString codec READ codecText NOTIFY codecChanged)
    Q_PROPERTY(bool isBlockedByLocalNetworkPrivacy READ isBlockedByLocalNetworkPrivacy NOTIFY
                   isBlockedByLocalNetworkPrivacyChanged)
    // While failed over a certificate the user may trust: its SHA-256
    // fingerprint; empty otherwise.
    Q_PROPERTY(QString certificateToTrust READ certificateToTrust NOTIFY statusChanged)
    // While failed over refused credentials: no retry runs by itself, as
    // cameras lock the account after a few refusals; tryAgain() tries once.
    Q_PROPERTY(bool waitsToTryAgain READ waitsToTryAgain NOTIFY statusChanged)
public:
    enum Status { Idle, Connecting, Live, Failed };
    Q_ENUM(Status)

    static constexpr double maxRetryDelaySeconds = 15.0;

    explicit StreamController(std::unique_ptr<RetryTimer> retryTimer = std::make_unique<QtRetryTimer>(),
                              RTSPClient::Environment clientEnvironment = {}, QObject *parent = nullptr);
    ~StreamController() override;

    // How the decoders of the next attempts are chosen.
    void setDecoderSelection(DecoderSelection selection) { decoderSelection = std::move(selection); }

    void play(const StreamConfig &config);
    void stop();
    // Stops and lets go of the picture too: what comes next is another
    // camera's, or none.
    void stopAndClear();
    // Registers a display (a QObject implementing VideoDisplay), held weakly,
    // and shows it the newest picture at once.
    void attach(QObject *display);
    // Lets go of a display: it gets no more pictures from this controller.
    void detach(QObject *display);
    // Whether someone sees the pictures; watched unless told otherwise. While
    // not, only keyframes are decoded and the status stays as it is; watched
    // again, the decoder catches up with the newest picture at once, and the
    // log says how long that took ("watched: current picture N ms after attach").
    void setWatched(bool watched);
    bool isWatched() const { return m_watched; }
    // The user trusts the certificate the camera showed: announced through
    // certificateTrusted() for keeping, and the stream reconnects at once.
    Q_INVOKABLE void trustCertificate();
    // One more attempt after refused credentials; nothing otherwise.
    Q_INVOKABLE void tryAgain();

    Status status() const { return m_status; }
    QString statusMessage() const { return m_statusMessage; }
    std::optional<QSizeF> videoSize() const { return m_videoSize; }
    bool hasFrame() const { return m_hasFrame; }
    std::optional<VideoCodec> codec() const { return m_codec; }
    bool isBlockedByLocalNetworkPrivacy() const { return m_isBlockedByLocalNetworkPrivacy; }
    QString certificateToTrust() const { return m_certificateToTrust; }
    bool waitsToTryAgain() const { return m_waitsToTryAgain; }
    std::optional<PixelBuffer> latestFrame() const { return m_latestFrame; }
    std::optional<StreamConfig> config() const { return m_config; }
    double retryDelay() const { return m_retryDelay; }

signals:
    void statusChanged();
    void videoSizeChanged();
    void hasFrameChanged();
    void codecChanged();
    void isBlockedByLocalNetworkPrivacyChanged();
    void certificateTrusted(const QString &fingerprint);

private:
    void connect();
    void teardown();
    void clearFrame();
    void deliverFrame(qint64 attempt);
    void handleFailure(const RTSPError &error);
    void wireClient(RTSPClient &client, qint64 attempt);
    void showOnDisplays(const std::optional<PixelBuffer> &picture);
    // Logs how long after becoming watched the views had the current picture.
    void noteCurrentPicture(qint64 attempt, const QElapsedTimer &sinceAttach) const;

    void setStatus(Status status, const QString &message = {}, const QString &certificateToTrust = {},
                   bool waitsToTryAgain = false);
    void setVideoSize(std::optional<QSizeF> size);
    void setHasFrame(bool hasFrame);
    void setCodec(std::optional<VideoCodec> codec);
    void setBlockedByLocalNetworkPrivacy(bool blocked);

    QSizeF videoSizeOrInvalid() const { return m_videoSize.value_or(QSizeF()); }
    QString codecText() const { return m_codec ? videoCodecText(*m_codec) : QString(); }

    Status m_status = Idle;
    QString m_statusMessage;
    std::optional<QSizeF> m_videoSize;
    bool m_hasFrame = false;
    std::optional<VideoCodec> m_codec;
    bool m_isBlockedByLocalNetworkPrivacy = false;
    QString m_certificateToTrust;
    bool m_waitsToTryAgain = false;
    std::optional<PixelBuffer> m_latestFrame;
    std::optional<StreamConfig> m_config;
    RTSPClient::Handle client;
    // The current attempt's decoder: used on its client's thread only; this
    // thread just holds it to post work there.
    std::shared_ptr<VideoDecoder> decoder;
    bool m_watched = true;
    qint64 generation = 0;
    double m_retryDelay = 1.0;
    std::unique_ptr<RetryTimer> retryWork;
    RTSPClient::Environment clientEnvironment;
    DecoderSelection decoderSelection;
    std::shared_ptr<FrameSink> sink = std::make_shared<FrameSink>();
    std::shared_ptr<ThreadInbox> inbox = ThreadInbox::create(this);
    QList<QPointer<QObject>> displays;
};
