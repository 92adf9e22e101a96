#pragma once

#include "base/Clock.h"
#include "base/ThreadInbox.h"
#include "rtsp/Connection.h"
#include "rtsp/RTSPSession.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

// Drives one RTSPSession over its connection (two for an HTTP tunnel) for
// one attempt: a failed or stopped client is never restarted. It feeds the
// session what the connection brings and the clock's wake-ups, and carries
// out what the session asks. Everything runs on the thread it lives on;
// start() and stop() may be called from any thread.
class RTSPClient : public QObject {
    Q_OBJECT
public:
    static constexpr int teardownCloseDelayMs = 200;
    static constexpr qsizetype receiveMaximum = 524288;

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

    explicit RTSPClient(const RTSPEndpoint &endpoint, Environment environment = {});
    ~RTSPClient() override;
    // A client on a new thread named "tovlane.rtsp".
    static Handle spawn(const RTSPEndpoint &endpoint, Environment environment = {});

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

    // Time passed: the session's limits and keep-alive. The wake timer runs
    // it; tests with their own clock call it.
    void tick();

    const QMap<quint8, qint64> &packetCounts() const { return session.packetCounts(); }
    qint64 accessUnitCount() const { return session.accessUnitCount(); }

private:
    void carryOut();
    void carryOut(const RTSPSession::Output &output);
    void openConnection();
    void closeConnection(bool afterTeardown);
    void onConnectionState(Connection::State state, const std::optional<NetworkError> &error);
    void receive();
    void onReceived(const QByteArray &bytes, bool isComplete, const std::optional<NetworkError> &error);
    void scheduleWake();

    std::shared_ptr<ThreadInbox> inbox = ThreadInbox::create(this);
    Environment environment;
    ConnectionTarget target;
    RTSPSession session;
    std::shared_ptr<Connection> connection;
    QTimer wake{ this }; // a child, so it moves with the client to its thread
    bool closingConnection = false;
    bool ownsThread = false;
};
