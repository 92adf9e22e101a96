#pragma once

#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <memory>

// A camera on a free loopback port that answers the handshake of every
// connection plainly (one H.264 track, no pictures) and counts the
// connections and the requests by method, so a test sees which of several
// streams were set up, played and torn down.
class CountingCamera {
public:
    CountingCamera()
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection())
                serve(socket);
        });
    }

    QString url() const { return QStringLiteral("rtsp://127.0.0.1:%1/stream").arg(server.serverPort()); }

    int count(const QByteArray &method) const { return int(methods.count(method)); }

    bool waitFor(const QByteArray &method, int times)
    {
        return QTest::qWaitFor([&] { return count(method) >= times; }, 10000);
    }

    int connections = 0;
    QList<QByteArray> methods;

private:
    void serve(QTcpSocket *socket)
    {
        ++connections;
        auto unread = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, unread] {
            *unread += socket->readAll();
            for (qsizetype end = unread->indexOf("\r\n\r\n"); end >= 0; end = unread->indexOf("\r\n\r\n")) {
                const QByteArray request = unread->left(end);
                unread->remove(0, end + 4);
                socket->write(answer(request));
            }
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    QByteArray answer(const QByteArray &request)
    {
        const QByteArray method = request.left(request.indexOf(' '));
        methods << method;
        QByteArray cseq;
        for (const QByteArray &line : request.split('\n')) {
            if (line.toLower().startsWith("cseq:"))
                cseq = line.mid(5).trimmed();
        }
        const QByteArray head = "RTSP/1.0 200 OK\r\nCSeq: " + cseq + "\r\n";
        if (method == "OPTIONS")
            return head + "Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN, GET_PARAMETER\r\n\r\n";
        if (method == "DESCRIBE") {
            const QByteArray description =
                "v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:track1\r\n";
            return head + "Content-Type: application/sdp\r\nContent-Length: " + QByteArray::number(description.size())
                + "\r\n\r\n" + description;
        }
        if (method == "SETUP")
            return head + "Transport: RTP/AVP/TCP;interleaved=0-1\r\nSession: 1A\r\n\r\n";
        return head + "Session: 1A\r\n\r\n";
    }

    QTcpServer server;
};
