#include "effects/render2d/Render2dPasses.h"

#include <mutex>

#include "effects/render/ShaderPasses.h"

namespace SaffraFilter {

namespace {

// Image of a frame sprite: position through uMVP, texture rows read bottom
// up, opacity multiplied in.
const char kSvgaTexVertex[] = R"(attribute vec4 aPosition;
attribute vec4 aTextureCoord;
uniform mat4 uMVP;
varying vec2 vTexCoord;
void main() {
  gl_Position = uMVP * vec4(aPosition.xyz, 1.0);
  vTexCoord = vec2(aTextureCoord.x, 1.0 - aTextureCoord.y);
}
)";

const char kSvgaTexFragment[] = R"(precision mediump float;
uniform sampler2D uTexture;
uniform float uAlpha;
varying vec2 vTexCoord;
void main() {
  vec4 c = texture2D(uTexture, vTexCoord);
  gl_FragColor = vec4(c.rgb, c.a * uAlpha);
}
)";

// The intermediate picture holds colours multiplied by their coverage; the
// copy to the target divides it out again.
const char kSvgaBlendVertex[] = R"(attribute vec4 aPosition;
attribute vec4 aTextureCoord;
uniform vec4 uUVScaleOffset;
varying vec2 vTexCoord;
void main() {
  gl_Position = aPosition;
  vTexCoord = aTextureCoord.xy * uUVScaleOffset.xy + uUVScaleOffset.zw;
}
)";

const char kSvgaBlendFragment[] = R"(precision mediump float;
uniform sampler2D uTexture;
varying vec2 vTexCoord;
void main() {
  vec4 c = texture2D(uTexture, vTexCoord);
  if (c.a > 0.01) c.rgb = c.rgb / c.a;
  gl_FragColor = c;
}
)";

// Sprite batches: every vertex names its slot; the slot's transform (rows
// of a row-major matrix, uploaded transposed), its rectangle in the atlas
// and its colour come from arrays of 50.
const char kSvga2TexVertex[] = R"(attribute vec2 aPosition;
attribute vec2 aTextureCoord;
attribute vec3 aIndexAlphaIsShape;
uniform mat4 uModelViewProjMatrix;
uniform mat4 uTransformMatrix[50];
uniform vec4 uRenderUVs[50];
uniform vec4 uRenderColors[50];
varying vec2 vTexCoord;
varying vec4 vUVRect;
varying vec4 vColor;
varying float vAlpha;
varying float vIsShape;
void main() {
  int slot = int(aIndexAlphaIsShape.x + 0.5);
  gl_Position = uModelViewProjMatrix * uTransformMatrix[slot] * vec4(aPosition, 0.0, 1.0);
  vTexCoord = aTextureCoord;
  vUVRect = uRenderUVs[slot];
  vColor = uRenderColors[slot];
  vAlpha = aIndexAlphaIsShape.y;
  vIsShape = aIndexAlphaIsShape.z;
}
)";

const char kSvga2TexFragment[] = R"(precision mediump float;
uniform sampler2D uInputImageTexture;
uniform int uHasAlphaImageTexture;
varying vec2 vTexCoord;
varying vec4 vUVRect;
varying vec4 vColor;
varying float vAlpha;
varying float vIsShape;
void main() {
  if (vIsShape > 0.5) {
    gl_FragColor = vec4(vColor.rgb, vColor.a * vAlpha);
    return;
  }
  // Mask geometry may reach past the sprite's region: nothing is drawn there.
  vec2 lo = vUVRect.xy;
  vec2 hi = vUVRect.xy + vUVRect.zw;
  if (vTexCoord.x < lo.x - 0.0001 || vTexCoord.y < lo.y - 0.0001 || vTexCoord.x > hi.x + 0.0001 ||
      vTexCoord.y > hi.y + 0.0001)
    discard;
  vec4 c = texture2D(uInputImageTexture, vTexCoord);
  gl_FragColor = vec4(c.rgb, c.a * vAlpha);
}
)";

const char kUiSpriteVertex[] = R"(attribute vec2 aPosition;
attribute vec2 aTextureCoord;
attribute vec4 aColor;
uniform mat4 uMVP;
uniform vec4 uUVScaleOffset;
varying vec2 vTexCoord;
varying vec4 vColor;
void main() {
  gl_Position = uMVP * vec4(aPosition, 0.0, 1.0);
  vTexCoord = aTextureCoord * uUVScaleOffset.xy + uUVScaleOffset.zw;
  vColor = aColor;
}
)";

const char kUiSpriteFragment[] = R"(precision mediump float;
uniform sampler2D uTexture;
uniform vec4 uColor;
varying vec2 vTexCoord;
varying vec4 vColor;
void main() { gl_FragColor = texture2D(uTexture, vTexCoord) * vColor * uColor; }
)";

// Instances carry the first three rows of their matrix and their spawn
// time; the last row is (0, 0, 0, 1).
const char kUiSpriteInstanceVertex[] = R"(attribute vec2 aPosition;
attribute vec2 aTextureCoord;
attribute vec4 aMVP0;
attribute vec4 aMVP1;
attribute vec4 aMVP2;
attribute float aTime;
uniform float uTime;
uniform float uFrameRate;
uniform vec4 uUVScaleOffset;
varying vec2 vTexCoord;
varying float vAge;
void main() {
  vec4 p = vec4(aPosition, 0.0, 1.0);
  gl_Position = vec4(dot(aMVP0, p), dot(aMVP1, p), dot(aMVP2, p), 1.0);
  vTexCoord = aTextureCoord * uUVScaleOffset.xy + uUVScaleOffset.zw;
  vAge = (uTime - aTime) * uFrameRate;
}
)";

const char kUiSpriteInstanceFragment[] = R"(precision mediump float;
uniform sampler2D uTexture;
uniform vec4 uColor;
varying vec2 vTexCoord;
varying float vAge;
void main() { gl_FragColor = texture2D(uTexture, vTexCoord) * uColor * step(0.0, vAge); }
)";

}  // namespace

void ProvideRender2dPasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        ProvideShaderPassSource("svga_tex_pass", kSvgaTexVertex, kSvgaTexFragment);
        ProvideShaderPassSource("svga_blend_pass", kSvgaBlendVertex, kSvgaBlendFragment);
        ProvideShaderPassSource("svga2_tex_pass", kSvga2TexVertex, kSvga2TexFragment);
        ProvideShaderPassSource("ui_sprite_pass", kUiSpriteVertex, kUiSpriteFragment);
        ProvideShaderPassSource("ui_sprite_instance_pass", kUiSpriteInstanceVertex, kUiSpriteInstanceFragment);
    });
}

}  // namespace SaffraFilter
