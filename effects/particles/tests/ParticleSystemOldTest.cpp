// The legacy particle system: its clock and head particle, quota, pause and
// stop, world-space anchoring, the generator, emitters, affectors, the file
// form, the parameter-free renderer settings and a drawn frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include <cmath>
#include <string>
#include <vector>

#include "effects/foundation/Log.h"
#include "effects/particles/ParticleAffector.h"
#include "effects/particles/ParticleEmitter.h"
#include "effects/particles/ParticleRender.h"
#include "effects/particles/ParticleSystemOld.h"
#include "effects/render/Context.h"
#include "effects/render/tests/GLTest.h"
#include "effects/rendertree/saffra3d/tests/SceneFiles.h"
#include "effects/render/Texture.h"
#include "effects/rendertree/Attribute.h"
#include "effects/rendertree/Engine.h"
#include "testing/TempDir.h"

using namespace SaffraFilter;

namespace {

std::vector<ParticleBase*> live(ParticleSystemOld& s) {
    return {s.getParticlePool().liveList.begin(), s.getParticlePool().liveList.end()};
}

float angleBetween(const Vec3f& a, const Vec3f& b) {
    return std::acos(std::clamp(a.dot(b) / (a.length() * b.length()), -1.0f, 1.0f)) / 0.017453292f;
}

}  // namespace

TEST(ParticleSystemOld, TheFirstFrameEmitsAHeadParticleAndMovesTheClock) {
    ParticleSystemOld s(nullptr);
    s.update(0.05f);
    EXPECT_TRUE(live(s).empty());  // quota 0
    ParticleSystemOld t(nullptr);
    t.setParticleQuota(10);
    t.update(0.05f);
    ASSERT_EQ(live(t).size(), 1u);
    EXPECT_NEAR(t.emitTime(), 0.15f, 1e-6);
    // The head particle has age 0 and moved by the frame: 2 units a second.
    EXPECT_NEAR(live(t)[0]->position.length(), 0.1f, 1e-5);
    EXPECT_NEAR(live(t)[0]->timeToLive, 0.95f, 1e-6);
}

// The head particle moves the clock by one interval of the rate, whatever
// its sign; a rate of 0 has no interval and leaves the clock at the frame.
TEST(ParticleSystemOld, TheHeadParticleMovesTheClockByOneIntervalOfTheRate) {
    const struct { float rate, clock; } rows[] = {{10, 0.15f}, {4, 0.3f}, {-10, -0.05f}, {0, 0.05f}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rate);
        ParticleSystemOld s(nullptr);
        s.setParticleQuota(10);
        s.emitter()->setEmissionRate(row.rate);
        s.update(0.05f);
        EXPECT_EQ(live(s).size(), 1u);
        EXPECT_NEAR(s.emitTime(), row.clock, 1e-6);
    }
}

TEST(ParticleSystemOld, StoppedSystemsRepeatTheirRandomSequence) {
    pa_set(nullptr);
    EXPECT_EQ(pa_rand(), 0);
    auto run = [](ParticleSystemOld& s) {
        s.setParticleQuota(50);
        std::vector<float> xs;
        for (int k = 0; k < 5; ++k) s.update(0.1f);
        for (ParticleBase* p : live(s)) xs.push_back(p->velocity.x);
        return xs;
    };
    ParticleSystemOld a(nullptr), b(nullptr);
    const std::vector<float> first = run(a);
    EXPECT_EQ(first, run(b));
    a.stop();
    EXPECT_TRUE(live(a).empty());
    EXPECT_TRUE(a.isPaused());
    a.update(0.1f);
    EXPECT_TRUE(live(a).empty());  // paused until started
    a.start();
    EXPECT_EQ(run(a), first);
    {
        ParticleSystemOld gone(nullptr);
        gone.setParticleQuota(1);
        gone.update(0.1f);
    }
    EXPECT_EQ(pa_rand(), 0);  // the destroyed system is no longer drawn from
}

