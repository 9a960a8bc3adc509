#pragma once
// Makes each face look fuller: both cheeks puffed out, the eyes enlarged
// (or shrunk), chin, mouth and the lower jaw's sides moved, by a grid warp
// computed from the 106 landmarks.

#include <array>

#include "effects/beauty/DestroyAs.h"
#include "effects/beauty/FaceLandmarks.h"
#include "effects/beauty/GridWarpFilter.h"

namespace SaffraFilter {

class FleshyFaceFilter : public GridWarpFilter {
public:
    // What the pass receives for one face.
    struct Uniforms {
        float aspect = 0, standardLength = 0, mouthLength = 0, cosValue = 0, sinValue = 0;
        std::array<Vec2f, 106> facePoints{};
        std::array<Vec2f, 6> moveVectors{};
    };

    FleshyFaceFilter();
    static BaseFilter* createFleshyFaceFilter() { return new FleshyFaceFilter; }
    static void destroyFleshyFaceFilter(BaseFilter* f) { DestroyAs<FleshyFaceFilter>(f); }
    Uniforms uniformsFor(const _SF_FaceFrameData& face, int width, int height) const;

protected:
    bool warpOn() const override { return paramf(params_[0])->val > 0; }
    int gridColumns() const override { return static_cast<int>(paramf(params_[12])->val); }
    const char* inputSampler() const override { return "uTexture0"; }
    void setWarpUniforms(Program& pass, const _SF_FaceFrameData& face, int width, int height) override;
    // The debug picture marks the landmarks the face carries, also while
    // "Intensity" 0 leaves the frame as it is.
    uint32_t overlayPointCount(const _SF_FaceFrameData& face) const override { return LandmarkCount(face); }
    bool overlayWhileCopying() const override { return true; }

private:
    int params_[13];
};

}  // namespace SaffraFilter
