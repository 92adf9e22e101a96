#include "rtsp/RTSPAuthenticator.h"

#include "rtsp/AuthChallenges.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace {

std::optional<QString> value(const QHash<QString, QString> &params, const QString &key)
{
    const auto it = params.constFind(key);
    if (it == params.constEnd())
        return std::nullopt;
    return *it;
}

QString quoted(const QString &name, const QString &value)
{
    return name + QStringLiteral("=\"") + value + QLatin1Char('"');
}

QString unquoted(const QString &name, const QString &value)
{
    return name + QLatin1Char('=') + value;
}

QString trimmedSpacesAndTabs(const QString &text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    auto isBlank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (first < last && isBlank(text.at(first)))
        ++first;
    while (last > first && isBlank(text.at(last - 1)))
        --last;
    return text.mid(first, last - first);
}

QString hex8(quint64 number)
{
    return QStringLiteral("%1").arg(number, 8, 16, QLatin1Char('0'));
}

} // namespace

std::unique_ptr<RTSPAuthenticator> RTSPAuthenticator::make(const QStringList &headerValues,
                                                           const std::optional<QString> &username,
                                                           const std::optional<QString> &password)
{
    if (!username || username->isEmpty())
        return nullptr;
    // The most preferred challenge that can be answered; among equals, the first.
    std::optional<Scheme> best;
    QString bestName;
    bool digestOffered = false;
    for (const QString &challenge : splitChallenges(headerValues)) {
        digestOffered = digestOffered || challenge.startsWith(QLatin1String("digest"), Qt::CaseInsensitive);
        std::optional<Scheme> scheme = answerableScheme(challenge);
        if (scheme && (!best || preference(*scheme) > preference(*best))) {
            best = std::move(scheme);
            bestName = challengeName(challenge);
        }
    }
    // A Digest offer that cannot be answered never sends the password in the
    // clear instead: whoever can alter the answer could ask for just that.
    if (!best || (digestOffered && std::holds_alternative<Basic>(*best)))
        return nullptr;
    return std::unique_ptr<RTSPAuthenticator>(
        new RTSPAuthenticator(std::move(*best), bestName, *username, password.value_or(QString())));
}

QStringList RTSPAuthenticator::challengeNames(const QStringList &headerValues)
{
    QStringList names;
    for (const QString &challenge : splitChallenges(headerValues))
        names.append(challengeName(challenge));
    return names;
}

RTSPAuthenticator::RTSPAuthenticator(Scheme scheme, QString chosenName, QString username, QString password)
    : m_scheme(std::move(scheme)), m_chosenName(std::move(chosenName)), m_username(std::move(username)),
      m_password(std::move(password))
{
}

void RTSPAuthenticator::setCnonceSource(std::function<QString()> source)
{
    m_cnonceSource = std::move(source);
}

QString RTSPAuthenticator::header(const QString &method, const QString &uri)
{
    if (const auto *digest = std::get_if<Digest>(&m_scheme))
        return digestHeader(*digest, method, uri);
    return basicHeader();
}

std::optional<RTSPAuthenticator::Scheme> RTSPAuthenticator::answerableScheme(const QString &challenge)
{
    const QString lowered = challenge.toLower();
    if (lowered.startsWith(QLatin1String("digest")))
        return digestScheme(challenge);
    if (lowered.startsWith(QLatin1String("basic")))
        return Basic{};
    return std::nullopt;
}

int RTSPAuthenticator::preference(const Scheme &scheme)
{
    const auto *digest = std::get_if<Digest>(&scheme);
    if (!digest)
        return 0;
    return digest->parsedAlgorithm.hash == Hash::sha256 ? 2 : 1;
}

std::optional<RTSPAuthenticator::Scheme> RTSPAuthenticator::digestScheme(const QString &challenge)
{
    const QHash<QString, QString> params = parseParams(challenge.mid(6));
    const std::optional<QString> realm = value(params, QStringLiteral("realm"));
    const std::optional<QString> nonce = value(params, QStringLiteral("nonce"));
    const std::optional<QString> algorithm = value(params, QStringLiteral("algorithm"));
    const std::optional<Algorithm> parsed = parseAlgorithm(algorithm);
    if (!realm || !nonce || !parsed)
        return std::nullopt;
    return Digest{
        *realm,    *nonce, authQop(value(params, QStringLiteral("qop"))), value(params, QStringLiteral("opaque")),
        algorithm, *parsed
    };
}

