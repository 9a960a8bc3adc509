#pragma once
// The per-pixel face-lifting filter ("FaceLiftingFilter"): ten reshaping
// features (big eyes and eye offset, thin face, small face, thin nose,
// mouth size, squashed face, chin, forehead, long nose, wide forehead),
// each one full-frame pass sampling its input at displaced coordinates;
// features at zero strength cost nothing. Reads 106- or 68-point faces.

#include <memory>

#include "effects/beauty/DestroyAs.h"
#include "effects/engine/BaseFaceFilter.h"

namespace SaffraFilter {

class Program;
class LandmarkOverlay;

class FaceLiftingFilter : public BaseFaceFilter {
public:
    // The landmarks the features use, aspect scaled, for either layout.
    struct Roles {
        Vec2f eyeL, eyeR, nose, bridge, anchor, upL, upR, wingL, wingR, mouthL, mouthR, chin, cheekL, cheekR, jawL,
            jawR, sideL, sideR;
        float aspect, eyeDistance, cosValue, sinValue;
    };
    static Roles rolesOf(const _SF_FaceFrameData& face, int width, int height);

    FaceLiftingFilter();
    ~FaceLiftingFilter() override;
    static BaseFilter* createFaceLiftingFilter() { return new FaceLiftingFilter; }
    static void destroyFaceLiftingFilter(BaseFilter* f) { DestroyAs<FaceLiftingFilter>(f); }

    void initRenderer() override;
    void tearDown() override;
    void applySingleFace(uint32_t face, const _SF_FaceFrameData& data, Texture* in, Texture* out,
                         Texture* debug) override;

private:
    // Which features run, in pass order; sets a feature's uniforms.
    bool enabled(int feature) const;
    // The uniforms every pass shares, then the feature's own step.
    void setUniforms(int feature, Program& pass, const Roles& r);
    // One step per feature: the uniforms of its pass, which is current, from
    // the landmark roles, the aspect and the eye distance.
    void updateEyePassParam(Program& pass, const Roles& r);
    void updateThinFacePassParam(Program& pass, const Roles& r);
    void updateSmallFacePassParam(Program& pass, const Roles& r);
    void updateNosePassParam(Program& pass, const Roles& r);
    void updateMouthPassParam(Program& pass, const Roles& r);
    void updateSquashedFacePassParam(Program& pass, const Roles& r);
    void updateChinPassParam(Program& pass, const Roles& r);
    void updateForeheadPassParam(Program& pass, const Roles& r);
    void updateLongNosePassParam(Program& pass, const Roles& r);
    void updateWideForeheadPassParam(Program& pass, const Roles& r);
    float value(int parameter) const { return paramf(params_[parameter])->val; }

    int params_[34];
    Program* passes_[10] = {};
    std::unique_ptr<LandmarkOverlay> overlay_;
    // The debug picture's 106 points in clip coordinates: each face sets
    // as many as it has landmarks, the others stay where they were (the
    // middle of the picture until a face sets them).
    float overlayPoints_[2 * SF_MAX_FACE_POINTS] = {};
};

}  // namespace SaffraFilter
