#pragma once

#include "media/DecoderPreference.h"
#include "media/PictureDecoder.h"

#include <QString>

// How a stream's decoder is chosen: the preference, and where decoders come
// from (tests put in hardware that fails on cue).
struct DecoderSelection {
    DecoderPreference preference = DecoderPreference::automatic;
    PictureDecoderFactory factory = makePictureDecoder;
};

// The decoder a stream has settled on.
struct DecoderUse {
    DecoderKind kind = DecoderKind::software;
    // The hardware driver's name.
    QString driver;
    // Why the hardware decoder is not used, when it was to be tried.
    QString whyNotHardware;

    bool operator==(const DecoderUse &) const = default;
};
