#pragma once
// Drawing helpers of the render-tree tests; the textured pass they draw with: the texture property
// "_MainTex" times the colour "uColor".

#include <functional>
#include <vector>

#include "effects/render/Context.h"
#include "effects/render/Texture.h"
#include "effects/render/tests/GLTest.h"
#include "effects/rendertree/Engine.h"

namespace rendertree_test {

// The engine camera at z = 5 looking at the origin, square 60° view.
inline void lookFromFront(SaffraFilter::Context& ctx) {
    SaffraFilter::Camera* camera = ctx.engine3d()->camera();
    camera->setPerspective(60, 1, 0.1f, 100);
    camera->setLookAt(0, 0, 5, 0, 0, 0, 0, 1, 0);
}

// Runs `draw` into a fresh size × size texture cleared to `clear` and
// returns its RGBA pixels.
inline std::vector<uint8_t> drawInto(SaffraFilter::Context& ctx, int size, const float clear[4],
                                     const std::function<void()>& draw) {
    SaffraFilter::Texture* out = ctx.createTexture(uint32_t(size), uint32_t(size));
    const _SF_Texture record = out->toData();
    ctx.bindFBO(&record);
    glViewport(0, 0, size, size);
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    draw();
    std::vector<uint8_t> px = effects_test::readBack(ctx, *out);
    ctx.unbindFBO();
    out->decRef();
    return px;
}

inline const char kTexturedVertex[] = R"(attribute vec3 aPosition;
attribute vec2 aTextureCoord;
uniform mat4 uMVP;
varying vec2 vUV;
void main() {
  gl_Position = uMVP * vec4(aPosition, 1.0);
  vUV = aTextureCoord;
}
)";

inline const char kTexturedFragment[] = R"(uniform sampler2D _MainTex;
uniform vec4 uColor;
varying vec2 vUV;
void main() { gl_FragColor = texture2D(_MainTex, vUV) * uColor; }
)";

}  // namespace rendertree_test