TEST(ParticleSystemOld, QuotaLivesPauseAndWorldSpace) {
    ParticleSystemOld s(nullptr);
    s.setParticleQuota(10);
    for (int k = 0; k < 3; ++k) s.update(0.1f);
    const size_t alive = live(s).size();
    ASSERT_GT(alive, 1u);
    s.setParticleQuota(20);
    EXPECT_EQ(live(s).size(), alive);
    s.setParticleQuota(5);
    EXPECT_TRUE(live(s).empty());
    EXPECT_EQ(s.getParticlePool().freeList.size(), 5u);
    s.setParticleQuota(0xFFFFFFFFu);  // a file's quota is held to the system's most
    EXPECT_LE(s.getParticleQuota(), 100000u);

    ParticleSystemOld life(nullptr);
    life.setParticleQuota(1);
    life.emitter()->setParticleLiveTime(new AttributeConstant(1.0f, "x"));
    EXPECT_EQ(life.emitter()->particleLiveTime()->name(), "time_to_live");
    life.emitter()->setEnabled(false);
    ParticleBase* p = life.getParticlePool().freeList.front();
    life.getParticlePool().liveList.splice(life.getParticlePool().liveList.end(), life.getParticlePool().freeList);
    p->timeToLive = p->totalTimeToLive = 1.0f;
    life.update(0.5f);
    EXPECT_NEAR(p->timeToLive, 0.5f, 1e-6);
    life.update(0.5f);
    EXPECT_NEAR(p->timeToLive, 0.0f, 1e-6);
    EXPECT_EQ(live(life).size(), 1u);
    life.pause();
    life.update(0.5f);
    EXPECT_EQ(live(life).size(), 1u);
    life.start();
    life.update(0.5f);
    EXPECT_TRUE(live(life).empty());

    ParticleSystemOld world(nullptr);
    world.setInWorldSpace(true);
    world.setParticleQuota(10);
    world.emitter()->setParticleVelocity(new AttributeConstant(0, ""));
    world.setPosition(Vec3f(5, 0, 0));
    world.update(0.1f);
    world.setPosition(Vec3f(-5, 0, 0));
    world.update(0.1f);
    const std::vector<ParticleBase*> w = live(world);
    ASSERT_GE(w.size(), 2u);
    EXPECT_NEAR(w[0]->position.x, 5.0f, 1e-5);
    EXPECT_NEAR(w.back()->position.x, -5.0f, 1e-5);
}

