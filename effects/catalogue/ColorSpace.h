#pragma once
// sRGB (D65) and CIE 1976 L*a*b* conversions, each taking three floats and
// writing three. RGB2Lab gives normalised Lab (L / 100, a / 254 + 0.5,
// b / 254 + 0.5); Lab2RGB takes it back.

namespace SaffraFilter {

void RGB2XYZ(float r, float g, float b, float* x, float* y, float* z);
void XYZ2RGB(float x, float y, float z, float* r, float* g, float* b);
void XYZ2Lab(float x, float y, float z, float* l, float* a, float* b);
void Lab2XYZ(float l, float a, float b, float* x, float* y, float* z);
void RGB2Lab(float r, float g, float b, float* l, float* a, float* bb);
void Lab2RGB(float l, float a, float b, float* r, float* g, float* bb);

}  // namespace SaffraFilter
