#include "effects/beauty/BasicThinFaceFilter.h"

#include <cmath>

#include "effects/foundation/Log.h"
#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/render/Texture.h"

namespace SaffraFilter {

BasicThinFaceFilter::BasicThinFaceFilter() : GridWarpFilter("optimized_basic_thinface_pass", 35, 62) {
    intensity_ = insertParamf("Intensity", 0, 1, 0.7f, 0.7f);
    chin_ = insertParamf("Chin", 0.8f, 1, 0.95f, 0.95f);
    bigEye_ = insertParamf("BigEye", 0, 1, 0.5f, 0.5f);
    meshCol_ = insertParamf("MeshCol", 5, 150, 70, 70);
}

BasicThinFaceFilter::~BasicThinFaceFilter() = default;

void BasicThinFaceFilter::initRenderer() {
    _LogInfo("SaffraFilter", "SF_DeviceLevel_1 in BasicThinFaceFilter!");
    GridWarpFilter::initRenderer();
}

BasicThinFaceFilter::Warp BasicThinFaceFilter::warpFor(const float* landmarks, int width, int height, float intensity,
                                                       uint32_t count) const {
    Warp w{};
    w.aspect = static_cast<float>(width) / static_cast<float>(height);
    const float a = w.aspect;
    // Indices are fixed and below the record's capacity.
    auto point = [&](uint32_t i) { return Vec2f(landmarks[2 * i] * a, landmarks[2 * i + 1]); };
    auto mid = [&](uint32_t i, uint32_t j) {
        const Vec2f p = point(i), q = point(j);
        return Vec2f((p.x + q.x) / 2, (p.y + q.y) / 2);
    };
    Vec2f e1, e2;
    if (count == 68) {
        const uint32_t points[5] = {8, 5, 11, 1, 15};
        for (int i = 0; i < 5; ++i) w.centre[i] = point(points[i]);
        e1 = mid(36, 39), e2 = mid(42, 45);
        w.nose = point(30);
    } else {
        const uint32_t points[5] = {16, 10, 22, 4, 28};
        for (int i = 0; i < 5; ++i) w.centre[i] = point(points[i]);
        e1 = point(74), e2 = point(77);
        w.nose = point(46);
    }
    w.centre[5] = e1, w.centre[6] = e2;
    const float eyes = std::hypot(e1.x - e2.x, e1.y - e2.y);
    const float radii[7] = {1.1f, 1.2f, 1.2f, 1, 1, 0.25f, 0.25f};
    for (int i = 0; i < 7; ++i) w.radius[i] = radii[i] * eyes;
    const float k = paramf(chin_)->val;
    const double b = paramf(bigEye_)->val;
    const float eye = static_cast<float>(0.9 * b - 0.4 * b * b);
    const float weights[7] = {-1.67f * k * k + 2.25f * k - 0.58f, 0.1f, 0.1f, 0.05f, 0.05f, eye, eye};
    for (int i = 0; i < 7; ++i) w.weight[i] = weights[i], w.type[i] = i < 5 ? 1 : 2;
    w.intensity = 0.65f * intensity;
    return w;
}

void BasicThinFaceFilter::setWarpUniforms(Program& warp, const _SF_FaceFrameData& face, int w, int h) {
    updatethinFacePassParam_DeviceLevel_1(warp, face.facePoints, w, h, paramf(intensity_)->val, face.facePointsCount);
}

void BasicThinFaceFilter::updatethinFacePassParam_DeviceLevel_1(Program& warp, const float* landmarks, int w, int h,
                                                                float intensity, uint32_t count) {
    const Warp u = warpFor(landmarks, w, h, intensity, count);
    warp.setUniform1f("uAspectRatio", u.aspect);
    warp.setUniform2fv("uCenter", 7, &u.centre[0].x);
    warp.setUniform1fv("uRadius", 7, u.radius);
    warp.setUniform1fv("uWeight", 7, u.weight);
    warp.setUniform1iv("uType", 7, u.type);
    warp.setUniform2f("uNosePoint", u.nose.x, u.nose.y);
    warp.setUniform1f("uIntensity", u.intensity);
}

}  // namespace SaffraFilter
