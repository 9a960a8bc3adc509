// The GLSL of every catalogue pass the image-effect filters draw with,
// written in the catalogue's GLSL ES style (the program rewrites it for the
// desktop context). Each pass computes the formula its filter documents.
#include <mutex>

#include "effects/filters/FilterSupport.h"
#include "effects/render/ShaderPassGlsl.h"
#include "effects/render/ShaderPasses.h"

namespace SaffraFilter {

namespace {

// Cell of input colour (r, g) in the tile of blue level k of a 2D table.
#define LUT_LAYOUTS                                                                           \
    "vec2 lut512(float k, vec2 rg) {\n"                                                       \
    "  return 0.125 * vec2(mod(k, 8.0), floor(k / 8.0)) + 0.0009765625 + 0.123046875 * rg;\n" \
    "}\n"                                                                                     \
    "vec2 lut64(float k, vec2 rg) {\n"                                                        \
    "  return 0.25 * vec2(mod(k, 4.0), floor(k / 4.0)) + 0.0078125 + 0.234375 * rg;\n"        \
    "}\n"

const char kLookupTable512[] =
    "precision highp float;\n"
    "uniform sampler2D uTextureIn;\n"
    "uniform sampler2D uTextureLookupTable;\n"
    "uniform float uIntensity;\n"
    "varying vec2 vTexCoord;\n" LUT_LAYOUTS
    "void main() {\n"
    "  vec4 c = texture2D(uTextureIn, vTexCoord);\n"
    "  float B = c.b * 63.0;\n"
    "  vec4 s1 = texture2D(uTextureLookupTable, lut512(floor(B), c.rg));\n"
    "  vec4 s2 = texture2D(uTextureLookupTable, lut512(ceil(B), c.rg));\n"
    "  vec4 L = mix(s1, s2, fract(B));\n"
    "  gl_FragColor = mix(c, vec4(L.rgb, c.a), uIntensity);\n"
    "}\n";

const char kLookupTable64[] =
    "precision highp float;\n"
    "uniform sampler2D uTextureIn;\n"
    "uniform sampler2D uTextureLookupTable;\n"
    "uniform float uIntensity;\n"
    "uniform int uUseCustomLinearFilter;\n"
    "varying vec2 vTexCoord;\n" LUT_LAYOUTS
    "vec4 fetch(vec2 q) {\n"
    "  if (uUseCustomLinearFilter == 0) return texture2D(uTextureLookupTable, q);\n"
    "  vec2 p = q - 0.0078125;\n"
    "  vec4 a = texture2D(uTextureLookupTable, p);\n"
    "  vec4 b = texture2D(uTextureLookupTable, p + vec2(0.015625, 0.0));\n"
    "  vec4 c = texture2D(uTextureLookupTable, p + vec2(0.0, 0.015625));\n"
    "  vec4 d = texture2D(uTextureLookupTable, p + vec2(0.015625, 0.015625));\n"
    "  vec2 f = fract(64.0 * p);\n"
    "  return mix(mix(a, b, f.x), mix(c, d, f.x), f.y);\n"
    "}\n"
    "void main() {\n"
    "  vec4 c = texture2D(uTextureIn, vTexCoord);\n"
    "  float B = c.b * 15.0;\n"
    "  vec3 s1 = fetch(lut64(floor(B), c.rg)).rgb;\n"
    "  vec3 s2 = fetch(lut64(ceil(B), c.rg)).rgb;\n"
    "  gl_FragColor = vec4(mix(c.rgb, mix(s1, s2, fract(B)), uIntensity), 1.0);\n"
    "}\n";

const char kLookupTable3D[] = R"(precision highp float;
uniform sampler2D uTextureIn;
uniform sampler3D uTextureLookupTable;
uniform float uIntensity;
uniform float uScale;
uniform float uOffset;
varying vec2 vTexCoord;
void main() {
  vec3 rgb = texture2D(uTextureIn, vTexCoord).rgb;
  vec3 L = texture3D(uTextureLookupTable, uScale * rgb + uOffset).rgb;
  gl_FragColor = vec4(clamp(mix(rgb, L, uIntensity), 0.0, 1.0), 1.0);
}
)";

const char kInterpolate2Texture[] = R"(precision highp float;
uniform sampler2D uTexture0;
uniform sampler2D uTexture1;
uniform float uProgressRatio;
varying vec2 vTexCoord;
void main() {
  vec3 a = texture2D(uTexture0, vTexCoord).rgb;
  vec3 b = texture2D(uTexture1, vTexCoord).rgb;
  gl_FragColor = vec4(mix(a, b, uProgressRatio), 1.0);
}
)";

