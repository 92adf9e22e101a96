#include "model/MemoryPasswordStorage.h"

void MemoryPasswordStorage::read(const QString &account, ReadDone done)
{
    done(get(account));
}

void MemoryPasswordStorage::write(const std::optional<QString> &password, const QString &account, WriteDone done)
{
    m_passwords.remove(account);
    if (password && !password->isEmpty())
        m_passwords.insert(account, *password);
    done(true);
}

bool MemoryPasswordStorage::isPersistent() const
{
    return false;
}

std::optional<QString> MemoryPasswordStorage::get(const QString &account) const
{
    const auto found = m_passwords.constFind(account);
    if (found == m_passwords.constEnd())
        return std::nullopt;
    return *found;
}