// Rates from files that give no count (negative, not a number, past what
// 32 bits hold) make nothing due and carry no remainder; a plain rate goes
// on counting as before.
TEST(ParticleEmitters, RatesThatGiveNoCountMakeNothingDue) {
    ParticleEmitterPoint point;
    for (float rate : {-30.0f, std::nanf(""), 1e30f, std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(rate);
        point.reset();
        point.setEmissionRate(rate);
        EXPECT_EQ(point.calculateRequestedParticles(0.05f), 0u);
        EXPECT_EQ(point.calculateRequestedParticles(0.05f), 0u);
    }
    point.reset();
    point.setEmissionRate(30);
    EXPECT_EQ(point.calculateRequestedParticles(0.05f), 1u);
    EXPECT_EQ(point.calculateRequestedParticles(0.05f), 2u);
    // Without a rate nothing is due and no time is left over, also when a
    // rate before it left a fraction (the "params" of a file without one).
    EXPECT_EQ(point.calculateRequestedParticles(0.05f), 1u);
    point.setEmissionRate(0);
    EXPECT_EQ(point.calculateRequestedParticles(0.05f), 0u);
    EXPECT_EQ(point.remainderTime(), 0.0f);
    point.reset();
    EXPECT_EQ(point.remainderTime(), 0.0f);
}

TEST(ParticleEmitters, DirectionsPlacesAndCounts) {
    ParticleSystemOld s(nullptr);
    pa_set(&s);
    ParticleEmitterPoint point;
    for (int k = 0; k < 20; ++k) {
        ParticleBase p;
        point.initParticle(&p);
        EXPECT_NEAR(angleBetween(p.velocity, Vec3f(0, 0, -1)), 10.0f, 1e-2);
        EXPECT_NEAR(p.velocity.length(), 2.0f, 1e-5);
        EXPECT_EQ(p.position.length(), 0.0f);
    }
    point.setEmissionPlace(1);
    point.setEmitRadius(new AttributeConstant(3, ""));
    ParticleBase ring;
    point.initParticle(&ring);
    EXPECT_NEAR(std::hypot(ring.position.x, ring.position.y), 3.0f, 1e-5);
    EXPECT_EQ(ring.position.z, 0.0f);

    ParticleEmitterPoint rate;
    rate.setEmissionRate(30);
    std::vector<uint32_t> due;
    for (int k = 0; k < 4; ++k) due.push_back(rate.calculateRequestedParticles(0.05f));
    EXPECT_EQ(due, (std::vector<uint32_t>{1, 2, 1, 2}));

    ParticleEmitterPath path;
    EXPECT_GT(path.calculateRequestedParticles(0.2f), 0u);
    EXPECT_EQ(path.calculateRequestedParticles(0.2f), 0u);
    path.setCurEmitPos(Vec3f(0.005f, 0, 0));
    EXPECT_EQ(path.calculateRequestedParticles(0.2f), 0u);
    path.setCurEmitPos(Vec3f(0.02f, 0, 0));
    EXPECT_GT(path.calculateRequestedParticles(0.2f), 0u);

    ParticleEmitterCircle fan;
    fan.setEmitAngle(new AttributeConstant(90, ""));
    fan.setEmitRadius(new AttributeConstant(5, ""));
    fan.setEmissionPlace(4);
    for (int k = 0; k < 20; ++k) {
        ParticleBase p;
        fan.initParticle(&p);
        EXPECT_EQ(p.velocity.y, 0.0f);
        EXPECT_LE(angleBetween(p.velocity, Vec3f(0, 0, -1)), 45.01f);
        EXPECT_NEAR(p.position.length(), 5.0f, 1e-4);  // on the arc, before the speed scales the velocity
    }
    pa_set(nullptr);
}

TEST(ParticleAffectors, ScaleColourAndSheetByAge) {
    ParticleBase p;
    p.totalTimeToLive = 2;
    p.timeToLive = 1;  // half way
    p.startScale = 4;
    ParticleAffectorScale scale;
    scale.setParamData({0, 1, 1, 0});
    scale.apply(&p);
    EXPECT_NEAR(p.scale, 2.0f, 1e-6);
    scale.setParamData({0.5f, 2, 9});
    EXPECT_EQ(scale.paramData().size(), 2u);
    scale.apply(&p);
    EXPECT_NEAR(p.scale, 8.0f, 1e-6);

    ParticleAffectorColor color;
    color.addColor(1, Vec4f(0, 0, 255, 0));
    color.addColor(0, Vec4f(255, 0, 0, 255));
    p.startColor = Vec4f(255, 255, 255, 255);
    p.timeToLive = 1.5f;  // age 0.25
    color.apply(&p);
    EXPECT_NEAR(p.color.x, 191.25f, 1e-3);
    EXPECT_NEAR(p.color.z, 63.75f, 1e-3);
    EXPECT_NEAR(p.color.w, 191.25f, 1e-3);
    color.setParamData(std::vector<float>(12, 1.0f));
    EXPECT_EQ(color.keys().size(), 2u);
    EXPECT_EQ(color.paramData().size(), 10u);
    ParticleAffectorColor none;
    none.apply(&p);
    EXPECT_EQ(p.color.x, 0.0f);
    EXPECT_EQ(p.color.w, 255.0f);

    ParticleSystemOld s(nullptr);
    ParticleAffectorAnimator sheet;
    EXPECT_EQ(sheet.paramData().size(), 3u);
    sheet.setParamData({4, 2});
    p.system = &s;
    sheet.apply(&p);
    EXPECT_EQ(s.renderer()->tileX(), 4u);
    EXPECT_EQ(s.renderer()->tileY(), 2u);
    EXPECT_EQ(s.renderer()->framePerSecond(), 1u);
    s.addAffector(new ParticleAffectorScale);
    EXPECT_EQ(s.renderer()->tileX(), 1u);  // adding resets the sheet
    s.removeAffector(7);
    EXPECT_EQ(s.affectorCount(), 1u);
    EXPECT_EQ(s.affector(3), nullptr);
}

TEST(ParticleSystemOld, FilesRoundTripAndBadTypesKeepTheEmitter) {
    orvane::testing::TempDir dir;
    dir.write("a.sfparticle", R"({"max_particle_num": 200, "emitter": {"type": "circle", "params": {
      "emission_rate": 30, "emission_place": 2, "velocity": {"type": "random", "min": 1, "max": 4},
      "time_to_live": 2, "scale": 1, "start_color": [255, 0, 0, 255], "angle": 10, "radius": 0}},
      "affector": {"affector_count": 3, "affector_list": [
        {"type": "scale_over_lifetime", "params": {"scale": {"type": "curve_linear", "ctrl_point_count": 2,
          "ctrl_point": [0, 1, 1, 0]}}},
        {"type": "no_such_affector"},
        {"type": "texture_sheet_animation", "params": {"tile_x": 4, "tile_y": 2, "frame_per_second": 10}}]},
      "render": {"texture": "spark.png", "blend_type": 1}})");
    ParticleSystemOld s(nullptr);
    ASSERT_TRUE(s.loadFromFile((dir.path() / "a.sfparticle").c_str()));
    EXPECT_EQ(s.getParticleQuota(), 200u);
    EXPECT_EQ(s.emitter()->emitterType(), ParticleEmitter::CircleType);
    EXPECT_EQ(s.emitter()->emissionRate(), 30.0f);
    EXPECT_EQ(s.emitter()->particleVelocity()->kind(), 1);
    EXPECT_EQ(s.emitter()->particleVelocity()->name(), "velocity");
    EXPECT_EQ(s.affectorCount(), 2u);
    EXPECT_EQ(s.renderer()->textureName(), "spark.png");
    EXPECT_EQ(s.renderer()->blendMode(), ParticleRender::Normal);

    const std::string path = (dir.path() / "b.sfparticle").string();
    ASSERT_TRUE(s.saveToFile(path.c_str()));
    const std::string text = dir.read("b.sfparticle");
    EXPECT_NE(text.find(R"("velocity":{"type":"random","min":1.0,"max":4.0})"), std::string::npos) << text;
    ParticleSystemOld back(nullptr);
    ASSERT_TRUE(back.loadFromFile(path.c_str()));
    EXPECT_EQ(back.affectorCount(), 2u);
    EXPECT_EQ(back.affector(1)->paramData(), (std::vector<float>{4, 2, 10}));

    dir.write("c.sfparticle", R"({"emitter": {"type": "fountain", "params": {"emission_rate": 7}}})");
    ASSERT_TRUE(back.loadFromFile((dir.path() / "c.sfparticle").c_str()));
    EXPECT_EQ(back.emitter()->emitterType(), ParticleEmitter::CircleType);
    EXPECT_EQ(back.emitter()->emissionRate(), 7.0f);
    EXPECT_FALSE(back.loadFromFile((dir.path() / "missing").c_str()));
}