const char kMaskLookupTable512[] =
    "precision highp float;\n"
    "uniform sampler2D uTextureIn;\n"
    "uniform sampler2D uTextureLookupTable;\n"
    "uniform sampler2D uTextureMask;\n"
    "uniform float uIntensity;\n"
    "varying vec2 vTexCoord;\n" LUT_LAYOUTS
    "void main() {\n"
    "  vec4 c = texture2D(uTextureIn, vTexCoord);\n"
    "  vec4 m = texture2D(uTextureMask, vTexCoord);\n"
    "  float B = c.b * 63.0;\n"
    "  vec4 L = mix(texture2D(uTextureLookupTable, lut512(floor(B), c.rg)),\n"
    "               texture2D(uTextureLookupTable, lut512(ceil(B), c.rg)), fract(B));\n"
    "  vec4 g = mix(c, vec4(L.rgb, c.a), uIntensity);\n"
    "  gl_FragColor = mix(c, g, m);\n"
    "}\n";

const char kMaskLookupTable64[] =
    "precision highp float;\n"
    "uniform sampler2D uTextureIn;\n"
    "uniform sampler2D uTextureLookupTable;\n"
    "uniform sampler2D uTextureMask;\n"
    "uniform float uIntensity;\n"
    "varying vec2 vTexCoord;\n" LUT_LAYOUTS
    "void main() {\n"
    "  vec4 c = texture2D(uTextureIn, vTexCoord);\n"
    "  vec3 m = texture2D(uTextureMask, vTexCoord).rgb;\n"
    "  float B = c.b * 15.0;\n"
    "  vec3 L = mix(texture2D(uTextureLookupTable, lut64(floor(B), c.rg)).rgb,\n"
    "               texture2D(uTextureLookupTable, lut64(ceil(B), c.rg)).rgb, fract(B));\n"
    "  gl_FragColor = vec4(mix(c.rgb, L, uIntensity * m), 1.0);\n"
    "}\n";

const char kCurve[] = R"(precision highp float;
uniform sampler2D uTexture0;
uniform sampler2D uTextureLUT;
varying vec2 vTexCoord;
void main() {
  vec4 c = texture2D(uTexture0, vTexCoord);
  float r = texture2D(uTextureLUT, vec2(c.r, 1.0)).r;
  float g = texture2D(uTextureLUT, vec2(c.g, 1.0)).g;
  float b = texture2D(uTextureLUT, vec2(c.b, 1.0)).b;
  gl_FragColor = vec4(r, g, b, c.a);
}
)";

const char kLuminance[] = R"(precision highp float;
uniform sampler2D uTexture0;
varying vec2 vTexCoord;
void main() {
  vec4 c = texture2D(uTexture0, vTexCoord);
  float y = dot(c.rgb, vec3(0.2125, 0.7154, 0.0721));
  gl_FragColor = vec4(y, y, y, c.a);
}
)";

const char kGauss0[] = R"(precision highp float;
uniform sampler2D uTexture0;
uniform float uGaussSize;
varying vec2 vTexCoord;
void main() {
  vec2 s = vec2(uGaussSize, 0.0);
  gl_FragColor = 0.1689 * texture2D(uTexture0, vTexCoord - 2.0 * s) + 0.2148 * texture2D(uTexture0, vTexCoord - s) +
                 0.2326 * texture2D(uTexture0, vTexCoord) + 0.2148 * texture2D(uTexture0, vTexCoord + s) +
                 0.1689 * texture2D(uTexture0, vTexCoord + 2.0 * s);
}
)";

const char kGauss1[] = R"(precision highp float;
uniform sampler2D uTexture0;
uniform sampler2D uTexture1;
uniform float uGaussSize;
uniform float uOpacity;
varying vec2 vTexCoord;
void main() {
  vec2 s = vec2(0.0, uGaussSize);
  vec3 S = (0.1689 * texture2D(uTexture0, vTexCoord - 2.0 * s) + 0.2148 * texture2D(uTexture0, vTexCoord - s) +
            0.2326 * texture2D(uTexture0, vTexCoord) + 0.2148 * texture2D(uTexture0, vTexCoord + s) +
            0.1689 * texture2D(uTexture0, vTexCoord + 2.0 * s)).rgb;
  vec3 B = texture2D(uTexture1, vTexCoord).rgb;
  gl_FragColor = vec4(mix(B, mix(B, clamp(B + 2.0 * S - 1.0, 0.0, 1.0), 0.32), uOpacity), 1.0);
}
)";

