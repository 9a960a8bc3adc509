// The GLSL of the catalogue passes the beauty and face filters draw with,
// in the catalogue's GLSL ES style (the program rewrites it for the desktop
// context). Each pass computes what its filter documents.
#include <mutex>
#include <string>

#include "effects/beauty/BeautyFilters.h"
#include "effects/beauty/ComicPasses.h"
#include "effects/beauty/FaceLiftingPasses.h"
#include "effects/beauty/I18nFaceLiftingPasses.h"
#include "effects/render/ShaderPassGlsl.h"
#include "effects/render/ShaderPasses.h"

namespace SaffraFilter {

namespace {

// Nine samples along the step, centred on the pixel.
const char kGaussBlurRangeVertex[] = R"(attribute vec4 aPosition;
attribute vec4 aTextureCoord;
uniform float uTexelWidthOffset;
uniform float uTexelHeightOffset;
varying vec2 vTexCoord;
varying vec2 vBlurCoords[9];
void main() {
  gl_Position = aPosition;
  vTexCoord = aTextureCoord.xy;
  vec2 step = vec2(uTexelWidthOffset, uTexelHeightOffset);
  for (int i = 0; i < 9; ++i) vBlurCoords[i] = aTextureCoord.xy + float(i - 4) * step;
}
)";

// Outside the radius the blur; inside it mixed back towards the pixel by
// (d / radius) ^ pow.
const char kGaussBlurRange[] = R"(precision highp float;
uniform sampler2D uTexture0;
uniform float uAspectRatio;
uniform vec2 uBlurCenter;
uniform float uBlurRadius;
uniform float uPow;
varying vec2 vTexCoord;
varying vec2 vBlurCoords[9];
void main() {
  float weights[9];
  weights[0] = 0.05; weights[1] = 0.09; weights[2] = 0.12; weights[3] = 0.15; weights[4] = 0.18;
  weights[5] = 0.15; weights[6] = 0.12; weights[7] = 0.09; weights[8] = 0.05;
  vec4 blur = vec4(0.0);
  for (int i = 0; i < 9; ++i) blur += texture2D(uTexture0, vBlurCoords[i]) * weights[i];
  float d = distance(uBlurCenter, vec2(vTexCoord.x * uAspectRatio, vTexCoord.y));
  if (d > uBlurRadius) {
    gl_FragColor = blur;
  } else {
    float k = pow(d / uBlurRadius, uPow);
    gl_FragColor = blur * k + texture2D(uTexture0, vTexCoord) * (1.0 - k);
  }
}
)";

// Per-pixel Kalman state (R noise estimate, P error variance, K gain,
// E estimate on 0..255) started from the measurement.
const char kDenoiseInit[] = R"(precision highp float;
uniform sampler2D curFrame;
varying vec2 vTexCoord;
void main() {
  float z = texture2D(curFrame, vTexCoord).r * 255.0;
  gl_FragColor = vec4(1.0, 1.0, 0.5, z);
}
)";

const char kDenoiseUpdate[] = R"(precision highp float;
uniform sampler2D aux;
uniform sampler2D curOriginFrame;
uniform float q;
varying vec2 vTexCoord;
void main() {
  vec4 s = texture2D(aux, vTexCoord);
  float z = texture2D(curOriginFrame, vTexCoord).r * 255.0;
  float d = s.a - z;
  float r = 1.0 + s.r / (1.0 + s.b);
  float p = s.g * (1.0 - s.b) + q * d * d;
  float k = p / (p + r);
  float e = (1.0 - k) * (s.a + k * (z - s.a)) + k * z;
  gl_FragColor = vec4(r, p, k, e);
}
)";

const char kDenoiseShow[] = R"(precision highp float;
uniform sampler2D aux;
varying vec2 vTexCoord;
void main() {
  float y = texture2D(aux, vTexCoord).a / 255.0;
  gl_FragColor = vec4(y, y, y, 1.0);
}
)";

// BT.709 luma with chroma centred on 0.5.
const char kRgbToYuv[] = R"(precision highp float;
uniform sampler2D uTexture0;
varying vec2 vTexCoord;
void main() {
  vec3 c = texture2D(uTexture0, vTexCoord).rgb;
  float y = 0.213 * c.r + 0.715 * c.g + 0.072 * c.b;
  float u = -0.115 * c.r - 0.385 * c.g + 0.5 * c.b + 0.5;
  float v = 0.5 * c.r - 0.454 * c.g - 0.046 * c.b + 0.5;
  gl_FragColor = vec4(y, u, v, 1.0);
}
)";

// The layout of an NV12 chroma plane: U in red, V in alpha.
const char kYuvToUv[] = R"(precision highp float;
uniform sampler2D uTexture0;
varying vec2 vTexCoord;
void main() {
  vec4 c = texture2D(uTexture0, vTexCoord);
  gl_FragColor = vec4(c.g, 0.0, 0.0, c.b);
}
)";

#define GAUSS9(tex, off)                               \
    "  vec4 G = texture2D(" tex                        \
    ", vTexCoord) * 0.227027;\n"                       \
    "  G += texture2D(" tex ", vTexCoord - 1.0 * " off \
    ") * 0.1945946;\n"                                 \
    "  G += texture2D(" tex ", vTexCoord + 1.0 * " off \
    ") * 0.1945946;\n"                                 \
    "  G += texture2D(" tex ", vTexCoord - 2.0 * " off \
    ") * 0.1216216;\n"                                 \
    "  G += texture2D(" tex ", vTexCoord + 2.0 * " off \
    ") * 0.1216216;\n"                                 \
    "  G += texture2D(" tex ", vTexCoord - 3.0 * " off \
    ") * 0.05405406;\n"                                \
    "  G += texture2D(" tex ", vTexCoord + 3.0 * " off \
    ") * 0.05405406;\n"                                \
    "  G += texture2D(" tex ", vTexCoord - 4.0 * " off \
    ") * 0.01621622;\n"                                \
    "  G += texture2D(" tex ", vTexCoord + 4.0 * " off ") * 0.01621622;\n"

// The 5-tap Gaussian of the alpha channel (the skin mask).
#define SKIN5(tex, off)                                                                                   \
    "  float E = texture2D(" tex                                                                          \
    ", vTexCoord).a * 0.2326;\n"                                                                          \
    "  E += (texture2D(" tex ", vTexCoord - " off ").a + texture2D(" tex ", vTexCoord + " off             \
    ").a) * 0.2148;\n"                                                                                    \
    "  E += (texture2D(" tex ", vTexCoord - 2.0 * " off ").a + texture2D(" tex ", vTexCoord + 2.0 * " off \
    ").a) * 0.1689;\n"

// Variants 0 and 4, step 2: the self-guided filter over the vertical
// window and the detail layer d; the variants keep different parts of it.
#define GUIDED_DETAIL                                                               \
    "uniform sampler2D uTexture0;\n"                                                \
    "uniform float uBlurRadius;\n"                                                  \
    "uniform float uStep;\n"                                                        \
    "uniform float uEps;\n"                                                         \
    "uniform int uStrength;\n"                                                      \
    "varying vec2 vTexCoord;\n"                                                     \
    "void main() {\n"                                                               \
    "  int r = int(uBlurRadius);\n"                                                 \
    "  if (r < 1) r = 1;\n"                                                         \
    "  float m = 0.0;\n"                                                            \
    "  float m2 = 0.0;\n"                                                           \
    "  for (int k = 1 - r; k <= r - 1; ++k) {\n"                                    \
    "    vec4 c = texture2D(uTexture0, vTexCoord + vec2(0.0, float(k) * uStep));\n" \
    "    m += c.r;\n"                                                               \
    "    m2 += c.g;\n"                                                              \
    "  }\n"                                                                         \
    "  float n = float(2 * r - 1);\n"                                               \
    "  m /= n;\n"                                                                   \
    "  float v = m2 / n - m * m;\n"                                                 \
    "  float I = texture2D(uTexture0, vTexCoord).a;\n"                              \
    "  float a = clamp(v / (v + uEps), 0.0, 1.0);\n"                                \
    "  float q = a * I + (m - a * m);\n"                                            \
    "  float h = I - q + 0.5;\n"                                                    \
    "  for (int i = 0; i < uStrength; ++i)\n"                                       \
    "    h = h < 0.5 ? 2.0 * h * h : 1.0 - 2.0 * (1.0 - h) * (1.0 - h);\n"          \
    "  float k = 1.0 + 0.17 * pow(I, 0.3);\n"                                       \
    "  float t = clamp(I * k + h * (1.0 - k), 0.0, 1.0);\n"                         \
    "  float d = mix(I, mix(I, t, pow(I, 0.33)), pow(I, 0.39)) - I + 0.5;\n"

// Variant 0 keeps the filter's output, the guide and a 0/1 mask.
const char kBeauty0Guided1[] = "precision highp float;\n" GUIDED_DETAIL
                               "  gl_FragColor = vec4(d, q, I, d < 0.5 ? 0.0 : 1.0);\n"
                               "}\n";

