#include "app/WindowArrangement.h"

#include "app/AppLog.h"

#include <QGuiApplication>

bool mayArrangeWindows()
{
    // "wayland", or "wayland-egl" and the like when a client buffer is chosen.
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return true;
    static bool said = false; // GUI thread only
    if (!std::exchange(said, true))
        qCDebug(appLog, "wayland: the compositor places, raises and activates windows; Tovlane leaves that to it");
    return false;
}
