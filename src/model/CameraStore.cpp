#include "model/CameraStore.h"

#include "model/PasswordStorage.h"
#include "model/Settings.h"

#include <QPointer>

#include <algorithm>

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

} // namespace

CameraStore::CameraStore(Settings &settings, PasswordStorage &passwords, std::unique_ptr<RetryTimer> typingPause,
                         QObject *parent)
    : QObject(parent), m_settings(settings), m_passwords(passwords), m_cameras(loadCameras(settings)),
      m_selectedID(readSelectedID(settings)), m_credentialGate(std::move(typingPause)), m_certificateTrust(settings),
      m_cameraList(this)
{
    // An unreadable list stays stored until the next change replaces it; a
    // malformed selection is dropped now. Either is copied aside first.
    protectStoredValues(settings);
    // QSettings rewrites every key on each write and would garble JSON kept as
    // plain text, so such a list is stored in this program's form at once.
    if (isStoredAsText(settings))
        saveCameras();
    saveSelectedID();
    connect(&m_credentialGate, &CredentialGate::editingFinished, this, [this] {
        saveTypedPasswords();
        emit credentialsReleased();
    });
    connect(&m_cameraList, &CameraListModel::selectedIDChanged, this, &CameraStore::selectedCameraIDChanged);
    showInList();
    readMissingPasswords();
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
    readMissingPasswords();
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
    for (const Camera &camera : std::as_const(m_cameras)) {
        if (!m_passwordsSetThisRun.contains(camera.id))
            readPassword(camera.id);
    }
}

