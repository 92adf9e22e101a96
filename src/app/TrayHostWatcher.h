#pragma once

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QObject>

// Whether the desktop has a place for a tray icon, now and as that changes: a
// StatusNotifierItem host (the watcher's bus name has an owner that reports a
// registered host), or an XEmbed tray on X11. Panels and the GNOME AppIndicator
// extension may start after an autostarted Tovlane, or stop before it; an
// XEmbed tray is looked for once, at construction.
class TrayHostWatcher : public QObject {
    Q_OBJECT

public:
    static const QString watcherService;

    explicit TrayHostWatcher(QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);

    bool isPresent() const;

signals:
    void presentChanged(bool present);

private slots:
    // Also for the watcher's signals that a host came or went.
    void askWhetherHostRegistered();

private:
    void watcherUnregistered();
    void setStatusNotifierHost(bool registered);

    QDBusConnection bus;
    QDBusServiceWatcher serviceWatcher;
    bool xembedTray = false;
    bool statusNotifierHost = false;
};
