#pragma once

#include "media/AccessUnit.h"

#include <QList>
#include <QtGlobal>

#include <deque>

// The coded access units since a recent keyframe, so that pictures which were
// not decoded can be decoded later. Units are kept in groups, each starting at
// a keyframe; units before the first keyframe are not kept. Past either bound
// the oldest group goes, even the only one: memory stays bounded when a camera
// sends no keyframe for a long time.
class KeptGroups {
public:
    static constexpr qsizetype defaultMaxGroups = 2;
    static constexpr qsizetype defaultMaxBytes = 32 * 1024 * 1024;

    explicit KeptGroups(qsizetype maxGroups = defaultMaxGroups, qsizetype maxBytes = defaultMaxBytes);

    void push(const AccessUnit &unit, bool isKeyframe);
    void clear();

    // Every kept unit in stream order, starting at the oldest kept keyframe.
    QList<AccessUnit> units() const;
    // The newest keyframe and the units after it: all a decoder needs for the
    // current picture.
    QList<AccessUnit> sinceNewestKeyframe() const;
    bool isEmpty() const { return groups.empty(); }
    qsizetype byteCount() const { return bytes; }

private:
    struct Group {
        QList<AccessUnit> units;
        qsizetype bytes = 0;
    };

    void dropOldest();

    qsizetype maxGroups;
    qsizetype maxBytes;
    std::deque<Group> groups;
    qsizetype bytes = 0;
};
