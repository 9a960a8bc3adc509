// One setting at a time through the particle filters' record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "effects/filters/Archive.h"
#include "effects/particles/ParticleAffector.h"
#include "effects/particles/ParticleEmitter.h"
#include "effects/particles/ParticleParams.h"
#include "effects/particles/ParticleRender.h"
#include "effects/particles/ParticleSystemOld.h"
#include "effects/rendertree/Attribute.h"

using namespace SaffraFilter;

namespace {

_SF_ParticleFilterExtraData record(uint32_t id, std::initializer_list<float> values = {}, uint32_t index = 0) {
    _SF_ParticleFilterExtraData r;
    std::memset(&r, 0, sizeof r);
    r.paramId = id;
    r.index = index;
    size_t k = 0;
    for (float v : values) r.values[k++] = v;
    r.valueCount = uint8_t(k);
    return r;
}

}  // namespace

TEST(ParticleParams, GetReportsValuesRangesAndKinds) {
    ParticleSystemOld s(nullptr);
    s.setParticleQuota(150);
    auto r = record(2);
    ASSERT_TRUE(GetParticleSystemParam(&s, &r));
    EXPECT_EQ(std::vector<float>(r.values, r.values + 4), (std::vector<float>{0, 150, 0, 2000}));

    s.emitter()->setParticleLiveTime(new AttributeRandom(1, 3, ""));
    r = record(7);
    ASSERT_TRUE(GetParticleSystemParam(&s, &r));
    EXPECT_EQ(std::vector<float>(r.values, r.values + 3), (std::vector<float>{1, 1, 3}));
    ASSERT_TRUE(SetParticleSystemParam(&s, &r));
    EXPECT_EQ(s.emitter()->particleLiveTime()->kind(), 1);
    EXPECT_EQ(s.emitter()->particleLiveTime()->name(), "time_to_live");
    EXPECT_EQ(static_cast<AttributeRandom*>(s.emitter()->particleLiveTime())->max(), 3.0f);

    s.renderer()->setTexture("spark", nullptr);
    r = record(12);
    ASSERT_TRUE(GetParticleSystemParam(&s, &r));
    EXPECT_STREQ(r.texture, "spark.png");
    EXPECT_FALSE(SetParticleSystemParam(&s, &r));
    for (uint32_t id : {0u, 1u, 16u, 17u, 19u}) {
        r = record(id, {42});
        EXPECT_FALSE(GetParticleSystemParam(&s, &r)) << id;
        EXPECT_EQ(r.values[0], 42.0f);
    }
    r = record(11);
    ASSERT_TRUE(GetParticleSystemParam(&s, &r));
    EXPECT_EQ(std::vector<float>(r.values, r.values + 5), (std::vector<float>{3, 255, 255, 255, 255}));
}

// A host's record whose value is no finite number sets 0: with a NaN or an
// infinity held, the system's description could no longer be written (JSON
// has no form for them) and a filter owning it would lose its whole
// description.
TEST(ParticleParams, ValuesThatAreNoNumberSetZeroSoTheSystemStillWritesItsFile) {
    const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
    struct Row {
        const char* what;
        _SF_ParticleFilterExtraData r;
        std::function<float(ParticleSystemOld&)> set;  // the value the setting holds
    };
    const Row rows[] = {
        {"rate", record(3, {0, nan}), [](ParticleSystemOld& s) { return s.emitter()->emissionRate(); }},
        {"angle", record(5, {0, inf}), [](ParticleSystemOld& s) { return s.emitter()->emitAngle()->value(); }},
        {"radius", record(6, {0, -inf}), [](ParticleSystemOld& s) { return s.emitter()->emitRadius()->value(); }},
        {"life", record(7, {0, nan}), [](ParticleSystemOld& s) { return s.emitter()->particleLiveTime()->value(); }},
        {"speed", record(8, {1, -inf, 2}),
         [](ParticleSystemOld& s) { return static_cast<AttributeRandom*>(s.emitter()->particleVelocity())->min(); }},
        {"colour", record(11, {3, 1, nan, 3, 4}),
         [](ParticleSystemOld& s) { return s.emitter()->particleColor()->color().y; }},
        {"random colour", record(11, {4, 1, 2, 3, 4, 5, 6, 7, inf}),
         [](ParticleSystemOld& s) {
             return static_cast<AttributeColorRandom*>(s.emitter()->particleColor())->color2().w;
         }},
        {"affector", record(18, {0.5f, nan, 0, 0, 255}, 0),
         [](ParticleSystemOld& s) { return s.affector(0)->paramData().at(1); }},
    };
    for (const Row& row : rows) {
        ParticleSystemOld s(nullptr);
        auto add = record(16, {1});
        ASSERT_TRUE(SetParticleSystemParam(&s, &add));
        auto r = row.r;
        ASSERT_TRUE(SetParticleSystemParam(&s, &r)) << row.what;
        EXPECT_EQ(row.set(s), 0.0f) << row.what;
        const std::string text = Archive::saveToJsonData(s, false);
        ASSERT_FALSE(text.empty()) << row.what;
        ParticleSystemOld back(nullptr);
        EXPECT_EQ(Archive::loadFromJsonData(back, text), 0) << row.what << ": " << text;
    }
}

