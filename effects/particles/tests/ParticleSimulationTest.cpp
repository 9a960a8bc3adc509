// The simulation at fixed times: the generator, rate and burst emission,
// the particle limit, cycles and delays, birth times, shapes and the
// per-particle modules.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "effects/particles/ParticleSystemData.h"
#include "effects/particles/tests/SceneParticleTypes.h"

using namespace SaffraFilter;

namespace {

MinMaxCurve constant(float v) {
    MinMaxCurve c;
    c.mode = 0;
    c.constantMin = v;
    return c;
}

// Emits at `rate` per second forever, particles living 100 s, moving at
// speed 1 along +z, no shape.
std::unique_ptr<ParticleSystemData> emitter(float rate, int32_t maxParticles = 1000) {
    auto s = std::make_unique<ParticleSystemData>();
    MainModule& main = s->modules->main;
    main.duration = 100;
    main.looping = true;
    main.startLifetime = constant(100);
    main.startSpeed = constant(1);
    main.startSize = constant(1);
    main.simulationSpeed = 1;
    main.maxParticles = maxParticles;
    s->modules->emission.enabled = true;
    s->modules->emission.rateOverTime = constant(rate);
    s->rendererEnabled = true;
    s->randomSeed = 7;
    s->localScale = s->worldScale = Vec3f(1, 1, 1);
    return s;
}

std::vector<int> counts(ParticleSystemData& s, float step, int updates) {
    std::vector<int> out;
    for (int k = 0; k < updates; ++k) {
        s.Update(step * float(k));
        out.push_back(s.particles.size());
    }
    return out;
}

}  // namespace

TEST(PaRand, SeededSequencesRepeatAndStayInRange) {
    PaRand a(7), b(7), c(8);
    bool differs = false;
    for (int k = 0; k < 1000; ++k) {
        const float x = a.draw();
        EXPECT_EQ(x, b.draw());
        differs = differs || x != c.draw();
        EXPECT_GE(x, 0.0f);
        EXPECT_LE(x, 1.0f);
    }
    EXPECT_TRUE(differs);
    PaRand zero(0);
    // s = (0, 1, 1812433254, ...): the first step is the fourth word shifted.
    const uint32_t s3 = (1u * 1812433253u + 1u) * 1812433253u + 1u;
    EXPECT_EQ(zero.next(), s3 ^ (s3 >> 19));
}

TEST(ParticleSimulation, RateEmissionDropsFractionsOfParticles) {
    auto s = emitter(4);
    EXPECT_EQ(counts(*s, 0.125f, 6), (std::vector<int>{1, 1, 2, 2, 3, 3}));
    auto slow = emitter(4);
    EXPECT_EQ(counts(*slow, 0.375f, 4), (std::vector<int>{1, 2, 3, 4}));
}

TEST(ParticleSimulation, BurstsFireOncePerCycleOrEveryInterval) {
    for (int32_t cycles : {1, 0}) {
        auto s = emitter(0);
        s->modules->emission.bursts.push_back({0.5f, 5, 5, cycles, 1.0f});
        s->burstStates.resize(1);
        const std::vector<int> got = counts(*s, 0.5f, 6);  // times 0 .. 2.5
        const std::vector<int> want =
            cycles == 1 ? std::vector<int>{0, 5, 5, 5, 5, 5} : std::vector<int>{0, 5, 5, 10, 10, 15};
        EXPECT_EQ(got, want) << cycles;
    }
}

TEST(ParticleSimulation, TheLimitCapsEmission) {
    auto s = emitter(0, 3);
    s->modules->emission.bursts.push_back({0, 5, 5, 0, 0});
    s->burstStates.resize(1);
    EXPECT_EQ(counts(*s, 0.1f, 3), (std::vector<int>{3, 3, 3}));
    // A file's limit is not taken beyond the system's own.
    auto huge = emitter(1e9f, 0x7fffffff);
    huge->Update(0);
    huge->Update(1);
    EXPECT_LE(huge->particles.size(), ParticleSystemData::kParticleLimit);
}

