// The vertex stages of the caricature styles: each moves the working point
// q (aspect scaled) through its list of pushes, zooms and shrinks, then
// blends the result with the undistorted position by the intensity.
#include "effects/beauty/ComicPasses.h"

namespace SaffraFilter {

#define COMIC_HEAD                                                                               \
    "attribute vec4 aPosition;\n"                                                                \
    "attribute vec4 aTextureCoord;\n"                                                            \
    "uniform vec2 uFacePoint[106];\n"                                                            \
    "uniform float uAspectRatio;\n"                                                              \
    "uniform float uStandardLength;\n"                                                           \
    "uniform float uIntensity;\n"                                                                \
    "varying vec2 vTexCoord;\n"                                                                  \
    "vec2 q;\n"                                                                                  \
    "float falloff(float x) { return clamp(1.0 - x, 0.0, 1.0); }\n"                              \
    "void push(vec2 x, vec2 v, float r) { q = q - v * falloff(distance(q, x) / r); }\n"          \
    "void qzoom(vec2 x, float r, float k) {\n"                                                   \
    "  float d = distance(q, x);\n"                                                              \
    "  if (d <= r) q = x + (q - x) * (1.0 - k * (1.0 - (d / r) * (d / r)));\n"                   \
    "}\n"                                                                                        \
    "void qshrink(vec2 x, float r, float k) {\n"                                                 \
    "  float d = distance(q, x);\n"                                                              \
    "  if (d <= r) q = x + (q - x) / clamp(1.0 - k * (1.0 - (d / r) * (d / r)), 0.0001, 1.0);\n" \
    "}\n"                                                                                        \
    "void pzoom(vec2 x, float r, float e) {\n"                                                   \
    "  float d = distance(q, x);\n"                                                              \
    "  if (d <= r) q = x + (q - x) * pow(d / r, e);\n"                                           \
    "}\n"                                                                                        \
    "void pshrink(vec2 x, float r, float e) {\n"                                                 \
    "  float d = distance(q, x);\n"                                                              \
    "  if (d <= r) q = x + (q - x) / clamp(pow(d / r, e), 0.0001, 1.0);\n"                       \
    "}\n"                                                                                        \
    "vec2 F(int i) { return uFacePoint[i]; }\n"

#define COMIC_BEGIN                                        \
    "void main() {\n"                                      \
    "  gl_Position = aPosition;\n"                         \
    "  vec2 t = aTextureCoord.xy;\n"                       \
    "  vTexCoord = t;\n"                                   \
    "  if (!(F(46).x > 0.03 && F(46).y > 0.03)) return;\n" \
    "  q = vec2(t.x * uAspectRatio, t.y);\n"               \
    "  float SL = uStandardLength;\n"

#define COMIC_END                                                           \
    "  vTexCoord = t + (vec2(q.x / uAspectRatio, q.y) - t) * uIntensity;\n" \
    "}\n"

const char kComicStyle1Vertex[] = COMIC_HEAD
    "uniform vec2 uMoveVector[8];\n"
    "uniform vec2 uMouthCenter;\n"
    "uniform vec2 uDirection;\n"
    "vec2 J(int p, int r) { return F(p) + 0.105 * (F(p) - F(r)); }\n" COMIC_BEGIN
    "  qshrink(F(74), 0.45 * SL, 0.28);\n"
    "  qshrink(F(77), 0.45 * SL, 0.28);\n"
    "  qzoom(F(43), 1.5 * SL, 0.12);\n"
    "  push(F(82), uMoveVector[0], 0.35 * SL);\n"
    "  push(F(83), uMoveVector[1], 0.35 * SL);\n"
    "  qzoom(F(46), 0.5 * SL, 0.12);\n"
    "  qzoom(uMouthCenter + uDirection * SL * 0.041, 1.2 * SL, 0.234);\n"
    "  push(F(84), uMoveVector[2], 0.4 * SL);\n"
    "  push(F(90), uMoveVector[3], 0.4 * SL);\n"
    "  qzoom(F(6) + 0.2 * (F(46) - F(6)), 0.75 * SL, 0.24);\n"
    "  qzoom(F(26) + 0.2 * (F(46) - F(26)), 0.75 * SL, 0.24);\n"
    "  push(J(8, 45), uMoveVector[4], 1.1 * SL);\n"
    "  push(J(24, 45), uMoveVector[5], 1.1 * SL);\n"
    "  push(J(11, 46), uMoveVector[6], 1.1 * SL);\n"
    "  push(J(21, 46), uMoveVector[7], 1.1 * SL);\n" COMIC_END;

// Style 2 in two halves, so that the two-pass form can run each alone:
// the eyes, brows and nose wings first, then the nose tip and the mouth.
#define ERKANG_UNIFORMS "uniform vec2 uMoveVector[29];\n"
#define ERKANG_EYES                                                 \
    "  vec2 ec = uEyeCenter;\n"                                     \
    "  vec2 a74 = F(74) + 0.25 * (ec - F(74));\n"                   \
    "  vec2 a77 = F(77) + 0.25 * (ec - F(77));\n"                   \
    "  vec2 b37 = F(37) + 0.109 * (F(46) - F(37));\n"               \
    "  vec2 b38 = F(38) + 0.109 * (F(46) - F(38));\n"               \
    "  vec2 s52 = F(52) + 0.26 * (F(52) - F(74));\n"                \
    "  vec2 s61 = F(61) + 0.26 * (F(61) - F(77));\n"                \
    "  pshrink(F(74), 0.45 * SL, 0.3175);\n"                        \
    "  pshrink(F(77), 0.45 * SL, 0.3175);\n"                        \
    "  push(F(74), uMoveVector[0], 0.38 * SL);\n"                   \
    "  push(a74, uMoveVector[1], 0.23 * SL);\n"                     \
    "  push(F(77), uMoveVector[2], 0.38 * SL);\n"                   \
    "  push(a77, uMoveVector[3], 0.23 * SL);\n"                     \
    "  pshrink(ec, 0.9 * SL, 0.23);\n"                              \
    "  push(ec, uMoveVector[4], 0.495 * SL);\n"                     \
    "  push(F(35), uMoveVector[5], 0.33 * SL);\n"                   \
    "  push(F(40), uMoveVector[6], 0.33 * SL);\n"                   \
    "  push(F(36), uMoveVector[7], 0.33 * SL);\n"                   \
    "  push(F(39), uMoveVector[8], 0.33 * SL);\n"                   \
    "  push(F(37), uMoveVector[9], 0.33 * SL);\n"                   \
    "  push(b37, uMoveVector[10], 0.33 * SL);\n"                    \
    "  push(F(38), uMoveVector[11], 0.33 * SL);\n"                  \
    "  push(b38, uMoveVector[12], 0.33 * SL);\n"                    \
    "  push(F(34), uMoveVector[13], 0.25 * SL);\n"                  \
    "  push(F(41), uMoveVector[14], 0.25 * SL);\n"                  \
    "  pshrink(F(33) + 0.45 * (F(35) - F(33)), 0.25 * SL, 0.22);\n" \
    "  pshrink(F(42) + 0.45 * (F(40) - F(42)), 0.25 * SL, 0.22);\n" \
    "  push(s52, uMoveVector[15], 0.121 * SL);\n"                   \
    "  push(s61, uMoveVector[16], 0.121 * SL);\n"
#define ERKANG_MOUTH                                              \
    "  vec2 mc = uMouthCenter;\n"                                 \
    "  vec2 t84 = F(84) + 0.15 * (F(16) - F(84));\n"              \
    "  vec2 t90 = F(90) + 0.15 * (F(16) - F(90));\n"              \
    "  push(F(46), uMoveVector[17], 0.345 * SL);\n"               \
    "  push((F(82) + F(80)) / 2.0, uMoveVector[18], 0.3 * SL);\n" \
    "  push((F(81) + F(83)) / 2.0, uMoveVector[19], 0.3 * SL);\n" \
    "  push(F(80), uMoveVector[20], 0.3 * SL);\n"                 \
    "  push(F(81), uMoveVector[21], 0.3 * SL);\n"                 \
    "  push(F(82), uMoveVector[22], 0.3 * SL);\n"                 \
    "  push(F(83), uMoveVector[23], 0.3 * SL);\n"                 \
    "  pshrink(mc, 0.5 * SL, 0.2);\n"                             \
    "  push(F(84), uMoveVector[24], 0.35 * SL);\n"                \
    "  push(t84, uMoveVector[25], 0.35 * SL);\n"                  \
    "  push(F(90), uMoveVector[26], 0.35 * SL);\n"                \
    "  push(t90, uMoveVector[27], 0.35 * SL);\n"                  \
    "  push(mc, uMoveVector[28], 0.45 * SL);\n"                   \
    "  pzoom(F(49) + 0.5 * (F(98) - F(49)), 0.32 * SL, 0.2);\n"

const char kComicStyle2Vertex[] = COMIC_HEAD ERKANG_UNIFORMS
    "uniform vec2 uEyeCenter;\n"
    "uniform vec2 uMouthCenter;\n" COMIC_BEGIN ERKANG_EYES ERKANG_MOUTH COMIC_END;

const char kComicStyle2Sep0Vertex[] =
    COMIC_HEAD ERKANG_UNIFORMS "uniform vec2 uEyeCenter;\n" COMIC_BEGIN ERKANG_EYES COMIC_END;

const char kComicStyle2Sep1Vertex[] =
    COMIC_HEAD ERKANG_UNIFORMS "uniform vec2 uMouthCenter;\n" COMIC_BEGIN ERKANG_MOUTH COMIC_END;

const char kComicStyle34Vertex[] = COMIC_HEAD
    "uniform vec2 uMoveVector[6];\n"
    "uniform float uMouthLength;\n"
    "uniform float uCosValue;\n"
    "uniform float uSinValue;\n"
    "vec2 psi(vec2 p, float sy) {\n"
    "  return vec2(p.x * uCosValue - p.y * uSinValue, (p.x * uSinValue + p.y * uCosValue) * sy);\n"
    "}\n"
    "void bulge(vec2 x, float r, float e, float sy) {\n"
    "  float d = distance(psi(q, sy), psi(x, sy));\n"
    "  if (d <= r) q = x + (q - x) * pow(d / r, e);\n"
    "}\n" COMIC_BEGIN
    "  float ML = uMouthLength;\n"
    "  bulge(F(46) + 0.7 * (F(6) - F(46)), 0.85 * ML, 0.3, 0.5625);\n"
    "  bulge(F(46) + 0.7 * (F(26) - F(46)), 0.85 * ML, 0.3, 0.5625);\n"
    "  bulge(F(74), 0.32 * ML, 0.6, 0.7);\n"
    "  bulge(F(77), 0.32 * ML, 0.6, 0.7);\n"
    "  push(F(6), uMoveVector[0], 0.6 * SL);\n"
    "  push(F(26), uMoveVector[1], 0.6 * SL);\n"
    "  push(F(16), uMoveVector[2], 1.5 * SL);\n"
    "  push(F(16) + 0.4 * (F(46) - F(16)), uMoveVector[3], 0.5 * SL);\n"
    "  push(F(13), uMoveVector[4], SL);\n"
    "  push(F(19), uMoveVector[5], SL);\n" COMIC_END;

}  // namespace SaffraFilter
