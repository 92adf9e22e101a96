#include "app/AppDelegate.h"

#include "app/AllCamerasWindow.h"
#include "app/ContextMenu.h"
#include "app/DecoderEnvironment.h"
#include "app/DiscoveryTarget.h"
#include "app/FullscreenWindowController.h"
#include "app/PopoverWindow.h"
#include "app/SettingsWindow.h"
#include "app/Snapshot.h"
#include "app/TrayIcon.h"
#include "app/WindowArrangement.h"
#include "model/LateKeyringStorage.h"
#include "model/PasswordStorageFactory.h"

#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QStandardPaths>
#include <QTimer>

namespace {

const QUrl popoverSource(QStringLiteral("qrc:/qt-project.org/imports/Tovlane/PopoverView.qml"));
// Without a tray the popover content sits in a plain window that also says how to get one.
const QUrl windowedSource(QStringLiteral("qrc:/app/WindowedPopover.qml"));

} // namespace

AppDelegate::AppDelegate(QObject *parent)
    : QObject(parent), passwords(openPasswordStorage()), store(settings, *passwords),
      finder(store, CameraFinder::Options{ .discovery = discoveryOptions(), .client = {} }),
      substreamFinder(store, SubstreamFinder::Options()),
      scheduler(store, settings, viewStream, mainStream, [this] { return viewsOpen(); }),
      tileStreams(store, { &scheduler.popoverShows(), &scheduler.fullscreenShows() },
                  [decoders = decoderSelection()] {
                      auto stream = std::make_unique<StreamController>();
                      stream->setDecoderSelection(decoders);
                      return stream;
                  }),
      motionWatch(store, [this](const QUuid &camera) { return livePictureOf(camera); }),
      actions(PopoverActions::Callbacks{
          .fullscreen = [this] { showFullscreen(); },
          .snapshot = [this] { return saveSnapshot(); },
          .settings = [this] { showSettings(); },
          .quit = [] { QCoreApplication::quit(); },
          .allCameras = [this] { showAllCameras(); },
      }),
      gridActions(GridActions::Callbacks{
          .fullscreen = [this](const QUuid &camera) { showFullscreenOf(camera); },
          .snapshot = [this](const QUuid &camera) { return saveSnapshotOf(camera); },
          .showInMenuBar = [this](const QUuid &camera) { store.setSelectedID(camera); },
      })
{
    const DecoderSelection decoders = decoderSelection();
    viewStream.setDecoderSelection(decoders);
    mainStream.setDecoderSelection(decoders);
    connect(&motionWatch, &MotionWatch::motionStarted, &notifier, &MotionNotifier::motionStarted);
    connect(&notifier, &MotionNotifier::showCamera, this, &AppDelegate::showCameraOfNotification);
    // Motion told while the live pictures are on screen is seen as it happens.
    connect(&notifier, &MotionNotifier::unseenChanged, this, [this](bool unseen) {
        const ViewsOpen views = viewsOpen();
        if (unseen && (views.popover || views.grid))
            notifier.markSeen();
    });
    // A keyring that starts after Tovlane takes over the passwords.
    if (auto *late = dynamic_cast<LateKeyringStorage *>(passwords.get()))
        connect(late, &LateKeyringStorage::becamePersistent, &store, &CameraStore::passwordStorageBecameAvailable);
}

AppDelegate::~AppDelegate()
{
    // Its view shows the streams, which go before the delegate's children do.
    delete fullscreen;
    allCamerasWindow.reset();
}

