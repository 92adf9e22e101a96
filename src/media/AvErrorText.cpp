/*
 * Has av_strerror fill a local buffer, with generic text for unknown codes.
 */
#include "media/AvErrorText.h"

extern "C" {
#include <libavutil/error.h>
}

QString avErrorText(int status)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(status, text, sizeof text);
    return QString::fromUtf8(text);
}
