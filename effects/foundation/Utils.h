#pragma once
// Numeric, digest and identity helpers shared by several effects: a dense
// linear solver and the 2D affine helpers on it, rectangle overlap, table
// sine and cosine, MD5, identifiers and the wall clock.
//
// 2D affine transforms are six doubles [a, b, c, d, e, f]:
// X = a·x + b·y + c, Y = d·x + e·y + f.

#include <cstdint>
#include <functional>
#include <string>

#include "effects/foundation/MathTypes.h"

namespace SaffraFilter {

int LUS(double* A, unsigned long aStep, int m, double* B, unsigned long bStep, int n);
bool solveS(double* A, unsigned long stride, const double b[6], double x[6]);
bool GetAffineTransform(const Vec2f* src, const Vec2f* dst, int count, double out[6]);
bool GetRotationMatrix2D(double cx, double cy, double angle, double scaleX, double scaleY, double out[6]);
bool MultiplyMatrix2D(const double a[6], const double b[6], double out[6]);
bool IsTwoRectOverlap(int cx1, int cy1, int w1, int h1, int cx2, int cy2, int w2, int h2);
float table_sinf(float x);
float table_cosf(float x);
std::string MD5Crypt(const char* data, uint32_t length);
std::string CreateUuid();

// Milliseconds since the Unix epoch from the engine clock: the system's
// time of day unless a test installed a clock of its own.
uint64_t CurrentTime();
// Installs a clock (null restores the system clock).
void SetCurrentTimeSource(std::function<uint64_t()> clock);

// The engine's one random generator, seeded from the system's entropy at
// start-up; tests seed it for repeatable runs. Values 0 .. 0x7fffffff.
uint32_t RandomNext();
void RandomSeed(uint32_t seed);

}  // namespace SaffraFilter
