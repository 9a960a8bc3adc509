// The GLSL of the passes the catalogue's blur, edge, colour, distortion and
// shake filters draw with, in the catalogue's GLSL ES style (the program
// rewrites it for the desktop context). Loops run to a fixed bound and
// stop early, and every step read from a uniform is at least 1, so no
// uniform value can make a pass run without end.
#include <mutex>

#include "effects/catalogue/CataloguePasses.h"
#include "effects/filters/FilterSupport.h"
#include "effects/render/ShaderPassGlsl.h"
#include "effects/render/ShaderPasses.h"

namespace SaffraFilter {

namespace {

// Neighbours of the 3 x 3 stage, read in the fragment stage from the texel
// size: at(dx, dy) is the sample dx texels right and dy texels down.
#define NEIGHBOURS                                                                            \
    "uniform sampler2D uTexture0;\n"                                                          \
    "uniform float uTexelWidth;\n"                                                            \
    "uniform float uTexelHeight;\n"                                                           \
    "varying vec2 vTexCoord;\n"                                                               \
    "vec4 at(float dx, float dy) {\n"                                                         \
    "  return texture2D(uTexture0, vTexCoord + vec2(dx * uTexelWidth, dy * uTexelHeight));\n" \
    "}\n"

// The Sobel gradients with side weight k over whole samples.
#define SOBEL                                                                                                           \
    "vec4 sobelX(float k) {\n"                                                                                          \
    "  return -at(-1.0, -1.0) - k * at(0.0, -1.0) - at(1.0, -1.0) + at(-1.0, 1.0) + k * at(0.0, 1.0) + at(1.0, 1.0);\n" \
    "}\n"                                                                                                               \
    "vec4 sobelY(float k) {\n"                                                                                          \
    "  return -at(-1.0, 1.0) - k * at(-1.0, 0.0) - at(-1.0, -1.0) + at(1.0, 1.0) + k * at(1.0, 0.0) + at(1.0, -1.0);\n" \
    "}\n"                                                                                                               \
    "float sobel(float k) {\n"                                                                                          \
    "  float gx = sobelX(k).r, gy = sobelY(k).r;\n"                                                                     \
    "  return sqrt(gx * gx + gy * gy);\n"                                                                               \
    "}\n"

// smoothstep as f^2 (3 - 2f), defined also for equal or reversed edges.
#define SMOOTH                                                                       \
    "float smoothEdge(float e0, float e1, float v) {\n"                              \
    "  float d = e1 - e0;\n"                                                         \
    "  float f = d == 0.0 ? (v < e0 ? 0.0 : 1.0) : clamp((v - e0) / d, 0.0, 1.0);\n" \
    "  return f * f * (3.0 - 2.0 * f);\n"                                            \
    "}\n"

// The nine-tap weights, outermost first.
#define NINE_TAP                         \
    "float tap(int i) {\n"               \
    "  if (i == 4) return 0.18;\n"       \
    "  int d = i < 4 ? 4 - i : i - 4;\n" \
    "  if (d == 1) return 0.15;\n"       \
    "  if (d == 2) return 0.12;\n"       \
    "  if (d == 3) return 0.09;\n"       \
    "  return 0.05;\n"                   \
    "}\n"

const char kMotionBlur[] = "precision highp float;\n" NINE_TAP R"(
uniform sampler2D uInputImageTexture;
uniform vec2 uDirectionalTexelStep;
varying vec2 vTexCoord;
void main() {
  vec4 sum = vec4(0.0);
  for (int i = 0; i < 9; ++i)
    sum += tap(i) * texture2D(uInputImageTexture, vTexCoord + float(i - 4) * uDirectionalTexelStep);
  gl_FragColor = sum;
}
)";

const char kSpiralBlur[] = R"(precision highp float;
uniform sampler2D uInputImageTexture;
uniform vec2 uBlurCenter;
uniform int uBlurSize;
uniform float uAngle;
uniform float uAspectRatio;
uniform float uRadius;
uniform float uPow;
varying vec2 vTexCoord;
void main() {
  float A = uAspectRatio;
  vec2 p = vec2(vTexCoord.x * A, vTexCoord.y);
  vec2 c = vec2(uBlurCenter.x * A, uBlurCenter.y);
  vec4 sharp = texture2D(uInputImageTexture, vTexCoord);
  float d = length(p - c);
  if (d < uRadius) {
    gl_FragColor = sharp;
    return;
  }
  float theta = atan(p.y - c.y, p.x - c.x);
  // At least the one sample at the pixel (no samples would divide by none),
  // at most 1024 a pixel whatever size a caller hands over.
  int n = uBlurSize < 1 ? 1 : (uBlurSize > 1024 ? 1024 : uBlurSize);
  vec4 sum = vec4(0.0);
  for (int k = 0; k < 1024; ++k) {
    if (k >= n) break;
    float a = theta + float(k) * uAngle;
    vec2 q = c + d * vec2(cos(a), sin(a));
    sum += texture2D(uInputImageTexture, vec2(q.x / A, q.y));
  }
  vec4 blurred = sum / float(n);
  float span = length(c) - uRadius;
  float f = span > 0.0 ? pow(clamp((d - uRadius) / span, 0.0, 1.0), uPow) : 1.0;
  gl_FragColor = blurred * f + sharp * (1.0 - f);
}
)";

const char kZoomBlur[] = "precision highp float;\n" NINE_TAP R"(
uniform sampler2D uInputImageTexture;
uniform vec2 uBlurCenter;
uniform float uBlurSize;
uniform float uBlurstep;
varying vec2 vTexCoord;
void main() {
  vec2 s = uBlurstep * (uBlurCenter - vTexCoord) * uBlurSize;
  vec4 sum = vec4(0.0);
  for (int i = 0; i < 9; ++i) sum += tap(i) * texture2D(uInputImageTexture, vTexCoord + float(i - 4) * s);
  gl_FragColor = sum;
}
)";

