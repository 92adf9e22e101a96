#pragma once

#include "rtsp/Connection.h"

#include <QObject>
#include <QSslSocket>
#include <memory>

// Connection over QTcpSocket, no delay on, or over QSslSocket for TLS with the
// system's trust store. One attempt: the first error before the connection is
// up fails it, once, and nothing is reported after that.
class TcpConnection final : public QObject, public Connection {
    Q_OBJECT
public:
    static constexpr int closeWhenSentLimitMs = 1000;
    // What the socket reads ahead of the client. A camera that sends faster than
    // the client keeps up with is held back by TCP instead of piling up here.
    static constexpr qint64 readAheadBytes = 1024 * 1024;

    explicit TcpConnection(const ConnectionTarget &target);
    ~TcpConnection() override;

    void setStateHandler(StateHandler handler) override;
    void start() override;
    void send(const QByteArray &content, SendCompletion completion) override;
    void receive(qsizetype minimum, qsizetype maximum, ReceiveCompletion completion) override;
    void cancel() override;
    void closeWhenSent() override;
    std::optional<QString> selfSignedCertificate() const override;

private:
    void onConnected();
    void onEncrypted();
    void onSslErrors(const QList<QSslError> &errors);
    void onError(QAbstractSocket::SocketError error);
    void onDisconnected();
    void failHandshake(QAbstractSocket::SocketError error, const QString &systemText);
    void fail(const NetworkError &error);
    void deliverReceived();
    NetworkError currentError() const;
    void report(State state, const std::optional<NetworkError> &error);
    bool isHandshaking() const { return target.tls && tcpConnected && !connected; }
    QSslSocket &tlsSocket() const { return static_cast<QSslSocket &>(*socket); }
    QString presentedFingerprint() const;

    ConnectionTarget target;
    // A QSslSocket for TLS.
    std::unique_ptr<QTcpSocket> socket;
    StateHandler stateHandler;
    ReceiveCompletion pendingReceive;
    qsizetype receiveMaximum = 0;
    std::optional<NetworkError> receiveError; // once connected
    // Why the certificate was refused, found while the handshake checked it.
    std::optional<NetworkError> certificateRefusal;
    std::optional<QString> selfSigned;
    bool tcpConnected = false;
    bool connected = false; // ready: connected, and for TLS encrypted
    bool failed = false;
    bool closedByPeer = false;
    bool cancelled = false;
};
