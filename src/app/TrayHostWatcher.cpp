/*
 * Keeps two flags, an XEmbed tray found at construction and a StatusNotifierItem host followed
 * over D-Bus, and reports whether either is set. The constructor fills in both before it returns.
 * Later D-Bus signals lead to a fresh asynchronous query, or straight to false when the service
 * loses its owner. Those later results pass through setStatusNotifierHost, which emits
 * presentChanged when the combined answer flips.
 */
#include "app/TrayHostWatcher.h"

#include "app/AppLog.h"
#include "app/X11Connection.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include <cstdlib>

const QString TrayHostWatcher::watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

namespace {

const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
// A watcher that hangs must not hold up the start for long.
constexpr int startQueryTimeoutMs = 2000;

// An XEmbed tray owns the manager selection of the screen.
bool xembedTrayPresent()
{
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return false;
    const xcb_atom_t selection = atomNamed(connection, "_NET_SYSTEM_TRAY_S0");
    if (selection == XCB_ATOM_NONE)
        return false;
    // The null error pointer makes a failed request come back as a null reply, which counts as no
    // tray. A reply is malloc'ed by XCB, hence free().
    xcb_get_selection_owner_reply_t *reply =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    const bool owned = reply && reply->owner != XCB_NONE;
    free(reply);
    return owned;
}

QDBusMessage hostRegisteredQuery()
{
    QDBusMessage get =
        QDBusMessage::createMethodCall(TrayHostWatcher::watcherService, watcherPath,
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << TrayHostWatcher::watcherService << QStringLiteral("IsStatusNotifierHostRegistered");
    return get;
}

bool answersHostRegistered(const QDBusMessage &reply)
{
    // An error, a timeout or an empty reply counts as no host. Properties.Get wraps its value in a
    // variant, which has to be unwrapped before toBool().
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
        && reply.arguments().first().value<QDBusVariant>().variant().toBool();
}

} // namespace

TrayHostWatcher::TrayHostWatcher(QDBusConnection bus, QObject *parent)
    : QObject(parent), bus(bus),
      serviceWatcher(watcherService, bus,
                     QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration),
      xembedTray(xembedTrayPresent())
{
    if (!bus.isConnected())
        return;
    connect(&serviceWatcher, &QDBusServiceWatcher::serviceRegistered, this, &TrayHostWatcher::askWhetherHostRegistered);
    connect(&serviceWatcher, &QDBusServiceWatcher::serviceUnregistered, this, &TrayHostWatcher::watcherUnregistered);
    // Both signals lead to the same query: one host may leave while another stays, so the signal
    // alone does not settle the answer. Subscribing before the first query means a change during
    // it is still noticed.
    for (const char *signal : { "StatusNotifierHostRegistered", "StatusNotifierHostUnregistered" })
        bus.connect(watcherService, watcherPath, watcherService, QLatin1String(signal), this,
                    SLOT(askWhetherHostRegistered()));
    // At start the answer decides how Tovlane first appears, so it is waited
    // for (events flow meanwhile, so a watcher on this very thread answers too).
    if (bus.interface()->isServiceRegistered(watcherService))
        statusNotifierHost =
            answersHostRegistered(bus.call(hostRegisteredQuery(), QDBus::BlockWithGui, startQueryTimeoutMs));
}

bool TrayHostWatcher::isPresent() const
{
    return xembedTray || statusNotifierHost;
}

void TrayHostWatcher::watcherUnregistered()
{
    // With no owner on the bus there is nobody left to ask.
    setStatusNotifierHost(false);
}

void TrayHostWatcher::askWhetherHostRegistered()
{
    // The pending call is a child of this object, so an answer that comes after destruction
    // reaches nobody. It is deleted later because it is still emitting when the lambda runs.
    auto *pending = new QDBusPendingCallWatcher(bus.asyncCall(hostRegisteredQuery()), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        setStatusNotifierHost(answersHostRegistered(call->reply()));
    });
}

void TrayHostWatcher::setStatusNotifierHost(bool registered)
{
    // Compares the combined result, not the flag: with an XEmbed tray present, a
    // StatusNotifierItem host may come and go without a signal.
    const bool wasPresent = isPresent();
    statusNotifierHost = registered;
    if (isPresent() == wasPresent)
        return;
    qCInfo(appLog, "tray: %s", isPresent() ? "a tray host appeared" : "the tray host went away");
    emit presentChanged(isPresent());
}
