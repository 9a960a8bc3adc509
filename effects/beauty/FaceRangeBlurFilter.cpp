#include "effects/beauty/FaceRangeBlurFilter.h"

#include <cmath>

#include "effects/beauty/FaceLandmarks.h"
#include "effects/beauty/LandmarkOverlay.h"
#include "effects/beauty/PassDraw.h"
#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/render/QuadRender.h"
#include "effects/render/Texture.h"
#include "effects/render/TexturePool.h"

namespace SaffraFilter {

FaceRangeBlurFilter::FaceRangeBlurFilter() {
    radius_ = insertParamf("Radius", 0, 3, 0.75f, 0.75f);
    pow_ = insertParamf("Pow", 3, 20, 5, 5);
    texelOffset_ = insertParamf("TexelOffset", 0.1f, 5, 3, 3);
}

FaceRangeBlurFilter::~FaceRangeBlurFilter() = default;

void FaceRangeBlurFilter::initRenderer() {
    blur_ = context()->shaderPass("gaussblurrange_pass");
    overlay_ = std::make_unique<LandmarkOverlay>(context());
}

void FaceRangeBlurFilter::tearDown() {
    overlay_.reset();
    BaseFaceFilter::tearDown();
}

void FaceRangeBlurFilter::applySingleFace(uint32_t, const _SF_FaceFrameData& face, Texture* in, Texture* out,
                                          Texture* debug) {
    Context* ctx = context();
    if (!beginFace(out)) return;
    const int w = out->width(), h = out->height();
    const float radius = paramf(radius_)->val;
    if (radius <= 0 || blur_ == nullptr) {
        copyThrough(in, out, debug);
        return;
    }
    const float aspect = static_cast<float>(w) / static_cast<float>(h);
    const bool small = Is68PointFace(face);
    const Vec2f center = Landmark(face, small ? 30 : 46, aspect);
    const Vec2f a = Landmark(face, small ? 1 : 2, aspect), b = Landmark(face, small ? 15 : 30, aspect);
    const float width = std::hypot(a.x - b.x, a.y - b.y);
    const float step = paramf(texelOffset_)->val;

    TexturePool* pool = ctx->texturePool();
    Texture* temp = pool->getUnoccupiedTexture(w, h, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    auto pass = [&](Texture* source, Texture* target, float dx, float dy) {
        DrawPass(ctx, blur_, target, [&](Program& p) {
            p.setUniformTexture("uTexture0", 0, source->textureID(), GL_TEXTURE_2D);
            p.setUniform1f("uTexelWidthOffset", dx);
            p.setUniform1f("uTexelHeightOffset", dy);
            p.setUniform1f("uAspectRatio", aspect);
            p.setUniform2f("uBlurCenter", center.x, center.y);
            p.setUniform1f("uBlurRadius", width * radius);
            p.setUniform1f("uPow", paramf(pow_)->val);
        });
    };
    pass(in, temp, step / static_cast<float>(w), 0);
    pass(temp, out, 0, step / static_cast<float>(h));

    if (isDebug() && debug && overlay_) overlay_->draw(face, in, debug, 5.0f);
    pool->releaseTextureOccupied(temp);
}

}  // namespace SaffraFilter
