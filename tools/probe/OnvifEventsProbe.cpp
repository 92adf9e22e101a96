#include "probe/OnvifEventsProbe.h"

#include "onvif/DeviceAddress.h"

namespace {

QVariantMap itemMap(const QList<OnvifEvents::SimpleItem> &items)
{
    QVariantMap map;
    for (const OnvifEvents::SimpleItem &item : items)
        map.insert(item.name, item.value);
    return map;
}

QString operationText(OnvifEvents::PropertyOperation operation)
{
    switch (operation) {
    case OnvifEvents::PropertyOperation::none:
        return {};
    case OnvifEvents::PropertyOperation::initialized:
        return QStringLiteral("Initialized");
    case OnvifEvents::PropertyOperation::changed:
        return QStringLiteral("Changed");
    case OnvifEvents::PropertyOperation::deleted:
        return QStringLiteral("Deleted");
    }
    Q_UNREACHABLE();
}

QString startText(MotionRules::Start start)
{
    switch (start) {
    case MotionRules::Start::none:
        return {};
    case MotionRules::Start::motion:
        return QStringLiteral("motion");
    case MotionRules::Start::person:
        return QStringLiteral("person");
    case MotionRules::Start::vehicle:
        return QStringLiteral("vehicle");
    }
    Q_UNREACHABLE();
}

} // namespace

OnvifEventsProbe::OnvifEventsProbe(ProbeOptions options, std::optional<QString> password)
    : options(std::move(options)), password(std::move(password)), report(this->options.json)
{
    duration.setSingleShot(true);
    connect(&duration, &QTimer::timeout, this, &OnvifEventsProbe::stopEarly);
    connect(&subscription, &OnvifEventSubscription::subscribed, this, [this] {
        everSubscribed = true;
        report.event(QStringLiteral("subscribed"));
    });
    connect(&subscription, &OnvifEventSubscription::messageReceived, this, &OnvifEventsProbe::onMessage);
    connect(&subscription, &OnvifEventSubscription::failed, this, &OnvifEventsProbe::onFailed);
    connect(&subscription, &OnvifEventSubscription::stopped, this, &OnvifEventsProbe::onStopped);
}

void OnvifEventsProbe::start()
{
    const QUrl service = *DeviceAddress::deviceService(options.eventsAddress);
    report.event(QStringLiteral("subscribing"), { { QStringLiteral("service"), service.toString() } });
    if (options.durationSeconds)
        duration.start(qRound(*options.durationSeconds * 1000));
    subscription.start(service, options.user.value_or(QString()), password.value_or(QString()));
}

void OnvifEventsProbe::stopEarly()
{
    duration.stop();
    subscription.stop();
}

void OnvifEventsProbe::onMessage(const OnvifEvents::Message &message)
{
    ++messages;
    ProbeReport::Fields fields{
        { QStringLiteral("time"), message.utcTime.toString(Qt::ISODateWithMs) },
        { QStringLiteral("topic"), message.topic },
        { QStringLiteral("operation"), operationText(message.operation) },
        { QStringLiteral("source"), itemMap(message.source) },
        { QStringLiteral("data"), itemMap(message.data) },
    };
    if (const MotionRules::Start start = MotionRules::start(message); start != MotionRules::Start::none)
        fields.append({ QStringLiteral("starts"), startText(start) });
    report.event(QStringLiteral("event"), fields);
}

void OnvifEventsProbe::onFailed(const QString &reason)
{
    report.event(QStringLiteral("failed"), { { QStringLiteral("message"), reason } });
    // Later, the subscription is made anew or retried, as the application would.
    if (everSubscribed)
        return;
    failure = reason;
    stopEarly();
}

void OnvifEventsProbe::onStopped()
{
    report.event(QStringLiteral("done"), { { QStringLiteral("events"), messages } });
    code = failure ? 1 : 0;
    if (failure)
        ProbeReport::printFailure(*failure);
    emit finished();
}
