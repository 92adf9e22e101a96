// The ONVIF events texts: the pull-point requests as a camera reads them,
// with the subscription's reference parameters sent back as they came; the
// answers of real firmwares (and hostile ones) read within their bounds;
// which messages start motion, a person or a vehicle; and when to renew
// and retry.

#include "onvif/EventAnswers.h"
#include "onvif/EventRequests.h"
#include "onvif/EventSchedule.h"
#include "onvif/MotionRules.h"
#include "onvif/OnvifAnswers.h"

#include <QFile>
#include <QTest>
#include <QXmlStreamReader>

using EventRequests::Call;
using MotionRules::Start;
using OnvifEvents::Lifetime;
using OnvifEvents::Message;
using OnvifEvents::PropertyOperation;
using OnvifEvents::SimpleItem;
using OptionalText = std::optional<QString>;
using OptionalTime = std::optional<QDateTime>;

Q_DECLARE_METATYPE(Call)
Q_DECLARE_METATYPE(Start)
Q_DECLARE_METATYPE(Lifetime)

namespace {

QString fixture(const QString &name)
{
    QFile file(QStringLiteral(TOVLANE_FIXTURES "/onvif/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return QString::fromUtf8(file.readAll());
}

QString envelope(const QString &body)
{
    return QStringLiteral("<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
                          "xmlns:x=\"urn:x\"><s:Body>%1</s:Body></s:Envelope>")
        .arg(body);
}

QDateTime utc(const QString &text)
{
    return QDateTime::fromString(text, Qt::ISODateWithMs).toUTC();
}

// Each element of a document as a namespace-aware reader (a camera's) sees
// it: "{namespace}name" and its text, then one "@{namespace}name=value" per attribute.
QStringList qualifiedElements(const QByteArray &document)
{
    QStringList elements;
    QXmlStreamReader reader(document);
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            elements << QStringLiteral("{%1}%2").arg(reader.namespaceUri(), reader.name());
            const QXmlStreamAttributes attributes = reader.attributes();
            for (const QXmlStreamAttribute &attribute : attributes)
                elements
                    << QStringLiteral("@{%1}%2=%3").arg(attribute.namespaceUri(), attribute.name(), attribute.value());
        } else if (token == QXmlStreamReader::Characters && !reader.isWhitespace()) {
            elements << reader.text().toString();
        }
    }
    if (reader.hasError())
        elements << QStringLiteral("error: ") + reader.errorString();
    return elements;
}

// The text right after the element named, or "(missing)".
QString textAfter(const QStringList &elements, const QString &qualifiedName)
{
    const qsizetype at = elements.indexOf(qualifiedName);
    return at < 0 ? QStringLiteral("(missing)") : elements.value(at + 1);
}

const QString wsa = QStringLiteral("{http://www.w3.org/2005/08/addressing}");
const QString tev = QStringLiteral("{http://www.onvif.org/ver10/events/wsdl}");
const QString wsnt = QStringLiteral("{http://docs.oasis-open.org/wsn/b-2}");

QString notification(const QString &topic, const QString &operation, const QString &data)
{
    return QStringLiteral("<NotificationMessage><Topic>%1</Topic><Message><Message UtcTime=\"2024-01-01T00:00:00Z\"%2>"
                          "<Data>%3</Data></Message></Message></NotificationMessage>")
        .arg(topic, operation.isEmpty() ? QString() : QStringLiteral(" PropertyOperation=\"%1\"").arg(operation), data);
}

QString pullAnswer(const QString &notifications)
{
    return envelope(QStringLiteral("<PullMessagesResponse><CurrentTime>2024-01-01T00:00:00Z</CurrentTime>"
                                   "<TerminationTime>2024-01-01T00:01:00Z</TerminationTime>%1</PullMessagesResponse>")
                        .arg(notifications));
}

QString item(const QString &name, const QString &value)
{
    return QStringLiteral("<SimpleItem Name=\"%1\" Value=\"%2\"/>").arg(name, value);
}

} // namespace

