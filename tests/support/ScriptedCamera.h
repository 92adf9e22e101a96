#pragma once

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

// A camera played byte by byte by the test, on a free loopback port.
class ScriptedCamera {
public:
    ScriptedCamera()
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            socket = server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, [this] { received += socket->readAll(); });
            QObject::connect(socket, &QTcpSocket::disconnected, [this] { clientClosed = true; });
        });
    }

    QString url(const QString &path = QStringLiteral("/stream")) const
    {
        return QStringLiteral("rtsp://127.0.0.1:%1%2").arg(server.serverPort()).arg(path);
    }
    quint16 port() const { return server.serverPort(); }

    // Waits until the client has sent `count` complete requests.
    bool waitForRequests(int count, int timeoutMs = 5000)
    {
        return QTest::qWaitFor([&] { return requests().size() >= count; }, timeoutMs);
    }
    QStringList requests() const
    {
        QStringList all = QString::fromUtf8(received).split(QStringLiteral("\r\n\r\n"));
        all.removeLast();
        return all;
    }
    void send(const QByteArray &bytes)
    {
        socket->write(bytes);
        socket->flush();
    }
    void close() { socket->disconnectFromHost(); }

    QTcpServer server;
    QTcpSocket *socket = nullptr;
    QByteArray received;
    bool clientClosed = false;
};
