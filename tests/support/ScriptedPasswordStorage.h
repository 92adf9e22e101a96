#pragma once

#include "model/MemoryPasswordStorage.h"

#include <QList>

// Passwords in memory that answer when the test says so, and may refuse to
// store, as a keyring does whose prompt is pending or was cancelled.
class ScriptedPasswordStorage final : public PasswordStorage {
public:
    void read(const QString &account, ReadDone done) override
    {
        answers << [this, account, done] { done(refuseReads ? std::nullopt : passwords.get(account)); };
        if (!answerLater)
            answerAll();
    }

    void write(const std::optional<QString> &password, const QString &account, WriteDone done) override
    {
        ++writes;
        answers << [this, password, account, done] {
            if (refuseWrites)
                return done(false);
            passwords.write(password, account, done);
        };
        if (!answerLater)
            answerAll();
    }

    bool isPersistent() const override { return true; }

    // An item that was there before the run.
    void put(const QString &account, const QString &password)
    {
        passwords.write(password, account, [](bool) {});
    }
    std::optional<QString> get(const QString &account) const { return passwords.get(account); }

    // Answers every pending call, in the order made.
    void answerAll()
    {
        while (!answers.isEmpty())
            answers.takeFirst()();
    }

    MemoryPasswordStorage passwords;
    bool answerLater = false;
    bool refuseReads = false;
    bool refuseWrites = false;
    int writes = 0;
    QList<std::function<void()>> answers;
};
