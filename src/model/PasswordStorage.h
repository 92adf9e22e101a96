#pragma once

#include <QString>
#include <optional>

// Where camera passwords live, keyed by account (the camera's UUID text).
// Errors are not reported: a failed lookup reads as no password.
class PasswordStorage {
public:
    virtual ~PasswordStorage() = default;

    virtual std::optional<QString> get(const QString &account) const = 0;
    // Replaces the account's password; absent or empty leaves no password at all.
    virtual void set(const std::optional<QString> &password, const QString &account) = 0;
    // False when passwords last only for this run.
    virtual bool isPersistent() const = 0;
};
