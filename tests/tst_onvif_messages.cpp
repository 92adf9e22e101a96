// The ONVIF texts Tovlane writes and reads: the password digest, the SOAP
// requests as a camera parses them, the answers of real firmwares and broken
// or hostile ones, the discovery messages and the addresses typed or named;
// and which profiles of an answer are the main stream and the sub-stream.

#include "onvif/DeviceAddress.h"
#include "onvif/DiscoveredDevice.h"
#include "onvif/DiscoveryMessages.h"
#include "onvif/OnvifAnswers.h"
#include "onvif/OnvifRequests.h"
#include "onvif/OnvifScopes.h"
#include "onvif/StreamChoice.h"
#include "onvif/UsernameToken.h"

#include <QFile>
#include <QTest>
#include <QXmlStreamReader>

using OnvifRequests::Call;
using OptionalText = std::optional<QString>;
using OptionalHostAndPort = std::optional<DeviceAddress::HostAndPort>;

// Lets a Call travel through a test table, where QTest stores the values by their meta type.
Q_DECLARE_METATYPE(Call)

namespace {

// A missing file aborts the whole run. Were it read as an empty text instead, the tests that
// expect nothing from a broken answer would pass without testing anything.
QString fixture(const QString &name)
{
    QFile file(QStringLiteral(TOVLANE_FIXTURES "/onvif/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return QString::fromUtf8(file.readAll());
}

// Wraps a body in a SOAP 1.2 envelope and leaves the Header element out when there is no header.
// Both texts are put in by one arg() call, so a %1 inside the body survives for the caller to fill
// later. Names in the body without a prefix belong to no namespace, so the readers have to find
// them by local name.
QString envelope(const QString &body, const QString &header = {})
{
    return QStringLiteral(
               "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\">%1<s:Body>%2</s:Body></s:Envelope>")
        .arg(header.isEmpty() ? QString() : QStringLiteral("<s:Header>") + header + QStringLiteral("</s:Header>"),
             body);
}

// Every element of a document as "{namespace}name" with its text, in order, as
// a namespace-aware reader (a camera's) sees it.
QList<QPair<QString, QString>> qualifiedElements(const QByteArray &document)
{
    QList<QPair<QString, QString>> elements;
    QXmlStreamReader reader(document);
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        // A start tag opens a new entry with its namespace resolved, so the prefix a request
        // happens to use makes no difference to the comparison.
        if (token == QXmlStreamReader::StartElement)
            elements.append(
                { QLatin1Char('{') + reader.namespaceUri().toString() + QLatin1Char('}') + reader.name().toString(),
                  QString() });
        else if (token == QXmlStreamReader::Characters && !reader.isWhitespace())
            elements.last().second += reader.text().toString();
    }
    // An error also ends the loop. The elements read before it stay in the list, followed by an
    // entry named "error" that holds the parser's message.
    if (reader.hasError())
        elements.append({ QStringLiteral("error"), reader.errorString() });
    return elements;
}

// Returns the text of the first element with that name in document order. The marker for a missing
// element keeps it apart from one that is present but empty, and shows up plainly in a failed
// comparison.
QString textOf(const QList<QPair<QString, QString>> &elements, const QString &qualifiedName)
{
    for (const auto &[name, text] : elements) {
        if (name == qualifiedName)
            return text;
    }
    return QStringLiteral("(missing)");
}

// Username, Password and Nonce belong to this namespace, while Created belongs to the utility one
// below. Both constants include the braces, so that appending a local name gives the form
// qualifiedElements() produces.
const QString wsse =
    QStringLiteral("{http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd}");
const QString wsu =
    QStringLiteral("{http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd}");

// lol2 is ten times "lol" and lol3 ten times lol2, so a full expansion gives 100 copies or 300
// characters. That is small enough that a reader which did expand it would fail a comparison
// rather than use up the memory.
const QString billionLaughs =
    QStringLiteral("<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">"
                   "<!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
                   "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">]>"
                   "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Body><GetStreamUriResponse>"
                   "<MediaUri><Uri>&lol3;</Uri></MediaUri></GetStreamUriResponse></s:Body></s:Envelope>");

// Profiles from "1920x1080 audio 0x0": a video profile of that size, or one
// without a video encoder ("audio"), tokens p0, p1 and so on.
QList<OnvifAnswers::Profile> profilesOf(const QString &sizes)
{
    QList<OnvifAnswers::Profile> profiles;
    // Skipping empty parts keeps a doubled space from adding a profile that nobody asked for.
    for (const QString &size : sizes.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        OnvifAnswers::Profile profile;
        // The size is read before the append, so the token number equals the index in the list.
        // Entries without video count too: in "audio 640x360" the video profile is p1.
        profile.token = QStringLiteral("p%1").arg(profiles.size());
        // An audio entry keeps the empty encoding and the default size, which is how a profile
        // without a video encoder is told from one whose size is unknown, such as 0x0.
        if (size != u"audio") {
            profile.encoding = QStringLiteral("H264");
            profile.width = size.section(QLatin1Char('x'), 0, 0).toInt();
            profile.height = size.section(QLatin1Char('x'), 1, 1).toInt();
        }
        profiles.append(profile);
    }
    return profiles;
}

} // namespace

