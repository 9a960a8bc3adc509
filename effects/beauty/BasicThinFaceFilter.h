#pragma once
// The simple face-slimming filter: seven circular warps on a grid (the face
// contour drawn towards the nose tip around five contour points, both eyes
// magnified), driven by one intensity, a chin strength and an eye strength.
// Works with the 106-point and the 68-point landmark layouts.

#include "effects/beauty/DestroyAs.h"
#include "effects/beauty/GridWarpFilter.h"

namespace SaffraFilter {

class BasicThinFaceFilter : public GridWarpFilter {
public:
    // The warp's uniforms for one face on a width x height output.
    struct Warp {
        float aspect;
        Vec2f centre[7];
        float radius[7];
        float weight[7];
        int type[7];
        Vec2f nose;
        float intensity;
    };

    BasicThinFaceFilter();
    ~BasicThinFaceFilter() override;
    static BaseFilter* createBasicThinFaceFilter() { return new BasicThinFaceFilter; }
    static void destroyBasicThinFaceFilter(BaseFilter* f) { DestroyAs<BasicThinFaceFilter>(f); }

    void initRenderer() override;
    // The warp for landmarks (pairs, unscaled, as many as a face record holds)
    // of which `count` are the face's own, on a width x height output.
    Warp warpFor(const float* landmarks, int width, int height, float intensity, uint32_t count) const;
    Warp warpFor(const _SF_FaceFrameData& face, int width, int height) const {
        return warpFor(face.facePoints, width, height, paramf(intensity_)->val, face.facePointsCount);
    }

protected:
    bool warpOn() const override { return paramf(intensity_)->val > 0; }
    int gridColumns() const override { return static_cast<int>(paramf(meshCol_)->val); }
    void setWarpUniforms(Program& pass, const _SF_FaceFrameData& face, int width, int height) override;

private:
    // Sets the warp's uniforms on `pass`, the current program.
    void updatethinFacePassParam_DeviceLevel_1(Program& pass, const float* landmarks, int width, int height,
                                               float intensity, uint32_t count);

    int intensity_, chin_, bigEye_, meshCol_;
};

}  // namespace SaffraFilter
