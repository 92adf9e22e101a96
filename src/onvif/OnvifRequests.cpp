#include "onvif/OnvifRequests.h"

#include <QXmlStreamWriter>

namespace OnvifRequests {

namespace {

const QString soapNamespace = QStringLiteral("http://www.w3.org/2003/05/soap-envelope");
const QString deviceNamespace = QStringLiteral("http://www.onvif.org/ver10/device/wsdl");
const QString mediaNamespace = QStringLiteral("http://www.onvif.org/ver10/media/wsdl");
const QString schemaNamespace = QStringLiteral("http://www.onvif.org/ver10/schema");
const QString securityNamespace =
    QStringLiteral("http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd");
const QString utilityNamespace =
    QStringLiteral("http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd");
const QString passwordDigestType =
    QStringLiteral("http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordDigest");
const QString base64EncodingType =
    QStringLiteral("http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-message-security-1.0#Base64Binary");

bool isMediaCall(Call call)
{
    return call == Call::profiles || call == Call::streamUri;
}

void writeSecurityHeader(QXmlStreamWriter &xml, const UsernameToken &token)
{
    xml.writeStartElement(soapNamespace, QStringLiteral("Header"));
    xml.writeStartElement(securityNamespace, QStringLiteral("Security"));
    xml.writeAttribute(soapNamespace, QStringLiteral("mustUnderstand"), QStringLiteral("1"));
    xml.writeStartElement(securityNamespace, QStringLiteral("UsernameToken"));
    xml.writeTextElement(securityNamespace, QStringLiteral("Username"), token.username);
    xml.writeStartElement(securityNamespace, QStringLiteral("Password"));
    xml.writeAttribute(QStringLiteral("Type"), passwordDigestType);
    xml.writeCharacters(QString::fromLatin1(token.passwordDigest));
    xml.writeEndElement();
    xml.writeStartElement(securityNamespace, QStringLiteral("Nonce"));
    xml.writeAttribute(QStringLiteral("EncodingType"), base64EncodingType);
    xml.writeCharacters(QString::fromLatin1(token.nonce));
    xml.writeEndElement();
    xml.writeTextElement(utilityNamespace, QStringLiteral("Created"), token.created);
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndElement();
}

void writeStreamUriRequest(QXmlStreamWriter &xml, const QString &profileToken)
{
    xml.writeStartElement(mediaNamespace, QStringLiteral("StreamSetup"));
    xml.writeTextElement(schemaNamespace, QStringLiteral("Stream"), QStringLiteral("RTP-Unicast"));
    xml.writeStartElement(schemaNamespace, QStringLiteral("Transport"));
    xml.writeTextElement(schemaNamespace, QStringLiteral("Protocol"), QStringLiteral("RTSP"));
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeTextElement(mediaNamespace, QStringLiteral("ProfileToken"), profileToken);
}

void writeBody(QXmlStreamWriter &xml, Call call, const QString &profileToken)
{
    const QString callNamespace = isMediaCall(call) ? mediaNamespace : deviceNamespace;
    xml.writeStartElement(soapNamespace, QStringLiteral("Body"));
    xml.writeStartElement(callNamespace, name(call));
    if (call == Call::capabilities)
        xml.writeTextElement(deviceNamespace, QStringLiteral("Category"), QStringLiteral("All"));
    else if (call == Call::services)
        xml.writeTextElement(deviceNamespace, QStringLiteral("IncludeCapability"), QStringLiteral("false"));
    else if (call == Call::streamUri)
        writeStreamUriRequest(xml, profileToken);
    xml.writeEndElement();
    xml.writeEndElement();
}

} // namespace

QString name(Call call)
{
    switch (call) {
    case Call::systemDateAndTime:
        return QStringLiteral("GetSystemDateAndTime");
    case Call::capabilities:
        return QStringLiteral("GetCapabilities");
    case Call::services:
        return QStringLiteral("GetServices");
    case Call::scopes:
        return QStringLiteral("GetScopes");
    case Call::profiles:
        return QStringLiteral("GetProfiles");
    case Call::streamUri:
        return QStringLiteral("GetStreamUri");
    }
    Q_UNREACHABLE();
}

QString action(Call call)
{
    return (isMediaCall(call) ? mediaNamespace : deviceNamespace) + QLatin1Char('/') + name(call);
}

QByteArray envelope(Call call, const std::optional<UsernameToken> &token, const QString &profileToken)
{
    QByteArray text;
    QXmlStreamWriter xml(&text);
    xml.writeStartDocument();
    xml.writeNamespace(soapNamespace, QStringLiteral("s"));
    xml.writeNamespace(deviceNamespace, QStringLiteral("tds"));
    xml.writeNamespace(mediaNamespace, QStringLiteral("trt"));
    xml.writeNamespace(schemaNamespace, QStringLiteral("tt"));
    if (token) {
        xml.writeNamespace(securityNamespace, QStringLiteral("wsse"));
        xml.writeNamespace(utilityNamespace, QStringLiteral("wsu"));
    }
    xml.writeStartElement(soapNamespace, QStringLiteral("Envelope"));
    if (token)
        writeSecurityHeader(xml, *token);
    writeBody(xml, call, profileToken);
    xml.writeEndElement();
    xml.writeEndDocument();
    return text;
}

} // namespace OnvifRequests