// Qt Test runs each private slot as a test, except those ending in _data. Such a slot fills a
// table first, and the slot of the same name without the ending then runs once per row. QFETCH
// finds a column by its name and type, so both must agree with addColumn.
class TestOnvifMessages : public QObject {
    Q_OBJECT
private slots:
    void passwordDigest_data();
    void passwordDigest();
    void requestsReadAsCamerasReadThem_data();
    void requestsReadAsCamerasReadThem();
    void securityHeaderCarriesTheToken();
    void fault_data();
    void fault();
    void systemDateAndTime_data();
    void systemDateAndTime();
    void mediaAddress();
    void profiles();
    void streamChoice_data();
    void streamChoice();
    void streamUriAndScopes();
    void hostileAnswersGiveNothing_data();
    void hostileAnswersGiveNothing();
    void scopes_data();
    void scopes();
    void probeAsksForCameras();
    void probeMatches_data();
    void probeMatches();
    void discoveredDevice_data();
    void discoveredDevice();
    void hostAndPort_data();
    void hostAndPort();
    void deviceService_data();
    void deviceService();
    void onAskedHost_data();
    void onAskedHost();
};

// The digest of the UsernameToken standard is the Base64 of SHA-1 over nonce, creation time and
// password, so each row fixes all three. In the offset row, 01:50 on the 17th at two hours east
// becomes 23:50 on the 16th, and the date has to move back as well as the hour.
void TestOnvifMessages::passwordDigest_data()
{
    QTest::addColumn<QByteArray>("nonce");
    QTest::addColumn<QDateTime>("created");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("createdText");
    QTest::addColumn<QByteArray>("digest");

    // The nonce starts with a zero byte, so code that handled it as a C string would hash nothing
    // of it.
    const QByteArray nonce = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
    QTest::newRow("UTC") << nonce << QDateTime(QDate(2026, 12, 16), QTime(21, 50), Qt::UTC) << "s3cret pass"
                         << "2026-12-16T21:50:00Z" << QByteArray("MEtJI2PEfOG2SWWUgHdfme203Z0=");
    // The same instant given two hours east of UTC is sent, and hashed, as UTC.
    QTest::newRow("offset time sent as UTC")
        << nonce << QDateTime(QDate(2026, 12, 17), QTime(1, 50), Qt::OffsetFromUTC, 2 * 3600) << "s3cret pass"
        << "2026-12-16T23:50:00Z" << QByteArray("4x5iBzmwuBw3oEK5h3vLlnw3xPw=");
    // Each umlaut takes two bytes in UTF-8 but one in Latin-1, so a password hashed in the wrong
    // encoding gives another digest. The nonce again has zero bytes inside.
    QTest::newRow("UTF-8 password") << QByteArray::fromHex("ff00ff00")
                                    << QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC)
                                    << QString::fromUtf8("pässwört") << "2000-01-01T00:00:00Z"
                                    << QByteArray("8yV4rIHaOPft4MCyMZroUNEtUeM=");
}

void TestOnvifMessages::passwordDigest()
{
    QFETCH(QByteArray, nonce);
    QFETCH(QDateTime, created);
    QFETCH(QString, password);
    QFETCH(QString, createdText);
    QFETCH(QByteArray, digest);

    // Nonce and time are passed in rather than made inside, which is what makes a fixed digest
    // possible.
    const UsernameToken token = UsernameToken::make(QStringLiteral("admin"), password, nonce, created);
    QCOMPARE(token.created, createdText);
    QCOMPARE(token.passwordDigest, digest);
    // The raw nonce bytes are hashed, but the token carries them as Base64, so they are decoded
    // before the comparison.
    QCOMPARE(QByteArray::fromBase64(token.nonce), nonce);
}

// The operation is the element name a camera must see, in braces form; the action is the same
// namespace and name joined by a slash.
void TestOnvifMessages::requestsReadAsCamerasReadThem_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("action");

    // Device and media calls live in different namespaces. The same local name under the wrong one
    // would be another operation to a namespace-aware camera.
    const QString device = QStringLiteral("{http://www.onvif.org/ver10/device/wsdl}");
    const QString media = QStringLiteral("{http://www.onvif.org/ver10/media/wsdl}");
    QTest::newRow("date and time") << Call::systemDateAndTime << device + "GetSystemDateAndTime"
                                   << "http://www.onvif.org/ver10/device/wsdl/GetSystemDateAndTime";
    QTest::newRow("capabilities") << Call::capabilities << device + "GetCapabilities"
                                  << "http://www.onvif.org/ver10/device/wsdl/GetCapabilities";
    QTest::newRow("services") << Call::services << device + "GetServices"
                              << "http://www.onvif.org/ver10/device/wsdl/GetServices";
    QTest::newRow("scopes") << Call::scopes << device + "GetScopes"
                            << "http://www.onvif.org/ver10/device/wsdl/GetScopes";
    QTest::newRow("profiles") << Call::profiles << media + "GetProfiles"
                              << "http://www.onvif.org/ver10/media/wsdl/GetProfiles";
    QTest::newRow("stream URI") << Call::streamUri << media + "GetStreamUri"
                                << "http://www.onvif.org/ver10/media/wsdl/GetStreamUri";
}

