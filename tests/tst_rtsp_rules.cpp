// The rules that turn user and camera text into values: camera URLs, local
// addresses, the split/trim/integer rules, and the sentences users read.

#include "rtsp/RTSPClient.h"
#include "rtsp/RTSPEndpoint.h"
#include "rtsp/RTSPError.h"
#include "rtsp/TextRules.h"

#include <QTest>

using OptionalText = std::optional<QString>;

class TestRTSPRules : public QObject {
    Q_OBJECT
private slots:
    void endpoint_data();
    void endpoint();
    void rejectsUnusableURLs_data();
    void rejectsUnusableURLs();
    void isLocalAddress_data();
    void isLocalAddress();
    void split_data();
    void split();
    void integer_data();
    void integer();
    void errorDescription_data();
    void errorDescription();
};

void TestRTSPRules::endpoint_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<OptionalText>("userArgument");
    QTest::addColumn<OptionalText>("passwordArgument");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("requestURL");
    QTest::addColumn<OptionalText>("username");
    QTest::addColumn<OptionalText>("password");

    const OptionalText none;
    QTest::newRow("no path gets /") << "rtsp://cam.local" << none << none << "cam.local" << 554
                                    << "rtsp://cam.local/" << none << none;
    QTest::newRow("credentials leave the request URL")
        << "rtsp://admin:s%40cret@192.168.1.20:8554/live?ch=1" << none << none << "192.168.1.20" << 8554
        << "rtsp://192.168.1.20:8554/live?ch=1" << OptionalText("admin") << OptionalText("s@cret");
    QTest::newRow("upper-case scheme") << "RTSP://cam/stream" << none << none << "cam" << 554
                                       << "rtsp://cam/stream" << none << none;
    QTest::newRow("empty user argument falls back to the URL")
        << "rtsp://u:p@cam/" << OptionalText("") << OptionalText("other") << "cam" << 554 << "rtsp://cam/"
        << OptionalText("u") << OptionalText("p");
    QTest::newRow("user argument wins, absent password included")
        << "rtsp://u:p@cam/" << OptionalText("viewer") << none << "cam" << 554 << "rtsp://cam/"
        << OptionalText("viewer") << none;
    QTest::newRow("IPv6 host") << "rtsp://[fe80::1]:554/s" << none << none << "fe80::1" << 554
                               << "rtsp://[fe80::1]:554/s" << none << none;
}

void TestRTSPRules::endpoint()
{
    QFETCH(QString, url);
    QFETCH(OptionalText, userArgument);
    QFETCH(OptionalText, passwordArgument);
    const std::optional<RTSPEndpoint> endpoint = RTSPEndpoint::fromURL(QUrl(url), userArgument, passwordArgument);
    QVERIFY(endpoint);
    QTEST(endpoint->host, "host");
    QTEST(int(endpoint->port), "port");
    QTEST(endpoint->requestURL, "requestURL");
    QTEST(endpoint->username, "username");
    QTEST(endpoint->password, "password");
}

void TestRTSPRules::rejectsUnusableURLs_data()
{
    QTest::addColumn<QString>("url");
    QTest::newRow("secure RTSP") << "rtsps://cam/";
    QTest::newRow("http") << "http://cam/";
    QTest::newRow("no scheme") << "cam.local/stream";
    QTest::newRow("no host") << "rtsp:///stream";
    QTest::newRow("port above 65535") << "rtsp://cam:65536/";
    QTest::newRow("empty") << "";
}

void TestRTSPRules::rejectsUnusableURLs()
{
    QFETCH(QString, url);
    QVERIFY(!RTSPEndpoint::fromURL(QUrl(url), std::nullopt, std::nullopt));
}

void TestRTSPRules::isLocalAddress_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("local");
    const QStringList local{ "10.0.0.5", "169.254.1.1", "172.16.0.1", "172.31.255.1", "192.168.0.10",
                             "cam.local", "fe80::1", "FE80::ab:1" };
    const QStringList notLocal{ "172.15.0.1", "172.32.0.1", "169.253.0.1", "127.0.0.1", "8.8.8.8",
                                "CAM.LOCAL", "example.com", "fe8::1", "192.168.1" };
    for (const QString &host : local)
        QTest::newRow(qPrintable(host)) << host << true;
    for (const QString &host : notLocal)
        QTest::newRow(qPrintable(host)) << host << false;
}

