// A DESCRIBE answer as the client reads it: the input's first line is the base
// URL (Content-Base, Content-Location or the request URL), the rest the
// session description. The track is chosen and its URLs resolved the way the
// handshake does it.

#include "FuzzSupport.h"
#include "media/SessionDescription.h"

namespace {

// Control URLs are used as they stand when absolute, else appended to the base.
QString resolveChecked(const std::optional<QString> &control, const QString &base)
{
    const QString resolved = SessionDescription::resolve(control, base);
    require(resolved == base || (control && resolved == *control) || resolved.startsWith(base),
            "a resolved URL is the base, the control URL, or extends the base");
    return resolved;
}

void checkParameterSets(const SessionDescription &description)
{
    for (const SessionDescription::Media &media : description.media) {
        const QList<QByteArray> parameterSets = media.parameterSets();
        for (const QByteArray &parameterSet : parameterSets)
            require(!parameterSet.isEmpty(), "parameter sets are never empty");
        const SessionDescription::Media::ParameterSetState state = media.parameterSetState();
        require(state != SessionDescription::Media::ParameterSetState::complete || !parameterSets.isEmpty(),
                "complete parameter sets are there to open a decoder with");
    }
}

void chooseTrack(const SessionDescription &description, const QString &base)
{
    const QList<SessionDescription::Media> tracks = description.videoTracks();
    const auto chosen = std::find_if(tracks.cbegin(), tracks.cend(),
                                     [](const SessionDescription::Media &track) { return track.codec().has_value(); });
    if (chosen == tracks.cend())
        return;
    const QString playURL = resolveChecked(description.control, base);
    resolveChecked(chosen->control, playURL);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(fuzzBytes(data, size));
    const qsizetype lineEnd = text.indexOf(u'\n');
    // Without a line break there is no base URL and the whole input is the description.
    const QString base = lineEnd < 0 ? QString() : text.first(lineEnd);
    const SessionDescription description(text.sliced(lineEnd + 1));
    checkParameterSets(description);
    chooseTrack(description, base);
    return 0;
}
