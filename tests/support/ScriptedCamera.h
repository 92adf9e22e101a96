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

    // Answers the handshake plainly, one H.264 track, and keeps the session
    // open. A client in another process takes its time to start under the
    // sanitizers: the first request is given longer.
    bool answerPlainHandshake()
    {
        const QByteArray description = "v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:track1\r\n";
        const QList<QByteArray> answers{
            "RTSP/1.0 200 OK\r\nCSeq: 1\r\nPublic: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN\r\n\r\n",
            "RTSP/1.0 200 OK\r\nCSeq: 2\r\nContent-Type: application/sdp\r\nContent-Length: "
                + QByteArray::number(description.size()) + "\r\n\r\n" + description,
            "RTSP/1.0 200 OK\r\nCSeq: 3\r\nTransport: RTP/AVP/TCP;interleaved=0-1\r\nSession: 1A\r\n\r\n",
            "RTSP/1.0 200 OK\r\nCSeq: 4\r\nSession: 1A\r\n\r\n",
        };
        for (qsizetype i = 0; i < answers.size(); ++i) {
            if (!waitForRequests(int(i) + 1, i == 0 ? 30000 : 5000))
                return false;
            send(answers[i]);
        }
        return true;
    }

    QTcpServer server;
    QTcpSocket *socket = nullptr;
    QByteArray received;
    bool clientClosed = false;
};