std::optional<QString> AppDelegate::saveSnapshot()
{
    // The picture may still be one of a camera that was removed.
    const std::optional<Camera> camera = store.selected();
    if (!camera)
        return QStringLiteral("No camera");
    // The picture on screen: fullscreen's while it is open.
    const StreamController *shown = fullscreen ? scheduler.fullscreenShows().shown() : scheduler.popoverShows().shown();
    return ::saveSnapshot(shown ? shown->latestFrame() : std::nullopt, camera->name, QDateTime::currentDateTime(),
                          QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
}

std::optional<QString> AppDelegate::saveSnapshotOf(const QUuid &camera)
{
    const auto found = std::find_if(store.cameras().begin(), store.cameras().end(),
                                    [&](const Camera &each) { return each.id == camera; });
    if (found == store.cameras().end())
        return QStringLiteral("No camera");
    const ShownStream *tile = tileStreams.tileShowsFor(camera);
    const StreamController *shown = tile ? tile->shown() : nullptr;
    return ::saveSnapshot(shown ? shown->latestFrame() : std::nullopt, found->name, QDateTime::currentDateTime(),
                          QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
}

void AppDelegate::applicationDidFinishLaunching()
{
    if (trayHost.isPresent())
        enterTrayMode();
    else
        enterWindowMode();
    connect(&trayHost, &TrayHostWatcher::presentChanged, this, &AppDelegate::followTrayHost);
    // The menus are rebuilt just before they open; tray hosts that cache the
    // menu see store changes too (queued: the change may come from one of the
    // menu's own items).
    connect(&popupMenu, &QMenu::aboutToShow, this, &AppDelegate::fillContextMenus);
    connect(&store, &CameraStore::camerasChanged, this, &AppDelegate::fillContextMenus, Qt::QueuedConnection);
    connect(&store, &CameraStore::selectedIDChanged, this, &AppDelegate::fillContextMenus, Qt::QueuedConnection);
    scheduler.followSleep(sleepWatcher);
    tileStreams.followSleep(sleepWatcher);
    motionWatch.followSleep(sleepWatcher);
    motionWatch.update();
    connect(qApp, &QCoreApplication::aboutToQuit, this, &AppDelegate::applicationWillTerminate);

    if (!store.cameras().isEmpty())
        updateStream();
    else
        showSettings();
}

void AppDelegate::applicationWillTerminate()
{
    scheduler.stopForGood();
    tileStreams.stopForGood();
    finishBeforeQuitting();
}

// A password typed just before quitting is written only once its edit ends:
// end it now and give the keyring a moment, so it is there at the next start;
// the cameras that tell of motion get their Unsubscribe in the same moment.
void AppDelegate::finishBeforeQuitting()
{
    bool unsubscribed = motionWatch.stopForGood();
    store.finishEditing();
    bool passwordsWritten = !store.writingPasswords();
    if (unsubscribed && passwordsWritten)
        return;
    QEventLoop waiting;
    const auto quitWhenDone = [&] {
        if (unsubscribed && passwordsWritten)
            waiting.quit();
    };
    connect(&store, &CameraStore::passwordsWritten, &waiting, [&] {
        passwordsWritten = true;
        quitWhenDone();
    });
    connect(&motionWatch, &MotionWatch::allStopped, &waiting, [&] {
        unsubscribed = true;
        quitWhenDone();
    });
    QTimer::singleShot(quittingLimitMs, &waiting, &QEventLoop::quit);
    waiting.exec();
}

std::optional<QImage> AppDelegate::livePictureOf(const QUuid &camera)
{
    const std::optional<Camera> selected = store.selected();
    const ShownStream *shows =
        selected && selected->id == camera ? &scheduler.popoverShows() : tileStreams.tileShowsFor(camera);
    const StreamController *stream = shows ? shows->shown() : nullptr;
    if (!stream || stream->status() != StreamController::Live || !stream->latestFrame())
        return std::nullopt;
    return stream->latestFrame()->image();
}

void AppDelegate::showCameraOfNotification(const QUuid &camera)
{
    store.setSelectedID(camera);
    showPopover();
}

void AppDelegate::noteSeen(const PopoverWindow &window)
{
    if (window.isShown())
        notifier.markSeen();
}

void AppDelegate::togglePopover()
{
    contentWindow().toggleAt(popoverAnchor());
}

void AppDelegate::updateStream()
{
    scheduler.updateStream();
}

void AppDelegate::showSettings()
{
    contentWindow().dismiss();
    if (!settingsWindow) {
        settingsWindow =
            std::make_unique<SettingsWindow>(store, settings, launchAtLogin, finder, substreamFinder, viewStream);
        // Without a tray the live picture is a window too: the first start
        // shows both, and neither may hide the other.
        if (mainWindow && mainWindow->isShown())
            placeSideBySide(*settingsWindow, *mainWindow);
    }
    settingsWindow->showAndRaise();
}

void AppDelegate::showFullscreen()
{
    if (fullscreen)
        return;
    if (const std::optional<Camera> camera = store.selected())
        openFullscreen(scheduler.fullscreenShows(), camera->name, std::nullopt);
}

void AppDelegate::showFullscreenOf(const QUuid &camera)
{
    const std::optional<Camera> current = store.selected();
    if (fullscreen || (current && current->id == camera)) {
        showFullscreen();
        return;
    }
    const auto found = std::find_if(store.cameras().begin(), store.cameras().end(),
                                    [&](const Camera &each) { return each.id == camera; });
    if (found == store.cameras().end())
        return;
    // Its streams are there once it is the grid's fullscreen camera.
    tileStreams.setFullscreenCamera(camera);
    if (ShownStream *shown = tileStreams.fullscreenShowsFor(camera))
        openFullscreen(*shown, found->name, camera);
}

void AppDelegate::openFullscreen(ShownStream &shown, const QString &title, const std::optional<QUuid> &tileCamera)
{
    contentWindow().dismiss();
    fullscreen = new FullscreenWindowController(shown, title, this);
    fullscreenTileCamera = tileCamera;
    QPointer<AppDelegate> delegate(this);
    fullscreen->onClose = [delegate] {
        if (!delegate)
            return;
        // The controller is inside its own close: it goes once that is over.
        delegate->fullscreen->deleteLater();
        delegate->fullscreen.clear();
        if (std::exchange(delegate->fullscreenTileCamera, std::nullopt))
            delegate->tileStreams.setFullscreenCamera(std::nullopt);
        delegate->updateStream();
    };
    updateStream();
    fullscreen->present();
}

void AppDelegate::showAllCameras()
{
    contentWindow().dismiss();
    if (!allCamerasWindow) {
        allCamerasWindow = std::make_unique<AllCamerasWindow>(settings, tileStreams.tiles(), &gridActions);
        connect(allCamerasWindow.get(), &QWindow::visibilityChanged, this, &AppDelegate::followAllCamerasWindow);
    }
    // The tiles are there before the window's first frame.
    tileStreams.setGridOpen(true);
    allCamerasWindow->showAndRaise();
    updateStream();
}

// Opening the grid wants every camera's stream; closing or minimizing it may end them.
void AppDelegate::followAllCamerasWindow()
{
    if (!allCamerasWindow) // hidden on its way out, the pointer already cleared
        return;
    tileStreams.setGridOpen(allCamerasWindow->isShown());
    if (allCamerasWindow->isShown())
        notifier.markSeen();
    updateStream();
}

void AppDelegate::showFromAnotherStart()
{
    // Counts as the user asking: refused credentials get one more attempt.
    scheduler.tryAgain();
    tileStreams.tryAgain();
    // Without a tray the window is the only way back to the live picture.
    if (tray)
        showSettings();
    else
        showPopover();
}

void AppDelegate::fillContextMenus()
{
    const ContextMenuActions menuActions{
        .allCameras = [this] { showAllCameras(); },
        .fullscreen = [this] { showFullscreen(); },
        .settings = [this] { showSettings(); },
        .quit = [] { QCoreApplication::quit(); },
    };
    if (contextMenu)
        fillContextMenu(*contextMenu, store, menuActions, menuKindOf(*contextMenu));
    fillContextMenu(popupMenu, store, menuActions, MenuKind::widget);
}

void AppDelegate::attachContextMenu()
{
    // Given to the tray first: its kind shows only once the tray has it.
    tray->setContextMenus(contextMenu.get(), &popupMenu);
    fillContextMenus();
    // Rebuilt just before it opens.
    connect(contextMenu.get(), &QMenu::aboutToShow, this, &AppDelegate::fillContextMenus);
}

void AppDelegate::showPopover()
{
    contentWindow().showAt(popoverAnchor());
}

void AppDelegate::followTrayHost(bool present)
{
    if (present == bool(tray))
        return;
    if (present)
        enterTrayMode();
    else
        enterWindowMode();
}

void AppDelegate::enterTrayMode()
{
    tray = std::make_unique<TrayIcon>(viewStream);
    tray->setMotionUnseen(notifier.hasUnseenMotion());
    // The state now, not the signal's: a view open may have seen it already.
    connect(&notifier, &MotionNotifier::unseenChanged, tray.get(),
            [this] { tray->setMotionUnseen(notifier.hasUnseenMotion()); });
    contextMenu = std::make_unique<QMenu>();
    attachContextMenu();
    connect(tray.get(), &TrayIcon::clicked, this, &AppDelegate::togglePopover);
    tray->show();
    if (!popover) {
        popover = makeContentWindow(true);
        preparePopoverForThePicture();
    }
    if (mainWindow)
        mainWindow->hide();
}

void AppDelegate::enterWindowMode()
{
    tray.reset();
    contextMenu.reset();
    if (popover)
        popover->dismiss();
    if (!mainWindow)
        mainWindow = makeContentWindow(false);
    showPopover();
}

void AppDelegate::preparePopoverForThePicture()
{
    if (viewStream.hasFrame()) {
        popover->prepare();
        return;
    }
    auto firstPicture = std::make_shared<QMetaObject::Connection>();
    *firstPicture = connect(&viewStream, &StreamController::hasFrameChanged, this, [this, firstPicture] {
        if (!viewStream.hasFrame())
            return;
        disconnect(*firstPicture);
        popover->prepare();
    });
}

std::unique_ptr<PopoverWindow> AppDelegate::makeContentWindow(bool forTray)
{
    QVariantMap content{
        { QStringLiteral("store"), QVariant::fromValue<QObject *>(&store) },
        { QStringLiteral("shownStream"), QVariant::fromValue<QObject *>(&scheduler.popoverShows()) },
        { QStringLiteral("actions"), QVariant::fromValue<QObject *>(&actions) },
    };
    // The window remembers that its note on the tray was dismissed.
    if (!forTray)
        content.insert(QStringLiteral("settings"), QVariant::fromValue<QObject *>(&settings));
    auto window = forTray ? std::make_unique<PopoverWindow>(PopoverWindow::Style::popover, popoverSource, content)
                          : std::make_unique<PopoverWindow>(PopoverWindow::Style::window, windowedSource, content);
    // Opening the window wants the stream; closing it may end it.
    connect(window.get(), &QWindow::visibleChanged, this, &AppDelegate::updateStream);
    // Looking at the live picture is looking at what moved.
    connect(window.get(), &QWindow::visibleChanged, this, [this, shown = window.get()] { noteSeen(*shown); });
    return window;
}

PopoverWindow &AppDelegate::contentWindow() const
{
    return tray ? *popover : *mainWindow;
}

QRect AppDelegate::popoverAnchor() const
{
    const QRect icon = tray ? tray->geometry() : QRect();
    return icon.isValid() ? icon : QRect(QCursor::pos(), QSize(1, 1));
}

ViewsOpen AppDelegate::viewsOpen() const
{
    const bool contentShown = (popover && popover->isShown()) || (mainWindow && mainWindow->isShown());
    return {
        .popover = contentShown,
        .fullscreen = fullscreen && !fullscreenTileCamera,
        .grid = allCamerasWindow && allCamerasWindow->isShown(),
    };
}
