#include "onvif/CameraDiscovery.h"

#include "onvif/OnvifLog.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QUdpSocket>
#include <QUuid>

namespace {

// The largest UDP payload; a ProbeMatches is far smaller.
constexpr qint64 maxDatagramBytes = 65536;
constexpr int repeatDelayMs = 250;

bool isProbedInterface(const QNetworkInterface &interface)
{
    const QNetworkInterface::InterfaceFlags flags = interface.flags();
    return flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning)
        && !flags.testFlag(QNetworkInterface::IsLoopBack);
}

} // namespace

CameraDiscovery::CameraDiscovery(Options options, QObject *parent) : QObject(parent), options(options)
{
    window.setSingleShot(true);
    repeat.setSingleShot(true);
    connect(&repeat, &QTimer::timeout, this, &CameraDiscovery::sendProbe);
    connect(&window, &QTimer::timeout, this, [this] {
        stop();
        qCInfo(onvifLog).noquote() << QStringLiteral("discovery done: %1 device(s)").arg(found.size());
        emit finished();
    });
}

void CameraDiscovery::start()
{
    stop();
    found.clear();
    messageID = QStringLiteral("urn:uuid:") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    openSockets();
    sendProbe();
    // UDP may lose a datagram on a busy network: the same probe goes once more.
    repeat.start(repeatDelayMs);
    window.start(options.windowMs);
}

void CameraDiscovery::sendProbe()
{
    const QByteArray probe = DiscoveryMessages::probe(messageID);
    for (QUdpSocket *socket : std::as_const(sockets)) {
        if (socket->writeDatagram(probe, options.target, options.port) < 0)
            qCWarning(onvifLog).noquote() << QStringLiteral("probe not sent from %1: %2")
                                                 .arg(socket->localAddress().toString(), socket->errorString());
    }
    qCInfo(onvifLog).noquote() << QStringLiteral("probe sent to %1:%2 from %3 socket(s)")
                                      .arg(options.target.toString())
                                      .arg(options.port)
                                      .arg(sockets.size());
}

bool CameraDiscovery::isRunning() const
{
    return window.isActive();
}

const QList<DiscoveredDevice> &CameraDiscovery::devices() const
{
    return found;
}

void CameraDiscovery::openSockets()
{
    if (!options.target.isMulticast()) {
        openSocket(QHostAddress(QHostAddress::AnyIPv4), nullptr);
        return;
    }
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : interfaces) {
        if (!isProbedInterface(interface))
            continue;
        const QList<QNetworkAddressEntry> entries = interface.addressEntries();
        for (const QNetworkAddressEntry &entry : entries) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                openSocket(entry.ip(), &interface);
        }
    }
}

void CameraDiscovery::openSocket(const QHostAddress &local, const QNetworkInterface *interface)
{
    auto *socket = new QUdpSocket(this);
    if (!socket->bind(local, 0)) {
        qCWarning(onvifLog).noquote()
            << QStringLiteral("cannot probe from %1: %2").arg(local.toString(), socket->errorString());
        delete socket;
        return;
    }
    if (interface)
        socket->setMulticastInterface(*interface);
    connect(socket, &QUdpSocket::readyRead, this, [this, socket] { readAnswers(socket); });
    sockets.append(socket);
}

void CameraDiscovery::readAnswers(QUdpSocket *socket)
{
    while (socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket->receiveDatagram(maxDatagramBytes);
        if (!isRunning() || found.size() >= options.maxDevices)
            continue;
        const QString sender = datagram.senderAddress().toString();
        const QList<DiscoveryMessages::ProbeMatch> matches =
            DiscoveryMessages::probeMatches(QString::fromUtf8(datagram.data()), messageID);
        for (const DiscoveryMessages::ProbeMatch &match : matches)
            keep(DiscoveredDevice::from(match, sender));
    }
}

void CameraDiscovery::keep(const DiscoveredDevice &device)
{
    if (found.size() >= options.maxDevices)
        return;
    for (const DiscoveredDevice &known : std::as_const(found)) {
        if (known.endpoint == device.endpoint)
            return;
    }
    qCInfo(onvifLog).noquote() << QStringLiteral("found %1 at %2 (%3)").arg(device.endpoint, device.host, device.name);
    found.append(device);
    emit deviceFound(device);
}

void CameraDiscovery::stop()
{
    window.stop();
    repeat.stop();
    // Sockets go later: one of them may be the sender of the signal being handled.
    for (QUdpSocket *socket : std::as_const(sockets)) {
        socket->disconnect(this);
        socket->deleteLater();
    }
    sockets.clear();
}
