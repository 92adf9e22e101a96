#pragma once

#include <QObject>
#include <QUuid>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

// What a tile of the All Cameras window asks of the application, for its
// camera (named by its id as text). A command without a callback does nothing;
// snapshot() then reports that nothing was saved.
class GridActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application hands the grid its actions")

public:
    struct Callbacks {
        // That camera fullscreen on its main stream.
        std::function<void(const QUuid &)> fullscreen;
        // Absent when the tile's picture was saved, else why not.
        std::function<std::optional<QString>(const QUuid &)> snapshot;
        // Makes it the camera of the tray icon and the popover.
        std::function<void(const QUuid &)> showInMenuBar;
    };

    explicit GridActions(Callbacks callbacks, QObject *parent = nullptr);

    Q_INVOKABLE void fullscreen(const QString &cameraID);
    // Empty when the picture was saved, else why not, for the user.
    Q_INVOKABLE QString snapshot(const QString &cameraID);
    Q_INVOKABLE void showInMenuBar(const QString &cameraID);

private:
    Callbacks m_callbacks;
};
