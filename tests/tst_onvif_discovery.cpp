// Discovery against the scripted camera and a crowd of answers, all on the
// loopback address with unicast: the target is a parameter.

#include "onvif/CameraDiscovery.h"
#include "support/ScriptedOnvifDevice.h"

#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

namespace {

CameraDiscovery::Options loopbackTarget(const QString &address, int windowMs)
{
    const qsizetype colon = address.lastIndexOf(QLatin1Char(':'));
    CameraDiscovery::Options options;
    options.target = QHostAddress(address.first(colon));
    options.port = quint16(address.sliced(colon + 1).toUInt());
    options.windowMs = windowMs;
    return options;
}

// Builds one datagram with the endpoints first to first + count - 1. All matches name the same
// service address, so only the endpoint tells two devices apart. The id goes in unescaped and must
// be valid XML text.
QByteArray probeMatches(const QByteArray &relatesTo, int first, int count)
{
    QByteArray matches;
    for (int i = first; i < first + count; ++i)
        matches += "<d:ProbeMatch><a:EndpointReference><a:Address>urn:device-" + QByteArray::number(i)
            + "</a:Address></a:EndpointReference><d:XAddrs>http://127.0.0.1/onvif/device_service</d:XAddrs>"
              "</d:ProbeMatch>";
    return "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:a=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
           "xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\"><s:Header><a:RelatesTo>"
        + relatesTo + "</a:RelatesTo></s:Header><s:Body><d:ProbeMatches>" + matches
        + "</d:ProbeMatches></s:Body></s:Envelope>";
}

} // namespace

class TestOnvifDiscovery : public QObject {
    Q_OBJECT
private slots:
    void findsTheCameraOnce();
    void keepsAtMostTheLimitOfDevices();
    void endsAfterTheWindowWithoutAnswers();
    void probesAgainWhenTheFirstIsLost();
};

void TestOnvifDiscovery::findsTheCameraOnce()
{
    ScriptedOnvifDevice camera({ "--name", "Hall & Stairs", "--hardware", "TV 200", "--answers", "3" });
    // Checked before the address is split, because an empty one has no colon for loopbackTarget to
    // find.
    QVERIFY(!camera.discoveryAddress.isEmpty());
    CameraDiscovery discovery(loopbackTarget(camera.discoveryAddress, 1500));
    // Both spies are attached before start(), so no signal can slip past them.
    QSignalSpy found(&discovery, &CameraDiscovery::deviceFound);
    QSignalSpy finished(&discovery, &CameraDiscovery::finished);
    discovery.start();
    QVERIFY(discovery.isRunning());
    QVERIFY(finished.wait(10000));
    QVERIFY(!discovery.isRunning());
    // The camera is told to give three answers, yet the signal and the list must each show one
    // device.
    QCOMPARE(found.size(), 1);
    QCOMPARE(discovery.devices().size(), 1);
    const DiscoveredDevice &device = discovery.devices().first();
    QCOMPARE(device.name, "Hall & Stairs");
    QCOMPARE(device.hardware, "TV 200");
    QCOMPARE(device.host, "127.0.0.1");
    QCOMPARE(device.deviceService, QUrl(camera.deviceService));

    // Pressed again, it forgets and finds again.
    discovery.start();
    // No event loop has run since start(), so the list is empty because start() cleared it, not
    // because answers are late.
    QCOMPARE(discovery.devices().size(), 0);
    QVERIFY(finished.wait(10000));
    QCOMPARE(discovery.devices().size(), 1);
}

