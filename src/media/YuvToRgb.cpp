#include "media/YuvToRgb.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace {

constexpr double levels = 255.0;
constexpr double chromaMidpoint = 128.0 / levels;

} // namespace

// libswscale's coefficients are for limited-range chroma, scaled by 2^16:
// red from V, blue from U, and the green taken away for U and for V. Full
// range narrows them to the full chroma swing; limited range stretches Y
// from 16-235 to 0-255 instead.
YuvToRgb YuvToRgb::forColours(const YuvColours &colours)
{
    const int *coefficients = sws_getCoefficients(colours.colorSpace);
    const double chromaScale = colours.fullRange ? 224.0 / 255.0 : 1.0;
    const double vToRed = coefficients[0] / 65536.0 * chromaScale;
    const double uToBlue = coefficients[1] / 65536.0 * chromaScale;
    const double uFromGreen = coefficients[2] / 65536.0 * chromaScale;
    const double vFromGreen = coefficients[3] / 65536.0 * chromaScale;
    const double yScale = colours.fullRange ? 1.0 : 255.0 / 219.0;
    const double yOffset = colours.fullRange ? 0.0 : -16.0 / levels * yScale;

    const auto row = [&](double u, double v) {
        return std::array<float, 4>{float(yScale), float(u), float(v),
                                    float(yOffset - (u + v) * chromaMidpoint)};
    };
    YuvToRgb map;
    map.rows = {row(0, vToRed), row(-uFromGreen, -vFromGreen), row(uToBlue, 0)};
    return map;
}
