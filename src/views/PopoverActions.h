#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

// The commands the popover hands back to the application. A command without
// a callback does nothing; snapshot() then reports that nothing was saved.
class PopoverActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application hands the popover its actions")

public:
    struct Callbacks {
        std::function<void()> fullscreen;
        // Absent when the picture was saved, else why not.
        std::function<std::optional<QString>()> snapshot;
        std::function<void()> settings;
        std::function<void()> quit;
        std::function<void()> allCameras;
    };

    explicit PopoverActions(Callbacks callbacks, QObject *parent = nullptr);

    Q_INVOKABLE void fullscreen();
    // Empty when the picture was saved, else why not, for the user.
    Q_INVOKABLE QString snapshot();
    Q_INVOKABLE void settings();
    Q_INVOKABLE void quit();
    // The window with every camera's live picture.
    Q_INVOKABLE void allCameras();

private:
    Callbacks m_callbacks;
};
