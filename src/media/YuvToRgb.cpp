#include "media/YuvToRgb.h"

extern "C" {
#include <libswscale/swscale.h>
}

// libswscale's coefficients are for limited-range chroma, scaled by 2^16:
// red from V, blue from U, and the green taken away for U and for V. Full
// range narrows them to the full chroma swing; limited range stretches Y
// from 16-235 to 0-255 instead.
YuvToRgb YuvToRgb::forColours(const YuvColours &colours)
{
    const int *coefficients = sws_getCoefficients(colours.colorSpace);
    const double chromaScale = (colours.fullRange ? 224.0 / 255.0 : 1.0) / 65536.0;
    const auto coefficient = [&](int index) { return float(coefficients[index] * chromaScale); };

    YuvToRgb map;
    map.lumaScale = colours.fullRange ? 1.0f : float(255.0 / 219.0);
    map.lumaOffset = colours.fullRange ? 0.0f : -16 * map.lumaScale;
    map.fromU = { 0, -coefficient(2), coefficient(1) };
    map.fromV = { coefficient(0), -coefficient(3), 0 };
    return map;
}
