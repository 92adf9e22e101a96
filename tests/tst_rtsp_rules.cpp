// The rules that turn user and camera text into values: camera URLs, local
// addresses, the split/trim/integer rules, certificate fingerprints and what
// a certificate's faults allow, the URLs requests name from the camera's base,
// and the sentences users read.

#include "base/TextRules.h"
#include "media/SessionDescription.h"
#include "rtsp/CertificateCheck.h"
#include "rtsp/CertificateFingerprint.h"
#include "rtsp/RTSPEndpoint.h"
#include "rtsp/RTSPError.h"
#include "rtsp/RequestURL.h"

#include <QTest>

using OptionalText = std::optional<QString>;

class TestRTSPRules : public QObject {
    Q_OBJECT
private slots:
    void endpoint_data();
    void endpoint();
    void rejectsUnusableURLs_data();
    void rejectsUnusableURLs();
    void setupURLFromTheCamerasBase_data();
    void setupURLFromTheCamerasBase();
    void split_data();
    void split();
    void integer_data();
    void integer();
    void fingerprint_data();
    void fingerprint();
    void certificateVerdict_data();
    void certificateVerdict();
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
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("requestURL");
    QTest::addColumn<OptionalText>("username");
    QTest::addColumn<OptionalText>("password");
    QTest::addColumn<OptionalText>("httpTunnelPath");

    const OptionalText none;
    QTest::newRow("no path gets /") << "rtsp://cam.local" << none << none << "cam.local" << 554 << false
                                    << "rtsp://cam.local/" << none << none << none;
    QTest::newRow("credentials leave the request URL")
        << "rtsp://admin:s%40cret@192.168.1.20:8554/live?ch=1" << none << none << "192.168.1.20" << 8554 << false
        << "rtsp://192.168.1.20:8554/live?ch=1" << OptionalText("admin") << OptionalText("s@cret") << none;
    QTest::newRow("upper-case scheme") << "RTSP://cam/stream" << none << none << "cam" << 554 << false
                                       << "rtsp://cam/stream" << none << none << none;
    QTest::newRow("empty user argument falls back to the URL")
        << "rtsp://u:p@cam/" << OptionalText("") << OptionalText("other") << "cam" << 554 << false << "rtsp://cam/"
        << OptionalText("u") << OptionalText("p") << none;
    QTest::newRow("user argument wins, absent password included")
        << "rtsp://u:p@cam/" << OptionalText("viewer") << none << "cam" << 554 << false << "rtsp://cam/"
        << OptionalText("viewer") << none << none;
    QTest::newRow("IPv6 host") << "rtsp://[fe80::1]:554/s" << none << none << "fe80::1" << 554 << false
                               << "rtsp://[fe80::1]:554/s" << none << none << none;
    QTest::newRow("RTSP over TLS on its own port")
        << "rtsps://u:p@unifi.local/abc" << none << none << "unifi.local" << 322 << true << "rtsps://unifi.local/abc"
        << OptionalText("u") << OptionalText("p") << none;
    QTest::newRow("RTSP over TLS, port given") << "RTSPS://10.0.0.1:7441/abc" << none << none << "10.0.0.1" << 7441
                                               << true << "rtsps://10.0.0.1:7441/abc" << none << none << none;
    QTest::newRow("HTTP tunnel: port 80, requests name rtsp:// on it")
        << "rtsph://u:p@cam.local/live?ch=1" << none << none << "cam.local" << 80 << false
        << "rtsp://cam.local:80/live?ch=1" << OptionalText("u") << OptionalText("p") << OptionalText("/live?ch=1");
    QTest::newRow("HTTP tunnel, port given, no path")
        << "RTSPH://[fe80::1]:8080" << none << none << "fe80::1" << 8080 << false << "rtsp://[fe80::1]:8080/" << none
        << none << OptionalText("/");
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
    QTEST(endpoint->tls, "tls");
    QTEST(endpoint->requestURL, "requestURL");
    QTEST(endpoint->username, "username");
    QTEST(endpoint->password, "password");
    QTEST(endpoint->httpTunnelPath, "httpTunnelPath");
}