// Variant 4 keeps the filter's output and mean relative to the guide.
const char kBeauty4Guide1[] = "precision highp float;\n" GUIDED_DETAIL
                              "  gl_FragColor = vec4(d, q - I + 0.5, m - I + 0.5, d < 0.5 ? 0.0 : 1.0);\n"
                              "}\n";

// The last passes of variants 0 and 4: their inputs, and the whitening of
// y and its mix with the frame x by opacity.
#define SKIN_BLEND_INPUTS            \
    "uniform sampler2D uTexture0;\n" \
    "uniform sampler2D uTexture1;\n" \
    "uniform float uGaussSize;\n"    \
    "uniform float uSkinLookStep;\n" \
    "uniform float uParam0;\n"       \
    "uniform float uWhiteness;\n"    \
    "uniform float uOpacity;\n"      \
    "varying vec2 vTexCoord;\n"
#define WHITEN_AND_MIX                                                                    \
    "  vec3 t = max(vec3(0.0), (y - 0.031372) * 1.0324);\n"                               \
    "  vec3 w = (1.0 - max(1.0 - 8.0 * t, 0.0)) * vec3(0.45, 0.39, 0.39) * uWhiteness;\n" \
    "  vec3 z = mix(y, 1.0 - (1.0 - t) * (1.0 - t), w);\n"                                \
    "  gl_FragColor = vec4(mix(x, z, uOpacity), 1.0);\n"

// Beauty 0, step 3: horizontal Gaussian of the detail, mask blurred apart.
const char kBeauty0Gauss0[] = "precision highp float;\n"
    "uniform sampler2D uTexture0;\n"
    "uniform float uGaussSize;\n"
    "uniform float uSkinLookStep;\n"
    "varying vec2 vTexCoord;\n"
    "void main() {\n"
    "  vec4 c = texture2D(uTexture0, vTexCoord);\n" GAUSS9("uTexture0", "vec2(uGaussSize, 0.0)")
    SKIN5("uTexture0", "vec2(uSkinLookStep, 0.0)")
    "  gl_FragColor = vec4(G.r, c.g, c.b, (E + G.a) / 2.0);\n"
    "}\n";

// Beauty 0, step 4: vertical Gaussians, linear-light blend, the smoothing
// weighted by skin, whitening and opacity.
const char kBeauty0Gauss1[] = "precision highp float;\n"
    SKIN_BLEND_INPUTS
    "void main() {\n"
    "  vec4 c = texture2D(uTexture0, vTexCoord);\n" GAUSS9("uTexture0", "vec2(0.0, uGaussSize)")
    SKIN5("uTexture0", "vec2(0.0, uSkinLookStep)")
    "  float skin = clamp((E + G.a) / 2.0, 0.0, 1.0);\n"
    "  vec3 x = texture2D(uTexture1, vTexCoord).rgb;\n"
    "  vec3 y0 = mix(x, clamp(x + 2.0 * G.r - 1.0, 0.0, 1.0), 0.32);\n"
    "  vec3 y1 = clamp(y0 + 2.0 * (c.g - c.b), 0.0, 1.0);\n"
    "  vec3 y = mix(x, y1, uParam0 * skin);\n"
    WHITEN_AND_MIX
    "}\n";

// The warp per grid vertex: sample closer to the centre inside the
// radius, less so near the protected point.
const char kBigHeadVertex[] = R"(attribute vec4 aPosition;
attribute vec4 aTextureCoord;
uniform float uAspectRatio;
uniform vec2 uCenter;
uniform float uRadius;
uniform float uPow;
uniform float uIntensity;
uniform vec2 uProtectCenter;
uniform float uProtectRadius;
uniform float uProtectPow;
varying vec2 vTexCoord;
void main() {
  gl_Position = aPosition;
  vec2 p = vec2(aTextureCoord.x * uAspectRatio, aTextureCoord.y);
  if (uCenter.x > 0.03 && uCenter.y > 0.03) {
    float s = pow(clamp(distance(p, uProtectCenter) / uProtectRadius, 0.0, 1.0), uProtectPow);
    float d = distance(p, uCenter);
    if (d < uRadius) {
      float w = (clamp(pow(d / uRadius, uPow), 0.001, 1.0) - 1.0) * uIntensity + 1.0;
      p = p + ((uCenter + (p - uCenter) * w) - p) * s;
    }
  }
  vTexCoord = vec2(p.x / uAspectRatio, p.y);
}
)";

// Samples the input where the warped grid points (the face warps share it).
// Full-frame thin face: both eyes magnified by a power of their distance,
// then seven contour and chin pushes, blended by the level. The low form
// measures the eye distances on coordinates scaled by 100 so that medium
// precision keeps them.
#define BASIC_THINFACE(PRECISION, SCALE)                                                                      \
    "precision " PRECISION                                                                                    \
    " float;\n"                                                                                               \
    "varying vec2 vTexCoord;\n"                                                                               \
    "uniform sampler2D uInputImageTexture;\n"                                                                 \
    "uniform vec2 uLocation0, uLocation1, uLocation2, uLocation3, uLocation4, uLocation5;\n"                  \
    "uniform vec2 uLocation8, uLocation9, uLocation10, uLocation11;\n"                                        \
    "uniform vec2 uLeftFaceoffset, uRightFaceoffset, uChinoffset, uLeftChinoffset;\n"                         \
    "uniform vec2 uRightChinoffset, uLeftChin_u_offset, uRightChin_u_offset;\n"                               \
    "uniform float uWHRatio, uThinFaceLevel, uBigEyeLevel, uFace_width;\n"                                    \
    "vec2 eye(vec2 q, vec2 l, float e) {\n"                                                                   \
    "  float d = distance(q * " SCALE ", l * " SCALE                                                          \
    ");\n"                                                                                                    \
    "  float r = 0.22 * uFace_width * " SCALE                                                                 \
    ";\n"                                                                                                     \
    "  if (d < r) q = l + (q - l) * pow(d / r, e);\n"                                                         \
    "  return q;\n"                                                                                           \
    "}\n"                                                                                                     \
    "vec2 push(vec2 q, vec2 l, vec2 offset, float r) {\n"                                                     \
    "  return q - offset * clamp(1.0 - distance(q, l) / r, 0.0, 1.0);\n"                                      \
    "}\n"                                                                                                     \
    "void main() {\n"                                                                                         \
    "  vec2 v = vTexCoord;\n"                                                                                 \
    "  if (!(uLocation3.x > 0.03 && uLocation3.y > 0.03)) {\n"                                                \
    "    gl_FragColor = texture2D(uInputImageTexture, v);\n"                                                  \
    "    return;\n"                                                                                           \
    "  }\n"                                                                                                   \
    "  float W = uFace_width;\n"                                                                              \
    "  vec2 q = vec2(v.x * uWHRatio, v.y);\n"                                                                 \
    "  float e = 0.32 * uBigEyeLevel;\n"                                                                      \
    "  q = eye(q, uLocation4, e);\n"                                                                          \
    "  q = eye(q, uLocation5, e);\n"                                                                          \
    "  q = push(q, uLocation0, uLeftFaceoffset, W);\n"                                                        \
    "  q = push(q, uLocation2, uRightFaceoffset, W);\n"                                                       \
    "  q = push(q, uLocation1, uChinoffset, 1.5 * W);\n"                                                      \
    "  q = push(q, uLocation8, uLeftChinoffset, 1.2 * W);\n"                                                  \
    "  q = push(q, uLocation9, uRightChinoffset, 1.2 * W);\n"                                                 \
    "  q = push(q, uLocation10, uLeftChin_u_offset, 1.2 * W);\n"                                              \
    "  q = push(q, uLocation11, uRightChin_u_offset, 1.2 * W);\n"                                             \
    "  gl_FragColor = texture2D(uInputImageTexture, v + (vec2(q.x / uWHRatio, q.y) - v) * uThinFaceLevel);\n" \
    "}\n"

const char kBasicThinFace[] = BASIC_THINFACE("highp", "1.0");
const char kBasicThinFaceLow[] = BASIC_THINFACE("mediump", "100.0");
#undef BASIC_THINFACE

const char kBigHead[] = SF_GLSL_COPY_FRAGMENT("mediump", "uInputImageTexture");

// Seven circular warps in order, each on what the one before left: type 1
// samples away from the nose tip (the contour moves towards it), type 2
// towards its own centre (the eye grows).
const char kBasicThinFaceVertex[] = R"(attribute vec4 aPosition;
attribute vec4 aTextureCoord;
uniform float uAspectRatio;
uniform vec2 uCenter[7];
uniform float uRadius[7];
uniform float uWeight[7];
uniform int uType[7];
uniform vec2 uNosePoint;
uniform float uIntensity;
varying vec2 vTexCoord;
void main() {
  gl_Position = aPosition;
  vec2 q = vec2(aTextureCoord.x * uAspectRatio, aTextureCoord.y);
  for (int i = 0; i < 7; ++i) {
    vec2 u = (q - uCenter[i]) / uRadius[i];
    float s = u.x * u.x + u.y * u.y;
    if (s < 1.0) {
      float f = (1.0 - sqrt(s)) * uIntensity * uWeight[i];
      if (uType[i] == 1) q = q - (uNosePoint - q) * f;
      else if (uType[i] == 2) q = q + (uCenter[i] - q) * f;
    }
  }
  vTexCoord = vec2(q.x / uAspectRatio, q.y);
}
)";

