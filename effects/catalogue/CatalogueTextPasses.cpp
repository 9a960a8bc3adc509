// The text quad's passes, in the catalogue's GLSL ES style (the program
// rewrites it for the desktop context). The reveal passes split the
// period into one slot per row; a period of 0 leaves no time to reveal
// in, so no comparison holds and every row shows.
#include "effects/catalogue/CatalogueTextPasses.h"

#include <mutex>

#include "effects/render/ShaderPasses.h"

namespace SaffraFilter {

namespace {

const char kTextVertex[] = R"(attribute vec3 aPosition;
attribute vec2 aTextureCoord;
uniform mat4 uMVP;
uniform int uIsMirror;
varying vec2 vTexCoord;
void main() {
  gl_Position = uMVP * vec4(aPosition, 1.0);
  vTexCoord = uIsMirror == 1 ? vec2(1.0 - aTextureCoord.x, aTextureCoord.y) : aTextureCoord;
}
)";

const char kText[] = R"(precision highp float;
uniform sampler2D uTexture;
varying vec2 vTexCoord;
void main() { gl_FragColor = texture2D(uTexture, vTexCoord); }
)";

// Row k of R is due, f seconds into its slot of d; rows after it are not.
#define REVEAL                                                            \
    "precision highp float;\n"                                            \
    "uniform sampler2D uTexture;\n"                                       \
    "uniform float uRowCount;\n"                                          \
    "uniform float uCurrentTime;\n"                                       \
    "uniform float uTotalTime;\n"                                         \
    "uniform int uPlayMode;\n"                                            \
    "varying vec2 vTexCoord;\n"                                           \
    "void reveal(out float k, out float part, out float R) {\n"           \
    "  R = uRowCount;\n"                                                  \
    "  float T = uTotalTime;\n"                                           \
    "  float t = uPlayMode == 0 ? mod(uCurrentTime, T) : uCurrentTime;\n" \
    "  float d = T / R;\n"                                                \
    "  k = floor(t / d);\n"                                               \
    "  part = (t - k * d) / d;\n"                                         \
    "  if (vTexCoord.y > (k + 1.0) / R) discard;\n"                       \
    "}\n"

const char kTextSequence[] = REVEAL R"(
void main() {
  float k, part, R;
  reveal(k, part, R);
  if (vTexCoord.y > k / R && vTexCoord.x > part) discard;
  gl_FragColor = texture2D(uTexture, vTexCoord);
}
)";

const char kTextFade[] = REVEAL R"(
void main() {
  float k, part, R;
  reveal(k, part, R);
  vec4 c = texture2D(uTexture, vTexCoord);
  if (vTexCoord.y > k / R && c.a > 0.1) c.a *= part;
  gl_FragColor = c;
}
)";
#undef REVEAL

const ShaderPassSource kPasses[] = {
    {"text_pass", kTextVertex, kText},
    {"text_sequence_pass", kTextVertex, kTextSequence},
    {"text_fade_pass", kTextVertex, kTextFade},
};

}  // namespace

void ProvideCatalogueTextPasses() {
    static std::once_flag once;
    std::call_once(once, [] { ProvideShaderPassSources(kPasses); });
}

}  // namespace SaffraFilter
