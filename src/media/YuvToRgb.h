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

// The affine map from Y, U and V samples scaled to 0-1 to R, G and B in 0-1
// (before clamping) that libswscale applies for these colours: its
// coefficients for the colour space, BT.601 where it has none, and its
// rounding. Row r gives component r as
//   rows[r][0] * y + rows[r][1] * u + rows[r][2] * v + rows[r][3].
struct YuvToRgb {
    std::array<std::array<float, 4>, 3> rows{};

    static YuvToRgb forColours(const YuvColours &colours);
};
