#include "onvif/StreamChoice.h"

namespace {

qint64 pixels(const OnvifAnswers::Profile &profile)
{
    return qint64(profile.width) * profile.height;
}

bool servesAsSubstream(const OnvifAnswers::Profile &profile)
{
    return hasVideo(profile) && profile.width >= StreamChoice::minimumSubstreamWidth && profile.height > 0;
}

std::optional<qsizetype> largestVideo(const QList<OnvifAnswers::Profile> &profiles)
{
    std::optional<qsizetype> largest;
    for (qsizetype i = 0; i < profiles.size(); ++i) {
        if (hasVideo(profiles[i]) && (!largest || pixels(profiles[i]) > pixels(profiles[*largest])))
            largest = i;
    }
    return largest;
}

std::optional<qsizetype> smallestSubstream(const QList<OnvifAnswers::Profile> &profiles, qsizetype main)
{
    std::optional<qsizetype> smallest;
    for (qsizetype i = 0; i < profiles.size(); ++i) {
        if (i != main && servesAsSubstream(profiles[i])
            && (!smallest || pixels(profiles[i]) < pixels(profiles[*smallest])))
            smallest = i;
    }
    return smallest;
}

} // namespace

bool hasVideo(const OnvifAnswers::Profile &profile)
{
    return !profile.encoding.isEmpty();
}

std::optional<StreamChoice> chooseStreams(const QList<OnvifAnswers::Profile> &profiles)
{
    if (profiles.isEmpty())
        return std::nullopt;
    const std::optional<qsizetype> main = largestVideo(profiles);
    if (!main)
        return StreamChoice{ 0, std::nullopt };
    return StreamChoice{ *main, smallestSubstream(profiles, *main) };
}
