#pragma once

#include "rtsp/Connection.h"

#include <QObject>
#include <QTcpSocket>
#include <QTimer>

// Connection over QTcpSocket, no delay on. Errors before the connection is up
// are reported as waiting and retried once a second until the connect limit;
// a refused connection is waiting with ECONNREFUSED.
class TcpConnection final : public QObject, public Connection {
    Q_OBJECT
public:
    static constexpr int connectLimitMs = 8000;
    static constexpr int retryDelayMs = 1000;
    static constexpr int closeWhenSentLimitMs = 1000;
    // What the socket reads ahead of the client. A camera that sends faster than
    // the client keeps up with is held back by TCP instead of piling up here.
    static constexpr qint64 readAheadBytes = 1024 * 1024;

    TcpConnection(const QString &host, quint16 port);

    void setStateHandler(StateHandler handler) override;
    void start() override;
    void send(const QByteArray &content, SendCompletion completion) override;
    void receive(qsizetype minimum, qsizetype maximum, ReceiveCompletion completion) override;
    void cancel() override;
    void closeWhenSent() override;
    bool isLocalNetworkDenied() const override;

private:
    void onConnected();
    void onError(QAbstractSocket::SocketError error);
    void onConnectLimit();
    void deliverReceived();
    NetworkError currentError() const;
    void report(State state, const std::optional<NetworkError> &error);

    QString host;
    quint16 port;
    QTcpSocket socket;
    QTimer connectLimit;
    QTimer retry;
    StateHandler stateHandler;
    ReceiveCompletion pendingReceive;
    qsizetype receiveMaximum = 0;
    std::optional<NetworkError> lastError; // while connecting
    std::optional<NetworkError> receiveError; // once connected
    bool connected = false;
    bool closedByPeer = false;
    bool cancelled = false;
    bool accessDenied = false;
};
