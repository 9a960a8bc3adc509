// The CPU simulation of description-based particle systems: the emission
// cycle with its start delay, bursts and rate, the start values and shapes
// of new particles, and the per-particle modules.
#include <algorithm>
#include <cmath>

#include "effects/foundation/Log.h"
#include "effects/particles/ParticleSystemData.h"

namespace SaffraFilter {

namespace {

constexpr float kDeg2Rad = Mathf::Deg2Rad;

float clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

// A count or frame number from curves and values a file gave: NaN is 0 and
// anything beyond +-2^60 stops there, so that neither the conversion nor a
// sum of a few of them leaves 64 bits.
int64_t wholeOf(double v) {
    constexpr double kMost = 1152921504606846976.0;  // 2^60
    if (!(v == v)) return 0;
    return v >= kMost ? int64_t(1) << 60 : (v <= -kMost ? -(int64_t(1) << 60) : int64_t(v));
}

Vec3f mul(const Vec3f& a, const Vec3f& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }

// Zero for vectors shorter than 1e-6.
Vec3f normalised(const Vec3f& v) {
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return len < 1e-6f ? Vec3f(0, 0, 0) : v * (1.0f / len);
}

float length(const Vec3f& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

Vec3f blend(const Vec3f& d, const Vec3f& w, float amount) { return normalised(d + (w - d) * amount); }

// Where a by-speed module's range places a speed; equal bounds act as a step.
float speedFraction(const Vec3f& velocity, const Vec2f& range) {
    const float speed = length(velocity);
    if (range.y == range.x) return speed >= range.x ? 1.0f : 0.0f;
    return clamp01((speed - range.x) / (range.y - range.x));
}

Color mulColor(const Color& a, const Color& b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }

float ageOf(const Particle& p) {
    return p.lifetime > 0 ? clamp01((p.lifetime - p.remainingLifetime) / p.lifetime) : 1.0f;
}

}  // namespace

}  // namespace SaffraFilter

// The shared steps, once per class.
#define PARTICLE_SYSTEM ParticleSystemData
namespace SaffraFilter {
#include "effects/particles/ParticleSimulationSteps.h"
}  // namespace SaffraFilter
#undef PARTICLE_SYSTEM
#define PARTICLE_SYSTEM ParticleSystemDataLegacy
namespace SaffraFilter {
#include "effects/particles/ParticleSimulationSteps.h"
}  // namespace SaffraFilter
#undef PARTICLE_SYSTEM

namespace SaffraFilter {

void ParticleSystemData::Update(float time) {
    deltaTime = currentTime >= 0 && time >= currentTime ? time - currentTime : 0;
    currentTime = time;
    if (!(startTime >= 0)) beginCycle(time);
    if (rendererEnabled && !paused) {
        UpdateEmission();
        UpdateParticles();
    }
}

}  // namespace SaffraFilter
