/*
 * Keeps coded units in a queue of keyframe-led groups: push appends to the newest group, then
 * drops whole groups from the front until both bounds hold, while the running byte total stays
 * equal to the sum over the groups.
 */
#include "media/KeptGroups.h"

namespace {

qsizetype sizeOf(const AccessUnit &unit)
{
    qsizetype size = 0;
    for (const QByteArray &nalu : unit.nalus)
        size += nalu.size();
    return size;
}

} // namespace

KeptGroups::KeptGroups(qsizetype maxGroups, qsizetype maxBytes) : maxGroups(maxGroups), maxBytes(maxBytes)
{
}

void KeptGroups::push(const AccessUnit &unit, bool isKeyframe)
{
    if (isKeyframe)
        groups.emplace_back();
    // Once the bounds have emptied the queue, units are ignored again until the next keyframe.
    if (groups.empty())
        return;
    const qsizetype size = sizeOf(unit);
    groups.back().units.append(unit);
    groups.back().bytes += size;
    bytes += size;
    while (!groups.empty() && (qsizetype(groups.size()) > maxGroups || bytes > maxBytes))
        dropOldest();
}

void KeptGroups::clear()
{
    groups.clear();
    bytes = 0;
}

QList<AccessUnit> KeptGroups::units() const
{
    QList<AccessUnit> all;
    for (const Group &group : groups)
        all.append(group.units);
    return all;
}

QList<AccessUnit> KeptGroups::sinceNewestKeyframe() const
{
    return groups.empty() ? QList<AccessUnit>() : groups.back().units;
}

void KeptGroups::dropOldest()
{
    bytes -= groups.front().bytes;
    groups.pop_front();
}