// The brightening both device passes share, from the mean m of green.
#define BEAUTY10_FINISH                                                                               \
    "  float h = c.g - m + 0.5;\n"                                                                    \
    "  for (int i = 0; i < 5; ++i) h = h <= 0.5 ? 2.0 * h * h : 1.0 - 2.0 * (1.0 - h) * (1.0 - h);\n" \
    "  float k = 1.0 + 0.09 * pow(m, 0.3);\n"                                                         \
    "  vec3 r1 = clamp(c.rgb * k - h * (k - 1.0), 0.0, 1.0);\n"                                       \
    "  vec3 r2 = mix(c.rgb, r1, pow(c.g, 0.33));\n"                                                   \
    "  vec3 r3 = mix(c.rgb, r2, pow(c.g, 0.39));\n"                                                   \
    "  vec3 r4 = mix(c.rgb, r3, 0.79);\n"                                                             \
    "  gl_FragColor = vec4(pow(r4, vec3(0.96)), 1.0);\n"

// High devices: a range-weighted mean of green over an outer ring of twelve
// taps and an inner ring of eight.
const char kBeauty10High[] =
    "precision highp float;\n"
    "uniform sampler2D uTexture0;\n"
    "uniform float uXa;\n"
    "uniform float uYa;\n"
    "varying vec2 vTexCoord;\n"
    "float total;\n"
    "float sum;\n"
    "void tap(vec2 off, float base, float g) {\n"
    "  float n = texture2D(uTexture0, vTexCoord + off).g;\n"
    "  float w = base * (1.0 - min(abs(g - n) * 3.6, 1.0));\n"
    "  sum += n * w;\n"
    "  total += w;\n"
    "}\n"
    "void main() {\n"
    "  vec4 c = texture2D(uTexture0, vTexCoord);\n"
    "  vec2 d = vec2(2.0 / uXa, 2.0 / uYa);\n"
    "  sum = 0.2 * c.g;\n"
    "  total = 0.2;\n"
    "  tap(vec2(0.0, -10.0) * d, 0.08, c.g); tap(vec2(5.0, -8.0) * d, 0.08, c.g);\n"
    "  tap(vec2(8.0, -5.0) * d, 0.08, c.g); tap(vec2(10.0, 0.0) * d, 0.08, c.g);\n"
    "  tap(vec2(8.0, 5.0) * d, 0.08, c.g); tap(vec2(5.0, 8.0) * d, 0.08, c.g);\n"
    "  tap(vec2(0.0, 10.0) * d, 0.08, c.g); tap(vec2(-5.0, 8.0) * d, 0.08, c.g);\n"
    "  tap(vec2(-8.0, 5.0) * d, 0.08, c.g); tap(vec2(-10.0, 0.0) * d, 0.08, c.g);\n"
    "  tap(vec2(-8.0, -5.0) * d, 0.08, c.g); tap(vec2(-5.0, -8.0) * d, 0.08, c.g);\n"
    "  tap(vec2(0.0, -0.008450705), 0.1, c.g); tap(vec2(-0.01, -0.005633803), 0.1, c.g);\n"
    "  tap(vec2(-0.015, 0.0), 0.1, c.g); tap(vec2(-0.01, 0.005633803), 0.1, c.g);\n"
    "  tap(vec2(0.0, 0.008450705), 0.1, c.g); tap(vec2(0.01, 0.005633803), 0.1, c.g);\n"
    "  tap(vec2(0.015, 0.0), 0.1, c.g); tap(vec2(0.01, -0.005633803), 0.1, c.g);\n"
    "  float m = sum / total;\n" BEAUTY10_FINISH "}\n";

// Normal devices: the eight neighbours one step away, computed per vertex.
const char kBeauty10NormalVertex[] = R"(attribute vec4 aPosition;
attribute vec4 aTextureCoord;
uniform float texelWidth;
uniform float texelHeight;
varying vec2 vTexCoord;
varying vec2 vNeighbour[8];
void main() {
  gl_Position = aPosition;
  vec2 t = aTextureCoord.xy;
  vec2 x = vec2(texelWidth, 0.0);
  vec2 y = vec2(0.0, texelHeight);
  vTexCoord = t;
  vNeighbour[0] = t - x; vNeighbour[1] = t + x; vNeighbour[2] = t - y; vNeighbour[3] = t + y;
  vNeighbour[4] = t - x - y; vNeighbour[5] = t + x - y; vNeighbour[6] = t - x + y; vNeighbour[7] = t + x + y;
}
)";

const char kBeauty10Normal[] =
    "precision highp float;\n"
    "uniform sampler2D uTexture0;\n"
    "varying vec2 vTexCoord;\n"
    "varying vec2 vNeighbour[8];\n"
    "void main() {\n"
    "  vec4 c = texture2D(uTexture0, vTexCoord);\n"
    "  float m = c.g * 0.147761;\n"
    "  for (int i = 0; i < 4; ++i) m += texture2D(uTexture0, vNeighbour[i]).g * 0.118318;\n"
    "  for (int i = 4; i < 8; ++i) m += texture2D(uTexture0, vNeighbour[i]).g * 0.0947416;\n" BEAUTY10_FINISH "}\n";

// Beauty 5, high devices: horizontal window statistics of the luma (red).
const char kBeauty5Guided0[] = SF_GLSL_ROW_WINDOW_STATS("y", "r");

// The same without loops: five taps.
const char kBeauty5Guided0NoLoop[] = R"(precision highp float;
uniform sampler2D uTextureY;
uniform float uStep;
varying vec2 vTexCoord;
void main() {
  vec2 s = vec2(uStep, 0.0);
  float a = texture2D(uTextureY, vTexCoord - 2.0 * s).r;
  float b = texture2D(uTextureY, vTexCoord - s).r;
  float c = texture2D(uTextureY, vTexCoord).r;
  float d = texture2D(uTextureY, vTexCoord + s).r;
  float e = texture2D(uTextureY, vTexCoord + 2.0 * s).r;
  gl_FragColor = vec4((a + b + c + d + e) / 5.0, (a * a + b * b + c * c + d * d + e * e) / 5.0, 1.0, c);
}
)";

// The self-guided detail layer over five vertical taps, five hard-light steps.
const char kBeauty5Guided1NoLoop[] = R"(precision highp float;
uniform sampler2D uTexture0;
uniform float uStep;
uniform float uEps;
varying vec2 vTexCoord;
void main() {
  vec2 s = vec2(0.0, uStep);
  vec4 a = texture2D(uTexture0, vTexCoord - 2.0 * s);
  vec4 b = texture2D(uTexture0, vTexCoord - s);
  vec4 c = texture2D(uTexture0, vTexCoord);
  vec4 d = texture2D(uTexture0, vTexCoord + s);
  vec4 e = texture2D(uTexture0, vTexCoord + 2.0 * s);
  float m = (a.r + b.r + c.r + d.r + e.r) / 5.0;
  float v = (a.g + b.g + c.g + d.g + e.g) / 5.0 - m * m;
  float I = c.a;
  float k0 = clamp(v / (v + uEps), 0.0, 1.0);
  float q = k0 * I + (m - k0 * m);
  float h = I - q + 0.5;
  h = h < 0.5 ? 2.0 * h * h : 1.0 - 2.0 * (1.0 - h) * (1.0 - h);
  h = h < 0.5 ? 2.0 * h * h : 1.0 - 2.0 * (1.0 - h) * (1.0 - h);
  h = h < 0.5 ? 2.0 * h * h : 1.0 - 2.0 * (1.0 - h) * (1.0 - h);
  h = h < 0.5 ? 2.0 * h * h : 1.0 - 2.0 * (1.0 - h) * (1.0 - h);
  h = h < 0.5 ? 2.0 * h * h : 1.0 - 2.0 * (1.0 - h) * (1.0 - h);
  float k = 1.0 + 0.17 * pow(I, 0.3);
  float t = clamp(I * k + h * (1.0 - k), 0.0, 1.0);
  float dd = mix(I, mix(I, t, pow(I, 0.33)), pow(I, 0.39)) - I + 0.5;
  gl_FragColor = vec4(dd, dd, dd, 1.0);
}
)";

#define GAUSS5(tex, off)                                                                                \
    "  vec4 s = texture2D(" tex                                                                         \
    ", vTexCoord) * 0.2326;\n"                                                                          \
    "  s += (texture2D(" tex ", vTexCoord - " off ") + texture2D(" tex ", vTexCoord + " off             \
    ")) * 0.2148;\n"                                                                                    \
    "  s += (texture2D(" tex ", vTexCoord - 2.0 * " off ") + texture2D(" tex ", vTexCoord + 2.0 * " off \
    ")) * 0.1689;\n"