class TestOnvifEvents : public QObject {
    Q_OBJECT
private slots:
    void requestsReadAsCamerasReadThem_data();
    void requestsReadAsCamerasReadThem();
    void referenceParametersGoBackAsTheyCame_data();
    void referenceParametersGoBackAsTheyCame();
    void eventsAddress();
    void subscription_data();
    void subscription();
    void renewed();
    void pulledMessages();
    void pulledWithinBounds();
    void hostileAnswersGiveNothing_data();
    void hostileAnswersGiveNothing();
    void subscriptionFaults_data();
    void subscriptionFaults();
    void dateTime_data();
    void dateTime();
    void motionStarts_data();
    void motionStarts();
    void renewAfter_data();
    void renewAfter();
    void retryAfter();
};

void TestOnvifEvents::requestsReadAsCamerasReadThem_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("parameters"); // element, text, ...

    QTest::newRow("create pull point")
        << Call::createPullPoint << tev + "CreatePullPointSubscription"
        << "http://www.onvif.org/ver10/events/wsdl/EventPortType/CreatePullPointSubscriptionRequest"
        << QStringList{ tev + "InitialTerminationTime", "PT60S" };
    QTest::newRow("pull messages") << Call::pullMessages << tev + "PullMessages"
                                   << "http://www.onvif.org/ver10/events/wsdl/PullPointSubscription/PullMessagesRequest"
                                   << QStringList{ tev + "Timeout", "PT60S", tev + "MessageLimit", "16" };
    QTest::newRow("renew") << Call::renew << wsnt + "Renew"
                           << "http://docs.oasis-open.org/wsn/bw-2/SubscriptionManager/RenewRequest"
                           << QStringList{ wsnt + "TerminationTime", "PT60S" };
    QTest::newRow("unsubscribe") << Call::unsubscribe << wsnt + "Unsubscribe"
                                 << "http://docs.oasis-open.org/wsn/bw-2/SubscriptionManager/UnsubscribeRequest"
                                 << QStringList();
}

void TestOnvifEvents::requestsReadAsCamerasReadThem()
{
    QFETCH(Call, call);
    QFETCH(QString, operation);
    QFETCH(QString, action);
    QFETCH(QStringList, parameters);

    const QString address = QStringLiteral("http://192.168.1.64/onvif/Events/PullSubManager_1?a=1&b=2");
    const UsernameToken token = UsernameToken::make("admin", "pw", "0123456789abcdef", QDateTime::currentDateTimeUtc());
    const EventRequests::Request request{ call, { address, {} }, 60, 16 };
    const QStringList elements =
        qualifiedElements(EventRequests::envelope(request, token, "urn:uuid:6a0e2f0c-6d7a-4c1e-9b1a-1f0e8d7c6b5a"));

    QCOMPARE(EventRequests::action(call), action);
    QCOMPARE(textAfter(elements, wsa + "Action"), action);
    QCOMPARE(textAfter(elements, wsa + "To"), address);
    QCOMPARE(textAfter(elements, wsa + "MessageID"), "urn:uuid:6a0e2f0c-6d7a-4c1e-9b1a-1f0e8d7c6b5a");
    QVERIFY(elements.contains(
        "{http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd}UsernameToken"));
    const qsizetype body = elements.indexOf("{http://www.w3.org/2003/05/soap-envelope}Body");
    QVERIFY(body > 0);
    QCOMPARE(elements.mid(body + 1), QStringList{ operation } + parameters);
}

void TestOnvifEvents::referenceParametersGoBackAsTheyCame_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("headers"); // what follows wsa:To in the request

    QTest::newRow("Axis") << fixture("axis-create-pull-point.xml")
                          << QStringList{ "{http://www.axis.com/2009/event}SubscriptionId",
                                          "uuid:2d9d1a18-6b41-4a3b-8f5e-6bb1b3c5e5a1" };
    // Prefixes declared on the envelope, on the element and by default;
    // attributes, nesting and text to escape.
    QTest::newRow("namespaces, attributes, nesting")
        << envelope("<CreatePullPointSubscriptionResponse><SubscriptionReference><Address>http://a/s</Address>"
                    "<ReferenceParameters><x:Id x:kind=\"pull\">7&amp;8</x:Id><y:Outer xmlns:y=\"urn:y\"><y:Inner>"
                    "<x:Leaf/></y:Inner></y:Outer><Plain xmlns=\"urn:d\">3</Plain></ReferenceParameters>"
                    "</SubscriptionReference></CreatePullPointSubscriptionResponse>")
        << QStringList{ "{urn:x}Id",    "@{urn:x}kind=pull", "7&8",          "{urn:y}Outer",
                        "{urn:y}Inner", "{urn:x}Leaf",       "{urn:d}Plain", "3" };
    QTest::newRow("none") << fixture("hikvision-create-pull-point.xml") << QStringList();
}

