#include "model/LateKeyringStorage.h"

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
    : QObject(parent),
      m_watcher(secretServiceName, QDBusConnection::sessionBus(), QDBusServiceWatcher::WatchForRegistration)
{
    connect(&m_watcher, &QDBusServiceWatcher::serviceRegistered, this, &LateKeyringStorage::probe);
    // The name may have got its owner after the first look and before the watch began.
    const QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    if (bus && bus->isServiceRegistered(secretServiceName))
        probe();
}

void LateKeyringStorage::read(const QString &account, ReadDone done)
{
    storage().read(account, std::move(done));
}

void LateKeyringStorage::write(const std::optional<QString> &password, const QString &account, WriteDone done)
{
    if (!isPersistent())
        m_changedAccounts.insert(account);
    storage().write(password, account, std::move(done));
}

bool LateKeyringStorage::isPersistent() const
{
    return m_keychain != nullptr;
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
// The keyring runs the writes before any later read; one it refuses leaves the
// password with whoever keeps it in memory for this run.
void LateKeyringStorage::moveToKeyring()
{
    if (isPersistent())
        return;
    m_watcher.setWatchedServices({});
    m_keychain = std::make_unique<Keychain>();
    for (const QString &account : std::as_const(m_changedAccounts))
        m_keychain->write(m_memory.get(account), account, [](bool) {});
    m_changedAccounts.clear();
    emit becamePersistent();
}

PasswordStorage &LateKeyringStorage::storage()
{
    if (m_keychain)
        return *m_keychain;
    return m_memory;
}
