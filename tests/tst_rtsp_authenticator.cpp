#include "rtsp/AuthChallenges.h"
#include "rtsp/RTSPAuthenticator.h"

#include <QRegularExpression>
#include <QTest>

namespace {

const QString rfcNonce = QStringLiteral("dcd98b7102dd2f0e8b11d0f600bfb0c093");
const QString rfcChallenge =
    QString(R"(Digest realm="testrealm@host.com", nonce="dcd98b7102dd2f0e8b11d0f600bfb0c093")");
const QString rfcFields = QStringLiteral(
    R"(Digest username="Mufasa", realm="testrealm@host.com", nonce="dcd98b7102dd2f0e8b11d0f600bfb0c093", uri="/dir/index.html")");
// RFC 2617 section 3.5, qop auth, nc 00000001, cnonce 0a4f113b.
const QString rfcQopFields =
    rfcFields + QString(R"(, response="6629fae49393a05397450978507c4ef1", qop=auth, nc=00000001, cnonce="0a4f113b")");
// The same inputs answered without qop: MD5(HA1:nonce:HA2).
const QString rfcPlainFields = rfcFields + QString(R"(, response="670fd8c2df070c60b045671b8b24ff02")");

std::unique_ptr<RTSPAuthenticator> mufasa(const QString &challenge)
{
    auto authenticator =
        RTSPAuthenticator::make({ challenge }, QStringLiteral("Mufasa"), QStringLiteral("Circle Of Life"));
    if (authenticator)
        authenticator->setCnonceSource([] { return QStringLiteral("0a4f113b"); });
    return authenticator;
}

// Header for user admin, password secret, DESCRIBE rtsp://cam/live; empty when
// no authenticator results.
QString adminHeader(const QStringList &challenges)
{
    auto authenticator = RTSPAuthenticator::make(challenges, QStringLiteral("admin"), QStringLiteral("secret"));
    return authenticator ? authenticator->header(QStringLiteral("DESCRIBE"), QStringLiteral("rtsp://cam/live"))
                         : QString();
}

QString adminDigest(const QString &realm, const QString &nonce, const QString &response)
{
    return QString(R"(Digest username="admin", realm="%1", nonce="%2", uri="rtsp://cam/live", response="%3")")
        .arg(realm, nonce, response);
}

// RFC 7616 section 3.9.1: one answer offering SHA-256 and MD5.
const QString rfc7616Params = QStringLiteral(
    R"(realm="http-auth@example.org", qop="auth, auth-int", nonce="7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v", )"
    R"(opaque="FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS")");
const QString rfc7616Sha256 = "Digest algorithm=SHA-256, " + rfc7616Params;
const QString rfc7616Md5 = "Digest algorithm=MD5, " + rfc7616Params;

std::optional<QString> optionalText(const QVariant &value)
{
    return value.isNull() ? std::nullopt : std::optional<QString>(value.toString());
}

} // namespace

class TestRTSPAuthenticator : public QObject {
    Q_OBJECT

private slots:
    void schemeChoice_data();
    void schemeChoice();
    void credentials_data();
    void credentials();
    void parameterParsing_data();
    void parameterParsing();
    void digestFields_data();
    void digestFields();
    void rfc7616Example_data();
    void rfc7616Example();
    void challengeSplitting_data();
    void challengeSplitting();
    void namesTheChallenges();
    void nonceCountAdvancesPerHeader();
    void randomCnonceDiffersPerHeader();
};

void TestRTSPAuthenticator::schemeChoice_data()
{
    QTest::addColumn<QStringList>("challenges");
    QTest::addColumn<QString>("expected"); // empty: no authenticator

    const QString digest = adminDigest("r", "abc", "ece2ad459cae54c263c345c498f1b7d4");
    const QString sha256 =
        adminDigest("r", "abc", "0745bcf9a5e8c61c42940d3379c9f3d2cfc3c70ac8bf5b12cbfb8d45f33d5ebd") + ", algorithm=";
    const QString basic = QStringLiteral("Basic YWRtaW46c2VjcmV0");

    QTest::newRow("basic then digest") << QStringList{ "Basic realm=\"r\"", "Digest realm=\"r\", nonce=\"abc\"" }
                                       << digest;
    QTest::newRow("digest then basic") << QStringList{ "Digest realm=\"r\", nonce=\"abc\"", "Basic realm=\"r\"" }
                                       << digest;
    QTest::newRow("digest lower case") << QStringList{ "digest realm=\"r\", nonce=\"abc\"" } << digest;
    QTest::newRow("digest capitals") << QStringList{ "DIGEST realm=\"r\", nonce=\"abc\"" } << digest;
    QTest::newRow("digest mixed case") << QStringList{ "DiGeSt realm=\"r\", nonce=\"abc\"" } << digest;
    QTest::newRow("first of two digests")
        << QStringList{ "Digest realm=\"r\", nonce=\"abc\"", "Digest realm=\"x\", nonce=\"y\"" } << digest;
    QTest::newRow("basic") << QStringList{ "Basic realm=\"r\"" } << basic;
    QTest::newRow("basic capitals") << QStringList{ "BASIC realm=\"r\"" } << basic;
    QTest::newRow("basic after unknown scheme") << QStringList{ "Bearer realm=\"r\"", "basic" } << basic;
    // An unanswerable Digest offer never makes the password go in the clear.
    QTest::newRow("digest without nonce, basic offered")
        << QStringList{ "Digest realm=\"r\"", "Basic realm=\"r\"" } << QString();
    QTest::newRow("digest without realm, basic offered")
        << QStringList{ "Basic realm=\"r\"", "Digest nonce=\"abc\"" } << QString();
    QTest::newRow("first digest unusable, second usable")
        << QStringList{ "Digest realm=\"r\"", "Digest realm=\"r\", nonce=\"abc\"" } << digest;
    QTest::newRow("digest without nonce alone") << QStringList{ "Digest realm=\"r\"" } << QString();
    QTest::newRow("one header, basic then digest")
        << QStringList{ "Basic realm=\"r\", Digest realm=\"r\", nonce=\"abc\"" } << digest;
    QTest::newRow("one header, digest then basic")
        << QStringList{ "Digest realm=\"r\", nonce=\"abc\", Basic realm=\"r\"" } << digest;
    QTest::newRow("SHA-256 after MD5") << QStringList{ "Digest realm=\"r\", nonce=\"abc\", algorithm=MD5",
                                                       "Digest realm=\"r\", nonce=\"abc\", algorithm=SHA-256" }
                                       << sha256 + "SHA-256";
    QTest::newRow("SHA-256 before unnamed MD5 and basic, one header")
        << QStringList{ "Digest realm=\"r\", nonce=\"abc\", algorithm=\"SHA-256\", Digest realm=\"r\", "
                        "nonce=\"x\", Basic realm=\"r\"" }
        << sha256 + "SHA-256";
    QTest::newRow("SHA-256 in lower case")
        << QStringList{ "Digest realm=\"r\", nonce=\"abc\", algorithm=sha-256" } << sha256 + "sha-256";
    QTest::newRow("unknown algorithm, then MD5")
        << QStringList{ "Digest realm=\"r\", nonce=\"abc\", algorithm=SHA-512-256",
                        "Digest realm=\"r\", nonce=\"abc\"" }
        << digest;
    QTest::newRow("unknown algorithm, then basic")
        << QStringList{ "Digest realm=\"r\", nonce=\"abc\", algorithm=SHA-512-256, Basic realm=\"r\"" } << QString();
    QTest::newRow("unknown algorithm only")
        << QStringList{ "Digest realm=\"r\", nonce=\"abc\", algorithm=SHA-512-256" } << QString();
    QTest::newRow("unknown scheme only") << QStringList{ "NTLM", "Bearer realm=\"r\"" } << QString();
    QTest::newRow("scheme word not at start") << QStringList{ " Digest realm=\"r\", nonce=\"abc\"" } << QString();
    QTest::newRow("no challenges") << QStringList{} << QString();
    QTest::newRow("empty challenge") << QStringList{ "" } << QString();
}

void TestRTSPAuthenticator::schemeChoice()
{
    QFETCH(QStringList, challenges);
    QFETCH(QString, expected);
    QCOMPARE(adminHeader(challenges), expected);
}

void TestRTSPAuthenticator::credentials_data()
{
    QTest::addColumn<QStringList>("challenges");
    QTest::addColumn<QVariant>("username"); // null: not configured
    QTest::addColumn<QVariant>("password");
    QTest::addColumn<QString>("expected"); // empty: no authenticator

    const QStringList basic{ "Basic realm=\"r\"" };
    const QStringList digest{ "Digest realm=\"r\", nonce=\"abc\"" };

    QTest::newRow("basic user and password")
        << basic << QVariant("admin") << QVariant("secret") << "Basic YWRtaW46c2VjcmV0";
    QTest::newRow("basic without password") << basic << QVariant("admin") << QVariant() << "Basic YWRtaW46";
    QTest::newRow("basic with empty password") << basic << QVariant("admin") << QVariant("") << "Basic YWRtaW46";
    QTest::newRow("basic encodes UTF-8") << basic << QVariant("admin") << QVariant("pässwörd")
                                         << "Basic YWRtaW46cMOkc3N3w7ZyZA==";
    QTest::newRow("basic empty user") << basic << QVariant("") << QVariant("secret") << QString();
    QTest::newRow("basic absent user") << basic << QVariant() << QVariant("secret") << QString();
    QTest::newRow("digest empty user") << digest << QVariant("") << QVariant("secret") << QString();
    QTest::newRow("digest absent user") << digest << QVariant() << QVariant() << QString();
}

void TestRTSPAuthenticator::credentials()
{
    QFETCH(QStringList, challenges);
    QFETCH(QVariant, username);
    QFETCH(QVariant, password);
    QFETCH(QString, expected);

    auto authenticator = RTSPAuthenticator::make(challenges, optionalText(username), optionalText(password));
    QCOMPARE(authenticator ? authenticator->header("OPTIONS", "rtsp://cam/") : QString(), expected);
}

void TestRTSPAuthenticator::parameterParsing_data()
{
    QTest::addColumn<QString>("challenge");
    QTest::addColumn<QString>("expected");

    QTest::newRow("names in capitals") << R"(Digest REALM="r", Nonce="abc")"
                                       << adminDigest("r", "abc", "ece2ad459cae54c263c345c498f1b7d4");
    QTest::newRow("unquoted values end at comma") << R"(Digest realm="r", nonce=abc123, stale=FALSE)"
                                                  << adminDigest("r", "abc123", "782116cf4b544be9b706a7c212a48bb3");
    QTest::newRow("no-break space ends unquoted value") << QString::fromUtf8("Digest nonce=abc\u00a0realm=\"r\"")
                                                        << adminDigest("r", "abc", "ece2ad459cae54c263c345c498f1b7d4");
    QTest::newRow("unquoted value ends at space")
        << R"(Digest nonce=abc realm="r")" << adminDigest("r", "abc", "ece2ad459cae54c263c345c498f1b7d4");
    QTest::newRow("blanks around equals")
        << "Digest realm = \"r\" ,\tnonce =\tabc" << adminDigest("r", "abc", "ece2ad459cae54c263c345c498f1b7d4");
    QTest::newRow("quoted realm with comma") << R"(Digest realm="Cam, Front Door", nonce="n")"
                                             << adminDigest("Cam, Front Door", "n", "615e13c0c83b2aa12d2d669301d49fa8");
    QTest::newRow("later key replaces earlier")
        << R"(Digest realm="a", nonce="n", realm="b")" << adminDigest("b", "n", "7539fb1829cd83d4085065c6f2e7ce84");
    QTest::newRow("values keep case") << R"(Digest realm="r", nonce="AbC")"
                                      << adminDigest("r", "AbC", "f4bab57cc50c407d1c51ea2ac23366ee");
    QTest::newRow("empty unquoted value")
        << R"(Digest realm="r", nonce=, stale=true)" << adminDigest("r", "", "792310ddeee4f34533aa69342b88daef");
    QTest::newRow("backslash not an escape")
        << R"(Digest realm="a\", nonce="n")" << adminDigest(R"(a\)", "n", "d440d59d5ea8fb80e5c227a98e4ccf9e");
    QTest::newRow("unused parameters ignored")
        << R"(Digest domain="/", realm="r", charset=UTF-8, nonce="abc", userhash=false)"
        << adminDigest("r", "abc", "ece2ad459cae54c263c345c498f1b7d4");
}

void TestRTSPAuthenticator::parameterParsing()
{
    QFETCH(QString, challenge);
    QFETCH(QString, expected);
    QCOMPARE(adminHeader({ challenge }), expected);
}

void TestRTSPAuthenticator::digestFields_data()
{
    QTest::addColumn<QString>("challenge");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no qop") << rfcChallenge << rfcPlainFields;
    QTest::newRow("qop auth and auth-int") << rfcChallenge + R"(, qop="auth,auth-int")" << rfcQopFields;
    QTest::newRow("qop pieces with blanks") << rfcChallenge + ", qop=\" auth-int ,\tauth ,\"" << rfcQopFields;
    QTest::newRow("qop unquoted") << rfcChallenge + ", qop=auth" << rfcQopFields;
    QTest::newRow("qop auth-int only") << rfcChallenge + R"(, qop="auth-int")" << rfcPlainFields;
    QTest::newRow("qop compared with case") << rfcChallenge + R"(, qop="Auth")" << rfcPlainFields;
    QTest::newRow("qop empty") << rfcChallenge + R"(, qop="")" << rfcPlainFields;
    QTest::newRow("opaque and algorithm without qop")
        << rfcChallenge + R"(, opaque="5ccc069c403ebaf9f0171e9517f40e41", algorithm=MD5)"
        << rfcPlainFields + R"(, opaque="5ccc069c403ebaf9f0171e9517f40e41", algorithm=MD5)";
    QTest::newRow("opaque and algorithm with qop")
        << R"(Digest algorithm="MD5", qop="auth", opaque="5ccc069c403ebaf9f0171e9517f40e41", )" + rfcChallenge.mid(7)
        << rfcQopFields + R"(, opaque="5ccc069c403ebaf9f0171e9517f40e41", algorithm=MD5)";
    QTest::newRow("session algorithm without qop, plain MD5 used")
        << rfcChallenge + ", algorithm=MD5-sess" << rfcPlainFields + ", algorithm=MD5-sess";
    const QString qopAuth = R"(, qop="auth-int, auth")";
    const QString qopFieldsHead = rfcFields + R"(, response=")";
    const QString qopFieldsTail = R"(", qop=auth, nc=00000001, cnonce="0a4f113b", algorithm=)";
    QTest::newRow("MD5-sess") << rfcChallenge + qopAuth + ", algorithm=MD5-sess"
                              << qopFieldsHead + "8e3825c57e897f5a0dec6c2d4e5059d0" + qopFieldsTail + "MD5-sess";
    QTest::newRow("SHA-256") << rfcChallenge + qopAuth + ", algorithm=SHA-256"
                             << qopFieldsHead + "5abdd07184ba512a22c53f41470e5eea7dcaa3a93a59b630c13dfe0a5dc6e38b"
            + qopFieldsTail + "SHA-256";
    QTest::newRow("SHA-256-sess") << rfcChallenge + qopAuth + ", algorithm=SHA-256-sess"
                                  << qopFieldsHead + "b8822e12417cb7750f4e2b8515f0dcf25b7dd26993e80bee1426201446a7f59b"
            + qopFieldsTail + "SHA-256-sess";
    QTest::newRow("SHA-256 without qop") << rfcChallenge + ", algorithm=SHA-256"
                                         << rfcFields
            + R"(, response="e71f89d8267982ee1cd4dfb3637698eaf2f55848fe056aee7be175262aab5d2a", algorithm=SHA-256)";
}

