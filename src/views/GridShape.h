#pragma once

// How many columns and rows of tiles the All Cameras window shows for a number
// of cameras: the most tiles it holds is 16; beyond that the first 16 are shown.
struct GridShape {
    int columns = 0;
    int rows = 0;

    int tiles() const { return columns * rows; }
    friend bool operator==(const GridShape &, const GridShape &) = default;
};

inline constexpr int maxGridTiles = 16;

// 1 → 1x1, 2 → 2x1, 3–4 → 2x2, 5–6 → 3x2, 7–9 → 3x3, 10 and more → 4x4; none → 0x0.
GridShape gridShapeFor(int cameras);
