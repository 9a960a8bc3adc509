#include "effects/render/ShaderPasses.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "effects/render/ShaderPassGlsl.h"

namespace SaffraFilter {

namespace {

// Sources are written in the GLSL ES dialect of the catalogue; Program
// rewrites them for desktop GL before compiling.

const char kErrorFragment[] = R"(precision mediump float;
void main() { gl_FragColor = vec4(0.0, 0.0, 1.0, 1.0); }
)";

// BT.709 full range; the chroma plane is a luminance-alpha texture, so U is
// in red and V in alpha.
const char kNv12Fragment[] = R"(precision mediump float;
uniform sampler2D uTextureY;
uniform sampler2D uTextureUV;
varying vec2 vTexCoord;
void main() {
  float y = texture2D(uTextureY, vTexCoord).r;
  vec4 uv = texture2D(uTextureUV, vTexCoord);
  float u = uv.r - 0.5;
  float v = uv.a - 0.5;
  gl_FragColor = vec4(y + 1.57481 * v, y - 0.18732 * u - 0.46813 * v, y + 1.8556 * u, 1.0);
}
)";

const char kMirrorVertex[] = R"(attribute vec4 aPosition;
attribute vec4 aTextureCoord;
uniform int uHorizontally;
uniform int uVertically;
varying vec2 vTexCoord;
void main() {
  gl_Position = aPosition;
  vec2 t = aTextureCoord.xy;
  if (uHorizontally == 1) t.x = 1.0 - t.x;
  if (uVertically == 1) t.y = 1.0 - t.y;
  vTexCoord = t;
}
)";

const char kSwapFragment[] = R"(precision mediump float;
uniform sampler2D uTexture0;
varying vec2 vTexCoord;
void main() {
  vec4 c = texture2D(uTexture0, vTexCoord);
  gl_FragColor = vec4(c.b, c.g, c.r, 1.0);
}
)";

const char kCompositeFragment[] = R"(precision mediump float;
uniform sampler2D uTexture0;
uniform sampler2D uTexture1;
uniform float uRatio;
uniform int uIsVertical;
varying vec2 vTexCoord;
void main() {
  float t = uIsVertical == 0 ? vTexCoord.x : vTexCoord.y;
  gl_FragColor = t < uRatio ? texture2D(uTexture0, vTexCoord) : texture2D(uTexture1, vTexCoord);
}
)";

// Textured legacy meshes (through the glyph quads' vertex stage): the
// texture "uTexture" tinted by "uColor".
const char kMesh3dTexFragment[] = R"(precision mediump float;
uniform sampler2D uTexture;
uniform vec4 uColor;
varying vec2 vTextureCoord;
void main() { gl_FragColor = texture2D(uTexture, vTextureCoord) * uColor; }
)";

// Additive legacy particles and lines: an optional sprite-sheet cell chosen
// by time, scrolling by _OffsetSpeed, colour 2 × vertex × tint × texture ×
// uColor.
const char kParticleAddVertex[] = R"(attribute vec3 aPosition;
attribute vec4 aColor;
attribute vec2 aTextureCoord;
uniform mat4 uMVP;
uniform vec4 _Time;
uniform float _FrameCount;
uniform float _FrameX;
uniform float _FrameY;
uniform float _FrameRate;
uniform vec4 _OffsetSpeed;
varying vec4 vColor;
varying vec2 vTextureCoord;
void main() {
  gl_Position = uMVP * vec4(aPosition, 1.0);
  vColor = aColor;
  vec2 uv = aTextureCoord;
  int count = int(_FrameCount);
  if (count > 1) {
    int columns = int(_FrameX);
    int frame = int(_Time.y * _FrameRate);
    frame = frame - (frame / count) * count;
    int column = frame - (frame / columns) * columns;
    int row = frame / columns;
    uv = aTextureCoord * vec2(1.0 / _FrameX, 1.0 / _FrameY) + vec2(float(column) / _FrameX, float(row) / _FrameY);
  }
  vTextureCoord = uv + _OffsetSpeed.xy * _Time.y;
}
)";

const char kParticleAddFragment[] = R"(precision mediump float;
uniform sampler2D _MainTex;
uniform vec4 _TintColor;
uniform vec4 uColor;
varying vec4 vColor;
varying vec2 vTextureCoord;
void main() { gl_FragColor = 2.0 * vColor * _TintColor * texture2D(_MainTex, vTextureCoord) * uColor; }
)";

// Lit textured primitives: the normal through the model-view's upper 3×3;
// half the texel plus its diffuse share toward (0.5, 0, 1).
const char kMesh3dVertex[] = R"(attribute vec3 aPosition;
attribute vec3 aNormal;
attribute vec2 aTextureCoord;
uniform mat4 uModelViewMat;
uniform mat4 uProjMat;
varying vec3 vNormal;
varying vec2 vTextureCoord;
void main() {
  gl_Position = uProjMat * uModelViewMat * vec4(aPosition, 1.0);
  vNormal = mat3(uModelViewMat[0].xyz, uModelViewMat[1].xyz, uModelViewMat[2].xyz) * aNormal;
  vTextureCoord = aTextureCoord;
}
)";

const char kMesh3dFragment[] = R"(precision mediump float;
uniform sampler2D uTexture0;
varying vec3 vNormal;
varying vec2 vTextureCoord;
void main() {
  vec4 t = texture2D(uTexture0, vTextureCoord);
  float light = max(0.0, dot(normalize(vNormal), vec3(0.5, 0.0, 1.0)));
  gl_FragColor = vec4(0.5 * t.rgb + light * t.rgb, t.a);
}
)";