void TestRTSPAuthenticator::digestFields()
{
    QFETCH(QString, challenge);
    QFETCH(QString, expected);

    auto authenticator = mufasa(challenge);
    QVERIFY(authenticator);
    QCOMPARE(authenticator->header("GET", "/dir/index.html"), expected);
}

void TestRTSPAuthenticator::rfc7616Example_data()
{
    QTest::addColumn<QStringList>("challenges");
    QTest::addColumn<QString>("response");

    const QString sha256 = "753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1";
    QTest::newRow("SHA-256 then MD5") << QStringList{ rfc7616Sha256, rfc7616Md5 } << sha256;
    QTest::newRow("MD5 then SHA-256") << QStringList{ rfc7616Md5, rfc7616Sha256 } << sha256;
    QTest::newRow("both in one header") << QStringList{ rfc7616Md5 + ", " + rfc7616Sha256 } << sha256;
    QTest::newRow("MD5 alone") << QStringList{ rfc7616Md5 } << "8ca523f5e9506fed4657c9700eebdbec";
}

void TestRTSPAuthenticator::rfc7616Example()
{
    QFETCH(QStringList, challenges);
    QFETCH(QString, response);

    auto authenticator =
        RTSPAuthenticator::make(challenges, QStringLiteral("Mufasa"), QStringLiteral("Circle of Life"));
    QVERIFY(authenticator);
    authenticator->setCnonceSource([] { return QStringLiteral("f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ"); });
    const QString header = authenticator->header("GET", "/dir/index.html");
    QVERIFY2(header.contains(R"(, response=")" + response + R"(", qop=auth, nc=00000001, )"), qPrintable(header));
    QVERIFY(header.endsWith(R"(, opaque="FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS", algorithm=)"
                            + QString(response.size() == 64 ? "SHA-256" : "MD5")));
}