const char kTranslationBlur[] = "precision highp float;\n" NINE_TAP R"(
uniform sampler2D uTexture0;
uniform float uTexelWidthOffset;
uniform float uTexelHeightOffset;
uniform float uYBlurPosition;
uniform float uYBlurRange;
uniform float uPow;
varying vec2 vTexCoord;
void main() {
  vec2 o = vec2(uTexelWidthOffset, uTexelHeightOffset);
  vec4 sum = vec4(0.0);
  for (int i = 0; i < 9; ++i) sum += tap(i) * texture2D(uTexture0, vTexCoord + float(i - 4) * o);
  float y = vTexCoord.y;
  if (uYBlurRange == 0.0 || y > uYBlurPosition + uYBlurRange || y < uYBlurPosition - uYBlurRange) {
    gl_FragColor = sum;
    return;
  }
  float f = pow(abs(y - uYBlurPosition) / uYBlurRange, uPow);
  gl_FragColor = sum * f + texture2D(uTexture0, vTexCoord) * (1.0 - f);
}
)";

const char kBoxBlur[] = R"(precision highp float;
uniform sampler2D uTexture0;
uniform vec2 uDirection;
uniform int uBlurSize;
uniform int uBlurStep;
varying vec2 vTexCoord;
void main() {
  int step = uBlurStep < 1 ? 1 : uBlurStep;
  vec4 sum = texture2D(uTexture0, vTexCoord);
  float count = 1.0;
  int i = 1;
  // At most 1024 steps (2049 samples) a pixel, whatever size a caller hands over.
  for (int k = 0; k < 1024; ++k) {
    if (i >= uBlurSize) break;
    vec2 o = float(i) * uDirection;
    sum += texture2D(uTexture0, vTexCoord + o) + texture2D(uTexture0, vTexCoord - o);
    count += 2.0;
    if (i >= uBlurSize - step) break;  // the next one would reach the size (without wrapping)
    i += step;
  }
  gl_FragColor = sum / count;
}
)";

const char kUnsharpMask[] = R"(precision highp float;
uniform sampler2D uTexture0;
uniform sampler2D uTexture1;
uniform float uIntensity;
varying vec2 vTexCoord;
void main() {
  vec3 c = texture2D(uTexture0, vTexCoord).rgb;
  vec3 b = texture2D(uTexture1, vTexCoord).rgb;
  gl_FragColor = vec4(clamp(c + uIntensity * (c - b), 0.0, 1.0), 1.0);
}
)";

const char kSoftGlowBlend[] = R"(precision highp float;
uniform sampler2D uTexture0;
uniform sampler2D uTexture1;
uniform float uWarmth;
uniform int uBlendMode;
uniform float uIntensity;
varying vec2 vTexCoord;
float overlay(float g, float l) {
  return g < 0.5 ? 2.0 * g * l : 1.0 - 2.0 * (1.0 - g) * (1.0 - l);
}
float softLight(float a, float g) {
  return a < 0.5 ? 2.0 * g * a + g * g * (1.0 - 2.0 * a) : sqrt(g) * (2.0 * a - 1.0) + 2.0 * g * (1.0 - a);
}
void main() {
  vec3 a = texture2D(uTexture0, vTexCoord).rgb;
  vec3 g = texture2D(uTexture1, vTexCoord).rgb;
  vec3 r = a;
  if (uBlendMode == 0) {
    r = 1.0 - (1.0 - a) * (1.0 - g);
  } else if (uBlendMode == 1) {
    float L = dot(a, vec3(0.2125, 0.7154, 0.0721));
    float Lb = clamp(L * (1.0 + uWarmth), 0.0, 1.0);
    r = vec3(overlay(g.r, L * (1.0 - uWarmth)), overlay(g.g, L), overlay(g.b, Lb));
  } else if (uBlendMode == 2) {
    r = vec3(softLight(a.r, g.r), softLight(a.g, g.g), softLight(a.b, g.b));
  }
  gl_FragColor = vec4(r * uIntensity + a * (1.0 - uIntensity), 1.0);
}
)";

const char kSobelColorEdge[] = "precision highp float;\n" NEIGHBOURS SOBEL R"(
uniform float uEdgeStrength;
uniform float uWeightFactor;
void main() {
  vec4 gx = sobelX(uWeightFactor), gy = sobelY(uWeightFactor);
  gl_FragColor = vec4(sqrt(gx.rgb * gx.rgb + gy.rgb * gy.rgb) * uEdgeStrength, 1.0);
}
)";

const char kSketch[] = "precision highp float;\n" NEIGHBOURS SOBEL R"(
uniform float uEdgeStrength;
void main() {
  float v = 1.0 - sobel(2.0) * uEdgeStrength;
  gl_FragColor = vec4(v, v, v, 1.0);
}
)";

const char kToon[] = "precision highp float;\n" NEIGHBOURS SOBEL R"(
uniform float uThreshold;
uniform float uQuantizationLevels;
void main() {
  vec4 c = at(0.0, 0.0);
  float q = uQuantizationLevels;
  vec3 rgb = sobel(2.0) < uThreshold ? floor(c.rgb * q + 0.5) / q : vec3(0.0);
  gl_FragColor = vec4(rgb, c.a);
}
)";

const char kGaussianBlurPosition[] = "precision highp float;\n" NINE_TAP R"(
uniform sampler2D uTexture0;
uniform float uTexelWidthOffset;
uniform float uTexelHeightOffset;
uniform float uAspectRatio;
uniform vec2 uBlurCenter;
uniform float uBlurRadius;
varying vec2 vTexCoord;
void main() {
  vec2 p = vec2(vTexCoord.x, vTexCoord.y * uAspectRatio + 0.5 - 0.5 * uAspectRatio);
  if (distance(uBlurCenter, p) >= uBlurRadius) {
    gl_FragColor = texture2D(uTexture0, vTexCoord);
    return;
  }
  vec2 o = vec2(uTexelWidthOffset, uTexelHeightOffset);
  vec4 sum = vec4(0.0);
  for (int i = 0; i < 9; ++i) sum += tap(i) * texture2D(uTexture0, vTexCoord + float(i - 4) * o);
  gl_FragColor = sum;
}
)";

