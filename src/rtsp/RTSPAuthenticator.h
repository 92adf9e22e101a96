#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

// Turns a camera's WWW-Authenticate challenges into the value of the
// Authorization header, preferring Digest (MD5) over Basic. It holds the
// password, so nothing from this class is ever logged.
class RTSPAuthenticator {
public:
    // nullptr when no user name is given or no challenge can be answered.
    static std::unique_ptr<RTSPAuthenticator>
    make(const QStringList &challenges, const std::optional<QString> &username, const std::optional<QString> &password);

    // The complete header value, scheme word included. Each Digest header
    // under qop "auth" counts the nonce up by one.
    QString header(const QString &method, const QString &uri);

    // For tests only: replaces the secure random cnonce with a known one.
    void setCnonceSource(std::function<QString()> source);

private:
    struct Digest {
        QString realm;
        QString nonce;
        std::optional<QString> qop; // absent or "auth"
        std::optional<QString> opaque;
        std::optional<QString> algorithm;
    };
    struct Basic { };
    using Scheme = std::variant<Digest, Basic>;

    RTSPAuthenticator(Scheme scheme, QString username, QString password);

    static std::optional<Scheme> chooseScheme(const QStringList &challenges);
    static std::optional<Scheme> digestScheme(const QString &challenge);
    static std::optional<QString> authQop(const std::optional<QString> &offered);
    static QHash<QString, QString> parseParams(const QString &text);
    static QString md5(const QString &text);
    static QString randomCnonce();

    QString basicHeader() const;
    QString digestHeader(const Digest &digest, const QString &method, const QString &uri);

    Scheme m_scheme;
    QString m_username;
    QString m_password; // empty when none was configured
    qint64 m_nonceCount = 0;
    std::function<QString()> m_cnonceSource = &RTSPAuthenticator::randomCnonce;
};
