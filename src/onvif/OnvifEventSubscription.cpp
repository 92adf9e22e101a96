#include "onvif/OnvifEventSubscription.h"

#include "onvif/DeviceAddress.h"
#include "onvif/EventAnswers.h"
#include "onvif/EventSchedule.h"
#include "onvif/OnvifAnswers.h"
#include "onvif/OnvifLog.h"

#include <QCoreApplication>
#include <QUuid>

using OnvifRequests::Call;

namespace {

QString messageId()
{
    return QStringLiteral("urn:uuid:") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString faultText(const QString &call, const OnvifAnswers::Fault &fault)
{
    return QStringLiteral("%1: fault %2").arg(call, fault.subcodes.value(0, fault.code));
}

} // namespace

OnvifEventSubscription::OnvifEventSubscription(Options options, std::unique_ptr<RetryTimer> retryTimer,
                                               std::unique_ptr<RetryTimer> renewTimer, QObject *parent)
    : QObject(parent), options(options), retryTimer(std::move(retryTimer)), renewTimer(std::move(renewTimer))
{
}

OnvifEventSubscription::~OnvifEventSubscription()
{
    if (subscription)
        unsubscribeAfterwards();
}

void OnvifEventSubscription::start(const QUrl &deviceService, const QString &username, const QString &password)
{
    if (subscription)
        unsubscribeAfterwards();
    halt();
    this->deviceService = deviceService;
    this->username = username;
    this->password = password;
    control.setCredentials(username, password);
    pulling.setCredentials(username, password);
    clockOffsetSeconds = 0;
    failures = 0;
    begin();
}

void OnvifEventSubscription::stop()
{
    retryTimer->cancel();
    renewTimer->cancel();
    pulling.cancel();
    if (!subscription) {
        control.cancel();
        forgetCredentials();
        emit stopped();
        return;
    }
    SoapExchange::Request request = unsubscribeRequest();
    subscription.reset();
    control.post(std::move(request), [this](const std::optional<Answer> &) {
        forgetCredentials();
        emit stopped();
    });
}

void OnvifEventSubscription::begin()
{
    sendDeviceCall(Call::systemDateAndTime, &OnvifEventSubscription::onDateAndTime);
}

void OnvifEventSubscription::sendDeviceCall(Call call, Handler then)
{
    const QString name = OnvifRequests::name(call);
    const std::optional<UsernameToken> signature = call == Call::systemDateAndTime ? std::nullopt : token();
    SoapExchange::Request request{ deviceService,
                                   name,
                                   OnvifRequests::action(call),
                                   OnvifRequests::envelope(call, signature),
                                   options.timeoutMs,
                                   options.maxAnswerBytes };
    control.post(std::move(request),
                 [this, name, then](const std::optional<Answer> &answer) { onAnswer(answer, name, then); });
}

SoapExchange::Request OnvifEventSubscription::eventRequest(const EventRequests::Request &request, const QUrl &url,
                                                           int timeoutMs) const
{
    return { url,
             EventRequests::name(request.call),
             EventRequests::action(request.call),
             EventRequests::envelope(request, token(), messageId()),
             timeoutMs,
             options.maxAnswerBytes };
}

void OnvifEventSubscription::sendEventCall(SoapExchange &exchange, SoapExchange::Request request, Handler then)
{
    const QString name = request.name;
    exchange.post(std::move(request),
                  [this, name, then](const std::optional<Answer> &answer) { onAnswer(answer, name, then); });
}

std::optional<UsernameToken> OnvifEventSubscription::token() const
{
    if (username.isEmpty())
        return std::nullopt;
    return UsernameToken::now(username, password, clockOffsetSeconds);
}

void OnvifEventSubscription::onAnswer(const std::optional<Answer> &answer, const QString &call, Handler then)
{
    if (!answer) {
        fail(call + QStringLiteral(": no answer"));
        return;
    }
    const std::optional<OnvifAnswers::Fault> fault = OnvifAnswers::fault(answer->body);
    if (answer->status == 401 || (fault && fault->refusesCredentials())) {
        fail(call + QStringLiteral(": the camera refused the user name or password"));
        return;
    }
    (this->*then)(*answer);
}

void OnvifEventSubscription::onDateAndTime(const Answer &answer)
{
    const std::optional<QDateTime> cameraTime = OnvifAnswers::systemDateAndTime(answer.body);
    if (!cameraTime && !OnvifAnswers::fault(answer.body)) {
        fail(QStringLiteral("GetSystemDateAndTime: no ONVIF answer"));
        return;
    }
    if (cameraTime)
        clockOffsetSeconds = QDateTime::currentDateTimeUtc().secsTo(*cameraTime);
    sendDeviceCall(Call::capabilities, &OnvifEventSubscription::onCapabilities);
}

void OnvifEventSubscription::onCapabilities(const Answer &answer)
{
    if (const std::optional<QString> address = EventAnswers::addressFromCapabilities(answer.body))
        subscribe(*address);
    else
        sendDeviceCall(Call::services, &OnvifEventSubscription::onServices);
}

void OnvifEventSubscription::onServices(const Answer &answer)
{
    if (const std::optional<QString> address = EventAnswers::addressFromServices(answer.body))
        subscribe(*address);
    else
        fail(QStringLiteral("the camera offers no events service"));
}

void OnvifEventSubscription::subscribe(const QString &address)
{
    const std::optional<QUrl> url = DeviceAddress::serviceOnAskedHost(address, deviceService);
    if (!url) {
        fail(QStringLiteral("the camera names no usable events service address"));
        return;
    }
    eventsAddress = address;
    eventsService = *url;
    createSubscription();
}

void OnvifEventSubscription::createSubscription()
{
    const EventRequests::Request request{ EventRequests::Call::createPullPoint,
                                          { eventsAddress, {} },
                                          options.subscriptionSeconds };
    sendEventCall(control, eventRequest(request, eventsService, options.timeoutMs), &OnvifEventSubscription::onCreated);
}

void OnvifEventSubscription::onCreated(const Answer &answer)
{
    const QString call = EventRequests::name(EventRequests::Call::createPullPoint);
    if (const std::optional<OnvifAnswers::Fault> fault = OnvifAnswers::fault(answer.body)) {
        fail(faultText(call, *fault));
        return;
    }
    const std::optional<OnvifEvents::Subscription> created = EventAnswers::subscription(answer.body);
    const std::optional<QUrl> url =
        created ? DeviceAddress::serviceOnAskedHost(created->reference.address, deviceService) : std::nullopt;
    if (!url) {
        fail(call + QStringLiteral(": no usable subscription in the answer"));
        return;
    }
    subscription = Subscribed{ created->reference, *url };
    qCInfo(onvifLog).noquote() << QStringLiteral("events: subscribed at ") + url->toDisplayString();
    scheduleRenewal(created->lifetime);
    pull();
    emit subscribed();
}

void OnvifEventSubscription::pull()
{
    const EventRequests::Request request{ EventRequests::Call::pullMessages, subscription->reference,
                                          options.pullSeconds, options.messageLimit };
    // The camera may hold it for the whole long poll before it answers.
    const int timeoutMs = options.timeoutMs + options.pullSeconds * 1000;
    sendEventCall(pulling, eventRequest(request, subscription->url, timeoutMs), &OnvifEventSubscription::onPulled);
}

void OnvifEventSubscription::onPulled(const Answer &answer)
{
    const QString call = EventRequests::name(EventRequests::Call::pullMessages);
    if (const std::optional<OnvifAnswers::Fault> fault = OnvifAnswers::fault(answer.body)) {
        subscriptionGone(faultText(call, *fault));
        return;
    }
    const std::optional<OnvifEvents::Pulled> pulled = EventAnswers::pulled(answer.body);
    if (!pulled) {
        fail(call + QStringLiteral(": unreadable answer"));
        return;
    }
    failures = 0;
    subscription->pulled = true;
    for (const OnvifEvents::Message &message : pulled->messages) {
        qCInfo(onvifLog).noquote() << QStringLiteral("event: ") + message.topic;
        emit messageReceived(message);
        if (const MotionRules::Start start = MotionRules::start(message); start != MotionRules::Start::none)
            emit motionStarted(start, message);
    }
    // A receiver may have stopped it.
    if (subscription)
        pull();
}

void OnvifEventSubscription::renew()
{
    const EventRequests::Request request{ EventRequests::Call::renew, subscription->reference,
                                          options.subscriptionSeconds };
    sendEventCall(control, eventRequest(request, subscription->url, options.timeoutMs),
                  &OnvifEventSubscription::onRenewed);
}

void OnvifEventSubscription::onRenewed(const Answer &answer)
{
    const QString call = EventRequests::name(EventRequests::Call::renew);
    if (const std::optional<OnvifAnswers::Fault> fault = OnvifAnswers::fault(answer.body)) {
        subscriptionGone(faultText(call, *fault));
        return;
    }
    const std::optional<OnvifEvents::Lifetime> lifetime = EventAnswers::renewed(answer.body);
    if (!lifetime) {
        subscriptionGone(call + QStringLiteral(": unreadable answer"));
        return;
    }
    scheduleRenewal(*lifetime);
}

void OnvifEventSubscription::scheduleRenewal(const OnvifEvents::Lifetime &lifetime)
{
    renewTimer->start(EventSchedule::renewAfterMs(lifetime, options.subscriptionSeconds), [this] { renew(); });
}

void OnvifEventSubscription::subscriptionGone(const QString &reason)
{
    // One that never answered a PullMessages is not made anew at once: the camera may refuse every one.
    if (!subscription || !subscription->pulled) {
        fail(reason);
        return;
    }
    qCWarning(onvifLog).noquote() << QStringLiteral("events: subscription ended, subscribing anew: ") + reason;
    halt();
    createSubscription();
    emit failed(reason);
}

void OnvifEventSubscription::fail(const QString &reason)
{
    qCWarning(onvifLog).noquote() << QStringLiteral("events: ") + reason;
    halt();
    retryTimer->start(EventSchedule::retryAfterMs(failures++), [this] { begin(); });
    emit failed(reason);
}

void OnvifEventSubscription::halt()
{
    retryTimer->cancel();
    renewTimer->cancel();
    pulling.cancel();
    control.cancel();
    subscription.reset();
}

SoapExchange::Request OnvifEventSubscription::unsubscribeRequest() const
{
    const EventRequests::Request request{ EventRequests::Call::unsubscribe, subscription->reference };
    return eventRequest(request, subscription->url, options.unsubscribeTimeoutMs);
}

// The request outlives this object, up to its time limit, for as long as the application does.
void OnvifEventSubscription::unsubscribeAfterwards()
{
    if (!QCoreApplication::instance())
        return;
    auto *exchange = new SoapExchange(QCoreApplication::instance());
    exchange->setCredentials(username, password);
    exchange->post(unsubscribeRequest(), [exchange](const std::optional<Answer> &) { exchange->deleteLater(); });
}

void OnvifEventSubscription::forgetCredentials()
{
    password.clear();
    control.setCredentials({}, {});
    pulling.setCredentials({}, {});
}
