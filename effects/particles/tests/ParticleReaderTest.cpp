// Binary particle-system descriptions: value layouts and their sizes, the
// module sections, the model-bundle form with its presence byte, and
// descriptions that run past their data.
#include <gtest/gtest.h>

#include "effects/foundation/BundleReader.h"
#include "effects/particles/ParticleSystemData.h"
#include "effects/particles/tests/ParticleWriter.h"
#include "effects/particles/tests/SceneParticleTypes.h"

using namespace SaffraFilter;
using particle_test::Writer;

namespace {

MemoryStream streamOf(const Writer& w) { return MemoryStream(w.bytes.data(), int32_t(w.bytes.size())); }

// Main settings, then every module flag and the renderer flag clear.
Writer bare() {
    Writer w;
    w.mainSettings(5, true, 1, 2, 100).zeros(15);
    return w;
}

}  // namespace

TEST(ParticleReader, ValueLayoutsTakeTheirSizes) {
    struct Case {
        Writer w;
        size_t size;
    };
    Case curves[] = {{Writer().mmcConst(1), 12},
                     {Writer().mmcRandom(1, 2), 16},
                     {Writer().mmcCurve({{0, 1}, {1, 2}}, 1), 60},
                     {Writer().mmcUnset(), 8},
                     {Writer().i32(9).f32(0), 8}};
    for (Case& c : curves) {
        ASSERT_EQ(c.w.bytes.size(), c.size);
        MemoryStream s = streamOf(c.w);
        MinMaxCurve curve;
        EXPECT_TRUE(curve.readFrom(s));
        EXPECT_EQ(size_t(s.position()), c.size);
    }
    Case gradients[] = {{Writer().mmgColor(1, 0, 0, 1), 20},
                        {Writer().i32(2).f32(0).f32(0).f32(0).f32(0).f32(1).f32(1).f32(1).f32(1), 36},
                        {Writer().i32(5), 4}};
    for (Case& c : gradients) {
        MemoryStream s = streamOf(c.w);
        MinMaxGradient g;
        EXPECT_TRUE(g.readFrom(s));
        EXPECT_EQ(size_t(s.position()), c.size);
    }
    Writer keys;
    keys.i32(1).gradient(1, {{0, 1, 0, 0}, {1, 0, 1, 0}}, {{0, 0.5f}});
    MemoryStream s = streamOf(keys);
    MinMaxGradient g;
    ASSERT_TRUE(g.readFrom(s));
    EXPECT_EQ(g.gradientMin.colorKeys().size(), 2u);
    EXPECT_EQ(g.Evaluate(0.5f, 0).g, 1.0f);  // fixed: the key ending the interval
    EXPECT_EQ(g.Evaluate(0.5f, 0).a, 0.5f);
}

TEST(ParticleReader, ABareDescriptionHasEveryModuleOff) {
    Writer w = bare();
    MemoryStream s = streamOf(w);
    auto data = ParticleSystemData::ReadParticleSystemData(s);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size_t(s.position()), w.bytes.size());
    const Modules& m = *data->modules;
    EXPECT_EQ(m.main.duration, 5.0f);
    EXPECT_TRUE(m.main.looping);
    EXPECT_EQ(m.main.maxParticles, 100);
    EXPECT_EQ(m.main.startSize.Evaluate(0, 0), 1.0f);
    EXPECT_EQ(m.main.startSizeX.mode, -1);
    EXPECT_FALSE(m.emission.enabled);
    EXPECT_FALSE(m.shape.enabled);
    EXPECT_FALSE(m.textureSheetAnimation.enabled);
    EXPECT_FALSE(data->rendererEnabled);
    EXPECT_TRUE(data->burstStates.empty());
    EXPECT_EQ(data->startTime, -1.0f);
    data->Update(0);
    data->Update(1);
    EXPECT_EQ(data->particles.size(), 0);  // no renderer: never simulates
}

