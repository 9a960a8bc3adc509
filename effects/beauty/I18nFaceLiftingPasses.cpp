// The fifteen deformations of the international face-lifting filter, per
// grid vertex, in stage order; each moves the working point q (aspect
// scaled) that the previous one left.
#include "effects/beauty/I18nFaceLiftingPasses.h"

namespace SaffraFilter {

namespace {

// Helpers of both face-lifting vertex stages (the thin-face step reads the
// first intensity slot in both).
const char kLiftingHelpers[] = R"(
float falloff(float x) { return clamp(1.0 - x, 0.0, 1.0); }
// Into the face axis, then scaled per axis: an elliptical distance.
vec2 phi(vec2 p, vec2 s) {
  return vec2((p.x * uCosvalue - p.y * uSinvalue) * s.x, (p.x * uSinvalue + p.y * uCosvalue) * s.y);
}
vec2 rot(vec2 v, float a) {
  float c = cos(a);
  float s = sin(a);
  return vec2(v.x * c - v.y * s, v.x * s + v.y * c);
}
vec2 thin(vec2 q, vec2 x, float r, vec2 t, float k) {
  float dist = distance(q, x);
  if (dist >= r) return q;
  vec2 d = t - q;
  float len = length(d);
  if (len >= 0.0001 && len > r) d = d * (r / len);
  return q + uIntensity[0] * d * falloff(dist / r) * k;
}
vec2 turn(vec2 q, vec2 c, float d, float r, float theta) {
  if (d >= r) return q;
  return c + rot(q - c, pow(falloff(d / r), 0.3) * theta);
}
vec2 grow(vec2 q, vec2 c, float d, float r, float intensity) {
  if (d >= r) return q;
  float w = (clamp(pow(d / r, 0.1), 0.001, 1.0) - 1.0) * intensity + 1.0;
  return c + (q - c) * w;
}

)";

const char kI18nHead[] = R"(attribute vec4 aPosition;
attribute vec4 aTextureCoord;
uniform float uAspectRatio;
uniform vec2 uFacePoint[106];
uniform vec2 uMoveVector[18];
uniform float uRadius[17];
uniform float uIntensity[15];
uniform vec2 uMouthCenter;
uniform float uCosvalue;
uniform float uSinvalue;
varying vec2 vTexCoord;

bool on(int stage) { return FIRST <= stage && stage <= LAST; }
)";

