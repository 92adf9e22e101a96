#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

// The text of a top-level key's value as its line in an INI file spells it:
// after the first '=', without surrounding white space, from the last line that
// sets the key before any section or in [General] (any case), as QSettings
// reads them. Absent when no such line sets the key.
std::optional<QByteArray> iniValueText(const QByteArray &fileText, QByteArrayView key);