// The quota is the value truncated toward zero and passed as the unsigned
// quota: the same as setting that number on the system directly.
TEST(ParticleParams, SetQuotaTakesTheTruncatedValueAsTheUnsignedQuota) {
    struct Row {
        float value;
        uint32_t quota;
    };
    for (const Row row : {Row{150.7f, 150u}, Row{-5.9f, uint32_t(-5)}, Row{3.0e9f, 3000000000u}}) {
        ParticleSystemOld direct(nullptr);
        direct.setParticleQuota(row.quota);
        ParticleSystemOld s(nullptr);
        auto r = record(2, {0, row.value});
        ASSERT_TRUE(SetParticleSystemParam(&s, &r)) << row.value;
        EXPECT_EQ(s.getParticleQuota(), direct.getParticleQuota()) << row.value;
        EXPECT_GT(s.getParticleQuota(), 0u) << row.value;
    }
}

TEST(ParticleParams, SetChangesEmittersAndAffectors) {
    ParticleSystemOld s(nullptr);
    s.emitter()->setEmissionRate(77);
    auto r = record(10, {0});
    ASSERT_TRUE(SetParticleSystemParam(&s, &r));
    EXPECT_EQ(s.emitter()->emissionRate(), 77.0f);  // same type: kept
    r = record(10, {1});
    ASSERT_TRUE(SetParticleSystemParam(&s, &r));
    EXPECT_EQ(s.emitter()->emitterType(), ParticleEmitter::CircleType);
    EXPECT_EQ(s.emitter()->emissionRate(), 10.0f);

    for (int k = 0; k < 2; ++k) {
        r = record(16, {1});
        ASSERT_TRUE(SetParticleSystemParam(&s, &r));
    }
    EXPECT_EQ(s.affectorCount(), 1u);
    r = record(16, {0});
    ASSERT_TRUE(SetParticleSystemParam(&s, &r));
    ASSERT_EQ(s.affectorCount(), 2u);

    static_cast<ParticleAffectorColor*>(s.affector(0))->setParamData({0, 1, 2, 3, 4, 1, 5, 6, 7, 8});
    r = record(18, {}, 0);
    ASSERT_TRUE(GetParticleSystemParam(&s, &r));
    EXPECT_EQ(r.valueCount, 10);
    s.affector(1)->setParamData({0, 1, 1, 0});
    r = record(18, {}, 1);
    ASSERT_TRUE(GetParticleSystemParam(&s, &r));
    EXPECT_EQ(r.valueCount, 5);
    EXPECT_EQ(r.values[0], 2.0f);
    r.values[4] = 0.5f;  // the last point's value
    ASSERT_TRUE(SetParticleSystemParam(&s, &r));
    EXPECT_EQ(s.affector(1)->paramData(), (std::vector<float>{0, 1, 1, 0.5f}));

    // A colour vector longer than the record holds is cut at 20 values.
    static_cast<ParticleAffectorColor*>(s.affector(0))->setParamData(std::vector<float>(30, 0.5f));
    r = record(18, {}, 0);
    ASSERT_TRUE(GetParticleSystemParam(&s, &r));
    EXPECT_EQ(r.valueCount, 20);
    r.valueCount = 250;  // more than the values area: only what is there is read
    ASSERT_TRUE(SetParticleSystemParam(&s, &r));
    EXPECT_EQ(s.affector(0)->paramData().size(), 20u);

    r = record(17, {}, 0);
    ASSERT_TRUE(SetParticleSystemParam(&s, &r));
    EXPECT_EQ(s.affectorCount(), 1u);
    r = record(18, {1, 2}, 9);
    EXPECT_TRUE(SetParticleSystemParam(&s, &r));
    r = record(1, {2});
    ASSERT_TRUE(SetParticleSystemParam(&s, &r));
    EXPECT_TRUE(s.isPaused());
    r = record(2, {0, 1e12f});
    ASSERT_TRUE(SetParticleSystemParam(&s, &r));
    EXPECT_EQ(s.getParticleQuota(), 0u);  // not a whole number: no records
}
