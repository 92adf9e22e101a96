#pragma once

#include "model/PasswordStorage.h"

#include <QHash>

// Passwords kept for this run only, for desktops without a Secret Service.
// Nothing is ever written to disk. Answers before each call returns.
class MemoryPasswordStorage final : public PasswordStorage {
public:
    void read(const QString &account, ReadDone done) override;
    void write(const std::optional<QString> &password, const QString &account, WriteDone done) override;
    bool isPersistent() const override;

    std::optional<QString> get(const QString &account) const;

private:
    QHash<QString, QString> m_passwords;
};
