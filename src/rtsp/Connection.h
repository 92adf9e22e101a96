#pragma once

#include "rtsp/NetworkError.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

// Where the client connects to, and over what.
struct ConnectionTarget {
    QString host;
    quint16 port = 554;
    bool tls = false;
    // SHA-256 digest of the certificate the user trusted for this camera.
    std::optional<QByteArray> trustedCertificate = std::nullopt;
    // rtsph://: RTSP through an HTTP tunnel whose GET and POST name this path.
    std::optional<QString> httpTunnelPath = std::nullopt;
    // rtsph://: who logs in when the tunnel's GET asks for it. Nothing else reads them.
    std::optional<QString> username = std::nullopt;
    std::optional<QString> password = std::nullopt;
};

// The connection the client talks to its camera over: one attempt to connect,
// no limit and no retry of its own (the session owns both). Every handler runs
// later on the thread that created the connection, never inside the call that
// set it off; after cancel() none runs any more.
class Connection {
public:
    enum class State {
        ready, // connected, over TLS once the handshake has passed
        failed, // could not connect; the error says why
    };
    using StateHandler = std::function<void(State, const std::optional<NetworkError> &)>;
    using SendCompletion = std::function<void(const std::optional<NetworkError> &)>;
    // Received bytes (possibly empty), whether the camera closed its side, and an error.
    using ReceiveCompletion =
        std::function<void(const QByteArray &, bool isComplete, const std::optional<NetworkError> &)>;

    virtual ~Connection() = default;

    virtual void setStateHandler(StateHandler handler) = 0;
    virtual void start() = 0;
    virtual void send(const QByteArray &content, SendCompletion completion) = 0;
    // One receive at a time, for minimum to maximum bytes.
    virtual void receive(qsizetype minimum, qsizetype maximum, ReceiveCompletion completion) = 0;
    virtual void cancel() = 0;
    // Hands what was sent to the system, waits until it has left, then cancels.
    virtual void closeWhenSent() = 0;
    // Once ready over TLS: the fingerprint of the camera's certificate when it
    // signed it itself.
    virtual std::optional<QString> selfSignedCertificate() const { return std::nullopt; }
};

using ConnectionFactory = std::function<std::shared_ptr<Connection>(const ConnectionTarget &target)>;
