// The ONVIF client against the scripted camera (password digests checked,
// its clock off, its addresses naming another host, no profiles, profiles in
// any order, stream URLs it should not name) and against web servers that
// hang, answer too much, redirect elsewhere or speak no ONVIF.

#include "onvif/OnvifClient.h"
#include "support/LogCapture.h"
#include "support/ScriptedOnvifDevice.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

Q_DECLARE_METATYPE(OnvifDevice)
Q_DECLARE_METATYPE(OnvifFailure)
Q_DECLARE_METATYPE(OnvifClient::Streams)

namespace {

struct Outcome {
    std::optional<OnvifDevice> device;
    std::optional<OnvifFailure> failure;
};

Outcome ask(OnvifClient &client, const QString &deviceService, const QString &user, const QString &password)
{
    Outcome outcome;
    QObject::connect(&client, &OnvifClient::answered, [&](const OnvifDevice &device) { outcome.device = device; });
    QObject::connect(&client, &OnvifClient::failed, [&](const OnvifFailure &failure) { outcome.failure = failure; });
    client.ask(QUrl(deviceService), user, password);
    (void)QTest::qWaitFor([&] { return outcome.device || outcome.failure; }, 20000); // the callers check the outcome
    return outcome;
}

Outcome ask(const QString &deviceService, const QString &user, const QString &password)
{
    OnvifClient client;
    return ask(client, deviceService, user, password);
}

// A web server on the loopback address that plays one odd part for every request.
class OddWebServer : public QObject {
public:
    using Part = std::function<void(QTcpSocket *)>;

    OddWebServer(const QHostAddress &address, Part part) : part(std::move(part))
    {
        server.listen(address);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *socket = server.nextPendingConnection();
            ++connections;
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                request += socket->readAll();
                if (request.contains("</s:Envelope>") && !answered) {
                    answered = true;
                    this->part(socket);
                }
            });
        });
    }
    QString url(const QString &host = QStringLiteral("127.0.0.1")) const
    {
        return QStringLiteral("http://%1:%2/onvif/device_service").arg(host).arg(server.serverPort());
    }

    QTcpServer server;
    Part part;
    QByteArray request;
    bool answered = false;
    int connections = 0;
};

} // namespace

class TestOnvifClient : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void asksForTheStream_data();
    void asksForTheStream();
    void asksForTheWantedProfilesOnly_data();
    void asksForTheWantedProfilesOnly();
    void keepsOnlyRTSPURLsWithoutCredentials_data();
    void keepsOnlyRTSPURLsWithoutCredentials();
    void failsInPlainWords_data();
    void failsInPlainWords();
    void oddWebServers_data();
    void oddWebServers();
    void redirectElsewhereIsNotFollowed();
};

void TestOnvifClient::initTestCase()
{
    qRegisterMetaType<OnvifDevice>();
    qRegisterMetaType<OnvifFailure>();
}

void TestOnvifClient::asksForTheStream_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("streamURL");

    QTest::newRow("capabilities") << QStringList{ "--stream-url", "rtsp://127.0.0.1:8554/stream" }
                                  << "rtsp://127.0.0.1:8554/stream";
    // Signed with the local clock, the digest would be two hours off and refused.
    QTest::newRow("camera clock two hours ahead")
        << QStringList{ "--clock-offset", "7200", "--stream-url", "rtsp://127.0.0.1:8554/stream" }
        << "rtsp://127.0.0.1:8554/stream";
    QTest::newRow("camera clock a day behind")
        << QStringList{ "--clock-offset", "-86400", "--stream-url", "rtsp://127.0.0.1:8554/stream" }
        << "rtsp://127.0.0.1:8554/stream";
    QTest::newRow("services instead of capabilities")
        << QStringList{ "--no-capabilities", "--stream-url", "rtsp://127.0.0.1:8554/stream" }
        << "rtsp://127.0.0.1:8554/stream";
    // The scripted camera listens on 127.0.0.1 only: a call to the host it names would go unanswered.
    QTest::newRow("addresses naming another host")
        << QStringList{ "--advertised-host", "127.0.0.2", "--stream-url", "rtsp://127.0.0.2:10554/Streaming/101?a=b" }
        << "rtsp://127.0.0.1:10554/Streaming/101?a=b";
}