// Coloured line primitives.
const char kLinesVertex[] = R"(attribute vec3 aPosition;
attribute vec3 aColor;
uniform mat4 uMVP;
varying vec3 vColor;
void main() {
  gl_Position = uMVP * vec4(aPosition, 1.0);
  vColor = aColor;
}
)";

const char kLinesFragment[] = R"(precision mediump float;
varying vec3 vColor;
void main() { gl_FragColor = vec4(vColor, 1.0); }
)";

const char kPointVertex[] = R"(attribute vec4 aPosition;
uniform float uPointSize;
void main() {
  gl_Position = aPosition;
  gl_PointSize = uPointSize;
}
)";

const char kPointFragment[] = R"(precision mediump float;
uniform vec4 uColor;
void main() { gl_FragColor = uColor; }
)";

#define HSL_FUNCTIONS                                                                                            \
    "vec3 rgb2hsl(vec3 c) {\n"                                                                                   \
    "  float mx = max(c.r, max(c.g, c.b)); float mn = min(c.r, min(c.g, c.b)); float d = mx - mn;\n"             \
    "  float l = (mx + mn) / 2.0; if (d == 0.0) return vec3(0.0, 0.0, l);\n"                                     \
    "  float s = l < 0.5 ? d / (mx + mn) : d / (2.0 - mx - mn);\n"                                               \
    "  float dr = ((mx - c.r) / 6.0 + d / 2.0) / d; float dg = ((mx - c.g) / 6.0 + d / 2.0) / d;\n"              \
    "  float db = ((mx - c.b) / 6.0 + d / 2.0) / d; float h;\n"                                                  \
    "  if (c.r == mx) h = db - dg; else if (c.g == mx) h = 0.3333333 + dr - db; else h = 0.6666667 + dg - dr;\n" \
    "  if (h < 0.0) h += 1.0; if (h > 1.0) h -= 1.0; return vec3(h, s, l);\n"                                    \
    "}\n"                                                                                                        \
    "float hue2c(float p, float q, float t) {\n"                                                                 \
    "  if (t < 0.0) t += 1.0; if (t > 1.0) t -= 1.0;\n"                                                          \
    "  if (t < 0.1666667) return p + (q - p) * 6.0 * t; if (t < 0.5) return q;\n"                                \
    "  if (t < 0.6666667) return p + (q - p) * (0.6666667 - t) * 6.0; return p;\n"                               \
    "}\n"                                                                                                        \
    "vec3 hsl2rgb(vec3 h) {\n"                                                                                   \
    "  if (h.y == 0.0) return clamp(vec3(h.z), 0.0, 1.0);\n"                                                     \
    "  float q = h.z < 0.5 ? h.z * (1.0 + h.y) : h.z + h.y - h.z * h.y; float p = 2.0 * h.z - q;\n"              \
    "  vec3 c = vec3(hue2c(p, q, h.x + 0.3333333), hue2c(p, q, h.x), hue2c(p, q, h.x - 0.3333333));\n"           \
    "  return clamp(c, 0.0, 1.0);\n"                                                                             \
    "}\n"

// Every blend pass: B from the base, S from the blend texture, f(B, S) per
// mode, mixed in by the blend texture's alpha times the opacity. The dodges
// may exceed 1; only the stored colour is cut.
#define BLEND_FRAGMENT(body)                                                                 \
    "uniform sampler2D uTexture0;\n"                                                         \
    "uniform sampler2D uTexture1;\n"                                                         \
    "uniform float uOpacity;\n"                                                              \
    "varying vec2 vTexCoord;\n"                                                              \
    "varying vec2 vBlendTexCoord;\n" HSL_FUNCTIONS "vec3 blendColor(vec3 B, vec3 S) { " body \
    " }\n"                                                                                   \
    "void main() {\n"                                                                        \
    "  vec4 b = texture2D(uTexture0, vTexCoord);\n"                                          \
    "  vec4 s = texture2D(uTexture1, vBlendTexCoord);\n"                                     \
    "  vec3 f = blendColor(b.rgb, s.rgb);\n"                                                 \
    "  gl_FragColor = vec4(mix(b.rgb, f, s.a * uOpacity), 1.0);\n"                           \
    "}\n"

const char k_blend_normal_pass[] = BLEND_FRAGMENT("return S;");

const char k_blend_substract_pass[] = BLEND_FRAGMENT("return max(B + S - 1.0, 0.0);");

const char k_blend_multiply_pass[] = BLEND_FRAGMENT("return B * S;");

const char k_blend_overlay_pass[] = BLEND_FRAGMENT(
    "return vec3(B.r < 0.5 ? 2.0*B.r*S.r : 1.0 - 2.0*(1.0-B.r)*(1.0-S.r), B.g < 0.5 ? 2.0*B.g*S.g : 1.0 - 2.0*(1.0-B.g)*(1.0-S.g), B.b < 0.5 ? 2.0*B.b*S.b : 1.0 - 2.0*(1.0-B.b)*(1.0-S.b));");

const char k_blend_softlight_pass[] = BLEND_FRAGMENT(
    "vec3 lo = 2.0*B*S + B*B*(1.0 - 2.0*S); vec3 hi = sqrt(B)*(2.0*S - 1.0) + 2.0*B*(1.0 - S); return mix(lo, hi, step(0.5, S));");

const char k_blend_hardlight_pass[] =
    BLEND_FRAGMENT("vec3 lo = 2.0*S*B; vec3 hi = 1.0 - 2.0*(1.0 - S)*(1.0 - B); return mix(lo, hi, step(0.5, S));");

const char k_blend_linearlight_pass[] = BLEND_FRAGMENT("return clamp(B + 2.0*S - 1.0, 0.0, 1.0);");

const char k_blend_screen_pass[] = BLEND_FRAGMENT("return 1.0 - (1.0 - B)*(1.0 - S);");

