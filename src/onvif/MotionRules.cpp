#include "onvif/MotionRules.h"

namespace MotionRules {

namespace {

using OnvifEvents::Message;
using OnvifEvents::SimpleItem;

bool hasTrue(const Message &message, QStringView name)
{
    return std::any_of(message.data.cbegin(), message.data.cend(), [&](const SimpleItem &item) {
        return item.name.compare(name, Qt::CaseInsensitive) == 0 && isTrue(item.value);
    });
}

bool mentionsAny(QStringView text, std::initializer_list<QStringView> words)
{
    return std::any_of(words.begin(), words.end(),
                       [&](QStringView word) { return text.contains(word, Qt::CaseInsensitive); });
}

// A detection under the rule engine whose step or data item names what it found.
Start detection(const Message &message)
{
    const QStringView lastStep = QStringView(message.topicPath).sliced(message.topicPath.lastIndexOf(u'/') + 1);
    for (const SimpleItem &item : message.data) {
        if (!isTrue(item.value))
            continue;
        for (QStringView named : { lastStep, QStringView(item.name) }) {
            if (mentionsAny(named, { u"person", u"people", u"human" }))
                return Start::person;
            if (mentionsAny(named, { u"vehicle", u"car" }))
                return Start::vehicle;
        }
    }
    return Start::none;
}

} // namespace

Start start(const Message &message)
{
    using OnvifEvents::PropertyOperation;
    if (message.operation == PropertyOperation::initialized || message.operation == PropertyOperation::deleted)
        return Start::none;
    const QString &path = message.topicPath;
    if (path.compare(u"RuleEngine/CellMotionDetector/Motion", Qt::CaseInsensitive) == 0)
        return hasTrue(message, u"IsMotion") ? Start::motion : Start::none;
    if (path.compare(u"VideoSource/MotionAlarm", Qt::CaseInsensitive) == 0)
        return hasTrue(message, u"State") ? Start::motion : Start::none;
    if (path.startsWith(u"RuleEngine/", Qt::CaseInsensitive))
        return detection(message);
    return Start::none;
}

bool isTrue(QStringView value)
{
    const QStringView trimmed = value.trimmed();
    return trimmed.compare(u"true", Qt::CaseInsensitive) == 0 || trimmed == u"1";
}

} // namespace MotionRules
