#pragma once

#include <QString>
#include <QStringView>
#include <optional>

class QXmlStreamWriter;

// The ReferenceParameters of a subscription reference, copied from the
// camera's answer into the headers of every request about it: element
// names, prefixes, attributes and text as the camera wrote them, each
// top-level element declaring the namespaces it was written in.
namespace ReferenceParameters {

// The children of the first ReferenceParameters inside the first
// SubscriptionReference of the answer; empty when there is none, absent
// when the answer is no XML or they are over OnvifEvents::maxReferenceParameters.
std::optional<QString> read(QStringView answer);

// Replays what read() gave into the element being written.
void write(QXmlStreamWriter &xml, const QString &parameters);

} // namespace ReferenceParameters
