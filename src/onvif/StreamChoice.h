#pragma once

#include "onvif/OnvifAnswers.h"

#include <optional>

// Which of a camera's media profiles Tovlane plays: the largest as the main
// stream, and for the small views the smallest that still shows something.
struct StreamChoice {
    // A sub-stream narrower than this shows too little, even in the popover.
    static constexpr int minimumSubstreamWidth = 320;

    qsizetype main = 0; // index into the profiles
    std::optional<qsizetype> substream; // never the main profile

    friend bool operator==(const StreamChoice &, const StreamChoice &) = default;
};

// Whether the profile names a video encoder: others carry audio or metadata only.
bool hasVideo(const OnvifAnswers::Profile &profile);

// The main stream is the video profile with the most pixels, the sub-stream
// the other video profile with the fewest that is at least
// minimumSubstreamWidth wide (and has a height); ties go to the one the camera
// lists first. Without any video profile the first profile is the main
// stream, as the camera may still stream it. Absent for no profiles.
std::optional<StreamChoice> chooseStreams(const QList<OnvifAnswers::Profile> &profiles);
