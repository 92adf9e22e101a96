#pragma once

#include "app/PopoverActions.h"
#include "app/SleepWatcher.h"
#include "app/StreamScheduler.h"
#include "model/CameraStore.h"
#include "model/PasswordStorage.h"
#include "model/Settings.h"
#include "model/StreamController.h"

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QWindow>
#include <memory>

class PopoverWindow;
class TrayIcon;

// The root of the running application: owns the cameras, the stream, the tray
// icon and the popover, and keeps the stream running while it is wanted.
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
    // The picture on screen as a PNG under Pictures/Tovlane; false when nothing was written.
    bool saveSnapshot();
    // Another start of Tovlane asked this one to come forward.
    void showFromAnotherStart();

private:
    void buildContextMenu();
    void showPopover();
    QRect popoverAnchor() const;
    ViewsOpen viewsOpen() const;

    Settings settings;
    std::unique_ptr<PasswordStorage> passwords;
    CameraStore store;
    StreamController stream;
    StreamScheduler scheduler;
    PopoverActions actions;
    SleepWatcher sleepWatcher;
    QMenu contextMenu;
    std::unique_ptr<TrayIcon> tray; // absent where the desktop has no tray
    std::unique_ptr<PopoverWindow> popover;
    QPointer<QWindow> fullscreen; // open exactly while the fullscreen window is
};
