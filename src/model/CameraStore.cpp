#include "model/CameraStore.h"

#include "model/PasswordStorage.h"
#include "model/Settings.h"

namespace {

const QString camerasKey = QStringLiteral("cameras");
const QString selectedCameraKey = QStringLiteral("selectedCamera");

// The JSON text candidates of a "cameras" value written as plain text, by hand
// or by another tool. QSettings reads quoted text with escaped quotes exactly,
// but splits unquoted text at commas and drops bare quotes, so the line's own
// text is tried too, as it stands and without its enclosing quotes.
QList<QByteArray> jsonTextCandidates(const QVariant &stored, const std::optional<QByteArray> &lineText)
{
    QList<QByteArray> candidates;
    if (stored.typeId() == QMetaType::QString)
        candidates.append(stored.toString().toUtf8());
    if (lineText) {
        candidates.append(*lineText);
        if (lineText->size() >= 2 && lineText->startsWith('"') && lineText->endsWith('"'))
            candidates.append(lineText->mid(1, lineText->size() - 2));
    }
    return candidates;
}

// Empty when absent; absent when present but unreadable.
std::optional<QList<Camera>> readCameras(const Settings &settings)
{
    const QVariant stored = settings.value(camerasKey);
    if (!stored.isValid())
        return QList<Camera>();
    if (stored.typeId() == QMetaType::QByteArray)
        return decodeCameras(stored.toByteArray());
    for (const QByteArray &candidate : jsonTextCandidates(stored, settings.storedText(camerasKey))) {
        if (auto cameras = decodeCameras(candidate))
            return cameras;
    }
    return std::nullopt;
}

QList<Camera> loadCameras(const Settings &settings)
{
    return readCameras(settings).value_or(QList<Camera>());
}

// A list read from plain text is not yet in this program's own form.
bool isStoredAsText(const Settings &settings)
{
    const QVariant stored = settings.value(camerasKey);
    return stored.isValid() && stored.typeId() != QMetaType::QByteArray && readCameras(settings);
}

std::optional<QUuid> readSelectedID(const Settings &settings)
{
    const QVariant stored = settings.value(selectedCameraKey);
    if (stored.typeId() != QMetaType::QString)
        return std::nullopt;
    return uuidFromText(stored.toString());
}

void protectStoredValues(Settings &settings)
{
    settings.protectUnreadable(camerasKey, [](const Settings &stored) { return readCameras(stored).has_value(); });
    settings.protectUnreadable(selectedCameraKey,
                               [](const Settings &stored) { return readSelectedID(stored).has_value(); });
}

// The record field that QML names `field`; null for any other name.
QString Camera::*cameraTextField(const QString &field)
{
    if (field == u"name")
        return &Camera::name;
    if (field == u"url")
        return &Camera::url;
    if (field == u"username")
        return &Camera::username;
    return nullptr;
}

} // namespace

CameraStore::CameraStore(Settings &settings, PasswordStorage &passwords, QObject *parent)
    : QObject(parent), m_settings(settings), m_passwords(passwords), m_cameras(loadCameras(settings)),
      m_selectedID(readSelectedID(settings)), m_certificateTrust(settings), m_cameraList(this)
{
    // An unreadable list stays stored until the next change replaces it; a
    // malformed selection is dropped now. Either is copied aside first.
    protectStoredValues(settings);
    // QSettings rewrites every key on each write and would garble JSON kept as
    // plain text, so such a list is stored in this program's form at once.
    if (isStoredAsText(settings))
        saveCameras();
    saveSelectedID();
    connect(&m_credentialGate, &CredentialGate::editingFinished, this, &CameraStore::credentialsReleased);
    connect(&m_cameraList, &CameraListModel::selectedIDChanged, this, &CameraStore::selectedCameraIDChanged);
    showInList();
}

const QList<Camera> &CameraStore::cameras() const
{
    return m_cameras;
}

void CameraStore::setCameras(const QList<Camera> &cameras)
{
    m_cameras = cameras;
    saveCameras();
    showInList();
    emit camerasChanged();
}

std::optional<QUuid> CameraStore::selectedID() const
{
    return m_selectedID;
}

void CameraStore::setSelectedID(const std::optional<QUuid> &id)
{
    m_selectedID = id;
    saveSelectedID();
    showInList();
    emit selectedIDChanged();
}

int CameraStore::passwordRevision() const
{
    return m_passwordRevision;
}

