#pragma once

#include <array>

// How a stream's YUV samples are meant to become RGB: the matrix of its
// colour space (an AVColorSpace) and whether its samples use the full 0-255
// range rather than the limited 16-235 (Y) and 16-240 (U, V).
struct YuvColours {
    int colorSpace = 0;
    bool fullRange = false;
    bool operator==(const YuvColours &) const = default;
};

// How libswscale turns 8-bit Y, U and V samples into R, G and B levels for
// these colours: with its coefficients for the colour space (BT.601 where it
// has none), adding up whole levels, as its vector code drops the fraction
// of the luma term and of each chroma term:
//   luma = floor(lumaScale * y + lumaOffset)
//   rgb = luma + floor(fromU * (u - 128)) + floor(fromV * (v - 128))
// each component then clamped to 0-255.
struct YuvToRgb {
    float lumaScale = 1;
    float lumaOffset = 0;
    std::array<float, 3> fromU{};
    std::array<float, 3> fromV{};

    static YuvToRgb forColours(const YuvColours &colours);
};
