/*
 * Finds a decoder preference by a linear search of one name table; the match is exact and
 * case-sensitive, so "VAAPI" gives nullopt, as does an unlisted name.
 */
#include "media/DecoderPreference.h"

#include <array>
#include <utility>

namespace {

constexpr std::array<std::pair<DecoderPreference, const char *>, 3> preferenceTexts{ {
    { DecoderPreference::automatic, "auto" },
    { DecoderPreference::software, "software" },
    { DecoderPreference::vaapi, "vaapi" },
} };

} // namespace

std::optional<DecoderPreference> decoderPreferenceFromText(const QString &text)
{
    for (const auto &[preference, name] : preferenceTexts) {
        if (text == QLatin1String(name))
            return preference;
    }
    return std::nullopt;
}
