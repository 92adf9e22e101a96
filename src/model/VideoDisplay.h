#pragma once

#include "media/PixelBuffer.h"

#include <QtPlugin>
#include <optional>

// Something that shows the stream's pictures, on the GUI thread. Implemented
// by QObjects, so the controller can hold them weakly.
class VideoDisplay {
public:
    virtual ~VideoDisplay() = default;
    // Shows the picture at once, or nothing when there is none.
    virtual void display(const std::optional<PixelBuffer> &picture) = 0;
};

#define VideoDisplay_iid "org.tovlane.VideoDisplay"
Q_DECLARE_INTERFACE(VideoDisplay, VideoDisplay_iid)