void TestOnvifMessages::requestsReadAsCamerasReadThem()
{
    QFETCH(Call, call);
    QFETCH(QString, operation);
    QFETCH(QString, action);

    // Without a token the envelope has no Header, so the Body is the second element and the
    // operation the third. value() returns an empty pair past the end, so a request that is too
    // short fails the comparison and does not crash the test.
    const QList<QPair<QString, QString>> elements =
        qualifiedElements(OnvifRequests::envelope(call, std::nullopt, QStringLiteral("Profile_1")));
    QCOMPARE(elements.value(0).first, QStringLiteral("{http://www.w3.org/2003/05/soap-envelope}Envelope"));
    QCOMPARE(elements.value(1).first, QStringLiteral("{http://www.w3.org/2003/05/soap-envelope}Body"));
    QCOMPARE(elements.value(2).first, operation);
    QCOMPARE(OnvifRequests::action(call), action);
    // The profile token is passed for all calls but looked for only here. Stream and Protocol are
    // defined in the shared ONVIF schema, while ProfileToken belongs to the media service, so the
    // namespaces differ within one request.
    if (call == Call::streamUri) {
        QCOMPARE(textOf(elements, "{http://www.onvif.org/ver10/schema}Stream"), "RTP-Unicast");
        QCOMPARE(textOf(elements, "{http://www.onvif.org/ver10/schema}Protocol"), "RTSP");
        QCOMPARE(textOf(elements, "{http://www.onvif.org/ver10/media/wsdl}ProfileToken"), "Profile_1");
    }
}

// The user name holds a less-than sign, an ampersand and both quotes, and the profile token adds a
// greater-than sign. The reader undoes the escaping, so getting the same text back proves that
// each was escaped exactly once.
void TestOnvifMessages::securityHeaderCarriesTheToken()
{
    const QString user = QStringLiteral("a<b&\"c'");
    const UsernameToken token = UsernameToken::make(user, QStringLiteral("pw"), QByteArray("0123456789abcdef"),
                                                    QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC));
    const QByteArray request = OnvifRequests::envelope(Call::streamUri, token, QStringLiteral("<&>"));
    const QList<QPair<QString, QString>> elements = qualifiedElements(request);
    // With a token the Header comes in at index 1, ahead of the Body, and Security is its first
    // child.
    QCOMPARE(elements.value(1).first, QStringLiteral("{http://www.w3.org/2003/05/soap-envelope}Header"));
    QCOMPARE(elements.value(2).first, wsse + "Security");
    QCOMPARE(textOf(elements, wsse + "Username"), user);
    QCOMPARE(textOf(elements, wsse + "Password"), QString::fromLatin1(token.passwordDigest));
    QCOMPARE(textOf(elements, wsse + "Nonce"), QString::fromLatin1(token.nonce));
    QCOMPARE(textOf(elements, wsu + "Created"), QStringLiteral("2026-01-02T03:04:05Z"));
    QCOMPARE(textOf(elements, "{http://www.onvif.org/ver10/media/wsdl}ProfileToken"), QStringLiteral("<&>"));
    // The closing quote belongs to the search: the Type attribute has to end with this name, which
    // tells the camera that the password is hashed and not plain text.
    QVERIFY(request.contains("#PasswordDigest\""));
    // The plain password is looked for only where it touches a tag, because the letters "pw" alone
    // could also occur within Base64 text.
    QVERIFY(!request.contains("pw<") && !request.contains(">pw"));
}

void TestOnvifMessages::fault_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("isFault");
    QTest::addColumn<bool>("refusesCredentials");
    QTest::addColumn<QString>("reason");

    QTest::newRow("not authorized") << fixture("fault-not-authorized.xml") << true << true << "Sender not Authorized";
    QTest::newRow("SOAP 1.1 failed authentication")
        << "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body><e:Fault>"
           "<faultcode>wsse:FailedAuthentication</faultcode><faultstring>bad "
           "token</faultstring></e:Fault></e:Body></e:Envelope>"
        << true << true << "bad token";
    // The outer subcode speaks of an invalid argument and only the inner one of authorization, so
    // the search has to go down through every level.
    QTest::newRow("nested subcode") << envelope(
        "<s:Fault><s:Code><s:Value>s:Sender</s:Value><s:Subcode><s:Value>ter:InvalidArgVal</s:Value>"
        "<s:Subcode><s:Value>ter:NotAuthorized</s:Value></s:Subcode></s:Subcode></s:Code></s:Fault>")
                                    << true << true << "";
    QTest::newRow("action not supported")
        << envelope("<s:Fault><s:Code><s:Value>s:Receiver</s:Value><s:Subcode><s:Value>ter:ActionNotSupported</s:Value>"
                    "</s:Subcode></s:Code><s:Reason><s:Text>no</s:Text></s:Reason></s:Fault>")
        << true << false << "no";
    // The telling word stands in the reason while the code is a plain Sender, so this is a fault
    // but not a refusal of the credentials.
    QTest::newRow("not authorized as a reason only")
        << envelope("<s:Fault><s:Code><s:Value>s:Sender</s:Value></s:Code><s:Reason><s:Text>NotAuthorized</s:Text>"
                    "</s:Reason></s:Fault>")
        << true << false << "NotAuthorized";
    // A normal answer gives no Fault at all, so the last two columns of this row are not compared.
    QTest::newRow("an answer") << fixture("get-profiles.xml") << false << false << "";
}

void TestOnvifMessages::fault()
{
    QFETCH(QString, answer);
    QFETCH(bool, isFault);
    QFETCH(bool, refusesCredentials);
    QFETCH(QString, reason);

    const std::optional<OnvifAnswers::Fault> fault = OnvifAnswers::fault(answer);
    QCOMPARE(fault.has_value(), isFault);
    // The details can be read only when a fault was found; whether one should have been is settled
    // by the comparison above.
    if (fault) {
        QCOMPARE(fault->refusesCredentials(), refusesCredentials);
        QCOMPARE(fault->reason, reason);
    }
}