// Settings too large for a float are held as the largest float of their
// sign, so a system read from such a file is saved whole and reads back.
TEST(ParticleSystemOld, SettingsBeyondTheFloatRangeSaveAndReadBack) {
    orvane::testing::TempDir dir;
    dir.write("wide.sfparticle", R"({"max_particle_num": 5, "emitter": {"type": "point", "params": {
      "emission_rate": 1e39, "velocity": {"type": "random", "min": -1e300, "max": 4e38},
      "time_to_live": 1e39, "start_color": [255, 1e40, 0, 255]}}})");
    ParticleSystemOld s(nullptr);
    ASSERT_TRUE(s.loadFromFile((dir.path() / "wide.sfparticle").c_str()));
    const std::string path = (dir.path() / "back.sfparticle").string();
    ASSERT_TRUE(s.saveToFile(path.c_str()));
    ASSERT_FALSE(dir.read("back.sfparticle").empty());
    ParticleSystemOld back(nullptr);
    ASSERT_TRUE(back.loadFromFile(path.c_str())) << dir.read("back.sfparticle");
    for (ParticleSystemOld* system : {&s, &back}) {
        ParticleEmitter* e = system->emitter();
        EXPECT_EQ(e->emissionRate(), FLT_MAX);
        ASSERT_EQ(e->particleVelocity()->kind(), 1);
        EXPECT_EQ(static_cast<AttributeRandom*>(e->particleVelocity())->min(), -FLT_MAX);
        EXPECT_EQ(static_cast<AttributeRandom*>(e->particleVelocity())->max(), FLT_MAX);
        EXPECT_EQ(e->particleLiveTime()->value(), FLT_MAX);
        EXPECT_EQ(e->particleColor()->color().y, FLT_MAX);
    }
}

