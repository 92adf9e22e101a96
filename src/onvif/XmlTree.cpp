#include "onvif/XmlTree.h"

#include <QXmlStreamReader>

const XmlElement *XmlElement::child(QStringView localName) const
{
    for (const XmlElement &element : children) {
        if (element.name == localName)
            return &element;
    }
    return nullptr;
}

const XmlElement *XmlElement::find(std::initializer_list<QStringView> path) const
{
    const XmlElement *element = this;
    for (QStringView localName : path) {
        element = element->child(localName);
        if (!element)
            return nullptr;
    }
    return element;
}

QList<const XmlElement *> XmlElement::childrenNamed(QStringView localName) const
{
    QList<const XmlElement *> found;
    for (const XmlElement &element : children) {
        if (element.name == localName)
            found.append(&element);
    }
    return found;
}

QString XmlElement::attribute(QStringView localName) const
{
    for (const auto &[name, value] : attributes) {
        if (name == localName)
            return value;
    }
    return {};
}

const XmlElement *XmlElement::descendant(QStringView localName) const
{
    for (const XmlElement &element : children) {
        if (element.name == localName)
            return &element;
        if (const XmlElement *found = element.descendant(localName))
            return found;
    }
    return nullptr;
}

namespace XmlTree {

namespace {

XmlElement startElement(const QXmlStreamReader &reader)
{
    XmlElement element;
    element.name = reader.name().toString();
    const QXmlStreamAttributes attributes = reader.attributes();
    for (const QXmlStreamAttribute &attribute : attributes)
        element.attributes.append({ attribute.name().toString(), attribute.value().toString() });
    return element;
}

} // namespace

std::optional<XmlElement> parse(QStringView text)
{
    QXmlStreamReader reader(text.toString());
    // Open elements; the last is the one being read.
    QList<XmlElement> open;
    std::optional<XmlElement> document;
    int elements = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (document || open.size() >= maxDepth || ++elements > maxElements)
                return std::nullopt;
            open.append(startElement(reader));
            break;
        case QXmlStreamReader::Characters:
            if (!open.isEmpty())
                open.last().text += reader.text();
            break;
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
            return std::nullopt;
        case QXmlStreamReader::EndElement: {
            XmlElement done = open.takeLast();
            done.text = done.text.trimmed();
            if (open.isEmpty())
                document = std::move(done);
            else
                open.last().children.append(std::move(done));
            break;
        }
        default:
            break;
        }
    }
    if (reader.hasError() || !document)
        return std::nullopt;
    return document;
}

std::optional<XmlElement> soapBody(QStringView text)
{
    std::optional<XmlElement> envelope = parse(text);
    if (!envelope || envelope->name != u"Envelope")
        return std::nullopt;
    for (XmlElement &part : envelope->children) {
        if (part.name == u"Body" && !part.children.isEmpty())
            return std::move(part.children.first());
    }
    return std::nullopt;
}

} // namespace XmlTree
