#pragma once

#include "rtsp/CertificateFingerprint.h"

#include <QProcess>
#include <QSslCertificate>
#include <QTemporaryDir>

// A throw-away self-signed certificate and its key, made with openssl, as a
// camera makes its own; for the test camera's --tls-cert and --tls-key.
class SelfSignedCertificate {
public:
    SelfSignedCertificate()
    {
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      { "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days",
                        "2", "-subj", "/CN=camera.test", "-keyout", keyPath, "-out", certificatePath });
        if (!openssl.waitForFinished(20000) || openssl.exitCode() != 0)
            return;
        const QList<QSslCertificate> certificates = QSslCertificate::fromPath(certificatePath);
        if (!certificates.isEmpty())
            fingerprint = CertificateFingerprint::text(certificates.first().digest(QCryptographicHash::Sha256));
    }

    QStringList cameraArguments() const { return { "--tls-cert", certificatePath, "--tls-key", keyPath }; }

    QTemporaryDir directory;
    QString certificatePath = directory.filePath(QStringLiteral("camera.pem"));
    QString keyPath = directory.filePath(QStringLiteral("camera.key"));
    QString fingerprint; // empty when openssl failed
};