// Some cameras tell subscriptions apart by these headers alone: without them
// every request about the subscription is refused.
void TestOnvifEvents::referenceParametersGoBackAsTheyCame()
{
    QFETCH(QString, answer);
    QFETCH(QStringList, headers);

    const std::optional<OnvifEvents::Subscription> subscription = EventAnswers::subscription(answer);
    QVERIFY(subscription);
    const EventRequests::Request request{ Call::pullMessages, subscription->reference, 30, 16 };
    const QStringList elements = qualifiedElements(EventRequests::envelope(request, std::nullopt, "urn:uuid:1"));
    const qsizetype to = elements.indexOf(wsa + "To");
    const qsizetype body = elements.indexOf("{http://www.w3.org/2003/05/soap-envelope}Body");
    QVERIFY(to > 0 && body > to);
    QCOMPARE(elements.mid(to + 2, body - to - 2), headers);
}

void TestOnvifEvents::eventsAddress()
{
    QCOMPARE(EventAnswers::addressFromCapabilities(fixture("get-capabilities.xml")),
             OptionalText("http://192.168.1.64/onvif/Events"));
    QCOMPARE(EventAnswers::addressFromServices(fixture("get-services.xml")),
             OptionalText("http://10.0.0.7:8000/onvif/event_service"));
    QCOMPARE(EventAnswers::addressFromCapabilities(
                 envelope("<GetCapabilitiesResponse><Capabilities><Media><XAddr>http://a/</XAddr></Media>"
                          "<Events><XAddr></XAddr></Events></Capabilities></GetCapabilitiesResponse>")),
             OptionalText());
    QCOMPARE(EventAnswers::addressFromServices(fixture("get-capabilities.xml")), OptionalText());
}

void TestOnvifEvents::subscription_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("address"); // empty: no subscription read
    QTest::addColumn<OptionalTime>("currentTime");
    QTest::addColumn<OptionalTime>("terminationTime");

    QTest::newRow("Hikvision") << fixture("hikvision-create-pull-point.xml")
                               << "http://192.168.1.64/onvif/Events/PullSubManager_2024-02-29T23:59:58Z_3"
                               << OptionalTime(utc("2024-02-29T23:59:58Z"))
                               << OptionalTime(utc("2024-03-01T00:00:58Z"));
    QTest::newRow("Axis, milliseconds") << fixture("axis-create-pull-point.xml") << "http://192.168.0.90/onvif/services"
                                        << OptionalTime(utc("2024-06-01T12:00:00.512Z"))
                                        << OptionalTime(utc("2024-06-01T12:01:00.512Z"));
    QTest::newRow("no times") << envelope("<CreatePullPointSubscriptionResponse><SubscriptionReference>"
                                          "<Address>http://a/s</Address></SubscriptionReference>"
                                          "<TerminationTime>soon</TerminationTime>"
                                          "</CreatePullPointSubscriptionResponse>")
                              << "http://a/s" << OptionalTime() << OptionalTime();
    QTest::newRow("no address") << envelope("<CreatePullPointSubscriptionResponse><SubscriptionReference>"
                                            "</SubscriptionReference></CreatePullPointSubscriptionResponse>")
                                << "" << OptionalTime() << OptionalTime();
    const QString big = QStringLiteral("<x:Id>%1</x:Id>").arg(QString(OnvifEvents::maxReferenceParameters, 'a'));
    QTest::newRow("parameters over the bound")
        << envelope("<CreatePullPointSubscriptionResponse><SubscriptionReference><Address>http://a/s</Address>"
                    "<ReferenceParameters>"
                    + big + "</ReferenceParameters></SubscriptionReference></CreatePullPointSubscriptionResponse>")
        << "" << OptionalTime() << OptionalTime();
    QTest::newRow("a fault") << fixture("fault-resource-unknown.xml") << "" << OptionalTime() << OptionalTime();
}

