#include "onvif/ReferenceParameters.h"

#include "onvif/OnvifEvents.h"
#include "onvif/XmlTree.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <algorithm>

namespace ReferenceParameters {

namespace {

void writeDeclarations(QXmlStreamWriter &xml, const QXmlStreamNamespaceDeclarations &declarations)
{
    for (const QXmlStreamNamespaceDeclaration &declaration : declarations) {
        const QString prefix = declaration.prefix().toString();
        xml.writeAttribute(prefix.isEmpty() ? QStringLiteral("xmlns") : QStringLiteral("xmlns:") + prefix,
                           declaration.namespaceUri().toString());
    }
}

// The declarations in scope, the innermost of each prefix only.
QXmlStreamNamespaceDeclarations inScope(const QList<QXmlStreamNamespaceDeclarations> &open)
{
    QXmlStreamNamespaceDeclarations merged;
    for (auto scope = open.crbegin(); scope != open.crend(); ++scope) {
        for (const QXmlStreamNamespaceDeclaration &declaration : *scope) {
            const bool shadowed = std::any_of(merged.cbegin(), merged.cend(),
                                              [&](const auto &kept) { return kept.prefix() == declaration.prefix(); });
            if (!shadowed)
                merged.append(declaration);
        }
    }
    return merged;
}

void writeStart(QXmlStreamWriter &xml, const QXmlStreamReader &reader, const QXmlStreamNamespaceDeclarations &declared)
{
    xml.writeStartElement(reader.qualifiedName().toString());
    writeDeclarations(xml, declared);
    const QXmlStreamAttributes attributes = reader.attributes();
    for (const QXmlStreamAttribute &attribute : attributes)
        xml.writeAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
}

// Copies the content of the element the reader is on, to its end tag; false
// when it is over the bound or not well-formed.
bool copyContent(QXmlStreamReader &reader, QList<QXmlStreamNamespaceDeclarations> &open, QString &copied)
{
    QXmlStreamWriter xml(&copied);
    int depth = 0;
    while (!reader.atEnd() && copied.size() <= OnvifEvents::maxReferenceParameters) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (open.size() >= XmlTree::maxDepth)
                return false;
            open.append(reader.namespaceDeclarations());
            writeStart(xml, reader, depth == 0 ? inScope(open) : reader.namespaceDeclarations());
            ++depth;
            break;
        case QXmlStreamReader::EndElement:
            open.removeLast();
            if (depth-- == 0)
                return copied.size() <= OnvifEvents::maxReferenceParameters;
            xml.writeEndElement();
            break;
        case QXmlStreamReader::Characters:
            if (depth > 0)
                xml.writeCharacters(reader.text().toString());
            break;
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
            return false;
        default:
            break;
        }
    }
    return false;
}

} // namespace

std::optional<QString> read(QStringView answer)
{
    QXmlStreamReader reader(answer.toString());
    QList<QXmlStreamNamespaceDeclarations> open;
    QStringList names;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (open.size() >= XmlTree::maxDepth)
                return std::nullopt;
            open.append(reader.namespaceDeclarations());
            if (reader.name() == u"ReferenceParameters" && names.value(names.size() - 1) == u"SubscriptionReference") {
                QString copied;
                if (!copyContent(reader, open, copied))
                    return std::nullopt;
                return copied;
            }
            names.append(reader.name().toString());
            break;
        case QXmlStreamReader::EndElement:
            open.removeLast();
            names.removeLast();
            break;
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
            return std::nullopt;
        default:
            break;
        }
    }
    if (reader.hasError())
        return std::nullopt;
    return QString();
}

void write(QXmlStreamWriter &xml, const QString &parameters)
{
    if (parameters.isEmpty())
        return;
    QXmlStreamReader reader(QStringLiteral("<r>") + parameters + QStringLiteral("</r>"));
    int depth = -1; // the wrapper is not written
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++depth > 0)
                writeStart(xml, reader, reader.namespaceDeclarations());
            break;
        case QXmlStreamReader::EndElement:
            if (depth-- > 0)
                xml.writeEndElement();
            break;
        case QXmlStreamReader::Characters:
            if (depth > 0)
                xml.writeCharacters(reader.text().toString());
            break;
        default:
            break;
        }
    }
    // What read() gave is well-formed; anything else is closed where it broke.
    for (; depth > 0; --depth)
        xml.writeEndElement();
}

} // namespace ReferenceParameters