const char k_blend_colorburn_pass[] = BLEND_FRAGMENT(
    "vec3 r; for (int i = 0; i < 3; ++i) r[i] = S[i] == 0.0 ? 0.0 : max(1.0 - (1.0 - B[i]) / S[i], 0.0); return r;");

const char k_blend_difference_pass[] = BLEND_FRAGMENT("return abs(S - B);");

const char k_blend_colordodge_pass[] =
    BLEND_FRAGMENT("vec3 r; for (int i = 0; i < 3; ++i) r[i] = S[i] == 1.0 ? 1.0 : B[i] / (1.0 - S[i]); return r;");

const char k_blend_lineardodge_pass[] = BLEND_FRAGMENT("return B + S;");

const char k_blend_hslcolor_pass[] =
    BLEND_FRAGMENT("vec3 b = rgb2hsl(B); vec3 s = rgb2hsl(S); return hsl2rgb(vec3(s.x, s.y, b.z));");

const char k_blend_hslhue_pass[] =
    BLEND_FRAGMENT("vec3 b = rgb2hsl(B); vec3 s = rgb2hsl(S); return hsl2rgb(vec3(s.x, b.y, b.z));");

const char k_blend_hslsaturate_pass[] =
    BLEND_FRAGMENT("vec3 b = rgb2hsl(B); vec3 s = rgb2hsl(S); return hsl2rgb(vec3(b.x, s.y, b.z));");

const char k_blend_hslluminosity_pass[] =
    BLEND_FRAGMENT("vec3 b = rgb2hsl(B); vec3 s = rgb2hsl(S); return hsl2rgb(vec3(b.x, b.y, s.z));");

const char k_blend_darken_pass[] = BLEND_FRAGMENT("return min(B, S);");

const char k_blend_darkencolor_pass[] = BLEND_FRAGMENT("return (B.r + B.g + B.b > S.r + S.g + S.b) ? S : B;");

const char k_blend_lighten_pass[] = BLEND_FRAGMENT("return max(B, S);");

const char k_blend_lightencolor_pass[] = BLEND_FRAGMENT("return (B.r + B.g + B.b > S.r + S.g + S.b) ? B : S;");

// Beauty, RGBA path. Step 1: horizontal window statistics of green.
const char kBeauty2Guided0[] = SF_GLSL_ROW_WINDOW_STATS("g", "g");

// Step 2: vertical statistics, self-guided filter, hard-light detail layer.
const char kBeauty2Guided1[] = R"(precision highp float;
uniform sampler2D uTexture0;
uniform float uBlurRadius;
uniform float uStep;
uniform float uEps;
uniform int uStrength;
varying vec2 vTexCoord;
void main() {
  int r = int(uBlurRadius);
  if (r < 1) r = 1;
  float m = 0.0;
  float m2 = 0.0;
  for (int k = 1 - r; k <= r - 1; ++k) {
    vec4 c = texture2D(uTexture0, vTexCoord + vec2(0.0, float(k) * uStep));
    m += c.r;
    m2 += c.g;
  }
  float n = float(2 * r - 1);
  m /= n;
  float v = m2 / n - m * m;
  float I = texture2D(uTexture0, vTexCoord).a;
  float a = clamp(v / (v + uEps), 0.0, 1.0);
  float q = a * I + (m - a * m);
  float h = I - q + 0.5;
  for (int i = 0; i < uStrength; ++i)
    h = h < 0.5 ? 2.0 * h * h : 1.0 - 2.0 * (1.0 - h) * (1.0 - h);
  float k = 1.0 + 0.17 * pow(I, 0.3);
  float t = clamp(I * k + h * (1.0 - k), 0.0, 1.0);
  float d = mix(I, mix(I, t, pow(I, 0.33)), pow(I, 0.39)) - I + 0.5;
  gl_FragColor = vec4(d, d, d, 1.0);
}
)";

#define GAUSS9(tex, off)                               \
    "  vec4 s = texture2D(" tex                        \
    ", vTexCoord) * 0.227027;\n"                       \
    "  s += texture2D(" tex ", vTexCoord - 1.0 * " off \
    ") * 0.1945946;\n"                                 \
    "  s += texture2D(" tex ", vTexCoord + 1.0 * " off \
    ") * 0.1945946;\n"                                 \
    "  s += texture2D(" tex ", vTexCoord - 2.0 * " off \
    ") * 0.1216216;\n"                                 \
    "  s += texture2D(" tex ", vTexCoord + 2.0 * " off \
    ") * 0.1216216;\n"                                 \
    "  s += texture2D(" tex ", vTexCoord - 3.0 * " off \
    ") * 0.05405406;\n"                                \
    "  s += texture2D(" tex ", vTexCoord + 3.0 * " off \
    ") * 0.05405406;\n"                                \
    "  s += texture2D(" tex ", vTexCoord - 4.0 * " off \
    ") * 0.01621622;\n"                                \
    "  s += texture2D(" tex ", vTexCoord + 4.0 * " off ") * 0.01621622;\n"

// Step 3: horizontal 9-tap Gaussian of the detail layer.
const char kBeauty2Gauss0[] =
    "precision highp float;\n"
    "uniform sampler2D uTexture0;\n"
    "uniform float uGaussSize;\n"
    "varying vec2 vTexCoord;\n"
    "void main() {\n" GAUSS9("uTexture0", "vec2(uGaussSize, 0.0)") "  gl_FragColor = s;\n}\n";

