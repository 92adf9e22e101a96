#pragma once

#include "app/LaunchAtLogin.h"
#include "app/MotionNotifier.h"
#include "app/MotionWatch.h"
#include "app/SleepWatcher.h"
#include "app/StreamScheduler.h"
#include "app/TileStreams.h"
#include "app/TrayHostWatcher.h"
#include "model/CameraFinder.h"
#include "model/CameraStore.h"
#include "model/PasswordStorage.h"
#include "model/Settings.h"
#include "model/StreamController.h"
#include "model/SubstreamFinder.h"
#include "views/GridActions.h"
#include "views/PopoverActions.h"

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QWindow>
#include <memory>

class AllCamerasWindow;
class FullscreenWindowController;
class PopoverWindow;
class SettingsWindow;
class TrayIcon;

// The root of the running application: owns the cameras, the streams, the
// tray icon and the popover, and keeps the streams running while they are
// wanted. The view stream plays a camera's sub-stream (or its URL when it has
// none) for the popover, the window and the kept connection; the main stream
// plays the URL of a camera with a sub-stream for fullscreen.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    explicit AppDelegate(QObject *parent = nullptr);
    ~AppDelegate() override;

    void applicationDidFinishLaunching();
    void applicationWillTerminate();

    void togglePopover();
    void updateStream();
    void showSettings();
    // Opens the fullscreen window for the selected camera; at most one is open.
    void showFullscreen();
    // Opens (or raises) the window with every camera's live picture.
    void showAllCameras();
    // The camera fullscreen on its main stream, from its tile of the grid.
    void showFullscreenOf(const QUuid &camera);
    // The picture on screen as a PNG under Pictures/Tovlane; else why nothing was written.
    std::optional<QString> saveSnapshot();
    // Another start of Tovlane asked this one to come forward.
    void showFromAnotherStart();

private:
    // Short enough for a session manager's two seconds after the TEARDOWN.
    static constexpr int quittingLimitMs = 1000;

    // Passwords typed just before quitting reach the keyring, and the
    // cameras told of motion hear Unsubscribe, within a limit short enough
    // for a session manager's two seconds after the TEARDOWN.
    void finishBeforeQuitting();
    // The camera's picture while one of its streams shows it live.
    std::optional<QImage> livePictureOf(const QUuid &camera);
    // A click on a motion notification: that camera, live.
    void showCameraOfNotification(const QUuid &camera);
    void noteSeen(const PopoverWindow &window);
    void openFullscreen(ShownStream &shown, const QString &title, const std::optional<QUuid> &tileCamera);
    void followAllCamerasWindow();
    // A tile's picture as a PNG under Pictures/Tovlane; else why nothing was written.
    std::optional<QString> saveSnapshotOf(const QUuid &camera);
    void fillContextMenus();
    void attachContextMenu();
    void showPopover();
    // With a tray host Tovlane lives in the tray; without one, in a plain
    // window that closing only hides. It moves as hosts come and go.
    void followTrayHost(bool present);
    void enterTrayMode();
    void enterWindowMode();
    std::unique_ptr<PopoverWindow> makeContentWindow(bool forTray);
    // Once the stream has a picture, the popover renders it once unseen, so
    // that the first click shows it without making the popover's graphics first.
    void preparePopoverForThePicture();
    // The window that shows the live picture in the current mode.
    PopoverWindow &contentWindow() const;
    QRect popoverAnchor() const;
    ViewsOpen viewsOpen() const;

    Settings settings;
    std::unique_ptr<PasswordStorage> passwords;
    CameraStore store;
    CameraFinder finder; // sends nothing until "Find Cameras…"
    SubstreamFinder substreamFinder; // sends nothing until "Find Sub-stream"
    StreamController viewStream;
    StreamController mainStream;
    StreamScheduler scheduler;
    TileStreams tileStreams;
    MotionNotifier notifier;
    MotionWatch motionWatch; // sends nothing for a camera without "Notify me of motion"
    PopoverActions actions;
    GridActions gridActions;
    SleepWatcher sleepWatcher;
    TrayHostWatcher trayHost;
    // Both present exactly while Tovlane lives in the tray; a tray that comes
    // back gets a new menu, as a new icon exports it afresh.
    std::unique_ptr<QMenu> contextMenu;
    std::unique_ptr<TrayIcon> tray;
    QMenu popupMenu; // Ctrl with a left click on the tray icon: always a widget
    // Made on first use and kept, so a dismissed note stays dismissed; the
    // popover is also prepared unseen (see preparePopoverForThePicture).
    std::unique_ptr<PopoverWindow> popover; // for the tray
    std::unique_ptr<PopoverWindow> mainWindow; // without a tray
    LaunchAtLogin launchAtLogin;
    std::unique_ptr<SettingsWindow> settingsWindow; // made on first use, then kept
    QPointer<FullscreenWindowController> fullscreen; // present exactly while its window is open
    // The camera fullscreen shows from its tile, when it is not the selected one.
    std::optional<QUuid> fullscreenTileCamera;
    std::unique_ptr<AllCamerasWindow> allCamerasWindow; // made on first use, then kept
};
