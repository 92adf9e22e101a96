#pragma once

#include "onvif/OnvifEvents.h"

#include <QStringView>
#include <optional>

// What Tovlane reads from the answers of a camera's events service and its
// subscriptions. Text in, values out; anything missing or malformed is
// absent, and what is over the bounds of OnvifEvents is dropped.
namespace EventAnswers {

// GetCapabilities: the events service address.
std::optional<QString> addressFromCapabilities(QStringView answer);
// GetServices: the address of the events service (ver10).
std::optional<QString> addressFromServices(QStringView answer);
// CreatePullPointSubscription: where the subscription is, and its times.
std::optional<OnvifEvents::Subscription> subscription(QStringView answer);
// Renew: the subscription's new times.
std::optional<OnvifEvents::Lifetime> renewed(QStringView answer);
// PullMessages: the times and the notification messages, in order.
std::optional<OnvifEvents::Pulled> pulled(QStringView answer);
// An xs:dateTime as cameras write it, in UTC; one without a zone is taken as UTC.
std::optional<QDateTime> dateTime(QStringView text);
// The topic without the namespace prefix of each of its steps.
QString topicPath(QStringView topic);

} // namespace EventAnswers