const char kBeauty5Gauss0[] =
    "precision highp float;\n"
    "uniform sampler2D uTexture0;\n"
    "uniform float uGaussSize;\n"
    "varying vec2 vTexCoord;\n"
    "void main() {\n" GAUSS5("uTexture0", "vec2(uGaussSize, 0.0)") "  gl_FragColor = s;\n}\n";

// Linear light of the blurred detail at 32 %, by opacity; no whitening.
const char kBeauty5Gauss1[] = "precision highp float;\n"
    "uniform sampler2D uTexture0;\n"
    "uniform sampler2D uTexture1;\n"
    "uniform float uGaussSize;\n"
    "uniform float uOpacity;\n"
    "varying vec2 vTexCoord;\n"
    "void main() {\n" GAUSS5("uTexture0", "vec2(0.0, uGaussSize)")
    "  vec3 x = texture2D(uTexture1, vTexCoord).rgb;\n"
    "  gl_FragColor = vec4(mix(x, mix(x, clamp(x + 2.0 * s.rgb - 1.0, 0.0, 1.0), 0.32), uOpacity), 1.0);\n"
    "}\n";

// Normal devices: five taps a direction, their coordinates from the vertex stage.
#define FAST_VERTEX(dir)                                          \
    "attribute vec4 aPosition;\n"                                 \
    "attribute vec4 aTextureCoord;\n"                             \
    "uniform float uStep;\n"                                      \
    "varying vec2 vTexCoord;\n"                                   \
    "varying vec2 vTap[4];\n"                                     \
    "void main() {\n"                                             \
    "  gl_Position = aPosition;\n"                                \
    "  vec2 s = " dir                                             \
    ";\n"                                                         \
    "  vTexCoord = aTextureCoord.xy;\n"                           \
    "  vTap[0] = vTexCoord - 2.0 * s; vTap[1] = vTexCoord - s;\n" \
    "  vTap[2] = vTexCoord + s; vTap[3] = vTexCoord + 2.0 * s;\n" \
    "}\n"

const char kFastHorizontal[] = FAST_VERTEX("vec2(uStep, 0.0)");
const char kFastVertical[] = FAST_VERTEX("vec2(0.0, uStep)");

const char kFastMean[] = R"(precision highp float;
uniform sampler2D uTexture0;
varying vec2 vTexCoord;
varying vec2 vTap[4];
void main() {
  vec3 m = texture2D(uTexture0, vTexCoord).rgb;
  for (int i = 0; i < 4; ++i) m += texture2D(uTexture0, vTap[i]).rgb;
  gl_FragColor = vec4(m * 0.2, 1.0);
}
)";

const char kFastSquares[] = R"(precision highp float;
uniform sampler2D uTexture0;
varying vec2 vTexCoord;
varying vec2 vTap[4];
void main() {
  vec3 c = texture2D(uTexture0, vTexCoord).rgb;
  vec3 m = c * c;
  for (int i = 0; i < 4; ++i) {
    vec3 t = texture2D(uTexture0, vTap[i]).rgb;
    m += t * t;
  }
  gl_FragColor = vec4(m * 0.2, 1.0);
}
)";

// Per channel guided filter over the 5 x 5 window, mixed by opacity.
const char kFastGuided[] = R"(precision highp float;
uniform sampler2D uTexture0;
uniform sampler2D uTexture1;
uniform sampler2D uTexture2;
uniform float uEps;
uniform float uOpacity;
varying vec2 vTexCoord;
varying vec2 vTap[4];
void main() {
  vec3 mI = texture2D(uTexture0, vTexCoord).rgb;
  vec3 mII = texture2D(uTexture1, vTexCoord).rgb;
  for (int i = 0; i < 4; ++i) {
    mI += texture2D(uTexture0, vTap[i]).rgb;
    mII += texture2D(uTexture1, vTap[i]).rgb;
  }
  mI *= 0.2;
  mII *= 0.2;
  vec3 x = texture2D(uTexture2, vTexCoord).rgb;
  vec3 v = mII - mI * mI;
  vec3 a = clamp(v / (v + uEps), 0.0, 1.0);
  gl_FragColor = vec4(clamp(mix(x, a * x + (mI - a * mI), uOpacity), 0.0, 1.0), 1.0);
}
)";

// Variant 4, step 3: horizontal Gaussian of every layer, mask blurred apart.
const char kBeauty4Gauss0[] = "precision highp float;\n"
    "uniform sampler2D uTexture0;\n"
    "uniform float uGaussSize;\n"
    "uniform float uSkinLookStep;\n"
    "varying vec2 vTexCoord;\n"
    "void main() {\n" GAUSS9("uTexture0", "vec2(uGaussSize, 0.0)") SKIN5("uTexture0", "vec2(uSkinLookStep, 0.0)")
    "  gl_FragColor = vec4(G.rgb, (E + G.a) / 2.0);\n"
    "}\n";

// Variant 4, step 4: linear light of the detail at 32 % and of the guided
// layer at "Param0", mixed by the skin mask, then whitening and opacity.
const char kBeauty4Gauss1[] = "precision highp float;\n"
    SKIN_BLEND_INPUTS
    "void main() {\n" GAUSS9("uTexture0", "vec2(0.0, uGaussSize)") SKIN5("uTexture0", "vec2(0.0, uSkinLookStep)")
    "  float skin = clamp((E + G.a) / 2.0, 0.0, 1.0);\n"
    "  vec3 x = texture2D(uTexture1, vTexCoord).rgb;\n"
    "  vec3 detail = mix(x, clamp(x + 2.0 * G.r - 1.0, 0.0, 1.0), 0.32);\n"
    "  vec3 guided = mix(x, clamp(x + 2.0 * G.g - 1.0, 0.0, 1.0), uParam0);\n"
    "  vec3 y = mix(detail, guided, skin);\n"
    WHITEN_AND_MIX
    "}\n";

// The makeup look: each channel moved towards the 64 x 64 table's colour
// by the intensity times the warped mask's channel.
const char kMaskLookupTable64[] = R"(precision highp float;
uniform sampler2D uTextureIn;
uniform sampler2D uTextureMask;
uniform sampler2D uTextureLookupTable;
uniform float uIntensity;
varying vec2 vTexCoord;
vec2 tile(float q, vec2 rg) {
  return 0.25 * vec2(mod(q, 4.0), floor(q / 4.0)) + 0.0078125 + 0.234375 * rg;
}
void main() {
  vec4 c = texture2D(uTextureIn, vTexCoord);
  vec4 m = texture2D(uTextureMask, vTexCoord);
  float b = c.b * 15.0;
  vec4 s1 = texture2D(uTextureLookupTable, tile(floor(b), c.rg));
  vec4 s2 = texture2D(uTextureLookupTable, tile(ceil(b), c.rg));
  vec3 lut = mix(s1, s2, fract(b)).rgb;
  gl_FragColor = vec4(c.rgb + (lut - c.rgb) * uIntensity * m.rgb, 1.0);
}
)";

// Fuller face: cheeks bulged, eyes scaled, chin, mouth and jaw sides moved,
// all on the grid vertex; the nose neighbourhood stays.
const char kFleshyFaceVertex[] = R"(attribute vec4 aPosition;
attribute vec4 aTextureCoord;
uniform vec2 uFacePoint[106];
uniform vec2 uMoveVector[6];
uniform float uAspectRatio;
uniform float uStandardLength;
uniform float uMouthLength;
uniform float uCosValue;
uniform float uSinValue;
uniform float uIntensity;
uniform float uFaceRadiusparam;
uniform float uFacePow;
uniform float uBigEyeRadius;
uniform float uBigEyePow;
uniform float uMouthMoveRadius;
uniform float uChinMoveRadius;
uniform float uLRChinMoveRadius;
uniform float uNoseRadius;
varying vec2 vTexCoord;
vec2 rotated(vec2 v, float squeeze) {
  return vec2(v.x * uCosValue - v.y * uSinValue, (v.x * uSinValue + v.y * uCosValue) * squeeze);
}
vec2 bulge(vec2 n, vec2 c, float r) {
  float d = distance(rotated(n, 0.5625), rotated(c, 0.5625));
  return d <= r ? c + (n - c) * pow(d / r, uFacePow) : n;
}
vec2 eye(vec2 n, vec2 e, float r) {
  float d = distance(rotated(n, 0.7), rotated(e, 0.7));
  if (d > r) return n;
  if (uBigEyePow >= 0.0) return e + (n - e) * pow(d / r, uBigEyePow);
  return e + (n - e) / pow(d / r, -uBigEyePow);
}
vec2 move(vec2 n, int k, vec2 c, float rho) {
  return n - uMoveVector[k] * clamp(1.0 - distance(n, c) / rho, 0.0, 1.0);
}
void main() {
  gl_Position = aPosition;
  vec2 t = aTextureCoord.xy;
  vec2 f46 = uFacePoint[46];
  vTexCoord = t;
  if (f46.x > 0.03 && f46.y > 0.03) {
    vec2 p = vec2(t.x * uAspectRatio, t.y);
    float M = uMouthLength;
    float L = uStandardLength;
    float f = pow(clamp(distance(p, f46) / (uNoseRadius * M), 0.0, 1.0), 3.0);
    vec2 n = bulge(p, f46 + 0.7 * (uFacePoint[6] - f46), M * uFaceRadiusparam);
    n = bulge(n, f46 + 0.7 * (uFacePoint[26] - f46), M * uFaceRadiusparam);
    n = eye(n, uFacePoint[74], M * uBigEyeRadius);
    n = eye(n, uFacePoint[77], M * uBigEyeRadius);
    n = move(n, 0, uFacePoint[6], 0.6 * L);
    n = move(n, 1, uFacePoint[26], 0.6 * L);
    n = move(n, 2, uFacePoint[16], L * uChinMoveRadius);
    n = move(n, 3, uFacePoint[16] + 0.4 * (f46 - uFacePoint[16]), L * uMouthMoveRadius);
    n = move(n, 4, uFacePoint[13], L * uLRChinMoveRadius);
    n = move(n, 5, uFacePoint[19], L * uLRChinMoveRadius);
    n = vec2(n.x / uAspectRatio, n.y);
    vTexCoord = t + (n - t) * uIntensity * f;
  }
}
)";

