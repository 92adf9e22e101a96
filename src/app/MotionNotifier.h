#pragma once

#include "app/NotificationRule.h"

#include <QDBusConnection>
#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QUuid>
#include <functional>
#include <optional>

class QDBusPendingCall;

// Tells the desktop, through its notification server
// (org.freedesktop.Notifications), that a camera saw motion, as
// NotificationRule allows; asks the app to show the camera when the user
// clicks the notification, and remembers that there was motion until the user
// has looked. Never waits for the server: without one, nothing is shown and
// one warning is logged until a notification gets through again.
class MotionNotifier : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasUnseenMotion READ hasUnseenMotion NOTIFY unseenChanged)

public:
    // Read at each motion start: a steady clock for the 60 s, the local time for the text.
    struct Clock {
        std::function<qint64()> steadyMs;
        std::function<QDateTime()> localNow;

        static Clock system();
    };

    explicit MotionNotifier(QDBusConnection bus = QDBusConnection::sessionBus(), Clock clock = Clock::system(),
                            QObject *parent = nullptr);

    // The picture, when there is one, goes with the notification, at most 320 px wide.
    void motionStarted(const QUuid &camera, const QString &cameraName, const std::optional<QImage> &picture);
    // A notification went out and the user has not opened the popover or a window since.
    bool hasUnseenMotion() const;
    void markSeen();

signals:
    // The user clicked a notification of the camera.
    void showCamera(const QUuid &camera);
    void unseenChanged(bool unseen);

private slots:
    void actionInvoked(uint id, const QString &actionKey);
    void notificationClosed(uint id, uint reason);

private:
    void answered(const QDBusPendingCall &call, const QUuid &camera, quint64 serial);
    void setUnseen(bool value);

    QDBusConnection bus;
    Clock clock;
    NotificationRule rule;
    bool unseen = false;
    // So that a missing server does not fill the journal.
    bool warned = false;
};
