#include "effects/beauty/FaceLiftingOptFilter.h"

#include "effects/beauty/ParamTable.h"

namespace SaffraFilter {

namespace {

const ParamSpec kParams[40] = {
    {"MeshCol", 5, 150, 40},
    {"ThinfaceIntensity", 0, 1, 0},
    {"ThinfaceRadius", 0.01f, 1.5f, 1},
    {"ThinfaceNoseProtectRad", 0.01f, 1, 0.45f},
    {"ThinfaceMouthProtectRad", 0.01f, 1, 0.45f},
    {"ThinfaceDstVparam", 0.1f, 1.9f, 1.075f},
    {"SmallfaceIntensity", 0, 1, 0},
    {"SmallfaceRadius", 0.01f, 1.5f, 1.2f},
    {"SmallfaceDstVparam", 0.1f, 1.9f, 1.075f},
    {"SquashedFaceIntensity", 0, 1, 0},
    {"SquashedFaceRadius", 0.01f, 1.5f, 0.7f},
    {"SquashedFaceDstVparam", 0.8f, 1.2f, 1.1f},
    {"ForeheadLiftingIntensity", -1, 1, 0},
    {"ForeheadLiftingRadius", 0.01f, 1.5f, 0.7f},
    {"ForeheadLiftingDstVparam", 0, 1.5f, 1.08f},
    {"WideForeheadIntensity", -1, 1, 0},
    {"WideForeheadRadius", 0.01f, 1.5f, 1.15f},
    {"WideForeheadDstVparam", 0, 1.5f, 0.8679f},
    {"BigSmallEyeIntensity", -1, 1, 0},
    {"BigSmallEyeRadius", 0.01f, 0.6f, 0.25f},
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
    ThinV,
    SmallI,
    SmallR,
    SmallV,
    SquashI,
    SquashR,
    SquashV,
    ForeheadI,
    ForeheadR,
    ForeheadV,
    WideI,
    WideR,
    WideV,
    EyeI,
    EyeR,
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

// Z + k (P - Z) - P, shortened to r.
Vec2f towards(const Vec2f& z, const Vec2f& p, float k, float r) {
    return I18nFaceLiftingFilter::clampLen(z + (p - z) * k - p, r);
}
Vec2f mid(const Vec2f& a, const Vec2f& b) { return (a + b) * 0.5f; }

}  // namespace

FaceLiftingOptFilter::FaceLiftingOptFilter()
    : I18nFaceLiftingFilter(Family{{"facelifting_opt_pass", "facelifting_opt_separate_pass0",
                                    "facelifting_opt_separate_pass1", "facelifting_opt_separate_pass2"},
                                   23,
                                   16,
                                   14,
                                   true,
                                   true},
                            kParams, 40) {}

void FaceLiftingOptFilter::updateFaceLiftingPassParam(float d) {
    const auto& P = u_.facePoints;
    const Vec2f up = (P[43] - P[46]) * 1.5f;
    u_.leftForehead = P[74] + up;
    u_.rightForehead = P[77] + up;
    updateThinFaceParam(d);
    updateSmallFaceParam(d);
    updateSquashedFaceParam(d);
    updateForeheadParam(d);
    updateWideForeheadParam(d);
    updateBSEyeParam(d);
    updateEyeOffsetParam(d);
    updatethinNoseParam(d);
    updatelongNoseParam(d);
    updatemouthParam(d);
    updatemouthMoveParam(d);
    updatechinParam(d);
    updateRotateEyeParam(d);
    updatethinNoseBridgeParam(d);
}

void FaceLiftingOptFilter::updateSmallFaceParam(float d) {
    if (!updateIntensity(1, SmallI, true)) return;
    const auto& P = u_.facePoints;
    auto& R = u_.radii;
    auto& V = u_.moveVectors;
    R[3] = value(SmallR) * d;
    V[4] = towards(P[46], P[8], value(SmallV), R[3]);
    V[5] = towards(P[46], P[24], value(SmallV), R[3]);
    V[6] = towards(P[46], P[16], 1.1f, R[3]);
}

void FaceLiftingOptFilter::updateSquashedFaceParam(float d) {
    if (!updateIntensity(2, SquashI, true)) return;
    const auto& P = u_.facePoints;
    auto& R = u_.radii;
    R[4] = value(SquashR) * d;
    const Vec2f zs = mid(P[1], P[31]);
    u_.moveVectors[7] = towards(zs, P[1] + (zs - P[1]) * 0.2f, value(SquashV), R[4]);
    u_.moveVectors[8] = towards(zs, P[31] + (zs - P[31]) * 0.2f, value(SquashV), R[4]);
}

void FaceLiftingOptFilter::updateForeheadParam(float d) {
    if (!updateIntensity(3, ForeheadI, false)) return;
    const auto& P = u_.facePoints;
    u_.radii[5] = value(ForeheadR) * d;
    u_.moveVectors[9] = towards(P[43], P[43] + (P[43] - P[46]) * 2.2f, value(ForeheadV), u_.radii[5]);
}

void FaceLiftingOptFilter::updateWideForeheadParam(float d) {
    if (!updateIntensity(4, WideI, false)) return;
    auto& R = u_.radii;
    R[6] = value(WideR) * d;
    const Vec2f zf = mid(u_.leftForehead, u_.rightForehead);
    u_.moveVectors[10] = towards(zf, u_.leftForehead, value(WideV), R[6]);
    u_.moveVectors[11] = towards(zf, u_.rightForehead, value(WideV), R[6]);
}

void FaceLiftingOptFilter::updateBSEyeParam(float d) {
    if (updateIntensity(5, EyeI, false)) u_.radii[7] = value(EyeR) * d;
}

void FaceLiftingOptFilter::updateEyeOffsetParam(float d) {
    if (!updateIntensity(6, EyesOffset, false)) return;
    const auto& P = u_.facePoints;
    auto& R = u_.radii;
    R[7] = value(EyeR) * d;
    const Vec2f ce = mid(P[74], P[77]);
    u_.moveVectors[12] = towards(ce, P[74], 1.1f, R[7]);
    u_.moveVectors[13] = towards(ce, P[77], 1.1f, R[7]);
}

void FaceLiftingOptFilter::updatethinNoseParam(float d) {
    if (!updateIntensity(7, NoseI, false)) return;
    const auto& P = u_.facePoints;
    auto& R = u_.radii;
    auto& V = u_.moveVectors;
    R[8] = value(NoseR) * d;
    const Vec2f cn = mid(P[82], P[83]), cw = mid(P[80], P[81]);
    V[14] = towards(cn, P[82], value(NoseV), R[8]);
    V[15] = towards(cn, P[83], value(NoseV), R[8]);
    V[16] = towards(cw, P[80], value(NoseV), R[8]);
    V[17] = towards(cw, P[81], value(NoseV), R[8]);
}

void FaceLiftingOptFilter::updatelongNoseParam(float d) {
    if (!updateIntensity(8, LongNoseI, false)) return;
    const auto& P = u_.facePoints;
    u_.radii[9] = value(LongNoseR) * d;
    u_.moveVectors[18] = towards(P[44], P[46], value(LongNoseV), u_.radii[9]);
}

void FaceLiftingOptFilter::updatemouthParam(float d) {
    if (updateIntensity(9, MouthI, false)) u_.radii[10] = value(MouthR) * d;
}

void FaceLiftingOptFilter::updatemouthMoveParam(float d) {
    if (!updateIntensity(10, MoveMouthI, false)) return;
    const auto& P = u_.facePoints;
    u_.radii[11] = value(MoveMouthR) * d;
    u_.moveVectors[19] = towards(P[46], mid(P[16], P[46]), value(MoveMouthV), u_.radii[11]);
}

void FaceLiftingOptFilter::updatechinParam(float d) {
    if (!updateIntensity(11, ChinI, false)) return;
    const auto& P = u_.facePoints;
    auto& R = u_.radii;
    R[12] = 0.5f * d;
    R[13] = value(ChinR) * d;
    u_.moveVectors[20] = towards(P[46], P[16] + (P[16] - P[46]) * 0.15f, value(ChinV), R[13]);
}

void FaceLiftingOptFilter::updateRotateEyeParam(float d) {
    if (updateIntensity(12, EyeRotI, false)) u_.radii[14] = value(EyeRotR) * d;
}

void FaceLiftingOptFilter::updatethinNoseBridgeParam(float d) {
    if (!updateIntensity(13, BridgeI, false)) return;
    const auto& P = u_.facePoints;
    auto& R = u_.radii;
    R[15] = value(BridgeR) * d;
    const Vec2f cb = mid(P[78], P[79]);
    u_.moveVectors[21] = towards(cb, P[78], value(BridgeV), R[15]);
    u_.moveVectors[22] = towards(cb, P[79], value(BridgeV), R[15]);
}

}  // namespace SaffraFilter