void TestRTSPAuthenticator::challengeSplitting_data()
{
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<QStringList>("challenges");

    QTest::newRow("one per header") << QStringList{ "Basic realm=\"r\"", "Digest realm=\"r\", nonce=\"n\"" }
                                    << QStringList{ "Basic realm=\"r\"", "Digest realm=\"r\", nonce=\"n\"" };
    QTest::newRow("several in one header")
        << QStringList{ "Digest realm=\"r\", nonce=\"n\", Basic realm=\"r\",Negotiate abc==" }
        << QStringList{ "Digest realm=\"r\", nonce=\"n\"", "Basic realm=\"r\"", "Negotiate abc==" };
    QTest::newRow("commas inside quotes") << QStringList{ "Digest realm=\"a, Basic b\", qop=\"auth, auth-int\"" }
                                          << QStringList{ "Digest realm=\"a, Basic b\", qop=\"auth, auth-int\"" };
    QTest::newRow("blanks around equals are a parameter")
        << QStringList{ "Digest realm = \"r\" ,\tnonce =\tn, Basic" }
        << QStringList{ "Digest realm = \"r\" ,\tnonce =\tn", "Basic" };
    QTest::newRow("scheme without parameters")
        << QStringList{ "Basic, Digest realm=\"r\"" } << QStringList{ "Basic", "Digest realm=\"r\"" };
    QTest::newRow("empty pieces") << QStringList{ ",, Basic realm=\"r\",," } << QStringList{ "Basic realm=\"r\",," };
    QTest::newRow("parameters before any scheme dropped")
        << QStringList{ "realm=\"r\", Basic" } << QStringList{ "Basic" };
    QTest::newRow("unclosed quote runs to the end")
        << QStringList{ "Digest realm=\"r, Basic" } << QStringList{ "Digest realm=\"r, Basic" };
    QTest::newRow("empty header") << QStringList{ "" } << QStringList();
}

