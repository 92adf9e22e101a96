#include "app/ContextMenu.h"

#include "model/CameraStore.h"

#include <QKeySequence>
#include <QMenu>

namespace {

void addCameraItems(QMenu &menu, CameraStore &store, const ContextMenuActions &actions, MenuKind kind)
{
    const QList<Camera> &cameras = store.cameras();
    if (cameras.size() < 2)
        return;
    // selected() falls back to the first camera, so exactly one item is checked.
    const std::optional<Camera> selected = store.selected();
    for (const Camera &camera : cameras) {
        QAction *item = menu.addAction(menuActionText(camera.name, kind));
        item->setCheckable(true);
        item->setChecked(selected && selected->id == camera.id);
        item->setData(camera.id);
        const QUuid id = camera.id;
        QObject::connect(item, &QAction::triggered, &store, [&store, id] { store.setSelectedID(id); });
    }
    menu.addSeparator();
    QAction *allCameras = menu.addAction(QStringLiteral("All Cameras"));
    QObject::connect(allCameras, &QAction::triggered, &menu, actions.allCameras);
}

} // namespace

void fillContextMenu(QMenu &menu, CameraStore &store, const ContextMenuActions &actions, MenuKind kind)
{
    menu.clear();
    addCameraItems(menu, store, actions, kind);
    QAction *fullscreen = menu.addAction(QStringLiteral("Fullscreen"));
    // With no camera there is nothing to show, not even a last picture.
    fullscreen->setEnabled(!store.cameras().isEmpty());
    QObject::connect(fullscreen, &QAction::triggered, &menu, actions.fullscreen);
    QAction *settings = menu.addAction(QStringLiteral("Settings…"));
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    QObject::connect(settings, &QAction::triggered, &menu, actions.settings);
    menu.addSeparator();
    QAction *quit = menu.addAction(QStringLiteral("Quit Tovlane"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    QObject::connect(quit, &QAction::triggered, &menu, actions.quit);
}

MenuKind menuKindOf(QMenu &menu)
{
    return menu.platformMenu() ? MenuKind::exported : MenuKind::widget;
}
