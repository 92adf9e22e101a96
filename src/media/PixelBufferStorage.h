#pragma once

#include "media/PixelBuffer.h"

extern "C" {
#include <libavutil/mem.h>
}

#include <memory>

// The pixels of a BGRA picture, in memory from av_malloc, rows aligned for
// libswscale's vector code.
struct PixelBuffer::Storage {
    struct FreeWithAv {
        void operator()(uchar *pixels) const { av_free(pixels); }
    };

    int width = 0;
    int height = 0;
    qsizetype bytesPerLine = 0;
    std::unique_ptr<uchar[], FreeWithAv> pixels;
};
