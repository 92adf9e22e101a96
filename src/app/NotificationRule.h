#pragma once

#include <QHash>
#include <QUuid>
#include <optional>

// When a camera's motion start becomes a desktop notification, and which one it
// replaces. A camera gets at most one new notification per minute: a start less
// than 60 s after the camera's last new one replaces that one (fresh time and
// picture) rather than stacking, and the 60 s run from the new one, not from
// its replacements. A start once 60 s have passed, or after the server closed
// the camera's notification, makes a new one. A start while the camera's new
// notification has no id from the server yet is dropped: the bubble on its way
// is less than a round trip old.
class NotificationRule {
public:
    static constexpr qint64 quietMs = 60'000;

    struct Send {
        quint64 serial; // names this send to delivered() and failed()
        uint replacesId; // 0: a new notification
    };

    std::optional<Send> motionStarted(const QUuid &camera, qint64 nowMs);
    // The server's id for a send.
    void delivered(const QUuid &camera, quint64 serial, uint id);
    // The send went nowhere: the camera's next start makes a new notification.
    void failed(const QUuid &camera, quint64 serial);
    void closed(uint id);
    // The camera of a notification of ours that is still open.
    std::optional<QUuid> cameraOf(uint id) const;

private:
    struct Shown {
        qint64 sinceMs; // when the new one was sent
        quint64 serial; // of the latest send
        uint id; // 0 until the server answers the new one
    };

    QHash<QUuid, Shown> shown;
    QHash<uint, QUuid> openIds;
    quint64 lastSerial = 0;
};
