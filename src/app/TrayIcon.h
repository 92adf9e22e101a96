#pragma once

#include <QIcon>
#include <QObject>
#include <QRect>
#include <QSystemTrayIcon>

class QMenu;
class StreamController;

// The camera icon in the system tray. It shows "MenuBarLive" while the stream
// is live and "MenuBarIdle" otherwise, and touches the icon only when that
// changes. A left click asks for the popover; a right click opens the context
// menu, as does Ctrl with a left click where the tray reports it.
class TrayIcon : public QObject {
    Q_OBJECT

public:
    explicit TrayIcon(StreamController &stream, QObject *parent = nullptr);

    static QIcon icon(bool live);
    static QString accessibleName(bool live);

    void show();
    // The menu the tray shows, and the one Ctrl with a left click pops up as a
    // widget; they differ where the tray exports its menu over D-Bus.
    void setContextMenus(QMenu *trayMenu, QMenu *popupMenu);
    // The icon on screen; invalid where the tray does not tell.
    QRect geometry() const;
    QString toolTip() const;

signals:
    void clicked();
    void iconChanged();

private:
    void followStatus();
    void showLive(bool live);
    void activated(QSystemTrayIcon::ActivationReason reason);

    StreamController &stream;
    QSystemTrayIcon tray;
    QMenu *popupMenu = nullptr;
    bool live = false;
};
