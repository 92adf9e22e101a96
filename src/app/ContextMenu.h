#pragma once

#include "app/MenuText.h"

#include <QUuid>
#include <functional>

class CameraStore;
class QMenu;

// What the tray's context menu can ask of the application.
struct ContextMenuActions {
    std::function<void()> allCameras;
    std::function<void()> fullscreen;
    std::function<void()> settings;
    std::function<void()> quit;
};

// Empties the menu and fills it for the cameras as they are now: with two or
// more cameras one checkable item each (the selected one checked) and a
// separator and "All Cameras", then "Fullscreen", "Settings…", a separator
// and "Quit Tovlane".
// Choosing a camera selects it in the store. Camera names are written for the
// kind of menu, so they show as typed.
void fillContextMenu(QMenu &menu, CameraStore &store, const ContextMenuActions &actions, MenuKind kind);

// A tray that exports its menu over D-Bus gives the QMenu a platform menu.
MenuKind menuKindOf(QMenu &menu);