// Both filters: the start of the stage, the thin face (stage 0).
const char kLiftingBegin[] = R"(
void main() {
  gl_Position = aPosition;
  vec2 q = vec2(aTextureCoord.x * uAspectRatio, aTextureCoord.y);
  vec2 F46 = uFacePoint[46];
  if (F46.x > 0.03 && F46.y > 0.03) {
    if (on(0) && uIntensity[0] > 0.0) {
      float mp = pow(clamp(distance(q, uMouthCenter) / uRadius[2], 0.0, 1.0), 3.0);
      float np = pow(clamp(distance(q, F46) / uRadius[1], 0.0, 1.0), 3.0);
      vec2 t = F46 + 1.075 * (q - F46);
      q = thin(q, uFacePoint[8], uRadius[0], t, mp * np);
      q = thin(q, uFacePoint[24], uRadius[0], t, mp * np);
      q = thin(q, uFacePoint[12], 0.6 * uRadius[0], t, mp * np);
      q = thin(q, uFacePoint[20], 0.6 * uRadius[0], t, mp * np);
    }
)";

// The international filter's stages 1 to 6.
const char kI18nMiddle[] = R"(
    if (on(1) && uIntensity[1] > 0.0) {
      q += uIntensity[1] * uMoveVector[0] * falloff(distance(q, uFacePoint[8]) / uRadius[3]);
      q += uIntensity[1] * uMoveVector[1] * falloff(distance(q, uFacePoint[24]) / uRadius[3]);
      q += uIntensity[1] * uMoveVector[2] * falloff(distance(q, uFacePoint[16]) / uRadius[3]);
    }
    if (on(2) && uIntensity[2] > 0.0) {
      vec2 s = vec2(0.25, 1.0);
      vec2 pq = phi(q, s);
      q += uIntensity[2] * uMoveVector[3] * falloff(distance(pq, phi(uFacePoint[3], s)) / uRadius[4]);
      q += uIntensity[2] * uMoveVector[4] * falloff(distance(pq, phi(uFacePoint[29], s)) / uRadius[4]);
    }
    if (on(3) && uIntensity[3] != 0.0) {
      vec2 s = vec2(1.0, 0.4);
      vec2 pq = phi(q, s);
      q -= uIntensity[3] * uMoveVector[5] * falloff(distance(pq, phi(uFacePoint[34], s)) / uRadius[5]);
      q -= uIntensity[3] * uMoveVector[5] * falloff(distance(pq, phi(uFacePoint[41], s)) / uRadius[5]);
    }
    if (on(4) && uIntensity[4] != 0.0) {
      float theta = uIntensity[4] * 3.141593 / 36.0;
      vec2 c1 = (uFacePoint[35] + uFacePoint[65]) / 2.0;
      vec2 c2 = (uFacePoint[40] + uFacePoint[70]) / 2.0;
      vec2 s = vec2(1.0, 0.3);
      vec2 pq = phi(q, s);
      float d1 = distance(pq, phi(c1, s));
      float d2 = distance(pq, phi(c2, s));
      q = turn(q, c1, d1, uRadius[6], theta);
      q = turn(q, c2, d2, uRadius[6], -theta);
    }
    if (on(5) && uIntensity[5] > 0.0) {
      vec2 s = vec2(1.0, 0.35);
      vec2 pq = phi(q, s);
      float d1 = distance(pq, phi(uFacePoint[74], s));
      float d2 = distance(pq, phi(uFacePoint[77], s));
      q = grow(q, uFacePoint[74], d1, uRadius[7], uIntensity[5]);
      q = grow(q, uFacePoint[77], d2, uRadius[7], uIntensity[5]);
    }
    if (on(6) && uIntensity[6] != 0.0) {
      vec2 s = vec2(1.0, 0.35);
      vec2 pq = phi(q, s);
      q += uIntensity[6] * uMoveVector[6] * falloff(distance(pq, phi(uFacePoint[74], s)) / uRadius[7]);
      q += uIntensity[6] * uMoveVector[7] * falloff(distance(pq, phi(uFacePoint[77], s)) / uRadius[7]);
    }
)";