// Variant 3, stage 0: a per-channel range-weighted blur over an outer ring
// of twelve and an inner ring of eight samples, its high-pass shaped and
// used to lift the smooth part.
const char kBeauty3Stage0[] = R"(precision lowp float;
uniform sampler2D uTexture0;
uniform float uWidth;
uniform float uHeight;
uniform float uStep0;
uniform float uStep1;
uniform float uDistNormalFactor;
uniform int uStrength;
varying vec2 vTexCoord;
vec3 x;
vec3 sum;
vec3 total;
void tap(vec2 off, float base) {
  vec3 s = texture2D(uTexture0, vTexCoord + off).rgb;
  vec3 w = base * (1.0 - min(abs(x - s) * uDistNormalFactor, 1.0));
  sum += w * s;
  total += w;
}
void main() {
  x = texture2D(uTexture0, vTexCoord).rgb;
  sum = 0.2 * x;
  total = vec3(0.2);
  vec2 o = vec2(uStep0 / uWidth, uStep0 / uHeight);
  tap(vec2(0.0, -10.0) * o, 0.05); tap(vec2(5.0, -8.0) * o, 0.05); tap(vec2(8.0, -5.0) * o, 0.05);
  tap(vec2(10.0, 0.0) * o, 0.05); tap(vec2(8.0, 5.0) * o, 0.05); tap(vec2(5.0, 8.0) * o, 0.05);
  tap(vec2(0.0, 10.0) * o, 0.05); tap(vec2(-5.0, 8.0) * o, 0.05); tap(vec2(-8.0, 5.0) * o, 0.05);
  tap(vec2(-10.0, 0.0) * o, 0.05); tap(vec2(-8.0, -5.0) * o, 0.05); tap(vec2(-5.0, -8.0) * o, 0.05);
  vec2 i = vec2(uStep1 / uWidth, uStep1 / uHeight);
  tap(vec2(0.0, -6.0) * i, 0.1); tap(vec2(-4.0, -4.0) * i, 0.1); tap(vec2(-6.0, 0.0) * i, 0.1);
  tap(vec2(-4.0, 4.0) * i, 0.1); tap(vec2(0.0, 6.0) * i, 0.1); tap(vec2(4.0, 4.0) * i, 0.1);
  tap(vec2(6.0, 0.0) * i, 0.1); tap(vec2(4.0, -4.0) * i, 0.1);
  vec3 blur = sum / total;
  vec3 h = x - blur + 0.5;
  for (int n = 0; n < uStrength; ++n)
    h = mix(1.0 - 2.0 * (1.0 - h) * (1.0 - h), 2.0 * h * h, vec3(lessThan(h, vec3(0.5))));
  vec3 k = 1.0 + 0.17 * pow(x, vec3(0.3));
  vec3 t = clamp(x * k + h * (1.0 - k), 0.0, 1.0);
  gl_FragColor = vec4(pow(mix(x, mix(x, t, pow(x, vec3(0.33))), pow(x, vec3(0.39))), vec3(0.96)), 1.0);
}
)";

const char kBeauty3Stage1[] = R"(precision highp float;
uniform sampler2D uTexture0;
uniform sampler2D uTexture1;
varying vec2 vTexCoord;
void main() { gl_FragColor = texture2D(uTexture0, vTexCoord) - texture2D(uTexture1, vTexCoord) + 0.5; }
)";

// Stage 3: the detail blended back by linear light, the log whitening
// (the identity at a whiteness of 1, where the curve has no value) and gamma.
const char kBeauty3Stage3[] = "precision highp float;\n"
    "uniform sampler2D uTexture0;\n"
    "uniform sampler2D uTexture1;\n"
    "uniform float uGaussSize;\n"
    "uniform float uWhiteness;\n"
    "uniform float uOpacity;\n"
    "uniform float uGamma;\n"
    "varying vec2 vTexCoord;\n"
    "void main() {\n" GAUSS5("uTexture0", "vec2(0.0, uGaussSize)")
    "  vec3 x = texture2D(uTexture1, vTexCoord).rgb;\n"
    "  vec3 y = mix(x, clamp(x + 2.0 * s.rgb - 1.0, 0.0, 1.0), uOpacity * s.a);\n"
    "  vec3 z = y;\n"
    "  if (uWhiteness > 1.0001) z = mix(y, log(y * (uWhiteness - 1.0) + 1.0) / log(uWhiteness), s.a);\n"
    "  gl_FragColor = vec4(pow(z, vec3(uGamma)), 1.0);\n"
    "}\n";

// Variant 1: the skin score from the chroma plane (U in red, V in alpha).
const char kSkin0[] = R"(precision highp float;
uniform sampler2D uTexture0;
uniform float uSkinCb;
uniform float uSkinCr;
uniform float uMaxSkinVal;
varying vec2 vTexCoord;
void main() {
  vec4 c = texture2D(uTexture0, vTexCoord);
  float d = uMaxSkinVal;
  float s = ((d - abs(c.r - uSkinCb)) / d + (d - abs(c.a - uSkinCr)) / d) / 2.0;
  float t = s * s;
  float k = t < 0.5 ? 2.0 * t * t : 1.0 - 2.0 * (1.0 - t) * (1.0 - t);
  gl_FragColor = vec4(k, k, k, 1.0);
}
)";

// The skin score averaged over the last three frames.
const char kSkin1[] = R"(precision highp float;
uniform sampler2D uTexture0;
uniform sampler2D uTexture1;
uniform sampler2D uTexture2;
varying vec2 vTexCoord;
void main() {
  float k = (texture2D(uTexture0, vTexCoord).r + texture2D(uTexture1, vTexCoord).r +
             texture2D(uTexture2, vTexCoord).r) / 3.0;
  gl_FragColor = vec4(k, k, k, 1.0);
}
)";

const char kBeauty1Debug[] = R"(precision highp float;
uniform sampler2D uTexture0;
varying vec2 vTexCoord;
void main() {
  float k = texture2D(uTexture0, vTexCoord).r;
  gl_FragColor = vec4(k, k, k, 1.0);
}
)";

// Horizontal luma statistics over a half-window that grows with the skin.
const char kBeauty1Stage0[] = R"(precision highp float;
uniform sampler2D uTextureY;
uniform sampler2D uTextureSkin;
uniform float uBlurRadius;
uniform float uWidth;
uniform float uStep;
varying vec2 vTexCoord;
void main() {
  float y = texture2D(uTextureY, vTexCoord).r;
  float k = texture2D(uTextureSkin, vTexCoord).r;
  int r = int(uBlurRadius * k);
  if (r < 1) r = 1;
  float s1 = 0.0;
  float s2 = 0.0;
  for (int j = 1 - r; j <= r - 1; ++j) {
    float v = texture2D(uTextureY, vTexCoord + vec2(float(j) * uStep / uWidth, 0.0)).r;
    s1 += v;
    s2 += v * v;
  }
  float n = float(2 * r - 1);
  gl_FragColor = vec4(s1 / n, s2 / n, k, y);
}
)";

// Vertical statistics and the guided filter on the luma; the detail h is
// the smoothed value minus the luma around 0.5.
const char kBeauty1Stage1[] = R"(precision highp float;
uniform sampler2D uTexture0;
uniform float uBlurRadius;
uniform float uHeight;
uniform float uStep;
uniform float uEps;
varying vec2 vTexCoord;
void main() {
  vec4 c = texture2D(uTexture0, vTexCoord);
  int r = int(uBlurRadius * c.b);
  if (r < 1) r = 1;
  float m = 0.0;
  float m2 = 0.0;
  for (int j = 1 - r; j <= r - 1; ++j) {
    vec4 s = texture2D(uTexture0, vTexCoord + vec2(0.0, float(j) * uStep / uHeight));
    m += s.r;
    m2 += s.g;
  }
  float n = float(2 * r - 1);
  m /= n;
  float v = m2 / n - m * m;
  float a = v / (v + uEps);
  float q = a * c.a + (m - a * m);
  float h = q - c.a + 0.5;
  if (h < -0.1) h = clamp(abs(h), 0.4, 0.6);
  gl_FragColor = vec4(h, q, c.b, c.b);
}
)";

