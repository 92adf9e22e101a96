#include "rtsp/MessageParser.h"

#include "rtsp/TextRules.h"

#include <QStringList>

#include <limits>

namespace {

QList<RTSPHeader> parseHeaderLines(const QStringList &lines)
{
    QList<RTSPHeader> headers;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString &line = lines[i];
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0)
            continue;
        headers.append({ TextRules::trimmed(QStringView(line).first(colon)).toString(),
                         TextRules::trimmed(QStringView(line).sliced(colon + 1)).toString() });
    }
    return headers;
}

// Negative lengths count as 0; absent means the camera announced more than we accept.
std::optional<qint64> contentLength(const QList<RTSPHeader> &headers)
{
    for (const RTSPHeader &h : headers) {
        if (h.name.toLower() != QLatin1String("content-length"))
            continue;
        const std::optional<qint64> value = TextRules::integer(h.value);
        if (!value || *value < 0)
            return 0;
        if (*value > MessageLimits::maxContentLength)
            return std::nullopt;
        return value;
    }
    return 0;
}

RTSPResponse makeResponse(const QString &startLine, QList<RTSPHeader> headers, QByteArray body)
{
    const QList<QStringView> pieces = TextRules::split(startLine, u' ', 2);
    RTSPResponse response;
    if (pieces.size() >= 2) {
        const qint64 code = TextRules::integer(pieces[1]).value_or(0);
        response.status = code >= std::numeric_limits<int>::min() && code <= std::numeric_limits<int>::max()
            ? int(code)
            : 0;
    }
    if (pieces.size() >= 3)
        response.reason = pieces[2].toString();
    response.headers = std::move(headers);
    response.body = std::move(body);
    return response;
}

} // namespace

MessageParse parseMessage(QByteArrayView buffer, qsizetype start)
{
    MessageParse result;
    const qsizetype headerEnd = buffer.indexOf(QByteArrayView("\r\n\r\n"), start);
    if (headerEnd < 0) {
        if (buffer.size() - start > MessageLimits::maxHeaderBlock)
            result.outcome = MessageParse::Outcome::malformed;
        return result;
    }

    const QString text = QString::fromUtf8(buffer.sliced(start, headerEnd - start));
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    QList<RTSPHeader> headers = parseHeaderLines(lines);

    const std::optional<qint64> length = contentLength(headers);
    if (!length) {
        result.outcome = MessageParse::Outcome::malformed;
        return result;
    }
    const qsizetype bodyStart = headerEnd + 4;
    result.length = bodyStart + *length - start;
    if (buffer.size() - bodyStart < *length)
        return result;

    result.outcome = MessageParse::Outcome::complete;
    if (lines.first().startsWith(QLatin1String("RTSP/")))
        result.response = makeResponse(lines.first(), std::move(headers),
                                       buffer.sliced(bodyStart, *length).toByteArray());
    return result;
}
