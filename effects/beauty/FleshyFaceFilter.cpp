#include "effects/beauty/FleshyFaceFilter.h"

#include <algorithm>
#include <cmath>

#include "effects/beauty/FaceLandmarks.h"
#include "effects/beauty/ParamTable.h"
#include "effects/render/Program.h"

namespace SaffraFilter {

namespace {

const ParamSpec kParams[13] = {
    {"Intensity", 0, 1, 0},
    {"FleshyFaceRadius", 0, 1.2f, 0.85f},
    {"FleshyFacePow", 0, 0.5f, 0.3f},
    {"BigEyeRadius", 0, 0.5f, 0.32f},
    {"BigEyePow", -0.4f, 0.8f, 0.6f},
    {"MouthMoveRadius", 0.3f, 0.8f, 0.5f},
    {"MouthMovePow", 0.7f, 1.3f, 0.9f},
    {"ChinMoveRadius", 0.5f, 2, 1.5f},
    {"ChinMovePow", 0.7f, 1.3f, 0.95f},
    {"LRChinMoveRadius", 0.5f, 2, 1},
    {"LRChinMovePow", 0.5f, 1.3f, 0.95f},
    {"NoseProtectRadius", 0.5f, 1.2f, 0.9f},
    {"MeshCol", 5, 150, 70},
};

float length(const Vec2f& v) { return std::sqrt(v.x * v.x + v.y * v.y); }

// v shortened to at most `bound` (left as it is below 0.0001).
Vec2f bounded(const Vec2f& v, float bound) {
    const float len = length(v);
    return len < 0.0001f ? v : v * (std::min(bound, len) / len);
}

}  // namespace

FleshyFaceFilter::FleshyFaceFilter() : GridWarpFilter("fleshyface_pass", 40, 71) {
    InsertParams(*this, kParams, params_);
}

FleshyFaceFilter::Uniforms FleshyFaceFilter::uniformsFor(const _SF_FaceFrameData& face, int w, int h) const {
    Uniforms u;
    const float a = static_cast<float>(w) / static_cast<float>(h);
    u.aspect = a;
    for (uint32_t i = 0; i < 106; ++i) u.facePoints[i] = Landmark(face, i, a);
    const auto& F = u.facePoints;
    u.standardLength = length(F[74] - F[77]);
    u.mouthLength = length(F[84] - F[90]);
    const float axis = length(F[46] - F[16]);
    u.cosValue = axis > 0 ? (F[16].x - F[46].x) / axis : 1;
    u.sinValue = std::sqrt(std::max(0.0f, 1 - u.cosValue * u.cosValue));
    if (F[16].y > F[46].y) u.sinValue = -u.sinValue;
    const float L = u.standardLength, s = 1.02f;
    auto p = [&](int i) { return paramf(params_[i])->val; };
    const Vec2f c3 = F[16] + (F[46] - F[16]) * 0.4f;
    u.moveVectors[0] = bounded((F[6] - F[84]) * (s - 1), 0.6f * L);
    u.moveVectors[1] = bounded((F[26] - F[90]) * (s - 1), 0.6f * L);
    u.moveVectors[2] = bounded((F[16] - F[46]) * (p(8) - 1), p(7) * L);
    u.moveVectors[3] = bounded((c3 - F[46]) * (p(6) - 1), p(5) * L);
    u.moveVectors[4] = bounded((F[13] - F[46]) * (p(10) - 1), p(9) * L);
    u.moveVectors[5] = bounded((F[19] - F[46]) * (p(10) - 1), p(9) * L);
    return u;
}

void FleshyFaceFilter::setWarpUniforms(Program& pass, const _SF_FaceFrameData& face, int w, int h) {
    const Uniforms u = uniformsFor(face, w, h);
    auto p = [&](int i) { return paramf(params_[i])->val; };
    pass.setUniform2fv("uFacePoint", 106, &u.facePoints[0].x);
    pass.setUniform1f("uAspectRatio", u.aspect);
    pass.setUniform1f("uStandardLength", u.standardLength);
    pass.setUniform1f("uMouthLength", u.mouthLength);
    pass.setUniform1f("uCosValue", u.cosValue);
    pass.setUniform1f("uSinValue", u.sinValue);
    pass.setUniform1f("uIntensity", p(0));
    pass.setUniform1f("uFaceRadiusparam", p(1));
    pass.setUniform1f("uFacePow", p(2));
    pass.setUniform1f("uBigEyeRadius", p(3));
    pass.setUniform1f("uBigEyePow", p(4));
    pass.setUniform1f("uMouthMoveRadius", p(5));
    pass.setUniform1f("uChinMoveRadius", p(7));
    pass.setUniform1f("uLRChinMoveRadius", p(9));
    pass.setUniform1f("uNoseRadius", p(11));
    pass.setUniform2fv("uMoveVector", 6, &u.moveVectors[0].x);
}

}  // namespace SaffraFilter