// Box blur of every channel over a horizontal window set by the skin.
const char kBeauty1Stage2[] = R"(precision highp float;
uniform sampler2D uTexture0;
uniform float uSkinLook;
uniform float uSkinLookStep;
varying vec2 vTexCoord;
void main() {
  vec4 c = texture2D(uTexture0, vTexCoord);
  int r = int(uSkinLook * c.a);
  if (r < 1) r = 1;
  vec4 s = vec4(0.0);
  for (int j = 1 - r; j <= r - 1; ++j) s += texture2D(uTexture0, vTexCoord + vec2(float(j) * uSkinLookStep, 0.0));
  s /= float(2 * r - 1);
  gl_FragColor = vec4(s.rgb, c.a);
}
)";

// The vertical box blur, the detail blended on the luma by skin, the NV12
// conversion, the log whitening on skin, the levels table and the matrix.
const char kBeauty1Stage3[] = R"(precision highp float;
uniform sampler2D uTexture0;
uniform sampler2D uTexture1;
uniform sampler2D uTextureUV;
uniform sampler2D uLut;
uniform float uSkinLook;
uniform float uSkinLookStep;
uniform float uWhiteness;
uniform float uOpacity;
uniform mat4 uColorMat;
varying vec2 vTexCoord;
void main() {
  vec4 c = texture2D(uTexture0, vTexCoord);
  int r = int(uSkinLook * c.a);
  if (r < 1) r = 1;
  vec4 S = vec4(0.0);
  for (int j = 1 - r; j <= r - 1; ++j) S += texture2D(uTexture0, vTexCoord + vec2(0.0, float(j) * uSkinLookStep));
  S /= float(2 * r - 1);
  float y = texture2D(uTexture1, vTexCoord).r;
  float y2 = mix(y, clamp(y + 2.0 * S.r - 1.0, 0.0, 1.0), uOpacity * S.b);
  vec4 uv = texture2D(uTextureUV, vTexCoord);
  float u = uv.r - 0.5;
  float v = uv.a - 0.5;
  vec3 rgb = vec3(y2 + 1.57481 * v, y2 - 0.18732 * u - 0.46813 * v, y2 + 1.8556 * u);
  if (uWhiteness > 1.0001) {
    // Dark, strongly coloured texels convert below -1 / (w - 1), where the
    // curve has no value: they are whitened as 0 (the log of a negative
    // number would make the table read its top entry).
    vec3 lifted = log(max(rgb, 0.0) * (uWhiteness - 1.0) + 1.0) / log(uWhiteness);
    rgb = mix(rgb, lifted, S.b);
  }
  rgb = vec3(texture2D(uLut, vec2(rgb.r, 1.0)).r, texture2D(uLut, vec2(rgb.g, 1.0)).r,
             texture2D(uLut, vec2(rgb.b, 1.0)).r);
  gl_FragColor = clamp(uColorMat * vec4(rgb, 1.0), 0.0, 1.0);
}
)";

// Variant 6: nine equal taps along the step, coordinates from the vertex stage.
const char kSoftBlurVertex[] = R"(attribute vec4 aPosition;
attribute vec4 aTextureCoord;
uniform float texelWidthOffset;
uniform float texelHeightOffset;
varying vec2 vTexCoord;
varying vec2 vTaps[8];
void main() {
  gl_Position = aPosition;
  vec2 s = vec2(texelWidthOffset, texelHeightOffset);
  vTexCoord = aTextureCoord.xy;
  for (int i = 0; i < 4; ++i) {
    vTaps[2 * i] = vTexCoord - float(i + 1) * s;
    vTaps[2 * i + 1] = vTexCoord + float(i + 1) * s;
  }
}
)";

const char kSoftBlur[] = R"(precision highp float;
uniform sampler2D inputImageTexture;
varying vec2 vTexCoord;
varying vec2 vTaps[8];
void main() {
  vec3 s = texture2D(inputImageTexture, vTexCoord).rgb;
  for (int i = 0; i < 8; ++i) s += texture2D(inputImageTexture, vTaps[i]).rgb;
  gl_FragColor = vec4(s * 0.1111, 1.0);
}
)";

// The squared distance of the frame from its local mean, scaled; the mix
// bound rides along in green.
const char kSoftVar[] = R"(precision highp float;
uniform sampler2D inputImageTexture;
uniform sampler2D inputImageTexture2;
uniform float uVarFacrtor;
uniform float uRoi;
varying vec2 vTexCoord;
void main() {
  vec3 d = texture2D(inputImageTexture, vTexCoord).rgb - texture2D(inputImageTexture2, vTexCoord).rgb;
  gl_FragColor = vec4(min(uVarFacrtor * dot(d, d), 1.0), uRoi, 0.0, 1.0);
}
)";

// Low variance and bright enough: towards the blur.
const char kSoftBlend[] = R"(precision highp float;
uniform sampler2D inputImageTexture;
uniform sampler2D inputImageTexture2;
uniform sampler2D inputImageTexture3;
uniform float blurAlpha;
varying vec2 vTexCoord;
void main() {
  vec4 i = texture2D(inputImageTexture, vTexCoord);
  vec4 m = texture2D(inputImageTexture2, vTexCoord);
  vec4 a = texture2D(inputImageTexture3, vTexCoord);
  float theta = 0.1 * blurAlpha + 0.001;
  float p = clamp((min(i.r, m.r - 0.1) - 0.2) * 4.0, 0.0, 1.0);
  float k = theta / (a.r + theta) * p * (0.5 + 0.5 * blurAlpha);
  k = min(k, a.g);
  gl_FragColor = vec4(i.rgb + (m.rgb - i.rgb) * k, 1.0);
}
)";

// Variants 7 and 8: skin and lip likelihoods from chroma.
#define SKIN_LIP_SCORES                                                                    \
    "uniform sampler2D uTexture0;\n"                                                       \
    "uniform float uSkinCb;\n"                                                             \
    "uniform float uSkinCr;\n"                                                             \
    "uniform float uLipCb;\n"                                                              \
    "uniform float uLipCr;\n"                                                              \
    "uniform float uMaxSkinVal;\n"                                                         \
    "uniform float uMaxLipVal;\n"                                                          \
    "varying vec2 vTexCoord;\n"                                                            \
    "float score(vec2 c, vec2 centre, float m) {\n"                                        \
    "  float s = ((m - abs(c.x - centre.x)) / m + (m - abs(c.y - centre.y)) / m) * 0.5;\n" \
    "  return s * s;\n"                                                                    \
    "}\n"

const char kSkinInit[] = "precision highp float;\n" SKIN_LIP_SCORES
                         "float f(float x) { return x <= 0.3 ? 2.0 * x * x : 1.0 - 2.0 * (1.0 - x) * (1.0 - x); }\n"
                         "void main() {\n"
                         "  vec4 uv = texture2D(uTexture0, vTexCoord);\n"
                         "  float s = f(score(uv.ra, vec2(uSkinCb, uSkinCr), uMaxSkinVal));\n"
                         "  float l = f(score(uv.ra, vec2(uLipCb, uLipCr), uMaxLipVal));\n"
                         "  gl_FragColor = vec4(s, l, s, 1.0);\n"
                         "}\n";

// Each frame moves the map a sixth of the way to the frame's own scores.
const char kSkinUpdate[] = "precision highp float;\n" SKIN_LIP_SCORES
                           "uniform sampler2D skinMap;\n"
                           "float g(float x) { return x <= 0.4 ? 1.6 * x * x : 1.0 - 2.0 * (1.0 - x) * (1.0 - x); }\n"
                           "void main() {\n"
                           "  vec4 uv = texture2D(uTexture0, vTexCoord);\n"
                           "  vec4 old = texture2D(skinMap, vTexCoord);\n"
                           "  float s = g(score(uv.ra, vec2(uSkinCb, uSkinCr), uMaxSkinVal));\n"
                           "  float l = g(score(uv.ra, vec2(uLipCb, uLipCr), uMaxLipVal));\n"
                           "  float skin = (s + 5.0 * old.r) / 6.0;\n"
                           "  float lip = (min(l * (1.0 - s) * 1.1, 1.0) + 5.0 * old.g) / 6.0;\n"
                           "  gl_FragColor = vec4(skin, lip, skin, 1.0);\n"
                           "}\n";

// Horizontal luma statistics and the skin weight (lower on lips).
const char kSkinGuided0[] = R"(precision highp float;
uniform sampler2D uTextureY;
uniform sampler2D uTextureSkin;
uniform float uBlurRadius;
uniform float uWidth;
uniform float uStep;
varying vec2 vTexCoord;
void main() {
  int n = int(uBlurRadius);
  float s1 = 0.0;
  float s2 = 0.0;
  float c = 0.0;
  for (int i = -19; i <= 19; ++i) {
    if (i <= -n || i >= n) continue;
    float y = texture2D(uTextureY, vTexCoord + vec2(float(i) * uStep / uWidth, 0.0)).r;
    s1 += y;
    s2 += y * y;
    c += 1.0;
  }
  if (c < 1.0) {
    float y = texture2D(uTextureY, vTexCoord).r;
    s1 = y, s2 = y * y, c = 1.0;
  }
  vec4 m = texture2D(uTextureSkin, vTexCoord);
  float w = m.r * min(1.2 - 0.6 * m.g, 1.0);
  gl_FragColor = vec4(s1 / c, s2 / c, w, texture2D(uTextureY, vTexCoord).r);
}
)";

