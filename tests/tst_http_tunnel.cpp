// RTSP over HTTP: the head of the answer to the GET, the requests' encoding,
// the tunnel's two connections on stand-ins, its answer to an HTTP login,
// refused GETs, logins and connections over the wire, and the words their
// errors make.

#include "rtsp/HttpTunnelConnection.h"
#include "rtsp/HttpTunnelMessages.h"
#include "rtsp/TcpConnection.h"
#include "support/ClientHarness.h"
#include "support/FakeConnection.h"
#include "support/LogCapture.h"
#include "support/ScriptedCamera.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>

using Outcome = HttpTunnel::Answer::Outcome;
using OptionalText = std::optional<QString>;
Q_DECLARE_METATYPE(Outcome)
Q_DECLARE_METATYPE(TunnelFailure)
Q_DECLARE_METATYPE(NetworkError)

namespace {

// A tunnel on stand-in connections, the GET first, then the POST.
struct TunnelSetup {
    QList<std::shared_ptr<FakeConnection>> inner;
    QList<ConnectionTarget> targets;
    HttpTunnelConnection tunnel;
    QList<Connection::State> states;
    QList<std::optional<NetworkError>> errors;
    QByteArray received;

    explicit TunnelSetup(const OptionalText &username = std::nullopt, const OptionalText &password = std::nullopt)
        : tunnel(ConnectionTarget{ QStringLiteral("cam.local"), 8080, false, std::nullopt, QStringLiteral("/live?ch=1"),
                                   username, password },
                 [this](const ConnectionTarget &target) {
                     targets << target;
                     inner << std::make_shared<FakeConnection>();
                     return inner.last();
                 })
    {
        tunnel.setStateHandler([this](Connection::State state, const std::optional<NetworkError> &error) {
            states << state;
            errors << error;
        });
        tunnel.start();
        receive();
    }
    void receive()
    {
        tunnel.receive(1, 4096, [this](const QByteArray &bytes, bool, const std::optional<NetworkError> &) {
            received += bytes;
            receive();
        });
    }
    FakeConnection &get() { return *inner.at(0); }
    FakeConnection &post() { return *inner.at(1); }
    QString cookie(const QByteArray &head) const { return headerValue(head, "x-sessioncookie"); }
    // Null when the head has no such header.
    static QString headerValue(const QByteArray &head, const char *name)
    {
        return QRegularExpression(QStringLiteral("\r\n%1: ([^\r]*)\r\n").arg(QLatin1String(name)))
            .match(QString::fromLatin1(head))
            .captured(1);
    }
};

QByteArray md5Hex(const QString &text)
{
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex();
}

// Whether a head's Authorization answers the challenge of LoginTunnelCamera
// for this method and path, checked as a camera checks it.
bool answersDigest(const QByteArray &head, const QString &method, const QString &path, const QString &password)
{
    const QString value = TunnelSetup::headerValue(head, "Authorization");
    if (!value.startsWith(QStringLiteral("Digest ")))
        return false;
    QHash<QString, QString> fields;
    QRegularExpressionMatchIterator found =
        QRegularExpression(QStringLiteral("(\\w+)=(?:\"([^\"]*)\"|([^,\\s]*))")).globalMatch(value);
    while (found.hasNext()) {
        const QRegularExpressionMatch field = found.next();
        fields[field.captured(1)] = field.hasCaptured(2) ? field.captured(2) : field.captured(3);
    }
    const QByteArray ha1 = md5Hex(QStringLiteral("admin:cam:") + password);
    const QByteArray ha2 = md5Hex(method + QLatin1Char(':') + path);
    const QString expected = QString::fromLatin1(
        md5Hex(QString::fromLatin1(ha1) + QStringLiteral(":n0:") + fields.value(QStringLiteral("nc")) + QLatin1Char(':')
               + fields.value(QStringLiteral("cnonce")) + QStringLiteral(":auth:") + QString::fromLatin1(ha2)));
    return fields.value(QStringLiteral("username")) == QLatin1String("admin")
        && fields.value(QStringLiteral("uri")) == path && fields.value(QStringLiteral("response")) == expected;
}

// A camera behind an HTTP login, on a free loopback port: a GET whose
// Authorization does not answer its Digest challenge is refused with it and
// closed, one that does opens the tunnel. Keeps every request's head.
class LoginTunnelCamera {
public:
    explicit LoginTunnelCamera(QString password) : password(std::move(password))
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection())
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
        });
    }
    quint16 port() const { return server.serverPort(); }

    QByteArrayList heads; // in the order they came
    QByteArray posted; // base64 after the POST's head
    QTcpSocket *stream = nullptr; // the GET let in

