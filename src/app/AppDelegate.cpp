#include "app/AppDelegate.h"

#include "app/ContextMenu.h"
#include "app/FullscreenWindowController.h"
#include "app/PopoverWindow.h"
#include "app/SettingsWindow.h"
#include "app/Snapshot.h"
#include "app/TrayIcon.h"
#include "model/LateKeyringStorage.h"
#include "model/PasswordStorageFactory.h"
#include "views/ViewTypes.h"

#include <QApplication>
#include <QStandardPaths>
#include <QCursor>
#include <QSystemTrayIcon>

namespace {

const QUrl popoverSource(QStringLiteral("qrc:/views/PopoverView.qml"));
// Without a tray the popover content sits in a plain window that also says how to get one.
const QUrl windowedSource(QStringLiteral("qrc:/app/WindowedPopover.qml"));

} // namespace

AppDelegate::AppDelegate(QObject *parent)
    : QObject(parent)
    , passwords(openPasswordStorage())
    , store(settings, *passwords)
    , scheduler(store, settings, stream, [this] { return viewsOpen(); })
    , actions(PopoverActions::Callbacks{
          .fullscreen = [this] { showFullscreen(); },
          .snapshot = [this] { return saveSnapshot(); },
          .settings = [this] { showSettings(); },
          .quit = [] { QCoreApplication::quit(); },
      })
{
    // A keyring that starts after Tovlane takes over the passwords.
    if (auto *late = dynamic_cast<LateKeyringStorage *>(passwords.get()))
        connect(late, &LateKeyringStorage::becamePersistent, &store, &CameraStore::passwordStorageBecameAvailable);
}

AppDelegate::~AppDelegate()
{
    // Its view shows the stream, which goes before the delegate's children do.
    delete fullscreen;
}

bool AppDelegate::saveSnapshot()
{
    const std::optional<Camera> camera = store.selected();
    return ::saveSnapshot(stream.latestFrame(), camera ? camera->name : QStringLiteral("Camera"),
                          QDateTime::currentDateTime(),
                          QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
}

void AppDelegate::applicationDidFinishLaunching()
{
    registerViewTypes();
    const QVariantMap content{
        { QStringLiteral("store"), QVariant::fromValue<QObject *>(&store) },
        { QStringLiteral("stream"), QVariant::fromValue<QObject *>(&stream) },
        { QStringLiteral("actions"), QVariant::fromValue<QObject *>(&actions) },
    };
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tray = std::make_unique<TrayIcon>(stream);
        attachContextMenu();
        connect(tray.get(), &TrayIcon::clicked, this, &AppDelegate::togglePopover);
        tray->show();
        popover = std::make_unique<PopoverWindow>(PopoverWindow::Style::popover, popoverSource, content);
    } else {
        popover = std::make_unique<PopoverWindow>(PopoverWindow::Style::window, windowedSource, content);
    }
    // Opening the popover wants the stream; closing it may end it.
    connect(popover.get(), &QWindow::visibleChanged, this, &AppDelegate::updateStream);
    scheduler.followSleep(sleepWatcher);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &AppDelegate::applicationWillTerminate);

    if (!tray)
        showPopover();
    if (!store.cameras().isEmpty())
        updateStream();
    else
        showSettings();
}

void AppDelegate::applicationWillTerminate()
{
    stream.stop();
}

void AppDelegate::togglePopover()
{
    popover->toggleAt(popoverAnchor());
}

void AppDelegate::updateStream()
{
    scheduler.updateStream();
}

void AppDelegate::showSettings()
{
    popover->dismiss();
    if (!settingsWindow)
        settingsWindow = std::make_unique<SettingsWindow>(store, settings, launchAtLogin);
    settingsWindow->showAndRaise();
}

void AppDelegate::showFullscreen()
{
    if (fullscreen)
        return;
    const std::optional<Camera> camera = store.selected();
    if (!camera)
        return;
    popover->dismiss();
    fullscreen = new FullscreenWindowController(stream, camera->name, this);
    QPointer<AppDelegate> delegate(this);
    fullscreen->onClose = [delegate] {
        if (!delegate)
            return;
        // The controller is inside its own close: it goes once that is over.
        delegate->fullscreen->deleteLater();
        delegate->fullscreen.clear();
        delegate->updateStream();
    };
    updateStream();
    fullscreen->present();
}

void AppDelegate::showFromAnotherStart()
{
    showSettings();
}

void AppDelegate::showContextMenu()
{
    fillContextMenu(contextMenu, store, ContextMenuActions{
                                            .fullscreen = [this] { showFullscreen(); },
                                            .settings = [this] { showSettings(); },
                                            .quit = [] { QCoreApplication::quit(); },
                                        });
}

void AppDelegate::attachContextMenu()
{
    showContextMenu();
    // Rebuilt just before it opens; tray hosts that cache the menu see store
    // changes too (queued: the change may come from one of the menu's own items).
    connect(&contextMenu, &QMenu::aboutToShow, this, &AppDelegate::showContextMenu);
    connect(&store, &CameraStore::camerasChanged, this, &AppDelegate::showContextMenu, Qt::QueuedConnection);
    connect(&store, &CameraStore::selectedIDChanged, this, &AppDelegate::showContextMenu, Qt::QueuedConnection);
    tray->setContextMenu(&contextMenu);
}

void AppDelegate::showPopover()
{
    popover->showAt(popoverAnchor());
}

QRect AppDelegate::popoverAnchor() const
{
    const QRect icon = tray ? tray->geometry() : QRect();
    return icon.isValid() ? icon : QRect(QCursor::pos(), QSize(1, 1));
}

ViewsOpen AppDelegate::viewsOpen() const
{
    return { popover && popover->isVisible(), !fullscreen.isNull() };
}