// A row expecting QDateTime() means that no time may be read. One bad field spoils the whole
// answer, since a guessed clock would end up in the creation time of a token.
void TestOnvifMessages::systemDateAndTime_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QDateTime>("expected");

    // The kind fills both the opening and the closing tag, because arg() replaces every %1.
    // Passing another kind gives a well-formed answer whose time stands under a different name.
    const auto answer = [](const QString &date, const QString &time, const QString &kind = "UTCDateTime") {
        return envelope(
            QStringLiteral("<GetSystemDateAndTimeResponse><SystemDateAndTime><%1><Date>%2</Date><Time>%3</Time>"
                           "</%1></SystemDateAndTime></GetSystemDateAndTimeResponse>")
                .arg(kind, date, time));
    };
    const QString march1 = "<Year>2025</Year><Month>3</Month><Day>1</Day>";
    const QString noon = "<Hour>12</Hour><Minute>0</Minute><Second>0</Second>";
    // The 29th of February exists in 2024, so a leap day has to be accepted as well.
    QTest::newRow("UTC beside local time")
        << fixture("get-system-date-and-time.xml") << QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58), Qt::UTC);
    // QTime has no second 60, so a leap second is read as 59 and not thrown away with the rest of
    // the answer.
    QTest::newRow("leap second") << answer(march1, "<Hour>23</Hour><Minute>59</Minute><Second>60</Second>")
                                 << QDateTime(QDate(2025, 3, 1), QTime(23, 59, 59), Qt::UTC);
    // Year, month and day are each in a plausible range; only the calendar shows that the 30th of
    // February does not exist.
    QTest::newRow("no such day") << answer("<Year>2025</Year><Month>2</Month><Day>30</Day>", noon) << QDateTime();
    QTest::newRow("month 13") << answer("<Year>2025</Year><Month>13</Month><Day>1</Day>", noon) << QDateTime();
    // Hour 24 is refused and not carried over to midnight of the next day.
    QTest::newRow("hour 24") << answer(march1, "<Hour>24</Hour><Minute>0</Minute><Second>0</Second>") << QDateTime();
    QTest::newRow("not a number") << answer(march1, "<Hour>x</Hour><Minute>0</Minute><Second>0</Second>")
                                  << QDateTime();
    QTest::newRow("missing second") << answer(march1, "<Hour>1</Hour><Minute>0</Minute>") << QDateTime();
    // Local time is not taken in place of UTC, as the difference between them would be unknown.
    QTest::newRow("local time only") << answer(march1, noon, "LocalDateTime") << QDateTime();
}

void TestOnvifMessages::systemDateAndTime()
{
    QFETCH(QString, answer);
    QFETCH(QDateTime, expected);

    // No value is turned into an invalid QDateTime, and Qt treats all invalid ones as equal, so
    // one comparison serves both kinds of row.
    QCOMPARE(OnvifAnswers::systemDateAndTime(answer).value_or(QDateTime()), expected);
}

void TestOnvifMessages::mediaAddress()
{
    QCOMPARE(OnvifAnswers::mediaAddressFromCapabilities(fixture("get-capabilities.xml")),
             OptionalText("http://192.168.1.64/onvif/Media"));
    // Media2 is listed first; Tovlane speaks the first media service.
    QCOMPARE(OnvifAnswers::mediaAddressFromServices(fixture("get-services.xml")),
             OptionalText("http://10.0.0.7:8000/onvif/media"));
    // An address is present, but it belongs to the Device section. It must not be handed out as
    // the media service.
    QCOMPARE(OnvifAnswers::mediaAddressFromCapabilities(envelope(
                 "<GetCapabilitiesResponse><Capabilities><Device><XAddr>http://a/</XAddr></Device></Capabilities>"
                 "</GetCapabilitiesResponse>")),
             OptionalText());
    // Each reader accepts only the answer to its own call, so a services answer gives the
    // capabilities reader nothing, although it does list a media address.
    QCOMPARE(OnvifAnswers::mediaAddressFromCapabilities(fixture("get-services.xml")), OptionalText());
}

void TestOnvifMessages::profiles()
{
    const QList<OnvifAnswers::Profile> read = OnvifAnswers::profiles(fixture("get-profiles.xml"));
    QCOMPARE(read.size(), 3);
    QCOMPARE(read[0].token, "Profile_1");
    QCOMPARE(read[0].name, "mainStream");
    QCOMPARE(read[0].encoding, "H264");
    QCOMPARE(QSize(read[0].width, read[0].height), QSize(2688, 1520));
    QCOMPARE(read[1].encoding, "H265");
    QCOMPARE(QSize(read[1].width, read[1].height), QSize(640, 360));
    QCOMPARE(read[2].name, "audio only");
    // The audio profile stays in the list with an empty encoding; leaving it out is the task of
    // chooseStreams, not of the reader.
    QCOMPARE(read[2].encoding, QString());

    // A profile without a token cannot be asked for its stream; a bad size is no size.
    const QList<OnvifAnswers::Profile> odd = OnvifAnswers::profiles(envelope(
        "<GetProfilesResponse><Profiles><Name>no token</Name></Profiles><Profiles "
        "token=\"t\"><VideoEncoderConfiguration>"
        "<Resolution><Width>-5</Width><Height>99999999999</Height></Resolution></VideoEncoderConfiguration></Profiles>"
        "</GetProfilesResponse>"));
    // Two profiles go in and one comes out: the first is dropped for want of a token, without
    // taking its neighbour along.
    QCOMPARE(odd.size(), 1);
    QCOMPARE(odd[0].token, "t");
    // -5 is negative and 99999999999 is beyond the 2147483647 an int can hold. Both become 0, the
    // value that stands for an unknown size when streams are chosen.
    QCOMPARE(QSize(odd[0].width, odd[0].height), QSize(0, 0));
}