private:
    void read(QTcpSocket *socket)
    {
        QByteArray &buffer = buffers[socket];
        buffer += socket->readAll();
        if (socket == post) {
            posted += std::exchange(buffer, {});
            return;
        }
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray head = buffer.left(end + 4);
        buffer.remove(0, head.size());
        heads << head;
        if (head.startsWith("POST ")) {
            post = socket;
            posted += std::exchange(buffer, {});
        } else if (answersDigest(head, QStringLiteral("GET"), QStringLiteral("/stream"), password)) {
            socket->write("HTTP/1.0 200 OK\r\nContent-Type: application/x-rtsp-tunnelled\r\n\r\n");
            stream = socket;
        } else {
            socket->write("HTTP/1.0 401 Unauthorized\r\n"
                          "WWW-Authenticate: Digest realm=\"cam\", nonce=\"n0\", qop=\"auth\"\r\n\r\n");
            socket->disconnectFromHost();
        }
    }

    QString password;
    QTcpServer server;
    QHash<QTcpSocket *, QByteArray> buffers;
    QTcpSocket *post = nullptr;
};

// A loopback port that refuses connections.
quint16 refusedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

QByteArray longHead(qsizetype size)
{
    const QByteArray start = "HTTP/1.0 200 OK\r\nX: ";
    return start + QByteArray(size - start.size() - 4, 'a') + "\r\n\r\n";
}

} // namespace

class TestHttpTunnel : public QObject {
    Q_OBJECT
private slots:
    void readsTheAnswerHead_data();
    void readsTheAnswerHead();
    void collectsTheChallenges_data();
    void collectsTheChallenges();
    void answerSplitAtEveryByte_data();
    void answerSplitAtEveryByte();
    void encodesRequestsInBase64_data();
    void encodesRequestsInBase64();
    void opensThePostOnceTheGetIsAnswered();
    void refusedOrBrokenAnswerFailsTheTunnel_data();
    void refusedOrBrokenAnswerFailsTheTunnel();
    void answersTheLoginOnce_data();
    void answersTheLoginOnce();
    void logsInOverTheWire_data();
    void logsInOverTheWire();
    void reopensThePostTheCameraClosed();
    void passesOnTheFailureOfEitherConnection_data();
    void passesOnTheFailureOfEitherConnection();
    void refusedGetIsTheRightFailure_data();
    void refusedGetIsTheRightFailure();
    void refusedConnectionFailsOnce_data();
    void refusedConnectionFailsOnce();
    void errorsInWords_data();
    void errorsInWords();
};

