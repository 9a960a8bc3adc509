#include "effects/render/ShaderPasses.h"

#include <cstring>

namespace SaffraFilter {

namespace {

// Glyph quads: alpha pages give coverage in a, luminance-alpha pages give
// the stroke in r and the glyph in a, RGBA pages carry their own colours.
const char kTextTtfVertex[] = R"(#version 120
attribute vec3 aPosition;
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

const char kTextTtfFragment[] = R"(#version 120
uniform sampler2D uTexture;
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

const ShaderPassSource kPasses[] = {
    {"text_ttf_pass", kTextTtfVertex, kTextTtfFragment},
};

}  // namespace

const ShaderPassSource* FindShaderPass(const char* name) {
  if (name == nullptr) return nullptr;
  for (const auto& pass : kPasses)
    if (strcmp(pass.name, name) == 0) return &pass;
  return nullptr;
}

}  // namespace SaffraFilter