// The main stream is the video profile with the most pixels. The sub-stream is the one with the
// fewest among the rest, provided its height is known and it is at least 320 wide. The numbers in
// the results are places in the list as the camera gave it, not places after sorting.
void TestOnvifMessages::streamChoice_data()
{
    QTest::addColumn<QString>("profiles");
    QTest::addColumn<QString>("chosen"); // "main 0, sub 1", "main 0, no sub", or "none"
    QTest::newRow("main, then sub") << "1920x1080 640x360"
                                    << "main 0, sub 1";
    QTest::newRow("sub listed first") << "640x360 1920x1080"
                                      << "main 1, sub 0";
    // The pixel counts are 921600, 4085760 and 230400, so the main stream is in the middle and the
    // sub-stream last.
    QTest::newRow("three in mixed order") << "1280x720 2688x1520 640x360"
                                          << "main 1, sub 2";
    QTest::newRow("one profile") << "1920x1080"
                                 << "main 0, no sub";
    QTest::newRow("no profiles") << ""
                                 << "none";
    // 400x400 has 160000 pixels and 640x200 only 128000. The wider picture is therefore the
    // smaller one and becomes the sub-stream.
    QTest::newRow("by pixels, not by width") << "1920x1080 400x400 640x200"
                                             << "main 0, sub 2";
    // Both candidates are narrower than 320. Having no sub-stream is preferred to one that is too
    // coarse.
    QTest::newRow("narrower than 320 only") << "1920x1080 176x144 240x135"
                                            << "main 0, no sub";
    QTest::newRow("320 wide is enough") << "1920x1080 320x180"
                                        << "main 0, sub 1";
    // 176x144 would be the smallest but is too narrow. Of the two left, 352x288 with 101376 pixels
    // beats 704x576 with 405504.
    QTest::newRow("narrow ones passed over") << "1920x1080 176x144 704x576 352x288"
                                             << "main 0, sub 3";
    // The sub-stream need not be smaller than the main one: it only has to be another profile, so
    // the second of two equal ones is taken.
    QTest::newRow("tie for the largest: the first listed") << "1280x720 1280x720"
                                                           << "main 0, sub 1";
    QTest::newRow("tie for the smallest: the first listed") << "1920x1080 640x360 640x360"
                                                            << "main 0, sub 1";
    // An unknown size counts as no pixels, which would win every search for the smallest if it
    // were not left out.
    QTest::newRow("unknown sizes are never the sub-stream") << "0x0 1280x720 0x0"
                                                            << "main 1, no sub";
    // The width alone would pass the limit of 320, so the height has to be checked too.
    QTest::newRow("a width without a height") << "1920x1080 640x0"
                                              << "main 0, no sub";
    // All of them tie at no pixels, and the rule for ties picks the first, so there is still a
    // picture to show.
    QTest::newRow("every size unknown: the first") << "0x0 0x0"
                                                   << "main 0, no sub";
    // Audio profiles are passed over but still counted, so the large picture is number 3 and not
    // number 1.
    QTest::newRow("profiles without video passed over") << "audio 640x360 audio 1920x1080"
                                                        << "main 3, sub 1";
    // A camera may leave out the encoder details, so the first profile is still tried when none
    // shows video.
    QTest::newRow("no video at all: the first, alone") << "audio audio"
                                                       << "main 0, no sub";
}

void TestOnvifMessages::streamChoice()
{
    QFETCH(QString, profiles);
    QFETCH(QString, chosen);

    const std::optional<StreamChoice> choice = chooseStreams(profilesOf(profiles));
    // The choice is turned into the words used in the table, so a failure prints both results
    // readably. No choice at all and a missing sub-stream are separate cases and get separate
    // words.
    const QString shown = !choice
        ? QStringLiteral("none")
        : QStringLiteral("main %1, %2")
              .arg(choice->main)
              .arg(choice->substream ? QStringLiteral("sub %1").arg(*choice->substream) : QStringLiteral("no sub"));
    QCOMPARE(shown, chosen);
}

void TestOnvifMessages::streamUriAndScopes()
{
    // XML requires the ampersand in the query to be escaped, so the expected address shows that it
    // was decoded.
    QCOMPARE(OnvifAnswers::streamUri(fixture("get-stream-uri.xml")),
             OptionalText("rtsp://192.168.1.64:554/Streaming/Channels/101?transportmode=unicast&profile=Profile_1"));
    const QStringList scopes = OnvifAnswers::scopes(fixture("get-scopes.xml"));
    QCOMPARE(scopes.size(), 3);
    // Reading takes two steps: the answer gives the raw scope texts, and OnvifScopes then picks
    // the name and the hardware out of them.
    const OnvifScopes read = OnvifScopes::read(scopes);
    QCOMPARE(read.name, QString::fromUtf8("Garage ést"));
    QCOMPARE(read.hardware, "IPC-HDW1230S");
}