const char kVignette[] = "precision highp float;\n" SMOOTH R"(
uniform sampler2D uTexture0;
uniform vec2 uVignetteCenter;
uniform vec3 uVignetteColor;
uniform float uVignetteStart;
uniform float uVignetteEnd;
varying vec2 vTexCoord;
void main() {
  vec4 c = texture2D(uTexture0, vTexCoord);
  float p = smoothEdge(uVignetteStart, uVignetteEnd, distance(vTexCoord, uVignetteCenter));
  gl_FragColor = vec4(mix(c.rgb, uVignetteColor, p), c.a);
}
)";

const char kRandNoise[] = R"(precision highp float;
uniform sampler2D uTexture0;
uniform float uIntensity;
uniform float uTime;
varying vec2 vTexCoord;
void main() {
  vec4 c = texture2D(uTexture0, vTexCoord);
  float n = fract(sin(dot(vTexCoord + uTime, vec2(12.9898, 78.233))) * 43758.55);
  gl_FragColor = vec4(c.rgb + uIntensity * (n - n / 2.0), 1.0);
}
)";

const char kNoiseCrt[] = R"(precision highp float;
uniform sampler2D uTexture0;
uniform sampler2D uTexture1;
uniform float uOffset;
varying vec2 vTexCoord;
void main() {
  vec3 n = texture2D(uTexture1, vec2(0.0, vTexCoord.y + uOffset)).rgb;
  float o = 0.04 * n.r;
  vec3 c;
  c.r = texture2D(uTexture0, vTexCoord * 0.99 + 0.005 + o).r;
  c.g = texture2D(uTexture0, vTexCoord + o).g;
  c.b = texture2D(uTexture0, vTexCoord * 1.01 - 0.005 + o).b;
  c = mix(c, n, 0.2);
  c = mix(c, vec3(0.8), sin(vTexCoord.y * 1000.0) / 5.0);
  gl_FragColor = vec4(c, 1.0);
}
)";

const char kNoiseTv0[] = "precision highp float;\n" SMOOTH R"(
uniform sampler2D uTexture0;
uniform sampler2D uTexture1;
uniform vec2 uResolution;
uniform float uTime;
uniform float uScale;
varying vec2 vTexCoord;
float N(vec2 p) { return texture2D(uTexture1, mod(p, 1.0)).r; }
vec3 toYiq(vec3 c) {
  return vec3(dot(c, vec3(0.299, 0.587, 0.114)), dot(c, vec3(0.596, -0.274, -0.322)), dot(c, vec3(0.211, -0.523, 0.312)));
}
vec3 fromYiq(vec3 c) {
  return vec3(c.x + 0.956 * c.y + 0.621 * c.z, c.x - 0.272 * c.y - 0.647 * c.z, c.x - 1.106 * c.y + 1.703 * c.z);
}
void main() {
  vec2 uv = vTexCoord * uScale;
  vec2 R = uResolution / uScale;
  float T = uTime;
  float x = uv.x + 2.0 * (N(vec2(uv.y / 10.0, T / 10.0)) - 0.5) / R.x + 2.0 * (N(vec2(uv.y, 10.0 * T)) - 0.5) / R.x;
  float tc = smoothEdge(0.9, 0.96, sin(8.0 * uv.y - 3.769912 * (T + 0.14 * N(vec2(0.67 * T, 0.59 * T)))));
  float tn = smoothEdge(0.3, 1.0, N(vec2(4.77 * uv.y, T)));
  x -= 8.0 * tc * tn / R.x;
  float s = smoothEdge(6.0 / R.y, 0.0, uv.y);
  float y = uv.y + 0.3 * s;
  x += 24.0 * s * (N(vec2(100.0 * uv.y, 10.0 * T)) - 0.5) / R.x;
  vec3 col = vec3(0.1);
  if (x >= 0.0 && x <= 1.0 && y >= 0.0 && y <= 1.0) {
    float luma = toYiq(texture2D(uTexture0, vec2(x, y)).rgb).x;
    vec3 chroma = toYiq(texture2D(uTexture0, vec2(x - 3.0 / R.x, y)).rgb);
    col = fromYiq(vec3(luma, chroma.yz));
  }
  if (tn * (0.3 + 0.7 * tc) > 0.29) {
    vec2 p = (vec2(x, y) + vec2(N(vec2(y, T)), 0.0)) * vec2(0.1, 1.0);
    float a = N(p), b = N(p + vec2(1.0 / R.x, 0.0));
    if (b < a) col = mix(col, vec3(2.0), pow(a, 5.0));
  }
  col = mix(col, col.gbr, 0.4 * s) * (1.0 + 0.1 * smoothEdge(0.4, 0.6, N(vec2(0.0, 0.01 * (uv.y + 0.2 * T)))));
  col *= 0.9 + 0.1 * texture2D(uTexture1, mod(vec2(x, y) + T * vec2(5.97, 4.45), 1.0)).rgb;
  gl_FragColor = vec4(clamp(col, 0.0, 1.0), 1.0);
}
)";

const char kNoiseTv1[] = R"(precision highp float;
uniform sampler2D uTexture0;
uniform float uScale;
varying vec2 vTexCoord;
void main() { gl_FragColor = texture2D(uTexture0, vTexCoord / uScale); }
)";

