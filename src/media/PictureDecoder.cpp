/*
 * Maps a decoder kind to a new session or to its name; a kind other than vaapi counts as software.
 */
#include "media/PictureDecoder.h"

#include "media/SoftwareDecoder.h"
#include "media/VaapiDecoder.h"

std::unique_ptr<PictureDecoder> makePictureDecoder(DecoderKind kind)
{
    if (kind == DecoderKind::vaapi)
        return std::make_unique<VaapiDecoder>();
    return std::make_unique<SoftwareDecoder>();
}

QString decoderKindText(DecoderKind kind)
{
    return kind == DecoderKind::vaapi ? QStringLiteral("vaapi") : QStringLiteral("software");
}