TEST(ParticleSimulation, CyclesDelaysAndBirthTimes) {
    auto once = emitter(10);
    once->modules->main.duration = 1;
    once->modules->main.looping = false;
    const std::vector<int> n = counts(*once, 0.5f, 5);  // 0, 0.5, 1, 1.5, 2
    EXPECT_EQ(n[2], n[3]);
    EXPECT_EQ(n[3], n[4]);

    auto delayed = emitter(4);
    delayed->modules->main.startDelay = constant(2);
    EXPECT_EQ(counts(*delayed, 0.125f, 4), (std::vector<int>{0, 0, 1, 1}));

    auto half = emitter(20);
    half->Update(0);
    half->Update(0.1f);  // two due: fractions 0 and 0.5
    ASSERT_EQ(half->particles.size(), 3);
    const Particle* second = half->particles.begin()->next->next;
    EXPECT_NEAR(second->birthTime, 0.05f, 1e-6);
    EXPECT_NEAR(second->lifetime - second->remainingLifetime, 0.05f, 1e-5);
    EXPECT_NEAR(second->position.z, 0.1f, 1e-5);  // moved by the whole step

    // Time going back before the cycle's start starts it again without the
    // particles, and without simulating the time in between.
    auto back = emitter(20);
    back->Update(10);
    back->Update(10.1f);
    ASSERT_EQ(back->particles.size(), 3);
    back->Update(5);
    EXPECT_EQ(back->particles.size(), 0);
    EXPECT_EQ(back->startTime, 5.0f);
    back->Update(5.125f);
    EXPECT_EQ(back->particles.size(), 2);
}

TEST(ParticleSimulation, TextureSheetAndSpeedLimits) {
    auto s = emitter(1);
    TextureSheetAnimationModule& sheet = s->modules->textureSheetAnimation;
    sheet.enabled = true;
    sheet.numTilesX = 4;
    sheet.numTilesY = 2;
    sheet.frameOverTime = constant(0.5f);
    sheet.startFrame = constant(0);
    LimitVelocityOverLifetimeModule& limit = s->modules->limitVelocityOverLifetime;
    limit.enabled = true;
    limit.limit = constant(2);
    limit.dampen = 0.5f;
    s->modules->main.startSpeed = constant(4);
    s->Update(0);
    s->Update(0.01f);
    const Particle& p = *s->particles.begin();
    EXPECT_EQ(p.uvScale.x, 0.25f);
    EXPECT_EQ(p.uvScale.y, 0.5f);
    EXPECT_EQ(p.uvOffset.x, 0.0f);
    EXPECT_EQ(p.uvOffset.y, 0.5f);
    EXPECT_NEAR(p.velocity.z, 3.0f, 1e-5);

    auto axes = emitter(1);
    LimitVelocityOverLifetimeModule& perAxis = axes->modules->limitVelocityOverLifetime;
    perAxis.enabled = true;
    perAxis.separateAxes = true;
    perAxis.limitX = perAxis.limitY = perAxis.limitZ = constant(1);
    axes->modules->main.startSpeed = constant(-5);
    axes->Update(0);
    axes->Update(0.01f);
    EXPECT_NEAR(axes->particles.begin()->velocity.z, -5.0f, 1e-5);  // the lower side is free
}

TEST(ParticleSimulation, ShapesPlaceAndAimNewParticles) {
    auto sphere = emitter(0);
    ShapeModule& shape = sphere->modules->shape;
    shape.enabled = true;
    shape.shapeType = 0;
    shape.radius = 2;
    shape.radiusThickness = 0;
    sphere->modules->emission.bursts.push_back({0, 50, 50, 1, 0});
    sphere->burstStates.resize(1);
    sphere->modules->main.startSpeed = constant(0);
    sphere->Update(0);
    ASSERT_EQ(sphere->particles.size(), 50);
    for (Particle* p = sphere->particles.begin(); p != sphere->particles.end(); p = p->next)
        EXPECT_NEAR(
            std::sqrt(p->position.x * p->position.x + p->position.y * p->position.y + p->position.z * p->position.z),
            2.0f, 1e-4);

    auto emitDirections = [](int32_t type, float angle) {
        auto s = emitter(0);
        ShapeModule& sh = s->modules->shape;
        sh.enabled = true;
        sh.shapeType = type;
        sh.radius = 1;
        sh.radiusThickness = 1;
        sh.angle = angle;
        sh.arc = 360;
        s->modules->emission.bursts.push_back({0, 40, 40, 1, 0});
        s->burstStates.resize(1);
        s->Update(0);
        return s;
    };
    auto hemisphere = emitDirections(2, 0);
    for (Particle* p = hemisphere->particles.begin(); p != hemisphere->particles.end(); p = p->next)
        EXPECT_GE(p->velocity.z, 0.0f);
    // Angle 0 is taken as 1 degree, 120 as 89: the same seed gives the same
    // particles as the clamped angle.
    for (auto [given, clamped] : {std::pair{0.0f, 1.0f}, std::pair{120.0f, 89.0f}}) {
        auto a = emitDirections(4, given);
        auto b = emitDirections(4, clamped);
        EXPECT_NEAR(a->particles.begin()->velocity.x, b->particles.begin()->velocity.x, 1e-6);
        EXPECT_NEAR(a->particles.begin()->velocity.z, b->particles.begin()->velocity.z, 1e-6);
    }
    auto unsupported = emitDirections(6, 0);
    const Particle& u = *unsupported->particles.begin();
    EXPECT_EQ(u.position.x, 0.0f);
    EXPECT_EQ(u.velocity.z, 1.0f);
}