// A system holding a setting no JSON text can hold (a rate of NaN or an
// infinity set by a caller) is not saved: the save fails, is logged, and
// the file stays as it was; a writable system is saved again afterwards.
TEST(ParticleSystemOld, ASettingNoFileCanHoldFailsTheSave) {
    orvane::testing::TempDir dir;
    dir.write("kept.sfparticle", R"({"max_particle_num": 3})");
    const std::string path = (dir.path() / "kept.sfparticle").string();
    for (float rate : {std::nanf(""), std::numeric_limits<float>::infinity()}) {
        ParticleSystemOld s(nullptr);
        s.emitter()->setEmissionRate(rate);
        std::vector<std::string> lines;
        static std::vector<std::string>* logged;
        logged = &lines;
        SetLogCallback([](const char* line) { logged->emplace_back(line); });
        const bool saved = s.saveToFile(path.c_str());
        SetLogCallback(nullptr);
        EXPECT_FALSE(saved) << rate;
        EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                               [](const std::string& l) {
                                   return l.find("ParticleSystemOld saveToFile failed!") != std::string::npos;
                               }),
                  lines.end())
            << rate;
        EXPECT_EQ(dir.read("kept.sfparticle"), R"({"max_particle_num": 3})") << rate;
        s.emitter()->setEmissionRate(5);
        EXPECT_TRUE(s.saveToFile(path.c_str())) << rate;
        ParticleSystemOld back(nullptr);
        ASSERT_TRUE(back.loadFromFile(path.c_str())) << rate;
        EXPECT_EQ(back.emitter()->emissionRate(), 5.0f) << rate;
        dir.write("kept.sfparticle", R"({"max_particle_num": 3})");
    }
}

// A file's colour-key count is not trusted for memory: a count past the
// affector's bound reads that bound of keys (the missing values 0), where
// the count itself would ask for gigabytes of keys.
TEST(ParticleSystemOld, AColourKeyCountFromAFileIsBounded) {
    orvane::testing::TempDir dir;
    dir.write("keys.sfparticle", R"({"affector": {"affector_count": 1, "affector_list": [
        {"type": "color_over_lifetime", "params": {"color": {"type": "curve_color",
          "ctrl_color_count": 4294967295, "ctrl_color": [0.5, 255, 0, 0, 255]}}}]}})");
    ParticleSystemOld s(nullptr);
    ASSERT_TRUE(s.loadFromFile((dir.path() / "keys.sfparticle").c_str()));
    ASSERT_EQ(s.affectorCount(), 1u);
    const std::vector<float> keys = s.affector(0)->paramData();
    EXPECT_EQ(keys.size(), 4096u * 5);
    // Sorted by time: the file's one key at 0.5 comes after the 4095 zeros.
    EXPECT_EQ(std::vector<float>(keys.end() - 5, keys.end()), (std::vector<float>{0.5f, 255, 0, 0, 255}));
}

