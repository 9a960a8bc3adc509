#include "effects/beauty/ComiclFaceLiftingFilter.h"

#include <cmath>

#include "effects/beauty/FaceLandmarks.h"
#include "effects/beauty/I18nFaceLiftingFilter.h"
#include "effects/beauty/ParamTable.h"
#include "effects/render/Context.h"
#include "effects/foundation/Log.h"
#include "effects/render/Program.h"
#include "effects/render/Texture.h"
#include "effects/render/TexturePool.h"

namespace SaffraFilter {

namespace {

const ParamSpec kParams[3] = {{"param0", 0, 4.9f, 0}, {"Intensity", 0, 1, 1}, {"MeshCol", 5, 150, 70}};
const char* const kPasses[4] = {"facelifting_ruhua_pass", "facelifting_erkang_pass", "facelifting_huluwa_pass",
                                "facelifting_huluwa_pass"};

float length(const Vec2f& v) { return std::sqrt(v.x * v.x + v.y * v.y); }
Vec2f clampLen(const Vec2f& v, float r) { return I18nFaceLiftingFilter::clampLen(v, r); }

}  // namespace

ComiclFaceLiftingFilter::ComiclFaceLiftingFilter() : GridWarpFilter(kPasses[0], 40, 71) {
    InsertParams(*this, kParams, params_);
}

void ComiclFaceLiftingFilter::initRenderer() {
    GridWarpFilter::initRenderer();
    Context* ctx = context();
    error_ = ctx->shaderPass("default_error_pass");
    for (int i = 0; i < 4; ++i) styles_[i] = ctx->shaderPass(kPasses[i]);
    if (styles_[1] == nullptr || styles_[1] == error_) {
        separate_ = true;
        halves_[0] = ctx->shaderPass("facelifting_erkang_sep0_pass");
        halves_[1] = ctx->shaderPass("facelifting_erkang_sep1_pass");
        _LogWarn("SaffraFilter", "ComiclFaceLiftingFilter ComiclFaceLiftingErKang use separate pass!");
    }
}

void ComiclFaceLiftingFilter::applySingleFace(uint32_t index, const _SF_FaceFrameData& face, Texture* in, Texture* out,
                                              Texture* debug) {
    if (!separate_ || style() != 2) {
        GridWarpFilter::applySingleFace(index, face, in, out, debug);
        return;
    }
    if (!beginFace(out)) return;
    Context* ctx = context();
    TexturePool* pool = ctx->texturePool();
    Texture* half =
        pool->getUnoccupiedTexture(out->width(), out->height(), GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    auto draw = [&](Program* pass, Texture* source, Texture* target) {
        if (pass == nullptr || pass == error_) {
            ctx->copyTexture(source, target);
        } else {
            drawWarp(*pass, source, target, face);
        }
    };
    draw(halves_[0], in, half);
    draw(halves_[1], half, out);
    pool->releaseTextureOccupied(half);
    drawOverlay(face, in, debug);
}

int ComiclFaceLiftingFilter::style() const {
    const int s = static_cast<int>(paramf(params_[0])->val);
    return s >= 1 && s <= 4 ? s : 0;
}

int ComiclFaceLiftingFilter::gridColumns() const { return static_cast<int>(paramf(params_[2])->val); }

Program* ComiclFaceLiftingFilter::warpPass() { return style() ? styles_[style() - 1] : nullptr; }

std::vector<Vec2f> ComiclFaceLiftingFilter::moveVectors(int s, const _SF_FaceFrameData& face, int w, int h) const {
    const float a = static_cast<float>(w) / static_cast<float>(h);
    Vec2f points[106];
    for (uint32_t i = 0; i < 106; ++i) points[i] = Landmark(face, i, a);
    const float SL = length(points[74] - points[77]);
    if (s == 1) return ruHuMoves(points, SL);
    if (s == 2) return erKangMoves(points, SL);
    if (s == 3 || s == 4) return huLuWaMoves(points, SL, s == 3 ? 0.9f : 1.02f);
    return {};
}

std::vector<Vec2f> ComiclFaceLiftingFilter::ruHuMoves(const Vec2f* points, float SL) {
    auto P = [&](uint32_t i) { return points[i]; };
    auto J = [&](uint32_t p, uint32_t q) { return P(p) + (P(p) - P(q)) * 0.105f; };
    const float r35 = static_cast<float>(0.35 * SL), r40 = static_cast<float>(0.4 * SL);
    return {clampLen((P(82) - P(83)) * 0.215f, r35),
            clampLen((P(83) - P(82)) * 0.215f, r35),
            clampLen((P(84) - P(90)) * 0.25f, r40),
            clampLen((P(90) - P(84)) * 0.25f, r40),
            clampLen((J(8, 45) - P(45)) * 0.105f, 1.1f * SL),
            clampLen((J(24, 45) - P(45)) * 0.105f, 1.1f * SL),
            clampLen((J(11, 46) - P(46)) * 0.1051f, 1.1f * SL),
            clampLen((J(21, 46) - P(46)) * 0.1051f, 1.1f * SL)};
}

std::vector<Vec2f> ComiclFaceLiftingFilter::erKangMoves(const Vec2f* points, float SL) {
    auto P = [&](uint32_t i) { return points[i]; };
    const Vec2f ec = (P(74) + P(77)) * 0.5f, mc = (P(98) + P(102)) * 0.5f;
    const Vec2f axis = P(16) - P(46);
    const Vec2f u = length(axis) > 0 ? axis * (1 / length(axis)) : Vec2f();
    const Vec2f a74 = P(74) + (ec - P(74)) * 0.25f, a77 = P(77) + (ec - P(77)) * 0.25f;
    const Vec2f b37 = P(37) + (P(46) - P(37)) * 0.109f, b38 = P(38) + (P(46) - P(38)) * 0.109f;
    const Vec2f s52 = P(52) + (P(52) - P(74)) * 0.26f, s61 = P(61) + (P(61) - P(77)) * 0.26f;
    const Vec2f t84 = P(84) + (P(16) - P(84)) * 0.15f, t90 = P(90) + (P(16) - P(90)) * 0.15f;
    return {clampLen((ec - P(74)) * 0.25f, 0.38f * SL),
            clampLen((ec - a74) * 0.25f, 0.23f * SL),
            clampLen((ec - P(77)) * 0.25f, 0.38f * SL),
            clampLen((ec - a77) * 0.25f, 0.23f * SL),
            clampLen((P(45) - ec) * 0.25f, 0.495f * SL),
            clampLen((P(74) - P(35)) * 0.2f, 0.33f * SL),
            clampLen((P(77) - P(40)) * 0.2f, 0.33f * SL),
            clampLen((P(55) - P(36)) * 0.285f, 0.33f * SL),
            clampLen((P(58) - P(39)) * 0.285f, 0.33f * SL),
            clampLen((P(46) - P(37)) * 0.109f, 0.33f * SL),
            clampLen((P(46) - b37) * 0.11f, 0.33f * SL),
            clampLen((P(46) - P(38)) * 0.109f, 0.33f * SL),
            clampLen((P(46) - b38) * 0.11f, 0.33f * SL),
            clampLen((P(35) - P(34)) * 0.25f, 0.25f * SL),
            clampLen((P(40) - P(41)) * 0.25f, 0.25f * SL),
            clampLen((s52 - P(74)) * -0.215f, 0.121f * SL),
            clampLen((s61 - P(77)) * -0.215f, 0.121f * SL),
            clampLen(u * (-0.086f * SL), 0.345f * SL),
            clampLen(((P(80) + P(82)) * 0.5f - P(49)) * 0.2f, 0.3f * SL),
            clampLen(((P(81) + P(83)) * 0.5f - P(49)) * 0.2f, 0.3f * SL),
            clampLen(u * (-0.1f * SL), 0.3f * SL),
            clampLen(u * (-0.1f * SL), 0.3f * SL),
            clampLen((P(82) - P(83)) * 0.16f, 0.3f * SL),
            clampLen((P(83) - P(82)) * 0.16f, 0.3f * SL),
            clampLen((P(16) - P(84)) * 0.15f, 0.35f * SL),
            clampLen((P(16) - t84) * 0.15f, 0.35f * SL),
            clampLen((P(16) - P(90)) * 0.15f, 0.35f * SL),
            clampLen((P(16) - t90) * 0.15f, 0.35f * SL),
            clampLen((P(16) - mc) * 0.15f, 0.45f * SL)};
}

std::vector<Vec2f> ComiclFaceLiftingFilter::huLuWaMoves(const Vec2f* points, float SL, float k) {
    auto P = [&](uint32_t i) { return points[i]; };
    const Vec2f g = P(16) + (P(46) - P(16)) * 0.4f;
    return {clampLen((P(6) - P(84)) * (k - 1), 0.6f * SL), clampLen((P(26) - P(90)) * (k - 1), 0.6f * SL),
            clampLen((P(46) - P(16)) * 0.1f, 1.5f * SL),   clampLen((P(46) - g) * 0.1f, 0.5f * SL),
            clampLen((P(46) - P(13)) * 0.05f, SL),         clampLen((P(46) - P(19)) * 0.05f, SL)};
}

void ComiclFaceLiftingFilter::setWarpUniforms(Program& pass, const _SF_FaceFrameData& face, int w, int h) {
    const float a = static_cast<float>(w) / static_cast<float>(h);
    Vec2f points[106];
    for (uint32_t i = 0; i < 106; ++i) points[i] = Landmark(face, i, a);
    const float SL = length(points[74] - points[77]);
    pass.setUniform2fv("uFacePoint", 106, &points[0].x);
    pass.setUniform1f("uAspectRatio", a);
    pass.setUniform1f("uStandardLength", SL);
    pass.setUniform1f("uIntensity", paramf(params_[1])->val);
    const Vec2f mc = (points[98] + points[102]) * 0.5f;
    // Styles 1 and 2 take the mouth centre (each half of style 2 only its
    // own centre); styles 3 and 4 have none.
    if (style() <= 2 && &pass != halves_[0]) pass.setUniform2f("uMouthCenter", mc.x, mc.y);
    switch (style()) {
        case 1:
            updateThinfaceRuHuParam(pass, points, SL, a);
            break;
        case 2:
            updateThinfaceErKangParam(pass, points, SL);
            break;
        case 3:
            updateThinfaceHuLuWaParam(pass, points, SL, a, 0.9f);
            break;
        case 4:
            updateThinfaceHuLuWaParam(pass, points, SL, a, 1.02f);
            break;
        default:
            break;
    }
}

namespace {

void setMoves(Program& pass, const std::vector<Vec2f>& v) {
    pass.setUniform2fv("uMoveVector", static_cast<int>(v.size()), &v[0].x);
}

}  // namespace

void ComiclFaceLiftingFilter::updateThinfaceRuHuParam(Program& pass, const Vec2f* points, float SL, float) {
    setMoves(pass, ruHuMoves(points, SL));
    const Vec2f axis = points[16] - points[46];
    const float len = length(axis);
    pass.setUniform2f("uDirection", len > 0 ? axis.x / len : 0, len > 0 ? axis.y / len : 0);
}

void ComiclFaceLiftingFilter::updateThinfaceErKangParam(Program& pass, const Vec2f* points, float SL) {
    setMoves(pass, erKangMoves(points, SL));
    if (&pass != halves_[1]) {
        const Vec2f ec = (points[74] + points[77]) * 0.5f;
        pass.setUniform2f("uEyeCenter", ec.x, ec.y);
    }
}

void ComiclFaceLiftingFilter::updateThinfaceHuLuWaParam(Program& pass, const Vec2f* points, float SL, float, float k) {
    setMoves(pass, huLuWaMoves(points, SL, k));
    const Vec2f axis = points[16] - points[46];
    const float len = length(axis);
    const float c = len > 0 ? axis.x / len : 1;
    float sn = std::sqrt(std::max(0.0f, 1 - c * c));
    if (points[16].y > points[46].y) sn = -sn;
    pass.setUniform1f("uMouthLength", length(points[84] - points[90]));
    pass.setUniform1f("uCosValue", c);
    pass.setUniform1f("uSinValue", sn);
}

}  // namespace SaffraFilter