// Nine entries: reds, yellows, greens, cyans, blues, magentas, whites,
// neutrals, blacks. A pixel belongs to a colour range by how far its
// largest channel stands above the middle one (reds: red largest, yellows:
// blue smallest, ...), to whites, neutrals and blacks by its lightness. The
// cyan, magenta and yellow adjustments take ink from red, green and blue;
// black takes it from all three. Absolute mode moves the channel by the
// adjustment; relative mode by the adjustment times the ink already there.
const char kSelectiveColor[] = R"(precision highp float;
uniform sampler2D uTexture0;
uniform int uIsAbsolute;
uniform int uDefined[9];
uniform float uCyan[9];
uniform float uMagenta[9];
uniform float uYellow[9];
uniform float uBlack[9];
varying vec2 vTexCoord;
float amountOf(int i, vec3 c, float mx, float mid, float mn) {
  if (i == 0) return c.r == mx ? mx - mid : 0.0;
  if (i == 1) return c.b == mn ? mid - mn : 0.0;
  if (i == 2) return c.g == mx ? mx - mid : 0.0;
  if (i == 3) return c.r == mn ? mid - mn : 0.0;
  if (i == 4) return c.b == mx ? mx - mid : 0.0;
  if (i == 5) return c.g == mn ? mid - mn : 0.0;
  if (i == 6) return mn > 0.5 ? 2.0 * (mn - 0.5) : 0.0;
  if (i == 7) return clamp(1.0 - (abs(mx - 0.5) + abs(mn - 0.5)), 0.0, 1.0);
  return mx < 0.5 ? 2.0 * (0.5 - mx) : 0.0;
}
void main() {
  vec4 c = texture2D(uTexture0, vTexCoord);
  float mx = max(c.r, max(c.g, c.b));
  float mn = min(c.r, min(c.g, c.b));
  float mid = c.r + c.g + c.b - mx - mn;
  vec3 ink = vec3(0.0);
  for (int i = 0; i < 9; ++i) {
    if (uDefined[i] == 0) continue;
    float amount = amountOf(i, c.rgb, mx, mid, mn);
    if (amount <= 0.0) continue;
    vec3 adjust = vec3(uCyan[i], uMagenta[i], uYellow[i]) + uBlack[i];
    ink += amount * (uIsAbsolute != 0 ? adjust : adjust * (1.0 - c.rgb));
  }
  gl_FragColor = vec4(clamp(c.rgb - ink, 0.0, 1.0), c.a);
}
)";

const char kMattingBlend[] = R"(precision highp float;
uniform sampler2D uTexture0;
uniform sampler2D uTexture1;
uniform sampler2D uTexture2;
uniform float uOpacity;
uniform int uMattingBlendMode;
varying vec2 vTexCoord;
varying vec2 vBlendTexCoord;
void main() {
  float a = texture2D(uTexture2, vTexCoord).a * uOpacity;
  vec3 frame = texture2D(uTexture1, vBlendTexCoord).rgb;
  vec3 person = texture2D(uTexture0, vTexCoord).rgb;
  vec3 rgb;
  if (uMattingBlendMode == 0) {
    rgb = mix(frame, person, a);
  } else if (a > 0.49 && a < 0.51) {
    rgb = vec3(1.0);
  } else {
    rgb = a <= 0.49 ? frame : person;
  }
  gl_FragColor = vec4(rgb, 1.0);
}
)";

const char kRipple[] = R"(precision highp float;
uniform sampler2D uTexture0;
uniform float uPersent;
uniform float uTime;
uniform float uAmplitude;
uniform float uEnhancelight;
uniform float uRadius;
uniform vec2 uCenter;
uniform float uAspect;
varying vec2 vTexCoord;
void main() {
  vec4 c = texture2D(uTexture0, vTexCoord);
  float r0 = 0.01 + uPersent;
  float r1 = r0 + uRadius;
  float d = distance(vec2(vTexCoord.x * uAspect, vTexCoord.y), vec2(uCenter.x * uAspect, uCenter.y));
  if (d <= r0 || d >= r1 || uRadius <= 0.0) {
    gl_FragColor = c;
    return;
  }
  float k = clamp(1.0 - abs(d - 0.5 * (r0 + r1)) / (0.5 * uRadius), 0.0, 1.0);
  float w = k * k * (3.0 - 2.0 * k);
  vec2 moved = vec2(vTexCoord.x + sin(25.0 * vTexCoord.y + uAmplitude * uTime) / 20.0, vTexCoord.y);
  vec4 displaced = vec4(texture2D(uTexture0, moved).rgb * uEnhancelight, 1.0);
  gl_FragColor = w * displaced + (1.0 - w) * c;
}
)";

const char kStretchVertex[] = R"(attribute vec4 aPosition;
attribute vec4 aTextureCoord;
uniform float uThinX;
uniform float uThinY;
varying vec2 vTexCoord;
void main() {
  gl_Position = vec4(aPosition.x * uThinX, aPosition.y * uThinY, aPosition.z, aPosition.w);
  vTexCoord = aTextureCoord.xy;
}
)";

const char kCopy[] = SF_GLSL_COPY_FRAGMENT("highp", "uTexture0");

#define PIXELLATE                                                                                          \
    "vec2 cellCentre(vec2 uv) {\n"                                                                         \
    "  vec2 c = max(vec2(uFractionalWidthOfPixel, uFractionalWidthOfPixel / uAspectRatio), vec2(1e-6));\n" \
    "  return uv - mod(uv, c) + 0.5 * c;\n"                                                                \
    "}\n"

const char kPixellate[] = R"(precision highp float;
uniform sampler2D uTexture0;
uniform float uFractionalWidthOfPixel;
uniform float uAspectRatio;
varying vec2 vTexCoord;
)" PIXELLATE R"(
void main() { gl_FragColor = texture2D(uTexture0, cellCentre(vTexCoord)); }
)";

const char kPixellatePosition[] = R"(precision highp float;
uniform sampler2D uTexture0;
uniform float uFractionalWidthOfPixel;
uniform float uAspectRatio;
uniform vec2 uPixelateCenter;
uniform float uPixelateRadius;
varying vec2 vTexCoord;
)" PIXELLATE R"(
void main() {
  vec2 p = vec2(vTexCoord.x, vTexCoord.y * uAspectRatio);
  bool inside = distance(uPixelateCenter, p) < uPixelateRadius;
  gl_FragColor = texture2D(uTexture0, inside ? cellCentre(vTexCoord) : vTexCoord);
}
)";

