#pragma once

#include "rtsp/Connection.h"

#include <QByteArrayList>

// Stands in for the TCP connection: the test plays the network's side by
// calling the handlers the client installed.
class FakeConnection final : public Connection {
public:
    void setStateHandler(StateHandler handler) override { stateHandler = std::move(handler); }
    void start() override { started = true; }
    void send(const QByteArray &content, SendCompletion completion) override
    {
        sent.append(content);
        sendCompletion = std::move(completion);
    }
    void receive(qsizetype, qsizetype, ReceiveCompletion completion) override
    {
        receiveCompletion = std::move(completion);
    }
    void cancel() override { cancelled = true; }
    void closeWhenSent() override
    {
        closedWhenSent = true;
        cancel();
    }
    std::optional<QString> selfSignedCertificate() const override { return selfSigned; }

    void becomeReady() { stateHandler(State::ready, std::nullopt); }
    void failWith(QAbstractSocket::SocketError socket) { stateHandler(State::failed, NetworkError::ofSocket(socket)); }
    void failWith(const NetworkError &error) { stateHandler(State::failed, error); }
    void breakWith(QAbstractSocket::SocketError socket)
    {
        std::exchange(receiveCompletion, nullptr)({}, false, NetworkError::ofSocket(socket));
    }
    void deliver(const QByteArray &bytes, bool isComplete = false)
    {
        std::exchange(receiveCompletion, nullptr)(bytes, isComplete, std::nullopt);
    }

    // The request lines of everything sent, e.g. "OPTIONS rtsp://cam/ RTSP/1.0".
    QStringList requestLines() const
    {
        QStringList lines;
        for (const QByteArray &request : sent)
            lines.append(QString::fromUtf8(request.left(request.indexOf("\r\n"))));
        return lines;
    }

    StateHandler stateHandler;
    SendCompletion sendCompletion;
    ReceiveCompletion receiveCompletion;
    QByteArrayList sent;
    bool started = false;
    bool cancelled = false;
    bool closedWhenSent = false;
    std::optional<QString> selfSigned;
};
