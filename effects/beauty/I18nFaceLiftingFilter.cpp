#include "effects/beauty/I18nFaceLiftingFilter.h"

#include <cmath>

#include "effects/beauty/FaceLandmarks.h"
#include "effects/beauty/ParamTable.h"
#include "effects/beauty/LandmarkOverlay.h"
#include "effects/foundation/Log.h"
#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/render/Texture.h"
#include "effects/render/TexturePool.h"

namespace SaffraFilter {

namespace {

// Parameter order is the index order of params_.
const ParamSpec kParams[41] = {
    {"MeshCol", 5, 150, 40},
    {"ThinfaceIntensity", 0, 1, 0},
    {"ThinfaceRadius", 0.01f, 1.5f, 1},
    {"ThinfaceNoseProtectRad", 0.01f, 1, 0.45f},
    {"ThinfaceMouthProtectRad", 0.01f, 1, 0.45f},
    {"SmallfaceIntensity", 0, 1, 0},
    {"SmallfaceRadius", 0.01f, 1.5f, 1.2f},
    {"SmallfaceDstVparam", 0.1f, 1.9f, 1.075f},
    {"SquashedFaceIntensity", 0, 1, 0},
    {"SquashedFaceRadius", 0.01f, 1.5f, 0.7f},
    {"SquashedFaceDstVparam", 0.8f, 1.2f, 1.1f},
    {"LiftcheekIntensity", 0, 1, 0},
    {"LiftcheekRadius", 0.01f, 1.5f, 0.35f},
    {"LiftcheekDestV", 0.1f, 1.9f, 0.85f},
    {"HighLowEyeBrowIntensity", -1, 1, 0},
    {"HighLowEyeBrowRadius", 0.01f, 0.6f, 0.2f},
    {"HighLowEyeBrowDestV", 0, 1.5f, 1.15f},
    {"RotateEyeBrowIntensity", -1, 1, 0},
    {"RotateEyeBrowRadius", 0.01f, 0.8f, 0.22f},
    {"BigEyeIntensity", 0, 1, 0},
    {"BigEyeRadius", 0.01f, 0.6f, 0.25f},
    {"EyesOffset", -1, 1, 0},
    {"EyesRotationIntensity", -1, 1, 0},
    {"EyesRotationRadius", 0.01f, 0.25f, 0.15f},
    {"ThinNoseIntensity", -1, 1, 0},
    {"ThinNoseRadius", 0.01f, 0.8f, 0.45f},
    {"ThinNoseDstVparam", 0.1f, 1.9f, 1.15f},
    {"LongNoseIntensity", -1, 1, 0},
    {"LongNoseRadius", 0.01f, 0.8f, 0.488f},
    {"LongNoseDstVparam", 0.1f, 1.9f, 1.15f},
    {"ThinNoseBridgeIntensity", -1, 1, 0},
    {"ThinNoseBridgeRadius", 0.01f, 0.8f, 0.25f},
    {"ThinNoseBridgeDstVparam", 0.1f, 1.9f, 1.25f},
    {"ThinmouthIntensity", -1, 1, 0},
    {"ThinmouthRadius", 0.01f, 0.6f, 0.4f},
    {"MovemouthIntensity", -1, 1, 0},
    {"MovemouthRadius", 0.01f, 0.6f, 0.3f},
    {"MovemouthDstVparam", 1, 1.9f, 1.1f},
    {"ChinLiftingIntensity", -1, 1, 0},
    {"ChinLiftingRadius", 0.01f, 1.5f, 1},
    {"ChinLiftingDstVparam", 0, 1, 0.93f},
};

enum P {
    MeshCol,
    ThinI,
    ThinR,
    ThinNoseProt,
    ThinMouthProt,
    SmallI,
    SmallR,
    SmallV,
    SquashI,
    SquashR,
    SquashV,
    CheekI,
    CheekR,
    CheekV,
    BrowHI,
    BrowHR,
    BrowHV,
    BrowRI,
    BrowRR,
    BigEyeI,
    BigEyeR,
    EyesOffset,
    EyeRotI,
    EyeRotR,
    NoseI,
    NoseR,
    NoseV,
    LongNoseI,
    LongNoseR,
    LongNoseV,
    BridgeI,
    BridgeR,
    BridgeV,
    MouthI,
    MouthR,
    MoveMouthI,
    MoveMouthR,
    MoveMouthV,
    ChinI,
    ChinR,
    ChinV
};

Vec2f scaled(const Vec2f& a, float s) { return Vec2f(a.x * s, a.y * s); }
Vec2f midpoint(const Vec2f& a, const Vec2f& b) { return scaled(a + b, 0.5f); }
float norm(const Vec2f& v) { return std::sqrt(v.x * v.x + v.y * v.y); }

}  // namespace

Vec2f I18nFaceLiftingFilter::clampLen(const Vec2f& v, float r) {
    const double len = std::sqrt(double(v.x) * v.x + double(v.y) * v.y);
    if (len < 1e-4) return v;
    return scaled(v, static_cast<float>(std::min<double>(r, len) / len));
}

I18nFaceLiftingFilter::I18nFaceLiftingFilter()
    : I18nFaceLiftingFilter(Family{{"i18nfacelifting_pass", "i18nfacelifting_separate_pass0",
                                    "i18nfacelifting_separate_pass1", "i18nfacelifting_separate_pass2"},
                                   18,
                                   17,
                                   15,
                                   false,
                                   false},
                            kParams, 41) {}

I18nFaceLiftingFilter::I18nFaceLiftingFilter(const Family& family, const ParamSpec* params, int count)
    : family_(family), params_(size_t(count)) {
    for (int i = 0; i < count; ++i)
        params_[size_t(i)] = insertParamf(params[i].name, params[i].min, params[i].max, params[i].def, params[i].def);
}

I18nFaceLiftingFilter::~I18nFaceLiftingFilter() = default;

float I18nFaceLiftingFilter::value(int parameter) const { return paramf(params_[size_t(parameter)])->val; }

void I18nFaceLiftingFilter::initRenderer() {
    Context* ctx = context();
    error_ = ctx->shaderPass("default_error_pass");
    single_ = ctx->shaderPass(family_.passes[0]);
    if (single_ == nullptr || single_ == error_) {
        separate_ = true;
        for (int i = 0; i < 3; ++i) parts_[i] = ctx->shaderPass(family_.passes[i + 1]);
        if (family_.warnSeparate)
            _LogWarn("SaffraFilter", "%s use separate pass!", type());
        else
            _LogInfo("SaffraFilter", "%s use separate pass!", type());
    }
    overlay_ = std::make_unique<LandmarkOverlay>(ctx);
    grid_ = std::make_unique<GridMesh>();
    grid_->resize(40, 71);
}

void I18nFaceLiftingFilter::tearDown() {
    overlay_.reset();
    grid_.reset();
    BaseFaceFilter::tearDown();
}

float I18nFaceLiftingFilter::updateFrameValues(const _SF_FaceFrameData& face, int width, int height) {
    const float a = static_cast<float>(width) / static_cast<float>(height);
    u_.aspect = a;
    for (uint32_t i = 0; i < 106; ++i) u_.facePoints[i] = Landmark(face, i, a);
    const auto& P = u_.facePoints;
    u_.mouthCenter = midpoint(P[87], P[93]);
    const Vec2f axis = P[46] - P[16];
    const float axisLength = norm(axis);
    u_.cosValue = axisLength > 0 ? axis.x / axisLength : 1;
    u_.sinValue = std::sqrt(std::max(0.0f, 1 - u_.cosValue * u_.cosValue));
    if (P[46].y < P[16].y) u_.sinValue = -u_.sinValue;
    return norm(P[74] - P[77]);
}

const I18nFaceLiftingFilter::Uniforms& I18nFaceLiftingFilter::updateUniforms(const _SF_FaceFrameData& face, int width,
                                                                             int height) {
    updateFaceLiftingPassParam(updateFrameValues(face, width, height));
    return u_;
}

bool I18nFaceLiftingFilter::updateIntensity(int slot, int parameter, bool oneSided) {
    const float v = value(parameter);
    const bool active = oneSided ? v > 0 : v != 0;
    u_.intensities[size_t(slot)] = active ? v : 0;
    return active;
}

void I18nFaceLiftingFilter::updateFaceLiftingPassParam(float d) {
    updateThinFaceParam(d);
    updateSmallFaceParam(d);
    updateSquashedFaceParam(d);
    updateHighLowEyeBrowParam(d);
    updateRotateEyeBrowParam(d);
    updateBigEyeParam(d);
    updateEyeOffsetParam(d);
    updatethinNoseParam(d);
    updatelongNoseParam(d);
    updatemouthParam(d);
    updatemouthMoveParam(d);
    updatechinParam(d);
    updateRotateEyeParam(d);
    updatethinNoseBridgeParam(d);
    updateLiftCheekParam(d);
}

void I18nFaceLiftingFilter::updateThinFaceParam(float d) {
    if (!updateIntensity(0, ThinI, true)) return;
    u_.radii[0] = value(ThinR) * d, u_.radii[1] = value(ThinNoseProt) * d, u_.radii[2] = value(ThinMouthProt) * d;
}

void I18nFaceLiftingFilter::updateSmallFaceParam(float d) {
    if (!updateIntensity(1, SmallI, true)) return;
    const auto& P = u_.facePoints;
    auto& R = u_.radii;
    auto& V = u_.moveVectors;
    R[3] = value(SmallR) * d;
    const float s = value(SmallV);
    V[0] = clampLen(scaled(P[8] - P[46], s - 1), R[3]);
    V[1] = clampLen(scaled(P[24] - P[46], s - 1), R[3]);
    V[2] = clampLen(scaled(P[16] - P[46], 0.1f), R[3]);
}

void I18nFaceLiftingFilter::updateSquashedFaceParam(float d) {
    if (!updateIntensity(2, SquashI, true)) return;
    const auto& P = u_.facePoints;
    auto& R = u_.radii;
    auto& V = u_.moveVectors;
    R[4] = value(SquashR) * d;
    const float q = value(SquashV);
    const Vec2f cs = midpoint(P[3], P[29]);
    const Vec2f g3 = P[3] + scaled(cs - P[3], 0.2f), g29 = P[29] + scaled(cs - P[29], 0.2f);
    V[3] = clampLen(scaled(g3 - cs, q - 1), R[4]);
    V[4] = clampLen(scaled(g29 - cs, q - 1), R[4]);
}

void I18nFaceLiftingFilter::updateHighLowEyeBrowParam(float d) {
    if (!updateIntensity(3, BrowHI, false)) return;
    const auto& P = u_.facePoints;
    u_.radii[5] = value(BrowHR) * d;
    u_.moveVectors[5] = clampLen(scaled(P[43] - P[45], value(BrowHV) - 1), u_.radii[5]);
}

void I18nFaceLiftingFilter::updateRotateEyeBrowParam(float d) {
    if (updateIntensity(4, BrowRI, false)) u_.radii[6] = value(BrowRR) * d;
}

void I18nFaceLiftingFilter::updateBigEyeParam(float d) {
    if (updateIntensity(5, BigEyeI, true)) u_.radii[7] = value(BigEyeR) * d;
}

void I18nFaceLiftingFilter::updateEyeOffsetParam(float d) {
    if (!updateIntensity(6, EyesOffset, false)) return;
    const auto& P = u_.facePoints;
    auto& R = u_.radii;
    R[7] = value(BigEyeR) * d;
    const Vec2f ce = midpoint(P[74], P[77]);
    u_.moveVectors[6] = clampLen(scaled(P[74] - ce, 0.1f), R[7]);
    u_.moveVectors[7] = clampLen(scaled(P[77] - ce, 0.1f), R[7]);
}

void I18nFaceLiftingFilter::updatethinNoseParam(float d) {
    if (!updateIntensity(7, NoseI, false)) return;
    const auto& P = u_.facePoints;
    auto& R = u_.radii;
    auto& V = u_.moveVectors;
    R[8] = value(NoseR) * d;
    const float n = value(NoseV) - 1;
    const Vec2f cn = midpoint(P[82], P[83]), cw = midpoint(P[80], P[81]);
    V[8] = clampLen(scaled(P[82] - cn, n), R[8]);
    V[9] = clampLen(scaled(P[83] - cn, n), R[8]);
    V[10] = clampLen(scaled(P[80] - cw, n), R[8]);
    V[11] = clampLen(scaled(P[81] - cw, n), R[8]);
}

void I18nFaceLiftingFilter::updatelongNoseParam(float d) {
    if (!updateIntensity(8, LongNoseI, false)) return;
    const auto& P = u_.facePoints;
    u_.radii[9] = value(LongNoseR) * d;
    u_.moveVectors[12] = clampLen(scaled(P[46] - P[44], value(LongNoseV) - 1), u_.radii[9]);
}

void I18nFaceLiftingFilter::updatemouthParam(float d) {
    if (updateIntensity(9, MouthI, false)) u_.radii[10] = value(MouthR) * d;
}

void I18nFaceLiftingFilter::updatemouthMoveParam(float d) {
    if (!updateIntensity(10, MoveMouthI, false)) return;
    const auto& P = u_.facePoints;
    u_.radii[11] = value(MoveMouthR) * d;
    u_.moveVectors[13] = clampLen(scaled(midpoint(P[16], P[46]) - P[46], value(MoveMouthV) - 1), u_.radii[11]);
}

void I18nFaceLiftingFilter::updatechinParam(float d) {
    if (!updateIntensity(11, ChinI, false)) return;
    const auto& P = u_.facePoints;
    auto& R = u_.radii;
    R[12] = 0.5f * d;
    R[13] = value(ChinR) * d;
    const Vec2f gc = P[16] + scaled(P[16] - P[46], 0.15f);
    u_.moveVectors[14] = clampLen(scaled(gc - P[46], value(ChinV) - 1), R[13]);
}

void I18nFaceLiftingFilter::updateRotateEyeParam(float d) {
    if (updateIntensity(12, EyeRotI, false)) u_.radii[14] = value(EyeRotR) * d;
}

void I18nFaceLiftingFilter::updatethinNoseBridgeParam(float d) {
    if (!updateIntensity(13, BridgeI, false)) return;
    const auto& P = u_.facePoints;
    auto& R = u_.radii;
    R[15] = value(BridgeR) * d;
    const Vec2f cb = midpoint(P[78], P[79]);
    u_.moveVectors[15] = clampLen(scaled(P[78] - cb, value(BridgeV) - 1), R[15]);
    u_.moveVectors[16] = clampLen(scaled(P[79] - cb, value(BridgeV) - 1), R[15]);
}

void I18nFaceLiftingFilter::updateLiftCheekParam(float d) {
    if (!updateIntensity(14, CheekI, true)) return;
    const auto& P = u_.facePoints;
    u_.radii[16] = value(CheekR) * d;
    u_.moveVectors[17] = clampLen(scaled(P[43] - P[45], value(CheekV) - 1), u_.radii[16]);
}

void I18nFaceLiftingFilter::setUniforms(Program& pass, Texture* source, int part) {
    pass.setUniformTexture("uInputImageTexture", 0, source->textureID(), GL_TEXTURE_2D);
    pass.setUniform1f("uAspectRatio", u_.aspect);
    pass.setUniform1fv("uRadius", family_.radii, u_.radii.data());
    pass.setUniform2fv("uMoveVector", family_.moveVectors, &u_.moveVectors[0].x);
    pass.setUniform2fv("uFacePoint", 106, &u_.facePoints[0].x);
    pass.setUniform1fv("uIntensity", family_.intensities, u_.intensities.data());
    if (!family_.foreheads || part != 1) pass.setUniform2f("uMouthCenter", u_.mouthCenter.x, u_.mouthCenter.y);
    if (family_.foreheads && part <= 0) {
        pass.setUniform2f("uLeftForeHead", u_.leftForehead.x, u_.leftForehead.y);
        pass.setUniform2f("uRirhtForeHead", u_.rightForehead.x, u_.rightForehead.y);
    }
    pass.setUniform1f("uCosvalue", u_.cosValue);
    pass.setUniform1f("uSinvalue", u_.sinValue);
}

void I18nFaceLiftingFilter::applySingleFace(uint32_t, const _SF_FaceFrameData& face, Texture* in, Texture* out,
                                            Texture* debug) {
    Context* ctx = context();
    const int w = out->width(), h = out->height();
    if (w <= 0 || h <= 0 || grid_ == nullptr) return;
    int k = 0, l = 0;
    GridMesh::fit(static_cast<int>(value(MeshCol)), w, h, &k, &l);
    grid_->resize(k, l);
    glViewport(0, 0, w, h);
    ctx->prepareFullScreenDraw();
    updateUniforms(face, w, h);
    auto draw = [&](Program* pass, Texture* source, Texture* target, int part) {
        if (pass == nullptr || pass == error_) {
            ctx->copyTexture(source, target);
            return;
        }
        target->bindFBO(ctx->sharedFrameBufferID());
        glViewport(0, 0, w, h);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        pass->use();
        setUniforms(*pass, source, part);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        grid_->draw(pass);
    };
    // Each draw clears its target first: a frame that is its own output is
    // warped from a copy.
    TexturePool* pool = ctx->texturePool();
    Texture* copy = nullptr;
    Texture* source = in;
    if (in->textureID() == out->textureID()) {
        copy = pool->getUnoccupiedTexture(w, h, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
        ctx->copyTexture(in, copy);
        source = copy;
    }
    if (!separate_) {
        draw(single_, source, out, -1);
    } else {
        Texture* t0 = pool->getUnoccupiedTexture(w, h, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
        Texture* t1 = pool->getUnoccupiedTexture(w, h, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
        draw(parts_[0], source, t0, 0);
        draw(parts_[1], t0, t1, 1);
        draw(parts_[2], t1, out, 2);
        pool->releaseTextureOccupied(t0);
        pool->releaseTextureOccupied(t1);
    }
    if (isDebug() && debug && overlay_) overlay_->draw(face, source, debug, 5.0f);
    if (copy) pool->releaseTextureOccupied(copy);
}

}  // namespace SaffraFilter
