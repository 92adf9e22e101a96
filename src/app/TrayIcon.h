#pragma once

#include <QIcon>
#include <QObject>
#include <QRect>
#include <QSystemTrayIcon>

class QMenu;
class StreamController;

// The camera icon in the system tray. It shows "MenuBarLive" while the stream
// is live and "MenuBarIdle" otherwise, with an amber mark while a camera's
// motion has not been looked at, and touches the icon only when that changes. A left click asks for the popover; a
// right click opens the context menu, as does Ctrl with a left click where the tray reports it.
class TrayIcon : public QObject {
    Q_OBJECT

public:
    explicit TrayIcon(StreamController &stream, QObject *parent = nullptr);

    static QIcon icon(bool live, bool motionUnseen = false);
    static QString accessibleName(bool live, bool motionUnseen = false);

    void show();
    // The menu the tray shows, and the one Ctrl with a left click pops up as a
    // widget; they differ where the tray exports its menu over D-Bus.
    void setContextMenus(QMenu *trayMenu, QMenu *popupMenu);
    // The icon on screen; invalid where the tray does not tell.
    QRect geometry() const;
    QString toolTip() const;
    // A camera told of motion the user has not looked at yet.
    void setMotionUnseen(bool unseen);

signals:
    void clicked();
    void iconChanged();

private:
    void followStatus();
    void showState();
    void activated(QSystemTrayIcon::ActivationReason reason);

    StreamController &stream;
    QSystemTrayIcon tray;
    QMenu *popupMenu = nullptr;
    bool live = false;
    bool motionUnseen = false;
};
