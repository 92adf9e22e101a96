#pragma once

#include "model/Keychain.h"
#include "model/MemoryPasswordStorage.h"
#include "model/PasswordStorage.h"

#include <QDBusServiceWatcher>
#include <QObject>
#include <QSet>
#include <memory>

class QDBusPendingCallWatcher;

// Passwords for a session bus where no Secret Service answered at start: kept
// in memory until a keyring takes the name org.freedesktop.secrets and answers,
// then moved into it, after which every read and write goes to the keyring.
// libsecret is not touched before then, as it keeps its first connection for
// the whole process. GUI thread only.
class LateKeyringStorage final : public QObject, public PasswordStorage {
    Q_OBJECT

public:
    explicit LateKeyringStorage(QObject *parent = nullptr);

    void read(const QString &account, ReadDone done) override;
    void write(const std::optional<QString> &password, const QString &account, WriteDone done) override;
    bool isPersistent() const override;

signals:
    // Once, when the passwords of this run are in the keyring and the ones
    // stored in earlier runs have become readable.
    void becamePersistent();

private:
    void probe();
    void probeFinished(QDBusPendingCallWatcher *call);
    void moveToKeyring();

    PasswordStorage &storage();

    MemoryPasswordStorage m_memory; // until the keyring answers
    std::unique_ptr<Keychain> m_keychain; // from then on
    QSet<QString> m_changedAccounts; // written in this run, to be replayed into the keyring
    QDBusServiceWatcher m_watcher;
};
