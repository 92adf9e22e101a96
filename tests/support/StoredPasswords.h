#pragma once

#include "model/PasswordStorage.h"

#include <QTest>

#include <memory>

// The storage's answers, waited for with the event loop running, as the GUI
// thread gets them. An answer that comes after the wait has given up is dropped.
constexpr int passwordAnswerTimeoutMs = 15000;

// Absent: no password, or no answer in time.
inline std::optional<QString> readPassword(PasswordStorage &storage, const QString &account)
{
    auto answer = std::make_shared<std::optional<std::optional<QString>>>();
    storage.read(account, [answer](const std::optional<QString> &password) { *answer = password; });
    if (!QTest::qWaitFor([&] { return answer->has_value(); }, passwordAnswerTimeoutMs))
        return std::nullopt;
    return **answer;
}

// False when the storage refused, or did not answer in time.
inline bool writePassword(PasswordStorage &storage, const std::optional<QString> &password, const QString &account)
{
    auto answer = std::make_shared<std::optional<bool>>();
    storage.write(password, account, [answer](bool stored) { *answer = stored; });
    return QTest::qWaitFor([&] { return answer->has_value(); }, passwordAnswerTimeoutMs) && **answer;
}
