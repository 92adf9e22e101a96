#include "rtsp/MessageParser.h"

#include "base/LogText.h"
#include "base/TextRules.h"

#include <QStringList>

#include <cstring>
#include <limits>

namespace {

// Where the header block ends, or how far the search got.
struct HeaderEnd {
    bool found = false;
    qsizetype emptyLineStart = 0;
    qsizetype bodyStart = 0; // after the empty line's line ending
    // The empty line is a CR that ends the buffer: an LF may still follow as
    // the rest of its line ending, so a body cannot start yet.
    bool bodyStartOpen = false;
    qsizetype lastLineStart = 0; // while not found: the line still being received
};

qsizetype nextLineBreak(QByteArrayView buffer, qsizetype from)
{
    const char *begin = buffer.data() + from;
    const qsizetype length = buffer.size() - from;
    const void *lf = std::memchr(begin, '\n', size_t(length));
    const qsizetype lfAt = lf ? static_cast<const char *>(lf) - begin : length;
    const void *cr = std::memchr(begin, '\r', size_t(lfAt));
    const qsizetype at = cr ? static_cast<const char *>(cr) - begin : lfAt;
    return at < length ? from + at : -1;
}

// The length of the line ending at `at`: CR LF is one line ending. 0 when a CR
// ends the buffer: it may be the first half of a CR LF still on its way.
qsizetype lineEndingLength(QByteArrayView buffer, qsizetype at)
{
    if (buffer[at] == '\n')
        return 1;
    if (at + 1 == buffer.size())
        return 0;
    return buffer[at + 1] == '\n' ? 2 : 1;
}

// `lineStart` is the start of a line of this message's header block, the
// start line or a later one.
HeaderEnd findHeaderEnd(QByteArrayView buffer, qsizetype start, qsizetype lineStart)
{
    HeaderEnd end;
    for (;;) {
        const qsizetype breakAt = nextLineBreak(buffer, lineStart);
        end.lastLineStart = lineStart;
        if (breakAt < 0)
            return end;
        const qsizetype length = lineEndingLength(buffer, breakAt);
        // The message starts with a capital letter, so its first line is never empty.
        if (breakAt == lineStart && lineStart > start) {
            end.found = true;
            end.emptyLineStart = breakAt;
            end.bodyStartOpen = length == 0;
            end.bodyStart = breakAt + std::max<qsizetype>(length, 1);
            return end;
        }
        if (length == 0)
            return end;
        lineStart = breakAt + length;
    }
}

struct HeaderLines {
    QStringList lines;
    QList<QByteArrayView> bytes; // of each line, for the log
    LineEndings endings;
};

void noteLineEnding(LineEndings &endings, char first, qsizetype length)
{
    if (length == 1)
        (first == '\n' ? endings.bareLF : endings.bareCR) = true;
}

// The lines of a header block before its empty line, each decoded as UTF-8
// with invalid sequences replaced. `block` ends with a line ending.
HeaderLines splitLines(QByteArrayView block)
{
    HeaderLines result;
    qsizetype lineStart = 0;
    while (lineStart < block.size()) {
        const qsizetype breakAt = nextLineBreak(block, lineStart);
        const QByteArrayView line = block.sliced(lineStart, breakAt - lineStart);
        result.lines.append(QString::fromUtf8(line));
        result.bytes.append(line);
        const qsizetype length = breakAt + 1 < block.size() ? lineEndingLength(block, breakAt) : 1;
        noteLineEnding(result.endings, block[breakAt], length);
        lineStart = breakAt + length;
    }
    return result;
}

struct Headers {
    QList<RTSPHeader> fields;
    QList<qsizetype> lines; // the index of each field's line in the header block
};

Headers parseHeaderLines(const QStringList &lines)
{
    Headers headers;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString &line = lines[i];
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0)
            continue;
        headers.fields.append({ TextRules::trimmed(QStringView(line).first(colon)).toString(),
                                TextRules::trimmed(QStringView(line).sliced(colon + 1)).toString() });
        headers.lines.append(i);
    }
    return headers;
}

