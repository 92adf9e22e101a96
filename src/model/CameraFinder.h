#pragma once

#include "model/FoundCameraList.h"
#include "onvif/CameraDiscovery.h"
#include "onvif/OnvifClient.h"

#include <QObject>

class CameraStore;

// "Find Cameras…" and adding an ONVIF camera by its address: discovery on the
// user's request only, the found cameras with whether each is among the
// cameras already, and a camera added from what the device answers (its
// name, its main stream and sub-stream URLs, the user name, the password
// into the password storage), then selected. GUI thread only.
class CameraFinder : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool searching READ searching NOTIFY searchingChanged)
    // What answered the last search, with whether each is known to the store.
    Q_PROPERTY(FoundCameraList *foundCameras READ foundCameras CONSTANT)
    // What the list says when it has nothing to list; empty before a search.
    Q_PROPERTY(QString searchResultText READ searchResultText NOTIFY searchingChanged)
    Q_PROPERTY(bool adding READ adding NOTIFY addingChanged)
    // Why the last attempt to add failed, empty for none.
    Q_PROPERTY(QString failureText READ failureText NOTIFY failureTextChanged)

public:
    struct Options {
        CameraDiscovery::Options discovery;
        OnvifClient::Options client;
    };

    // The store must outlive the finder.
    CameraFinder(CameraStore &store, Options options, QObject *parent = nullptr);

    bool searching() const;
    FoundCameraList *foundCameras();
    QString searchResultText() const;
    bool adding() const;
    QString failureText() const;

    // Forgets what was found and sends a discovery probe.
    Q_INVOKABLE void findCameras();
    // Asks the camera at the address (as listed for a found camera, or typed:
    // host, host:port or an http:// URL) and adds it.
    Q_INVOKABLE void addCamera(const QString &address, const QString &username, const QString &password);
    // Stops asking; nothing is added.
    Q_INVOKABLE void cancelAdding();

signals:
    void searchingChanged();
    void addingChanged();
    void failureTextChanged();
    // The camera is in the store and selected.
    void cameraAdded(const QString &id);

private:
    std::optional<QUrl> serviceFor(const QString &address) const;
    bool isKnown(const DiscoveredDevice &device) const;
    void showFound();
    void onAnswered(const OnvifDevice &device);
    void setFailureText(const QString &text);
    void setAdding(bool adding);

    CameraStore &store;
    CameraDiscovery discovery;
    OnvifClient client;
    FoundCameraList foundList;
    bool searched = false;
    bool isAdding = false;
    QString failure;
    QString askedUsername;
    QString askedPassword;
};