// The bound is on keys a count asks for past the file's array, not on the
// keys the array holds: a colour curve of more keys than that bound comes
// back whole, and a count below the array still reads only that many.
TEST(ParticleSystemOld, EveryColourKeyTheFileHoldsIsRead) {
    struct Case {
        unsigned count, held, read;
    } cases[] = {{5000, 5000, 5000}, {5003, 5000, 5000}, {3, 6000, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " of " + std::to_string(c.held));
        std::string keys;
        for (unsigned k = 0; k < c.held; ++k)
            keys += (k ? ", " : "") + std::to_string(float(k + 1) / float(c.held)) + ", " + std::to_string(k % 256) +
                    ", 0, 0, 255";
        orvane::testing::TempDir dir;
        dir.write("keys.sfparticle", R"({"affector": {"affector_count": 1, "affector_list": [
        {"type": "color_over_lifetime", "params": {"color": {"type": "curve_color", "ctrl_color_count": )" +
                                         std::to_string(c.count) + R"(, "ctrl_color": [)" + keys + "]}}}]}}");
        ParticleSystemOld s(nullptr);
        ASSERT_TRUE(s.loadFromFile((dir.path() / "keys.sfparticle").c_str()));
        ASSERT_EQ(s.affectorCount(), 1u);
        const std::vector<float> got = s.affector(0)->paramData();
        ASSERT_EQ(got.size(), size_t(c.read) * 5);
        // The file's keys rise in time, so they keep their order; the last
        // one read is the file's key of that number.
        const unsigned last = std::min(c.read, c.held) - 1;
        EXPECT_EQ(got[size_t(last) * 5 + 1], float(last % 256));
    }
}

std::vector<std::string> g_loggedLines;

TEST(ParticleSystemOld, AnAffectorCountOfZeroReadsNoList) {
    orvane::testing::TempDir dir;
    dir.write("none.sfparticle", R"({"max_particle_num": 5, "affector": {"affector_count": 0}})");
    g_loggedLines.clear();
    SetLogCallback([](const char* line) { g_loggedLines.emplace_back(line); });
    ParticleSystemOld s(nullptr);
    const bool loaded = s.loadFromFile((dir.path() / "none.sfparticle").c_str());
    SetLogCallback(nullptr);
    EXPECT_TRUE(loaded);
    EXPECT_EQ(s.affectorCount(), 0u);
    EXPECT_EQ(g_loggedLines, std::vector<std::string>{});
}

// A file's particle count is taken up to 100000 records: a count of billions
// would be allocated record by record until the memory ran out.
TEST(ParticleSystemOld, AFilesParticleCountIsBoundedWhenThePoolIsMade) {
    orvane::testing::TempDir dir;
    for (const char* count : {"200000", "4294967295"}) {
        SCOPED_TRACE(count);
        dir.write("many.sfparticle", std::string(R"({"max_particle_num": )") + count + "}");
        ParticleSystemOld s(nullptr);
        ASSERT_TRUE(s.loadFromFile((dir.path() / "many.sfparticle").c_str()));
        EXPECT_EQ(s.getParticleQuota(), 100000u);
        EXPECT_EQ(s.getParticlePool().freeList.size(), 100000u);
        s.update(0.05f);
        EXPECT_EQ(live(s).size(), 1u);
    }
}

class ParticleRenderTest : public effects_test::GLTest {};

TEST_F(ParticleRenderTest, FramesDrawTheParticlesAndLeaveBlendingOff) {
    ProvideParticlePasses();
    Context ctx;
    Texture* white = new Texture(&ctx, GL_TEXTURE_2D);
    white->create(2, 2, GL_RGBA, GL_NEAREST, GL_CLAMP_TO_EDGE, false);
    const uint8_t pixels[16] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
    glBindTexture(GL_TEXTURE_2D, white->textureID());
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    ASSERT_TRUE(ctx.engine3d()->resource()->addTexture("spark", white));

    s3d_test::TestFramebuffer target(64);
    glViewport(0, 0, 64, 64);

    for (int mode = 0; mode < 3; ++mode) {
        ParticleSystemOld s(&ctx);
        s.renderer()->setTexture("spark", &ctx);
        EXPECT_EQ(s.renderer()->textureName(), "spark.png");
        s.renderer()->setAllowInstancing(mode == 1);
        s.setFaceToCamera(mode == 2);
        s.renderer()->setBlendMode(ParticleRender::Normal);
        s.setPosition(Vec3f(0, 0, -40));
        s.setParticleQuota(1);
        s.emitter()->setParticleVelocity(new AttributeConstant(0, ""));
        s.emitter()->setParticleLiveTime(new AttributeConstant(10, ""));
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        s.render(&ctx);  // nothing alive yet: nothing drawn
        uint8_t px[4] = {};
        glReadPixels(32, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        EXPECT_EQ(px[0], 0);
        s.update(0.1f);
        s.render(&ctx);
        EXPECT_EQ(int(s.renderer()->lastDrawMode()), mode == 0 ? 0 : mode == 1 ? 1 : 2);
        glReadPixels(32, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        EXPECT_EQ(px[0], 255) << "mode " << mode;
        glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        EXPECT_EQ(px[0], 0) << "mode " << mode;
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
    }
    glUseProgram(0);
}
