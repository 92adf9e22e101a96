#pragma once

#include "model/PasswordStorage.h"

// Camera passwords in the desktop's Secret Service (libsecret): one item per
// camera with the attributes service "Tovlane camera password" and account the
// camera's UUID text, in the default collection. Calls are synchronous; use it
// on the GUI thread.
class Keychain final : public PasswordStorage {
public:
    // Absent when no item matches, the service fails or the data is not UTF-8.
    std::optional<QString> get(const QString &account) const override;
    // Deletes every matching item, then stores a new one unless the password is
    // absent or empty. There is no update in place.
    void set(const std::optional<QString> &password, const QString &account) override;
    bool isPersistent() const override;
};