bool CameraStore::passwordStorageAvailable() const
{
    return m_passwords.isPersistent();
}

void CameraStore::passwordStorageBecameAvailable()
{
    emit passwordStorageAvailableChanged();
    ++m_passwordRevision;
    emit passwordRevisionChanged();
}

std::optional<Camera> CameraStore::selected() const
{
    if (m_cameras.isEmpty())
        return std::nullopt;
    if (m_selectedID) {
        for (const Camera &camera : m_cameras) {
            if (camera.id == *m_selectedID)
                return camera;
        }
    }
    return m_cameras.first();
}

CameraListModel *CameraStore::cameraList()
{
    return &m_cameraList;
}

QString CameraStore::selectedCameraID() const
{
    const std::optional<Camera> camera = selected();
    return camera ? uuidText(camera->id) : QString();
}

void CameraStore::setSelectedCameraID(const QString &id)
{
    setSelectedID(uuidFromText(id));
}

void CameraStore::setCameraField(const QString &id, const QString &field, const QString &value)
{
    QString Camera::*const member = cameraTextField(field);
    const std::optional<QUuid> uuid = uuidFromText(id);
    if (!member || !uuid)
        return;
    QList<Camera> edited = m_cameras;
    for (Camera &camera : edited) {
        if (camera.id == *uuid) {
            if (member == &Camera::url)
                m_credentialGate.urlTyped(camera.id, camera.url);
            camera.*member = value;
            setCameras(edited);
            return;
        }
    }
}

QString CameraStore::addCamera()
{
    return uuidText(add().id);
}

void CameraStore::removeCamera(const QString &id)
{
    if (const std::optional<QUuid> uuid = uuidFromText(id))
        remove(*uuid);
}

QString CameraStore::cameraPassword(const QString &id) const
{
    const std::optional<QUuid> uuid = uuidFromText(id);
    return uuid ? password(*uuid) : QString();
}

void CameraStore::setCameraPassword(const QString &password, const QString &id)
{
    if (const std::optional<QUuid> uuid = uuidFromText(id))
        setPassword(password, *uuid);
}

void CameraStore::finishEditingURL()
{
    m_credentialGate.finishEditing();
}

bool CameraStore::mayReceiveCredentials(const Camera &camera) const
{
    return m_credentialGate.allows(camera.id, camera.url);
}

Camera CameraStore::add()
{
    const Camera camera{ QUuid::createUuid(), QStringLiteral("Camera %1").arg(m_cameras.size() + 1),
                         QStringLiteral("rtsp://"), QString() };
    setCameras(m_cameras + QList<Camera>{ camera });
    if (m_cameras.size() == 1)
        setSelectedID(camera.id);
    return camera;
}

void CameraStore::remove(const QUuid &id)
{
    QList<Camera> remaining = m_cameras;
    remaining.removeIf([&id](const Camera &camera) { return camera.id == id; });
    setCameras(remaining);
    m_passwords.set(std::nullopt, uuidText(id));
    m_certificateTrust.forget(id);
    if (m_selectedID == id)
        setSelectedID(m_cameras.isEmpty() ? std::nullopt : std::optional<QUuid>(m_cameras.first().id));
}

void CameraStore::setPassword(const QString &password, const QUuid &id)
{
    const QString account = uuidText(id);
    if (password == m_passwords.get(account).value_or(QString()))
        return;
    m_passwords.set(password, account);
    ++m_passwordRevision;
    emit passwordRevisionChanged();
}

QString CameraStore::password(const QUuid &id) const
{
    return m_passwords.get(uuidText(id)).value_or(QString());
}

QString CameraStore::trustedCertificate(const QUuid &id) const
{
    return m_certificateTrust.fingerprint(id);
}

void CameraStore::trustCertificate(const QUuid &id, const QString &fingerprint)
{
    m_certificateTrust.trust(id, fingerprint);
}

void CameraStore::saveCameras()
{
    m_settings.setValue(camerasKey, encodeCameras(m_cameras));
}

void CameraStore::saveSelectedID()
{
    if (m_selectedID)
        m_settings.setValue(selectedCameraKey, uuidText(*m_selectedID));
    else
        m_settings.remove(selectedCameraKey);
}

// Before C++ hears of a change, so that QML and C++ never disagree on the list.
void CameraStore::showInList()
{
    const std::optional<Camera> camera = selected();
    m_cameraList.update(m_cameras, camera ? std::optional<QUuid>(camera->id) : std::nullopt);
}
