#pragma once

#include "model/Camera.h"
#include "model/CameraListModel.h"
#include "model/CertificateTrust.h"
#include "model/CredentialGate.h"

#include <QObject>
#include <QUuid>
#include <optional>

class PasswordStorage;
class Settings;

// The configured cameras, the selection and the password revision. Every
// assignment of the list or the selection is written to the settings at once
// and announced to C++ (camerasChanged, selectedIDChanged), even when the value
// did not change; what QML reads announces real changes only. GUI thread only.
class CameraStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(int passwordRevision READ passwordRevision NOTIFY passwordRevisionChanged)
    Q_PROPERTY(bool passwordStorageAvailable READ passwordStorageAvailable NOTIFY passwordStorageAvailableChanged)
    // For QML: the cameras in order, with selected() marked.
    Q_PROPERTY(CameraListModel *cameraList READ cameraList CONSTANT)
    // For QML: the id text of selected(), empty for none; writing selects.
    Q_PROPERTY(QString selectedCameraID READ selectedCameraID WRITE setSelectedCameraID NOTIFY selectedCameraIDChanged)

public:
    // Loads the stored list and selection; both objects must outlive the store.
    CameraStore(Settings &settings, PasswordStorage &passwords, QObject *parent = nullptr);

    const QList<Camera> &cameras() const;
    void setCameras(const QList<Camera> &cameras);

    std::optional<QUuid> selectedID() const;
    void setSelectedID(const std::optional<QUuid> &id);

    // Increases by one whenever a camera password really changes.
    int passwordRevision() const;
    // False when passwords are kept for this run only (no Secret Service).
    bool passwordStorageAvailable() const;
    // The storage now keeps passwords beyond this run, and may read ones it
    // could not before: announces both, the latter as a new password revision.
    void passwordStorageBecameAvailable();

    // The camera named by selectedID, else the first one; absent for no cameras.
    std::optional<Camera> selected() const;

    CameraListModel *cameraList();
    QString selectedCameraID() const;
    // Text that is not a UUID clears the selection.
    void setSelectedCameraID(const QString &id);

    // For QML, cameras named by their id text. Writes "name", "url" or
    // "username" of that camera; a write to no camera or another field is dropped.
    Q_INVOKABLE void setCameraField(const QString &id, const QString &field, const QString &value);
    // add(), giving the new camera's id text.
    Q_INVOKABLE QString addCamera();
    Q_INVOKABLE void removeCamera(const QString &id);
    Q_INVOKABLE QString cameraPassword(const QString &id) const;
    Q_INVOKABLE void setCameraPassword(const QString &password, const QString &id);
    // The user is done typing a URL (the field lost the focus, or Enter).
    Q_INVOKABLE void finishEditingURL();

    // Whether the camera's user name and password may go to its URL now: not
    // while a URL being typed names another host than before.
    bool mayReceiveCredentials(const Camera &camera) const;

    // Appends "Camera N" with the URL "rtsp://"; the first camera gets selected.
    Camera add();
    // Removes the camera, its password and the certificate trusted for it; a
    // removed selection moves to the first camera left.
    void remove(const QUuid &id);
    // Stores the password unless it equals the current one; empty removes it.
    void setPassword(const QString &password, const QUuid &id);
    // The camera's password, empty when none is stored.
    QString password(const QUuid &id) const;
    // The SHA-256 fingerprint of the certificate the user trusted for the
    // camera, empty for none; kept until the camera is removed.
    QString trustedCertificate(const QUuid &id) const;
    void trustCertificate(const QUuid &id, const QString &fingerprint);

signals:
    void camerasChanged();
    void selectedIDChanged();
    void passwordRevisionChanged();
    // Credentials held back from a URL being typed may go to it now.
    void credentialsReleased();
    void passwordStorageAvailableChanged();
    // selectedCameraID() has a new value.
    void selectedCameraIDChanged();

private:
    void saveCameras();
    void saveSelectedID();
    void showInList();

    Settings &m_settings;
    PasswordStorage &m_passwords;
    QList<Camera> m_cameras;
    std::optional<QUuid> m_selectedID;
    int m_passwordRevision = 0;
    CredentialGate m_credentialGate;
    CertificateTrust m_certificateTrust;
    CameraListModel m_cameraList;
};
