#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// WS-Security UsernameToken with a password digest, as ONVIF devices check it:
// Base64(SHA-1(nonce + created + password)). Holds secrets: never log it.
struct UsernameToken {
    QString username;
    QByteArray passwordDigest; // Base64
    QByteArray nonce; // Base64
    QString created; // UTC, as sent

    // The nonce is raw random bytes; created is the time on the camera's clock.
    static UsernameToken make(const QString &username, const QString &password, const QByteArray &nonce,
                              const QDateTime &created);
    // With a fresh random nonce, created now on a camera clock that many seconds ahead of the local one.
    static UsernameToken now(const QString &username, const QString &password, qint64 clockOffsetSeconds);
};
