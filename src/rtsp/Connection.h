#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

// A network error as the client reads it: a POSIX code where there is one, and
// the human-readable text.
struct NetworkError {
    int posixCode = 0; // 0 when the error is not of the POSIX kind
    QString description;
};

// The TCP connection the client talks to its camera over. Every handler runs
// later on the thread that created the connection, never inside the call that
// set it off; after cancel() none runs any more.
class Connection {
public:
    enum class State {
        ready, // connected
        waiting, // not connected yet, still trying
        failed, // given up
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
    // The system refuses this program access to the network (firewall or sandbox).
    virtual bool isLocalNetworkDenied() const = 0;
};

using ConnectionFactory = std::function<std::shared_ptr<Connection>(const QString &host, quint16 port)>;
