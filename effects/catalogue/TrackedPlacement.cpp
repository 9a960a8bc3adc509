#include "effects/catalogue/TrackedPlacement.h"

#include <cmath>

#include "effects/filters/FilterSupport.h"
#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/render/Texture.h"
#include "effects/render/TexturePool.h"
#include "platform/opengl/GL.h"

namespace SaffraFilter {

namespace {
float HalfHeight(int H, bool exact) {
    if (exact && H > 0) return static_cast<float>(H) / 2;
    return static_cast<float>(H / 2 > 0 ? H / 2 : 1);
}
float HalfWidth(int W, int H, bool exact) {
    return static_cast<float>(W) / static_cast<float>(H > 0 ? H : 1) * HalfHeight(H, exact);
}
}  // namespace

Matrix4f StickerProjection(int W, int H, bool exactHalf) {
    Matrix4f P;
    P.m[0] = 1.0f / HalfWidth(W, H, exactHalf), P.m[5] = 1.0f / HalfHeight(H, exactHalf), P.m[10] = -0.005f;
    return P;
}

Matrix4f StickerTrackedPose(const float cameraMat[16], int W, int H, bool exactHalf) {
    Matrix4f m;
    m.set(cameraMat);
    const float hw = HalfWidth(W, H, exactHalf), hh = HalfHeight(H, exactHalf);
    const float m12 = m.m[12], m13 = m.m[13], m14 = m.m[14];
    return Matrix4f::TransMat(hw * ((m12 * 0.5f + 0.5f) * 2 - 1) - m12, hh * ((1 - (m13 * 0.5f + 0.5f)) * 2 - 1) - m13,
                              -m14) *
           m;
}

void StickerLocationBase(uint32_t mode, int W, int H, float& x, float& y) {
    const float w2 = static_cast<float>(W) / 2, h2 = static_cast<float>(H) / 2;
    const float points[9][2] = {{w2, h2}, {w2, -h2}, {-w2, h2}, {-w2, -h2}, {0, 0},
                                {0, -h2}, {0, h2},   {-w2, 0},  {w2, 0}};
    x = mode < 9 ? points[mode][0] : 0;
    y = mode < 9 ? points[mode][1] : 0;
}

void StickerDesignTranslation(int32_t designWidth, int32_t designHeight, int W, int H, float& tx, float& ty) {
    if (designWidth == 0 || designHeight == 0) return;
    tx = tx / static_cast<float>(designWidth) * static_cast<float>(W);
    ty = ty / static_cast<float>(designHeight) * static_cast<float>(H);
}

void StickerPlaceAtLocation(uint32_t mode, int32_t designWidth, int32_t designHeight, int W, int H, float& x,
                            float& y) {
    float bx = 0, by = 0;
    StickerLocationBase(mode, W, H, bx, by);
    StickerDesignTranslation(designWidth, designHeight, W, H, x, y);
    x += bx;
    y += by;
}

Matrix4f StickerTurn(float a) { return Matrix4f(Quaternion(0, 0, std::sin(a / 2), std::cos(a / 2))); }

void DrawStickerLayer(Context* c, Texture* in, Texture* out, bool plain, Program* blendPass, float opacity,
                      bool useAlpha, bool layerBlending, const std::function<void(Texture* target)>& draw) {
    const int W = out->width(), H = out->height();
    if (plain) {
        if (in->textureID() != out->textureID()) c->copyTexture(in, out);
        glEnable(GL_BLEND);
        if (useAlpha)
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        else
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
        draw(out);
        glDisable(GL_BLEND);
        return;
    }
    if (blendPass == nullptr) {
        c->copyTexture(in, out);
        return;
    }
    TexturePool* pool = c->texturePool();
    Texture* layer = pool->getUnoccupiedTexture(W, H, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    layer->bindFBO(c->sharedFrameBufferID());
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    if (layerBlending) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        draw(layer);
        glDisable(GL_BLEND);
    } else {
        glDisable(GL_BLEND);
        draw(layer);
    }
    PooledTextures copyOfInput(c, W, H, in->textureID() == out->textureID() ? 1 : 0);
    Texture* base = in;
    if (in->textureID() == out->textureID()) {
        base = copyOfInput[0];
        c->copyTexture(in, base);
    }
    BindPass(c, blendPass, out);
    BindTexture(blendPass, "uTexture0", 0, base);
    BindTexture(blendPass, "uTexture1", 1, layer);
    blendPass->setUniform1f("uOpacity", opacity);
    blendPass->setUniform1i("uIsMirror", 0);
    DrawQuad(c, blendPass);
    pool->releaseTextureOccupied(layer);
}

}  // namespace SaffraFilter
