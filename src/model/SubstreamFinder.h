#pragma once

#include "model/Camera.h"
#include "onvif/OnvifClient.h"

#include <QObject>
#include <QUuid>

class CameraStore;

// "Find Sub-stream" in the camera editor, for a camera added by its URL: asks
// the ONVIF device service on the host of that URL, with the camera's user
// name and password, for its profiles, and writes the URL of the chosen
// sub-stream into the camera's record; the URL stays as the user typed it.
// Nothing is sent before find(). GUI thread only.
class SubstreamFinder : public QObject {
    Q_OBJECT
    // The id text of the camera asked about last, empty before the first.
    Q_PROPERTY(QString cameraID READ cameraID NOTIFY cameraIDChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // Why the last search, for cameraID, found none; empty for none.
    Q_PROPERTY(QString failureText READ failureText NOTIFY failureTextChanged)

public:
    struct Options {
        // Where the device service is asked: a camera record names no ONVIF address.
        quint16 onvifPort = 80;
    };

    // The store must outlive the finder.
    SubstreamFinder(CameraStore &store, Options options, QObject *parent = nullptr);

    QString cameraID() const;
    bool busy() const;
    QString failureText() const;

    // Asks the host of the camera's URL, leaving any search for another
    // camera; nothing more while it asks for this camera already.
    Q_INVOKABLE void find(const QString &cameraID);

signals:
    void cameraIDChanged();
    void busyChanged();
    void failureTextChanged();

private:
    std::optional<QUrl> deviceServiceFor(const QString &url) const;
    void onAnswered(const OnvifDevice &device);
    void onFailed(const OnvifFailure &failure);
    void writeSubstream(const QString &url);
    void end(const QString &failure);
    void setFailureText(const QString &text);
    void setBusy(bool busy);

    CameraStore &store;
    Options options;
    OnvifClient client;
    QUuid asked;
    QString askedURL; // the camera's URL when asked: an answer about another one is dropped
    bool isBusy = false;
    QString failure;
};
