// An answer of a camera's events service or of its subscription, read by
// every events reader Tovlane has, and the reference parameters it names
// sent back in a request that must stay well-formed XML.

#include "FuzzSupport.h"
#include "onvif/EventAnswers.h"
#include "onvif/EventRequests.h"
#include "onvif/EventSchedule.h"
#include "onvif/MotionRules.h"
#include "onvif/XmlTree.h"

namespace {

using namespace OnvifEvents;

void checkTime(const std::optional<QDateTime> &time)
{
    require(!time || (time->isValid() && time->timeSpec() == Qt::UTC), "times are valid UTC times");
}

void checkLifetime(const Lifetime &lifetime)
{
    checkTime(lifetime.currentTime);
    checkTime(lifetime.terminationTime);
    const int renewAfter = EventSchedule::renewAfterMs(lifetime, 60);
    require(renewAfter >= 0 && renewAfter <= 24 * 3600 * 1000, "Renew comes within a day");
}

void checkItems(const QList<SimpleItem> &items)
{
    require(items.size() <= maxItems, "no more items than the bound");
    for (const SimpleItem &item : items)
        require(!item.name.isEmpty() && item.name.size() <= maxText && item.value.size() <= maxText,
                "items are named and within the bound");
}

void checkPulled(const Pulled &pulled)
{
    checkLifetime(pulled.lifetime);
    require(pulled.messages.size() <= maxMessages, "no more messages than the bound");
    for (const Message &message : pulled.messages) {
        require(!message.topic.isEmpty() && message.topic.size() <= maxText, "topics are within the bound");
        require(message.topicPath.size() <= message.topic.size(), "the path is the topic less its prefixes");
        require(!message.utcTime.isValid() || message.utcTime.timeSpec() == Qt::UTC, "message times are UTC");
        checkItems(message.source);
        checkItems(message.data);
        const MotionRules::Start start = MotionRules::start(message);
        require(start == MotionRules::Start::none || message.operation != PropertyOperation::initialized,
                "the state at subscribing starts nothing");
    }
}

void checkSubscription(const Subscription &subscription)
{
    require(!subscription.reference.address.isEmpty(), "a subscription has an address");
    require(subscription.reference.referenceParameters.size() <= maxReferenceParameters,
            "reference parameters are within the bound");
    checkLifetime(subscription.lifetime);
    const EventRequests::Request request{ EventRequests::Call::renew, subscription.reference, 60 };
    const QByteArray sent = EventRequests::envelope(request, std::nullopt, QStringLiteral("urn:uuid:1"));
    require(XmlTree::soapBody(QString::fromUtf8(sent)).has_value(), "the request stays a well-formed envelope");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    silenceTrace();
    const QString answer = QString::fromUtf8(fuzzBytes(data, size));
    for (const std::optional<QString> &address :
         { EventAnswers::addressFromCapabilities(answer), EventAnswers::addressFromServices(answer) })
        require(!address || !address->isEmpty(), "an address given is not empty");
    if (const std::optional<Subscription> subscription = EventAnswers::subscription(answer))
        checkSubscription(*subscription);
    if (const std::optional<Lifetime> lifetime = EventAnswers::renewed(answer))
        checkLifetime(*lifetime);
    if (const std::optional<Pulled> pulled = EventAnswers::pulled(answer))
        checkPulled(*pulled);
    return 0;
}
