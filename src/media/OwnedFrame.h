#pragma once

extern "C" {
#include <libavutil/frame.h>
}

#include <memory>

// An AVFrame that is freed with its owner.
struct FrameDeleter {
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};
using OwnedFrame = std::unique_ptr<AVFrame, FrameDeleter>;
