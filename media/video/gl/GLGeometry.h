#pragma once
#include <algorithm>
// Plain geometry of the renderers: sizes and rectangles in points or pixels,
// and the largest rectangle of an aspect ratio centred inside another.

struct CGSize {
    double width = 0, height = 0;
    bool operator==(const CGSize&) const = default;
};
struct CGPoint {
    double x = 0, y = 0;
    bool operator==(const CGPoint&) const = default;
};
struct CGRect {
    CGPoint origin;
    CGSize size;
    bool operator==(const CGRect&) const = default;
    bool isEmpty() const { return size.width <= 0 || size.height <= 0; }
};

inline CGRect AVMakeRectWithAspectRatioInsideRect(CGSize aspect, CGRect bounds) {
    if (aspect.width <= 0 || aspect.height <= 0 || bounds.isEmpty()) return {bounds.origin, {0, 0}};
    const double scale = std::min(bounds.size.width / aspect.width, bounds.size.height / aspect.height);
    const CGSize fit{aspect.width * scale, aspect.height * scale};
    return {{bounds.origin.x + (bounds.size.width - fit.width) / 2,
             bounds.origin.y + (bounds.size.height - fit.height) / 2},
            fit};
}
