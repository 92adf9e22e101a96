#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

// Copies of stored settings values that could not be read, kept beside the
// settings file as "<settings file>.unreadable-<yyyy-MM-dd>T<HH.mm.ss>" so that
// replacing such a value never loses it.

// The kept copy beside `settingsPath` that holds exactly `text`, if any.
std::optional<QString> existingBackup(const QString &settingsPath, const QByteArray &text);

// Writes `text` to a new copy named for the local time `now`. An existing file
// is never overwritten: the name gets "-2", "-3", … instead. Absent when no
// file could be written.
std::optional<QString> writeBackup(const QString &settingsPath, const QByteArray &text, const QDateTime &now);
