#include "onvif/EventRequests.h"

#include "onvif/ReferenceParameters.h"
#include "onvif/SoapSecurity.h"

#include <QXmlStreamWriter>

namespace EventRequests {

namespace {

using SoapSecurity::soapNamespace;
const QString eventsNamespace = QStringLiteral("http://www.onvif.org/ver10/events/wsdl");
const QString notificationNamespace = QStringLiteral("http://docs.oasis-open.org/wsn/b-2");
const QString addressingNamespace = QStringLiteral("http://www.w3.org/2005/08/addressing");

QString duration(int seconds)
{
    return QStringLiteral("PT%1S").arg(seconds);
}

void writeHeader(QXmlStreamWriter &xml, const Request &request, const std::optional<UsernameToken> &token,
                 const QString &messageId)
{
    xml.writeStartElement(soapNamespace, QStringLiteral("Header"));
    if (token)
        SoapSecurity::writeSecurity(xml, *token);
    xml.writeTextElement(addressingNamespace, QStringLiteral("Action"), action(request.call));
    xml.writeTextElement(addressingNamespace, QStringLiteral("MessageID"), messageId);
    xml.writeTextElement(addressingNamespace, QStringLiteral("To"), request.target.address);
    ReferenceParameters::write(xml, request.target.referenceParameters);
    xml.writeEndElement();
}

void writeBody(QXmlStreamWriter &xml, const Request &request)
{
    xml.writeStartElement(soapNamespace, QStringLiteral("Body"));
    switch (request.call) {
    case Call::createPullPoint:
        xml.writeStartElement(eventsNamespace, name(request.call));
        xml.writeTextElement(eventsNamespace, QStringLiteral("InitialTerminationTime"), duration(request.seconds));
        break;
    case Call::pullMessages:
        xml.writeStartElement(eventsNamespace, name(request.call));
        xml.writeTextElement(eventsNamespace, QStringLiteral("Timeout"), duration(request.seconds));
        xml.writeTextElement(eventsNamespace, QStringLiteral("MessageLimit"), QString::number(request.messageLimit));
        break;
    case Call::renew:
        xml.writeStartElement(notificationNamespace, name(request.call));
        xml.writeTextElement(notificationNamespace, QStringLiteral("TerminationTime"), duration(request.seconds));
        break;
    case Call::unsubscribe:
        xml.writeStartElement(notificationNamespace, name(request.call));
        break;
    }
    xml.writeEndElement();
    xml.writeEndElement();
}

} // namespace

QString name(Call call)
{
    switch (call) {
    case Call::createPullPoint:
        return QStringLiteral("CreatePullPointSubscription");
    case Call::pullMessages:
        return QStringLiteral("PullMessages");
    case Call::renew:
        return QStringLiteral("Renew");
    case Call::unsubscribe:
        return QStringLiteral("Unsubscribe");
    }
    Q_UNREACHABLE();
}

QString action(Call call)
{
    switch (call) {
    case Call::createPullPoint:
        return eventsNamespace + QStringLiteral("/EventPortType/CreatePullPointSubscriptionRequest");
    case Call::pullMessages:
        return eventsNamespace + QStringLiteral("/PullPointSubscription/PullMessagesRequest");
    case Call::renew:
        return QStringLiteral("http://docs.oasis-open.org/wsn/bw-2/SubscriptionManager/RenewRequest");
    case Call::unsubscribe:
        return QStringLiteral("http://docs.oasis-open.org/wsn/bw-2/SubscriptionManager/UnsubscribeRequest");
    }
    Q_UNREACHABLE();
}

QByteArray envelope(const Request &request, const std::optional<UsernameToken> &token, const QString &messageId)
{
    QByteArray text;
    QXmlStreamWriter xml(&text);
    xml.writeStartDocument();
    xml.writeNamespace(soapNamespace, QStringLiteral("s"));
    xml.writeNamespace(addressingNamespace, QStringLiteral("wsa"));
    xml.writeNamespace(eventsNamespace, QStringLiteral("tev"));
    xml.writeNamespace(notificationNamespace, QStringLiteral("wsnt"));
    if (token)
        SoapSecurity::declareNamespaces(xml);
    xml.writeStartElement(soapNamespace, QStringLiteral("Envelope"));
    writeHeader(xml, request, token, messageId);
    writeBody(xml, request);
    xml.writeEndElement();
    xml.writeEndDocument();
    return text;
}

} // namespace EventRequests
