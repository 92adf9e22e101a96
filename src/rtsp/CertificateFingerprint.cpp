#include "rtsp/CertificateFingerprint.h"

namespace {

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

} // namespace

namespace CertificateFingerprint {

QString text(const QByteArray &digest)
{
    return QString::fromLatin1(digest.toHex(':').toUpper());
}

std::optional<QByteArray> parse(QStringView text)
{
    QByteArray hex;
    for (QChar c : text) {
        if (c == u':' || c == u' ')
            continue;
        if (!isHexDigit(c))
            return std::nullopt;
        hex.append(char(c.unicode()));
    }
    if (hex.size() != 2 * digestSize)
        return std::nullopt;
    return QByteArray::fromHex(hex);
}

} // namespace CertificateFingerprint
