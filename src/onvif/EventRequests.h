#pragma once

#include "onvif/OnvifEvents.h"
#include "onvif/UsernameToken.h"

#include <QByteArray>
#include <QString>
#include <optional>

// The SOAP 1.2 requests to a camera's events service and to the pull-point
// subscriptions it makes, with their WS-Addressing headers.
namespace EventRequests {

enum class Call {
    createPullPoint, // to the events service
    pullMessages, // the rest to the subscription
    renew,
    unsubscribe,
};

struct Request {
    Call call = Call::createPullPoint;
    // The events service address (and no parameters) for createPullPoint.
    OnvifEvents::SubscriptionReference target;
    // InitialTerminationTime or TerminationTime, or the PullMessages Timeout.
    int seconds = 0;
    int messageLimit = 0; // pullMessages
};

// The call's name as the log shows it, e.g. "PullMessages".
QString name(Call call);
// The SOAP action, for the Content-Type header and wsa:Action.
QString action(Call call);
// The whole envelope; messageId is a urn:uuid: of the caller's.
QByteArray envelope(const Request &request, const std::optional<UsernameToken> &token, const QString &messageId);

} // namespace EventRequests
