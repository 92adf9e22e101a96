#pragma once

#include "media/OwnedFrame.h"

extern "C" {
#include <libswscale/swscale.h>
}

using Frame = OwnedFrame;

// A YUV 4:2:0 frame as NV12, the way the hardware decoder hands pictures on:
// the same samples, with U and V interleaved in one plane. libswscale only
// moves them for a limited-range pixel format (YUVJ420P it would squeeze to
// limited range). Null where that fails.
inline Frame interleavedAsNv12(const AVFrame &planar)
{
    Frame nv12(av_frame_alloc());
    nv12->width = planar.width;
    nv12->height = planar.height;
    nv12->format = AV_PIX_FMT_NV12;
    if (av_frame_get_buffer(nv12.get(), 0) < 0 || av_frame_copy_props(nv12.get(), &planar) < 0)
        return nullptr;
    SwsContext *scaler = sws_getContext(planar.width, planar.height, AVPixelFormat(planar.format), planar.width,
                                        planar.height, AV_PIX_FMT_NV12, SWS_POINT, nullptr, nullptr, nullptr);
    const int rows =
        scaler ? sws_scale(scaler, planar.data, planar.linesize, 0, planar.height, nv12->data, nv12->linesize) : 0;
    sws_freeContext(scaler);
    return rows == planar.height ? std::move(nv12) : nullptr;
}