// Step 4: vertical Gaussian, linear-light blend onto the frame, whitening.
const char kBeauty2Gauss1[] =
    "precision highp float;\n"
    "uniform sampler2D uTexture0;\n"
    "uniform sampler2D uTexture1;\n"
    "uniform float uGaussSize;\n"
    "uniform float uWhiteness;\n"
    "uniform float uOpacity;\n"
    "varying vec2 vTexCoord;\n"
    "void main() {\n" GAUSS9("uTexture0", "vec2(0.0, uGaussSize)")
    "  vec3 x = texture2D(uTexture1, vTexCoord).rgb;\n"
    "  vec3 y = mix(x, clamp(x + 2.0 * s.rgb - 1.0, 0.0, 1.0), 0.32);\n"
    "  vec3 t = max(vec3(0.0), (y - 0.031372) * 1.0324);\n"
    "  vec3 w = (1.0 - max(1.0 - 8.0 * t, 0.0)) * vec3(0.45, 0.39, 0.39) * uWhiteness;\n"
    "  vec3 z = mix(y, 1.0 - (1.0 - t) * (1.0 - t), w);\n"
    "  gl_FragColor = vec4(mix(x, z, uOpacity), 1.0);\n"
    "}\n";

// Beauty, NV12 path: local mean and variance smoothing.
const char kBeauty2Blur0Vertex[] = R"(attribute vec4 aPosition;
attribute vec4 aTextureCoord;
uniform float eyesDistanceRatio;
varying vec2 vTexCoord;
varying vec2 vH[4];
void main() {
  gl_Position = aPosition;
  vec2 p = aTextureCoord.xy;
  vTexCoord = p;
  float e = eyesDistanceRatio;
  vH[0] = max(p + vec2(-0.008 * e, 0.0), 0.0);
  vH[1] = max(p + vec2(-0.004 * e, 0.0), 0.0);
  vH[2] = min(p + vec2(0.004 * e, 0.0), 1.0);
  vH[3] = min(p + vec2(0.008 * e, 0.0), 1.0);
}
)";

const char kBeauty2Blur0[] = R"(precision highp float;
uniform sampler2D inputImageTexture;
varying vec2 vTexCoord;
varying vec2 vH[4];
void main() {
  vec4 s = texture2D(inputImageTexture, vTexCoord);
  s += texture2D(inputImageTexture, max(vH[0], 0.0));
  s += texture2D(inputImageTexture, max(vH[1], 0.0));
  s += texture2D(inputImageTexture, min(vH[2], 0.995));
  s += texture2D(inputImageTexture, min(vH[3], 0.995));
  gl_FragColor = s / 5.0;
}
)";

// Shared by the second and third NV12 passes (the third ignores the ring).
const char kBeauty2Blur1Vertex[] = R"(attribute vec4 aPosition;
attribute vec4 aTextureCoord;
uniform float eyesDistanceRatio;
varying vec2 vTexCoord;
varying vec2 vV[4];
varying vec2 vRing[8];
void main() {
  gl_Position = aPosition;
  vec2 p = aTextureCoord.xy;
  vTexCoord = p;
  float e = eyesDistanceRatio;
  vV[0] = p + vec2(0.0, -0.006 * e);
  vV[1] = p + vec2(0.0, -0.003 * e);
  vV[2] = p + vec2(0.0, 0.003 * e);
  vV[3] = p + vec2(0.0, 0.006 * e);
  vRing[0] = p + vec2(-0.008 * e, 0.0);
  vRing[1] = p + vec2(-0.008 * e, 0.006 * e);
  vRing[2] = p + vec2(0.0, 0.006 * e);
  vRing[3] = p + vec2(0.008 * e, 0.006 * e);
  vRing[4] = p + vec2(0.008 * e, 0.0);
  vRing[5] = p + vec2(0.008 * e, -0.006 * e);
  vRing[6] = p + vec2(0.0, -0.006 * e);
  vRing[7] = p + vec2(-0.008 * e, -0.006 * e);
}
)";

const char kBeauty2Blur1[] = R"(precision highp float;
uniform sampler2D inputImageTexture;
uniform sampler2D inputImageTexture2;
uniform float softenLevel;
varying vec2 vTexCoord;
varying vec2 vV[4];
varying vec2 vRing[8];
void main() {
  vec4 m = texture2D(inputImageTexture, vTexCoord);
  m += texture2D(inputImageTexture, max(vV[0], 0.0));
  m += texture2D(inputImageTexture, max(vV[1], 0.0));
  m += texture2D(inputImageTexture, min(vV[2], 0.995));
  m += texture2D(inputImageTexture, min(vV[3], 0.995));
  m /= 5.0;
  float d = texture2D(inputImageTexture2, vTexCoord).g - m.g;
  float v = d * d;
  for (int i = 0; i < 8; ++i) {
    d = texture2D(inputImageTexture2, vRing[i]).g - m.g;
    v += d * d;
  }
  v /= 9.0;
  // A threshold of 0 would divide 0 by 0 in flat areas: there the frame is
  // kept as it is.
  float denom = v + 0.0036 * softenLevel;
  float w = denom > 0.0 ? v / denom : 1.0;
  float k = clamp((1.0 - m.a) + w * m.a, 0.0, 1.0);
  gl_FragColor = vec4((1.0 - k) * m.rgb, k);
}
)";

const char kBeauty2Blur2[] = R"(precision highp float;
uniform sampler2D inputImageTexture;
uniform sampler2D inputImageTexture2;
varying vec2 vTexCoord;
varying vec2 vV[4];
void main() {
  vec4 m = texture2D(inputImageTexture, vTexCoord);
  m += texture2D(inputImageTexture, max(vV[0], 0.0));
  m += texture2D(inputImageTexture, max(vV[1], 0.0));
  m += texture2D(inputImageTexture, min(vV[2], 0.995));
  m += texture2D(inputImageTexture, min(vV[3], 0.995));
  m /= 5.0;
  gl_FragColor = vec4(texture2D(inputImageTexture2, vTexCoord).rgb * m.a + m.rgb, 1.0);
}
)";

