#include "base/LogText.h"

#include <QRegularExpression>

namespace LogText {

QString quoted(QByteArrayView bytes, qsizetype maxLength)
{
    static constexpr char hexDigits[] = "0123456789abcdef";
    QString text = QStringLiteral("\"");
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto byte = uchar(bytes[i]);
        char shown[4];
        qsizetype length = 0;
        if (byte == '"' || byte == '\\') {
            shown[length++] = '\\';
            shown[length++] = char(byte);
        } else if (byte >= 0x20 && byte < 0x7f) {
            shown[length++] = char(byte);
        } else {
            shown[length++] = '\\';
            shown[length++] = 'x';
            shown[length++] = hexDigits[byte >> 4];
            shown[length++] = hexDigits[byte & 0xf];
        }
        // An escape is never cut in half.
        if (text.size() - 1 + length > maxLength)
            return text + QStringLiteral("\"... (%1 bytes)").arg(bytes.size());
        text += QLatin1StringView(shown, length);
    }
    return text + QLatin1Char('"');
}

QString withoutUserInfo(QString text)
{
    static const QRegularExpression userInfo(QStringLiteral("([A-Za-z][A-Za-z0-9+.-]*://)[^/@\\s]*@"));
    return text.replace(userInfo, QStringLiteral("\\1"));
}

} // namespace LogText
