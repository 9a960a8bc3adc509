#include "effects/beauty/BigHeadFilter.h"

#include <algorithm>
#include <cmath>

#include "effects/beauty/FaceLandmarks.h"
#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/render/Texture.h"

namespace SaffraFilter {

BigHeadFilter::BigHeadFilter() : GridWarpFilter("bighead_pass", 35, 62) {
    meshCol_ = insertParamf("MeshCol", 5, 150, 50, 50);
    intensity_ = insertParamf("Intensity", 0, 1, 0.7f, 0.7f);
    radius_ = insertParamf("Radius", 0.5f, 4, 1.5f, 1.5f);
    pow_ = insertParamf("Pow", 0, 1, 0.1f, 0.1f);
    centerShift_ = insertParamf("CenterShift", -3, 3, 1.5f, 1.5f);
    protectCenter_ = insertParamf("ProtectCenterPoint", 43, 46, 46, 46);
    protectRadius_ = insertParamf("ProtectRadius", 0, 4, 1, 1);
    protectPow_ = insertParamf("ProtectPow", 0, 10, 3, 3);
}

BigHeadFilter::~BigHeadFilter() = default;

namespace {
float length(const Vec2f& a, const Vec2f& b) { return std::hypot(a.x - b.x, a.y - b.y); }
}  // namespace

void BigHeadFilter::setWarpUniforms(Program& warp, const _SF_FaceFrameData& face, int w, int h) {
    const float a = static_cast<float>(w) / static_cast<float>(h);
    const Vec2f p43 = Landmark(face, 43, a), p46 = Landmark(face, 46, a), p16 = Landmark(face, 16, a);
    const float shift = paramf(centerShift_)->val;
    const Vec2f centre(p43.x + (p43.x - p46.x) * shift, p43.y + (p43.y - p46.y) * shift);
    // The protected landmark is the number the parameter truncates to. A
    // value naming none of the record's landmarks is not converted (it may
    // lie past any integer) and reads as every absent landmark does.
    const float named = paramf(protectCenter_)->val;
    const uint32_t protect =
        named > -1.0f && named < float(SF_MAX_FACE_POINTS) ? static_cast<uint32_t>(named) : SF_MAX_FACE_POINTS;
    const Vec2f q = Landmark(face, protect, a);
    warp.setUniform1f("uIntensity", paramf(intensity_)->val);
    warp.setUniform1f("uAspectRatio", a);
    warp.setUniform1f("uPow", paramf(pow_)->val);
    warp.setUniform1f("uProtectPow", paramf(protectPow_)->val);
    warp.setUniform2f("uCenter", centre.x, centre.y);
    warp.setUniform1f("uRadius", length(centre, p16) * paramf(radius_)->val);
    warp.setUniform2f("uProtectCenter", q.x, q.y);
    warp.setUniform1f("uProtectRadius", length(p16, q) * paramf(protectRadius_)->val);
}

}  // namespace SaffraFilter
