#include "onvif/UsernameToken.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

UsernameToken UsernameToken::make(const QString &username, const QString &password, const QByteArray &nonce,
                                  const QDateTime &created)
{
    UsernameToken token;
    token.username = username;
    token.nonce = nonce.toBase64();
    token.created = created.toUTC().toString(Qt::ISODate);
    token.passwordDigest =
        QCryptographicHash::hash(nonce + token.created.toUtf8() + password.toUtf8(), QCryptographicHash::Sha1)
            .toBase64();
    return token;
}

UsernameToken UsernameToken::now(const QString &username, const QString &password, qint64 clockOffsetSeconds)
{
    constexpr int nonceBytes = 16;
    QByteArray nonce(nonceBytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(nonce.data()), nonceBytes / 4);
    return make(username, password, nonce, QDateTime::currentDateTimeUtc().addSecs(clockOffsetSeconds));
}
