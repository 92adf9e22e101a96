#pragma once

#include "model/PasswordStorage.h"

#include <QHash>

// Passwords kept for this run only, for desktops without a Secret Service.
// Nothing is ever written to disk.
class MemoryPasswordStorage final : public PasswordStorage {
public:
    std::optional<QString> get(const QString &account) const override;
    void set(const std::optional<QString> &password, const QString &account) override;
    bool isPersistent() const override;

private:
    QHash<QString, QString> m_passwords;
};
