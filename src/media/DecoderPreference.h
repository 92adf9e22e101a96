#pragma once

#include <QString>

#include <optional>

// Which decoder a stream should use, as TOVLANE_DECODER and the probe's
// --decoder name it: "auto" (hardware where it works, software otherwise),
// "software" or "vaapi".
enum class DecoderPreference { automatic, software, vaapi };

std::optional<DecoderPreference> decoderPreferenceFromText(const QString &text);