const char kPolarPixellate[] = R"(precision highp float;
uniform sampler2D uTexture0;
uniform vec2 uCenter;
uniform vec2 uPixelSize;
uniform float uAspect;
varying vec2 vTexCoord;
void main() {
  vec2 s = vec2(uAspect, 1.0);
  vec2 c = 2.0 * uCenter * s - s;
  vec2 n = 2.0 * vTexCoord * s - s - c;
  float r = length(n);
  float phi = abs(n.x) <= 1e-8 * abs(n.y) ? sign(n.y) * 1.5707963 : atan(n.y, n.x);
  vec2 size = max(uPixelSize, vec2(1e-6));
  float rq = r - mod(r, size.x) + 0.03;
  float pq = phi - mod(phi, size.y);
  vec2 m = vec2(rq * cos(pq), rq * sin(pq)) + c;
  gl_FragColor = texture2D(uTexture0, (m / s) / 2.0 + 0.5);
}
)";

// The middle half of the input, mirrored about the centre line: the left
// half of the output shows the input uOffset further right, the right half
// the same columns reversed.
const char kMirror0Vertex[] = R"(attribute vec4 aPosition;
attribute vec4 aTextureCoord;
varying vec2 vTexCoord;
varying float vSide;
void main() {
  gl_Position = aPosition;
  vTexCoord = aTextureCoord.xy;
  vSide = aPosition.x;
}
)";

const char kMirror0[] = R"(precision highp float;
uniform sampler2D uTexture0;
varying vec2 vTexCoord;
varying float vSide;
void main() {
  float u = vSide < 0.0 ? vTexCoord.x : 1.0 - vTexCoord.x;
  gl_FragColor = texture2D(uTexture0, vec2(u, vTexCoord.y));
}
)";

const char kShakeVertex[] = R"(attribute vec4 aPosition;
attribute vec4 aTextureCoord;
uniform mat4 uMVP;
uniform int uIsMirror;
varying vec2 vTexCoord;
void main() {
  gl_Position = uMVP * aPosition;
  vTexCoord = uIsMirror == 1 ? vec2(1.0 - aTextureCoord.x, aTextureCoord.y) : aTextureCoord.xy;
}
)";

const char kShake[] = R"(precision highp float;
uniform sampler2D uTextureIn;
uniform vec2 uRedOffset;
uniform vec2 uGreenOffset;
uniform vec2 uBlueOffset;
uniform float uIntensityChangeSpeed;
uniform float uIntensity;
varying vec2 vTexCoord;
void main() {
  vec4 o = texture2D(uTextureIn, vTexCoord);
  vec4 split = vec4(texture2D(uTextureIn, vTexCoord + uRedOffset).r, texture2D(uTextureIn, vTexCoord + uGreenOffset).g,
                    texture2D(uTextureIn, vTexCoord + uBlueOffset).b, 1.0);
  float I = uIntensity, p = uIntensityChangeSpeed;
  gl_FragColor = ((1.0 - I) + I * (1.0 - p)) * o + p * I * split;
}
)";

const char kShakeNoise[] = R"(precision highp float;
uniform sampler2D uTexture0;
uniform float uVibration;
uniform float uVibrationX;
uniform float uVibrationY;
uniform float uAmplitude;
varying vec2 vTexCoord;
void main() {
  float k = uVibration * uAmplitude;
  vec2 uv = vTexCoord + vec2(uVibration * uVibrationX * k, uVibration * uVibrationY * k);
  gl_FragColor = vec4(texture2D(uTexture0, uv).rgb, 1.0);
}
)";

const char kPhantom[] = R"(precision highp float;
uniform sampler2D uTexture0;
uniform sampler2D uTexture1;
uniform sampler2D uTexture2;
uniform sampler2D uTexture3;
uniform sampler2D uTexture4;
uniform sampler2D uTexture5;
uniform sampler2D uTexture6;
uniform sampler2D uTexture7;
uniform float uIntensity;
varying vec2 vTexCoord;
void main() {
  vec3 sum = texture2D(uTexture1, vTexCoord).rgb + texture2D(uTexture2, vTexCoord).rgb +
             texture2D(uTexture3, vTexCoord).rgb + texture2D(uTexture4, vTexCoord).rgb +
             texture2D(uTexture5, vTexCoord).rgb + texture2D(uTexture6, vTexCoord).rgb +
             texture2D(uTexture7, vTexCoord).rgb;
  vec3 c = texture2D(uTexture0, vTexCoord).rgb;
  gl_FragColor = vec4((1.0 - uIntensity) * c + uIntensity * 0.1428571 * sum, 1.0);
}
)";

const char kPhantomBlend[] = R"(precision highp float;
uniform sampler2D uTexture0;
uniform sampler2D uTexture1;
uniform sampler2D uTexture2;
uniform sampler2D uTexture3;
uniform sampler2D uTexture4;
uniform sampler2D uTexture5;
uniform sampler2D uTexture6;
uniform sampler2D uTexture7;
uniform sampler2D uTexture8;
uniform sampler2D uTexture9;
uniform sampler2D uTexture10;
uniform sampler2D uTexture11;
uniform sampler2D uTexture12;
uniform sampler2D uTexture13;
uniform sampler2D uTexture14;
uniform sampler2D uTexture15;
uniform float uIntensity;
varying vec2 vTexCoord;
void main() {
  vec3 sum = texture2D(uTexture1, vTexCoord).rgb + texture2D(uTexture2, vTexCoord).rgb +
             texture2D(uTexture3, vTexCoord).rgb + texture2D(uTexture4, vTexCoord).rgb +
             texture2D(uTexture5, vTexCoord).rgb + texture2D(uTexture6, vTexCoord).rgb +
             texture2D(uTexture7, vTexCoord).rgb + texture2D(uTexture8, vTexCoord).rgb +
             texture2D(uTexture9, vTexCoord).rgb + texture2D(uTexture10, vTexCoord).rgb +
             texture2D(uTexture11, vTexCoord).rgb + texture2D(uTexture12, vTexCoord).rgb +
             texture2D(uTexture13, vTexCoord).rgb + texture2D(uTexture14, vTexCoord).rgb +
             texture2D(uTexture15, vTexCoord).rgb;
  vec3 c = texture2D(uTexture0, vTexCoord).rgb;
  gl_FragColor = vec4((1.0 - uIntensity) * c + uIntensity * 0.06666667 * sum, 1.0);
}
)";

