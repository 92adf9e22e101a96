// The client session: connecting, failures reported once, stop, the limits of
// the housekeeping tick. A scripted loopback camera for wire behaviour, a
// stand-in connection with an injected clock for the network's corner cases.

#include "rtsp/RTSPClient.h"
#include "rtsp/TcpConnection.h"
#include "support/ClientHarness.h"
#include "support/ScriptedCamera.h"

#include <QMutex>
#include <QTest>
#include <QThread>

namespace {

// A client started against the scripted camera, which has its OPTIONS request.
struct ScriptedSetup {
    ScriptedCamera camera;
    std::unique_ptr<RTSPClient> client;
    Reports reports;

    explicit ScriptedSetup(const std::optional<QString> &user = std::nullopt,
                           const std::optional<QString> &password = std::nullopt)
        : client(clientFor(camera.url(), {}, user, password))
    {
        reports.attach(*client);
        client->start();
        connected = camera.waitForRequests(1);
    }
    bool connected = false;
};

} // namespace

class TestRTSPClient : public QObject {
    Q_OBJECT
private slots:
    void refusedConnectionEndsAtOnce();
    void scansBytesThatArriveWithTheClose();
    void oversizedHeaderBlockFailsOnce();
    void stopBeforeSessionClosesWithoutTeardown();
    void challengeAnsweredOnceOverTheWire();
    void spawnedClientRunsOnItsOwnThread();
    void fastCameraIsHeldBackByTcp();

    void connectLimit_data();
    void connectLimit();
    void connectionFailure_data();
    void connectionFailure();
    void tlsFailure_data();
    void tlsFailure();
    void handshakeLimit();
    void failureIsReportedOnce();
};

void TestRTSPClient::refusedConnectionEndsAtOnce()
{
    quint16 port;
    {
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost, 0);
        port = closed.serverPort();
    }
    auto client = clientFor(QStringLiteral("rtsp://127.0.0.1:%1/").arg(port));
    Reports reports;
    reports.attach(*client);
    client->start();
    QTRY_COMPARE(
        reports.failures,
        QStringList{ QStringLiteral("127.0.0.1 refused the connection on port %1. Check the port number.").arg(port) });
}

void TestRTSPClient::scansBytesThatArriveWithTheClose()
{
    ScriptedSetup setup;
    QVERIFY(setup.connected);
    setup.camera.send("RTSP/1.0 200 OK\r\nCSeq: 1\r\nPublic: OPTIONS, DESCRIBE\r\n\r\n");
    setup.camera.close();
    QTRY_COMPARE(setup.reports.events, QStringList({ "OPTIONS 200", "failed" }));
    QCOMPARE(setup.reports.failures, QStringList{ "The camera closed the connection" });
}

void TestRTSPClient::oversizedHeaderBlockFailsOnce()
{
    ScriptedSetup setup;
    QVERIFY(setup.connected);
    setup.camera.send("RTSP/1.0 200 OK\r\nX-Filler: " + QByteArray(65537, 'a'));
    QTRY_COMPARE(setup.reports.failures, QStringList{ "Malformed response from camera" });
    QTRY_VERIFY(setup.camera.clientClosed);
    QTest::qWait(50);
    QCOMPARE(setup.reports.failures.size(), 1);
}

void TestRTSPClient::stopBeforeSessionClosesWithoutTeardown()
{
    ScriptedSetup setup;
    QVERIFY(setup.connected);
    setup.client->stop();
    QTRY_VERIFY(setup.camera.clientClosed);
    QVERIFY(!setup.camera.received.contains("TEARDOWN"));
    setup.client->stop();
    QTest::qWait(50);
    QVERIFY(setup.reports.failures.isEmpty());
    QVERIFY(setup.reports.events.isEmpty());
}