// Stages 7 to 13 of both filters: the same computations and radius slots;
// the optimised filter's move vectors sit VO slots further on.
const char kLiftingShared[] = R"(
    if (on(7) && uIntensity[7] != 0.0) {
      q += uIntensity[7] * uMoveVector[8 + VO] * falloff(distance(q, uFacePoint[82]) / uRadius[8]);
      q += uIntensity[7] * uMoveVector[9 + VO] * falloff(distance(q, uFacePoint[83]) / uRadius[8]);
      q += uIntensity[7] * uMoveVector[10 + VO] * falloff(distance(q, uFacePoint[80]) / uRadius[8]);
      q += uIntensity[7] * uMoveVector[11 + VO] * falloff(distance(q, uFacePoint[81]) / uRadius[8]);
    }
    if (on(8) && uIntensity[8] != 0.0) {
      q += uIntensity[8] * uMoveVector[12 + VO] * falloff(distance(q, uFacePoint[82]) / uRadius[9]);
      q += uIntensity[8] * uMoveVector[12 + VO] * falloff(distance(q, uFacePoint[83]) / uRadius[9]);
      q += uIntensity[8] * uMoveVector[12 + VO] * falloff(distance(q, F46) / uRadius[9]);
    }
    if (on(9) && uIntensity[9] != 0.0) {
      vec2 s = vec2(1.0, 0.5);
      float dm = distance(phi(q, s), phi(uMouthCenter, s));
      if (dm < uRadius[10]) {
        float w = (clamp(pow(dm / uRadius[10], 0.1), 0.001, 1.0) - 1.0) * abs(uIntensity[9]) + 1.0;
        if (uIntensity[9] < 0.0) q = uMouthCenter + (q - uMouthCenter) / w;
        else q = uMouthCenter + (q - uMouthCenter) * w;
      }
    }
    if (on(10) && uIntensity[10] != 0.0) {
      vec2 s = vec2(1.0, 0.35);
      q += uIntensity[10] * uMoveVector[13 + VO] * pow(falloff(distance(phi(q, s), phi(uMouthCenter, s)) / uRadius[11]), 0.3);
    }
    if (on(11) && uIntensity[11] != 0.0) {
      vec2 gc = uFacePoint[16] + 0.15 * (uFacePoint[16] - F46);
      float protect = pow(clamp(distance(q, uMouthCenter) / uRadius[12], 0.0, 1.0), 3.0);
      q += uIntensity[11] * uMoveVector[14 + VO] * falloff(distance(q, gc) / uRadius[13]) * protect;
    }
    if (on(12) && uIntensity[12] != 0.0) {
      float theta = uIntensity[12] * 3.141593 / 36.0;
      vec2 s = vec2(1.0, 0.35);
      vec2 pq = phi(q, s);
      float d1 = distance(pq, phi(uFacePoint[74], s));
      float d2 = distance(pq, phi(uFacePoint[77], s));
      q = turn(q, uFacePoint[74], d1, uRadius[14], theta);
      q = turn(q, uFacePoint[77], d2, uRadius[14], -theta);
    }
    if (on(13) && uIntensity[13] != 0.0) {
      vec2 s = vec2(0.25, 1.0);
      vec2 pq = phi(q, s);
      q += uIntensity[13] * uMoveVector[15 + VO] * falloff(distance(pq, phi(uFacePoint[78], s)) / uRadius[15]);
      q += uIntensity[13] * uMoveVector[16 + VO] * falloff(distance(pq, phi(uFacePoint[79], s)) / uRadius[15]);
    }
)";

// The international filter's cheek lift (stage 14) and the end.
const char kI18nEnd[] = R"(
    if (on(14) && uIntensity[14] > 0.0) {
      vec2 s = vec2(0.35, 1.0);
      vec2 pq = phi(q, s);
      q += uIntensity[14] * uMoveVector[17] * falloff(distance(pq, phi(uFacePoint[5], s)) / uRadius[16]);
      q += uIntensity[14] * uMoveVector[17] * falloff(distance(pq, phi(uFacePoint[9], s)) / uRadius[16]);
      q += uIntensity[14] * uMoveVector[17] * falloff(distance(pq, phi(uFacePoint[27], s)) / uRadius[16]);
      q += uIntensity[14] * uMoveVector[17] * falloff(distance(pq, phi(uFacePoint[23], s)) / uRadius[16]);
    }
  }
  vTexCoord = vec2(q.x / uAspectRatio, q.y);
}
)";

// The optimised filter's own helpers and stages 1 to 6.
const char kOptHelpers[] = R"(
vec2 shift(vec2 q, vec2 x, vec2 v, float r, vec2 s, float intensity) {
  return q + intensity * v * falloff(distance(phi(q, s), phi(x, s)) / r);
}
vec2 scaleEye(vec2 q, vec2 c, float d, float r, float intensity) {
  if (d >= r) return q;
  float w = (clamp(pow(d / r, 0.16), 0.001, 1.0) - 1.0) * abs(intensity) + 1.0;
  return intensity < 0.0 ? c + (q - c) / w : c + (q - c) * w;
}
)";