// The eight neighbours of p at the texel steps (top is towards smaller v).
#define NEIGHBOURS                                                                            \
    "uniform sampler2D uTexture0;\n"                                                          \
    "uniform float uTexelWidth;\n"                                                            \
    "uniform float uTexelHeight;\n"                                                           \
    "varying vec2 vTexCoord;\n"                                                               \
    "vec4 at(float dx, float dy) {\n"                                                         \
    "  return texture2D(uTexture0, vTexCoord + vec2(dx * uTexelWidth, dy * uTexelHeight));\n" \
    "}\n"

const char kSobel[] = "precision highp float;\n" NEIGHBOURS
                      "uniform float uEdgeStrength;\n"
                      "uniform float uWeightFactor;\n"
                      "void main() {\n"
                      "  float w = uWeightFactor;\n"
                      "  float tl = at(-1.0, -1.0).r, t = at(0.0, -1.0).r, tr = at(1.0, -1.0).r;\n"
                      "  float l = at(-1.0, 0.0).r, r = at(1.0, 0.0).r;\n"
                      "  float bl = at(-1.0, 1.0).r, b = at(0.0, 1.0).r, br = at(1.0, 1.0).r;\n"
                      "  float gy = -tl - w * t - tr + bl + w * b + br;\n"
                      "  float gx = -bl - w * l - tl + br + w * r + tr;\n"
                      "  float m = sqrt(gx * gx + gy * gy) * uEdgeStrength;\n"
                      "  gl_FragColor = vec4(m, m, m, 1.0);\n"
                      "}\n";

const char kDirectionalSobel[] =
    "precision highp float;\n" NEIGHBOURS
    "void main() {\n"
    "  float tl = at(-1.0, -1.0).r, t = at(0.0, -1.0).r, tr = at(1.0, -1.0).r;\n"
    "  float l = at(-1.0, 0.0).r, r = at(1.0, 0.0).r;\n"
    "  float bl = at(-1.0, 1.0).r, b = at(0.0, 1.0).r, br = at(1.0, 1.0).r;\n"
    "  vec2 g = vec2(-bl - 2.0 * l - tl + br + 2.0 * r + tr, -tl - 2.0 * t - tr + bl + 2.0 * b + br);\n"
    "  float m = length(g);\n"
    "  vec2 n = m > 0.0 ? g / m : vec2(0.0);\n"
    "  vec2 q = sign(n) * floor(abs(n) + 0.617316);\n"
    "  gl_FragColor = vec4(m, (q.x + 1.0) / 2.0, (q.y + 1.0) / 2.0, 1.0);\n"
    "}\n";

const char kRoberts[] = "precision highp float;\n" NEIGHBOURS
                        "uniform float uEdgeStrength;\n"
                        "void main() {\n"
                        "  float d1 = at(0.0, 0.0).r - at(1.0, 1.0).r;\n"
                        "  float d2 = at(0.0, 1.0).r - at(1.0, 0.0).r;\n"
                        "  float v = sqrt(d1 * d1 + d2 * d2) * uEdgeStrength;\n"
                        "  gl_FragColor = vec4(v, v, v, 1.0);\n"
                        "}\n";

const char kLaplacian[] =
    "precision highp float;\n" NEIGHBOURS
    "void main() {\n"
    "  vec4 c = at(0.0, 0.0);\n"
    "  vec3 corners = at(-1.0, -1.0).rgb + at(1.0, -1.0).rgb + at(-1.0, 1.0).rgb + at(1.0, 1.0).rgb;\n"
    "  vec3 sides = at(0.0, -1.0).rgb + at(0.0, 1.0).rgb + at(-1.0, 0.0).rgb + at(1.0, 0.0).rgb;\n"
    "  gl_FragColor = vec4(0.5 * corners + sides - 6.0 * c.rgb + 0.5, c.a);\n"
    "}\n";