void TestRTSPAuthenticator::challengeSplitting()
{
    QFETCH(QStringList, headers);
    QTEST(splitChallenges(headers), "challenges");
}

void TestRTSPAuthenticator::namesTheChallenges()
{
    const QStringList headers{ "Basic realm=\"r\", Digest realm=\"r\", nonce=\"n\", algorithm=SHA-512-256",
                               "Digest realm=\"r\", nonce=\"n\"", "Digest realm=\"r\", nonce=\"n\", algorithm=SHA-256",
                               "NTLM" };
    QCOMPARE(RTSPAuthenticator::challengeNames(headers),
             QStringList({ "Basic", "Digest SHA-512-256", "Digest MD5", "Digest SHA-256", "NTLM" }));
    auto authenticator = RTSPAuthenticator::make(headers, QStringLiteral("admin"), QStringLiteral("secret"));
    QVERIFY(authenticator);
    QCOMPARE(authenticator->chosenName(), QStringLiteral("Digest SHA-256"));
}

void TestRTSPAuthenticator::nonceCountAdvancesPerHeader()
{
    auto authenticator = mufasa(rfcChallenge + ", qop=auth");
    QVERIFY(authenticator);
    QCOMPARE(authenticator->header("GET", "/dir/index.html"), rfcQopFields);
    QCOMPARE(authenticator->header("GET", "/dir/index.html"),
             rfcFields + R"(, response="15b6bb427e3fecd23a43cb702ce447d5", qop=auth, nc=00000002, cnonce="0a4f113b")");
}

