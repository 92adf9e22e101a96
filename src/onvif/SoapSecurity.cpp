#include "onvif/SoapSecurity.h"

#include <QXmlStreamWriter>

namespace SoapSecurity {

namespace {

const QString securityNamespace =
    QStringLiteral("http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd");
const QString utilityNamespace =
    QStringLiteral("http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd");
const QString passwordDigestType =
    QStringLiteral("http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordDigest");
const QString base64EncodingType =
    QStringLiteral("http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-message-security-1.0#Base64Binary");

} // namespace

void declareNamespaces(QXmlStreamWriter &xml)
{
    xml.writeNamespace(securityNamespace, QStringLiteral("wsse"));
    xml.writeNamespace(utilityNamespace, QStringLiteral("wsu"));
}

void writeSecurity(QXmlStreamWriter &xml, const UsernameToken &token)
{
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
}

} // namespace SoapSecurity