void TestHttpTunnel::readsTheAnswerHead_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("headLength");

    const QByteArray gstreamer = "HTTP/1.0 200 OK\r\nServer: GStreamer RTSP Server\r\nConnection: close\r\n"
                                 "Content-Type: application/x-rtsp-tunnelled\r\n\r\n";
    QTest::newRow("GStreamer's, RTSP after it") << gstreamer + "RTSP/1.0 200 OK\r\n"
                                                << Outcome::complete << 200 << "OK" << int(gstreamer.size());
    QTest::newRow("HTTP/1.1, reason of words") << QByteArray("HTTP/1.1 401 Unauthorized Access\r\n\r\n")
                                               << Outcome::complete << 401 << "Unauthorized Access" << 36;
    QTest::newRow("bare LF") << QByteArray("HTTP/1.0 404 Not Found\nA: b\n\n") << Outcome::complete << 404
                             << "Not Found" << 29;
    QTest::newRow("no reason") << QByteArray("HTTP/1.0 503\r\n\r\n") << Outcome::complete << 503 << "" << 16;
    QTest::newRow("empty header value") << QByteArray("HTTP/1.0 200 OK\r\nX-Empty:\r\n\r\n") << Outcome::complete << 200
                                        << "OK" << 29;
    QTest::newRow("head at its limit") << longHead(HttpTunnel::maxHeadBytes) << Outcome::complete << 200 << "OK"
                                       << int(HttpTunnel::maxHeadBytes);

    for (const char *bytes :
         { "", "HTT", "HTTP/1.0 200 OK", "HTTP/1.0 200 OK\r\nServer: x\r\n", "HTTP/1.0 200 OK\r\n\r" })
        QTest::addRow("incomplete: %s", bytes) << QByteArray(bytes) << Outcome::incomplete << 0 << "" << 0;

    const char *malformed[] = {
        "RTSP/1.0 200 OK\r\n\r\n", // a plain RTSP camera
        "http/1.0 200 OK\r\n\r\n",
        "HTTP/1.0 20 OK\r\n\r\n",
        "HTTP/1.0 2000 OK\r\n\r\n",
        "HTTP/x.0 200 OK\r\n\r\n",
        "HTTP/1.0  200 OK\r\n\r\n",
        "HTTP/1.0 2x0 OK\r\n\r\n",
        "HTTP/1.0 200 OK\r\nno colon\r\n\r\n",
        "HTTP/1.0 200 OK\r\n: no name\r\n\r\n",
        "HTTP/1.0 200 OK\r\nBad Name: x\r\n\r\n",
        "\r\nHTTP/1.0 200 OK\r\n\r\n",
    };
    for (const char *bytes : malformed)
        QTest::addRow("malformed: %s", bytes) << QByteArray(bytes) << Outcome::malformed << 0 << "" << 0;
    QTest::newRow("malformed: NUL in a name")
        << QByteArray("HTTP/1.0 200 OK\r\nA\0B: x\r\n\r\n", 27) << Outcome::malformed << 0 << "" << 0;

    QTest::newRow("one byte past the limit")
        << longHead(HttpTunnel::maxHeadBytes + 1) << Outcome::tooLong << 0 << "" << 0;
    QTest::newRow("endless status line") << QByteArray(HttpTunnel::maxHeadBytes * 2, 'H') << Outcome::tooLong << 0 << ""
                                         << 0;
}

void TestHttpTunnel::readsTheAnswerHead()
{
    QFETCH(QByteArray, bytes);
    const HttpTunnel::Answer answer = HttpTunnel::parseAnswer(bytes);
    QTEST(answer.outcome, "outcome");
    QTEST(answer.status, "status");
    QTEST(answer.reason, "reason");
    QTEST(int(answer.headLength), "headLength");
}

void TestHttpTunnel::collectsTheChallenges_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("challenges");
    QTest::newRow("two, among others, names in any case")
        << QByteArray("HTTP/1.0 401 Unauthorized\r\nServer: x\r\nWWW-Authenticate: Basic realm=\"a b\"\r\n"
                      "www-authenticate:Digest realm=\"cam\", nonce=\"n\"  \r\nX-WWW-Authenticate: no\r\n\r\n")
        << QStringList{ "Basic realm=\"a b\"", "Digest realm=\"cam\", nonce=\"n\"" };
    QTest::newRow("bare LF") << QByteArray("HTTP/1.1 401 Unauthorized\nWWW-AUTHENTICATE: Basic\n\n")
                             << QStringList{ "Basic" };
    QTest::newRow("none") << QByteArray("HTTP/1.0 401 Unauthorized\r\n\r\n") << QStringList();
    QTest::newRow("not before the head ends")
        << QByteArray("HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic\r\n") << QStringList();
    QTest::newRow("not from a broken head")
        << QByteArray("HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic\r\nbroken\r\n\r\n") << QStringList();
}

void TestHttpTunnel::collectsTheChallenges()
{
    QFETCH(QByteArray, bytes);
    QTEST(HttpTunnel::parseAnswer(bytes).wwwAuthenticate, "challenges");
}

void TestHttpTunnel::answerSplitAtEveryByte_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("200 with headers, RTSP after")
        << QByteArray("HTTP/1.0 200 OK\r\nServer: x\r\nCache-Control: no-store\r\n\r\nRTSP/1.0 200 OK\r\n\r\n");
    QTest::newRow("404, bare LF") << QByteArray("HTTP/1.1 404 Not Found\nDate: today\n\n");
    QTest::newRow("401 with challenges") << QByteArray(
        "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic\r\nWWW-Authenticate: Digest a=b\r\n\r\n");
    QTest::newRow("malformed header") << QByteArray("HTTP/1.0 200 OK\r\nServer: x\r\nbroken\r\nA: b\r\n\r\n");
}

