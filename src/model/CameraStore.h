#pragma once

#include "model/Camera.h"
#include "model/CameraListModel.h"
#include "model/CertificateTrust.h"
#include "model/CredentialGate.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QUuid>
#include <functional>
#include <optional>

class PasswordStorage;
class Settings;

// The configured cameras, the selection and the password revision. Every
// assignment of the list or the selection is written to the settings at once
// and announced to C++ (camerasChanged, selectedIDChanged), even when the value
// did not change; what QML reads announces real changes only. Passwords are
// read from the password storage at start and kept in memory for the run; the
// storage is written in the background, never waited for. GUI thread only.
class CameraStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(int passwordRevision READ passwordRevision NOTIFY passwordRevisionChanged)
    Q_PROPERTY(bool passwordStorageAvailable READ passwordStorageAvailable NOTIFY passwordStorageAvailableChanged)
    // Id texts of the cameras whose last password the keyring did not store
    // (refused, locked, or its prompt cancelled): kept in memory for this run.
    Q_PROPERTY(QStringList unstoredPasswords READ unstoredPasswords NOTIFY unstoredPasswordsChanged)
    // For QML: the cameras in order, with selected() marked.
    Q_PROPERTY(CameraListModel *cameraList READ cameraList CONSTANT)
    // For QML: the id text of selected(), empty for none; writing selects.
    Q_PROPERTY(QString selectedCameraID READ selectedCameraID WRITE setSelectedCameraID NOTIFY selectedCameraIDChanged)

public:
    // Loads the stored list and selection and starts reading the passwords;
    // both objects must outlive the store. The timer stands in for the pause
    // that ends an edit; tests pass their own.
    CameraStore(Settings &settings, PasswordStorage &passwords,
                std::unique_ptr<RetryTimer> typingPause = std::make_unique<QtRetryTimer>(), QObject *parent = nullptr);

    const QList<Camera> &cameras() const;
    void setCameras(const QList<Camera> &cameras);

    std::optional<QUuid> selectedID() const;
    void setSelectedID(const std::optional<QUuid> &id);

    // Increases by one whenever a camera password really changes.
    int passwordRevision() const;
    // False when passwords are kept for this run only (no Secret Service).
    bool passwordStorageAvailable() const;
    // The storage now keeps passwords beyond this run, and may read ones it
    // could not before: announces the former and reads the passwords again
    // that this run has not set.
    void passwordStorageBecameAvailable();
    QStringList unstoredPasswords() const;

    // The camera named by selectedID, else the first one; absent for no cameras.
    std::optional<Camera> selected() const;
    // Null for no such camera; valid until the list changes.
    const Camera *cameraWithID(const QUuid &id) const;

    CameraListModel *cameraList();
    QString selectedCameraID() const;
    // Text that is not a UUID clears the selection.
    void setSelectedCameraID(const QString &id);

    // What the editor writes, each keystroke, to the camera named by its id
    // text; a write to no camera is dropped. The credentials do not go to a
    // URL or sub-stream URL being typed, and a user name typed does not reach
    // the stream, until the edit is over.
    Q_INVOKABLE void setCameraName(const QString &id, const QString &name);
    Q_INVOKABLE void setCameraURL(const QString &id, const QString &url);
    Q_INVOKABLE void setCameraSubstream(const QString &id, const QString &url);
    Q_INVOKABLE void setCameraUsername(const QString &id, const QString &username);
    Q_INVOKABLE void setCameraOnvif(const QString &id, const QString &address);
    // Whether the camera's motion is told as desktop notifications.
    Q_INVOKABLE void setCameraNotify(const QString &id, bool notify);
    // A password being typed into the editor: kept in memory at once, given
    // to the stream and written to the storage once the edit is over. Where
    // no one types (Find Cameras), setPassword() stores a password at once.
    Q_INVOKABLE void typePassword(const QString &id, const QString &password);
    // The user is done with a URL, user name or password field (it lost the
    // focus, or Enter).
    Q_INVOKABLE void finishEditing();

    // What the stream may use for the camera now: nothing while its password
    // is still being read; no credentials while a URL being typed names
    // another host than before; the ones from before while its user name or
    // password is being typed.
    std::optional<Credentials> credentialsFor(const Camera &camera) const;
    // The same for a stream of the camera at `url`: its URL or its sub-stream URL.
    std::optional<Credentials> credentialsFor(const Camera &camera, const QString &url) const;

    // Appends "Camera N" with the URL "rtsp://"; the first camera gets
    // selected. Gives the new camera's id text.
    Q_INVOKABLE QString add();
    // Removes the camera, its password and the certificate trusted for it; a
    // removed selection moves to the first camera left. The id is a copy: a
    // caller may name it by a camera of the list that this replaces.
    void remove(QUuid id);
    // For QML: text that is not a UUID is dropped.
    Q_INVOKABLE void remove(const QString &id);
    // Puts the camera at the row, within the list's bounds. The list's order
    // is the settings file's, and the menus, the picker and the grid follow it.
    void move(const QUuid &id, qsizetype row);
    Q_INVOKABLE void move(const QString &id, int row);
    // Takes the password at once and writes it to the storage, unless it
    // equals the current one; empty removes it.
    void setPassword(const QString &password, const QUuid &id);
    // Whether a password is on its way to the storage.
    bool writingPasswords() const;
    // Whether the camera's password has been read, or set in this run.
    bool passwordKnown(const QUuid &id) const;
    // The camera's password, empty when none is stored or known yet.
    QString password(const QUuid &id) const;
    Q_INVOKABLE QString password(const QString &id) const;
    // The SHA-256 fingerprint of the certificate the user trusted for the
    // camera, empty for none; kept until the camera is removed.
    QString trustedCertificate(const QUuid &id) const;
    void trustCertificate(const QUuid &id, const QString &fingerprint);

