// Values of the particle modules (curves and gradients picked per particle)
// and the recycling list of live particles.
#include <gtest/gtest.h>

#include <memory>
#include <type_traits>

#include "effects/particles/ParticleSystemData.h"
#include "effects/particles/tests/SceneParticleTypes.h"

using namespace SaffraFilter;

TEST(MinMaxCurve, ModesEvaluateWithClampedTimeAndFactor) {
    MinMaxCurve unset;
    EXPECT_EQ(unset.Evaluate(0.3f, 0.7f), 0.0f);
    MinMaxCurve random;
    random.mode = 3;
    random.constantMin = 2;
    random.constantMax = 4;
    random.curveMultiplier = 10;  // not applied to constants
    EXPECT_EQ(random.Evaluate(0, 0.5f), 3.0f);
    EXPECT_EQ(random.Evaluate(0, 7.0f), 4.0f);
    MinMaxCurve constant;
    constant.mode = 0;
    constant.constantMin = 5;
    EXPECT_EQ(constant.Evaluate(9, 9), 5.0f);

    MinMaxCurve curve;
    curve.mode = 1;
    curve.curveMultiplier = 2;
    curve.curveMin.addKey(0, 1, 0, 0);
    curve.curveMin.addKey(1, 3, 0, 0);
    EXPECT_EQ(curve.Evaluate(-3, 0), 2.0f);  // the curve at 0, doubled
    EXPECT_EQ(curve.Evaluate(5, 0), 6.0f);
    EXPECT_NEAR(curve.Evaluate(0.5f, 0), 4.0f, 1e-5);  // flat cubic: half way

    MinMaxCurve two = curve;
    two.mode = 2;
    two.curveMax.addKey(0, 3, 0, 0);
    EXPECT_NEAR(two.Evaluate(0, 0.5f), (1 + 1) * 2.0f, 1e-5);
    EXPECT_NEAR(two.Evaluate(0, 1.5f), 3 * 2.0f, 1e-5);
}

TEST(MinMaxGradient, ModesPickColoursAndGradients) {
    MinMaxGradient unset;
    const Color white = unset.Evaluate(0.2f, 0.2f);
    EXPECT_EQ(white.r + white.g + white.b + white.a, 4.0f);

    MinMaxGradient pick;
    pick.mode = 4;
    pick.gradientMin.setMode(0);
    pick.gradientMin.addKeyColor(0, Color(0, 0, 0, 1));
    pick.gradientMin.addKeyColor(1, Color(1, 1, 1, 1));
    pick.gradientMin.addKeyAlpha(0, 1);
    EXPECT_NEAR(pick.Evaluate(0.9f, 0.25f).r, 0.25f, 1e-6);  // r is the time

    MinMaxGradient two;
    two.mode = 2;
    two.colorMin = Color(0, 0, 0, 0);
    two.colorMax = Color(1, 0.5f, 0, 1);
    const Color c = two.Evaluate(0, 0.5f);
    EXPECT_NEAR(c.g, 0.25f, 1e-6);
    EXPECT_NEAR(c.a, 0.5f, 1e-6);
}

TEST(Gradient, BlendFixedAndUnorderedKeys) {
    struct Case {
        int mode;
        float t, r;
    } cases[] = {{0, 0.5f, 0.5f}, {1, 0.5f, 1.0f}, {1, 0.0f, 0.0f}, {0, -1.0f, 0.0f}, {0, 2.0f, 1.0f}, {7, 0.5f, 1.0f}};
    for (const Case& c : cases) {
        Gradient g;
        g.setMode(c.mode);
        g.addKeyColor(0, Color(0, 0, 0, 1));
        g.addKeyColor(1, Color(1, 1, 1, 1));
        g.addKeyAlpha(0, 1);
        EXPECT_NEAR(g.evaluate(c.t).r, c.r, 1e-6) << c.mode << " at " << c.t;
    }
    // Middle keys out of order: the first interval in list order that ends
    // at or after t and starts before it (0 to 0.8 here).
    Gradient g;
    g.setMode(0);
    g.addKeyColor(0, Color(0, 0, 0, 1));
    g.addKeyColor(0.8f, Color(0.2f, 0.2f, 0.2f, 1));
    g.addKeyColor(0.2f, Color(0.3f, 0.3f, 0.3f, 1));
    g.addKeyColor(1, Color(0, 0, 0, 1));
    g.addKeyAlpha(0, 0.5f);
    EXPECT_NEAR(g.evaluate(0.5f).r, 0.125f, 1e-6);
    EXPECT_EQ(g.evaluate(0.5f).a, 0.5f);
    const Gradient::GradientRGB mid = Gradient::doLerp({0, 0, 0, 0}, {1, 1, 1, 1}, 3.0f);
    EXPECT_EQ(mid.red, 1.0f);
    EXPECT_EQ(mid.time, 3.0f);
}

TEST(ParticleList, RecordsAreRecycledInOrder) {
    ParticleList list;
    Particle p;
    for (int k = 0; k < 3; ++k) {
        p.lifetime = float(k);
        list.push_back(p);
    }
    EXPECT_EQ(list.size(), 3);
    EXPECT_EQ(list.allocated(), 3);
    Particle* last = list.begin()->next->next;
    EXPECT_EQ(list.erase(last), list.end());
    EXPECT_EQ(list.size(), 2);
    EXPECT_EQ(list.freeCount(), 1);
    p.lifetime = 9;
    list.push_back(p);
    EXPECT_EQ(list.allocated(), 3);  // the erased record again
    EXPECT_EQ(list.begin()->next->next, last);
    EXPECT_EQ(last->lifetime, 9.0f);

    list.clear();
    EXPECT_EQ(list.size(), 0);
    EXPECT_EQ(list.freeCount(), 3);
    for (int k = 0; k < 3; ++k) list.push_back(p);
    EXPECT_EQ(list.allocated(), 3);

    list = list;
    EXPECT_EQ(list.size(), 3);
    ParticleList copy(list);
    EXPECT_EQ(copy.size(), 3);
    EXPECT_EQ(copy.freeCount(), 0);
    ParticleList other;
    other.push_back(p);
    other = copy;
    EXPECT_EQ(other.size(), 3);
    EXPECT_EQ(other.allocated(), 3);
    EXPECT_EQ(list.erase(list.end()), list.end());
}

