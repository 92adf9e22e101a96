#include "app/TrayIcon.h"

#include "model/StreamController.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMenu>

TrayIcon::TrayIcon(StreamController &stream, QObject *parent) : QObject(parent), stream(stream)
{
    live = stream.status() == StreamController::Live;
    tray.setIcon(icon(live));
    tray.setToolTip(accessibleName(live));
    connect(&stream, &StreamController::statusChanged, this, &TrayIcon::followStatus);
    connect(&tray, &QSystemTrayIcon::activated, this, &TrayIcon::activated);
}

QIcon TrayIcon::icon(bool live)
{
    return QIcon(live ? QStringLiteral(":/app/icons/MenuBarLive.svg") : QStringLiteral(":/app/icons/MenuBarIdle.svg"));
}

QString TrayIcon::accessibleName(bool live)
{
    return live ? QStringLiteral("Tovlane – live") : QStringLiteral("Tovlane");
}

void TrayIcon::show()
{
    tray.show();
}

void TrayIcon::setContextMenus(QMenu *trayMenu, QMenu *popup)
{
    popupMenu = popup;
    tray.setContextMenu(trayMenu);
}

QRect TrayIcon::geometry() const
{
    return tray.geometry();
}

QString TrayIcon::toolTip() const
{
    return tray.toolTip();
}

void TrayIcon::followStatus()
{
    const bool nowLive = stream.status() == StreamController::Live;
    if (nowLive != live)
        showLive(nowLive);
}

void TrayIcon::showLive(bool nowLive)
{
    live = nowLive;
    tray.setIcon(icon(live));
    tray.setToolTip(accessibleName(live));
    emit iconChanged();
}

void TrayIcon::activated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason != QSystemTrayIcon::Trigger)
        return;
    if (popupMenu && QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier))
        popupMenu->popup(QCursor::pos());
    else
        emit clicked();
}
