#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

// One Notify call as the server received it, and the id it answered with.
struct NotifyCall {
    QString appName;
    uint replacesId = 0;
    QString appIcon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int expireTimeout = 0;
    uint answeredId = 0;
};

// org.freedesktop.Notifications on a session bus connection of its own, for
// as long as it lives: records the Notify calls, numbering new notifications
// 1, 2, ..., and plays the user's clicks and closes through its signals.
class StandInNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    static inline const QString service = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString path = QStringLiteral("/org/freedesktop/Notifications");

    StandInNotificationServer()
        : connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("stand-in server")))
    {
    }
    ~StandInNotificationServer() override
    {
        connection.unregisterService(service);
        connection.unregisterObject(path);
        QDBusConnection::disconnectFromBus(QStringLiteral("stand-in server"));
    }

    bool serve()
    {
        return connection.registerObject(path, this,
                                         QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)
            && connection.registerService(service);
    }

    QList<NotifyCall> calls;

public slots:
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int expireTimeout)
    {
        const uint id = replacesId != 0 ? replacesId : ++lastId;
        calls << NotifyCall{ appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout, id };
        return id;
    }
    void CloseNotification(uint id) { emit NotificationClosed(id, 3); }
    QStringList GetCapabilities() { return { QStringLiteral("actions"), QStringLiteral("body") }; }
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion)
    {
        vendor = QStringLiteral("Tovlane tests");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("stand-in");
    }

signals:
    void ActionInvoked(uint id, const QString &actionKey);
    void NotificationClosed(uint id, uint reason);

private:
    QDBusConnection connection;
    uint lastId = 0;
};
