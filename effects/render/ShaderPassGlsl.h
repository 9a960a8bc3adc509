#pragma once
// GLSL that the built-in passes of several modules share, in the
// catalogue's GLSL ES style (Program rewrites it for desktop GL). The pieces
// are joined to each pass's own text at compile time, so a pass's source is
// one string literal as before.

// The input copied unchanged; precision and sampler are string literals
// ("mediump", "uTexture0").
#define SF_GLSL_COPY_FRAGMENT(precision, sampler) \
    "precision " precision                        \
    " float;\n"                                   \
    "uniform sampler2D " sampler                  \
    ";\n"                                         \
    "varying vec2 vTexCoord;\n"                   \
    "void main() { gl_FragColor = texture2D(" sampler ", vTexCoord); }\n"

// Mean and mean square of one channel of uTextureY over the 2r - 1 texels
// of a row window (r from uBlurRadius, at least 1, uStep apart), written as
// (mean, mean square, 1, the pixel's own value). value names the local
// variable and channel the component read ("g").
#define SF_GLSL_ROW_WINDOW_STATS(value, channel)                                                   \
    "precision highp float;\n"                                                                     \
    "uniform sampler2D uTextureY;\n"                                                               \
    "uniform float uBlurRadius;\n"                                                                 \
    "uniform float uStep;\n"                                                                       \
    "varying vec2 vTexCoord;\n"                                                                    \
    "void main() {\n"                                                                              \
    "  int r = int(uBlurRadius);\n"                                                                \
    "  if (r < 1) r = 1;\n"                                                                        \
    "  float s1 = 0.0;\n"                                                                          \
    "  float s2 = 0.0;\n"                                                                          \
    "  for (int k = 1 - r; k <= r - 1; ++k) {\n"                                                   \
    "    float " value " = texture2D(uTextureY, vTexCoord + vec2(float(k) * uStep, 0.0))." channel \
    ";\n"                                                                                          \
    "    s1 += " value                                                                             \
    ";\n"                                                                                          \
    "    s2 += " value " * " value                                                                 \
    ";\n"                                                                                          \
    "  }\n"                                                                                        \
    "  float n = float(2 * r - 1);\n"                                                              \
    "  gl_FragColor = vec4(s1 / n, s2 / n, 1.0, texture2D(uTextureY, vTexCoord)." channel          \
    ");\n"                                                                                         \
    "}\n"

namespace SaffraFilter {

// Position and texture coordinates handed on unchanged.
inline constexpr char kPlainPassVertex[] =
    "attribute vec4 aPosition;\n"
    "attribute vec4 aTextureCoord;\n"
    "varying vec2 vTexCoord;\n"
    "void main() {\n"
    "  gl_Position = aPosition;\n"
    "  vTexCoord = aTextureCoord.xy;\n"
    "}\n";

// The plain stage plus the coordinates of a second (blended) image,
// mirrored left to right when uIsMirror is 1.
inline constexpr char kBlendPassVertex[] =
    "attribute vec4 aPosition;\n"
    "attribute vec4 aTextureCoord;\n"
    "uniform int uIsMirror;\n"
    "varying vec2 vTexCoord;\n"
    "varying vec2 vBlendTexCoord;\n"
    "void main() {\n"
    "  gl_Position = aPosition;\n"
    "  vTexCoord = aTextureCoord.xy;\n"
    "  vBlendTexCoord = uIsMirror == 1 ? vec2(1.0 - aTextureCoord.x, aTextureCoord.y) : aTextureCoord.xy;\n"
    "}\n";

// uTexture0 copied unchanged.
inline constexpr char kCopyPassFragment[] = SF_GLSL_COPY_FRAGMENT("mediump", "uTexture0");

}  // namespace SaffraFilter
