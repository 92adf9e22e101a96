#pragma once

#include "media/VideoCodec.h"

#include <QByteArray>
#include <QList>
#include <QtGlobal>

// One picture's NAL units, in stream order. Each buffer starts with its NAL unit
// header and carries neither start code nor length prefix.
struct AccessUnit {
    VideoCodec codec = VideoCodec::h264;
    QList<QByteArray> nalus;
    quint32 timestamp = 0; // RTP timestamp; 0 when none is known
};
