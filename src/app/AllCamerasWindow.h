#pragma once

#include <QQuickView>
#include <QVariantMap>

class Settings;
class TileList;

// The All Cameras window, titled "All Cameras": every camera's live picture in
// a grid. Made once and kept: closing it (the window manager's close, or
// Ctrl+W) only takes it off screen. F shows the whole grid fullscreen and back;
// Escape leaves that fullscreen too. It opens where the user left it, its
// size and position kept in the settings ("allCamerasGeometry"), the first
// time on the screen under the pointer.
class AllCamerasWindow : public QQuickView {
    Q_OBJECT

public:
    // The objects must outlive the window.
    AllCamerasWindow(Settings &settings, TileList &tiles, QObject *actions, QWindow *parent = nullptr);
    ~AllCamerasWindow() override;

    void showAndRaise();
    // On screen: visible and not minimized. Minimized it shows nothing, so
    // its streams go as when it is closed.
    bool isShown() const;

protected:
    bool event(QEvent *event) override;

private:
    bool handleKey(const QKeyEvent &key);
    void toggleFullscreen();
    void keepGeometry();
    void place();

    Settings &settings;
    TileList &tiles;
};
