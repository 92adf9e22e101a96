#include "rtsp/CertificateCheck.h"

namespace {

bool isAboutTrust(QSslError::SslError error)
{
    switch (error) {
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::SelfSignedCertificate:
    case QSslError::SelfSignedCertificateInChain:
    case QSslError::CertificateUntrusted:
    case QSslError::InvalidCaCertificate:
    case QSslError::HostNameMismatch:
        return true;
    default:
        return false;
    }
}

bool isAboutDates(QSslError::SslError error)
{
    return error == QSslError::CertificateExpired || error == QSslError::CertificateNotYetValid;
}

} // namespace

CertificateVerdict checkCertificate(const QList<QSslError> &errors, const QByteArray &presented,
                                    const std::optional<QByteArray> &trusted)
{
    if (errors.isEmpty())
        return { CertificateVerdict::Outcome::accept, {} };
    bool aboutTrust = false;
    bool expired = false;
    for (const QSslError &error : errors) {
        if (isAboutTrust(error.error()))
            aboutTrust = true;
        else if (error.error() == QSslError::CertificateExpired)
            expired = true;
        else if (!isAboutDates(error.error()))
            return { CertificateVerdict::Outcome::invalid, error.errorString() };
    }
    if (presented.isEmpty())
        return { CertificateVerdict::Outcome::invalid, QStringLiteral("The camera sent no certificate") };
    if (trusted)
        return { presented == *trusted ? CertificateVerdict::Outcome::accept : CertificateVerdict::Outcome::changed,
                 {} };
    if (aboutTrust)
        return { CertificateVerdict::Outcome::untrusted, {} };
    if (expired)
        return { CertificateVerdict::Outcome::expired, {} };
    // Only "not yet valid": the camera's clock, or ours, is off.
    return { CertificateVerdict::Outcome::invalid, QSslError(QSslError::CertificateNotYetValid).errorString() };
}