// Incomplete up to some byte, the whole input's answer from there on: a head
// read as it arrives is read as in one piece.
void TestHttpTunnel::answerSplitAtEveryByte()
{
    QFETCH(QByteArray, bytes);
    const HttpTunnel::Answer whole = HttpTunnel::parseAnswer(bytes);
    QVERIFY(whole.outcome != Outcome::incomplete);
    bool decided = false;
    for (qsizetype cut = 0; cut <= bytes.size(); ++cut) {
        const HttpTunnel::Answer part = HttpTunnel::parseAnswer(QByteArrayView(bytes).first(cut));
        decided = decided || part.outcome != Outcome::incomplete;
        QVERIFY2(decided ? part == whole : part.outcome == Outcome::incomplete, qPrintable(QString::number(cut)));
        if (whole.outcome == Outcome::complete)
            QCOMPARE(decided, cut >= whole.headLength);
    }
}

void TestHttpTunnel::encodesRequestsInBase64_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("encoded");
    QTest::newRow("OPTIONS") << QByteArray("OPTIONS rtsp://cam.local:80/live RTSP/1.0\r\nCSeq: 1\r\n\r\n")
                             << QByteArray("T1BUSU9OUyBydHNwOi8vY2FtLmxvY2FsOjgwL2xpdmUgUlRTUC8xLjANCkNTZXE6IDENCg0K");
    QTest::newRow("padded, bytes past ASCII") << QByteArray("\x00\xff\xfe\x80", 4) << QByteArray("AP/+gA==");
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestHttpTunnel::encodesRequestsInBase64()
{
    QFETCH(QByteArray, request);
    QTEST(HttpTunnel::encodeRequest(request), "encoded");
}

void TestHttpTunnel::opensThePostOnceTheGetIsAnswered()
{
    TunnelSetup setup;
    QCOMPARE(setup.inner.size(), 1);
    QVERIFY(setup.get().started);
    setup.get().becomeReady();
    QCOMPARE(setup.get().sent.size(), 1);
    const QByteArray getHead = setup.get().sent[0];
    QVERIFY(getHead.startsWith("GET /live?ch=1 HTTP/1.0\r\nHost: cam.local:8080\r\n"));
    for (const char *header : { "\r\nAccept: application/x-rtsp-tunnelled\r\n", "\r\nPragma: no-cache\r\n",
                                "\r\nCache-Control: no-cache\r\n" })
        QVERIFY2(getHead.contains(header), header);
    QVERIFY(!getHead.contains("Authorization")); // no credentials the camera did not ask for
    const QString cookie = setup.cookie(getHead);
    QVERIFY2(QRegularExpression(QStringLiteral("^[A-Za-z0-9+/]{22}$")).match(cookie).hasMatch(), qPrintable(cookie));

    setup.get().deliver("HTTP/1.0 200 OK\r\nContent-Type: application/x-rtsp-tunnelled\r");
    QCOMPARE(setup.inner.size(), 1);
    setup.get().deliver("\n\r\nRTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n");
    QCOMPARE(setup.inner.size(), 2);
    QCOMPARE(setup.targets[1].host, setup.targets[0].host);
    QCOMPARE(setup.targets[1].port, setup.targets[0].port);
    QVERIFY(setup.states.isEmpty());

    setup.post().becomeReady();
    QCOMPARE(setup.states, QList{ Connection::State::ready });
    const QByteArray postHead = setup.post().sent.value(0);
    QVERIFY(postHead.startsWith("POST /live?ch=1 HTTP/1.0\r\n"));
    QVERIFY(postHead.contains("\r\nContent-Type: application/x-rtsp-tunnelled\r\n"));
    QVERIFY(postHead.contains("\r\nContent-Length: 32767\r\n"));
    QCOMPARE(setup.cookie(postHead), cookie);

    // What came with the head goes first, then what the GET brings.
    QTRY_COMPARE(setup.received, QByteArray("RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n"));
    setup.get().deliver(QByteArray("$\x00\x00\x01x", 5));
    QVERIFY(setup.received.endsWith(QByteArray("\r\n\r\n$\x00\x00\x01x", 9)));

    setup.tunnel.send("DESCRIBE rtsp://cam.local:8080/live?ch=1 RTSP/1.0\r\nCSeq: 2\r\n\r\n", nullptr);
    QCOMPARE(QByteArray::fromBase64(setup.post().sent.value(1)),
             "DESCRIBE rtsp://cam.local:8080/live?ch=1 RTSP/1.0\r\nCSeq: 2\r\n\r\n");
    QCOMPARE(setup.get().sent.size(), 1);

    TunnelSetup other;
    other.get().becomeReady();
    QVERIFY(other.cookie(other.get().sent.value(0)) != cookie);
}

