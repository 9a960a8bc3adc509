#include "effects/beauty/FaceLiftingFilter.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "effects/beauty/FaceLandmarks.h"
#include "effects/beauty/I18nFaceLiftingFilter.h"
#include "effects/beauty/LandmarkOverlay.h"
#include "effects/beauty/ParamTable.h"
#include "effects/beauty/PassDraw.h"
#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/render/Texture.h"
#include "effects/render/TexturePool.h"

namespace SaffraFilter {

namespace {

const ParamSpec kParams[34] = {
    {"ThinfaceIntensity", 0, 1, 0},
    {"ThinfaceRadius", 0, 1.5f, 1.2f},
    {"ThinfaceNoseProtectRad", 0, 1, 0.45f},
    {"ThinfaceMouthProtectRad", 0, 1, 0.45f},
    {"ThinfaceDstVparam", 0.1f, 1.9f, 1.075f},
    {"SmallfaceIntensity", 0, 1, 0},
    {"SmallfaceRadius", 0, 1.5f, 1.2f},
    {"SmallfaceDstVparam", 0.1f, 1.9f, 1.075f},
    {"BigeyeIntensity", 0, 1, 0},
    {"BigeyeRadius", 0, 0.5f, 0.4638f},
    {"BigeyePowparam", 0, 0.8f, 0.16f},
    {"EyesOffset", -1, 1, 0},
    {"ThinNoseIntensity", -1, 1, 0},
    {"ThinNoseRadius", 0, 0.8f, 0.45f},
    {"ThinNoseDstVparam", 0.1f, 1.9f, 1.15f},
    {"ThinmouthIntensity", -1, 1, 0},
    {"ThinmouthRadius", 0, 0.6f, 0.4f},
    {"ThinmouthPowparam", 0, 0.8f, 0.1f},
    {"SquashedFaceIntensity", 0, 1, 0},
    {"SquashedFaceRadius", 0, 1.5f, 0.7f},
    {"SquashedFaceDstVparam", 0.8f, 1.2f, 1.1f},
    {"ChinLiftingIntensity", -1, 1, 0},
    {"ChinLiftingRadius", 0, 1.5f, 1},
    {"ChinLiftingDstVparam", 0, 1, 0.93f},
    {"ForeheadLiftingIntensity", -1, 1, 0},
    {"ForeheadLiftingRadius", 0, 1.5f, 0.7f},
    {"ForeheadLiftingDstVparam", 0, 1.5f, 1.08f},
    {"LongNoseIntensity", -1, 1, 0},
    {"LongNoseRadius", 0, 0.8f, 0.488f},
    {"LongNoseDstVparam", 0.1f, 1.9f, 1.15f},
    {"WideForeheadIntensity", -1, 1, 0},
    {"WideForeheadRadius", 0, 1.5f, 1.15f},
    {"WideForeheadDstVparam", 0, 1.5f, 0.8679f},
    {"ZQMixerThinNoseIntensity", 0, 1, 0},
};
enum {
    ThinI,
    ThinR,
    ThinNoseProt,
    ThinMouthProt,
    ThinV,
    SmallI,
    SmallR,
    SmallV,
    EyeI,
    EyeR,
    EyePow,
    EyesOffset,
    NoseI,
    NoseR,
    NoseV,
    MouthI,
    MouthR,
    MouthPow,
    SquashI,
    SquashR,
    SquashV,
    ChinI,
    ChinR,
    ChinV,
    ForeheadI,
    ForeheadR,
    ForeheadV,
    LongNoseI,
    LongNoseR,
    LongNoseV,
    WideI,
    WideR,
    WideV,
    ZQNoseI
};
enum { Eye, Thin, Small, Nose, Mouth, Squashed, Chin, Forehead, LongNose, WideForehead };
const char* const kPasses[10] = {"facelifting_eye_pass",       "facelifting_thinface_pass",
                                 "facelifting_smallface_pass", "facelifting_nose_pass",
                                 "facelifting_mouth_pass",     "facelifting_squashedface_pass",
                                 "facelifting_chin_pass",      "facelifting_forehead_pass",
                                 "facelifting_longnose_pass",  "facelifting_wideforehead_pass"};

float len(const Vec2f& v) { return std::sqrt(v.x * v.x + v.y * v.y); }
Vec2f mid(const Vec2f& a, const Vec2f& b) { return (a + b) * 0.5f; }
// The offset taking p to z + k (p - z), shortened to r.
Vec2f target(const Vec2f& p, const Vec2f& z, float k, float r) {
    return I18nFaceLiftingFilter::clampLen(z + (p - z) * k - p, r);
}
void set2(Program& p, const char* name, const Vec2f& v) { p.setUniform2f(name, v.x, v.y); }

}  // namespace

FaceLiftingFilter::Roles FaceLiftingFilter::rolesOf(const _SF_FaceFrameData& face, int width, int height) {
    Roles r{};
    const float a = static_cast<float>(width) / static_cast<float>(height);
    auto P = [&](uint32_t i) { return Landmark(face, i, a); };
    if (Is68PointFace(face)) {
        r.eyeL = mid(P(36), P(39)), r.eyeR = mid(P(42), P(45)), r.nose = P(30), r.bridge = P(27), r.anchor = P(29);
        r.upL = P(27) * 0.7f + P(31) * 0.3f, r.upR = P(27) * 0.7f + P(35) * 0.3f, r.wingL = P(31), r.wingR = P(35);
        r.mouthL = P(48), r.mouthR = P(54), r.chin = P(8), r.cheekL = P(3), r.cheekR = P(13), r.jawL = P(6);
        r.jawR = P(10), r.sideL = P(0), r.sideR = P(16);
    } else {
        r.eyeL = P(74), r.eyeR = P(77), r.nose = P(46), r.bridge = P(43), r.anchor = P(44), r.upL = P(80);
        r.upR = P(81), r.wingL = P(82), r.wingR = P(83), r.mouthL = P(84), r.mouthR = P(90), r.chin = P(16);
        r.cheekL = P(8), r.cheekR = P(24), r.jawL = P(12), r.jawR = P(20), r.sideL = P(1), r.sideR = P(31);
    }
    r.aspect = a;
    r.eyeDistance = len(r.eyeL - r.eyeR);
    const float axis = len(r.chin - r.nose);
    r.cosValue = axis > 0 ? (r.chin.x - r.nose.x) / axis : 1;
    r.sinValue = std::sqrt(std::max(0.0f, 1 - r.cosValue * r.cosValue));
    if (r.nose.y < r.chin.y) r.sinValue = -r.sinValue;
    return r;
}

FaceLiftingFilter::FaceLiftingFilter() { InsertParams(*this, kParams, params_); }
FaceLiftingFilter::~FaceLiftingFilter() = default;

void FaceLiftingFilter::initRenderer() {
    for (int i = 0; i < 10; ++i) passes_[i] = context()->shaderPass(kPasses[i]);
    overlay_ = std::make_unique<LandmarkOverlay>(context());
    std::fill(std::begin(overlayPoints_), std::end(overlayPoints_), 0.0f);
}

void FaceLiftingFilter::tearDown() {
    overlay_.reset();
    BaseFaceFilter::tearDown();
}

bool FaceLiftingFilter::enabled(int feature) const {
    switch (feature) {
        case Eye:
            return value(EyeI) > 0 || value(EyesOffset) != 0;
        case Thin:
            return value(ThinI) > 0;
        case Small:
            return value(SmallI) > 0;
        case Nose:
            return value(NoseI) != 0 || value(ZQNoseI) > 0;
        case Mouth:
            return value(MouthI) != 0;
        case Squashed:
            return value(SquashI) > 0;
        case Chin:
            return value(ChinI) != 0;
        case Forehead:
            return value(ForeheadI) != 0;
        case LongNose:
            return value(LongNoseI) != 0;
        default:
            return value(WideI) != 0;
    }
}

void FaceLiftingFilter::setUniforms(int feature, Program& p, const Roles& r) {
    p.setUniform1f("uAspect", r.aspect);
    p.setUniform1f("uCosvalue", r.cosValue);
    p.setUniform1f("uSinvalue", r.sinValue);
    switch (feature) {
        case Eye:
            return updateEyePassParam(p, r);
        case Thin:
            return updateThinFacePassParam(p, r);
        case Small:
            return updateSmallFacePassParam(p, r);
        case Nose:
            return updateNosePassParam(p, r);
        case Mouth:
            return updateMouthPassParam(p, r);
        case Squashed:
            return updateSquashedFacePassParam(p, r);
        case Chin:
            return updateChinPassParam(p, r);
        case Forehead:
            return updateForeheadPassParam(p, r);
        case LongNose:
            return updateLongNosePassParam(p, r);
        default:
            return updateWideForeheadPassParam(p, r);
    }
}

void FaceLiftingFilter::updateEyePassParam(Program& p, const Roles& r) {
    const float d = r.eyeDistance;
    const float rb = value(EyeR) * d;
    const Vec2f z = mid(r.eyeL, r.eyeR);
    set2(p, "uLocation0", r.eyeL), set2(p, "uLocation1", r.eyeR), set2(p, "uLocation2", r.nose);
    p.setUniform1f("uBigeyeIntensity", value(EyeI));
    p.setUniform1f("uBigeyeRadiusparam", rb);
    p.setUniform1f("uBigeyePowparam", value(EyePow));
    set2(p, "uBigeyeLOffsetparam", target(r.eyeL, z, 1.1f, rb));
    set2(p, "uBigeyeROffsetparam", target(r.eyeR, z, 1.1f, rb));
    p.setUniform1f("uBigeyeoffsetIntensity", value(EyesOffset));
}

void FaceLiftingFilter::updateThinFacePassParam(Program& p, const Roles& r) {
    const float d = r.eyeDistance;
    const Vec2f mouth = mid(r.mouthL, r.mouthR);
    const float R = value(ThinR) * d;
    set2(p, "uLocation0", r.cheekL), set2(p, "uLocation1", r.cheekR), set2(p, "uLocation2", r.nose);
    set2(p, "uLocation3", mouth), set2(p, "uLocation4", r.jawL), set2(p, "uLocation5", r.jawR);
    p.setUniform1f("uThinfaceIntensity", value(ThinI));
    p.setUniform1f("uThinfaceRadius", R);
    set2(p, "uThinfaceLOffset", target(r.cheekL, r.nose, value(ThinV), R));
    set2(p, "uThinfaceROffset", target(r.cheekR, r.nose, value(ThinV), R));
    set2(p, "uThinchinLOffset", target(r.jawL, r.nose, 1.05f, 0.6f * R));
    set2(p, "uThinchinROffset", target(r.jawR, r.nose, 1.05f, 0.6f * R));
    p.setUniform1f("uNoseRadius", value(ThinNoseProt) * d);
    p.setUniform1f("uMouthRadius", value(ThinMouthProt) * d);
}

void FaceLiftingFilter::updateSmallFacePassParam(Program& p, const Roles& r) {
    const float d = r.eyeDistance;
    const float R = value(SmallR) * d;
    set2(p, "uLocation0", r.cheekL), set2(p, "uLocation1", r.chin), set2(p, "uLocation2", r.cheekR);
    set2(p, "uLocation3", r.nose);
    p.setUniform1f("uThinfaceIntensity", value(SmallI));
    p.setUniform1f("uThinfaceRadius", R);
    p.setUniform1f("uThinchinRadius", R);
    set2(p, "uThinfaceLOffset", target(r.cheekL, r.nose, value(SmallV), R));
    set2(p, "uThinfaceROffset", target(r.cheekR, r.nose, value(SmallV), R));
    set2(p, "uThinchinOffset", target(r.chin, r.nose, 1.1f, R));
}

void FaceLiftingFilter::updateNosePassParam(Program& p, const Roles& r) {
    const float d = r.eyeDistance;
    const float R = value(NoseR) * d, k = value(NoseV);
    const Vec2f zw = mid(r.wingL, r.wingR), zu = mid(r.upL, r.upR);
    set2(p, "uThinNoseLOffset", target(r.wingL, zw, k, R));
    set2(p, "uThinNoseROffset", target(r.wingR, zw, k, R));
    set2(p, "uThinupNoseLOffset", target(r.upL, zu, k, R));
    set2(p, "uThinupNoseROffset", target(r.upR, zu, k, R));
    set2(p, "uLocation0", r.upL), set2(p, "uLocation1", r.upR), set2(p, "uLocation2", r.wingL);
    set2(p, "uLocation3", r.wingR), set2(p, "uLocation4", r.nose);
    p.setUniform1f("uThinNoseIntensity", value(ZQNoseI) > 0 ? value(ZQNoseI) : value(NoseI));
    p.setUniform1f("uThinNoseRadius", R);
}

void FaceLiftingFilter::updateMouthPassParam(Program& p, const Roles& r) {
    const float d = r.eyeDistance;
    const Vec2f mouth = mid(r.mouthL, r.mouthR);
    set2(p, "uLocation0", r.nose), set2(p, "uMouthCenterPoint", mouth);
    p.setUniform1f("uMouthparam", value(MouthI));
    p.setUniform1f("uMouthRadiusparam", value(MouthR) * d);
    p.setUniform1f("uMouthPowparam", value(MouthPow));
}

void FaceLiftingFilter::updateSquashedFacePassParam(Program& p, const Roles& r) {
    const float d = r.eyeDistance;
    const float R = value(SquashR) * d;
    const Vec2f z = mid(r.sideL, r.sideR);
    set2(p, "uThinfaceLOffset", target(r.sideL + (z - r.sideL) * 0.2f, z, value(SquashV), R));
    set2(p, "uThinfaceROffset", target(r.sideR + (z - r.sideR) * 0.2f, z, value(SquashV), R));
    set2(p, "uLocation0", r.sideL), set2(p, "uLocation1", r.sideR), set2(p, "uLocation2", r.nose);
    p.setUniform1f("uThinfaceIntensity", value(SquashI));
    p.setUniform1f("uThinfaceRadius", R);
}

void FaceLiftingFilter::updateChinPassParam(Program& p, const Roles& r) {
    const float d = r.eyeDistance;
    const Vec2f mouth = mid(r.mouthL, r.mouthR);
    const float R = value(ChinR) * d;
    set2(p, "uThinchinOffset", target(r.chin + (r.chin - r.nose) * 0.15f, r.nose, value(ChinV), R));
    set2(p, "uLocation0", r.chin), set2(p, "uLocation1", r.nose), set2(p, "uLocation2", mouth);
    p.setUniform1f("uThinchinIntensity", value(ChinI));
    p.setUniform1f("uThinchinRadius", R);
    p.setUniform1f("uMouthRadius", 0.5f * d);
}

void FaceLiftingFilter::updateForeheadPassParam(Program& p, const Roles& r) {
    const float d = r.eyeDistance;
    const float R = value(ForeheadR) * d;
    set2(p, "uOffset", target(r.bridge + (r.bridge - r.nose) * 2.2f, r.bridge, value(ForeheadV), R));
    set2(p, "uLocation0", r.nose), set2(p, "uLocation1", r.bridge);
    p.setUniform1f("uIntensity", value(ForeheadI));
    p.setUniform1f("uRadius", R);
}

void FaceLiftingFilter::updateLongNosePassParam(Program& p, const Roles& r) {
    const float d = r.eyeDistance;
    const float R = value(LongNoseR) * d;
    set2(p, "uLongNoseOffset", target(r.nose, r.anchor, value(LongNoseV), R));
    set2(p, "uLocation0", r.wingL), set2(p, "uLocation1", r.wingR), set2(p, "uLocation2", r.nose);
    p.setUniform1f("uLongNoseIntensity", value(LongNoseI));
    p.setUniform1f("uLongNoseRadius", R);
}

void FaceLiftingFilter::updateWideForeheadPassParam(Program& p, const Roles& r) {
    const float d = r.eyeDistance;
    const float R = value(WideR) * d;
    const Vec2f up = (r.bridge - r.nose) * 1.5f, tl = r.eyeL + up, tr = r.eyeR + up, z = mid(tl, tr);
    set2(p, "uLOffset", target(tl, z, value(WideV), R));
    set2(p, "uROffset", target(tr, z, value(WideV), R));
    set2(p, "uLocation0", r.nose), set2(p, "uLocation1", tl), set2(p, "uLocation2", tr);
    p.setUniform1f("uIntensity", value(WideI));
    p.setUniform1f("uRadius", R);
}

void FaceLiftingFilter::applySingleFace(uint32_t, const _SF_FaceFrameData& face, Texture* in, Texture* out,
                                        Texture* debug) {
    Context* ctx = context();
    if (!beginFace(out)) return;
    const int w = out->width(), h = out->height();
    TexturePool* pool = ctx->texturePool();
    Texture* temp = pool->getUnoccupiedTexture(w, h, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    const Roles roles = rolesOf(face, w, h);
    ctx->copyTexture(in, temp);
    Texture* last = temp;
    for (int feature = 0; feature < 10; ++feature) {
        if (!enabled(feature)) continue;
        Texture* target = last == out ? temp : out;
        DrawPass(ctx, passes_[feature], target, [&](Program& p) {
            p.setUniformTexture("uInputImageTexture", 0, last->textureID(), GL_TEXTURE_2D);
            setUniforms(feature, p, roles);
        });
        last = target;
    }
    if (last != out) ctx->copyTexture(last, out);
    if (isDebug() && debug && overlay_) {
        const uint32_t n = LandmarkCount(face);
        for (uint32_t k = 0; k < 2 * n; ++k) overlayPoints_[k] = 2 * face.facePoints[k] - 1;
        overlay_->drawPositions(overlayPoints_, SF_MAX_FACE_POINTS, in, debug, 5.0f);
    }
    pool->releaseTextureOccupied(temp);
}

}  // namespace SaffraFilter
