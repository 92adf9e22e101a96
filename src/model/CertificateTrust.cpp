/*
 * Reads, writes and removes one settings entry per camera, with the key built by keyFor each time
 * so that all three agree on it.
 */
#include "model/CertificateTrust.h"

#include "model/Camera.h"
#include "model/Settings.h"

namespace {

QString keyFor(const QUuid &camera)
{
    return QStringLiteral("trustedCertificates/") + uuidText(camera);
}

} // namespace

QString CertificateTrust::fingerprint(const QUuid &camera) const
{
    const QVariant stored = settings.value(keyFor(camera));
    // A stored value that is not a string counts as no trusted certificate.
    return stored.typeId() == QMetaType::QString ? stored.toString() : QString();
}

void CertificateTrust::trust(const QUuid &camera, const QString &fingerprint)
{
    settings.setValue(keyFor(camera), fingerprint);
}

void CertificateTrust::forget(const QUuid &camera)
{
    settings.remove(keyFor(camera));
}