void TestOnvifClient::asksForTheStream()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, streamURL);

    ScriptedOnvifDevice camera(arguments + QStringList{ "--name", "Front Door/Gate", "--password", "s3cret pass" });
    QVERIFY(!camera.deviceService.isEmpty());
    LogCapture log;
    const Outcome outcome = ask(camera.deviceService, "admin", "s3cret pass");
    QVERIFY2(outcome.device, qPrintable(outcome.failure ? outcome.failure->text() : QString()));
    QCOMPARE(outcome.device->name, "Front Door/Gate");
    QCOMPARE(outcome.device->hardware, "TV-100");
    QCOMPARE(outcome.device->profiles.size(), 2);
    QCOMPARE(outcome.device->streamURL(), streamURL);
    QCOMPARE(outcome.device->substreamURL(), streamURL + "?profile=sub");

    const QString logged = LogCapture::text();
    QVERIFY(logged.contains("GetStreamUri"));
    for (const char *secret : { "s3cret", "Nonce", "Password", "UsernameToken", "Security" })
        QVERIFY2(!logged.contains(QLatin1String(secret), Qt::CaseInsensitive), secret);
}

void TestOnvifClient::asksForTheWantedProfilesOnly_data()
{
    QTest::addColumn<OnvifClient::Streams>("streams");
    QTest::addColumn<QStringList>("profiles"); // empty: main 640x360 and sub 320x180
    QTest::addColumn<QStringList>("asked"); // the profiles GetStreamUri was sent for
    QTest::addColumn<QStringList>("streamURLs"); // "" for the stream URL itself, else its query

    using Streams = OnvifClient::Streams;
    const QStringList mixed{ "--profile", "sub:640x360", "--profile", "main:1920x1080", "--profile", "tiny:176x144" };
    QTest::newRow("main and sub-stream") << Streams::chosen << QStringList() << QStringList{ "main", "sub" }
                                         << QStringList{ "", "?profile=sub" };
    QTest::newRow("main and sub-stream, mixed order")
        << Streams::chosen << mixed << QStringList{ "main", "sub" } << QStringList{ "?profile=sub", "", "-" };
    QTest::newRow("one profile") << Streams::chosen << QStringList{ "--profile", "main:1920x1080" }
                                 << QStringList{ "main" } << QStringList{ "" };
    QTest::newRow("sub-stream only") << Streams::substreamOnly << mixed << QStringList{ "sub" }
                                     << QStringList{ "?profile=sub", "-", "-" };
    QTest::newRow("sub-stream only, there is none")
        << Streams::substreamOnly << QStringList{ "--profile", "main:1920x1080", "--profile", "tiny:176x144" }
        << QStringList() << QStringList{ "-", "-" };
    QTest::newRow("every profile") << Streams::every << mixed << QStringList{ "sub", "main", "tiny" }
                                   << QStringList{ "?profile=sub", "", "?profile=tiny" };
}

// Each GetStreamUri is a request more, and some cameras take a second for each.
void TestOnvifClient::asksForTheWantedProfilesOnly()
{
    QFETCH(OnvifClient::Streams, streams);
    QFETCH(QStringList, profiles);
    QFETCH(QStringList, asked);
    QFETCH(QStringList, streamURLs);

    const QString stream = QStringLiteral("rtsp://127.0.0.1:8554/live");
    ScriptedOnvifDevice camera(profiles + QStringList{ "--stream-url", stream });
    QVERIFY(!camera.deviceService.isEmpty());
    OnvifClient client(OnvifClient::Options{ .streams = streams });
    const Outcome outcome = ask(client, camera.deviceService, "admin", "secret");
    QVERIFY2(outcome.device, qPrintable(outcome.failure ? outcome.failure->text() : QString()));

    QStringList streamUriCalls;
    for (const QString &call : camera.calls()) {
        if (call.startsWith(QLatin1String("GetStreamUri ")))
            streamUriCalls << call.sliced(13);
    }
    QCOMPARE(streamUriCalls, asked);
    QStringList expected;
    for (const QString &query : streamURLs)
        expected << (query == u"-" ? QString() : stream + query);
    QCOMPARE(outcome.device->streamURLs, expected);
}

void TestOnvifClient::keepsOnlyRTSPURLsWithoutCredentials_data()
{
    QTest::addColumn<QString>("named"); // by the camera, for its sub-stream
    QTest::addColumn<QString>("kept");

    QTest::newRow("RTSP") << "rtsp://127.0.0.1:8554/sub"
                          << "rtsp://127.0.0.1:8554/sub";
    QTest::newRow("RTSP over TLS, another host") << "rtsps://192.0.2.7:7441/sub?enableSrtp"
                                                 << "rtsps://127.0.0.1:7441/sub?enableSrtp";
    QTest::newRow("credentials in it") << "rtsp://admin:s3cret@127.0.0.1:8554/sub"
                                       << "rtsp://127.0.0.1:8554/sub";
    QTest::newRow("HTTP") << "http://127.0.0.1/sub.mjpg"
                          << "";
    QTest::newRow("a file") << "file:///etc/passwd"
                            << "";
    QTest::newRow("no host") << "rtsp:///sub"
                             << "";
}

