#pragma once

#include "rtsp/Connection.h"

#include <QTimer>

// Refuses at once, as the system does when a firewall or sandbox blocks us.
class BlockedConnection final : public Connection {
public:
    void setStateHandler(StateHandler handler) override { stateHandler = std::move(handler); }
    void start() override
    {
        QTimer::singleShot(0, [handler = stateHandler] {
            handler(State::failed, NetworkError::ofSocket(QAbstractSocket::SocketAccessError));
        });
    }
    void send(const QByteArray &, SendCompletion) override { }
    void receive(qsizetype, qsizetype, ReceiveCompletion) override { }
    void cancel() override { }
    void closeWhenSent() override { }

    StateHandler stateHandler;
};
