#include "effects/catalogue/OVFaceLiftingOptFilter.h"

#include <cmath>
#include <cstring>

#include "effects/beauty/FaceLandmarks.h"
#include "effects/foundation/Log.h"
#include "effects/render/Context.h"
#include "effects/render/Program.h"

namespace SaffraFilter {

namespace {

// v made at most `limit` long; moves shorter than 1e-4 stay as they are.
Vec2f ClampLength(Vec2f v, double limit) {
    const double len = std::sqrt(static_cast<double>(v.x) * v.x + static_cast<double>(v.y) * v.y);
    if (len < 1e-4) return v;
    const double k = std::min(limit, len) / len;
    return {static_cast<float>(v.x * k), static_cast<float>(v.y * k)};
}

float Distance(Vec2f a, Vec2f b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace

class OVFaceLiftingOptFilterPrivate {
public:
    explicit OVFaceLiftingOptFilterPrivate(OVFaceLiftingOptFilter* o) : owner(o) {}
    OVFaceLiftingOptFilter* owner;
    int meshCol = 0, thinIntensity = 0, thinRadius = 0, thinDst = 0, squashIntensity = 0, squashRadius = 0,
        squashDst = 0, eyeIntensity = 0, eyeRadius = 0, eyePow = 0;
    float points[212] = {};
    Vec2f moves[6] = {};
    float radii[3] = {};
    float intensities[3] = {};
    // The main pass could not be built: faces are copied through.
    bool useFallbackCopy = false;
};

OVFaceLiftingOptFilter::OVFaceLiftingOptFilter()
    : GridWarpFilter("ovfacelifting_opt_pass", 40, 71), d_(new OVFaceLiftingOptFilterPrivate(this)) {
    d_->meshCol = insertParamf("MeshCol", 5, 150, 70, 70);
    d_->thinIntensity = insertParamf("ThinfaceIntensity", 0, 1, 0, 0);
    d_->thinRadius = insertParamf("ThinfaceRadius", 0.01f, 1.5f, 1.05f, 1.05f);
    d_->thinDst = insertParamf("ThinfaceDstVparam", 0.1f, 1.9f, 1.122f, 1.122f);
    d_->squashIntensity = insertParamf("SquashedFaceIntensity", 0, 1, 0, 0);
    d_->squashRadius = insertParamf("SquashedFaceRadius", 0.01f, 1.5f, 0.7f, 0.7f);
    d_->squashDst = insertParamf("SquashedFaceDstVparam", 0.8f, 1.2f, 1.12f, 1.12f);
    d_->eyeIntensity = insertParamf("BigEyeIntensity", 0, 1, 0, 0);
    d_->eyeRadius = insertParamf("BigEyeRadius", 0.01f, 0.6f, 0.4f, 0.4f);
    d_->eyePow = insertParamf("BigEyePow", 0.01f, 0.8f, 0.25f, 0.25f);
}
OVFaceLiftingOptFilter::~OVFaceLiftingOptFilter() = default;

void OVFaceLiftingOptFilter::destroyOVFaceLiftingOptFilter(BaseFilter* filter) {
    auto* self = dynamic_cast<OVFaceLiftingOptFilter*>(filter);
    if (self == nullptr) return;
    self->tearDown();
    delete self;
}

void OVFaceLiftingOptFilter::initRenderer() {
    // A pass that does not build is answered with the error pass, which
    // would paint the faces: they are copied through instead.
    const Program* error = context()->shaderPass("default_error_pass");
    GridWarpFilter::initRenderer();
    const Program* warp = GridWarpFilter::warpPass();
    d_->useFallbackCopy = warp == nullptr || warp == error;
    if (d_->useFallbackCopy) _LogWarn("SaffraFilter", "OVFaceLiftingOptFilter use separate pass!");
}

Program* OVFaceLiftingOptFilter::warpPass() { return d_->useFallbackCopy ? nullptr : GridWarpFilter::warpPass(); }

int OVFaceLiftingOptFilter::gridColumns() const { return static_cast<int>(paramf(d_->meshCol)->val); }

void OVFaceLiftingOptFilter::setWarpUniforms(Program& pass, const _SF_FaceFrameData& face, int width, int height) {
    const float a = static_cast<float>(width) / static_cast<float>(height);
    for (uint32_t i = 0; i < SF_MAX_FACE_POINTS; ++i) {
        d_->points[2 * i] = face.facePoints[2 * i] * a;
        d_->points[2 * i + 1] = face.facePoints[2 * i + 1];
    }
    auto p = [&](uint32_t i) { return Landmark(face, i, a); };
    const float E = Distance(p(74), p(77));

    const float thin = paramf(d_->thinIntensity)->val;
    d_->intensities[0] = thin > 0 ? thin : 0;
    if (thin > 0) {
        const float R0 = paramf(d_->thinRadius)->val * E, D = paramf(d_->thinDst)->val;
        const Vec2f p46 = p(46);
        d_->moves[0] = ClampLength(p46 + (p(8) - p46) * D - p(8), R0);
        d_->moves[1] = ClampLength(p46 + (p(24) - p46) * D - p(24), R0);
        d_->moves[2] = ClampLength((p(12) - p46) * 1.05f + p46 - p(12), 0.6 * R0);
        d_->moves[3] = ClampLength((p(20) - p46) * 1.05f + p46 - p(20), 0.6 * R0);
        d_->radii[0] = R0;
    }
    const float squash = paramf(d_->squashIntensity)->val;
    d_->intensities[1] = squash > 0 ? squash : 0;
    if (squash > 0) {
        const float R1 = paramf(d_->squashRadius)->val * E, D1 = paramf(d_->squashDst)->val;
        const Vec2f M = (p(1) + p(31)) * 0.5f;
        const Vec2f G = (M - p(1)) * 0.2f + p(1), G2 = (M - p(31)) * 0.2f + p(31);
        d_->moves[4] = ClampLength((G - M) * D1 + M - G, R1);
        d_->moves[5] = ClampLength((G2 - M) * D1 + M - G2, R1);
        d_->radii[1] = R1;
    }
    const float eye = paramf(d_->eyeIntensity)->val;
    d_->intensities[2] = eye > 0 ? eye : 0;
    if (eye > 0) d_->radii[2] = paramf(d_->eyeRadius)->val * E;

    // The face's axis from the chin (16) to the nose tip (46).
    const Vec2f axis = p(46) - p(16);
    const float L = std::hypot(axis.x, axis.y);
    const float cosv = L > 0 ? axis.x / L : 1.0f;
    float sinv = std::sqrt(std::max(0.0f, 1.0f - cosv * cosv));
    if (p(46).y < p(16).y) sinv = -sinv;

    pass.setUniform1f("uAspectRatio", a);
    pass.setUniform1fv("uRadius", 3, d_->radii);
    pass.setUniform2fv("uMoveVector", 6, &d_->moves[0].x);
    pass.setUniform2fv("uFacePoint", 106, d_->points);
    pass.setUniform1fv("uIntensity", 3, d_->intensities);
    pass.setUniform1f("uCosvalue", cosv);
    pass.setUniform1f("uSinvalue", sinv);
    pass.setUniform1f("uBigEyePow", paramf(d_->eyePow)->val);
}

}  // namespace SaffraFilter
