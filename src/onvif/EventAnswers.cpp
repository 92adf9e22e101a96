#include "onvif/EventAnswers.h"

#include "onvif/OnvifAnswers.h"
#include "onvif/ReferenceParameters.h"
#include "onvif/XmlTree.h"

namespace EventAnswers {

namespace {

using namespace OnvifEvents;

std::optional<XmlElement> bodyElement(QStringView answer, QStringView localName)
{
    std::optional<XmlElement> element = XmlTree::soapBody(answer);
    if (!element || element->name != localName)
        return std::nullopt;
    return element;
}

std::optional<QString> nonEmptyText(const XmlElement *element)
{
    if (!element || element->text.isEmpty())
        return std::nullopt;
    return element->text;
}

std::optional<QDateTime> timeOf(const XmlElement &parent, QStringView localName)
{
    const XmlElement *element = parent.child(localName);
    return element ? dateTime(element->text) : std::nullopt;
}

Lifetime lifetime(const XmlElement &element)
{
    return { timeOf(element, u"CurrentTime"), timeOf(element, u"TerminationTime") };
}

QList<SimpleItem> simpleItems(const XmlElement *parent)
{
    QList<SimpleItem> items;
    if (!parent)
        return items;
    for (const XmlElement *item : parent->childrenNamed(u"SimpleItem")) {
        SimpleItem read{ item->attribute(u"Name"), item->attribute(u"Value") };
        if (read.name.isEmpty() || read.name.size() > maxText || read.value.size() > maxText)
            continue;
        items.append(read);
        if (items.size() == maxItems)
            break;
    }
    return items;
}

PropertyOperation operation(QStringView text)
{
    if (text == u"Initialized")
        return PropertyOperation::initialized;
    if (text == u"Changed")
        return PropertyOperation::changed;
    if (text == u"Deleted")
        return PropertyOperation::deleted;
    return PropertyOperation::none;
}

std::optional<Message> message(const XmlElement &notification)
{
    const XmlElement *topic = notification.child(u"Topic");
    const XmlElement *content = notification.find({ u"Message", u"Message" });
    if (!topic || topic->text.isEmpty() || topic->text.size() > maxText || !content)
        return std::nullopt;
    Message read;
    read.topic = topic->text;
    read.topicPath = topicPath(read.topic);
    read.operation = operation(content->attribute(u"PropertyOperation"));
    read.utcTime = dateTime(content->attribute(u"UtcTime")).value_or(QDateTime());
    read.source = simpleItems(content->child(u"Source"));
    read.data = simpleItems(content->child(u"Data"));
    return read;
}

} // namespace

std::optional<QString> addressFromCapabilities(QStringView answer)
{
    return OnvifAnswers::addressFromCapabilities(answer, u"Events");
}

std::optional<QString> addressFromServices(QStringView answer)
{
    return OnvifAnswers::addressFromServices(answer, u"http://www.onvif.org/ver10/events/wsdl");
}

std::optional<Subscription> subscription(QStringView answer)
{
    const std::optional<XmlElement> element = bodyElement(answer, u"CreatePullPointSubscriptionResponse");
    if (!element)
        return std::nullopt;
    const std::optional<QString> address = nonEmptyText(element->find({ u"SubscriptionReference", u"Address" }));
    const std::optional<QString> parameters = ReferenceParameters::read(answer);
    if (!address || !parameters)
        return std::nullopt;
    return Subscription{ { *address, *parameters }, lifetime(*element) };
}

std::optional<Lifetime> renewed(QStringView answer)
{
    const std::optional<XmlElement> element = bodyElement(answer, u"RenewResponse");
    if (!element)
        return std::nullopt;
    return lifetime(*element);
}

std::optional<Pulled> pulled(QStringView answer)
{
    const std::optional<XmlElement> element = bodyElement(answer, u"PullMessagesResponse");
    if (!element)
        return std::nullopt;
    Pulled read{ lifetime(*element), {} };
    for (const XmlElement *notification : element->childrenNamed(u"NotificationMessage")) {
        if (read.messages.size() == maxMessages)
            break;
        if (std::optional<Message> one = message(*notification))
            read.messages.append(std::move(*one));
    }
    return read;
}

std::optional<QDateTime> dateTime(QStringView text)
{
    // Longer than any xs:dateTime with a fraction a camera writes.
    if (text.size() > 40 || !text.contains(u'T'))
        return std::nullopt;
    QDateTime read = QDateTime::fromString(text.toString(), Qt::ISODateWithMs);
    if (!read.isValid())
        return std::nullopt;
    if (read.timeSpec() == Qt::LocalTime)
        read.setTimeSpec(Qt::UTC);
    return read.toUTC();
}

QString topicPath(QStringView topic)
{
    QStringList steps;
    for (QStringView step : topic.split(u'/'))
        steps.append(step.sliced(step.indexOf(u':') + 1).trimmed().toString());
    return steps.join(u'/');
}

} // namespace EventAnswers
