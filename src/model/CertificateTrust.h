#pragma once

#include <QString>
#include <QUuid>

class Settings;

// The camera certificates the user trusted, one SHA-256 fingerprint per
// camera, in the settings under "trustedCertificates/<camera id>", apart from
// the camera records.
class CertificateTrust {
public:
    explicit CertificateTrust(Settings &settings) : settings(settings) { }

    // Empty when the user trusted none for this camera.
    QString fingerprint(const QUuid &camera) const;
    void trust(const QUuid &camera, const QString &fingerprint);
    void forget(const QUuid &camera);

private:
    Settings &settings;
};
