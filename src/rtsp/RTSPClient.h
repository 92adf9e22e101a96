#pragma once

#include "base/Clock.h"
#include "base/ThreadInbox.h"
#include "media/AccessUnit.h"
#include "media/RTPDepacketizer.h"
#include "media/SessionDescription.h"
#include "rtsp/CameraNotice.h"
#include "rtsp/Connection.h"
#include "rtsp/RTSPAuthenticator.h"
#include "rtsp/RTSPEndpoint.h"
#include "rtsp/RTSPError.h"
#include "rtsp/RTSPResponse.h"
#include "rtsp/ReceiveBuffer.h"
#include "rtsp/RequestText.h"
#include "rtsp/RequestURL.h"
#include "rtsp/VideoPacketWatch.h"

#include <QMap>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

// One RTSP session with one camera over one TCP connection (two for an HTTP
// tunnel), for one attempt:
// a failed or stopped client is never restarted. Everything it does runs on
// the thread it lives on; start() and stop() may be called from any thread.
class RTSPClient : public QObject {
    Q_OBJECT
public:
    static constexpr int teardownCloseDelayMs = 200;

    struct Environment {
        ConnectionFactory makeConnection;
        Clock now = steadyClock();
        // How long a TEARDOWN is given before the connection closes. The app
        // drops its client at once and lets the TEARDOWN out in the background;
        // a tool that exits right after sets 0: the connection then closes as
        // soon as the TEARDOWN has left.
        int teardownLingerMs = teardownCloseDelayMs;
        Environment();
    };

    // Deletes the client on its own thread and lets that thread end once a
    // closing connection has had its time.
    struct Release {
        void operator()(RTSPClient *client) const;
    };
    using Handle = std::unique_ptr<RTSPClient, Release>;

    static constexpr qsizetype receiveMaximum = 524288;

    explicit RTSPClient(RTSPEndpoint endpoint, Environment environment = {});
    ~RTSPClient() override;
    // A client on a new thread named "tovlane.rtsp".
    static Handle spawn(RTSPEndpoint endpoint, Environment environment = {});

    // Set before start(); called on the client's thread.
    std::function<void(const AccessUnit &)> onAccessUnit;
    std::function<void(VideoCodec)> onPlaying;
    std::function<void(const RTSPError &)> onFailure;
    // Trace for tools: the connection is up; a response reached its request.
    std::function<void()> onConnected;
    std::function<void(const QString &method, const RTSPResponse &)> onResponse;
    // What the camera does oddly, each kind once per attempt.
    std::function<void(const CameraNotice &)> onNotice;

    void start();
    void stop();
    // Runs work on the client's thread, for owners that read its state.
    void post(std::function<void()> work) { inbox->post(std::move(work)); }

    static bool isLocalAddress(const QString &host);

    // The one-second housekeeping: limits, keep-alive, statistics.
    void tick();

    const QMap<quint8, qint64> &packetCounts() const { return packetsByChannel; }
    qint64 accessUnitCount() const { return accessUnits; }

private:
    using ResponseHandler = std::function<void(const RTSPResponse &)>;

    void connect();
    void onConnectionState(Connection::State state, const std::optional<NetworkError> &error);
    void send(const QString &method, const QString &url, const HeaderList &headers, bool allowAuthRetry,
              ResponseHandler completion);
    void handleResponse(const QString &method, const QString &url, const HeaderList &headers, bool allowAuthRetry,
                        const ResponseHandler &completion, const RTSPResponse &response);
    void dispatch(const RTSPResponse &response);
    void receive();
    void onReceived(const QByteArray &bytes, bool isComplete, const std::optional<NetworkError> &error);
    void processBuffer();
    void handleFrame(const ReceiveBuffer::Frame &frame);
    void fail(const RTSPError &error);
    void notice(const CameraNotice &notice);
    void noticeLineEndings(const LineEndings &endings);
    void noticeSessionChange(const RTSPResponse &response);
    void noticeChallenges(const QStringList &challenges, const QString &taken);
    RTSPError connectionError(const NetworkError &error) const;
    void startTimer();
    void runStopSteps();

    // The handshake: each request is sent from the answer to the one before.
    void sendOptions();
    void sendDescribe();
    void onDescribeResponse(const RTSPResponse &response);
    void setUpDepacketizer(VideoCodec codec, int payloadType, int maxDonDiff);
    void sendSetup(const QString &setupURL, const QString &playURL, VideoCodec codec);
    void noticeParameterSets(const SessionDescription::Media &track);
    void noticeRequestURLs(const QList<RequestURL> &urls);
    void onSetupResponse(const RTSPResponse &response, const QString &playURL, VideoCodec codec);
    void sendPlay(const QString &playURL, VideoCodec codec);
    void onPlayResponse(const RTSPResponse &response, VideoCodec codec);

    std::shared_ptr<ThreadInbox> inbox = ThreadInbox::create(this);
    Environment environment;
    QString host;
    quint16 port;
    bool tls;
    std::optional<QByteArray> trustedCertificate;
    std::optional<QString> httpTunnelPath;
    QString requestURL;
    std::optional<QString> username;
    std::optional<QString> password;
    std::shared_ptr<Connection> connection;
    ReceiveBuffer buffer;
    int cseq = 0;
    QMap<int, ResponseHandler> pending;
    std::unique_ptr<RTSPAuthenticator> authenticator;
    std::optional<QString> session;
    double sessionTimeout = 60;
    quint8 videoChannel = 0;
    std::unique_ptr<RTPDepacketizer> depacketizer;
    std::optional<VideoPacketWatch> videoPacketWatch;
    bool channelsSetUp = false;
    QList<QByteArray> parameterSets;
    QTimer *timer = nullptr;
    qint64 startedAt;
    qint64 lastDataAt;
    qint64 lastKeepAliveAt;
    bool isPlaying = false;
    bool isConnected = false;
    std::optional<NetworkError> waitingError;
    QMap<quint8, qint64> packetsByChannel;
    qint64 accessUnits = 0;
    qint64 lastStatsAt;
    bool finished = false;
    QList<CameraNotice::Kind> noticed;
    bool closingConnection = false;
    bool ownsThread = false;
};
