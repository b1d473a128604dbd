// Orientation codes as affine maps from display to buffer coordinates.
//
// Every code moves each axis by a sign and an origin (0, W or H), and codes
// 5 to 8 exchange the axes, so a display rectangle lands on a buffer
// rectangle and can be clipped once instead of point by point.
#pragma once

#include <algorithm>
#include <cstdint>

namespace layermixer {

// The 32-bit signed arithmetic of the coordinates, wrapping as the machine does.
inline int WrapAdd(int a, int b) { return int(uint32_t(a) + uint32_t(b)); }
inline int WrapSub(int a, int b) { return int(uint32_t(a) - uint32_t(b)); }
inline int WrapMul(int a, int b) { return int(uint32_t(a) * uint32_t(b)); }

// Half-open interval of 64-bit coordinates. In 64 bits the sums never wrap,
// and for sources and rectangles narrower than 2^31 pixels the points that
// land inside a buffer are exactly those that the 32-bit arithmetic puts
// there.
struct Span {
    int64_t begin;
    int64_t end;
    bool empty() const { return begin >= end; }
    int64_t size() const { return end - begin; }
};

inline Span Clip(Span s, int64_t limit) {
    return {std::max<int64_t>(s.begin, 0), std::min<int64_t>(s.end, limit)};
}

// buffer = origin + sign × display, along one axis.
struct AxisMap {
    int64_t origin;
    int sign;

    int64_t toDisplay(int64_t buffer) const { return sign > 0 ? buffer - origin : origin - buffer; }
    // The buffer coordinates of a display interval.
    Span image(Span display) const {
        if (sign > 0) return {display.begin + origin, display.end + origin};
        return {origin - display.end + 1, origin - display.begin + 1};
    }
};

struct OrientationMap {
    bool transposed;  // buffer x follows display y and buffer y display x
    AxisMap x;        // buffer x from display x (or y when transposed)
    AxisMap y;        // buffer y from display y (or x when transposed)
};

inline OrientationMap OrientationMapFor(int code, int W, int H) {
    const AxisMap same{0, 1};
    const AxisMap mirrorW{W, -1};
    const AxisMap mirrorH{H, -1};
    switch (code) {
        case 2: return {false, mirrorW, same};
        case 3: return {false, mirrorW, mirrorH};
        case 4: return {false, same, mirrorH};
        case 5: return {true, same, same};
        case 6: return {true, same, mirrorH};
        case 7: return {true, mirrorW, mirrorH};
        case 8: return {true, mirrorW, same};
        default: return {false, same, same};
    }
}

// The display point (x, y) as a buffer point of a W × H buffer, in the
// wrapping 32-bit arithmetic of the coordinates.
inline void MapDisplayPoint(int& x, int& y, int W, int H, int code) {
    const OrientationMap map = OrientationMapFor(code, W, H);
    auto along = [](const AxisMap& axis, int v) {
        return axis.sign > 0 ? WrapAdd(int(axis.origin), v) : WrapSub(int(axis.origin), v);
    };
    const int displayX = x, displayY = y;
    x = along(map.x, map.transposed ? displayY : displayX);
    y = along(map.y, map.transposed ? displayX : displayY);
}

}  // namespace layermixer
