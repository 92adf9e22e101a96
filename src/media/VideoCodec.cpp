#include "media/VideoCodec.h"

QString videoCodecText(VideoCodec codec)
{
    return codec == VideoCodec::h264 ? QStringLiteral("H.264") : QStringLiteral("H.265");
}

std::optional<VideoCodec> videoCodecFromText(const QString &text)
{
    if (text == QLatin1String("H.264"))
        return VideoCodec::h264;
    if (text == QLatin1String("H.265"))
        return VideoCodec::h265;
    return std::nullopt;
}