void TestRTSPAuthenticator::randomCnonceDiffersPerHeader()
{
    auto authenticator = RTSPAuthenticator::make({ rfcChallenge + ", qop=auth" }, QStringLiteral("Mufasa"),
                                                 QStringLiteral("Circle Of Life"));
    QVERIFY(authenticator);
    static const QRegularExpression countAndCnonce(QString(R"re(, nc=(\w+), cnonce="([^"]*)"$)re"));

    const QRegularExpressionMatch first = countAndCnonce.match(authenticator->header("PLAY", "rtsp://cam/live"));
    const QRegularExpressionMatch second = countAndCnonce.match(authenticator->header("PLAY", "rtsp://cam/live"));
    QVERIFY(first.hasMatch());
    QVERIFY(second.hasMatch());
    QCOMPARE(first.captured(1), QStringLiteral("00000001"));
    QCOMPARE(second.captured(1), QStringLiteral("00000002"));

    static const QRegularExpression sixteenHexDigits(QStringLiteral("^[0-9a-f]{16}$"));
    QVERIFY2(sixteenHexDigits.match(first.captured(2)).hasMatch(), qPrintable(first.captured(2)));
    QVERIFY2(sixteenHexDigits.match(second.captured(2)).hasMatch(), qPrintable(second.captured(2)));
    QVERIFY(first.captured(2) != second.captured(2));
}

QTEST_GUILESS_MAIN(TestRTSPAuthenticator)
#include "tst_rtsp_authenticator.moc"