// A crowd answering: many matches per datagram, some twice, and answers to
// another probe, which do not count.
void TestOnvifDiscovery::keepsAtMostTheLimitOfDevices()
{
    QUdpSocket crowd;
    // Port 0 lets the system pick a free port; localPort() tells the discovery which one.
    QVERIFY(crowd.bind(QHostAddress::LocalHost, 0));
    connect(&crowd, &QUdpSocket::readyRead, this, [&crowd] {
        const QNetworkDatagram probe = crowd.receiveDatagram();
        // The pattern ignores the namespace prefix before MessageID and takes the text up to the
        // next tag.
        const QByteArray messageID = QRegularExpression(QStringLiteral("MessageID>([^<]+)<"))
                                         .match(QString::fromUtf8(probe.data()))
                                         .captured(1)
                                         .toUtf8();
        // The foreign answers go out first, while there is still room for them, so the limit
        // cannot be what keeps them out.
        crowd.writeDatagram(probeMatches("urn:uuid:another-probe", 1000, 5), probe.senderAddress(), probe.senderPort());
        crowd.writeDatagram("<not xml", probe.senderAddress(), probe.senderPort());
        // Twelve datagrams of 30 matches start 25 apart, so neighbours share five endpoints. That
        // makes 360 matches but 305 different devices, 0 to 304, which is more than the 256 kept.
        for (int first = 0; first < 300; first += 25)
            crowd.writeDatagram(probeMatches(messageID, first, 30), probe.senderAddress(), probe.senderPort());
    });
    CameraDiscovery discovery(loopbackTarget(QStringLiteral("127.0.0.1:%1").arg(crowd.localPort()), 1000));
    QSignalSpy finished(&discovery, &CameraDiscovery::finished);
    discovery.start();
    QVERIFY(finished.wait(10000));
    QCOMPARE(discovery.devices().size(), 256);
    // A set drops repeats, so 256 entries here mean that no device was listed twice.
    QSet<QString> endpoints;
    for (const DiscoveredDevice &device : discovery.devices())
        endpoints.insert(device.endpoint);
    QCOMPARE(endpoints.size(), 256);
    QVERIFY(!endpoints.contains(QStringLiteral("urn:device-1000")));
}

void TestOnvifDiscovery::endsAfterTheWindowWithoutAnswers()
{
    QUdpSocket silent;
    QVERIFY(silent.bind(QHostAddress::LocalHost, 0));
    CameraDiscovery discovery(loopbackTarget(QStringLiteral("127.0.0.1:%1").arg(silent.localPort()), 200));
    QSignalSpy finished(&discovery, &CameraDiscovery::finished);
    discovery.start();
    QVERIFY(finished.wait(5000));
    QVERIFY(discovery.devices().isEmpty());
    // The probe still waits unread, which shows that the search ended for lack of an answer and
    // not for lack of a question.
    QVERIFY(silent.hasPendingDatagrams());
}

// The socket swallows the first probe and answers the second, using the id that the second one
// carries.
void TestOnvifDiscovery::probesAgainWhenTheFirstIsLost()
{
    QUdpSocket camera;
    QVERIFY(camera.bind(QHostAddress::LocalHost, 0));
    int probes = 0;
    connect(&camera, &QUdpSocket::readyRead, this, [&] {
        const QNetworkDatagram probe = camera.receiveDatagram();
        if (++probes == 1)
            return;
        camera.writeDatagram(probeMatches(QRegularExpression(QStringLiteral("MessageID>([^<]+)<"))
                                              .match(QString::fromUtf8(probe.data()))
                                              .captured(1)
                                              .toUtf8(),
                                          0, 1),
                             probe.senderAddress(), probe.senderPort());
    });
    CameraDiscovery discovery(loopbackTarget(QStringLiteral("127.0.0.1:%1").arg(camera.localPort()), 1000));
    QSignalSpy finished(&discovery, &CameraDiscovery::finished);
    discovery.start();
    QVERIFY(finished.wait(5000));
    // The count is exact: a third probe before the end fails the test just as a missing second one
    // does.
    QCOMPARE(probes, 2);
    QCOMPARE(discovery.devices().size(), 1);
}

// Sockets and timers need an event loop, so this main creates a core application, but no GUI.
QTEST_GUILESS_MAIN(TestOnvifDiscovery)
#include "tst_onvif_discovery.moc"