struct ContentLength {
    qint64 value = 0; // unreadable and negative values count as 0
    qsizetype field = -1; // the header it came from, -1 without one
};

ContentLength contentLength(const QList<RTSPHeader> &fields)
{
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (fields[i].name.toLower() != QLatin1String("content-length"))
            continue;
        const std::optional<qint64> value = TextRules::integer(fields[i].value);
        return { value && *value > 0 ? *value : 0, i };
    }
    return {};
}

// The number of the line that starts at `lineStart`, counting the message's
// start line as 1.
qsizetype lineNumber(QByteArrayView buffer, qsizetype start, qsizetype lineStart)
{
    qsizetype number = 1;
    for (qsizetype at = start; at < lineStart; ++number) {
        const qsizetype breakAt = nextLineBreak(buffer, at);
        at = breakAt + std::max<qsizetype>(lineEndingLength(buffer, breakAt), 1);
    }
    return number;
}

QString lineProblem(qsizetype number, QByteArrayView line, const QString &why)
{
    return QStringLiteral("header line ") + QString::number(number) + QLatin1Char(' ') + LogText::quoted(line)
        + QStringLiteral(": ") + why;
}

RTSPResponse makeResponse(const QString &startLine, QList<RTSPHeader> headers, QByteArray body)
{
    const QList<QStringView> pieces = TextRules::split(startLine, u' ', 2);
    RTSPResponse response;
    if (pieces.size() >= 2) {
        const qint64 code = TextRules::integer(pieces[1]).value_or(0);
        response.status =
            code >= std::numeric_limits<int>::min() && code <= std::numeric_limits<int>::max() ? int(code) : 0;
    }
    if (pieces.size() >= 3)
        response.reason = pieces[2].toString();
    response.headers = std::move(headers);
    response.body = std::move(body);
    return response;
}

} // namespace

MessageParse parseMessage(QByteArrayView buffer, qsizetype start, qsizetype resumeFrom)
{
    MessageParse result;
    const HeaderEnd end = findHeaderEnd(buffer, start, start + resumeFrom);
    if (!end.found) {
        result.searchedLength = end.lastLineStart - start;
        if (buffer.size() - start > MessageLimits::maxHeaderBlock) {
            result.outcome = MessageParse::Outcome::malformed;
            // The line still open shows what the camera keeps sending.
            result.problem = lineProblem(
                lineNumber(buffer, start, end.lastLineStart), buffer.sliced(end.lastLineStart),
                QStringLiteral("no end of the header block within %1 bytes").arg(MessageLimits::maxHeaderBlock));
        }
        return result;
    }

    HeaderLines header = splitLines(buffer.sliced(start, end.emptyLineStart - start));
    if (!end.bodyStartOpen)
        noteLineEnding(header.endings, buffer[end.emptyLineStart], end.bodyStart - end.emptyLineStart);
    result.lineEndings = header.endings;
    Headers headers = parseHeaderLines(header.lines);

    const ContentLength announced = contentLength(headers.fields);
    const qint64 length = announced.value;
    if (length > MessageLimits::maxContentLength) {
        result.outcome = MessageParse::Outcome::malformed;
        const qsizetype line = headers.lines[announced.field];
        result.problem = lineProblem(line + 1, header.bytes[line],
                                     QStringLiteral("Content-Length %1 is over the limit of %2")
                                         .arg(length)
                                         .arg(MessageLimits::maxContentLength));
        return result;
    }
    if (length > 0 && end.bodyStartOpen) {
        result.searchedLength = end.emptyLineStart - start;
        return result;
    }
    result.length = end.bodyStart + length - start;
    if (buffer.size() - end.bodyStart < length)
        return result;

    result.outcome = MessageParse::Outcome::complete;
    result.endsInOpenCR = end.bodyStartOpen;
    if (header.lines.first().startsWith(QLatin1String("RTSP/")))
        result.response = makeResponse(header.lines.first(), std::move(headers.fields),
                                       buffer.sliced(end.bodyStart, length).toByteArray());
    return result;
}