// What a camera names is untrusted: it ends up in the settings and is connected to.
void TestOnvifClient::keepsOnlyRTSPURLsWithoutCredentials()
{
    QFETCH(QString, named);
    QFETCH(QString, kept);

    ScriptedOnvifDevice camera({ "--profile", "main:1920x1080", "--profile", "sub:640x360:" + named });
    QVERIFY(!camera.deviceService.isEmpty());
    const Outcome outcome = ask(camera.deviceService, "admin", "secret");
    QVERIFY2(outcome.device, qPrintable(outcome.failure ? outcome.failure->text() : QString()));
    QCOMPARE(outcome.device->substreamURL(), kept);
}

void TestOnvifClient::failsInPlainWords_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("text");

    const QString refused = QStringLiteral("The camera refused the user name or password.");
    QTest::newRow("wrong password, HTTP 400") << QStringList{} << "admin"
                                              << "wrong" << refused;
    QTest::newRow("wrong password, HTTP 401") << QStringList{ "--fault-status", "401" } << "admin"
                                              << "wrong" << refused;
    QTest::newRow("wrong password, HTTP 500") << QStringList{ "--fault-status", "500" } << "admin"
                                              << "wrong" << refused;
    QTest::newRow("wrong user") << QStringList{} << "root"
                                << "secret" << refused;
    QTest::newRow("no user") << QStringList{} << ""
                             << "" << refused;
    QTest::newRow("no profiles") << QStringList{ "--no-profiles" } << "admin"
                                 << "secret"
                                 << "The camera answered, but offers no video stream.";
    QTest::newRow("stream URL not RTSP") << QStringList{ "--stream-url", "http://127.0.0.1/video.mjpg" } << "admin"
                                         << "secret"
                                         << "The camera answered, but offers no video stream.";
}

void TestOnvifClient::failsInPlainWords()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, text);

    ScriptedOnvifDevice camera(arguments);
    QVERIFY(!camera.deviceService.isEmpty());
    const Outcome outcome = ask(camera.deviceService, user, password);
    QVERIFY(outcome.failure);
    QCOMPARE(outcome.failure->text(), text);
}

void TestOnvifClient::oddWebServers_data()
{
    QTest::addColumn<OddWebServer::Part>("part");

    QTest::newRow("silent") << OddWebServer::Part([](QTcpSocket *) {});
    QTest::newRow("hangs up") << OddWebServer::Part([](QTcpSocket *socket) { socket->close(); });
    QTest::newRow("web page") << OddWebServer::Part([](QTcpSocket *socket) {
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 13\r\n\r\n<html></html>");
    });
    QTest::newRow("announces over 1 MiB") << OddWebServer::Part(
        [](QTcpSocket *socket) { socket->write("HTTP/1.1 200 OK\r\nContent-Length: 1048577\r\n\r\n<s:Envelope>"); });
    QTest::newRow("sends over 1 MiB") << OddWebServer::Part([](QTcpSocket *socket) {
        socket->write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
        for (int i = 0; i < 33; ++i)
            socket->write(QByteArray(32 * 1024, ' '));
    });
}

// Each gets the same answer the user can act on, within the time limit.
void TestOnvifClient::oddWebServers()
{
    QFETCH(OddWebServer::Part, part);

    OddWebServer server(QHostAddress::LocalHost, part);
    OnvifClient client(OnvifClient::Options{ .timeoutMs = 500 });
    const Outcome outcome = ask(client, server.url(), "admin", "secret");
    QVERIFY(outcome.failure);
    QCOMPARE(outcome.failure->text(),
             QStringLiteral("No ONVIF answer from 127.0.0.1:%1. Type the camera's RTSP URL instead.")
                 .arg(server.server.serverPort()));
    QVERIFY(server.request.contains("GetSystemDateAndTime"));
}

void TestOnvifClient::redirectElsewhereIsNotFollowed()
{
    OddWebServer elsewhere(QHostAddress(QStringLiteral("127.0.0.2")), [](QTcpSocket *socket) {
        socket->write("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n");
    });
    QVERIFY(elsewhere.server.isListening());
    const QByteArray location = elsewhere.url(QStringLiteral("127.0.0.2")).toLatin1();
    OddWebServer server(QHostAddress::LocalHost, [&](QTcpSocket *socket) {
        socket->write("HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n");
    });
    const Outcome outcome = ask(server.url(), "admin", "secret");
    QVERIFY(outcome.failure);
    QCOMPARE(outcome.failure->kind, OnvifFailure::Kind::noAnswer);
    QCOMPARE(elsewhere.connections, 0);
}

QTEST_GUILESS_MAIN(TestOnvifClient)
#include "tst_onvif_client.moc"
