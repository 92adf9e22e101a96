#include "onvif/DiscoveryMessages.h"

#include "onvif/XmlTree.h"

#include <QRegularExpression>
#include <QXmlStreamWriter>

namespace DiscoveryMessages {

namespace {

const QString soapNamespace = QStringLiteral("http://www.w3.org/2003/05/soap-envelope");
const QString addressingNamespace = QStringLiteral("http://schemas.xmlsoap.org/ws/2004/08/addressing");
const QString discoveryNamespace = QStringLiteral("http://schemas.xmlsoap.org/ws/2005/04/discovery");

QStringList words(const XmlElement *element)
{
    if (!element)
        return {};
    return element->text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

bool answers(const XmlElement &envelope, const QString &messageID)
{
    const XmlElement *relatesTo = envelope.find({ u"Header", u"RelatesTo" });
    return !relatesTo || relatesTo->text == messageID;
}

} // namespace

QByteArray probe(const QString &messageID)
{
    QByteArray text;
    QXmlStreamWriter xml(&text);
    xml.writeStartDocument();
    xml.writeNamespace(soapNamespace, QStringLiteral("s"));
    xml.writeNamespace(addressingNamespace, QStringLiteral("a"));
    xml.writeNamespace(discoveryNamespace, QStringLiteral("d"));
    xml.writeNamespace(QStringLiteral("http://www.onvif.org/ver10/network/wsdl"), QStringLiteral("dn"));
    xml.writeNamespace(QStringLiteral("http://www.onvif.org/ver10/device/wsdl"), QStringLiteral("tds"));
    xml.writeStartElement(soapNamespace, QStringLiteral("Envelope"));
    xml.writeStartElement(soapNamespace, QStringLiteral("Header"));
    xml.writeStartElement(addressingNamespace, QStringLiteral("Action"));
    xml.writeAttribute(soapNamespace, QStringLiteral("mustUnderstand"), QStringLiteral("1"));
    xml.writeCharacters(discoveryNamespace + QStringLiteral("/Probe"));
    xml.writeEndElement();
    xml.writeTextElement(addressingNamespace, QStringLiteral("MessageID"), messageID);
    xml.writeStartElement(addressingNamespace, QStringLiteral("ReplyTo"));
    xml.writeTextElement(addressingNamespace, QStringLiteral("Address"),
                         addressingNamespace + QStringLiteral("/role/anonymous"));
    xml.writeEndElement();
    xml.writeStartElement(addressingNamespace, QStringLiteral("To"));
    xml.writeAttribute(soapNamespace, QStringLiteral("mustUnderstand"), QStringLiteral("1"));
    xml.writeCharacters(QStringLiteral("urn:schemas-xmlsoap-org:ws:2005:04:discovery"));
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeStartElement(soapNamespace, QStringLiteral("Body"));
    xml.writeStartElement(discoveryNamespace, QStringLiteral("Probe"));
    xml.writeTextElement(discoveryNamespace, QStringLiteral("Types"),
                         QStringLiteral("dn:NetworkVideoTransmitter tds:Device"));
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return text;
}

QList<ProbeMatch> probeMatches(QStringView message, const QString &messageID)
{
    const std::optional<XmlElement> envelope = XmlTree::parse(message);
    if (!envelope || envelope->name != u"Envelope" || !answers(*envelope, messageID))
        return {};
    const XmlElement *matches = envelope->find({ u"Body", u"ProbeMatches" });
    if (!matches)
        return {};
    QList<ProbeMatch> found;
    for (const XmlElement *element : matches->childrenNamed(u"ProbeMatch")) {
        ProbeMatch match;
        if (const XmlElement *address = element->find({ u"EndpointReference", u"Address" }))
            match.endpoint = address->text;
        if (match.endpoint.isEmpty())
            continue;
        match.types = words(element->child(u"Types"));
        match.scopes = words(element->child(u"Scopes"));
        match.serviceAddresses = words(element->child(u"XAddrs"));
        found.append(match);
    }
    return found;
}

} // namespace DiscoveryMessages