const char kOptMiddle[] = R"(
    if (on(1) && uIntensity[1] > 0.0) {
      q += uIntensity[1] * uMoveVector[4] * falloff(distance(q, uFacePoint[8]) / uRadius[3]);
      q += uIntensity[1] * uMoveVector[5] * falloff(distance(q, uFacePoint[24]) / uRadius[3]);
      q += uIntensity[1] * uMoveVector[6] * falloff(distance(q, uFacePoint[16]) / uRadius[3]);
    }
    if (on(2) && uIntensity[2] > 0.0) {
      q = shift(q, uFacePoint[1], uMoveVector[7], uRadius[4], vec2(0.25, 1.0), uIntensity[2]);
      q = shift(q, uFacePoint[31], uMoveVector[8], uRadius[4], vec2(0.25, 1.0), uIntensity[2]);
    }
    if (on(3) && uIntensity[3] != 0.0) {
      vec2 f = uFacePoint[43] + 2.2 * (uFacePoint[43] - F46);
      q = shift(q, f, uMoveVector[9], uRadius[5], vec2(1.0, 0.4), -uIntensity[3]);
    }
    if (on(4) && uIntensity[4] != 0.0) {
      vec2 s = vec2(1.0, 0.6);
      vec2 pq = phi(q, s);
      q -= uIntensity[4] * uMoveVector[10] * falloff(distance(pq, phi(uLeftForeHead, s)) / uRadius[6]);
      q -= uIntensity[4] * uMoveVector[11] * falloff(distance(pq, phi(uRirhtForeHead, s)) / uRadius[6]);
    }
    if (on(5) && uIntensity[5] != 0.0) {
      vec2 s = vec2(1.0, 0.8);
      vec2 pq = phi(q, s);
      float d1 = distance(pq, phi(uFacePoint[74], s));
      float d2 = distance(pq, phi(uFacePoint[77], s));
      q = scaleEye(q, uFacePoint[74], d1, uRadius[7], uIntensity[5]);
      q = scaleEye(q, uFacePoint[77], d2, uRadius[7], uIntensity[5]);
    }
    if (on(6) && uIntensity[6] != 0.0) {
      q = shift(q, uFacePoint[74], uMoveVector[12], uRadius[7], vec2(1.0, 0.35), uIntensity[6]);
      q = shift(q, uFacePoint[77], uMoveVector[13], uRadius[7], vec2(1.0, 0.35), uIntensity[6]);
    }
)";

const char kLiftingEnd[] = R"(
  }
  vTexCoord = vec2(q.x / uAspectRatio, q.y);
}
)";

// The optimised filter's fourteen stages: nine as above with their own
// slots, the squashed face and eye spacing re-measuring the moved point,
// forehead height and width, and eyes that grow or shrink.
const char kOptHead[] = R"(attribute vec4 aPosition;
attribute vec4 aTextureCoord;
uniform float uAspectRatio;
uniform vec2 uFacePoint[106];
uniform vec2 uMoveVector[23];
uniform float uRadius[16];
uniform float uIntensity[14];
uniform vec2 uMouthCenter;
uniform vec2 uLeftForeHead;
uniform vec2 uRirhtForeHead;
uniform float uCosvalue;
uniform float uSinvalue;
varying vec2 vTexCoord;

bool on(int stage) { return FIRST <= stage && stage <= LAST; }
)";

}  // namespace

std::string I18nFaceLiftingVertex() {
    return std::string("#define VO 0\n") + kI18nHead + kLiftingHelpers + kLiftingBegin + kI18nMiddle + kLiftingShared +
           kI18nEnd;
}

std::string FaceLiftingOptVertex() {
    return std::string("#define VO 6\n") + kOptHead + kLiftingHelpers + kOptHelpers + kLiftingBegin + kOptMiddle +
           kLiftingShared + kLiftingEnd;
}

}  // namespace SaffraFilter
