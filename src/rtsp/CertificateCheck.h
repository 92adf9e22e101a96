#pragma once

#include <QByteArray>
#include <QList>
#include <QSslError>
#include <optional>

// What to make of a camera's certificate that the system does not trust for
// the camera's host name, from the TLS handshake's complaints about it.
struct CertificateVerdict {
    enum class Outcome {
        accept, // the certificate the user trusted for this camera
        untrusted, // no authority the system knows vouches for it, or it names another host
        changed, // another certificate than the one the user trusted
        expired,
        invalid, // broken in a way that trusting it would not mend
    };
    Outcome outcome;
    QString reason; // for invalid: the complaint as the TLS library words it
};

// `presented` is the SHA-256 digest of the camera's certificate, `trusted`
// the one the user trusted for this camera, if any. Only that exact
// certificate is accepted despite `errors`, and only for complaints that
// trusting it answers: who issued it, which host it names, its dates.
CertificateVerdict checkCertificate(const QList<QSslError> &errors, const QByteArray &presented,
                                    const std::optional<QByteArray> &trusted);
