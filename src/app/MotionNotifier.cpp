#include "app/MotionNotifier.h"

#include "app/AppLog.h"
#include "app/NotificationImage.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLocale>
#include <chrono>

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");

// Shown until the user or the server closes it: motion is worth a look.
constexpr qint32 serverDefaultTimeout = -1;

QDBusMessage notifyMessage(uint replacesId, const QString &cameraName, const QDateTime &localNow,
                           const std::optional<QImage> &picture)
{
    QVariantMap hints{ { QStringLiteral("category"), QStringLiteral("device") },
                       { QStringLiteral("desktop-entry"), QStringLiteral("tovlane") } };
    if (picture && !picture->isNull())
        hints.insert(QStringLiteral("image-data"), QVariant::fromValue(NotificationImage::from(*picture)));
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    message << QStringLiteral("Tovlane") << replacesId << QStringLiteral("org.tovlane.Tovlane")
            << QStringLiteral("Motion at %1").arg(cameraName)
            << QLocale().toString(localNow.time(), QLocale::ShortFormat)
            << QStringList{ QStringLiteral("default"), QStringLiteral("Show") } << hints << serverDefaultTimeout;
    return message;
}

qint64 steadyNowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

MotionNotifier::Clock MotionNotifier::Clock::system()
{
    return Clock{ steadyNowMs, [] { return QDateTime::currentDateTime(); } };
}

MotionNotifier::MotionNotifier(QDBusConnection bus, Clock clock, QObject *parent)
    : QObject(parent), bus(bus), clock(std::move(clock))
{
    NotificationImage::registerType();
    this->bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                      SLOT(actionInvoked(uint, QString)));
    this->bus.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                      SLOT(notificationClosed(uint, uint)));
}

void MotionNotifier::motionStarted(const QUuid &camera, const QString &cameraName, const std::optional<QImage> &picture)
{
    const std::optional<NotificationRule::Send> send = rule.motionStarted(camera, clock.steadyMs());
    if (!send)
        return;
    const QDBusPendingCall call = bus.asyncCall(notifyMessage(send->replacesId, cameraName, clock.localNow(), picture));
    // Without a bus the call has failed already, and a watcher would never hear of it.
    if (call.isFinished()) {
        answered(call, camera, send->serial);
    } else {
        auto *watcher = new QDBusPendingCallWatcher(call, this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, camera, serial = send->serial](QDBusPendingCallWatcher *finished) {
                    finished->deleteLater();
                    answered(*finished, camera, serial);
                });
    }
    setUnseen(true);
}

bool MotionNotifier::hasUnseenMotion() const
{
    return unseen;
}

void MotionNotifier::markSeen()
{
    setUnseen(false);
}

void MotionNotifier::actionInvoked(uint id, const QString &actionKey)
{
    if (actionKey != QLatin1String("default"))
        return;
    if (const std::optional<QUuid> camera = rule.cameraOf(id))
        emit showCamera(*camera);
}

void MotionNotifier::notificationClosed(uint id, uint)
{
    rule.closed(id);
}

void MotionNotifier::answered(const QDBusPendingCall &call, const QUuid &camera, quint64 serial)
{
    const QDBusPendingReply<uint> reply = call;
    if (reply.isError()) {
        rule.failed(camera, serial);
        if (!std::exchange(warned, true))
            qCWarning(appLog) << "No notification of motion:" << reply.error().name() << reply.error().message();
        return;
    }
    warned = false;
    rule.delivered(camera, serial, reply.value());
}

void MotionNotifier::setUnseen(bool value)
{
    if (std::exchange(unseen, value) != value)
        emit unseenChanged(value);
}
