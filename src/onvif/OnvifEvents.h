#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// What the ONVIF events service of a camera says and is sent: its pull-point
// subscription and the notification messages pulled from it.
namespace OnvifEvents {

// Bounds on what a camera's answer may hold; more is dropped, not kept.
constexpr int maxMessages = 64; // per PullMessages answer
constexpr int maxItems = 16; // per Source or Data of a message
constexpr int maxText = 256; // of a topic, item name or value
constexpr int maxReferenceParameters = 4096; // characters of the copied XML

// Where the requests about one subscription go.
struct SubscriptionReference {
    QString address;
    // The ReferenceParameters' children as XML, each with the namespaces it
    // uses declared on it, sent back as SOAP headers; empty for none.
    QString referenceParameters;

    bool operator==(const SubscriptionReference &) const = default;
};

// The times of a subscription, on the camera's clock.
struct Lifetime {
    std::optional<QDateTime> currentTime;
    std::optional<QDateTime> terminationTime;
};

struct Subscription {
    SubscriptionReference reference;
    Lifetime lifetime;
};

struct SimpleItem {
    QString name;
    QString value;

    bool operator==(const SimpleItem &) const = default;
};

enum class PropertyOperation { none, initialized, changed, deleted };

struct Message {
    QString topic; // as sent, e.g. "tns1:RuleEngine/CellMotionDetector/Motion"
    QString topicPath; // without prefixes: "RuleEngine/CellMotionDetector/Motion"
    PropertyOperation operation = PropertyOperation::none;
    QDateTime utcTime; // invalid when not given or unreadable
    QList<SimpleItem> source;
    QList<SimpleItem> data;
};

struct Pulled {
    Lifetime lifetime;
    QList<Message> messages;
};

} // namespace OnvifEvents