void TestRTSPClient::challengeAnsweredOnceOverTheWire()
{
    ScriptedSetup setup(QStringLiteral("admin"), QStringLiteral("pw"));
    QVERIFY(setup.connected);
    const QByteArray challenge =
        "RTSP/1.0 401 Unauthorized\r\nCSeq: %1\r\nWWW-Authenticate: Basic realm=\"cam\"\r\n\r\n";
    setup.camera.send(QByteArray(challenge).replace("%1", "1"));
    QVERIFY(setup.camera.waitForRequests(2));
    const QString retry = setup.camera.requests().at(1);
    QVERIFY(retry.startsWith("OPTIONS " + setup.camera.url() + " RTSP/1.0\r\nCSeq: 2\r\n"));
    QVERIFY(retry.contains("\r\nAuthorization: Basic YWRtaW46cHc="));
    setup.camera.send(QByteArray(challenge).replace("%1", "2"));
    QTRY_COMPARE(setup.reports.failures, QStringList{ "Wrong username or password" });
    QTRY_VERIFY(setup.camera.clientClosed);
}

void TestRTSPClient::spawnedClientRunsOnItsOwnThread()
{
    ScriptedCamera camera;
    const std::optional<RTSPEndpoint> endpoint = RTSPEndpoint::fromURL(QUrl(camera.url()), std::nullopt, std::nullopt);
    RTSPClient::Handle client = RTSPClient::spawn(*endpoint);
    QString connectedOn;
    QMutex mutex;
    client->onConnected = [&] {
        QMutexLocker lock(&mutex);
        connectedOn = QThread::currentThread()->objectName();
    };
    client->start();
    QVERIFY(camera.waitForRequests(1));
    {
        QMutexLocker lock(&mutex);
        QCOMPARE(connectedOn, QStringLiteral("tovlane.rtsp"));
    }
    QPointer<QThread> thread = client->thread();
    client->stop();
    client.reset();
    QTRY_VERIFY(camera.clientClosed);
    QTRY_VERIFY(thread.isNull());
}

// A camera that sends faster than the client handles its bytes must wait in
// TCP: what the connection holds for a lagging reader stays bounded.
void TestRTSPClient::fastCameraIsHeldBackByTcp()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    TcpConnection connection(ConnectionTarget{ QStringLiteral("127.0.0.1"), server.serverPort() });
    connection.start();
    QTRY_VERIFY(server.hasPendingConnections());
    QTcpSocket *camera = server.nextPendingConnection();
    const qsizetype total = 16 * TcpConnection::readAheadBytes;
    camera->write(QByteArray(total, '$'));

    qsizetype received = 0;
    qsizetype largest = 0;
    while (received < total) {
        qsizetype chunk = -1;
        connection.receive(1, total, [&](const QByteArray &bytes, bool, const std::optional<NetworkError> &) {
            chunk = bytes.size();
        });
        QTRY_VERIFY(chunk >= 0);
        received += chunk;
        largest = std::max(largest, chunk);
        // The reader lags while the camera goes on writing.
        for (int round = 0; round < 50; ++round)
            QCoreApplication::processEvents();
    }
    QCOMPARE(received, total);
    QVERIFY2(largest <= TcpConnection::readAheadBytes,
             qPrintable(QStringLiteral("largest chunk: %1 bytes").arg(largest)));
}

void TestRTSPClient::connectLimit_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("failing");
    QTest::addColumn<QAbstractSocket::SocketError>("socketError");
    QTest::addColumn<QString>("failure");

    QTest::newRow("never a word from the network")
        << "rtsp://cam.local:8554/" << false << QAbstractSocket::UnknownSocketError << "Can't reach cam.local:8554";
    QTest::newRow("host not found") << "rtsp://cam.local:8554/" << true << QAbstractSocket::HostNotFoundError
                                    << "Can't reach cam.local:8554 — Host not found";
    QTest::newRow("unreachable") << "rtsp://192.168.1.20/" << true << QAbstractSocket::NetworkError
                                 << "Can't reach 192.168.1.20:554 — No route to the camera";
}

