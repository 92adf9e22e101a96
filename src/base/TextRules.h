#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <optional>

// The small text rules camera input is read with: splitting with empty pieces
// dropped, trimming of spaces and tabs only, and strict decimal integers.
namespace TextRules {

// Cuts at each separator, dropping empty pieces. Once maxSplits pieces exist,
// everything after the separator that ended the last one is a final piece, unchanged.
QList<QStringView> split(QStringView text, QChar separator, qsizetype maxSplits = -1);

// Removes space separators and tabs (not line breaks) from both ends.
QStringView trimmed(QStringView text);

// Decimal digits with an optional leading sign and nothing else; absent on overflow.
std::optional<qint64> integer(QStringView text);

} // namespace TextRules
