#pragma once

#include <QQuickView>

class CameraFinder;
class CameraStore;
class LaunchAtLogin;
class Settings;
class StreamController;
class SubstreamFinder;

// The settings window: the camera list with its editor and the general
// options, fixed at 680 x 440 with a close button only. Made once and kept:
// closing it takes it off screen, and the view inside keeps its state.
class SettingsWindow : public QQuickView {
    Q_OBJECT

public:
    // The objects must outlive the window. The launch-at-login option shows
    // what the login item says now and is not read again. The stream is only
    // watched: the editor says what it does for the camera it plays.
    SettingsWindow(CameraStore &store, Settings &settings, LaunchAtLogin &launchAtLogin, CameraFinder &finder,
                   SubstreamFinder &substreamFinder, StreamController &stream, QWindow *parent = nullptr);

    void showAndRaise();

private:
    void centreOnScreen();
};