void TestOnvifEvents::subscription()
{
    QFETCH(QString, answer);
    QFETCH(QString, address);
    QFETCH(OptionalTime, currentTime);
    QFETCH(OptionalTime, terminationTime);

    const std::optional<OnvifEvents::Subscription> read = EventAnswers::subscription(answer);
    QCOMPARE(read.has_value(), !address.isEmpty());
    if (!read)
        return;
    QCOMPARE(read->reference.address, address);
    QCOMPARE(read->lifetime.currentTime, currentTime);
    QCOMPARE(read->lifetime.terminationTime, terminationTime);
}

void TestOnvifEvents::renewed()
{
    const std::optional<Lifetime> read = EventAnswers::renewed(fixture("renew.xml"));
    QVERIFY(read);
    QCOMPARE(read->currentTime, OptionalTime(utc("2024-02-29T23:00:46Z")));
    QCOMPARE(read->terminationTime, OptionalTime(utc("2024-02-29T23:01:46Z")));
    QVERIFY(!EventAnswers::renewed(fixture("hikvision-create-pull-point.xml")));
}

void TestOnvifEvents::pulledMessages()
{
    const std::optional<OnvifEvents::Pulled> read = EventAnswers::pulled(fixture("hikvision-pull-messages.xml"));
    QVERIFY(read);
    QCOMPARE(read->lifetime.currentTime, OptionalTime(utc("2024-03-01T00:00:05Z")));
    QCOMPARE(read->lifetime.terminationTime, OptionalTime(utc("2024-03-01T00:00:58Z")));
    QCOMPARE(read->messages.size(), 2);
    const Message &changed = read->messages[1];
    QCOMPARE(changed.topic, "tns1:RuleEngine/CellMotionDetector/Motion");
    QCOMPARE(changed.topicPath, "RuleEngine/CellMotionDetector/Motion");
    QCOMPARE(read->messages[0].operation, PropertyOperation::initialized);
    QCOMPARE(changed.operation, PropertyOperation::changed);
    QCOMPARE(changed.utcTime, utc("2024-03-01T00:00:04Z"));
    QCOMPARE(changed.source,
             (QList<SimpleItem>{ { "VideoSourceConfigurationToken", "VideoSourceToken" },
                                 { "VideoAnalyticsConfigurationToken", "VideoAnalyticsToken" },
                                 { "Rule", "MyMotionDetectorRule" } }));
    QCOMPARE(changed.data, (QList<SimpleItem>{ { "IsMotion", "true" } }));

    // Dahua's Key items are neither source nor data.
    const std::optional<OnvifEvents::Pulled> dahua = EventAnswers::pulled(fixture("dahua-pull-messages.xml"));
    QVERIFY(dahua);
    QCOMPARE(dahua->messages.size(), 2);
    QCOMPARE(dahua->messages[0].data, (QList<SimpleItem>{ { "IsInside", "true" } }));
    QCOMPARE(dahua->messages[0].source.size(), 3);

    const std::optional<OnvifEvents::Pulled> none =
        EventAnswers::pulled(envelope("<PullMessagesResponse></PullMessagesResponse>"));
    QVERIFY(none && none->messages.isEmpty() && !none->lifetime.currentTime);
}

// A camera's answer cannot make Tovlane keep more than the bounds.
void TestOnvifEvents::pulledWithinBounds()
{
    QString items;
    for (int i = 0; i < OnvifEvents::maxItems + 4; ++i)
        items += item(QStringLiteral("Item%1").arg(i), "1");
    const QString longText(OnvifEvents::maxText + 1, 'x');
    const QString notifications = notification("tns1:A", "Changed", items)
        + notification("tns1:B", "Changed", item("Long", longText) + item(longText, "1") + item("", "1"))
        + notification("tns1:" + longText, "Changed", item("Kept", "no"))
        + notification("tns1:C", "Changed", "").repeated(OnvifEvents::maxMessages + 5);
    const std::optional<OnvifEvents::Pulled> read = EventAnswers::pulled(pullAnswer(notifications));
    QVERIFY(read);
    QCOMPARE(read->messages.size(), OnvifEvents::maxMessages);
    QCOMPARE(read->messages[0].data.size(), OnvifEvents::maxItems);
    QCOMPARE(read->messages[0].data.last().name, QStringLiteral("Item%1").arg(OnvifEvents::maxItems - 1));
    QCOMPARE(read->messages[1].data.size(), 0);
    QCOMPARE(read->messages[2].topic, "tns1:C");
}

