#pragma once

#include "media/VideoCodec.h"

#include <QByteArray>
#include <QSize>
#include <optional>

// The largest picture taken, 8K: libavcodec would accept sizes up to 2^28
// pixels, and a few bytes of parameter set would make it allocate gigabytes.
constexpr qint64 maxCodedPixels = 8192 * 4320;

// The coded picture size a sequence parameter set announces (NAL unit with its
// header). Absent when the set cannot be read or the size is not a usable one,
// more than maxCodedPixels among them.
std::optional<QSize> codedSizeOf(VideoCodec codec, const QByteArray &sps);