const char kSoulBlend[] = R"(precision highp float;
uniform sampler2D uTexture0;
uniform sampler2D uTexture1;
uniform float uIntensity;
varying vec2 vTexCoord;
void main() {
  gl_FragColor = texture2D(uTexture1, vTexCoord) * uIntensity + texture2D(uTexture0, vTexCoord) * (1.0 - uIntensity);
}
)";

const char kPaintTexVertex[] = R"(attribute vec4 aPosition;
attribute vec4 aTextureCoord;
uniform mat4 uMVP;
varying vec2 vTexCoord;
void main() {
  gl_Position = uMVP * vec4(aPosition.xyz, 1.0);
  vTexCoord = aTextureCoord.xy;
}
)";

const char kPaintTex[] = R"(precision highp float;
uniform sampler2D uTexture;
uniform vec4 uColor;
uniform int uClearMode;
varying vec2 vTexCoord;
void main() {
  vec3 rgb = uClearMode == 1 ? vec3(0.0) : uColor.rgb;
  gl_FragColor = vec4(rgb, texture2D(uTexture, vTexCoord).a);
}
)";

// The face reshaping runs per grid vertex: c is the vertex's texture
// coordinate with x scaled by the aspect ratio; each step pulls c along a
// move vector with a linear falloff measured from the c the step before
// left; the eyes scale c about their centres.
const char kOVFaceLiftingVertex[] = R"(attribute vec4 aPosition;
attribute vec4 aTextureCoord;
uniform float uAspectRatio;
uniform float uRadius[3];
uniform vec2 uMoveVector[6];
uniform vec2 uFacePoint[106];
uniform float uIntensity[3];
uniform float uCosvalue;
uniform float uSinvalue;
uniform float uBigEyePow;
varying vec2 vTexCoord;
float falloff(float d, float r) { return r > 0.0 ? clamp(1.0 - d / r, 0.0, 1.0) : 0.0; }
vec2 turn(vec2 v) { return vec2((v.x * uCosvalue - v.y * uSinvalue) * 0.25, v.x * uSinvalue + v.y * uCosvalue); }
vec2 eye(vec2 c, vec2 centre, float d) {
  if (d >= uRadius[2] || uRadius[2] <= 0.0) return c;
  float w = (clamp(pow(d / uRadius[2], uBigEyePow), 0.001, 1.0) - 1.0) * uIntensity[2] + 1.0;
  return centre + (c - centre) * w;
}
void main() {
  gl_Position = aPosition;
  vec2 c = vec2(uAspectRatio * aTextureCoord.x, aTextureCoord.y);
  vec2 nose = uFacePoint[46];
  if (nose.x > 0.03 && nose.y > 0.03) {
    if (uIntensity[0] > 0.0) {
      c += uIntensity[0] * uMoveVector[0] * falloff(distance(c, uFacePoint[8]), uRadius[0]);
      c += uIntensity[0] * uMoveVector[1] * falloff(distance(c, uFacePoint[24]), uRadius[0]);
      c += uIntensity[0] * uMoveVector[2] * falloff(distance(c, uFacePoint[12]), 0.6 * uRadius[0]);
      c += uIntensity[0] * uMoveVector[3] * falloff(distance(c, uFacePoint[20]), 0.6 * uRadius[0]);
    }
    if (uIntensity[1] > 0.0) {
      c += uIntensity[1] * uMoveVector[4] * falloff(distance(turn(c), turn(uFacePoint[1])), uRadius[1]);
      c += uIntensity[1] * uMoveVector[5] * falloff(distance(turn(c), turn(uFacePoint[31])), uRadius[1]);
    }
    if (uIntensity[2] > 0.0) {
      float d74 = distance(c, uFacePoint[74]);
      float d77 = distance(c, uFacePoint[77]);
      c = eye(c, uFacePoint[74], d74);
      c = eye(c, uFacePoint[77], d77);
    }
  }
  vTexCoord = vec2(c.x / uAspectRatio, c.y);
}
)";

const char kOVFaceLifting[] = SF_GLSL_COPY_FRAGMENT("highp", "uInputImageTexture");

