#include "onvif/UsernameToken.h"

#include <QCryptographicHash>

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
