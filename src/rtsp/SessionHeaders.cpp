/*
 * Reads both headers leniently: a value that cannot be read becomes a default, 60 seconds or
 * channel 0, while a part that is not there stays absent, so the caller can keep what it had.
 */
#include "rtsp/SessionHeaders.h"

#include "base/TextRules.h"

#include <QLocale>

namespace {

constexpr double defaultTimeoutSeconds = 60;
const QLatin1String timeoutKey("timeout=");
const QLatin1String interleavedKey("interleaved=");

std::optional<double> number(QStringView text)
{
    // The number has to touch both ends: "timeout= 30" leaves " 30", which is refused and becomes
    // 60.
    if (text.isEmpty() || text.front().isSpace() || text.back().isSpace())
        return std::nullopt;
    QLocale c = QLocale::c();
    // Without this option "1,000" would be read as 1000.
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = c.toDouble(text, &ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

} // namespace

SessionHeader parseSessionHeader(const QString &value)
{
    SessionHeader header;
    const QList<QStringView> pieces = TextRules::split(value, u';');
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const QStringView piece = TextRules::trimmed(pieces[i]);
        // The first piece is the identifier whatever it says: "1234;timeout=30" gives identifier
        // 1234 and timeout 30.
        if (i == 0)
            header.identifier = piece.toString();
        else if (piece.toString().toLower().startsWith(timeoutKey))
            header.timeout = number(piece.sliced(timeoutKey.size())).value_or(defaultTimeoutSeconds);
    }
    return header;
}

std::optional<quint8> interleavedChannel(const QString &transport)
{
    const qsizetype key = transport.indexOf(interleavedKey);
    if (key < 0)
        return std::nullopt;
    qsizetype end = key + interleavedKey.size();
    const qsizetype digitsStart = end;
    // Stops at the dash, so "interleaved=2-3" gives 2.
    while (end < transport.size() && transport[end] >= u'0' && transport[end] <= u'9')
        ++end;
    bool ok = false;
    const uint channel = QStringView(transport).sliced(digitsStart, end - digitsStart).toUInt(&ok);
    return ok && channel <= 255 ? quint8(channel) : quint8(0);
}