void TestHttpTunnel::refusedOrBrokenAnswerFailsTheTunnel_data()
{
    QTest::addColumn<QByteArrayList>("receives");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<TunnelFailure>("tunnelFailure");
    QTest::addColumn<int>("httpStatus");
    QTest::addColumn<QAbstractSocket::SocketError>("socket");
    QTest::addColumn<QString>("text");

    const auto unknown = QAbstractSocket::UnknownSocketError;
    QTest::newRow("404") << QByteArrayList{ "HTTP/1.0 404 Not Found\r\n", "Server: x\r\n\r\n" } << false
                         << TunnelFailure::refused << 404 << unknown << "The camera answered the HTTP tunnel with 404";
    QTest::newRow("401, closed after") << QByteArrayList{ "HTTP/1.0 401 Unauthorized\r\n\r\n" } << true
                                       << TunnelFailure::refused << 401 << unknown
                                       << "The camera answered the HTTP tunnel with 401";
    QTest::newRow("503 without reason") << QByteArrayList{ "HTTP/1.1 503\r\n\r\n" } << false << TunnelFailure::refused
                                        << 503 << unknown << "The camera answered the HTTP tunnel with 503";
    QTest::newRow("an RTSP answer") << QByteArrayList{ "RTSP/1.0 400 Bad Request\r\n\r\n" } << false
                                    << TunnelFailure::notHTTP << 0 << unknown
                                    << "The camera did not answer the HTTP tunnel in HTTP";
    QTest::newRow("endless head") << QByteArrayList{ "HTTP/1.0 200 OK\r\n", QByteArray(HttpTunnel::maxHeadBytes, 'x') }
                                  << false << TunnelFailure::answerTooLong << 0 << unknown
                                  << "The camera's answer to the HTTP tunnel is too long";
    QTest::newRow("closed within the head")
        << QByteArrayList{ "HTTP/1.0 200 OK\r\n" } << true << TunnelFailure::closed << 0
        << QAbstractSocket::RemoteHostClosedError << "The camera closed the HTTP tunnel";
    QTest::newRow("closed right after a 200")
        << QByteArrayList{ "HTTP/1.0 200 OK\r\n\r\n" } << true << TunnelFailure::closed << 0
        << QAbstractSocket::RemoteHostClosedError << "The camera closed the HTTP tunnel";
}

void TestHttpTunnel::refusedOrBrokenAnswerFailsTheTunnel()
{
    QFETCH(QByteArrayList, receives);
    QFETCH(bool, closed);
    TunnelSetup setup;
    setup.get().becomeReady();
    for (qsizetype i = 0; i < receives.size(); ++i)
        setup.get().deliver(receives[i], closed && i == receives.size() - 1);

    QCOMPARE(setup.states, QList{ Connection::State::failed });
    const NetworkError error = setup.errors[0].value();
    QTEST(error.tunnel, "tunnelFailure");
    QTEST(error.httpStatus, "httpStatus");
    QTEST(error.socket, "socket");
    QTEST(networkErrorText(error), "text");
    QCOMPARE(setup.inner.size(), 1); // no POST
    QVERIFY(setup.get().cancelled);
}

void TestHttpTunnel::answersTheLoginOnce_data()
{
    QTest::addColumn<OptionalText>("user");
    QTest::addColumn<QByteArray>("refusal");
    QTest::addColumn<QString>("getAuthorization"); // null: not asked again
    QTest::addColumn<QString>("postAuthorization"); // null: the retried GET is refused again

    const QByteArray basic = "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"cam\"\r\n\r\n";
    QTest::newRow("Basic") << OptionalText("admin") << basic << "Basic YWRtaW46cHc="
                           << "Basic YWRtaW46cHc=";
    // Basic comes first, Digest wins: every challenge counts.
    const QByteArray digest = "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"cam\"\r\n"
                              "www-authenticate: Digest realm=\"cam\", nonce=\"abc\"\r\n\r\n";
    const QString digestFields =
        QStringLiteral(R"(Digest username="admin", realm="cam", nonce="abc", uri="/live?ch=1", )");
    QTest::newRow("Digest, for each method on the path")
        << OptionalText("admin") << digest << digestFields + R"(response="0b1d29396ce5c88330075af3f6df4c46")"
        << digestFields + R"(response="49759c48d817662f4217db0656b91e1e")";
    QTest::newRow("refused again") << OptionalText("admin") << basic << "Basic YWRtaW46cHc=" << QString();
    QTest::newRow("no user name") << OptionalText() << basic << QString() << QString();
    QTest::newRow("nothing to answer") << OptionalText("admin")
                                       << QByteArray("HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: NTLM\r\n\r\n")
                                       << QString() << QString();
}