std::optional<RTSPAuthenticator::Algorithm> RTSPAuthenticator::parseAlgorithm(const std::optional<QString> &offered)
{
    const QString name = offered.value_or(QStringLiteral("MD5")).toUpper();
    if (name == QLatin1String("MD5"))
        return Algorithm{ Hash::md5, false };
    if (name == QLatin1String("MD5-SESS"))
        return Algorithm{ Hash::md5, true };
    if (name == QLatin1String("SHA-256"))
        return Algorithm{ Hash::sha256, false };
    if (name == QLatin1String("SHA-256-SESS"))
        return Algorithm{ Hash::sha256, true };
    return std::nullopt;
}

// Only "auth" is spoken; a camera offering nothing else is answered without qop.
std::optional<QString> RTSPAuthenticator::authQop(const std::optional<QString> &offered)
{
    if (!offered)
        return std::nullopt;
    const QStringList pieces = offered->split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &piece : pieces) {
        if (trimmedSpacesAndTabs(piece) == QLatin1String("auth"))
            return QStringLiteral("auth");
    }
    return std::nullopt;
}

QHash<QString, QString> RTSPAuthenticator::parseParams(const QString &text)
{
    // Unicode properties make \w and \s Unicode-aware, as in ICU; without them
    // PCRE2 treats "réalm" as "alm" and ends an unquoted value at no-break space.
    static const QRegularExpression pattern(QStringLiteral(R"re((\w+)\s*=\s*(?:"([^"]*)"|([^,\s]*)))re"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    QHash<QString, QString> params;
    QRegularExpressionMatchIterator matches = pattern.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const bool quotedValue = match.capturedStart(2) >= 0;
        params.insert(match.captured(1).toLower(), match.captured(quotedValue ? 2 : 3));
    }
    return params;
}

// The scheme word as the camera wrote it; for Digest also its algorithm, MD5 when unnamed.
QString RTSPAuthenticator::challengeName(const QString &challenge)
{
    const QString scheme = challenge.section(QLatin1Char(' '), 0, 0).section(QLatin1Char('\t'), 0, 0);
    if (!scheme.toLower().startsWith(QLatin1String("digest")))
        return scheme;
    const QHash<QString, QString> params = parseParams(challenge.mid(6));
    return QStringLiteral("Digest ") + value(params, QStringLiteral("algorithm")).value_or(QStringLiteral("MD5"));
}

QString RTSPAuthenticator::hashHex(Hash hash, const QString &text)
{
    const auto algorithm = hash == Hash::sha256 ? QCryptographicHash::Sha256 : QCryptographicHash::Md5;
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), algorithm).toHex());
}

QString RTSPAuthenticator::randomCnonce()
{
    QRandomGenerator *random = QRandomGenerator::system();
    const quint32 high = random->generate();
    const quint32 low = random->generate();
    return hex8(high) + hex8(low);
}

QString RTSPAuthenticator::basicHeader() const
{
    const QByteArray credentials = (m_username + QLatin1Char(':') + m_password).toUtf8();
    return QStringLiteral("Basic ") + QString::fromLatin1(credentials.toBase64());
}

QString RTSPAuthenticator::digestHeader(const Digest &digest, const QString &method, const QString &uri)
{
    const QChar colon = QLatin1Char(':');
    const Hash hash = digest.parsedAlgorithm.hash;
    const QString ha1 = hashHex(hash, m_username + colon + digest.realm + colon + m_password);
    const QString ha2 = hashHex(hash, method + colon + uri);
    QStringList fields{ quoted(QStringLiteral("username"), m_username), quoted(QStringLiteral("realm"), digest.realm),
                        quoted(QStringLiteral("nonce"), digest.nonce), quoted(QStringLiteral("uri"), uri) };
    if (digest.qop) {
        ++m_nonceCount;
        const QString nc = hex8(quint64(m_nonceCount));
        const QString cnonce = m_cnonceSource();
        const QString sessionHa1 =
            digest.parsedAlgorithm.session ? hashHex(hash, ha1 + colon + digest.nonce + colon + cnonce) : ha1;
        const QString response = hashHex(
            hash, sessionHa1 + colon + digest.nonce + colon + nc + colon + cnonce + colon + *digest.qop + colon + ha2);
        fields << quoted(QStringLiteral("response"), response) << unquoted(QStringLiteral("qop"), *digest.qop)
               << unquoted(QStringLiteral("nc"), nc) << quoted(QStringLiteral("cnonce"), cnonce);
    } else {
        // Without qop there is no cnonce to send, so a "-sess" challenge is answered as its plain algorithm.
        fields << quoted(QStringLiteral("response"), hashHex(hash, ha1 + colon + digest.nonce + colon + ha2));
    }
    if (digest.opaque)
        fields << quoted(QStringLiteral("opaque"), *digest.opaque);
    if (digest.algorithm)
        fields << unquoted(QStringLiteral("algorithm"), *digest.algorithm);
    return QStringLiteral("Digest ") + fields.join(QStringLiteral(", "));
}
