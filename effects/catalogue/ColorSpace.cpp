#include "effects/catalogue/ColorSpace.h"

#include <algorithm>
#include <cmath>

namespace SaffraFilter {

namespace {

float ToLinear(float c) {
    const double v = c;
    return static_cast<float>(v > 0.04045 ? std::pow((v + 0.055) / 1.055, 2.4) : v / 12.92);
}
float ToSrgb(float c) {
    const double v = c;
    const double s = v > 0.0031308 ? 1.055 * std::pow(v, 1.0 / 2.4) - 0.055 : 12.92 * v;
    return static_cast<float>(std::clamp(s, 0.0, 1.0));
}
float F(float t) { return t > 0.008856f ? std::pow(t, 1.0f / 3.0f) : 7.787f * t + 0.137931f; }
float FInverse(float f) { return f > 0.206893f ? f * f * f : (f - 0.137931f) / 7.787f; }

}  // namespace

void RGB2XYZ(float r, float g, float b, float* x, float* y, float* z) {
    const float R = ToLinear(r), G = ToLinear(g), B = ToLinear(b);
    *x = 0.4124f * R + 0.3576f * G + 0.1805f * B;
    *y = 0.2126f * R + 0.7152f * G + 0.0722f * B;
    *z = 0.0193f * R + 0.1192f * G + 0.9505f * B;
}

void XYZ2RGB(float x, float y, float z, float* r, float* g, float* b) {
    *r = ToSrgb(3.2406f * x - 1.5372f * y - 0.4986f * z);
    *g = ToSrgb(-0.9689f * x + 1.8758f * y + 0.0415f * z);
    *b = ToSrgb(0.0557f * x - 0.2040f * y + 1.0570f * z);
}

void XYZ2Lab(float x, float y, float z, float* l, float* a, float* b) {
    const float fx = F(x / 0.95047f), fy = F(y), fz = F(z / 1.08883f);
    *l = std::max(116.0f * fy - 16.0f, 0.0f);
    *a = 500.0f * (fx - fy);
    *b = 200.0f * (fy - fz);
}

void Lab2XYZ(float l, float a, float b, float* x, float* y, float* z) {
    const float fy = (l + 16.0f) / 116.0f, fx = fy + a / 500.0f, fz = fy - b / 200.0f;
    *x = FInverse(fx) * 0.95047f;
    *y = FInverse(fy);
    *z = FInverse(fz) * 1.08883f;
}

void RGB2Lab(float r, float g, float b, float* l, float* a, float* bb) {
    float x, y, z;
    RGB2XYZ(r, g, b, &x, &y, &z);
    XYZ2Lab(x, y, z, l, a, bb);
    *l /= 100.0f;
    *a = *a / 254.0f + 0.5f;
    *bb = *bb / 254.0f + 0.5f;
}

void Lab2RGB(float l, float a, float b, float* r, float* g, float* bb) {
    float x, y, z;
    Lab2XYZ(l * 100.0f, (a - 0.5f) * 254.0f, (b - 0.5f) * 254.0f, &x, &y, &z);
    XYZ2RGB(x, y, z, r, g, bb);
}

}  // namespace SaffraFilter