// A 401 to the GET is answered once, on a fresh GET; the POST logs in the
// same way. Otherwise the 401 fails the tunnel, once.
void TestHttpTunnel::answersTheLoginOnce()
{
    QFETCH(OptionalText, user);
    QFETCH(QByteArray, refusal);
    QFETCH(QString, getAuthorization);
    QFETCH(QString, postAuthorization);
    TunnelSetup setup(user, QStringLiteral("pw"));
    setup.get().becomeReady();
    setup.get().deliver(refusal, true);

    if (!getAuthorization.isNull()) {
        QVERIFY(setup.states.isEmpty());
        QCOMPARE(setup.inner.size(), 2);
        QVERIFY(setup.inner[0]->cancelled);
        FakeConnection &retried = *setup.inner[1];
        QVERIFY(retried.started);
        retried.becomeReady();
        const QByteArray getHead = retried.sent.value(0);
        QVERIFY(getHead.startsWith("GET /live?ch=1 HTTP/1.0\r\n"));
        QCOMPARE(TunnelSetup::headerValue(getHead, "Authorization"), getAuthorization);
        if (!postAuthorization.isNull()) {
            retried.deliver("HTTP/1.0 200 OK\r\n\r\n");
            QCOMPARE(setup.inner.size(), 3);
            FakeConnection &post = *setup.inner[2];
            post.becomeReady();
            QCOMPARE(setup.states, QList{ Connection::State::ready });
            const QByteArray postHead = post.sent.value(0);
            QVERIFY(postHead.startsWith("POST /live?ch=1 HTTP/1.0\r\n"));
            QCOMPARE(TunnelSetup::headerValue(postHead, "Authorization"), postAuthorization);
            QCOMPARE(setup.cookie(postHead), setup.cookie(getHead));
            return;
        }
        retried.deliver(refusal, true);
    }
    QCOMPARE(setup.states, QList{ Connection::State::failed });
    QCOMPARE(setup.errors[0].value().tunnel, TunnelFailure::refused);
    QCOMPARE(setup.errors[0].value().httpStatus, 401);
    QCOMPARE(setup.inner.size(), getAuthorization.isNull() ? 1 : 2);
    for (const std::shared_ptr<FakeConnection> &inner : setup.inner)
        QVERIFY(inner->cancelled);
}

void TestHttpTunnel::logsInOverTheWire_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("letIn");
    QTest::newRow("right password") << QStringLiteral("tunnel-s3cret") << true;
    QTest::newRow("wrong password") << QStringLiteral("tunnel-wr0ng") << false;
}

// Refused, asked again with Digest: let in, the POST logs in too and RTSP
// then flows; or refused again, and that is the user's to fix. Neither the
// password nor an Authorization reaches the trace.
void TestHttpTunnel::logsInOverTheWire()
{
    QFETCH(QString, password);
    QFETCH(bool, letIn);
    LoginTunnelCamera camera(QStringLiteral("tunnel-s3cret"));
    LogCapture log;
    const std::unique_ptr<RTSPClient> client = clientFor(
        QStringLiteral("rtsph://127.0.0.1:%1/stream").arg(camera.port()), {}, QStringLiteral("admin"), password);
    Reports reports;
    reports.attach(*client);
    client->start();
    QTRY_VERIFY(camera.heads.size() >= 2);
    QVERIFY(!camera.heads[0].contains("Authorization"));
    QVERIFY(answersDigest(camera.heads[1], QStringLiteral("GET"), QStringLiteral("/stream"), password));
    if (letIn) {
        QTRY_COMPARE(camera.heads.size(), 3);
        QVERIFY(camera.heads[2].startsWith("POST /stream HTTP/1.0\r\n"));
        QVERIFY(answersDigest(camera.heads[2], QStringLiteral("POST"), QStringLiteral("/stream"), password));
        QTRY_VERIFY(QByteArray::fromBase64(camera.posted).startsWith("OPTIONS rtsp://127.0.0.1:"));
        camera.stream->write("RTSP/1.0 200 OK\r\nCSeq: 1\r\nPublic: OPTIONS, DESCRIBE\r\n\r\n");
        QTRY_VERIFY(reports.events.contains(QStringLiteral("OPTIONS 200")));
        QVERIFY(reports.failures.isEmpty());
    } else {
        QTRY_COMPARE(reports.failures, QStringList{ "Wrong username or password" });
        QCOMPARE(camera.heads.size(), 2);
    }

    const QString logged = LogCapture::text();
    QVERIFY2(logged.contains(QStringLiteral("HTTP tunnel asks for a login: answering Digest MD5")), qPrintable(logged));
    QVERIFY(!logged.contains(password));
    QVERIFY(!logged.contains(QStringLiteral("Authorization"), Qt::CaseInsensitive));
    QVERIFY(!logged.contains(QStringLiteral("response=")));
}