// Each text goes through five readers in the test below. Several rows hold a complete stream
// address, so a reader that stopped as soon as it had what it wanted would return it and fail.
void TestOnvifMessages::hostileAnswersGiveNothing_data()
{
    QTest::addColumn<QString>("answer");

    QTest::newRow("entity expansion") << billionLaughs;
    // The entity points to a local file. A reader that resolved it would put the file's content
    // where the stream address belongs.
    QTest::newRow("external entity")
        << "<?xml version=\"1.0\"?><!DOCTYPE e [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
            + envelope("<GetStreamUriResponse>"
                       "<MediaUri><Uri>&x;</Uri></MediaUri></GetStreamUriResponse>");
    // The address stands before the deep part, so it has already been seen when the nesting begins
    // and still must not be returned. The %1 passes through envelope() untouched and is filled on
    // the next line.
    QString deep = envelope("<GetStreamUriResponse><MediaUri><Uri>rtsp://a/</Uri></MediaUri>%1</GetStreamUriResponse>");
    // 200 tags are opened and closed in balance, so the text is well-formed and its depth is the
    // only ground for refusing it.
    deep = deep.arg(QString("<a>").repeated(200) + QString("</a>").repeated(200));
    QTest::newRow("deep nesting") << deep;
    // Only the last 30 characters are missing, so everything before them reads normally and the
    // error shows at the very end.
    QTest::newRow("cut short") << fixture("get-stream-uri.xml").chopped(30);
    // A document has exactly one root. The first one is complete here, so the reader must go on
    // past its end to notice the second.
    QTest::newRow("two roots") << fixture("get-stream-uri.xml") + "<x/>";
    // Body and address are as they should be, but the root is not an Envelope.
    QTest::newRow("not an envelope") << "<Body><GetStreamUriResponse><MediaUri><Uri>rtsp://a/</Uri></MediaUri>"
                                        "</GetStreamUriResponse></Body>";
    QTest::newRow("empty body") << envelope("");
    // This page is well-formed XML with an element named body, as a web server might send it. It
    // must pass neither for an answer nor for a fault.
    QTest::newRow("HTML") << "<html><body><h1>401 Unauthorized</h1></body></html>";
    QTest::newRow("nothing") << "";
}

void TestOnvifMessages::hostileAnswersGiveNothing()
{
    QFETCH(QString, answer);

    QCOMPARE(OnvifAnswers::streamUri(answer), OptionalText());
    // A broken text is not reported as a fault either, so callers can tell a camera that refuses
    // from one that talks nonsense.
    QCOMPARE(OnvifAnswers::fault(answer).has_value(), false);
    QCOMPARE(OnvifAnswers::profiles(answer).size(), 0);
    QCOMPARE(OnvifAnswers::systemDateAndTime(answer).has_value(), false);
    QCOMPARE(DiscoveryMessages::probeMatches(answer, QString()).size(), 0);
}

void TestOnvifMessages::scopes_data()
{
    QTest::addColumn<QStringList>("scopes");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("hardware");

    // %C3%A9 are the two UTF-8 bytes of one accented letter, so the bytes must be decoded
    // together. %2F becomes a slash that belongs to the value and does not split it.
    QTest::newRow("percent-encoded UTF-8")
        << QStringList{ "onvif://www.onvif.org/name/Caf%C3%A9%20Door", "onvif://www.onvif.org/hardware/M%2F3" }
        << QString::fromUtf8("Café Door") << "M/3";
    QTest::newRow("first one wins") << QStringList{ "onvif://www.onvif.org/name/One", "onvif://www.onvif.org/name/Two" }
                                    << "One"
                                    << "";
    // Scheme and category are matched without regard to case, but the value keeps its own.
    QTest::newRow("prefix in any case") << QStringList{ "ONVIF://www.onvif.org/Name/Yard" } << "Yard"
                                        << "";
    // A name scope with nothing after the slash does not count as the first one, so the next can
    // still supply the name.
    QTest::newRow("empty name skipped") << QStringList{ "onvif://www.onvif.org/name/", "onvif://www.onvif.org/name/B" }
                                        << "B"
                                        << "";
    // The codes stand for a line feed and then for a carriage return, a line feed and a space.
    // Each run becomes a single space, which keeps the name on one line.
    QTest::newRow("line breaks folded") << QStringList{ "onvif://www.onvif.org/name/a%0Ab%0D%0A%20c" } << "a b c"
                                        << "";
    // One scope has "name" deeper in the path and the other has it on a different host. Only the
    // full ONVIF prefix makes a name.
    QTest::newRow("other scopes") << QStringList{ "onvif://www.onvif.org/location/name/x", "http://x/name/y" } << ""
                                  << "";
}

void TestOnvifMessages::scopes()
{
    QFETCH(QStringList, scopes);
    QFETCH(QString, name);
    QFETCH(QString, hardware);

    const OnvifScopes read = OnvifScopes::read(scopes);
    QCOMPARE(read.name, name);
    QCOMPARE(read.hardware, hardware);
}

// Reads the probe back as a camera would. The MessageID matters most, because the answers repeat
// it in RelatesTo and are sorted out by it.
void TestOnvifMessages::probeAsksForCameras()
{
    const QString id = QStringLiteral("urn:uuid:0a6dc791-2e12-4b3c-8f6a-000000000001");
    const QList<QPair<QString, QString>> elements = qualifiedElements(DiscoveryMessages::probe(id));
    const QString addressing = QStringLiteral("{http://schemas.xmlsoap.org/ws/2004/08/addressing}");
    QCOMPARE(textOf(elements, addressing + "MessageID"), id);
    QCOMPARE(textOf(elements, addressing + "Action"), "http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe");
    QCOMPARE(textOf(elements, addressing + "To"), "urn:schemas-xmlsoap-org:ws:2005:04:discovery");
    // Names inside the text are plain characters to an XML reader, which resolves prefixes only
    // for elements and attributes, so they are compared with their prefixes as written.
    QCOMPARE(textOf(elements, "{http://schemas.xmlsoap.org/ws/2005/04/discovery}Types"),
             "dn:NetworkVideoTransmitter tds:Device");
}