// Glyph quads: alpha pages give coverage in a, luminance-alpha pages give
// the stroke in r and the glyph in a, RGBA pages carry their own colours.
const char kTextTtfVertex[] = R"(attribute vec3 aPosition;
attribute vec2 aTextureCoord;
uniform mat4 uMVP;
uniform int uIsMirror;
varying vec2 vTextureCoord;
void main() {
  gl_Position = uMVP * vec4(aPosition, 1.0);
  vTextureCoord = aTextureCoord;
  if (uIsMirror == 1) vTextureCoord.x = 1.0 - aTextureCoord.x;
}
)";

const char kTextTtfFragment[] = R"(uniform sampler2D uTexture;
uniform vec4 uColor;
uniform vec4 uEffectColor;
uniform int uEffectType;
varying vec2 vTextureCoord;
void main() {
  vec4 t = texture2D(uTexture, vTextureCoord);
  if (uEffectType == 1) {
    gl_FragColor = vec4(uEffectColor.rgb, t.r * (1.0 - t.a) * uEffectColor.a);
  } else if (uEffectType == 2) {
    gl_FragColor = vec4(t.rgb, t.a * uColor.a);
  } else {
    gl_FragColor = vec4(uColor.rgb, t.a * uColor.a);
  }
}
)";

// Colour adjustments of one float uniform; alpha stays as it was.
#define ORVANE_ADJUST_FRAGMENT(uniform, rgb)        \
    "precision mediump float;\n"                    \
    "uniform sampler2D uTexture0;\n"                \
    "uniform float " uniform                        \
    ";\n"                                           \
    "varying vec2 vTexCoord;\n"                     \
    "void main() {\n"                               \
    "  vec4 c = texture2D(uTexture0, vTexCoord);\n" \
    "  gl_FragColor = vec4(" rgb                    \
    ", c.a);\n"                                     \
    "}\n"
const char kBrightnessFragment[] = ORVANE_ADJUST_FRAGMENT("uBrightness", "c.rgb + vec3(uBrightness)");
const char kExposureFragment[] = ORVANE_ADJUST_FRAGMENT("uExposure", "c.rgb * pow(2.0, uExposure)");
const char kContrastFragment[] = ORVANE_ADJUST_FRAGMENT("uContrast", "(c.rgb - vec3(0.5)) * uContrast + vec3(0.5)");
#undef ORVANE_ADJUST_FRAGMENT

const char kCropFragment[] = R"(precision mediump float;
uniform sampler2D uTexture0;
uniform vec2 uCropScale;
uniform vec2 uCropOffset;
varying vec2 vTexCoord;
void main() { gl_FragColor = texture2D(uTexture0, vTexCoord * uCropScale + uCropOffset); }
)";

// Three video-range planes (and an optional alpha plane) to RGBA.
const char kYuvToRgbaFragment[] = R"(precision mediump float;
uniform sampler2D uTextureY;
uniform sampler2D uTextureU;
uniform sampler2D uTextureV;
uniform sampler2D uTextureA;
uniform int uHasAlpha;
varying vec2 vTexCoord;
void main() {
  float y = 1.1643 * texture2D(uTextureY, vTexCoord).r - 0.0728;
  float u = texture2D(uTextureU, vTexCoord).r - 0.5;
  float v = texture2D(uTextureV, vTexCoord).r - 0.5;
  float a = uHasAlpha == 1 ? texture2D(uTextureA, vTexCoord).r : 1.0;
  gl_FragColor = vec4(y + 1.5958 * v, y - 0.39173 * u - 0.8129 * v, y + 2.017 * u, a);
}
)";

// Warps the texture coordinate of each vertex around up to 106 control
// points in aspect-corrected space: push away from the nose point (1),
// pull towards the point (2), move along the point's vector (3) or scale
// about the point (4), each fading out at the point's radius.
const char kFaceLiquifyVertex[] = R"(attribute vec4 aPosition;
attribute vec4 aTextureCoord;
uniform float uAspectRatio;
uniform vec2 uCenter[106];
uniform float uRadius[106];
uniform int uType[106];
uniform float uWeight[106];
uniform vec2 moveVector[106];
uniform vec2 uNosePoint;
uniform float uIntensity;
varying vec2 vTexCoord;
void main() {
  gl_Position = aPosition;
  vec2 c = vec2(aTextureCoord.x * uAspectRatio, aTextureCoord.y);
  for (int i = 0; i < 106; i++) {
    vec2 q = (c - uCenter[i]) / uRadius[i];
    float d2 = dot(q, q);
    if (d2 < 1.0) {
      float fall = uWeight[i] * (1.0 - sqrt(d2)) * uIntensity;
      if (uType[i] == 1) {
        c -= (uNosePoint - c) * fall;
      } else if (uType[i] == 2) {
        c += (uCenter[i] - c) * fall;
      } else if (uType[i] == 3) {
        c += moveVector[i] * fall;
      } else if (uType[i] == 4) {
        c = uCenter[i] + (c - uCenter[i]) * pow(d2 / uRadius[i], uWeight[i]) * uIntensity;
      }
    }
  }
  vTexCoord = vec2(c.x / uAspectRatio, c.y);
}
)";

const char kFaceLiquifyFragment[] = SF_GLSL_COPY_FRAGMENT("mediump", "uInputImageTexture");