void TestRTSPRules::rejectsUnusableURLs_data()
{
    QTest::addColumn<QString>("url");
    QTest::newRow("http") << "http://cam/";
    QTest::newRow("RTSP over TLS without a host") << "rtsps:///stream";
    QTest::newRow("HTTP tunnel without a host") << "rtsph:///stream";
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

void TestRTSPRules::setupURLFromTheCamerasBase_data()
{
    QTest::addColumn<QString>("base"); // Content-Base as the camera sent it
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("setupURL");
    QTest::addColumn<bool>("schemeAdded");
    QTest::addColumn<bool>("userInfoDropped");

    const QString track = "trackID=1";
    QTest::newRow("ordinary") << "rtsp://cam/stream/" << track << "rtsp://cam/stream/trackID=1" << false << false;
    QTest::newRow("no slash before the control")
        << "rtsp://cam/stream" << track << "rtsp://cam/stream/trackID=1" << false << false;
    QTest::newRow("host and path") << "192.168.1.5/stream/" << track << "rtsp://192.168.1.5/stream/trackID=1" << true
                                   << false;
    QTest::newRow("host, port and path") << "192.168.1.5:554/stream" << track
                                         << "rtsp://192.168.1.5:554/stream/trackID=1" << true << false;
    QTest::newRow("path on the described host")
        << "/stream/" << track << "rtsp://cam.local:8554/stream/trackID=1" << true << false;
    QTest::newRow("user info") << "rtsp://admin:pw@cam/stream/" << track << "rtsp://cam/stream/trackID=1" << false
                               << true;
    QTest::newRow("@ in the password") << "rtsp://admin:p@ss@cam:554/stream/" << track
                                       << "rtsp://cam:554/stream/trackID=1" << false << true;
    QTest::newRow("user info, no scheme")
        << "admin:pw@cam/stream/" << track << "rtsp://cam/stream/trackID=1" << true << true;
    QTest::newRow("rtsps with user info")
        << "rtsps://u:p@cam:322/s/" << track << "rtsps://cam:322/s/trackID=1" << false << true;
    QTest::newRow("@ in the path is not user info")
        << "rtsp://cam/a@b/" << track << "rtsp://cam/a@b/trackID=1" << false << false;
    QTest::newRow("@ in the query is not user info")
        << "rtsp://cam/live?user=a@b" << track << "rtsp://cam/live?user=a@b/trackID=1" << false << false;
    QTest::newRow("scheme in capitals") << "RTSP://cam/s/" << track << "RTSP://cam/s/trackID=1" << false << false;
    QTest::newRow("empty base") << "" << track << "rtsp://cam.local:8554/live/trackID=1" << false << false;
    QTest::newRow("absolute control with user info") << "rtsp://cam/stream/"
                                                     << "rtsp://admin:pw@cam/stream/trackID=1"
                                                     << "rtsp://cam/stream/trackID=1" << false << true;
}

void TestRTSPRules::setupURLFromTheCamerasBase()
{
    QFETCH(QString, base);
    QFETCH(QString, control);

    const RequestURL mendedBase = RequestURL::fromBase(base, "rtsp://cam.local:8554/live");
    const RequestURL setup = RequestURL::withoutUserInfo(SessionDescription::resolve(control, mendedBase.url));
    QTEST(setup.url, "setupURL");
    QTEST(mendedBase.schemeAdded, "schemeAdded");
    QTEST(mendedBase.userInfoDropped || setup.userInfoDropped, "userInfoDropped");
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

void TestRTSPRules::fingerprint_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("canonical"); // empty: not a SHA-256 fingerprint

    QByteArray digest;
    for (int i = 0; i < 32; ++i)
        digest.append(char(0xA0 + i));
    const QString canonical = CertificateFingerprint::text(digest);
    QCOMPARE(canonical.left(12), "A0:A1:A2:A3:");
    QCOMPARE(canonical.size(), 95);
    QTest::newRow("as written") << canonical << canonical;
    QTest::newRow("lower case, no colons") << canonical.toLower().remove(':') << canonical;
    QTest::newRow("spaces between pairs") << canonical.toLower().replace(':', ' ') << canonical;
    QTest::newRow("one pair short") << canonical.chopped(3) << QString();
    QTest::newRow("one digit too many") << canonical + "0" << QString();
    QTest::newRow("not hexadecimal") << QString(canonical).replace(0, 1, "G") << QString();
    QTest::newRow("SHA-1 length") << canonical.left(59) << QString();
}

void TestRTSPRules::fingerprint()
{
    QFETCH(QString, text);
    QFETCH(QString, canonical);
    const std::optional<QByteArray> digest = CertificateFingerprint::parse(text);
    QCOMPARE(digest.has_value(), !canonical.isEmpty());
    if (digest)
        QCOMPARE(CertificateFingerprint::text(*digest), canonical);
}

void TestRTSPRules::certificateVerdict_data()
{
    using Outcome = CertificateVerdict::Outcome;
    using Errors = QList<QSslError::SslError>;
    QTest::addColumn<Errors>("errors");
    QTest::addColumn<bool>("trusted"); // the user trusted this certificate
    QTest::addColumn<bool>("trustedOther"); // the user trusted another one
    QTest::addColumn<Outcome>("outcome");

    const Errors selfSigned{ QSslError::SelfSignedCertificate, QSslError::HostNameMismatch };
    QTest::newRow("the system trusts it") << Errors() << false << false << Outcome::accept;
    QTest::newRow("self-signed, never trusted") << selfSigned << false << false << Outcome::untrusted;
    QTest::newRow("self-signed, trusted") << selfSigned << true << false << Outcome::accept;
    QTest::newRow("self-signed, another one trusted") << selfSigned << false << true << Outcome::changed;
    QTest::newRow("an authority's, for another host")
        << Errors{ QSslError::HostNameMismatch } << false << false << Outcome::untrusted;
    QTest::newRow("an authority's, expired")
        << Errors{ QSslError::CertificateExpired } << false << false << Outcome::expired;
    QTest::newRow("self-signed and expired")
        << Errors{ QSslError::SelfSignedCertificate, QSslError::CertificateExpired } << false << false
        << Outcome::untrusted;
    QTest::newRow("expired, trusted") << Errors{ QSslError::CertificateExpired } << true << false << Outcome::accept;
    QTest::newRow("not valid yet") << Errors{ QSslError::CertificateNotYetValid } << false << false << Outcome::invalid;
    QTest::newRow("bad signature, even trusted")
        << Errors{ QSslError::SelfSignedCertificate, QSslError::CertificateSignatureFailed } << true << false
        << Outcome::invalid;
    QTest::newRow("blacklisted, even trusted")
        << Errors{ QSslError::CertificateBlacklisted } << true << false << Outcome::invalid;
}

void TestRTSPRules::certificateVerdict()
{
    using Errors = QList<QSslError::SslError>;
    QFETCH(Errors, errors);
    QFETCH(bool, trusted);
    QFETCH(bool, trustedOther);
    const QByteArray presented(32, 'p');
    QList<QSslError> sslErrors;
    for (QSslError::SslError error : errors)
        sslErrors << QSslError(error);
    const std::optional<QByteArray> userTrusted = trusted ? std::optional(presented)
        : trustedOther                                    ? std::optional(QByteArray(32, 'o'))
                                                          : std::nullopt;
    const CertificateVerdict verdict = checkCertificate(sslErrors, presented, userTrusted);
    QTEST(verdict.outcome, "outcome");
    QCOMPARE(verdict.reason.isEmpty(), verdict.outcome != CertificateVerdict::Outcome::invalid);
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
    QTest::newRow("unsupported unnamed codec")
        << RTSPError::unsupportedCodec("") << "Unsupported video codec: unknown (H.264 and H.265 are supported)";
    QTest::newRow("invalid URL") << RTSPError::invalidURL() << "Invalid RTSP URL. Expected rtsp://host[:port]/path";
    QTest::newRow("unauthorized") << RTSPError::unauthorized() << "Wrong username or password";
    QTest::newRow("no video") << RTSPError::noVideoTrack() << "The stream has no video track";
    QTest::newRow("timeout") << RTSPError::timeout() << "The camera stopped responding";
    QTest::newRow("closed") << RTSPError::closedByCamera() << "The camera closed the connection";
    QTest::newRow("local network")
        << RTSPError::localNetworkDenied()
        << "The system is blocking Tovlane from your local network. Check the firewall or sandbox settings.";
    QTest::newRow("untrusted certificate") << RTSPError::certificate(RTSPError::Kind::certificateUntrusted, "AB")
                                           << "This camera's certificate is not from a trusted authority.";
    QTest::newRow("changed certificate") << RTSPError::certificate(RTSPError::Kind::certificateChanged, "AB")
                                         << "The camera's certificate has changed since you trusted it.";
    QTest::newRow("expired certificate") << RTSPError::certificate(RTSPError::Kind::certificateExpired, "AB")
                                         << "The camera's certificate has expired.";
}

void TestRTSPRules::errorDescription()
{
    QFETCH(RTSPError, error);
    QTEST(error.errorDescription(), "text");
}

QTEST_GUILESS_MAIN(TestRTSPRules)
#include "tst_rtsp_rules.moc"
