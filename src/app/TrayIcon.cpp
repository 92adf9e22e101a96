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

QIcon TrayIcon::icon(bool live, bool motionUnseen)
{
    return QIcon(QStringLiteral(":/app/icons/MenuBar%1%2.svg")
                     .arg(live ? QStringLiteral("Live") : QStringLiteral("Idle"),
                          motionUnseen ? QStringLiteral("Motion") : QString()));
}

QString TrayIcon::accessibleName(bool live, bool motionUnseen)
{
    const QString name = live ? QStringLiteral("Tovlane – live") : QStringLiteral("Tovlane");
    return motionUnseen ? name + QStringLiteral(" – motion") : name;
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
    if (nowLive == live)
        return;
    live = nowLive;
    showState();
}

void TrayIcon::setMotionUnseen(bool unseen)
{
    if (unseen == motionUnseen)
        return;
    motionUnseen = unseen;
    showState();
}

void TrayIcon::showState()
{
    tray.setIcon(icon(live, motionUnseen));
    tray.setToolTip(accessibleName(live, motionUnseen));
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
