/*
 * Parses text without copying it: split and trimmed return views into the caller's characters,
 * which must outlive them. Malformed or overflowing numbers give an absent value, not a partial
 * one.
 */
#include "base/TextRules.h"

#include <limits>

namespace TextRules {

QList<QStringView> split(QStringView text, QChar separator, qsizetype maxSplits)
{
    QList<QStringView> pieces;
    qsizetype pieceStart = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != separator)
            continue;
        // Splitting "a  b c" at spaces with maxSplits 1 gives "a" and " b c": the second space
        // ends the loop and stays in the rest. A negative limit never stops it.
        if (maxSplits >= 0 && pieces.size() >= maxSplits)
            break;
        if (i > pieceStart)
            pieces.append(text.sliced(pieceStart, i - pieceStart));
        pieceStart = i + 1;
    }
    if (pieceStart < text.size())
        pieces.append(text.sliced(pieceStart));
    return pieces;
}

static bool isSpaceOrTab(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QStringView trimmed(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpaceOrTab(text[begin]))
        ++begin;
    while (end > begin && isSpaceOrTab(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

std::optional<qint64> integer(QStringView text)
{
    qsizetype i = 0;
    bool negative = false;
    if (!text.isEmpty() && (text[0] == u'+' || text[0] == u'-')) {
        negative = text[0] == u'-';
        i = 1;
    }
    // Empty text or a lone sign is not a number.
    if (i == text.size())
        return std::nullopt;
    // Accumulate negatively so the most negative value still fits.
    qint64 value = 0;
    constexpr qint64 lowest = std::numeric_limits<qint64>::lowest();
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        // Division rounds toward zero, so this is the exact limit: with -922337203685477580
        // collected, a digit 8 still fits and a 9 is refused.
        if (value < (lowest + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The lowest value has no positive counterpart in qint64, so negating it would overflow.
        if (value == lowest)
            return std::nullopt;
        value = -value;
    }
    return value;
}

} // namespace TextRules