void TestHttpTunnel::reopensThePostTheCameraClosed()
{
    TunnelSetup setup;
    setup.get().becomeReady();
    setup.get().deliver("HTTP/1.0 200 OK\r\n\r\n");
    setup.post().becomeReady();
    setup.post().deliver("HTTP/1.0 200 OK\r\n\r\n");
    setup.post().deliver({}, true);
    QCOMPARE(setup.inner.size(), 2); // opened again only when needed

    setup.tunnel.send("OPTIONS rtsp://cam.local:8080/live?ch=1 RTSP/1.0\r\nCSeq: 3\r\n\r\n", nullptr);
    QCOMPARE(setup.inner.size(), 3);
    FakeConnection &again = *setup.inner[2];
    QVERIFY(setup.post().cancelled);
    QVERIFY(again.sent.isEmpty());
    again.becomeReady();
    QCOMPARE(again.sent.size(), 2);
    QVERIFY(again.sent[0].startsWith("POST /live?ch=1 HTTP/1.0\r\n"));
    QCOMPARE(setup.cookie(again.sent[0]), setup.cookie(setup.post().sent[0]));
    QCOMPARE(QByteArray::fromBase64(again.sent[1]),
             "OPTIONS rtsp://cam.local:8080/live?ch=1 RTSP/1.0\r\nCSeq: 3\r\n\r\n");
    QCOMPARE(setup.states, QList{ Connection::State::ready }); // ready once
}

void TestHttpTunnel::passesOnTheFailureOfEitherConnection_data()
{
    QTest::addColumn<bool>("onPost");
    QTest::addColumn<NetworkError>("error");
    QTest::newRow("GET refused") << false << NetworkError::ofSocket(QAbstractSocket::ConnectionRefusedError);
    NetworkError untrusted = NetworkError::ofSocket(QAbstractSocket::SslHandshakeFailedError, "self-signed");
    untrusted.tls = TlsFailure::certificateUntrusted;
    untrusted.certificateFingerprint = QStringLiteral("AB:CD");
    QTest::newRow("GET's certificate untrusted") << false << untrusted;
    QTest::newRow("POST unreachable") << true << NetworkError::ofSocket(QAbstractSocket::NetworkError, "unreachable");
}

// Failed once, with the connection's own error, and no connection opened
// again: trying again is the session's to decide.
void TestHttpTunnel::passesOnTheFailureOfEitherConnection()
{
    QFETCH(bool, onPost);
    QFETCH(NetworkError, error);
    TunnelSetup setup;
    if (onPost) {
        setup.get().becomeReady();
        setup.get().deliver("HTTP/1.0 200 OK\r\n\r\n");
        setup.post().failWith(error);
    } else {
        setup.get().failWith(error);
    }
    QCoreApplication::processEvents();
    QCOMPARE(setup.states, QList{ Connection::State::failed });
    QCOMPARE(setup.errors[0].value(), error);
    QCOMPARE(setup.inner.size(), onPost ? 2 : 1);
    for (const std::shared_ptr<FakeConnection> &inner : setup.inner)
        QVERIFY(inner->cancelled);
}