signals:
    void camerasChanged();
    void selectedIDChanged();
    void passwordRevisionChanged();
    // An edit of a URL, user name or password is over: credentials held back
    // while it was typed may go to the stream now.
    void credentialsReleased();
    void passwordStorageAvailableChanged();
    void unstoredPasswordsChanged();
    // No password is on its way to the storage any more.
    void passwordsWritten();
    // The camera's password has been read: password() holds it now.
    void passwordRead(const QString &id);
    // selectedCameraID() has a new value.
    void selectedCameraIDChanged();

private:
    // Applies `edit` to a copy of the camera and stores the list when it says
    // it changed something; text that names no camera is dropped.
    void editCamera(const QString &id, const std::function<bool(Camera &)> &edit);
    void saveCameras();
    void saveSelectedID();
    void showInList();
    void readMissingPasswords();
    void readPassword(const QUuid &id);
    void passwordArrived(const QUuid &id, const QString &password);
    void keepPassword(const QUuid &id, const QString &password);
    void saveTypedPasswords();
    void savePassword(const QUuid &id);
    void passwordSaved(const QUuid &id, bool stored);
    void writeToStorage(const std::optional<QString> &password, const QUuid &id, std::function<void(bool)> saved);

    Settings &m_settings;
    PasswordStorage &m_passwords;
    QList<Camera> m_cameras;
    std::optional<QUuid> m_selectedID;
    int m_passwordRevision = 0;
    QHash<QUuid, QString> m_knownPasswords; // read, or set in this run
    QSet<QUuid> m_passwordsSetThisRun; // a read answered later does not replace these
    // Asked of the storage once: every edit of the list would otherwise ask
    // again, and a locked keyring prompt again.
    QSet<QUuid> m_passwordsBeingRead;
    QSet<QUuid> m_typedPasswords; // written to the storage when the edit ends
    QSet<QUuid> m_unstoredPasswords;
    int m_writesInFlight = 0;
    CredentialGate m_credentialGate;
    CertificateTrust m_certificateTrust;
    CameraListModel m_cameraList;
};
