#pragma once

#include "base/RetryTimer.h"
#include "onvif/EventRequests.h"
#include "onvif/MotionRules.h"
#include "onvif/OnvifEvents.h"
#include "onvif/OnvifRequests.h"
#include "onvif/SoapExchange.h"

#include <QObject>
#include <QUrl>
#include <memory>

// Follows one camera's ONVIF events: GetSystemDateAndTime (to sign with the
// camera's clock), the events service from GetCapabilities or else
// GetServices, CreatePullPointSubscription, then PullMessages one after the
// other, each a long poll. The subscription is renewed before its end as the
// camera's clock tells it, and made anew when the camera ends it or Renew
// fails; other failures are retried after 1, 2, 4, 8, then 15 s. stop() and
// the destructor Unsubscribe. Each request has a time and a size limit.
// GUI thread (or any one thread with an event loop).
class OnvifEventSubscription : public QObject {
    Q_OBJECT
public:
    struct Options {
        int timeoutMs = 5000; // per request; PullMessages gets its long poll on top
        qint64 maxAnswerBytes = 1 << 20;
        int subscriptionSeconds = 60; // asked at subscribing and at each Renew
        int pullSeconds = 30; // how long the camera may hold a PullMessages
        int messageLimit = 16; // per PullMessages
        int unsubscribeTimeoutMs = 2000;
    };

    explicit OnvifEventSubscription(Options options,
                                    std::unique_ptr<RetryTimer> retryTimer = std::make_unique<QtRetryTimer>(),
                                    std::unique_ptr<RetryTimer> renewTimer = std::make_unique<QtRetryTimer>(),
                                    QObject *parent = nullptr);
    ~OnvifEventSubscription() override;

    // Starts over with this camera; an empty user name asks without credentials.
    void start(const QUrl &deviceService, const QString &username, const QString &password);
    // Unsubscribes (best effort, within unsubscribeTimeoutMs), then says stopped().
    void stop();
    bool isSubscribed() const { return subscription.has_value(); }

signals:
    void subscribed();
    void messageReceived(const OnvifEvents::Message &message);
    // For the messages that start motion, a person or a vehicle.
    void motionStarted(MotionRules::Start start, const OnvifEvents::Message &message);
    // A short reason, for the log; a retry or a new subscription follows.
    void failed(const QString &reason);
    void stopped();

private:
    struct Subscribed {
        OnvifEvents::SubscriptionReference reference; // as the camera named it
        QUrl url; // on the host asked
        bool pulled = false; // at least one PullMessages answered
    };
    using Answer = SoapExchange::Answer;
    using Handler = void (OnvifEventSubscription::*)(const Answer &);

    void begin();
    void sendDeviceCall(OnvifRequests::Call call, Handler then);
    SoapExchange::Request eventRequest(const EventRequests::Request &request, const QUrl &url, int timeoutMs) const;
    void sendEventCall(SoapExchange &exchange, SoapExchange::Request request, Handler then);
    std::optional<UsernameToken> token() const;
    void onAnswer(const std::optional<Answer> &answer, const QString &call, Handler then);

    void onDateAndTime(const Answer &answer);
    void onCapabilities(const Answer &answer);
    void onServices(const Answer &answer);
    void subscribe(const QString &eventsAddress);
    void createSubscription();
    void onCreated(const Answer &answer);
    void pull();
    void onPulled(const Answer &answer);
    void renew();
    void onRenewed(const Answer &answer);
    void scheduleRenewal(const OnvifEvents::Lifetime &lifetime);

    void subscriptionGone(const QString &reason);
    void fail(const QString &reason);
    void halt();
    SoapExchange::Request unsubscribeRequest() const;
    void unsubscribeAfterwards();
    void forgetCredentials();

    Options options;
    std::unique_ptr<RetryTimer> retryTimer;
    std::unique_ptr<RetryTimer> renewTimer;
    SoapExchange control; // device calls, subscribing, Renew, Unsubscribe
    SoapExchange pulling;
    QUrl deviceService;
    QString eventsAddress; // as the camera named it
    QUrl eventsService; // on the host asked
    QString username;
    QString password;
    qint64 clockOffsetSeconds = 0; // camera minus local
    int failures = 0; // in a row
    std::optional<Subscribed> subscription;
};