QStringList CameraStore::unstoredPasswords() const
{
    QStringList ids;
    for (const QUuid &id : m_unstoredPasswords)
        ids.append(uuidText(id));
    return ids;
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

void CameraStore::setCameraName(const QString &id, const QString &name)
{
    editCamera(id, [&name](Camera &camera) {
        camera.name = name;
        return true;
    });
}

void CameraStore::setCameraURL(const QString &id, const QString &url)
{
    editCamera(id, [this, &url](Camera &camera) {
        m_credentialGate.urlTyped(camera.id, camera.url, camera.substream);
        camera.url = url;
        return true;
    });
}

void CameraStore::setCameraSubstream(const QString &id, const QString &url)
{
    editCamera(id, [this, &url](Camera &camera) {
        m_credentialGate.substreamTyped(camera.id, camera.substream, camera.url);
        camera.substream = url;
        return true;
    });
}

void CameraStore::setCameraUsername(const QString &id, const QString &username)
{
    editCamera(id, [this, &username](Camera &camera) {
        m_credentialGate.credentialsTyped(camera.id, { camera.username, password(camera.id) });
        camera.username = username;
        return true;
    });
}

void CameraStore::setCameraOnvif(const QString &id, const QString &address)
{
    editCamera(id, [&address](Camera &camera) {
        camera.onvif = address;
        return true;
    });
}

void CameraStore::setCameraNotify(const QString &id, bool notify)
{
    editCamera(id, [notify](Camera &camera) { return std::exchange(camera.notify, notify) != notify; });
}

void CameraStore::editCamera(const QString &id, const std::function<bool(Camera &)> &edit)
{
    const std::optional<QUuid> uuid = uuidFromText(id);
    QList<Camera> edited = m_cameras;
    for (Camera &camera : edited) {
        if (uuid && camera.id == *uuid) {
            if (edit(camera))
                setCameras(edited);
            return;
        }
    }
}

void CameraStore::typePassword(const QString &id, const QString &password)
{
    const std::optional<QUuid> uuid = uuidFromText(id);
    const Camera *camera = uuid ? cameraWithID(*uuid) : nullptr;
    if (!camera || (passwordKnown(camera->id) && password == this->password(camera->id)))
        return;
    m_credentialGate.credentialsTyped(camera->id, { camera->username, this->password(camera->id) });
    m_typedPasswords.insert(camera->id);
    keepPassword(camera->id, password);
}

void CameraStore::finishEditing()
{
    m_credentialGate.finishEditing();
}

std::optional<Credentials> CameraStore::credentialsFor(const Camera &camera) const
{
    return credentialsFor(camera, camera.url);
}

std::optional<Credentials> CameraStore::credentialsFor(const Camera &camera, const QString &url) const
{
    if (!passwordKnown(camera.id))
        return std::nullopt;
    if (!m_credentialGate.allows(camera.id, url))
        return Credentials();
    return m_credentialGate.heldBack(camera.id).value_or(Credentials{ camera.username, password(camera.id) });
}

QString CameraStore::add()
{
    const Camera camera{ QUuid::createUuid(), QStringLiteral("Camera %1").arg(m_cameras.size() + 1),
                         QStringLiteral("rtsp://"), QString() };
    // A fresh id has no password anywhere: nothing to read.
    m_knownPasswords.insert(camera.id, QString());
    setCameras(m_cameras + QList<Camera>{ camera });
    if (m_cameras.size() == 1)
        setSelectedID(camera.id);
    return uuidText(camera.id);
}

void CameraStore::remove(QUuid id)
{
    QList<Camera> remaining = m_cameras;
    remaining.removeIf([&id](const Camera &camera) { return camera.id == id; });
    setCameras(remaining);
    writeToStorage(std::nullopt, id, [](bool) {});
    m_passwordsSetThisRun.insert(id);
    m_knownPasswords.remove(id);
    m_typedPasswords.remove(id);
    if (m_unstoredPasswords.remove(id))
        emit unstoredPasswordsChanged();
    m_certificateTrust.forget(id);
    if (m_selectedID == id)
        setSelectedID(m_cameras.isEmpty() ? std::nullopt : std::optional<QUuid>(m_cameras.first().id));
}

void CameraStore::remove(const QString &id)
{
    if (const std::optional<QUuid> uuid = uuidFromText(id))
        remove(*uuid);
}

void CameraStore::move(const QString &id, int row)
{
    if (const std::optional<QUuid> uuid = uuidFromText(id))
        move(*uuid, row);
}

void CameraStore::move(const QUuid &id, qsizetype row)
{
    const auto found =
        std::find_if(m_cameras.cbegin(), m_cameras.cend(), [&id](const Camera &camera) { return camera.id == id; });
    if (found == m_cameras.cend())
        return;
    const qsizetype from = found - m_cameras.cbegin();
    const qsizetype to = std::clamp<qsizetype>(row, 0, m_cameras.size() - 1);
    if (from == to)
        return;
    QList<Camera> reordered = m_cameras;
    reordered.move(from, to);
    setCameras(reordered);
}

void CameraStore::setPassword(const QString &password, const QUuid &id)
{
    if (passwordKnown(id) && password == this->password(id))
        return;
    keepPassword(id, password);
    savePassword(id);
}

bool CameraStore::passwordKnown(const QUuid &id) const
{
    return m_knownPasswords.contains(id);
}

QString CameraStore::password(const QUuid &id) const
{
    return m_knownPasswords.value(id);
}

QString CameraStore::password(const QString &id) const
{
    const std::optional<QUuid> uuid = uuidFromText(id);
    return uuid ? password(*uuid) : QString();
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

void CameraStore::readMissingPasswords()
{
    for (const Camera &camera : std::as_const(m_cameras)) {
        if (!passwordKnown(camera.id) && !m_passwordsSetThisRun.contains(camera.id)
            && !m_passwordsBeingRead.contains(camera.id))
            readPassword(camera.id);
    }
}

// The answer comes on the GUI thread, maybe before this returns; a store
// gone by then hears nothing.
void CameraStore::readPassword(const QUuid &id)
{
    m_passwordsBeingRead.insert(id);
    const QPointer<CameraStore> self(this);
    m_passwords.read(uuidText(id), [self, id](const std::optional<QString> &password) {
        if (self)
            self->passwordArrived(id, password.value_or(QString()));
    });
}

// What this run set wins over a read answered later.
void CameraStore::passwordArrived(const QUuid &id, const QString &password)
{
    m_passwordsBeingRead.remove(id);
    if (m_passwordsSetThisRun.contains(id))
        return;
    const bool changed = passwordKnown(id) && password != this->password(id);
    m_knownPasswords.insert(id, password);
    if (changed) {
        ++m_passwordRevision;
        emit passwordRevisionChanged();
    }
    emit passwordRead(uuidText(id));
}

void CameraStore::keepPassword(const QUuid &id, const QString &password)
{
    m_knownPasswords.insert(id, password);
    m_passwordsSetThisRun.insert(id);
    ++m_passwordRevision;
    emit passwordRevisionChanged();
}

// Once per edit: a keyring that refuses or whose prompt is cancelled is not
// asked again until the password is edited again.
void CameraStore::saveTypedPasswords()
{
    const QSet<QUuid> typed = std::exchange(m_typedPasswords, {});
    for (const QUuid &id : typed)
        savePassword(id);
}

void CameraStore::savePassword(const QUuid &id)
{
    m_typedPasswords.remove(id);
    writeToStorage(password(id), id, [this, id](bool stored) { passwordSaved(id, stored); });
}

void CameraStore::writeToStorage(const std::optional<QString> &password, const QUuid &id,
                                 std::function<void(bool)> saved)
{
    ++m_writesInFlight;
    const QPointer<CameraStore> self(this);
    m_passwords.write(password, uuidText(id), [self, saved = std::move(saved)](bool stored) {
        if (!self)
            return;
        saved(stored);
        if (--self->m_writesInFlight == 0)
            emit self->passwordsWritten();
    });
}

bool CameraStore::writingPasswords() const
{
    return m_writesInFlight > 0;
}

void CameraStore::passwordSaved(const QUuid &id, bool stored)
{
    if (!cameraWithID(id))
        return;
    const bool changed = stored ? m_unstoredPasswords.remove(id) : !m_unstoredPasswords.contains(id);
    if (!stored)
        m_unstoredPasswords.insert(id);
    if (changed)
        emit unstoredPasswordsChanged();
}

const Camera *CameraStore::cameraWithID(const QUuid &id) const
{
    for (const Camera &camera : m_cameras) {
        if (camera.id == id)
            return &camera;
    }
    return nullptr;
}

// Before C++ hears of a change, so that QML and C++ never disagree on the list.
void CameraStore::showInList()
{
    const std::optional<Camera> camera = selected();
    m_cameraList.update(m_cameras, camera ? std::optional<QUuid>(camera->id) : std::nullopt);
}