void TestHttpTunnel::refusedGetIsTheRightFailure_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<OptionalText>("user");
    QTest::addColumn<QString>("failure"); // %1: the port
    const QString refused = QStringLiteral("Can't reach 127.0.0.1:%1 — The camera answered the HTTP tunnel with ");
    QTest::newRow("404") << QByteArray("HTTP/1.0 404 Not Found\r\n\r\n") << OptionalText() << refused + "404";
    QTest::newRow("403 with credentials")
        << QByteArray("HTTP/1.0 403 Forbidden\r\n\r\n") << OptionalText("admin") << refused + "403";
    QTest::newRow("401 with credentials, nothing to answer")
        << QByteArray("HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: NTLM\r\n\r\n") << OptionalText("admin")
        << "Wrong username or password";
    QTest::newRow("401 without credentials")
        << QByteArray("HTTP/1.0 401 Unauthorized\r\n\r\n") << OptionalText() << refused + "401";
}

void TestHttpTunnel::refusedGetIsTheRightFailure()
{
    QFETCH(QByteArray, answer);
    QFETCH(OptionalText, user);
    QFETCH(QString, failure);
    ScriptedCamera camera;
    const std::unique_ptr<RTSPClient> client =
        clientFor(QStringLiteral("rtsph://127.0.0.1:%1/stream").arg(camera.port()), {}, user, QStringLiteral("pw"));
    Reports reports;
    reports.attach(*client);
    client->start();
    QVERIFY(camera.waitForRequests(1));
    QVERIFY(camera.requests()[0].startsWith("GET /stream HTTP/1.0\r\n"));
    camera.send(answer);
    camera.close();
    QTRY_COMPARE(reports.failures,
                 QStringList{ failure.replace(QStringLiteral("%1"), QString::number(camera.port())) });
    QVERIFY(!camera.received.contains("POST"));
}

void TestHttpTunnel::refusedConnectionFailsOnce_data()
{
    QTest::addColumn<bool>("tunnelled");
    QTest::newRow("TCP") << false;
    QTest::newRow("HTTP tunnel over TCP") << true;
}

// One attempt: the refusal is reported once, and nothing follows it.
void TestHttpTunnel::refusedConnectionFailsOnce()
{
    QFETCH(bool, tunnelled);
    const ConnectionTarget target{ QStringLiteral("127.0.0.1"), refusedPort(), false, std::nullopt,
                                   tunnelled ? std::optional(QStringLiteral("/")) : std::nullopt };
    std::unique_ptr<Connection> connection = tunnelled ? std::unique_ptr<Connection>(new HttpTunnelConnection(target))
                                                       : std::unique_ptr<Connection>(new TcpConnection(target));
    QList<Connection::State> states;
    QList<std::optional<NetworkError>> errors;
    connection->setStateHandler([&](Connection::State state, const std::optional<NetworkError> &error) {
        states << state;
        errors << error;
    });
    connection->start();
    QTRY_VERIFY(!states.isEmpty());
    // Whatever the socket still had queued: its close, a second error.
    QTest::qWait(100);
    QCOMPARE(states, QList{ Connection::State::failed });
    QCOMPARE(errors[0].value().socket, QAbstractSocket::ConnectionRefusedError);
    QCOMPARE(networkErrorText(*errors[0]), "Connection refused");
    connection->cancel();
}

void TestHttpTunnel::errorsInWords_data()
{
    QTest::addColumn<NetworkError>("error");
    QTest::addColumn<QString>("text");

    // The system's words stay out of the user's.
    QTest::newRow("refused") << NetworkError::ofSocket(QAbstractSocket::ConnectionRefusedError, "ECONNREFUSED 111")
                             << "Connection refused";
    QTest::newRow("host not found") << NetworkError::ofSocket(QAbstractSocket::HostNotFoundError, "Name or service")
                                    << "Host not found";
    NetworkError forbidden;
    forbidden.tunnel = TunnelFailure::refused;
    forbidden.httpStatus = 403;
    QTest::newRow("tunnel refused") << forbidden << "The camera answered the HTTP tunnel with 403";
    NetworkError invalid = NetworkError::ofSocket(QAbstractSocket::SslHandshakeFailedError, "handshake failure");
    invalid.tls = TlsFailure::certificateInvalid;
    invalid.certificateReason = QStringLiteral("The certificate is not valid for TLS servers");
    QTest::newRow("certificate invalid") << invalid << "The certificate is not valid for TLS servers";
    invalid.certificateReason.clear();
    QTest::newRow("certificate invalid, no reason") << invalid << "The secure handshake failed";
}

void TestHttpTunnel::errorsInWords()
{
    QFETCH(NetworkError, error);
    QTEST(networkErrorText(error), "text");
}

QTEST_GUILESS_MAIN(TestHttpTunnel)
#include "tst_http_tunnel.moc"
