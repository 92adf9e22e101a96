#pragma once

#include "media/DecoderSelection.h"

#include <QString>

// The decoder the streams use: TOVLANE_DECODER=auto|software|vaapi, auto when
// unset; another value is ignored with a warning.
DecoderSelection decoderSelection(const QString &value = qEnvironmentVariable("TOVLANE_DECODER"));