// The whole catalogue in its fixed order. Entries without sources are
// passes whose filters are not built yet: asking for one fails loudly.
const ShaderPassSource kPasses[] = {
    {"default_error_pass", kPlainPassVertex, kErrorFragment},
    {"copy_pass", kPlainPassVertex, kCopyPassFragment},
    // Camera images that other platforms hand over as external images are
    // plain 2D textures here: the external-image copy is the plain copy.
    {"copy_oes_pass", kPlainPassVertex, kCopyPassFragment},
    {"simple_uisprite_pass", nullptr, nullptr},
    {"masking_blend_pass", nullptr, nullptr},
    {"masking_clone_pass", nullptr, nullptr},
    {"nv12torgb_pass", kPlainPassVertex, kNv12Fragment},
    {"yuvtorgba_pass", kPlainPassVertex, kYuvToRgbaFragment},
    {"mirror0_pass", nullptr, nullptr},
    {"mirror_pass", kMirrorVertex, kCopyPassFragment},
    {"crop_pass", kPlainPassVertex, kCropFragment},
    {"composite_tex_pass", kPlainPassVertex, kCompositeFragment},
    {"swaprgb_pass", kPlainPassVertex, kSwapFragment},
    {"rgbtoyuv_pass", nullptr, nullptr},
    {"yuvtouv_pass", nullptr, nullptr},
    {"denoise_init_pass", nullptr, nullptr},
    {"denoise_update_pass", nullptr, nullptr},
    {"denoise_show_pass", nullptr, nullptr},
    {"brightness_pass", kPlainPassVertex, kBrightnessFragment},
    {"exposure_pass", kPlainPassVertex, kExposureFragment},
    {"contrast_pass", kPlainPassVertex, kContrastFragment},
    {"skin_init_pass", nullptr, nullptr},
    {"skin_update_pass", nullptr, nullptr},
    {"skin0_pass", nullptr, nullptr},
    {"skin1_pass", nullptr, nullptr},
    {"beauty0_guided0_pass", nullptr, nullptr},
    {"beauty0_guided1_pass", nullptr, nullptr},
    {"beauty0_gauss0_pass", nullptr, nullptr},
    {"beauty0_gauss1_pass", nullptr, nullptr},
    {"beauty1_stage0_pass", nullptr, nullptr},
    {"beauty1_stage1_pass", nullptr, nullptr},
    {"beauty1_stage2_pass", nullptr, nullptr},
    {"beauty1_stage3_pass", nullptr, nullptr},
    {"beauty1_debug_pass", nullptr, nullptr},
    {"beauty2_skin_pass", nullptr, nullptr},
    {"beauty2_blur0_pass", kBeauty2Blur0Vertex, kBeauty2Blur0},
    {"beauty2_blur1_pass", kBeauty2Blur1Vertex, kBeauty2Blur1},
    {"beauty2_blur2_pass", kBeauty2Blur1Vertex, kBeauty2Blur2},
    {"beauty2_guided0_pass", kPlainPassVertex, kBeauty2Guided0},
    {"beauty2_guided1_pass", kPlainPassVertex, kBeauty2Guided1},
    {"beauty2_gauss0_pass", kPlainPassVertex, kBeauty2Gauss0},
    {"beauty2_gauss1_pass", kPlainPassVertex, kBeauty2Gauss1},
    {"beauty3_stage0_pass", nullptr, nullptr},
    {"beauty3_stage1_pass", nullptr, nullptr},
    {"beauty3_stage2_pass", nullptr, nullptr},
    {"beauty3_stage3_pass", nullptr, nullptr},
    {"beauty4_guide0_pass", nullptr, nullptr},
    {"beauty4_guide1_pass", nullptr, nullptr},
    {"beauty4_gauss0_pass", nullptr, nullptr},
    {"beauty4_gauss1_pass", nullptr, nullptr},
    {"beauty5_guided0_pass", nullptr, nullptr},
    {"beauty5_guided1_pass", nullptr, nullptr},
    {"beauty5_gauss0_pass", nullptr, nullptr},
    {"beauty5_gauss1_pass", nullptr, nullptr},
    {"beauty5_guided0_noloop_pass", nullptr, nullptr},
    {"beauty5_guided1_noloop_pass", nullptr, nullptr},
    {"beauty5_rgb_fast_guided0_pass", nullptr, nullptr},
    {"beauty5_rgb_fast_guided1_pass", nullptr, nullptr},
    {"beauty5_rgb_fast_guided2_pass", nullptr, nullptr},
    {"beauty6_stage0_pass", nullptr, nullptr},
    {"beauty6_stage1_pass", nullptr, nullptr},
    {"beauty6_stage2_pass", nullptr, nullptr},
    {"beauty7_bilateral_pass", nullptr, nullptr},
    {"beauty7_guided0_pass", nullptr, nullptr},
    {"beauty7_guided1_pass", nullptr, nullptr},
    {"beauty7_gauss0_pass", nullptr, nullptr},
    {"beauty7_gauss1_pass", nullptr, nullptr},
    {"beauty7_merge_pass", nullptr, nullptr},
    {"beauty8_guided0_pass", nullptr, nullptr},
    {"beauty8_guided1_pass", nullptr, nullptr},
    {"beauty8_gauss0_pass", nullptr, nullptr},
    {"beauty8_smooth_pass", nullptr, nullptr},
    {"beauty8_merge_pass", nullptr, nullptr},
    {"beauty9_guided0_pass", nullptr, nullptr},
    {"beauty9_guided1_pass", nullptr, nullptr},
    {"beauty9_gauss0_pass", nullptr, nullptr},
    {"beauty9_gauss1_pass", nullptr, nullptr},
    {"beauty9_smooth_pass", nullptr, nullptr},
    {"beauty9_merge_pass", nullptr, nullptr},
    {"beauty10_stage0_pass", nullptr, nullptr},
    {"beauty10_stage0_device_low_pass", nullptr, nullptr},
    {"beautysoftblur_pass", nullptr, nullptr},
    {"beautysoftvar_pass", nullptr, nullptr},
    {"beautysoftblend_pass", nullptr, nullptr},
    {"lookupTable512_pass", nullptr, nullptr},
    {"lookupTable64_pass", nullptr, nullptr},
    {"lookupTable3D_pass", nullptr, nullptr},
    {"interpolate_2texture_pass", nullptr, nullptr},
    {"mask_lookupTable512_pass", nullptr, nullptr},
    {"mask_lookupTable64_pass", nullptr, nullptr},
    {"curve_pass", nullptr, nullptr},
    {"selectivecolor_pass", nullptr, nullptr},
    {"blend_normal_pass", kBlendPassVertex, k_blend_normal_pass},
    {"blend_substract_pass", kBlendPassVertex, k_blend_substract_pass},
    {"blend_multiply_pass", kBlendPassVertex, k_blend_multiply_pass},
    {"blend_overlay_pass", kBlendPassVertex, k_blend_overlay_pass},
    {"blend_softlight_pass", kBlendPassVertex, k_blend_softlight_pass},
    {"blend_hardlight_pass", kBlendPassVertex, k_blend_hardlight_pass},
    {"blend_linearlight_pass", kBlendPassVertex, k_blend_linearlight_pass},
    {"blend_screen_pass", kBlendPassVertex, k_blend_screen_pass},
    {"blend_colorburn_pass", kBlendPassVertex, k_blend_colorburn_pass},
    {"blend_difference_pass", kBlendPassVertex, k_blend_difference_pass},
    {"blend_colordodge_pass", kBlendPassVertex, k_blend_colordodge_pass},
    {"blend_lineardodge_pass", kBlendPassVertex, k_blend_lineardodge_pass},
    {"blend_hslcolor_pass", kBlendPassVertex, k_blend_hslcolor_pass},
    {"blend_hslhue_pass", kBlendPassVertex, k_blend_hslhue_pass},
    {"blend_hslsaturate_pass", kBlendPassVertex, k_blend_hslsaturate_pass},
    {"blend_hslluminosity_pass", kBlendPassVertex, k_blend_hslluminosity_pass},
    {"blend_darken_pass", kBlendPassVertex, k_blend_darken_pass},
    {"blend_darkencolor_pass", kBlendPassVertex, k_blend_darkencolor_pass},
    {"blend_lighten_pass", kBlendPassVertex, k_blend_lighten_pass},
    {"blend_lightencolor_pass", kBlendPassVertex, k_blend_lightencolor_pass},
    {"mattingblend_pass", nullptr, nullptr},
    {"invertmask_pass", nullptr, nullptr},
    {"invertcolor_pass", nullptr, nullptr},
    {"pointdraw_pass", kPointVertex, kPointFragment},
    {"basic_thinface_pass", nullptr, nullptr},
    {"basic_thinface_pass_low", nullptr, nullptr},
    {"optimized_basic_thinface_pass", nullptr, nullptr},
    {"facelifting_thinface_pass", nullptr, nullptr},
    {"facelifting_smallface_pass", nullptr, nullptr},
    {"facelifting_eye_pass", nullptr, nullptr},
    {"facelifting_nose_pass", nullptr, nullptr},
    {"facelifting_longnose_pass", nullptr, nullptr},
    {"facelifting_mouth_pass", nullptr, nullptr},
    {"facelifting_squashedface_pass", nullptr, nullptr},
    {"facelifting_chin_pass", nullptr, nullptr},
    {"facelifting_forehead_pass", nullptr, nullptr},
    {"facelifting_wideforehead_pass", nullptr, nullptr},
    {"facelifting_opt_pass", nullptr, nullptr},
    {"facelifting_opt_separate_pass0", nullptr, nullptr},
    {"facelifting_opt_separate_pass1", nullptr, nullptr},
    {"facelifting_opt_separate_pass2", nullptr, nullptr},
    {"i18nfacelifting_pass", nullptr, nullptr},
    {"i18nfacelifting_separate_pass0", nullptr, nullptr},
    {"i18nfacelifting_separate_pass1", nullptr, nullptr},
    {"i18nfacelifting_separate_pass2", nullptr, nullptr},
    {"ovfacelifting_opt_pass", nullptr, nullptr},
    {"facelifting_ruhua_pass", nullptr, nullptr},
    {"facelifting_erkang_pass", nullptr, nullptr},
    {"facelifting_erkang_sep0_pass", nullptr, nullptr},
    {"facelifting_erkang_sep1_pass", nullptr, nullptr},
    {"facelifting_huluwa_pass", nullptr, nullptr},
    {"fleshyface_pass", nullptr, nullptr},
    {"faceliquify_pass", kFaceLiquifyVertex, kFaceLiquifyFragment},
    {"bighead_pass", nullptr, nullptr},
    {"maskblend_pass", nullptr, nullptr},
    {"maskblur_pass", nullptr, nullptr},
    {"maskblur_noloop_pass", nullptr, nullptr},
    {"luminance_pass", nullptr, nullptr},
    {"luminancethreshold_pass", nullptr, nullptr},
    {"sobeledgedetection_pass", nullptr, nullptr},
    {"sobelcoloredge_pass", nullptr, nullptr},
    {"robertsedgedetection_pass", nullptr, nullptr},
    {"directional_sobeledgedetection_pass", nullptr, nullptr},
    {"laplacianedgedetection_pass", nullptr, nullptr},
    {"directionalnonmaximumsuppression_pass", nullptr, nullptr},
    {"weakpixelinclusion_pass", nullptr, nullptr},
    {"highlightshadow_pass", nullptr, nullptr},
    {"highlightshadowtint_pass", nullptr, nullptr},
    {"sketch_pass", nullptr, nullptr},
    {"shake_pass", nullptr, nullptr},
    {"randomshake_pass", nullptr, nullptr},
    {"texture_color_pass", nullptr, nullptr},
    {"gaussianblurposition_pass", nullptr, nullptr},
    {"gaussblurrange_pass", nullptr, nullptr},
    {"translationblur_pass", nullptr, nullptr},
    {"motionblur_pass", nullptr, nullptr},
    {"zoomblur_pass", nullptr, nullptr},
    {"spiralblur_pass", nullptr, nullptr},
    {"boxblur_pass", nullptr, nullptr},
    {"gaussianblur_pass", nullptr, nullptr},
    {"gaussianmaskblur_pass", nullptr, nullptr},
    {"blurrange_pass", nullptr, nullptr},
    {"unsharpmask_pass", nullptr, nullptr},
    {"pixellate_pass", nullptr, nullptr},
    {"polarpixellate_pass", nullptr, nullptr},
    {"pixellateposition_pass", nullptr, nullptr},
    {"soulblend_pass", nullptr, nullptr},
    {"phantom_pass", nullptr, nullptr},
    {"phantomblend_pass", nullptr, nullptr},
    {"softglowblend_pass", nullptr, nullptr},
    {"colorpacking_pass", nullptr, nullptr},
    {"glass_sphere_pass", nullptr, nullptr},
    {"vignette_pass", nullptr, nullptr},
    {"harriscornerdetection_pass", nullptr, nullptr},
    {"noisetv_pass0", nullptr, nullptr},
    {"noisetv_pass1", nullptr, nullptr},
    {"noise_crt_pass", nullptr, nullptr},
    {"shakenoise_pass", nullptr, nullptr},
    {"distortionshake_pass", nullptr, nullptr},
    {"browse_pass", nullptr, nullptr},
    {"componentmove_pass", nullptr, nullptr},
    {"randnoise_pass", nullptr, nullptr},
    {"ripple_pass", nullptr, nullptr},
    {"pupil_draw_pass", nullptr, nullptr},
    {"stretchdistortion_pass", nullptr, nullptr},
    {"toon_pass", nullptr, nullptr},
    {"mesh3d_pass", kMesh3dVertex, kMesh3dFragment},
    {"mesh3d_tex_pass", kTextTtfVertex, kMesh3dTexFragment},
    {"mesh3d_tex_etc1_pass", nullptr, nullptr},
    {"mesh3d_phong_pass", nullptr, nullptr},
    {"mesh3d_pbr_pass", nullptr, nullptr},
    {"mesh3d_skin_pass", nullptr, nullptr},
    {"mesh3d_pbr_cutout_pass", nullptr, nullptr},
    {"mesh3d_skin_cutout_pass", nullptr, nullptr},
    {"particle_add_pass", kParticleAddVertex, kParticleAddFragment},
    {"particle_blend_pass", nullptr, nullptr},
    {"particle_add_instance_pass", nullptr, nullptr},
    {"ui_sprite_pass", nullptr, nullptr},
    {"ui_sprite_instance_pass", nullptr, nullptr},
    {"particle_pass", nullptr, nullptr},
    {"particle_instance_pass", nullptr, nullptr},
    {"lines_pass", kLinesVertex, kLinesFragment},
    {"text_pass", nullptr, nullptr},
    {"text_ttf_pass", kTextTtfVertex, kTextTtfFragment},
    {"text_sequence_pass", nullptr, nullptr},
    {"text_fade_pass", nullptr, nullptr},
    {"paint_tex_pass", nullptr, nullptr},
    {"svga_tex_pass", nullptr, nullptr},
    {"svga_blend_pass", nullptr, nullptr},
    {"svga2_ui_pass", nullptr, nullptr},
    {"svga2_tex_pass", nullptr, nullptr},
    {"rgb2lab_pass", nullptr, nullptr},
    {"lab2lab_pass", nullptr, nullptr},
};