// The smoothed luma of both variants' second guided step.
#define SKIN_GUIDED_Q                                                                         \
    "uniform sampler2D uTexture0;\n"                                                          \
    "uniform sampler2D uTextureY;\n"                                                          \
    "uniform sampler2D uTextureUV;\n"                                                         \
    "uniform float uBlurRadius;\n"                                                            \
    "uniform float uHeight;\n"                                                                \
    "uniform float uStep;\n"                                                                  \
    "uniform float uEps;\n"                                                                   \
    "uniform int uStrength;\n"                                                                \
    "varying vec2 vTexCoord;\n"                                                               \
    "vec3 rgb(float y, float u, float v) {\n"                                                 \
    "  return vec3(y + 1.57481 * v, y - 0.18732 * u - 0.46813 * v, y + 1.8556 * u);\n"        \
    "}\n"                                                                                     \
    "float smoothed(vec4 c) {\n"                                                              \
    "  int n = int(uBlurRadius);\n"                                                           \
    "  float m = 0.0;\n"                                                                      \
    "  float m2 = 0.0;\n"                                                                     \
    "  float k = 0.0;\n"                                                                      \
    "  for (int i = -19; i <= 19; ++i) {\n"                                                   \
    "    if (i <= -n || i >= n) continue;\n"                                                  \
    "    vec4 s = texture2D(uTexture0, vTexCoord + vec2(0.0, float(i) * uStep / uHeight));\n" \
    "    m += s.r;\n"                                                                         \
    "    m2 += s.g;\n"                                                                        \
    "    k += 1.0;\n"                                                                         \
    "  }\n"                                                                                   \
    "  if (k < 1.0) return c.a;\n"                                                            \
    "  m /= k;\n"                                                                             \
    "  float v = m2 / k - m * m;\n"                                                           \
    "  float a = clamp(v / (v + uEps), 0.0, 1.0);\n"                                          \
    "  return a * c.a + (1.0 - a) * m;\n"                                                     \
    "}\n"

// Variant 7: smoothed luma, whitened on skin, lips tinted.
const char kBeauty7Guided1[] = "precision highp float;\n" SKIN_GUIDED_Q
                               "uniform sampler2D uSkinMap;\n"
                               "uniform float uLip;\n"
                               "uniform float uWhiteness;\n"
                               "void main() {\n"
                               "  vec4 c = texture2D(uTexture0, vTexCoord);\n"
                               "  float q = smoothed(c);\n"
                               "  vec4 uv = texture2D(uTextureUV, vTexCoord);\n"
                               "  float lip = texture2D(uSkinMap, vTexCoord).g * uLip;\n"
                               "  float y = q + 0.06 * c.b * uWhiteness;\n"
                               "  vec2 chroma = mix(uv.ra, vec2(0.498, 0.667), lip) - 0.5;\n"
                               "  gl_FragColor = vec4(rgb(y, chroma.x, chroma.y), c.b);\n"
                               "}\n";

// The skin weight from the map (lower on lips).
#define SKIN_WEIGHT                                    \
    "  vec4 m = texture2D(uTextureSkin, vTexCoord);\n" \
    "  float w = m.r * min(1.2 - 0.6 * m.g, 1.0);\n"

const char kBeauty7Merge[] =
    "precision highp float;\n"
    "uniform sampler2D uBlurTexture;\n"
    "uniform sampler2D uRootTexture;\n"
    "uniform sampler2D uTextureSkin;\n"
    "uniform float uOpacity;\n"
    "varying vec2 vTexCoord;\n"
    "void main() {\n" SKIN_WEIGHT
    "  vec3 t = texture2D(uRootTexture, vTexCoord).rgb;\n"
    "  vec3 b = texture2D(uBlurTexture, vTexCoord).rgb;\n"
    "  gl_FragColor = vec4(clamp(t + (b - t) * w * uOpacity, 0.0, 1.0), 1.0);\n"
    "}\n";

// Variant 8: the frame lifted by its shaped high-pass against the smoothed luma.
const char kBeauty8Guided1[] =
    "precision highp float;\n" SKIN_GUIDED_Q
    "void main() {\n"
    "  vec4 c = texture2D(uTexture0, vTexCoord);\n"
    "  float q = smoothed(c);\n"
    "  vec4 uv = texture2D(uTextureUV, vTexCoord);\n"
    "  vec3 smoothRgb = rgb(q, uv.r - 0.5, uv.a - 0.5);\n"
    "  vec3 orig = rgb(texture2D(uTextureY, vTexCoord).r, uv.r - 0.5, uv.a - 0.5);\n"
    "  vec3 h = orig - smoothRgb + 0.5;\n"
    "  for (int i = 0; i < uStrength; ++i)\n"
    "    h = mix(1.0 - 2.0 * (1.0 - h) * (1.0 - h), 2.0 * h * h, vec3(lessThan(h, vec3(0.5))));\n"
    // A channel the conversion puts below 0 has no power 0.1 (NaN here); the
    // clamp of the result takes it to 0, as the channel is.
    "  vec3 k = 1.0 + 0.17 * pow(orig, vec3(0.1));\n"
    "  gl_FragColor = vec4(clamp(orig * k + h * (1.0 - k), 0.0, 1.0), c.b);\n"
    "}\n";

const char kBeauty8Smooth[] = R"(precision highp float;
uniform sampler2D uRootTexture;
uniform sampler2D uBlurTexture;
varying vec2 vTexCoord;
void main() {
  gl_FragColor = vec4(texture2D(uRootTexture, vTexCoord).rgb - texture2D(uBlurTexture, vTexCoord).rgb + 0.5, 1.0);
}
)";

// Seven taps along one diagonal step, coordinates from the vertex stage.
const char kBeauty8Gauss0Vertex[] = R"(attribute vec4 aPosition;
attribute vec4 aTextureCoord;
uniform float texelWidthOffset;
uniform float texelHeightOffset;
varying vec2 vTexCoord;
varying vec2 vTaps[6];
void main() {
  gl_Position = aPosition;
  vec2 s = vec2(texelWidthOffset, texelHeightOffset);
  vTexCoord = aTextureCoord.xy;
  vTaps[0] = vTexCoord - 1.458429 * s; vTaps[1] = vTexCoord + 1.458429 * s;
  vTaps[2] = vTexCoord - 3.403985 * s; vTaps[3] = vTexCoord + 3.403985 * s;
  vTaps[4] = vTexCoord - 5.351806 * s; vTaps[5] = vTexCoord + 5.351806 * s;
}
)";

const char kBeauty8Gauss0[] = R"(precision highp float;
uniform sampler2D inputImageTexture;
varying vec2 vTexCoord;
varying vec2 vTaps[6];
void main() {
  vec3 s = texture2D(inputImageTexture, vTexCoord).rgb * 0.137023;
  s += (texture2D(inputImageTexture, vTaps[0]).rgb + texture2D(inputImageTexture, vTaps[1]).rgb) * 0.239337;
  s += (texture2D(inputImageTexture, vTaps[2]).rgb + texture2D(inputImageTexture, vTaps[3]).rgb) * 0.13944;
  s += (texture2D(inputImageTexture, vTaps[4]).rgb + texture2D(inputImageTexture, vTaps[5]).rgb) * 0.052711;
  gl_FragColor = vec4(s, 1.0);
}
)";

// Overlay of the frame with the inverted blurred high-pass, on skin.
const char kBeauty8Merge[] =
    "precision highp float;\n"
    "uniform sampler2D uHighpassTexture;\n"
    "uniform sampler2D uRootTexture;\n"
    "uniform sampler2D uTextureSkin;\n"
    "uniform float uOpacity;\n"
    "varying vec2 vTexCoord;\n"
    "void main() {\n" SKIN_WEIGHT
    "  float x = 1.0 - texture2D(uHighpassTexture, vTexCoord).g;\n"
    "  float c = x < 0.5 ? 2.0 * x * x : 1.0 - 2.0 * (1.0 - x) * (1.0 - x);\n"
    "  vec3 t = texture2D(uRootTexture, vTexCoord).rgb;\n"
    "  vec3 overlay = mix(1.0 - 2.0 * (1.0 - t) * (1.0 - c), 2.0 * t * c, vec3(lessThan(t, vec3(0.5))));\n"
    "  gl_FragColor = vec4(t + (overlay - t) * uOpacity * w, 1.0);\n"
    "}\n";

