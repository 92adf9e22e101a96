#pragma once

#include "onvif/DiscoveredDevice.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTimer>

class QUdpSocket;

// WS-Discovery of ONVIF cameras: a Probe (sent twice), then the ProbeMatches that come
// back within the window, each device kept once by its endpoint. To the
// multicast group the probe goes out on every IPv4 interface that is up and
// not loopback; to any other target (tests) from one socket. Nothing is sent
// before start(). GUI thread (or any one thread with an event loop).
class CameraDiscovery : public QObject {
    Q_OBJECT
public:
    struct Options {
        QHostAddress target = QHostAddress(QStringLiteral("239.255.255.250"));
        quint16 port = 3702;
        int windowMs = 3000;
        qsizetype maxDevices = 256;
    };

    explicit CameraDiscovery(Options options, QObject *parent = nullptr);

    // Forgets what was found and probes again.
    void start();
    bool isRunning() const;
    const QList<DiscoveredDevice> &devices() const;

signals:
    void deviceFound(const DiscoveredDevice &device);
    void finished();

private:
    void openSockets();
    void sendProbe();
    void openSocket(const QHostAddress &local, const class QNetworkInterface *interface);
    void readAnswers(QUdpSocket *socket);
    void keep(const DiscoveredDevice &device);
    void stop();

    Options options;
    QTimer window;
    QTimer repeat;
    QList<QUdpSocket *> sockets; // children, open while the window is
    QString messageID;
    QList<DiscoveredDevice> found;
};