static_assert(sizeof(kPasses) / sizeof(kPasses[0]) == 225, "the catalogue has 225 passes");

std::mutex& providedMutex() {
    static std::mutex m;
    return m;
}
std::map<std::string, ShaderPassSource>& provided() {
    static std::map<std::string, ShaderPassSource> table;
    return table;
}

const ShaderPassSource* findBuiltIn(const char* name) {
    for (const auto& pass : kPasses)
        if (strcmp(pass.name, name) == 0) return &pass;
    return nullptr;
}

}  // namespace

const ShaderPassSource* FindShaderPass(const char* name) {
    if (name == nullptr) return nullptr;
    const ShaderPassSource* pass = findBuiltIn(name);
    if (pass == nullptr || pass->vertex != nullptr) return pass;
    std::lock_guard<std::mutex> lock(providedMutex());
    auto it = provided().find(name);
    return it == provided().end() ? pass : &it->second;
}

bool ProvideShaderPassSource(const char* name, const char* vertex, const char* fragment) {
    if (name == nullptr || vertex == nullptr || fragment == nullptr) return false;
    const ShaderPassSource* pass = findBuiltIn(name);
    if (pass == nullptr || pass->vertex != nullptr) return false;
    std::lock_guard<std::mutex> lock(providedMutex());
    provided()[name] = ShaderPassSource{pass->name, vertex, fragment};
    return true;
}

void ProvideShaderPassSources(std::span<const ShaderPassSource> passes) {
    for (const ShaderPassSource& p : passes) ProvideShaderPassSource(p.name, p.vertex, p.fragment);
}

int ShaderPassCount() { return static_cast<int>(sizeof(kPasses) / sizeof(kPasses[0])); }

const char* ShaderPassName(int index) {
    if (index < 0 || index >= ShaderPassCount()) return nullptr;
    return kPasses[index].name;
}

}  // namespace SaffraFilter
