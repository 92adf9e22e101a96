#include "app/NotificationRule.h"

std::optional<NotificationRule::Send> NotificationRule::motionStarted(const QUuid &camera, qint64 nowMs)
{
    const auto found = shown.find(camera);
    if (found == shown.end() || nowMs - found->sinceMs >= quietMs) {
        shown.insert(camera, Shown{ nowMs, ++lastSerial, 0 });
        return Send{ lastSerial, 0 };
    }
    if (found->id == 0)
        return std::nullopt;
    found->serial = ++lastSerial;
    return Send{ lastSerial, found->id };
}

void NotificationRule::delivered(const QUuid &camera, quint64 serial, uint id)
{
    openIds.insert(id, camera);
    const auto found = shown.find(camera);
    if (found != shown.end() && found->serial == serial)
        found->id = id;
}

void NotificationRule::failed(const QUuid &camera, quint64 serial)
{
    const auto found = shown.find(camera);
    if (found != shown.end() && found->serial == serial)
        shown.erase(found);
}

void NotificationRule::closed(uint id)
{
    const std::optional<QUuid> camera = cameraOf(id);
    openIds.remove(id);
    if (!camera)
        return;
    const auto found = shown.find(*camera);
    if (found != shown.end() && found->id == id)
        shown.erase(found);
}

std::optional<QUuid> NotificationRule::cameraOf(uint id) const
{
    const auto found = openIds.find(id);
    if (found == openIds.end())
        return std::nullopt;
    return *found;
}
