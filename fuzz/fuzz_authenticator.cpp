// A camera's challenges and the header that answers them. The input is text
// in lines: user name, password, method, request URL, then one
// WWW-Authenticate value per line, each of which may list several challenges.

#include "FuzzSupport.h"
#include "rtsp/RTSPAuthenticator.h"

namespace {

constexpr qsizetype firstChallengeLine = 4;

void checkHeader(const QString &header, const QString &username, const QString &password)
{
    if (header.startsWith(QLatin1String("Basic "))) {
        const QByteArray credentials = QByteArray::fromBase64(header.sliced(6).toLatin1());
        require(credentials == (username + u':' + password).toUtf8(), "Basic carries user name and password");
        return;
    }
    require(header.startsWith(QLatin1String("Digest ")), "the header starts with its scheme word");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QStringList lines = QString::fromUtf8(fuzzBytes(data, size)).split(u'\n');
    if (lines.size() <= firstChallengeLine)
        return 0;
    const QString &username = lines[0];
    const QString &password = lines[1];
    const QStringList headerValues = lines.sliced(firstChallengeLine);
    const std::unique_ptr<RTSPAuthenticator> authenticator = RTSPAuthenticator::make(headerValues, username, password);
    if (!authenticator)
        return 0;
    require(RTSPAuthenticator::challengeNames(headerValues).contains(authenticator->chosenName()),
            "the chosen challenge is one of those offered");
    authenticator->setCnonceSource([] { return QStringLiteral("0a4f113b0a4f113b"); });
    // The second header counts the nonce on.
    for (int i = 0; i < 2; ++i)
        checkHeader(authenticator->header(lines[2], lines[3]), username, password);
    return 0;
}
