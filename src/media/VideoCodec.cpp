/*
 * Maps h264 to "H.264" and any other value to "H.265".
 */
#include "media/VideoCodec.h"

QString videoCodecText(VideoCodec codec)
{
    return codec == VideoCodec::h264 ? QStringLiteral("H.264") : QStringLiteral("H.265");
}
