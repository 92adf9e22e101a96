#include "model/MemoryPasswordStorage.h"

std::optional<QString> MemoryPasswordStorage::get(const QString &account) const
{
    const auto found = m_passwords.constFind(account);
    if (found == m_passwords.constEnd())
        return std::nullopt;
    return *found;
}

void MemoryPasswordStorage::set(const std::optional<QString> &password, const QString &account)
{
    m_passwords.remove(account);
    if (password && !password->isEmpty())
        m_passwords.insert(account, *password);
}

bool MemoryPasswordStorage::isPersistent() const
{
    return false;
}