const char kNonMaximumSuppression[] =
    "precision highp float;\n" NEIGHBOURS
    "uniform float uUpperThreshold;\n"
    "uniform float uLowerThreshold;\n"
    "void main() {\n"
    "  vec4 e = at(0.0, 0.0);\n"
    "  vec2 d = vec2((2.0 * e.g - 1.0) * uTexelWidth, (2.0 * e.b - 1.0) * uTexelHeight);\n"
    "  float keep = (e.r >= texture2D(uTexture0, vTexCoord + d).r && e.r >= texture2D(uTexture0, vTexCoord - d).r) ? 1.0 : 0.0;\n"
    "  float x = clamp((e.r - uLowerThreshold) / (uUpperThreshold - uLowerThreshold), 0.0, 1.0);\n"
    "  float s = keep * x * x * (3.0 - 2.0 * x);\n"
    "  gl_FragColor = vec4(s, s, s, 1.0);\n"
    "}\n";

const char kWeakPixelInclusion[] =
    "precision highp float;\n" NEIGHBOURS
    "void main() {\n"
    "  float c = at(0.0, 0.0).r;\n"
    "  float s = c + at(-1.0, 0.0).r + at(1.0, 0.0).r + at(0.0, -1.0).r + at(0.0, 1.0).r +\n"
    "            at(-1.0, -1.0).r + at(1.0, -1.0).r + at(-1.0, 1.0).r + at(1.0, 1.0).r;\n"
    "  float v = (s >= 1.5 && c >= 0.01) ? 1.0 : 0.0;\n"
    "  gl_FragColor = vec4(v, v, v, 1.0);\n"
    "}\n";

const char kHarris[] = R"(precision highp float;
uniform sampler2D uInputImageTexture;
uniform float uSensitivity;
varying vec2 vTexCoord;
void main() {
  vec3 d = texture2D(uInputImageTexture, vTexCoord).rgb;
  float k = 2.0 * d.z - 1.0;
  float r = (d.x * d.y - k * k - 0.04 * (d.x + d.y) * (d.x + d.y)) * uSensitivity;
  gl_FragColor = vec4(r, r, r, 1.0);
}
)";

// A (2N + 1)-tap Gaussian along uDirection; a size below 1 keeps the input.
const char kGaussianBlur[] = R"(precision highp float;
uniform sampler2D uTexture0;
uniform vec2 uDirection;
uniform int uBlurSize;
uniform int uBlurStep;
uniform float uBlurWidth;
varying vec2 vTexCoord;
void main() {
  // A radius below one would weigh its one tap by exp(-0 / 0): the pixel as
  // it is. Any radius is drawn whose taps number at most 1024 a pixel; a
  // larger one is the widest that fits, so no size a caller hands over
  // makes one pixel cost without end.
  if (uBlurSize < 1) {
    gl_FragColor = texture2D(uTexture0, vTexCoord);
    return;
  }
  int step = uBlurStep < 1 ? 1 : uBlurStep;
  int widest = step < 2097151 ? (1024 * step - 1) / 2 : 1073741823;
  int n = uBlurSize < widest ? uBlurSize : widest;
  float N = float(n);
  vec4 sum = vec4(0.0);
  float total = 0.0;
  // The taps x = 0, step, 2 step, ... below 2n + 1 (no sum here can wrap).
  int x = 0;
  for (int k = 0; k < 1024; ++k) {
    float o = uBlurWidth * float(x - n);
    float w = exp(-o * o / (0.5 * N * N));
    sum += w * texture2D(uTexture0, vTexCoord + o * uDirection);
    total += w;
    if (x >= 2 * n + 1 - step) break;
    x += step;
  }
  gl_FragColor = sum / total;
}
)";

const char kBlurRange[] = R"(precision highp float;
uniform sampler2D uTexture0;
uniform sampler2D uTexture1;
uniform float uAspectRatio;
uniform vec2 uClearCenter;
uniform float uClearRadius;
uniform float uPow;
varying vec2 vTexCoord;
void main() {
  vec4 S = texture2D(uTexture0, vTexCoord);
  vec4 B = texture2D(uTexture1, vTexCoord);
  float dist = distance(uClearCenter, vec2(vTexCoord.x * uAspectRatio, vTexCoord.y));
  if (dist <= uClearRadius) {
    gl_FragColor = S;
    return;
  }
  float f = pow(clamp((dist - uClearRadius) / (length(uClearCenter) - uClearRadius), 0.0, 1.0), uPow);
  gl_FragColor = B * f + S * (1.0 - f);
}
)";

