// A DESCRIBE answer as the client reads it: the input's first line is the base
// URL (Content-Base, Content-Location or the request URL), the rest the
// session description. The track is chosen, the base mended and the track's
// URLs resolved the way the handshake does it.

#include "FuzzSupport.h"
#include "media/SessionDescription.h"
#include "rtsp/RequestURL.h"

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

// What a request line names: a scheme, and no user info before the host.
void checkRequestURL(const QString &url)
{
    const qsizetype scheme = url.indexOf(QLatin1String("://"));
    require(scheme > 0, "a request URL has a scheme");
    for (qsizetype i = scheme + 3; i < url.size() && url[i] != u'/' && url[i] != u'?' && url[i] != u'#'; ++i)
        require(url[i] != u'@', "a request URL carries no user info");
}

QString requestURL(const std::optional<QString> &control, const QString &base)
{
    const QString url = RequestURL::withoutUserInfo(resolveChecked(control, base)).url;
    checkRequestURL(url);
    return url;
}

void chooseTrack(const SessionDescription &description, const QString &cameraBase)
{
    const QString base = RequestURL::fromBase(cameraBase, QStringLiteral("rtsp://cam.local:8554/live")).url;
    const QList<SessionDescription::Media> tracks = description.videoTracks();
    const auto chosen = std::find_if(tracks.cbegin(), tracks.cend(),
                                     [](const SessionDescription::Media &track) { return track.codec().has_value(); });
    if (chosen == tracks.cend())
        return;
    const QString playURL = requestURL(description.control, base);
    requestURL(chosen->control, playURL);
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