void TestOnvifMessages::probeMatches_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("endpoints");

    const QString match = QStringLiteral("<ProbeMatch><EndpointReference><Address>%1</Address></EndpointReference>"
                                         "<XAddrs>http://127.0.0.1/</XAddrs></ProbeMatch>");
    // This is the id that the test below passes as its own probe, so a message with this header
    // counts as an answer to it.
    const QString relatesTo = QStringLiteral("<RelatesTo>urn:uuid:0a6dc791-2e12-4b3c-8f6a-000000000001</RelatesTo>");
    QTest::newRow("camera") << fixture("probe-matches.xml")
                            << QStringList{ "urn:uuid:a4f1b2c3-0000-1111-2222-bcbaf1b2c3d4" };
    // One datagram may carry several devices; both are expected, in the order in which they stand.
    QTest::newRow("two in one") << envelope(
        "<ProbeMatches>" + match.arg("urn:a") + match.arg("urn:b") + "</ProbeMatches>", relatesTo)
                                << QStringList{ "urn:a", "urn:b" };
    // An answer that names no probe is accepted; only one that names a different probe is turned
    // away.
    QTest::newRow("no RelatesTo") << envelope("<ProbeMatches>" + match.arg("urn:a") + "</ProbeMatches>")
                                  << QStringList{ "urn:a" };
    QTest::newRow("answers another probe")
        << envelope("<ProbeMatches>" + match.arg("urn:a") + "</ProbeMatches>", "<RelatesTo>urn:uuid:other</RelatesTo>")
        << QStringList{};
    // A match without an endpoint cannot be told from others and is dropped, while the one after
    // it is kept.
    QTest::newRow("no endpoint") << envelope("<ProbeMatches>" + match.arg("") + match.arg("urn:b") + "</ProbeMatches>")
                                 << QStringList{ "urn:b" };
    // A probe is a proper SOAP message too, but it has no matches to offer, so reading one gives
    // an empty list and no error.
    QTest::newRow("a probe, not matches") << QString::fromUtf8(DiscoveryMessages::probe("urn:x")) << QStringList{};
}

void TestOnvifMessages::probeMatches()
{
    QFETCH(QString, message);
    QFETCH(QStringList, endpoints);

    QStringList found;
    for (const DiscoveryMessages::ProbeMatch &match :
         DiscoveryMessages::probeMatches(message, QStringLiteral("urn:uuid:0a6dc791-2e12-4b3c-8f6a-000000000001")))
        found.append(match.endpoint);
    QCOMPARE(found, endpoints);
}

void TestOnvifMessages::discoveredDevice_data()
{
    QTest::addColumn<QStringList>("serviceAddresses");
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QUrl>("deviceService");

    // The address listed second wins because its host is the one the answer came from. The first
    // is link-local and may not be reachable from here.
    QTest::newRow("on the sender's address")
        << QStringList{ "http://169.254.3.4/onvif/device_service", "http://192.168.1.64:8080/onvif/device_service" }
        << "192.168.1.64" << QUrl("http://192.168.1.64:8080/onvif/device_service");
    // The urn and ftp entries are no web addresses, so the third is the first usable one. Its host
    // gives way to the sender's, while port 8000 and the path are kept.
    QTest::newRow("first usable one, on the sender's address")
        << QStringList{ "urn:x", "ftp://10.0.0.1/", "http://cam.local:8000/onvif/device_service", "http://10.0.0.8/" }
        << "192.168.1.64" << QUrl("http://192.168.1.64:8000/onvif/device_service");
    // With no address given, one is made from the sender, the default port and the usual ONVIF
    // path.
    QTest::newRow("none: the sender") << QStringList{} << "192.168.1.64"
                                      << QUrl("http://192.168.1.64/onvif/device_service");
}

void TestOnvifMessages::discoveredDevice()
{
    QFETCH(QStringList, serviceAddresses);
    QFETCH(QString, sender);
    QFETCH(QUrl, deviceService);

    // The match is filled in by hand, so this tests the choice of address without any XML or
    // network.
    DiscoveryMessages::ProbeMatch match;
    match.endpoint = QStringLiteral("urn:a");
    match.serviceAddresses = serviceAddresses;
    match.scopes = QStringList{ "onvif://www.onvif.org/name/Porch" };
    const DiscoveredDevice device = DiscoveredDevice::from(match, sender);
    QCOMPARE(device.deviceService, deviceService);
    // The host shown to the user has to be the host of the address that will be called.
    QCOMPARE(device.host, deviceService.host());
    QCOMPARE(device.name, "Porch");
}