TEST(ParticleReader, ModulesBurstsShapesAndRenderer) {
    Writer w;
    w.f32(2).u8(0).mmcConst(0).mmcConst(1).mmcConst(1);
    w.u8(1).mmcConst(1).mmcConst(2).mmcConst(3);  // 3D sizes
    w.u8(0).mmcConst(0).zeros(4).mmgColor(1, 1, 1, 1).mmcConst(0).i32(0).f32(1).i32(0).i32(10);
    w.u8(1).mmcConst(4).mmcUnset().i32(2);  // emission with two bursts
    w.f32(0.5f).i16(-1).i16(-1).i32(1).f32(0);
    w.f32(1).i16(3).i16(5).i32(0).f32(0.25f);
    w.u8(1).i32(5).f32(1).f32(2).f32(3).zeros(12).u8(1).f32(0.5f).f32(0.25f);  // box
    w.u8(0).u8(0).u8(0).u8(0).u8(0).u8(0).u8(0).u8(0).u8(0).u8(0).u8(0);
    w.u8(1).i32(4).i32(2).i32(0).mmcConst(0.5f).mmcConst(0).zeros(16);  // sheet, whole
    w.u8(1).i32(4).str("").zeros(36).str("mat");                        // mesh mode, empty mesh name
    MemoryStream s = streamOf(w);
    auto data = ParticleSystemData::ReadParticleSystemData(s);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size_t(s.position()), w.bytes.size());
    const Modules& m = *data->modules;
    EXPECT_EQ(m.main.startSizeY.Evaluate(0, 0), 2.0f);
    EXPECT_EQ(m.main.startSize.mode, -1);
    ASSERT_EQ(m.emission.bursts.size(), 2u);
    EXPECT_EQ(m.emission.bursts[0].minCount, -1);
    EXPECT_EQ(m.emission.bursts[0].maxCount, -1);
    EXPECT_EQ(m.emission.bursts[1].maxCount, 5);
    EXPECT_EQ(m.emission.bursts[1].repeatInterval, 0.25f);
    EXPECT_EQ(data->burstStates.size(), 2u);
    EXPECT_EQ(data->burstStates[1].lastTime, -1.0f);
    EXPECT_EQ(m.shape.boxSize.z, 3.0f);
    EXPECT_TRUE(m.shape.alignToDirection);
    EXPECT_EQ(m.shape.spherizeDirection, 0.25f);
    EXPECT_EQ(m.textureSheetAnimation.numTilesX, 4);
    EXPECT_FALSE(m.textureSheetAnimation.useRandomRow);
    EXPECT_EQ(data->renderMode, 4);
    EXPECT_EQ(data->meshName, "");
    EXPECT_EQ(data->materialName, "mat");
}

TEST(ParticleReader, TheOlderBundleFormLacksThicknessAndTheSecondBoxVector) {
    auto shaped = [](bool v23, int32_t type) {
        Writer w;
        w.u8(1).mainSettings(1, false, 1, 1, 10).u8(0).u8(1).i32(type);
        if (type == 5) {
            w.f32(1).f32(2).f32(3);
            if (!v23) w.zeros(12);
        } else {
            w.f32(2);
            if (!v23) w.f32(0.5f);
        }
        w.u8(0).f32(0).f32(0).zeros(13);
        return w;
    };
    for (bool v23 : {false, true})
        for (int32_t type : {0, 5}) {
            Writer w = shaped(v23, type);
            BundleReader reader;
            reader.init(reinterpret_cast<char*>(w.bytes.data()), w.bytes.size());
            ParticleSystemDataLegacy* data = v23 ? ReadParticleSystemData_2_3(reader) : ReadParticleSystemData(reader);
            ASSERT_NE(data, nullptr) << v23 << " " << type;
            EXPECT_EQ(reader.tell(), w.bytes.size());
            if (type == 0) {
                EXPECT_EQ(data->modules->shape.radiusThickness, v23 ? 1.0f : 0.5f);
            } else {
                EXPECT_EQ(data->modules->shape.boxSize.y, 2.0f);
            }
            ReleaseParticleSystemData(data);
        }
    ReleaseParticleSystemData(nullptr);
}

TEST(ParticleReader, AbsentOrShortDescriptionsGiveNothing) {
    Writer two;
    two.u8(2).u8(7);
    BundleReader reader;
    reader.init(reinterpret_cast<char*>(two.bytes.data()), two.bytes.size());
    EXPECT_EQ(ReadParticleSystemData(reader), nullptr);
    EXPECT_EQ(reader.tell(), 1u);
    BundleReader empty;
    empty.init(nullptr, 0);
    EXPECT_EQ(ReadParticleSystemData(empty), nullptr);

    const Writer whole = bare();
    for (size_t cut = 0; cut < whole.bytes.size(); ++cut) {
        MemoryStream s(whole.bytes.data(), int32_t(cut));
        EXPECT_EQ(ParticleSystemData::ReadParticleSystemData(s), nullptr) << cut;
    }
    Writer badName = bare();
    badName.bytes.back() = 1;  // renderer on
    badName.i32(0).i32(-5);
    MemoryStream s = streamOf(badName);
    EXPECT_EQ(ParticleSystemData::ReadParticleSystemData(s), nullptr);
    Writer manyKeys;
    manyKeys.i32(1).zeros(8).i32(0x7fffffff).f32(0);
    MemoryStream k = streamOf(manyKeys);
    MinMaxCurve curve;
    EXPECT_FALSE(curve.readFrom(k));
    EXPECT_TRUE(curve.curveMin.keys().empty());
}
