#include "model/LateKeyringStorage.h"

#include "model/Keychain.h"
#include "model/MemoryPasswordStorage.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>

namespace {

const QString secretServiceName = QStringLiteral("org.freedesktop.secrets");
// Waiting does not block: a daemon just started may take a moment to answer.
constexpr int probeTimeoutMs = 25000;

} // namespace

LateKeyringStorage::LateKeyringStorage(QObject *parent)
    : QObject(parent), m_storage(std::make_unique<MemoryPasswordStorage>()),
      m_watcher(secretServiceName, QDBusConnection::sessionBus(), QDBusServiceWatcher::WatchForRegistration)
{
    connect(&m_watcher, &QDBusServiceWatcher::serviceRegistered, this, &LateKeyringStorage::probe);
    // The name may have got its owner after the first look and before the watch began.
    const QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    if (bus && bus->isServiceRegistered(secretServiceName))
        probe();
}

std::optional<QString> LateKeyringStorage::get(const QString &account) const
{
    return m_storage->get(account);
}

void LateKeyringStorage::set(const std::optional<QString> &password, const QString &account)
{
    m_storage->set(password, account);
    if (!isPersistent())
        m_changedAccounts.insert(account);
}

bool LateKeyringStorage::isPersistent() const
{
    return m_storage->isPersistent();
}

// The same question the start-up probe asks, without waiting for the answer.
void LateKeyringStorage::probe()
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(secretServiceName, QStringLiteral("/org/freedesktop/secrets"),
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.freedesktop.Secret.Service") << QStringLiteral("Collections");
    auto *pending = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, probeTimeoutMs), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, &LateKeyringStorage::probeFinished);
}

void LateKeyringStorage::probeFinished(QDBusPendingCallWatcher *call)
{
    call->deleteLater();
    // One that does not answer is asked again when the name next gets an owner.
    if (!call->isError())
        moveToKeyring();
}

// What this run wrote, a removal too, wins over older items of the same camera.
void LateKeyringStorage::moveToKeyring()
{
    if (isPersistent())
        return;
    m_watcher.setWatchedServices({});
    auto keychain = std::make_unique<Keychain>();
    for (const QString &account : std::as_const(m_changedAccounts))
        keychain->set(m_storage->get(account), account);
    m_changedAccounts.clear();
    m_storage = std::move(keychain);
    emit becamePersistent();
}