// The two description classes: the value, curve and module records are the
// same types, except the main module, which only the scene runtime's system
// gives a size factor; the model-tree system is a class of its own with the
// fields a tree node needs (its owner, the sub-mesh, the instance buffer)
// and a generator its node manages, without the transform, camera and mesh
// the scene runtime's component feeds in.
namespace {
template <class T>
constexpr bool hasSizeScale = requires(T& t) {
    t.particleSizeScale;
};
template <class T>
constexpr bool hasLocalScale = requires(T& t) {
    t.localScale;
};
template <class T>
constexpr bool hasWorldScale = requires(T& t) {
    t.worldScale;
};
template <class T>
constexpr bool hasLocalToWorld = requires(T& t) {
    t.localToWorld;
};
template <class T>
constexpr bool hasCamera = requires(T& t) {
    t.cameraPosition;
};
template <class T>
constexpr bool hasMeshCopies = requires(T& t) {
    t.meshPositions;
};
template <class T>
constexpr bool hasOwner = requires(T& t) {
    t.owner;
};
template <class T>
constexpr bool hasSubMesh = requires(T& t) {
    t.subMeshIndex;
};
template <class T>
constexpr bool hasInstanceBuffer = requires(T& t) {
    t.instanceBuffer;
};
}  // namespace

TEST(ParticleSystemDataTwins, EachClassHasTheFieldsOfItsOwn) {
    using Data = ParticleSystemData;
    using Legacy = ParticleSystemDataLegacy;
    struct Row {
        const char* what;
        bool got, want;
    } rows[] = {
        {"the legacy system is a ParticleSystemData", std::is_base_of_v<Data, Legacy>, false},
        {"size factor, main module", hasSizeScale<Data::MainModule>, true},
        {"size factor, legacy main module", hasSizeScale<Legacy::MainModule>, false},
        {"local scale", hasLocalScale<Data>, true},
        {"local scale, legacy", hasLocalScale<Legacy>, false},
        {"world scale, legacy", hasWorldScale<Legacy>, false},
        {"local-to-world, legacy", hasLocalToWorld<Legacy>, false},
        {"camera fields, legacy", hasCamera<Legacy>, false},
        {"mesh copies", hasMeshCopies<Data>, true},
        {"mesh copies, legacy", hasMeshCopies<Legacy>, false},
        {"owner", hasOwner<Data>, false},
        {"owner, legacy", hasOwner<Legacy>, true},
        {"sub-mesh, legacy", hasSubMesh<Legacy>, true},
        {"instance buffer", hasInstanceBuffer<Data>, false},
        {"instance buffer, legacy", hasInstanceBuffer<Legacy>, true},
        {"shared generator", std::is_same_v<decltype(Data::random), std::shared_ptr<PaRand>>, true},
        {"plain generator pointer, legacy", std::is_same_v<decltype(Legacy::random), PaRand*>, true},
        {"one curve type", std::is_same_v<Data::MinMaxCurve, Legacy::MinMaxCurve>, true},
        {"one gradient type", std::is_same_v<Data::MinMaxGradient, Legacy::MinMaxGradient>, true},
        {"one emission module", std::is_same_v<Data::EmissionModule, Legacy::EmissionModule>, true},
        {"one vertex record", std::is_same_v<Data::Vertex, Legacy::Vertex>, true},
        {"module records differ by the main module", std::is_same_v<Data::Modules, Legacy::Modules>, false},
    };
    for (const Row& r : rows) EXPECT_EQ(r.got, r.want) << r.what;

    // Fresh modules of either class: every curve and gradient unset, the
    // colours white; the size factor (1, 1, 1) where there is one.
    const Legacy legacy;
    const Legacy::MainModule& main = legacy.modules->main;
    EXPECT_EQ(main.startSize.mode, -1);
    EXPECT_EQ(main.startColor.mode, -1);
    EXPECT_EQ(main.startColor.colorMin.r, 1.0f);
    EXPECT_EQ(main.duration, 0.0f);
    EXPECT_EQ(legacy.random, nullptr);
    EXPECT_EQ(legacy.meshIndex, -1);
    EXPECT_EQ(legacy.subMeshIndex, -1);
    const Data data;
    EXPECT_EQ(data.modules->main.particleSizeScale.y, 1.0f);
    EXPECT_EQ(data.random, nullptr);
}

// A model-tree system's generator belongs to the node that shows it: the
// system's own destruction leaves it (the address sanitizer reports the
// later use if it does not).
TEST(ParticleSystemDataTwins, TheLegacyGeneratorOutlivesItsSystem) {
    auto* generator = new PaRand(7);
    auto* system = new ParticleSystemDataLegacy;
    system->random = generator;
    system->rng().draw();
    ReleaseParticleSystemData(system);
    PaRand same(7);
    same.next();
    EXPECT_EQ(generator->next(), same.next());
    delete generator;
}
