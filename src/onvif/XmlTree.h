#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringView>
#include <optional>

// An XML document read into elements by local name, namespaces dropped:
// cameras spell the same answer with many prefixes and namespace versions.
// Building it is bounded: no DTD (so no entity of its own can grow), at most
// maxDepth levels and maxElements elements; other input gives no tree.
struct XmlElement {
    QString name; // local name
    QList<QPair<QString, QString>> attributes; // local name, value
    QString text; // the element's own character data, trimmed
    QList<XmlElement> children;

    // The first child with that local name.
    const XmlElement *child(QStringView localName) const;
    // The first element down a path of local names, each a child of the last.
    const XmlElement *find(std::initializer_list<QStringView> path) const;
    QList<const XmlElement *> childrenNamed(QStringView localName) const;
    QString attribute(QStringView localName) const;
    // The first element with that local name anywhere below, depth first.
    const XmlElement *descendant(QStringView localName) const;
};

namespace XmlTree {

constexpr int maxDepth = 64;
constexpr int maxElements = 65536;

// The document element; absent when the text is not well-formed XML.
std::optional<XmlElement> parse(QStringView text);

// The first element inside the Body of a SOAP Envelope; absent when the text
// is no such envelope.
std::optional<XmlElement> soapBody(QStringView text);

} // namespace XmlTree