const char kBrowse[] = R"(precision highp float;
uniform sampler2D uTexture0;
uniform float uPercent;
uniform int uBrowseMode;
varying vec2 vTexCoord;
void main() {
  vec2 p = vTexCoord;
  if (uBrowseMode == 0) p.y = fract(p.y + 1.0 - uPercent);
  else if (uBrowseMode == 1) p.y = fract(p.y + uPercent);
  gl_FragColor = texture2D(uTexture0, p);
}
)";

const char kComponentMove[] = R"(precision highp float;
uniform sampler2D uTexture0;
uniform float uPercent;
uniform float uXoffset;
uniform float uYoffset;
varying vec2 vTexCoord;
bool outside(vec2 q) { return q.x < 0.0 || q.x > 1.0 || q.y < 0.0 || q.y > 1.0; }
void main() {
  vec2 o = uPercent * vec2(uXoffset, uYoffset);
  vec2 pr = vTexCoord + o;
  vec2 pb = vTexCoord - o;
  float g = texture2D(uTexture0, vTexCoord).g;
  float r = texture2D(uTexture0, pr).r;
  float b = texture2D(uTexture0, pb).b;
  if (outside(pr)) r = 0.0;
  else if (outside(pb)) b = 0.0;
  gl_FragColor = vec4(r, g, b, 1.0);
}
)";

const char kDistortionShake[] = R"(precision highp float;
uniform sampler2D uTexture0;
uniform float uTime;
uniform float uAmplitude;
varying vec2 vTexCoord;
void main() {
  float v = vTexCoord.y;
  float dx = sin(3.141593 * v + 0.3) * (0.5 - cos(24.50442 * v)) * (1.0 + 0.5 * uTime);
  vec2 p = vec2(mod(vTexCoord.x + uAmplitude * dx, 1.0), mod(v, 1.0));
  gl_FragColor = vec4(texture2D(uTexture0, p).rgb, 1.0);
}
)";

const char kGlassSphere[] = R"(precision highp float;
uniform sampler2D uInputImageTexture;
uniform vec2 uCenter;
uniform float uRadius;
uniform float uRefractiveIndex;
uniform float uAspectRatio;
varying vec2 vTexCoord;
void main() {
  float a = uAspectRatio;
  vec2 q = vec2(vTexCoord.x, vTexCoord.y * a + 0.5 - 0.5 * a);
  float d = distance(uCenter, q);
  float inside = d <= uRadius ? 1.0 : 0.0;
  float ratio = clamp(d / uRadius, 0.0, 1.0);
  vec3 n = normalize(vec3(q - uCenter, uRadius * sqrt(1.0 - ratio * ratio)));
  vec3 r = 2.0 * refract(vec3(0.0, 0.0, -1.0), n, uRefractiveIndex);
  vec3 c = texture2D(uInputImageTexture, (vec2(1.0) - r.xy) / 2.0).rgb;
  c += 2.5 * (1.0 - pow(clamp(n.z, 0.0, 1.0), 0.25));
  c += 0.8 * pow(clamp(dot(n, vec3(-0.4082483, 0.4082483, 0.8164966)), 0.0, 1.0), 15.0);
  gl_FragColor = vec4(c, 1.0) * inside;
}
)";

const char kTextureColorVertex[] = R"(attribute vec4 aPosition;
attribute vec4 aTextureCoord;
attribute vec4 aColor;
uniform mat4 uMVP;
varying vec2 vTexCoord;
varying vec4 vColor;
void main() {
  gl_Position = uMVP * vec4(aPosition.xyz, 1.0);
  vTexCoord = aTextureCoord.xy;
  vColor = aColor;
}
)";

const char kTextureColor[] = R"(precision highp float;
uniform sampler2D uTextureIn;
varying vec2 vTexCoord;
varying vec4 vColor;
void main() { gl_FragColor = vColor * texture2D(uTextureIn, vTexCoord); }
)";

// A pixel without luminance has no colour to scale: it stays black.
const char kHighlightShadow[] = R"(precision highp float;
uniform sampler2D uInputImageTexture;
uniform float uShadows;
uniform float uHighlights;
varying vec2 vTexCoord;
void main() {
  vec4 c = texture2D(uInputImageTexture, vTexCoord);
  float L = 0.3 * (c.r + c.g + c.b);
  if (L <= 0.0) {
    gl_FragColor = vec4(0.0, 0.0, 0.0, c.a);
    return;
  }
  float s = uShadows + 1.0;
  float h = 2.0 - uHighlights;
  float lift = clamp(pow(L, 1.0 / s) - 0.76 * pow(L, 2.0 / s) - L, 0.0, 1.0);
  float cut = clamp(1.0 - (pow(1.0 - L, 1.0 / h) - 0.8 * pow(1.0 - L, 2.0 / h)) - L, -1.0, 0.0);
  gl_FragColor = vec4((L + lift + cut) * c.rgb / L, c.a);
}
)";

