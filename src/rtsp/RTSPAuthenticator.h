#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

// Turns a camera's WWW-Authenticate challenges into the value of the
// Authorization header, preferring Digest SHA-256 over Digest MD5 over Basic
// (RFC 7616, RFC 2617). It holds the password, so nothing from this class is
// ever logged but the names of the challenges.
class RTSPAuthenticator {
public:
    // nullptr when no user name is given or no challenge can be answered.
    // Each WWW-Authenticate value may list several challenges.
    static std::unique_ptr<RTSPAuthenticator> make(const QStringList &headerValues,
                                                   const std::optional<QString> &username,
                                                   const std::optional<QString> &password);

    // Each challenge the headers carry by its scheme, Digest with its
    // algorithm: "Basic", "Digest MD5", "Digest SHA-256".
    static QStringList challengeNames(const QStringList &headerValues);
    // The name of the challenge this authenticator answers.
    const QString &chosenName() const { return m_chosenName; }

    // The complete header value, scheme word included. Each Digest header
    // under qop "auth" counts the nonce up by one.
    QString header(const QString &method, const QString &uri);

    // For tests only: replaces the secure random cnonce with a known one.
    void setCnonceSource(std::function<QString()> source);

private:
    enum class Hash { md5, sha256 };
    struct Algorithm {
        Hash hash;
        bool session; // "-sess": HA1 covers the nonce and cnonce too
    };
    struct Digest {
        QString realm;
        QString nonce;
        std::optional<QString> qop; // absent or "auth"
        std::optional<QString> opaque;
        std::optional<QString> algorithm;
        Algorithm parsedAlgorithm;
    };
    struct Basic { };
    using Scheme = std::variant<Digest, Basic>;

    RTSPAuthenticator(Scheme scheme, QString chosenName, QString username, QString password);

    static std::optional<Scheme> answerableScheme(const QString &challenge);
    static int preference(const Scheme &scheme);
    static std::optional<Scheme> digestScheme(const QString &challenge);
    static std::optional<Algorithm> parseAlgorithm(const std::optional<QString> &offered);
    static std::optional<QString> authQop(const std::optional<QString> &offered);
    static QHash<QString, QString> parseParams(const QString &text);
    static QString challengeName(const QString &challenge);
    static QString hashHex(Hash hash, const QString &text);
    static QString randomCnonce();

    QString basicHeader() const;
    QString digestHeader(const Digest &digest, const QString &method, const QString &uri);

    Scheme m_scheme;
    QString m_chosenName;
    QString m_username;
    QString m_password; // empty when none was configured
    qint64 m_nonceCount = 0;
    std::function<QString()> m_cnonceSource = &RTSPAuthenticator::randomCnonce;
};