void TestOnvifEvents::hostileAnswersGiveNothing_data()
{
    QTest::addColumn<QString>("answer");

    const QString pulled = fixture("hikvision-pull-messages.xml");
    QTest::newRow("entity expansion")
        << "<?xml version=\"1.0\"?><!DOCTYPE e [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]>"
            + envelope("<PullMessagesResponse>" + notification("&b;", "", "") + "</PullMessagesResponse>");
    QTest::newRow("deep nesting") << envelope("<PullMessagesResponse>" + QString("<a>").repeated(100)
                                              + QString("</a>").repeated(100) + "</PullMessagesResponse>");
    QTest::newRow("cut short") << pulled.chopped(40);
    QTest::newRow("two roots") << pulled + "<x/>";
    QTest::newRow("HTML") << "<html><body>PullMessagesResponse</body></html>";
    QTest::newRow("nothing") << "";
}

void TestOnvifEvents::hostileAnswersGiveNothing()
{
    QFETCH(QString, answer);

    QVERIFY(!EventAnswers::pulled(answer));
    QVERIFY(!EventAnswers::subscription(
        QString(answer).replace("PullMessagesResponse", "CreatePullPointSubscriptionResponse")));
    QVERIFY(!EventAnswers::renewed(answer));
    QVERIFY(!EventAnswers::addressFromCapabilities(answer));
}

void TestOnvifEvents::subscriptionFaults_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("refusesCredentials");

    QTest::newRow("resource unknown") << fixture("fault-resource-unknown.xml") << false;
    QTest::newRow("invalid argument value")
        << envelope("<s:Fault><s:Code><s:Value>s:Sender</s:Value><s:Subcode><s:Value>ter:InvalidArgVal</s:Value>"
                    "<s:Subcode><s:Value>ter:InvalidTerminationTime</s:Value></s:Subcode></s:Subcode></s:Code>"
                    "<s:Reason><s:Text>no such subscription</s:Text></s:Reason></s:Fault>")
        << false;
    QTest::newRow("SOAP 1.1") << envelope("<s:Fault><faultcode>SOAP-ENV:Client</faultcode>"
                                          "<faultstring>Subscription not found</faultstring></s:Fault>")
                              << false;
    QTest::newRow("not authorized") << fixture("fault-not-authorized.xml") << true;
}

// Any fault on a subscription's request ends it, unless it refuses the credentials.
void TestOnvifEvents::subscriptionFaults()
{
    QFETCH(QString, answer);
    QFETCH(bool, refusesCredentials);

    const std::optional<OnvifAnswers::Fault> fault = OnvifAnswers::fault(answer);
    QVERIFY(fault);
    QCOMPARE(fault->refusesCredentials(), refusesCredentials);
    QVERIFY(!EventAnswers::pulled(answer) && !EventAnswers::renewed(answer));
}

void TestOnvifEvents::dateTime_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<OptionalTime>("expected");

    const OptionalTime noon = utc("2024-06-01T12:00:00Z");
    QTest::newRow("UTC") << "2024-06-01T12:00:00Z" << noon;
    QTest::newRow("milliseconds") << "2024-06-01T12:00:00.250Z" << OptionalTime(noon->addMSecs(250));
    QTest::newRow("offset") << "2024-06-01T14:00:00+02:00" << noon;
    QTest::newRow("no zone, taken as UTC") << "2024-06-01T12:00:00" << noon;
    QTest::newRow("date only") << "2024-06-01" << OptionalTime();
    QTest::newRow("garbage") << "soon" << OptionalTime();
    QTest::newRow("over long") << "2024-06-01T12:00:00" + QString(40, '0') + "Z" << OptionalTime();
}

void TestOnvifEvents::dateTime()
{
    QFETCH(QString, text);
    QFETCH(OptionalTime, expected);

    const OptionalTime read = EventAnswers::dateTime(text);
    QCOMPARE(read, expected);
    QVERIFY(!read || read->timeSpec() == Qt::UTC);
}

