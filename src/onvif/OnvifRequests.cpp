#include "onvif/OnvifRequests.h"

#include "onvif/SoapSecurity.h"

#include <QXmlStreamWriter>

namespace OnvifRequests {

namespace {

using SoapSecurity::soapNamespace;
const QString deviceNamespace = QStringLiteral("http://www.onvif.org/ver10/device/wsdl");
const QString mediaNamespace = QStringLiteral("http://www.onvif.org/ver10/media/wsdl");
const QString schemaNamespace = QStringLiteral("http://www.onvif.org/ver10/schema");

bool isMediaCall(Call call)
{
    return call == Call::profiles || call == Call::streamUri;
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
    if (token)
        SoapSecurity::declareNamespaces(xml);
    xml.writeStartElement(soapNamespace, QStringLiteral("Envelope"));
    if (token) {
        xml.writeStartElement(soapNamespace, QStringLiteral("Header"));
        SoapSecurity::writeSecurity(xml, *token);
        xml.writeEndElement();
    }
    writeBody(xml, call, profileToken);
    xml.writeEndElement();
    xml.writeEndDocument();
    return text;
}

} // namespace OnvifRequests
