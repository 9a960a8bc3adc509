#include "effects/face/FacialMaskSupport.h"

#include "effects/beauty/LandmarkOverlay.h"
#include "effects/catalogue/CatalogueSupport.h"
#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/render/Texture.h"
#include "effects/rendertree/Mesh2dRender.h"

namespace SaffraFilter {

FacialMaskDraw::FacialMaskDraw() = default;
FacialMaskDraw::~FacialMaskDraw() { release(); }

void FacialMaskDraw::initRenderer(Context* c) {
    maskBlur_ = c->shaderPass("maskblur_noloop_pass");
    maskBlend_ = c->shaderPass("maskblend_pass");
}

void FacialMaskDraw::selectBlend(Context* c, int32_t mode) {
    if (Program* p = BlendPassOf(c, mode)) blend_ = p;
}

void FacialMaskDraw::reloadWeight(BaseFilter& filter, bool seamless, const std::string& path) {
    if (!seamless) return;
    ReleaseTexture(weightTexture_);
    weightTexture_ = LoadFilterImage(filter, path, GL_LINEAR);
}

void FacialMaskDraw::resetPoints() { points_.reset(); }

void FacialMaskDraw::release() {
    ReleaseTexture(weightTexture_);
    ReleaseTexture(blurredMask_);
    ReleaseTexture(blurredCamera_);
    mask_.reset();
    weightMap_.reset();
    points_.reset();
}

void FacialMaskDraw::drawFace(BaseFilter& filter, const _SF_FaceFrameData& face, Texture* image, Texture* in,
                              Texture* out, Texture* debug, const Look& look) {
    Context* c = filter.context();
    const int W = out->width(), H = out->height();
    KeepTexture(c, blurredMask_, W, H);
    KeepTexture(c, blurredCamera_, W, H);

    const int n = FaceLandmarkCount(face), L = look.landmarkMode;
    Vec2f* v = vertices_;
    if (n == kFaceLandmarks && L == 68)
        for (int i = 0; i < 68; ++i) v[i] = ToClip(face.facePoints, MaskReduction68[i]);
    else
        for (int i = 0; i < n; ++i) v[i] = ToClip(face.facePoints, i);
    ProjectForehead(face, &v[L]);
    // A layout without triangles has no mesh: the mask covers nothing, and
    // the frame still goes through the blend below.
    if (mask_) mask_->updateSubPositions(v, mask_->getVerNum());

    PooledTextures t(c, W, H, 3);
    WarpImage(c, t[0], mask_.get(), image, true);

    if (look.seamless && weightTexture_ != nullptr && maskBlur_ != nullptr && maskBlend_ != nullptr) {
        // A weight layout without triangles is an empty region.
        if (weightMap_) weightMap_->updateSubPositions(v, weightMap_->getVerNum());
        WarpImage(c, t[1], weightMap_.get(), weightTexture_, true);
        DrawSeamlessBlend(c, {maskBlur_, false, 1, maskBlend_}, t[0], t[1], t[2], blurredMask_, blurredCamera_, in, out,
                          look.seamlessOpacity);
    } else if (blend_ != nullptr) {
        DrawBlendPass(c, blend_, in, t[0], out, look.blendOpacity);
    } else {
        // No valid blend mode was ever given: the frame stays as it is.
        c->copyTexture(in, out);
    }

    if (filter.isDebug() && debug != nullptr) {
        if (!points_) points_ = std::make_unique<LandmarkOverlay>(c, kVertices);
        const int count = L > static_cast<int>(face.facePointsCount) ? n : L + kForeheadPoints;
        points_->drawPositions(&v[0].x, count, in, debug, 5.0f);
    }
}

}  // namespace SaffraFilter