const char kHighlightShadowTint[] = R"(precision highp float;
uniform sampler2D uInputImageTexture;
uniform float uShadowTintIntensity;
uniform float uHighlightTintIntensity;
uniform vec4 uShadowTintColor;
uniform vec4 uHighlightTintColor;
varying vec2 vTexCoord;
void main() {
  vec4 c = texture2D(uInputImageTexture, vTexCoord);
  float L = dot(c.rgb, vec3(0.2125, 0.7154, 0.0721));
  vec4 s = vec4(mix(uShadowTintColor.rgb, c.rgb, L), c.a);
  vec4 a = mix(c, max(c, s), uShadowTintIntensity);
  vec4 h = vec4(mix(a.rgb, uHighlightTintColor.rgb, L), c.a);
  gl_FragColor = vec4(mix(a.rgb, mix(c, min(a, h), uHighlightTintIntensity).rgb, L), c.a);
}
)";

const char kColorPacking[] = R"(precision highp float;
uniform sampler2D uTexture0;
uniform float uTexelWidth;
uniform float uTexelHeight;
varying vec2 vTexCoord;
void main() {
  float r = texture2D(uTexture0, vTexCoord + vec2(-uTexelWidth, -uTexelHeight)).r;
  float g = texture2D(uTexture0, vTexCoord + vec2(uTexelWidth, -uTexelHeight)).r;
  float b = texture2D(uTexture0, vTexCoord + vec2(-uTexelWidth, uTexelHeight)).r;
  gl_FragColor = vec4(r, g, b, 1.0);
}
)";

const ShaderPassSource kFilterPasses[] = {
    {"lookupTable512_pass", kPlainPassVertex, kLookupTable512},
    {"lookupTable64_pass", kPlainPassVertex, kLookupTable64},
    {"lookupTable3D_pass", kPlainPassVertex, kLookupTable3D},
    {"interpolate_2texture_pass", kPlainPassVertex, kInterpolate2Texture},
    {"mask_lookupTable512_pass", kPlainPassVertex, kMaskLookupTable512},
    {"mask_lookupTable64_pass", kPlainPassVertex, kMaskLookupTable64},
    {"curve_pass", kPlainPassVertex, kCurve},
    {"luminance_pass", kPlainPassVertex, kLuminance},
    {"beauty5_gauss0_pass", kPlainPassVertex, kGauss0},
    {"beauty5_gauss1_pass", kPlainPassVertex, kGauss1},
    {"sobeledgedetection_pass", kPlainPassVertex, kSobel},
    {"directional_sobeledgedetection_pass", kPlainPassVertex, kDirectionalSobel},
    {"robertsedgedetection_pass", kPlainPassVertex, kRoberts},
    {"laplacianedgedetection_pass", kPlainPassVertex, kLaplacian},
    {"directionalnonmaximumsuppression_pass", kPlainPassVertex, kNonMaximumSuppression},
    {"weakpixelinclusion_pass", kPlainPassVertex, kWeakPixelInclusion},
    {"harriscornerdetection_pass", kPlainPassVertex, kHarris},
    {"gaussianblur_pass", kPlainPassVertex, kGaussianBlur},
    {"blurrange_pass", kPlainPassVertex, kBlurRange},
    {"browse_pass", kPlainPassVertex, kBrowse},
    {"componentmove_pass", kPlainPassVertex, kComponentMove},
    {"distortionshake_pass", kPlainPassVertex, kDistortionShake},
    {"glass_sphere_pass", kPlainPassVertex, kGlassSphere},
    {"texture_color_pass", kTextureColorVertex, kTextureColor},
    {"highlightshadow_pass", kPlainPassVertex, kHighlightShadow},
    {"highlightshadowtint_pass", kPlainPassVertex, kHighlightShadowTint},
    {"colorpacking_pass", kPlainPassVertex, kColorPacking},
};

}  // namespace

void ProvideFilterPasses() {
    static std::once_flag once;
    std::call_once(once, [] { ProvideShaderPassSources(kFilterPasses); });
}

}  // namespace SaffraFilter