// An empty optional as the expected value means that the text is refused. Nothing is repaired by
// guessing, apart from spaces around the text.
void TestOnvifMessages::hostAndPort_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<OptionalHostAndPort>("expected");

    using H = DeviceAddress::HostAndPort;
    // The outer spaces are removed, and the port comes from the default of 80 that the test
    // passes.
    QTest::newRow("host") << " cam.local " << OptionalHostAndPort(H{ "cam.local", 80 });
    QTest::newRow("IPv4 and port") << "192.168.1.64:8000" << OptionalHostAndPort(H{ "192.168.1.64", 8000 });
    // The brackets only mark where the address ends and are not part of the host.
    QTest::newRow("IPv6") << "[fe80::1]" << OptionalHostAndPort(H{ "fe80::1", 80 });
    QTest::newRow("IPv6 and port") << "[::1]:3702" << OptionalHostAndPort(H{ "::1", 3702 });
    QTest::newRow("port 0") << "cam:0" << OptionalHostAndPort();
    // 65536 is one more than 16 bits can hold and would turn into 0 if it were simply cut to size.
    QTest::newRow("port too big") << "cam:65536" << OptionalHostAndPort();
    // Many number parsers would read "+80" as 80, so the sign has to be refused separately.
    QTest::newRow("signed port") << "cam:+80" << OptionalHostAndPort();
    QTest::newRow("empty port") << "cam:" << OptionalHostAndPort();
    // Without brackets it is unclear whether the last part is a port: this could be read as the
    // host "fe80:" with port 1.
    QTest::newRow("bare IPv6") << "fe80::1" << OptionalHostAndPort();
    QTest::newRow("unclosed bracket") << "[::1:80" << OptionalHostAndPort();
    // Brackets are reserved for IPv6 addresses, so a name inside them is refused even with a good
    // port behind it.
    QTest::newRow("not IPv6 in brackets") << "[cam]:80" << OptionalHostAndPort();
    QTest::newRow("space inside") << "my cam" << OptionalHostAndPort();
    // Full URLs are not for this function; deviceService() takes those.
    QTest::newRow("a URL") << "rtsp://cam/" << OptionalHostAndPort();
    QTest::newRow("empty") << "  " << OptionalHostAndPort();
}

void TestOnvifMessages::hostAndPort()
{
    QFETCH(QString, text);
    QFETCH(OptionalHostAndPort, expected);

    QCOMPARE(DeviceAddress::hostAndPort(text, 80), expected);
}

void TestOnvifMessages::deviceService_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QUrl>("expected");

    QTest::newRow("host") << "192.168.1.64" << QUrl("http://192.168.1.64/onvif/device_service");
    QTest::newRow("host and port") << "cam.local:8000" << QUrl("http://cam.local:8000/onvif/device_service");
    // Port 80 is the default for http and is left out. QUrl treats an address with the port
    // written out as different from one without it, so this decides whether the two compare equal.
    QTest::newRow("port 80 given") << "cam:80" << QUrl("http://cam/onvif/device_service");
    QTest::newRow("IPv6") << "[fe80::1]:81" << QUrl("http://[fe80::1]:81/onvif/device_service");
    // A path that was typed is trusted as it stands, since not every camera uses the usual one.
    QTest::newRow("URL with a path") << "http://cam:81/onvif/services" << QUrl("http://cam:81/onvif/services");
    // A lone slash counts as no path, so the usual one is filled in. The scheme is accepted in
    // capitals and comes out in small letters.
    QTest::newRow("URL without a path") << "HTTP://cam/" << QUrl("http://cam/onvif/device_service");
    // A stream address does not lead to the device service, so it is refused and not converted.
    QTest::newRow("RTSP URL") << "rtsp://cam/stream" << QUrl();
    QTest::newRow("nothing") << "" << QUrl();
}

void TestOnvifMessages::deviceService()
{
    QFETCH(QString, typed);
    QFETCH(QUrl, expected);

    QCOMPARE(DeviceAddress::deviceService(typed).value_or(QUrl()), expected);
}

// A camera behind address translation names its private address, which cannot be reached from
// outside, so the host is replaced by the one that was asked. With keepPort the named port stays;
// without it the asked port is taken as well.
void TestOnvifMessages::onAskedHost_data()
{
    QTest::addColumn<QUrl>("named");
    QTest::addColumn<bool>("keepPort");
    QTest::addColumn<QUrl>("expected");

    QTest::newRow("same host") << QUrl("rtsp://203.0.113.5:554/live?x=1") << true
                               << QUrl("rtsp://203.0.113.5:554/live?x=1");
    // Only the host changes: user name, port, path and query all stay as the camera gave them.
    QTest::newRow("stream on a private address")
        << QUrl("rtsp://user@192.168.1.64:10554/Streaming/Channels/101?a=b") << true
        << QUrl("rtsp://user@203.0.113.5:10554/Streaming/Channels/101?a=b");
    // The address has no port, and keeping that means adding none. The 8080 of the asked service
    // must not turn up in a stream address.
    QTest::newRow("stream on the default port")
        << QUrl("rtsp://10.1.1.1/live") << true << QUrl("rtsp://203.0.113.5/live");
    // The service is reached through the same port as the device service, so the asked 8080 is put
    // in although the camera named no port.
    QTest::newRow("service on a private address")
        << QUrl("http://192.168.1.64/onvif/Media") << false << QUrl("http://203.0.113.5:8080/onvif/Media");
}

void TestOnvifMessages::onAskedHost()
{
    QFETCH(QUrl, named);
    QFETCH(bool, keepPort);
    QFETCH(QUrl, expected);

    QCOMPARE(DeviceAddress::onAskedHost(named, QUrl("http://203.0.113.5:8080/onvif/device_service"), keepPort),
             expected);
}

// These tests turn texts into values and wait for no signals, so they run without an application
// object or an event loop.
QTEST_APPLESS_MAIN(TestOnvifMessages)
#include "tst_onvif_messages.moc"
