// The ten per-pixel passes of the face-lifting filter: each samples its
// input at the pixel's coordinate moved by one feature's displacement
// field (aspect space: x times the frame's aspect), or copies the pixel
// when the feature's gate landmark is missing.
#include "effects/beauty/FaceLiftingPasses.h"

namespace SaffraFilter {

#define LIFT_PRELUDE                                                                                       \
    "precision highp float;\n"                                                                             \
    "uniform sampler2D uInputImageTexture;\n"                                                              \
    "uniform float uAspect;\n"                                                                             \
    "uniform float uCosvalue;\n"                                                                           \
    "uniform float uSinvalue;\n"                                                                           \
    "varying vec2 vTexCoord;\n"                                                                            \
    "float falloff(vec2 c, vec2 p, float r) { return clamp(1.0 - distance(c, p) / r, 0.0, 1.0); }\n"       \
    "float protect(vec2 c, vec2 p, float r) {\n"                                                           \
    "  float x = clamp(distance(c, p) / r, 0.0, 1.0);\n"                                                   \
    "  return x * x * x;\n"                                                                                \
    "}\n"                                                                                                  \
    "vec2 frame(vec2 q, float sx, float sy) {\n"                                                           \
    "  return vec2((q.x * uCosvalue - q.y * uSinvalue) * sx, (q.x * uSinvalue + q.y * uCosvalue) * sy);\n" \
    "}\n"                                                                                                  \
    "float framed(vec2 c, vec2 p, float r, float sx, float sy) {\n"                                        \
    "  return clamp(1.0 - distance(frame(c, sx, sy), frame(p, sx, sy)) / r, 0.0, 1.0);\n"                  \
    "}\n"                                                                                                  \
    "vec4 at(vec2 c) { return texture2D(uInputImageTexture, vec2(c.x / uAspect, c.y)); }\n"

#define LIFT_BEGIN(gate)                                           \
    "void main() {\n"                                              \
    "  gl_FragColor = texture2D(uInputImageTexture, vTexCoord);\n" \
    "  vec2 c0 = vec2(vTexCoord.x * uAspect, vTexCoord.y);\n"      \
    "  if (!(" gate ".x > 0.03 && " gate                           \
    ".y > 0.03)) return;\n"                                        \
    "  vec2 c = c0;\n"

// Blends the sampling position by the intensity I.
#define LIFT_END_BLENDED(I) \
    "  gl_FragColor = texture2D(uInputImageTexture, vTexCoord + (vec2(c.x / uAspect, c.y) - vTexCoord) * " I ");\n}\n"
#define LIFT_END "  gl_FragColor = at(c);\n}\n"

const char kLiftEye[] = LIFT_PRELUDE
    "uniform vec2 uLocation0;\nuniform vec2 uLocation1;\nuniform vec2 uLocation2;\n"
    "uniform float uBigeyeIntensity;\nuniform float uBigeyeRadiusparam;\nuniform float uBigeyePowparam;\n"
    "uniform vec2 uBigeyeLOffsetparam;\nuniform vec2 uBigeyeROffsetparam;\nuniform float uBigeyeoffsetIntensity;\n"
    "vec2 grow(vec2 c, vec2 e) {\n"
    "  float t = distance(c, e);\n"
    "  if (t > uBigeyeRadiusparam) return c;\n"
    "  float w = (clamp(pow(t / uBigeyeRadiusparam, uBigeyePowparam), 0.001, 1.0) - 1.0) * uBigeyeIntensity + 1.0;\n"
    "  return e + (c - e) * w;\n"
    "}\n" LIFT_BEGIN("uLocation2")
    "  c = grow(c, uLocation0);\n"
    "  c = grow(c, uLocation1);\n"
    "  c += uBigeyeoffsetIntensity * uBigeyeLOffsetparam * framed(c, uLocation0, uBigeyeRadiusparam, 1.0, 0.6);\n"
    "  c += uBigeyeoffsetIntensity * uBigeyeROffsetparam * framed(c, uLocation1, uBigeyeRadiusparam, 1.0, 0.6);\n"
    LIFT_END;

const char kLiftThin[] = LIFT_PRELUDE
    "uniform vec2 uLocation0;\nuniform vec2 uLocation1;\nuniform vec2 uLocation2;\n"
    "uniform vec2 uLocation3;\nuniform vec2 uLocation4;\nuniform vec2 uLocation5;\n"
    "uniform float uThinfaceIntensity;\nuniform float uThinfaceRadius;\n"
    "uniform vec2 uThinfaceLOffset;\nuniform vec2 uThinfaceROffset;\n"
    "uniform vec2 uThinchinLOffset;\nuniform vec2 uThinchinROffset;\n"
    "uniform float uNoseRadius;\nuniform float uMouthRadius;\n" LIFT_BEGIN("uLocation2")
    "  float I = uThinfaceIntensity;\n"
    "  float R = uThinfaceRadius;\n"
    "  float m = protect(c0, uLocation3, uMouthRadius);\n"
    "  float n = protect(c0, uLocation2, uNoseRadius);\n"
    "  c += I * uThinfaceLOffset * falloff(c, uLocation0, R) * m * n;\n"
    "  c += I * uThinfaceROffset * falloff(c, uLocation1, R) * m * n;\n"
    "  c += I * uThinchinLOffset * falloff(c, uLocation4, 0.6 * R) * m;\n"
    "  c += I * uThinchinROffset * falloff(c, uLocation5, 0.6 * R) * m;\n" LIFT_END;

const char kLiftSmall[] = LIFT_PRELUDE
    "uniform vec2 uLocation0;\nuniform vec2 uLocation1;\nuniform vec2 uLocation2;\nuniform vec2 uLocation3;\n"
    "uniform float uThinfaceIntensity;\nuniform float uThinfaceRadius;\nuniform float uThinchinRadius;\n"
    "uniform vec2 uThinfaceLOffset;\nuniform vec2 uThinfaceROffset;\nuniform vec2 uThinchinOffset;\n"
    LIFT_BEGIN("uLocation3")
    "  c += uThinfaceLOffset * falloff(c, uLocation0, uThinfaceRadius);\n"
    "  c += uThinfaceROffset * falloff(c, uLocation2, uThinfaceRadius);\n"
    "  c += uThinchinOffset * falloff(c, uLocation1, uThinchinRadius);\n" LIFT_END_BLENDED("uThinfaceIntensity");

const char kLiftNose[] = LIFT_PRELUDE
    "uniform vec2 uLocation0;\nuniform vec2 uLocation1;\nuniform vec2 uLocation2;\n"
    "uniform vec2 uLocation3;\nuniform vec2 uLocation4;\n"
    "uniform float uThinNoseIntensity;\nuniform float uThinNoseRadius;\n"
    "uniform vec2 uThinNoseLOffset;\nuniform vec2 uThinNoseROffset;\n"
    "uniform vec2 uThinupNoseLOffset;\nuniform vec2 uThinupNoseROffset;\n" LIFT_BEGIN("uLocation4")
    "  float I = uThinNoseIntensity;\n"
    "  float R = uThinNoseRadius;\n"
    "  c += I * uThinNoseLOffset * falloff(c, uLocation2, R);\n"
    "  c += I * uThinNoseROffset * falloff(c, uLocation3, R);\n"
    "  c += I * uThinupNoseLOffset * falloff(c, uLocation0, R);\n"
    "  c += I * uThinupNoseROffset * falloff(c, uLocation1, R);\n" LIFT_END;

const char kLiftMouth[] = LIFT_PRELUDE
    "uniform vec2 uLocation0;\nuniform vec2 uMouthCenterPoint;\nuniform float uMouthparam;\n"
    "uniform float uMouthRadiusparam;\nuniform float uMouthPowparam;\n" LIFT_BEGIN("uLocation0")
    "  vec2 z = uMouthCenterPoint;\n"
    "  float t = distance(frame(c0, 1.0, 0.5), frame(z, 1.0, 0.5));\n"
    "  if (uMouthparam != 0.0 && t < uMouthRadiusparam) {\n"
    "    float w = (clamp(pow(t / uMouthRadiusparam, uMouthPowparam), 0.001, 1.0) - 1.0) * abs(uMouthparam) + 1.0;\n"
    "    c = uMouthparam < 0.0 ? z + (c0 - z) / w : z + (c0 - z) * w;\n"
    "  }\n" LIFT_END;

const char kLiftSquashed[] = LIFT_PRELUDE
    "uniform vec2 uLocation0;\nuniform vec2 uLocation1;\nuniform vec2 uLocation2;\n"
    "uniform float uThinfaceIntensity;\nuniform float uThinfaceRadius;\n"
    "uniform vec2 uThinfaceLOffset;\nuniform vec2 uThinfaceROffset;\n" LIFT_BEGIN("uLocation2")
    "  c += uThinfaceLOffset * framed(c, uLocation0, uThinfaceRadius, 0.25, 1.0);\n"
    "  c += uThinfaceROffset * framed(c, uLocation1, uThinfaceRadius, 0.25, 1.0);\n"
    LIFT_END_BLENDED("uThinfaceIntensity");

const char kLiftChin[] = LIFT_PRELUDE
    "uniform vec2 uLocation0;\nuniform vec2 uLocation1;\nuniform vec2 uLocation2;\n"
    "uniform float uThinchinIntensity;\nuniform float uThinchinRadius;\nuniform vec2 uThinchinOffset;\n"
    "uniform float uMouthRadius;\n" LIFT_BEGIN("uLocation1")
    "  vec2 chin = uLocation0 + 0.15 * (uLocation0 - uLocation1);\n"
    "  c += uThinchinIntensity * uThinchinOffset * falloff(c0, chin, uThinchinRadius) *\n"
    "       protect(c0, uLocation2, uMouthRadius);\n" LIFT_END;

const char kLiftForehead[] = LIFT_PRELUDE
    "uniform vec2 uLocation0;\nuniform vec2 uLocation1;\nuniform float uIntensity;\nuniform float uRadius;\n"
    "uniform vec2 uOffset;\n" LIFT_BEGIN("uLocation0")
    "  vec2 f = uLocation1 + 2.2 * (uLocation1 - uLocation0);\n"
    "  c -= uIntensity * uOffset * framed(c0, f, uRadius, 1.0, 0.4);\n" LIFT_END;

const char kLiftLongNose[] = LIFT_PRELUDE
    "uniform vec2 uLocation0;\nuniform vec2 uLocation1;\nuniform vec2 uLocation2;\n"
    "uniform float uLongNoseIntensity;\nuniform float uLongNoseRadius;\nuniform vec2 uLongNoseOffset;\n"
    LIFT_BEGIN("uLocation2")
    "  vec2 o = uLongNoseIntensity * uLongNoseOffset;\n"
    "  c += o * falloff(c, uLocation0, uLongNoseRadius);\n"
    "  c += o * falloff(c, uLocation1, uLongNoseRadius);\n"
    "  c += o * falloff(c, uLocation2, uLongNoseRadius);\n" LIFT_END;

const char kLiftWideForehead[] = LIFT_PRELUDE
    "uniform vec2 uLocation0;\nuniform vec2 uLocation1;\nuniform vec2 uLocation2;\n"
    "uniform float uIntensity;\nuniform float uRadius;\nuniform vec2 uLOffset;\nuniform vec2 uROffset;\n"
    LIFT_BEGIN("uLocation0")
    "  c = c0 - uIntensity * uLOffset * framed(c0, uLocation1, uRadius, 1.0, 0.6)\n"
    "         - uIntensity * uROffset * framed(c0, uLocation2, uRadius, 1.0, 0.6);\n" LIFT_END;

}  // namespace SaffraFilter
