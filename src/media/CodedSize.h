#pragma once

#include "media/VideoCodec.h"

#include <QByteArray>
#include <QSize>
#include <optional>

// The coded picture size a sequence parameter set announces (NAL unit with its
// header). Absent when the set cannot be read or the size is not a usable one.
std::optional<QSize> codedSizeOf(VideoCodec codec, const QByteArray &sps);
