#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

// Why a TLS connection could not be set up.
enum class TlsFailure {
    none,
    notOffered, // the camera answered the handshake with something else than TLS
    handshake,
    certificateUntrusted,
    certificateChanged,
    certificateExpired,
    certificateInvalid,
};

// A network error as the client reads it: a POSIX code where there is one, and
// the human-readable text; for TLS, what failed and the fingerprint of the
// certificate the camera showed; for an HTTP tunnel, the status its GET got.
struct NetworkError {
    NetworkError(int posixCode = 0, const QString &description = {}, TlsFailure tls = TlsFailure::none,
                 const QString &certificateFingerprint = {})
        : posixCode(posixCode), description(description), tls(tls), certificateFingerprint(certificateFingerprint)
    {
    }

    int posixCode; // 0 when the error is not of the POSIX kind
    QString description;
    TlsFailure tls;
    QString certificateFingerprint; // empty when no certificate is concerned
    int httpStatus = 0; // 0 unless the tunnel's GET was answered with another status than 200
};

// Where the client connects to, and over what.
struct ConnectionTarget {
    QString host;
    quint16 port = 554;
    bool tls = false;
    // SHA-256 digest of the certificate the user trusted for this camera.
    std::optional<QByteArray> trustedCertificate = std::nullopt;
    // rtsph://: RTSP through an HTTP tunnel whose GET and POST name this path.
    std::optional<QString> httpTunnelPath = std::nullopt;
};

// The connection the client talks to its camera over. Every handler runs
// later on the thread that created the connection, never inside the call that
// set it off; after cancel() none runs any more.
class Connection {
public:
    enum class State {
        ready, // connected, over TLS once the handshake has passed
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
    // Once ready over TLS: the fingerprint of the camera's certificate when it
    // signed it itself.
    virtual std::optional<QString> selfSignedCertificate() const { return std::nullopt; }
};

using ConnectionFactory = std::function<std::shared_ptr<Connection>(const ConnectionTarget &target)>;