void TestOnvifEvents::motionStarts_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QList<Start>>("starts"); // one per message

    QTest::newRow("Hikvision: the state at subscribing, then motion")
        << fixture("hikvision-pull-messages.xml") << QList<Start>{ Start::none, Start::motion };
    QTest::newRow("Dahua: intrusion, then motion")
        << fixture("dahua-pull-messages.xml") << QList<Start>{ Start::none, Start::motion };
    QTest::newRow("Axis: motion alarm \"1\", object analytics outside the rule engine")
        << fixture("axis-pull-messages.xml") << QList<Start>{ Start::motion, Start::none };
    QTest::newRow("Reolink: people, vehicle, no face, motion \"TRUE\"")
        << fixture("reolink-pull-messages.xml")
        << QList<Start>{ Start::person, Start::vehicle, Start::none, Start::motion };

    const QString motion = QStringLiteral("tns1:RuleEngine/CellMotionDetector/Motion");
    QTest::newRow("motion ends, deleted, no operation") << pullAnswer(
        notification(motion, "Changed", item("IsMotion", "false"))
        + notification(motion, "Deleted", item("IsMotion", "true")) + notification(motion, "", item("IsMotion", "1")))
                                                        << QList<Start>{ Start::none, Start::none, Start::motion };
    QTest::newRow("another data item, another prefix")
        << pullAnswer(notification(motion, "Changed", item("State", "true"))
                      + notification("ns0:VideoSource/MotionAlarm", "Changed", item("State", " True "))
                      + notification("tns1:VideoSource/MotionAlarm", "Changed", item("State", "yes")))
        << QList<Start>{ Start::none, Start::motion, Start::none };
    QTest::newRow("detections named by the data item or the topic")
        << pullAnswer(notification("tns1:RuleEngine/ObjectDetector/Object", "Changed", item("IsHuman", "true"))
                      + notification("tns1:RuleEngine/tnsvendor:CarDetector/Car", "Changed", item("Active", "1"))
                      + notification("tns1:RuleEngine/PeopleDetector/People", "Initialized", item("State", "true"))
                      + notification("tns1:RuleEngine/PeopleDetector/People", "Changed", item("State", "false"))
                      + notification("tns1:Device/Trigger/HumanInput", "Changed", item("State", "true")))
        << QList<Start>{ Start::person, Start::vehicle, Start::none, Start::none, Start::none };
}

void TestOnvifEvents::motionStarts()
{
    QFETCH(QString, answer);
    QFETCH(QList<Start>, starts);

    const std::optional<OnvifEvents::Pulled> read = EventAnswers::pulled(answer);
    QVERIFY(read);
    QList<Start> found;
    for (const Message &message : read->messages)
        found << MotionRules::start(message);
    QCOMPARE(found, starts);
}

void TestOnvifEvents::renewAfter_data()
{
    QTest::addColumn<Lifetime>("lifetime");
    QTest::addColumn<int>("askedSeconds");
    QTest::addColumn<int>("renewAfterMs");

    // The local clock is not looked at: the camera's two times are a year off it.
    const QDateTime now = utc("2023-03-01T10:00:00Z");
    QTest::newRow("a minute: 80 %") << Lifetime{ now, now.addSecs(60) } << 60 << 48000;
    QTest::newRow("20 s: 10 s before") << Lifetime{ now, now.addSecs(20) } << 60 << 10000;
    QTest::newRow("3 s: half way") << Lifetime{ now, now.addSecs(3) } << 60 << 1500;
    QTest::newRow("ended already") << Lifetime{ now, now.addSecs(-5) } << 60 << 0;
    QTest::newRow("a year: a day at most") << Lifetime{ now, now.addYears(1) } << 60 << 69120000;
    QTest::newRow("no current time: as asked") << Lifetime{ std::nullopt, now.addSecs(20) } << 60 << 48000;
}

void TestOnvifEvents::renewAfter()
{
    QFETCH(Lifetime, lifetime);
    QFETCH(int, askedSeconds);
    QFETCH(int, renewAfterMs);

    QCOMPARE(EventSchedule::renewAfterMs(lifetime, askedSeconds), renewAfterMs);
}

void TestOnvifEvents::retryAfter()
{
    QList<int> delays;
    for (int failures = 0; failures < 7; ++failures)
        delays << EventSchedule::retryAfterMs(failures);
    QCOMPARE(delays, (QList<int>{ 1000, 2000, 4000, 8000, 15000, 15000, 15000 }));
}

QTEST_GUILESS_MAIN(TestOnvifEvents)
#include "tst_onvif_events.moc"