// Pupils: combine mode adds the two pupil layers and scales their alpha;
// otherwise the layer is blended into the frame inside the eye mask,
// except on the side of a closed eye.
const char kPupilDraw[] = R"(precision highp float;
uniform sampler2D uTexture0;
uniform sampler2D uTexture1;
uniform sampler2D uTexture2;
uniform int uIsCombinePupils;
uniform int uBlendMode;
uniform int uIsLeftEyeClose;
uniform int uIsRightEyeClose;
uniform float uIntensity;
uniform float uEyesCenterX;
varying vec2 vTexCoord;
float blendOne(int mode, float a, float b) {
  if (mode == 0) return b;
  if (mode == 1) return max(a + b - 1.0, 0.0);
  if (mode == 2) return a * b;
  if (mode == 3) return a < 0.5 ? 2.0 * a * b : 1.0 - 2.0 * (1.0 - a) * (1.0 - b);
  if (mode == 4) return b < 0.5 ? 2.0 * a * b + a * a * (1.0 - 2.0 * b) : sqrt(a) * (2.0 * b - 1.0) + 2.0 * a * (1.0 - b);
  if (mode == 5) return b < 0.5 ? 2.0 * a * b : 1.0 - 2.0 * (1.0 - a) * (1.0 - b);
  if (mode == 6) return clamp(a + 2.0 * b - 1.0, 0.0, 1.0);
  if (mode == 7) return 1.0 - (1.0 - a) * (1.0 - b);
  if (mode == 8) return b == 0.0 ? 0.0 : max(1.0 - (1.0 - a) / b, 0.0);
  return a;
}
void main() {
  vec4 A = texture2D(uTexture0, vTexCoord);
  vec4 B = texture2D(uTexture1, vTexCoord);
  if (uIsCombinePupils == 1) {
    gl_FragColor = vec4(A.rgb + B.rgb, (A.a + B.a) * uIntensity);
    return;
  }
  vec4 M = texture2D(uTexture2, vTexCoord);
  bool shut = (uIsLeftEyeClose == 1 && vTexCoord.x <= uEyesCenterX) ||
              (uIsRightEyeClose == 1 && vTexCoord.x >= uEyesCenterX);
  if (shut || M.a == 0.0) {
    gl_FragColor = A;
    return;
  }
  vec3 r = vec3(blendOne(uBlendMode, A.r, B.r), blendOne(uBlendMode, A.g, B.g), blendOne(uBlendMode, A.b, B.b));
  gl_FragColor = vec4(mix(A.rgb, r, B.a), 1.0);
}
)";

// Blur inside a mask: from a masked pixel the walk goes out both ways while
// both sides are still inside the mask, at most 19 texels.
const char kMaskBlur[] = R"(precision highp float;
uniform sampler2D uTexture0;
uniform sampler2D uTexture1;
uniform vec2 uDirection;
uniform int uStep;
varying vec2 vTexCoord;
void main() {
  vec4 c = texture2D(uTexture0, vTexCoord);
  if (texture2D(uTexture1, vTexCoord).a <= 0.0) {
    gl_FragColor = c;
    return;
  }
  int step = uStep < 1 ? 1 : uStep;
  vec4 sum = c;
  float count = 1.0;
  int i = 1;
  for (int k = 0; k < 20; ++k) {
    if (i >= 20) break;
    vec2 o = float(i) * uDirection;
    if (texture2D(uTexture1, vTexCoord - o).a <= 0.0 || texture2D(uTexture1, vTexCoord + o).a <= 0.0) break;
    sum += texture2D(uTexture0, vTexCoord - o) + texture2D(uTexture0, vTexCoord + o);
    count += 2.0;
    i += step;
  }
  gl_FragColor = sum / count;
}
)";

const char kMaskBlurNoLoop[] = R"(precision highp float;
uniform sampler2D uTexture0;
uniform sampler2D uTexture1;
uniform vec2 uDirection;
varying vec2 vTexCoord;
void main() {
  vec4 c = texture2D(uTexture0, vTexCoord);
  if (texture2D(uTexture1, vTexCoord).a <= 0.0) {
    gl_FragColor = c;
    return;
  }
  vec4 sum = c;
  float count = 1.0;
  for (int k = 0; k < 5; ++k) {
    vec2 o = float(1 + 4 * k) * uDirection;
    if (texture2D(uTexture1, vTexCoord - o).a <= 0.0 || texture2D(uTexture1, vTexCoord + o).a <= 0.0) break;
    sum += texture2D(uTexture0, vTexCoord - o) + texture2D(uTexture0, vTexCoord + o);
    count += 2.0;
  }
  gl_FragColor = sum / count;
}
)";

// The exchanged faces with the target's low frequencies: swapped + blurred
// input - blurred swapped, mixed in by the swap's and the mask's alpha.
const char kMaskBlend[] = R"(precision highp float;
uniform sampler2D uTexture0;
uniform sampler2D uTexture1;
uniform sampler2D uTexture2;
uniform sampler2D uTexture3;
uniform sampler2D uTexture4;
uniform float uOpacity;
varying vec2 vTexCoord;
void main() {
  vec4 S = texture2D(uTexture0, vTexCoord);
  vec4 I = texture2D(uTexture3, vTexCoord);
  if (S.a <= 0.0) {
    gl_FragColor = vec4(I.rgb, 1.0);
    return;
  }
  vec3 K = clamp(S.rgb + texture2D(uTexture2, vTexCoord).rgb - texture2D(uTexture1, vTexCoord).rgb, 0.0, 1.0);
  float m = S.a * texture2D(uTexture4, vTexCoord).a * uOpacity;
  gl_FragColor = vec4(mix(I.rgb, K, m), 1.0);
}
)";