void TestRTSPRules::isLocalAddress()
{
    QFETCH(QString, host);
    QTEST(RTSPClient::isLocalAddress(host), "local");
}

void TestRTSPRules::split_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<int>("maxSplits");
    QTest::addColumn<QStringList>("pieces");
    QTest::newRow("empty pieces dropped") << ";;a;;b;" << QChar(u';') << -1 << QStringList({ "a", "b" });
    QTest::newRow("rest kept unchanged") << "a  b  c d" << QChar(u' ') << 2 << QStringList({ "a", "b", " c d" });
    QTest::newRow("one split") << "96 H264/90000" << QChar(u' ') << 1 << QStringList({ "96", "H264/90000" });
    QTest::newRow("nothing") << ";;" << QChar(u';') << -1 << QStringList();
}

void TestRTSPRules::split()
{
    QFETCH(QString, text);
    QFETCH(QChar, separator);
    QFETCH(int, maxSplits);
    QStringList pieces;
    for (QStringView piece : TextRules::split(text, separator, maxSplits))
        pieces << piece.toString();
    QTEST(pieces, "pieces");
}

void TestRTSPRules::integer_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<qint64>>("value");
    QTest::newRow("plain") << "554" << std::optional<qint64>(554);
    QTest::newRow("plus") << "+7" << std::optional<qint64>(7);
    QTest::newRow("minus") << "-12" << std::optional<qint64>(-12);
    QTest::newRow("lowest") << "-9223372036854775808" << std::optional<qint64>(std::numeric_limits<qint64>::lowest());
    QTest::newRow("overflow") << "9223372036854775808" << std::optional<qint64>();
    QTest::newRow("space") << " 5" << std::optional<qint64>();
    QTest::newRow("sign only") << "-" << std::optional<qint64>();
    QTest::newRow("empty") << "" << std::optional<qint64>();
    QTest::newRow("hex") << "0x10" << std::optional<qint64>();
}

void TestRTSPRules::integer()
{
    QFETCH(QString, text);
    QTEST(TextRules::integer(text), "value");
}

void TestRTSPRules::errorDescription_data()
{
    QTest::addColumn<RTSPError>("error");
    QTest::addColumn<QString>("text");
    QTest::newRow("connection") << RTSPError::connection("Malformed response from camera")
                                << "Malformed response from camera";
    QTest::newRow("status") << RTSPError::status(404, "Not Found", "DESCRIBE")
                            << "Camera answered DESCRIBE with 404 Not Found";
    QTest::newRow("status without reason") << RTSPError::status(500, "", "PLAY") << "Camera answered PLAY with 500 ";
    QTest::newRow("unsupported codec") << RTSPError::unsupportedCodec("MP4V-ES")
                                       << "Unsupported video codec: MP4V-ES (H.264 and H.265 are supported)";
    QTest::newRow("unsupported unnamed codec") << RTSPError::unsupportedCodec("")
                                               << "Unsupported video codec: unknown (H.264 and H.265 are supported)";
    QTest::newRow("invalid URL") << RTSPError::invalidURL() << "Invalid RTSP URL. Expected rtsp://host[:port]/path";
    QTest::newRow("unauthorized") << RTSPError::unauthorized() << "Wrong username or password";
    QTest::newRow("no video") << RTSPError::noVideoTrack() << "The stream has no video track";
    QTest::newRow("timeout") << RTSPError::timeout() << "The camera stopped responding";
    QTest::newRow("closed") << RTSPError::closedByCamera() << "The camera closed the connection";
    QTest::newRow("local network")
        << RTSPError::localNetworkDenied()
        << "The system is blocking Tovlane from your local network. Check the firewall or sandbox settings.";
}

void TestRTSPRules::errorDescription()
{
    QFETCH(RTSPError, error);
    QTEST(error.errorDescription(), "text");
}

QTEST_GUILESS_MAIN(TestRTSPRules)
#include "tst_rtsp_rules.moc"
