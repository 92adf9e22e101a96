#include "rtsp/AuthChallenges.h"

#include <QRegularExpression>

namespace {

struct Piece {
    qsizetype start;
    qsizetype end;
};

// The comma-separated pieces of a header, commas inside quotes not counted.
// Like the parameter reader, a backslash escapes nothing.
QList<Piece> pieces(const QString &text)
{
    QList<Piece> found;
    bool inQuotes = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text.at(i) == u'"')
            inQuotes = !inQuotes;
        if (i == text.size() || (!inQuotes && text.at(i) == u',')) {
            found.append({ start, i });
            start = i + 1;
        }
    }
    return found;
}

bool beginsChallenge(QStringView piece)
{
    static const QRegularExpression schemeWord(
        QStringLiteral(R"re(^[!#$%&'*+.^_`|~0-9A-Za-z-]+(?:[ \t]+[^= \t]|[ \t]*$))re"));
    return schemeWord.match(piece).hasMatch();
}

qsizetype firstNonBlank(const QString &text, qsizetype from, qsizetype end)
{
    while (from < end && (text.at(from) == u' ' || text.at(from) == u'\t'))
        ++from;
    return from;
}

} // namespace

QStringList splitChallenges(const QStringList &headerValues)
{
    QStringList challenges;
    for (const QString &value : headerValues) {
        qsizetype challengeStart = -1;
        qsizetype challengeEnd = -1;
        const QList<Piece> all = pieces(value);
        for (qsizetype i = 0; i < all.size(); ++i) {
            // The header's first piece is read where it stands: a scheme word must open the value.
            const qsizetype start = i == 0 ? all[i].start : firstNonBlank(value, all[i].start, all[i].end);
            if (beginsChallenge(QStringView(value).sliced(start, all[i].end - start))) {
                if (challengeStart >= 0)
                    challenges.append(value.sliced(challengeStart, challengeEnd - challengeStart));
                challengeStart = start;
            }
            challengeEnd = all[i].end;
        }
        if (challengeStart >= 0)
            challenges.append(value.sliced(challengeStart, challengeEnd - challengeStart));
    }
    return challenges;
}