// The face layer's colour moved towards the frame's in normalised L*a*b*:
// lightness shifted by the mean difference, chroma taken from the frame,
// both by 1 - the mask's green; blended by the mask's red.
const char kRgb2Lab[] = R"(precision highp float;
uniform sampler2D uInputFaceTexture;
uniform sampler2D uMaskTexture;
uniform sampler2D uDestFaceTexture;
uniform float uOpacity;
uniform float uMeanLightness;
varying vec2 vTexCoord;
float toLinear(float c) { return c > 0.04045 ? pow((c + 0.055) / 1.055, 2.4) : c / 12.92; }
float toSrgb(float c) { return c > 0.0031308 ? 1.055 * pow(max(c, 0.0), 1.0 / 2.4) - 0.055 : 12.92 * c; }
float f(float t) { return t > 0.008856 ? pow(max(t, 0.0), 1.0 / 3.0) : 7.787 * t + 0.137931; }
float fInverse(float v) { return v > 0.206897 ? v * v * v : (v - 0.137931) / 7.787; }
vec3 lab(vec3 rgb) {
  vec3 l = vec3(toLinear(rgb.r), toLinear(rgb.g), toLinear(rgb.b)) * 100.0;
  vec3 xyz = vec3(dot(l, vec3(0.4124, 0.3576, 0.1805)), dot(l, vec3(0.2126, 0.7152, 0.0722)),
                  dot(l, vec3(0.0193, 0.1192, 0.9505))) / vec3(95.047, 100.0, 108.883);
  float fx = f(xyz.x), fy = f(xyz.y), fz = f(xyz.z);
  return vec3((116.0 * fy - 16.0) / 100.0, 500.0 * (fx - fy) / 254.0 + 0.5, 200.0 * (fy - fz) / 254.0 + 0.5);
}
vec3 rgb(vec3 n) {
  float fy = (n.x * 100.0 + 16.0) / 116.0;
  float fx = fy + (n.y - 0.5) * 254.0 / 500.0;
  float fz = fy - (n.z - 0.5) * 254.0 / 200.0;
  vec3 xyz = vec3(fInverse(fx) * 0.95047, fInverse(fy), fInverse(fz) * 1.08883);
  vec3 l = vec3(dot(xyz, vec3(3.2406, -1.5372, -0.4986)), dot(xyz, vec3(-0.9689, 1.8758, 0.0415)),
                dot(xyz, vec3(0.0557, -0.2040, 1.0570)));
  return vec3(toSrgb(l.r), toSrgb(l.g), toSrgb(l.b));
}
void main() {
  vec4 S = texture2D(uInputFaceTexture, vTexCoord);
  vec4 D = texture2D(uDestFaceTexture, vTexCoord);
  vec4 K = texture2D(uMaskTexture, vTexCoord);
  if (S.a <= 0.0) {
    gl_FragColor = D;
    return;
  }
  vec3 s = lab(S.rgb), d = lab(D.rgb);
  float t = 1.0 - K.g;
  vec3 n = clamp(vec3(s.x + t * uMeanLightness, t * d.yz + (1.0 - t) * s.yz), 0.0, 1.0);
  gl_FragColor = vec4(mix(D.rgb, rgb(n), K.r * uOpacity), D.a);
}
)";

// Textured meshes whose alpha comes from a separate texture (its red).
const char kMesh3dTexEtc1Vertex[] = R"(attribute vec3 aPosition;
attribute vec2 aTextureCoord;
uniform mat4 uMVP;
uniform int uIsMirror;
varying vec2 vTextureCoord;
void main() {
  gl_Position = uMVP * vec4(aPosition, 1.0);
  vTextureCoord = uIsMirror == 1 ? vec2(1.0 - aTextureCoord.x, aTextureCoord.y) : aTextureCoord;
}
)";

const char kMesh3dTexEtc1[] = R"(precision highp float;
uniform sampler2D uTexture;
uniform sampler2D uTexture_a;
uniform vec4 uColor;
varying vec2 vTextureCoord;
void main() {
  vec4 c = vec4(texture2D(uTexture, vTextureCoord).rgb, texture2D(uTexture_a, vTextureCoord).r);
  gl_FragColor = c * uColor;
}
)";

const ShaderPassSource kPasses[] = {
    {"motionblur_pass", kPlainPassVertex, kMotionBlur},
    {"spiralblur_pass", kPlainPassVertex, kSpiralBlur},
    {"zoomblur_pass", kPlainPassVertex, kZoomBlur},
    {"translationblur_pass", kPlainPassVertex, kTranslationBlur},
    {"boxblur_pass", kPlainPassVertex, kBoxBlur},
    {"unsharpmask_pass", kPlainPassVertex, kUnsharpMask},
    {"softglowblend_pass", kPlainPassVertex, kSoftGlowBlend},
    {"sobelcoloredge_pass", kPlainPassVertex, kSobelColorEdge},
    {"sketch_pass", kPlainPassVertex, kSketch},
    {"toon_pass", kPlainPassVertex, kToon},
    {"gaussianblurposition_pass", kPlainPassVertex, kGaussianBlurPosition},
    {"vignette_pass", kPlainPassVertex, kVignette},
    {"randnoise_pass", kPlainPassVertex, kRandNoise},
    {"noise_crt_pass", kPlainPassVertex, kNoiseCrt},
    {"noisetv_pass0", kPlainPassVertex, kNoiseTv0},
    {"noisetv_pass1", kPlainPassVertex, kNoiseTv1},
    {"selectivecolor_pass", kPlainPassVertex, kSelectiveColor},
    {"mattingblend_pass", kBlendPassVertex, kMattingBlend},
    {"ripple_pass", kPlainPassVertex, kRipple},
    {"stretchdistortion_pass", kStretchVertex, kCopy},
    {"pixellate_pass", kPlainPassVertex, kPixellate},
    {"pixellateposition_pass", kPlainPassVertex, kPixellatePosition},
    {"polarpixellate_pass", kPlainPassVertex, kPolarPixellate},
    {"mirror0_pass", kMirror0Vertex, kMirror0},
    {"shake_pass", kShakeVertex, kShake},
    {"shakenoise_pass", kPlainPassVertex, kShakeNoise},
    {"phantom_pass", kPlainPassVertex, kPhantom},
    {"phantomblend_pass", kPlainPassVertex, kPhantomBlend},
    {"soulblend_pass", kPlainPassVertex, kSoulBlend},
    {"paint_tex_pass", kPaintTexVertex, kPaintTex},
    {"ovfacelifting_opt_pass", kOVFaceLiftingVertex, kOVFaceLifting},
    {"pupil_draw_pass", kPlainPassVertex, kPupilDraw},
    {"maskblur_pass", kPlainPassVertex, kMaskBlur},
    {"maskblur_noloop_pass", kPlainPassVertex, kMaskBlurNoLoop},
    {"maskblend_pass", kPlainPassVertex, kMaskBlend},
    {"rgb2lab_pass", kPlainPassVertex, kRgb2Lab},
    {"mesh3d_tex_etc1_pass", kMesh3dTexEtc1Vertex, kMesh3dTexEtc1},
};

}  // namespace

void ProvideCataloguePasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        ProvideFilterPasses();
        ProvideShaderPassSources(kPasses);
    });
}

}  // namespace SaffraFilter
