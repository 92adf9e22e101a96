#pragma once

#include <QString>

// The two codecs a camera may stream. The texts are display names only.
enum class VideoCodec { h264, h265 };

QString videoCodecText(VideoCodec codec);