// A connection that fails is made again each second until the limit, whose
// sentence reads the last error.
void TestRTSPClient::connectLimit()
{
    QFETCH(QString, url);
    QFETCH(bool, failing);
    QFETCH(QAbstractSocket::SocketError, socketError);
    FakeSetup setup(url);
    QVERIFY(setup.connection->started);
    qint64 at = 0;
    while (failing && at < 10'000) {
        setup.connection->failWith(socketError);
        at += RTSPSession::reconnectDelayMs;
        setup.tickAt(at);
    }
    QCOMPARE(setup.targets.size(), failing ? 11 : 1);
    setup.tickAt(10'000);
    QVERIFY(setup.reports.failures.isEmpty());
    setup.tickAt(10'001);
    QTEST(setup.reports.failures.value(0), "failure");
    QVERIFY(setup.connection->cancelled);
}

void TestRTSPClient::connectionFailure_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QAbstractSocket::SocketError>("socketError");
    QTest::addColumn<QString>("failure");

    QTest::newRow("refused") << "rtsp://cam.local:8554/" << QAbstractSocket::ConnectionRefusedError
                             << "cam.local refused the connection on port 8554. Check the port number.";
    QTest::newRow("the system refuses access")
        << "rtsp://8.8.8.8/" << QAbstractSocket::SocketAccessError
        << "The system is blocking Tovlane from your local network. Check the firewall or sandbox settings.";
}

// What will not change within the attempt ends it at once, without another connection.
void TestRTSPClient::connectionFailure()
{
    QFETCH(QString, url);
    QFETCH(QAbstractSocket::SocketError, socketError);
    FakeSetup setup(url);
    setup.connection->failWith(socketError);
    QTEST(setup.reports.failures.value(0), "failure");
    setup.tickAt(5'000);
    QCOMPARE(setup.targets.size(), 1);
}

void TestRTSPClient::tlsFailure_data()
{
    QTest::addColumn<int>("tls");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("failure");

    QTest::newRow("plain RTSP on the port") << int(TlsFailure::notOffered) << ""
                                            << "cam.local doesn't speak TLS on port 322. Check the port number, "
                                               "or use rtsp:// instead.";
    QTest::newRow("handshake") << int(TlsFailure::handshake) << ""
                               << "Can't set up a secure connection to cam.local:322";
    QTest::newRow("certificate not trusted") << int(TlsFailure::certificateUntrusted) << ""
                                             << "This camera's certificate is not from a trusted authority.";
    QTest::newRow("certificate changed") << int(TlsFailure::certificateChanged) << ""
                                         << "The camera's certificate has changed since you trusted it.";
    QTest::newRow("certificate expired") << int(TlsFailure::certificateExpired) << ""
                                         << "The camera's certificate has expired.";
    QTest::newRow("certificate unusable")
        << int(TlsFailure::certificateInvalid) << "The certificate is not yet valid"
        << "The camera's certificate cannot be used: The certificate is not yet valid";
}

void TestRTSPClient::tlsFailure()
{
    QFETCH(int, tls);
    QFETCH(QString, reason);
    FakeSetup setup(QStringLiteral("rtsps://cam.local/live"));
    const ConnectionTarget &target = setup.targets.value(0);
    QVERIFY(target.tls);
    QCOMPARE(target.port, 322);
    QCOMPARE(target.trustedCertificate, std::nullopt);
    NetworkError error =
        NetworkError::ofSocket(QAbstractSocket::SslHandshakeFailedError, QStringLiteral("no shared cipher"));
    error.tls = TlsFailure(tls);
    error.certificateFingerprint = QStringLiteral("AB:CD");
    error.certificateReason = reason;
    setup.connection->failWith(error);
    QTEST(setup.reports.failures.value(0), "failure");
    QCOMPARE(setup.targets.size(), 1);
}

void TestRTSPClient::handshakeLimit()
{
    FakeSetup setup;
    setup.connection->becomeReady();
    QCOMPARE(setup.connection->requestLines(), QStringList{ "OPTIONS rtsp://cam.local:8554/live RTSP/1.0" });
    setup.tickAt(15'000);
    QVERIFY(setup.reports.failures.isEmpty());
    setup.tickAt(15'001);
    QCOMPARE(setup.reports.failures, QStringList{ "The camera stopped responding" });
}

void TestRTSPClient::failureIsReportedOnce()
{
    FakeSetup setup;
    setup.connection->becomeReady();
    setup.connection->failWith(QAbstractSocket::ConnectionRefusedError);
    setup.connection->breakWith(QAbstractSocket::NetworkError);
    setup.tickAt(20'000);
    QCOMPARE(setup.reports.failures, QStringList{ "No route to the camera" });
}

QTEST_GUILESS_MAIN(TestRTSPClient)
#include "tst_rtsp_client.moc"
