#pragma once

#include "media/AccessUnit.h"
#include "media/RTPDepacketizer.h"
#include "rtsp/CameraNotice.h"
#include "rtsp/NetworkError.h"
#include "rtsp/RTSPAuthenticator.h"
#include "rtsp/RTSPEndpoint.h"
#include "rtsp/RTSPError.h"
#include "rtsp/RTSPResponse.h"
#include "rtsp/ReceiveBuffer.h"
#include "rtsp/RequestText.h"
#include "rtsp/RequestURL.h"
#include "rtsp/VideoPacketWatch.h"

#include <QList>
#include <QMap>
#include <memory>
#include <optional>
#include <variant>

// One attempt to play one camera, with no I/O: what the connection brings,
// time passing and the user's stop go in; requests to send, connections to
// open or close, media and events come out, in order, from takeOutputs().
// It owns the handshake, CSeq matching, authentication, keep-alive and every
// time limit of the attempt, so each can be driven from a table. Times are
// milliseconds of a steady clock, given with each input.
class RTSPSession {
public:
    static constexpr qint64 connectLimitMs = 10000;
    static constexpr qint64 reconnectDelayMs = 1000;
    static constexpr qint64 handshakeLimitMs = 15000;
    static constexpr qint64 silenceLimitMs = 10000;
    static constexpr qint64 statsIntervalMs = 5000;
    static constexpr qint64 minimumKeepAliveMs = 5000;

    enum class State {
        idle,
        connecting,
        options,
        describe,
        setup,
        play,
        playing,
        finished,
    };

    // What the driver does for the session.
    struct Connect { }; // open a new connection, dropping any earlier one
    struct Send {
        QByteArray bytes;
    };
    struct Close {
        bool afterTeardown; // let the TEARDOWN just sent get out first
    };
    // Media and events, for the client's owner.
    struct Connected { };
    struct Answered {
        QString method;
        RTSPResponse response;
    };
    struct Playing {
        VideoCodec codec;
    };
    struct Unit {
        AccessUnit unit;
    };
    struct Noticed {
        CameraNotice notice;
    };
    struct Failed {
        RTSPError error;
    };
    using Output = std::variant<Connect, Send, Close, Connected, Answered, Playing, Unit, Noticed, Failed>;

    explicit RTSPSession(const RTSPEndpoint &endpoint, qint64 now);
    ~RTSPSession();
    RTSPSession(const RTSPSession &) = delete;
    RTSPSession &operator=(const RTSPSession &) = delete;

    void start(qint64 now);
    // The connection is up; over TLS, the fingerprint of a certificate the camera signed itself.
    void connected(qint64 now, const std::optional<QString> &selfSignedFingerprint = std::nullopt);
    // The connection could not be made.
    void connectFailed(qint64 now, const NetworkError &error);
    void received(qint64 now, QByteArrayView bytes);
    void closedByCamera(qint64 now);
    // Sending or receiving failed on an open connection.
    void connectionBroke(qint64 now, const NetworkError &error);
    // Time passed: limits, reconnects, keep-alive, statistics.
    void advance(qint64 now);
    void stop(qint64 now);

    QList<Output> takeOutputs() { return std::exchange(outputs, {}); }
    // When advance() next has something to do; absent once finished.
    std::optional<qint64> wakeAt() const;

    State state() const { return m_state; }
    bool isFinished() const { return m_state == State::finished; }
    const QMap<quint8, qint64> &packetCounts() const { return packetsByChannel; }
    qint64 accessUnitCount() const { return accessUnits; }
    static QString stateName(State state);

private:
    enum class Purpose { options, describe, setup, play, keepAlive, teardown };
    struct Request {
        Purpose purpose;
        QString method;
        QString url;
        HeaderList headers;
        bool allowAuthRetry;
    };

    // Requests and their answers.
    void send(Purpose purpose, const QString &method, const QString &url, const HeaderList &headers = {},
              bool allowAuthRetry = true);
    void resend(const Request &request);
    void dispatch(const RTSPResponse &response);
    void handleResponse(const Request &request, const RTSPResponse &response);
    void answer(const Request &request, const RTSPResponse &response);
    void processBuffer();
    void handleFrame(const ReceiveBuffer::Frame &frame);

    // The handshake: each request is sent from the answer to the one before.
    void sendDescribe();
    void onDescribe(const RTSPResponse &response);
    void setUpDepacketizer(VideoCodec codec, int payloadType, int maxDonDiff);
    void onSetup(const RTSPResponse &response);
    void onPlay(const RTSPResponse &response);

    // Time.
    void checkConnectLimit(qint64 now);
    void keepAlive(qint64 now);
    void logStatistics(qint64 now);
    qint64 keepAliveIntervalMs() const;

    // Ending, and what the camera does oddly.
    void fail(const RTSPError &error, const QString &cause = {});
    RTSPError connectionError(const NetworkError &error) const;
    RTSPError reachError(const std::optional<NetworkError> &error) const;
    void notice(const CameraNotice &notice);
    void noticeLineEndings(const LineEndings &endings);
    void noticeSessionChange(const RTSPResponse &response);
    void noticeChallenges(const QStringList &challenges, const QString &taken);
    void noticeRequestURLs(const QList<RequestURL> &urls);
    void push(Output output) { outputs.append(std::move(output)); }

    RTSPEndpoint endpoint;
    State m_state = State::idle;
    QList<Output> outputs;
    ReceiveBuffer buffer;
    int cseq = 0;
    QMap<int, Request> pending;
    std::unique_ptr<RTSPAuthenticator> authenticator;
    std::optional<QString> session;
    double sessionTimeout = 60;
    // From the description, for SETUP and PLAY.
    VideoCodec codec = VideoCodec::h264;
    QString playURL;
    QList<QByteArray> parameterSets;
    quint8 videoChannel = 0;
    bool channelsSetUp = false;
    std::unique_ptr<RTPDepacketizer> depacketizer;
    std::optional<VideoPacketWatch> videoPacketWatch;
    qint64 startedAt;
    qint64 lastDataAt;
    qint64 lastKeepAliveAt;
    qint64 lastStatsAt;
    std::optional<qint64> reconnectAt;
    std::optional<NetworkError> waitingError;
    // For the failure's log line: the last request sent and the last thing received.
    QString lastRequest;
    QString lastReceived;
    QMap<quint8, qint64> packetsByChannel;
    qint64 accessUnits = 0;
    QList<CameraNotice::Kind> noticed;
};
