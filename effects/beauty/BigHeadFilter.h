#pragma once
// Enlarges the head of each tracked face: the frame is drawn through a
// regular grid whose vertices sample closer to a head centre the nearer
// they lie to it, while a zone around one landmark is protected.

#include "effects/beauty/DestroyAs.h"
#include "effects/beauty/GridWarpFilter.h"

namespace SaffraFilter {

class BigHeadFilter : public GridWarpFilter {
public:
    BigHeadFilter();
    ~BigHeadFilter() override;
    static BaseFilter* createBigHeadFilter() { return new BigHeadFilter; }
    static void destroyBigHeadFilter(BaseFilter* f) { DestroyAs<BigHeadFilter>(f); }

protected:
    bool warpOn() const override { return paramf(intensity_)->val > 0; }
    int gridColumns() const override { return static_cast<int>(paramf(meshCol_)->val); }
    void setWarpUniforms(Program& pass, const _SF_FaceFrameData& face, int width, int height) override;

private:
    int meshCol_, intensity_, radius_, pow_, centerShift_, protectCenter_, protectRadius_, protectPow_;
};

}  // namespace SaffraFilter