const ShaderPassSource kBeautyPasses[] = {
    {"gaussblurrange_pass", kGaussBlurRangeVertex, kGaussBlurRange},
    {"bighead_pass", kBigHeadVertex, kBigHead},
    {"fleshyface_pass", kFleshyFaceVertex, kCopyPassFragment},
    {"facelifting_eye_pass", kPlainPassVertex, kLiftEye},
    {"facelifting_thinface_pass", kPlainPassVertex, kLiftThin},
    {"facelifting_smallface_pass", kPlainPassVertex, kLiftSmall},
    {"facelifting_nose_pass", kPlainPassVertex, kLiftNose},
    {"facelifting_mouth_pass", kPlainPassVertex, kLiftMouth},
    {"facelifting_squashedface_pass", kPlainPassVertex, kLiftSquashed},
    {"facelifting_chin_pass", kPlainPassVertex, kLiftChin},
    {"facelifting_forehead_pass", kPlainPassVertex, kLiftForehead},
    {"facelifting_longnose_pass", kPlainPassVertex, kLiftLongNose},
    {"facelifting_wideforehead_pass", kPlainPassVertex, kLiftWideForehead},
    {"facelifting_ruhua_pass", kComicStyle1Vertex, kCopyPassFragment},
    {"facelifting_erkang_pass", kComicStyle2Vertex, kCopyPassFragment},
    {"facelifting_erkang_sep0_pass", kComicStyle2Sep0Vertex, kCopyPassFragment},
    {"facelifting_erkang_sep1_pass", kComicStyle2Sep1Vertex, kCopyPassFragment},
    {"facelifting_huluwa_pass", kComicStyle34Vertex, kCopyPassFragment},
    {"mask_lookupTable64_pass", kPlainPassVertex, kMaskLookupTable64},
    {"beauty5_guided0_pass", kPlainPassVertex, kBeauty5Guided0},
    {"beauty5_guided0_noloop_pass", kPlainPassVertex, kBeauty5Guided0NoLoop},
    {"beauty5_guided1_noloop_pass", kPlainPassVertex, kBeauty5Guided1NoLoop},
    {"beauty5_gauss0_pass", kPlainPassVertex, kBeauty5Gauss0},
    {"beautysoftblur_pass", kSoftBlurVertex, kSoftBlur},
    {"beautysoftvar_pass", kPlainPassVertex, kSoftVar},
    {"beautysoftblend_pass", kPlainPassVertex, kSoftBlend},
    {"skin0_pass", kPlainPassVertex, kSkin0},
    {"skin_init_pass", kPlainPassVertex, kSkinInit},
    {"skin_update_pass", kPlainPassVertex, kSkinUpdate},
    {"beauty7_guided0_pass", kPlainPassVertex, kSkinGuided0},
    {"beauty8_guided0_pass", kPlainPassVertex, kSkinGuided0},
    {"beauty7_guided1_pass", kPlainPassVertex, kBeauty7Guided1},
    {"beauty7_merge_pass", kPlainPassVertex, kBeauty7Merge},
    {"beauty8_guided1_pass", kPlainPassVertex, kBeauty8Guided1},
    {"beauty8_smooth_pass", kPlainPassVertex, kBeauty8Smooth},
    {"beauty8_gauss0_pass", kBeauty8Gauss0Vertex, kBeauty8Gauss0},
    {"beauty8_merge_pass", kPlainPassVertex, kBeauty8Merge},
    {"skin1_pass", kPlainPassVertex, kSkin1},
    {"beauty1_stage0_pass", kPlainPassVertex, kBeauty1Stage0},
    {"beauty1_stage1_pass", kPlainPassVertex, kBeauty1Stage1},
    {"beauty1_stage2_pass", kPlainPassVertex, kBeauty1Stage2},
    {"beauty1_stage3_pass", kPlainPassVertex, kBeauty1Stage3},
    {"beauty1_debug_pass", kPlainPassVertex, kBeauty1Debug},
    {"beauty3_stage0_pass", kPlainPassVertex, kBeauty3Stage0},
    {"beauty3_stage1_pass", kPlainPassVertex, kBeauty3Stage1},
    {"beauty3_stage2_pass", kPlainPassVertex, kBeauty5Gauss0},
    {"beauty3_stage3_pass", kPlainPassVertex, kBeauty3Stage3},
    {"beauty5_gauss1_pass", kPlainPassVertex, kBeauty5Gauss1},
    {"beauty5_rgb_fast_guided0_pass", kFastHorizontal, kFastMean},
    {"beauty5_rgb_fast_guided2_pass", kFastHorizontal, kFastSquares},
    {"beauty5_rgb_fast_guided1_pass", kFastVertical, kFastGuided},
    {"beauty10_stage0_pass", kPlainPassVertex, kBeauty10High},
    {"beauty10_stage0_device_low_pass", kBeauty10NormalVertex, kBeauty10Normal},
    {"optimized_basic_thinface_pass", kBasicThinFaceVertex, kBigHead},
    {"basic_thinface_pass", kPlainPassVertex, kBasicThinFace},
    {"basic_thinface_pass_low", kPlainPassVertex, kBasicThinFaceLow},
    {"denoise_init_pass", kPlainPassVertex, kDenoiseInit},
    {"denoise_update_pass", kPlainPassVertex, kDenoiseUpdate},
    {"denoise_show_pass", kPlainPassVertex, kDenoiseShow},
    {"rgbtoyuv_pass", kPlainPassVertex, kRgbToYuv},
    {"yuvtouv_pass", kPlainPassVertex, kYuvToUv},
    {"beauty0_guided1_pass", kPlainPassVertex, kBeauty0Guided1},
    {"beauty0_gauss0_pass", kPlainPassVertex, kBeauty0Gauss0},
    {"beauty0_gauss1_pass", kPlainPassVertex, kBeauty0Gauss1},
    {"beauty4_guide1_pass", kPlainPassVertex, kBeauty4Guide1},
    {"beauty4_gauss0_pass", kPlainPassVertex, kBeauty4Gauss0},
    {"beauty4_gauss1_pass", kPlainPassVertex, kBeauty4Gauss1},
    // Variants no filter fetches: the same programs as the passes of
    // variants 1 and 8 they stand beside.
    {"beauty6_stage0_pass", kPlainPassVertex, kBeauty1Stage0},
    {"beauty6_stage1_pass", kPlainPassVertex, kBeauty1Stage1},
    {"beauty6_stage2_pass", kPlainPassVertex, kBeauty1Stage2},
    {"beauty9_guided0_pass", kPlainPassVertex, kSkinGuided0},
    {"beauty9_guided1_pass", kPlainPassVertex, kBeauty8Guided1},
    {"beauty9_gauss0_pass", kBeauty8Gauss0Vertex, kBeauty8Gauss0},
    // The second direction of the same separable blur: the caller's texel
    // offsets choose the axis.
    {"beauty9_gauss1_pass", kBeauty8Gauss0Vertex, kBeauty8Gauss0},
    {"beauty9_smooth_pass", kPlainPassVertex, kBeauty8Smooth},
    {"beauty9_merge_pass", kPlainPassVertex, kBeauty8Merge},
};

}  // namespace

void ProvideBeautyPasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        ProvideShaderPassSources(kBeautyPasses);
        // The face-lifting passes: one vertex stage per filter, the stages each
        // pass runs chosen by FIRST and LAST.
        struct Lifting {
            const char* name;
            const char* range;
            bool optimised;
        };
        static const Lifting kLifting[8] = {
            {"i18nfacelifting_pass", "#define FIRST 0\n#define LAST 14\n", false},
            {"i18nfacelifting_separate_pass0", "#define FIRST 0\n#define LAST 4\n", false},
            {"i18nfacelifting_separate_pass1", "#define FIRST 5\n#define LAST 9\n", false},
            {"i18nfacelifting_separate_pass2", "#define FIRST 10\n#define LAST 14\n", false},
            {"facelifting_opt_pass", "#define FIRST 0\n#define LAST 13\n", true},
            {"facelifting_opt_separate_pass0", "#define FIRST 0\n#define LAST 4\n", true},
            {"facelifting_opt_separate_pass1", "#define FIRST 5\n#define LAST 8\n", true},
            {"facelifting_opt_separate_pass2", "#define FIRST 9\n#define LAST 13\n", true},
        };
        static std::string sources[8];
        for (int i = 0; i < 8; ++i) {
            sources[i] = kLifting[i].range + (kLifting[i].optimised ? FaceLiftingOptVertex() : I18nFaceLiftingVertex());
            ProvideShaderPassSource(kLifting[i].name, sources[i].c_str(), kBigHead);
        }
        // The first step of variants 0 and 4 is the standard filter's own.
        if (const ShaderPassSource* guided = FindShaderPass("beauty2_guided0_pass"))
            for (const char* name : {"beauty0_guided0_pass", "beauty4_guide0_pass"})
                ProvideShaderPassSource(name, guided->vertex, guided->fragment);
        // Variant 5's second guided step with loops is the standard one too.
        if (const ShaderPassSource* guided = FindShaderPass("beauty2_guided1_pass"))
            ProvideShaderPassSource("beauty5_guided1_pass", guided->vertex, guided->fragment);
    });
}

}  // namespace SaffraFilter
