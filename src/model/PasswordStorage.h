#pragma once

#include <QString>
#include <functional>
#include <optional>

// Where camera passwords live, keyed by account (the camera's UUID text). No
// call waits: each answers through its callback on the GUI thread, later or,
// for storage in memory, before it returns. A keyring may have to ask the
// user first (to unlock or to create a keyring), which takes as long as the
// user takes.
class PasswordStorage {
public:
    // The password; absent when there is none, or the read failed or was cancelled.
    using ReadDone = std::function<void(std::optional<QString>)>;
    // False when the keyring refused, is locked or the user cancelled its prompt.
    using WriteDone = std::function<void(bool stored)>;

    virtual ~PasswordStorage() = default;

    virtual void read(const QString &account, ReadDone done) = 0;
    // Replaces the account's password; absent or empty leaves no password at all.
    virtual void write(const std::optional<QString> &password, const QString &account, WriteDone done) = 0;
    // False when passwords last only for this run.
    virtual bool isPersistent() const = 0;
};
