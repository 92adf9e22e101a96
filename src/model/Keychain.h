#pragma once

#include "model/PasswordStorage.h"

#include <deque>

struct _GCancellable;

// Camera passwords in the desktop's Secret Service (libsecret): one item per
// camera with the attributes service "Tovlane camera password" and account the
// camera's UUID text, in the default collection. Every call is asynchronous:
// libsecret answers in the GLib main context, which Qt's GUI thread runs (the
// GLib event dispatcher). Calls run one after the other in the order made, so
// a read follows the writes before it and two writes never interleave. GUI
// thread only; answers still pending when the object goes are dropped.
class Keychain final : public PasswordStorage {
public:
    Keychain();
    ~Keychain() override;
    Keychain(const Keychain &) = delete;
    Keychain &operator=(const Keychain &) = delete;

    // Absent when no item matches, the service fails or the data is not UTF-8.
    void read(const QString &account, ReadDone done) override;
    // Deletes every matching item, then stores a new one unless the password is
    // absent or empty. There is no update in place.
    void write(const std::optional<QString> &password, const QString &account, WriteDone done) override;
    bool isPersistent() const override;

private:
    using Operation = std::function<void()>;

    void enqueue(Operation operation);
    void startNext();
    void store(const QString &password, const QString &account, WriteDone done);

    _GCancellable *m_cancellable;
    std::deque<Operation> m_waiting;
    bool m_running = false;
};
