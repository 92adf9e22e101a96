#include "rtsp/HttpTunnelMessages.h"

#include <QStringList>

namespace HttpTunnel {

namespace {

// The request line and the headers GET and POST share, then the method's
// own, then an Authorization header when there is one.
QByteArray head(const QString &method, const QString &path, const QString &hostAndPort, const QByteArray &cookie,
                const QStringList &ownHeaders, const std::optional<QString> &authorization)
{
    QStringList lines{
        method + QLatin1Char(' ') + path + QStringLiteral(" HTTP/1.0"),
        QStringLiteral("Host: ") + hostAndPort,
        QStringLiteral("User-Agent: Tovlane/1.0"),
        QStringLiteral("x-sessioncookie: ") + QString::fromLatin1(cookie),
    };
    lines += ownHeaders;
    if (authorization)
        lines.append(QStringLiteral("Authorization: ") + *authorization);
    return (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n\r\n")).toUtf8();
}

Answer ended(Answer::Outcome outcome)
{
    Answer answer;
    answer.outcome = outcome;
    return answer;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The line without its CR, if it ended in CR LF.
QByteArrayView withoutCR(QByteArrayView line)
{
    return line.endsWith('\r') ? line.chopped(1) : line;
}

// "HTTP/1.0 200 OK": a version of digits, a three-digit status, a reason that may be empty.
bool readStatusLine(QByteArrayView line, Answer &answer)
{
    if (line.size() < 12 || !line.startsWith("HTTP/") || !isDigit(line[5]) || line[6] != '.' || !isDigit(line[7])
        || line[8] != ' ')
        return false;
    const QByteArrayView code = line.sliced(9, 3);
    if (!isDigit(code[0]) || !isDigit(code[1]) || !isDigit(code[2]))
        return false;
    if (line.size() > 12 && line[12] != ' ')
        return false;
    answer.status = code.toInt();
    answer.reason = QString::fromLatin1(line.sliced(qMin<qsizetype>(13, line.size()))).trimmed();
    return true;
}

bool isHeaderLine(QByteArrayView line)
{
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0)
        return false;
    for (char c : line.first(colon)) {
        if (c <= ' ' || c == 0x7f)
            return false;
    }
    return true;
}

// Header names are case-insensitive; cameras write this one in several ways.
void readHeader(QByteArrayView line, Answer &answer)
{
    const qsizetype colon = line.indexOf(':');
    if (line.first(colon).compare("WWW-Authenticate", Qt::CaseInsensitive) == 0)
        answer.wwwAuthenticate.append(QString::fromLatin1(line.sliced(colon + 1)).trimmed());
}

} // namespace

QByteArray sessionCookie(const QByteArray &randomBytes)
{
    return randomBytes.toBase64(QByteArray::OmitTrailingEquals);
}

QByteArray getRequest(const QString &path, const QString &hostAndPort, const QByteArray &cookie,
                      const std::optional<QString> &authorization)
{
    return head(QStringLiteral("GET"), path, hostAndPort, cookie,
                { QStringLiteral("Accept: application/x-rtsp-tunnelled"), QStringLiteral("Pragma: no-cache"),
                  QStringLiteral("Cache-Control: no-cache") },
                authorization);
}

QByteArray postRequest(const QString &path, const QString &hostAndPort, const QByteArray &cookie,
                       const std::optional<QString> &authorization)
{
    return head(QStringLiteral("POST"), path, hostAndPort, cookie,
                { QStringLiteral("Content-Type: application/x-rtsp-tunnelled"), QStringLiteral("Pragma: no-cache"),
                  QStringLiteral("Cache-Control: no-cache"),
                  QStringLiteral("Content-Length: ") + QString::number(postContentLength),
                  QStringLiteral("Expires: Sun, 9 Jan 1972 00:00:00 GMT") },
                authorization);
}

QByteArray encodeRequest(const QByteArray &request)
{
    return request.toBase64();
}

Answer parseAnswer(QByteArrayView received)
{
    Answer answer;
    const QByteArrayView searched = received.first(qMin(received.size(), maxHeadBytes));
    qsizetype lineStart = 0;
    for (qsizetype end = searched.indexOf('\n'); end >= 0; end = searched.indexOf('\n', lineStart)) {
        const QByteArrayView line = withoutCR(searched.sliced(lineStart, end - lineStart));
        const bool first = lineStart == 0;
        lineStart = end + 1;
        if (first ? !readStatusLine(line, answer) : !line.isEmpty() && !isHeaderLine(line))
            return ended(Answer::Outcome::malformed);
        if (!first && !line.isEmpty())
            readHeader(line, answer);
        if (!first && line.isEmpty()) {
            answer.outcome = Answer::Outcome::complete;
            answer.headLength = lineStart;
            return answer;
        }
    }
    if (searched.size() == maxHeadBytes)
        return ended(Answer::Outcome::tooLong);
    return ended(Answer::Outcome::incomplete);
}

} // namespace HttpTunnel