TEST(ParticleSimulation, WorldSpaceParticlesStayWhereTheyWereEmitted) {
    auto s = emitter(1);
    s->modules->main.simulationSpace = 1;
    s->modules->main.startSpeed = constant(0);
    s->localToWorld = Matrix4f::TransMat(5, 0, 0);
    s->Update(0);
    EXPECT_NEAR(s->particles.begin()->position.x, 5.0f, 1e-6);
    s->localToWorld = Matrix4f::TransMat(-5, 0, 0);
    s->Update(0.1f);
    EXPECT_NEAR(s->particles.begin()->position.x, 5.0f, 1e-6);

    // Gravity pulls along -y, by 10 times its modifier.
    auto g = emitter(1);
    g->modules->main.gravityModifier = constant(1);
    g->modules->main.startSpeed = constant(0);
    g->Update(0);
    g->Update(0.5f);
    EXPECT_NEAR(g->particles.begin()->velocity.y, -5.0f, 1e-4);
}

TEST(ParticleSimulation, PerAxisRandomFactorsAreDrawnXThenYThenZ) {
    // Each row turns one per-axis module on; its three slots are the first
    // draws of the particle update after the emitting one.
    struct Case {
        const char* name;
        int firstSlot;
        void (*enable)(Modules&);
    };
    const Case cases[] = {
        {"velocity", kVelocityX, [](Modules& m) { m.velocityOverLifetime.enabled = true; }},
        {"force", kForceX, [](Modules& m) { m.forceOverLifetime.enabled = true; }},
        {"limit", kLimitX,
         [](Modules& m) {
             m.limitVelocityOverLifetime.enabled = true;
             m.limitVelocityOverLifetime.separateAxes = true;
         }},
        {"size", kSizeX,
         [](Modules& m) {
             m.sizeOverLifetime.enabled = true;
             m.sizeOverLifetime.separateAxes = true;
         }},
        {"size by speed", kSizeBySpeedX,
         [](Modules& m) {
             m.sizeBySpeed.enabled = true;
             m.sizeBySpeed.separateAxes = true;
         }},
    };
    for (const Case& c : cases) {
        auto s = emitter(1);
        s->gravityRandom = 0.5f;
        s->Update(0);
        ASSERT_EQ(s->particles.size(), 1);
        c.enable(*s->modules);
        PaRand expected = *s->random;
        s->Update(0.01f);
        const Particle& p = *s->particles.begin();
        for (int axis = 0; axis < 3; ++axis) EXPECT_EQ(p.curveRandoms[c.firstSlot + axis], expected.draw()) << c.name;
    }
}

// A particle's size: its start size times the description's size factor,
// then the world scale (scaling mode 0), the local scale (1) or no scale (2).
TEST(ParticleSimulation, SizesTakeTheSizeFactorAndTheScaleOfTheScalingMode) {
    struct Case {
        int32_t scalingMode;
        Vec3f size;
    } cases[] = {{0, Vec3f(4, 12, 2)}, {1, Vec3f(6, 18, 3)}, {2, Vec3f(2, 6, 1)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scalingMode);
        auto s = emitter(1);
        s->modules->main.startSize = constant(2);
        s->modules->main.particleSizeScale = Vec3f(1, 3, 0.5f);
        s->modules->main.scalingMode = c.scalingMode;
        s->worldScale = Vec3f(2, 2, 2);
        s->localScale = Vec3f(3, 3, 3);
        s->localToWorld = Matrix4f::ScaleMat(2, 2, 2);
        s->Update(0);
        s->Update(0.5f);
        ASSERT_EQ(s->particles.size(), 1);
        const Vec3f& size = s->particles.begin()->size;
        EXPECT_FLOAT_EQ(size.x, c.size.x);
        EXPECT_FLOAT_EQ(size.y, c.size.y);
        EXPECT_FLOAT_EQ(size.z, c.size.z);
    }
}
