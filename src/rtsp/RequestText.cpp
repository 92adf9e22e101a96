/*
 * Collects the request as separate lines before joining them, so an absent optional header leaves
 * no gap.
 */
#include "rtsp/RequestText.h"

#include <QStringList>

QByteArray requestText(const QString &method, const QString &url, int cseq, const std::optional<QString> &authorization,
                       const std::optional<QString> &session, const HeaderList &headers)
{
    QStringList lines{
        method + QLatin1Char(' ') + url + QStringLiteral(" RTSP/1.0"),
        QStringLiteral("CSeq: ") + QString::number(cseq),
        QStringLiteral("User-Agent: Tovlane/1.0"),
    };
    if (authorization)
        lines.append(QStringLiteral("Authorization: ") + *authorization);
    if (session)
        lines.append(QStringLiteral("Session: ") + *session);
    for (const auto &[name, value] : headers)
        lines.append(name + QStringLiteral(": ") + value);
    // The join adds no break after the last line. The first CRLF here ends that line, the second
    // is the empty line that closes the header block.
    return (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n\r\n")).toUtf8();
}
