// The path, screen and track particle filters on a real context: made from the
// catalogue, configured from their archive and ext data, drawing particles
// over the copied input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "effects/engine/BaseFilter.h"
#include "effects/engine/Effect.h"
#include "effects/engine/FrameData.h"
#include "effects/engine/GraphicsEngine.h"
#include "effects/engine/SaffraFilter.h"
#include "effects/foundation/Log.h"
#include "effects/particles/ParticleEmitter.h"
#include "effects/particles/ParticleFilters.h"
#include "effects/particles/ParticleRender.h"
#include "effects/particles/ParticleSystemOld.h"
#include "effects/particles/ParticleSystemRendererNodeLegacy.h"
#include "effects/render/Context.h"
#include "effects/render/Texture.h"
#include "effects/render/tests/GLTest.h"
#include "effects/rendertree/Engine.h"

using namespace SaffraFilter;

namespace {

std::string described(const char* type) {
    return std::string(R"({"type": ")") + type +
           R"(", "ext_data": {"max_particle_num": 10, "emitter": {"type": "point", "params": {
    "emission_rate": 100, "emission_place": 0, "velocity": 0, "time_to_live": 10, "scale": 1,
    "start_color": [255, 255, 255, 255], "angle": 10, "radius": 0}},
    "render": {"texture": "", "blend_type": 1}, "colorEnable": true}})";
}

class ParticleFiltersTest : public effects_test::GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        RegisterParticleSystems();
        ASSERT_EQ(SF_CreateContext(&ctx_), SF_Result_Success);
        context_ = GetGraphicsEngine()->getContext(ctx_);
        Texture* white = new Texture(context_, GL_TEXTURE_2D);
        white->create(2, 2, GL_RGBA, GL_NEAREST, GL_CLAMP_TO_EDGE, false);
        const std::vector<uint8_t> pixels(16, 255);
        glBindTexture(GL_TEXTURE_2D, white->textureID());
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        context_->engine3d()->resource()->addTexture("spark", white);
    }
    void TearDown() override {
        EXPECT_EQ(SF_DestroyContext(ctx_), SF_Result_Success);
        GLTest::TearDown();
    }
    // Adds a filter of `type` to `effect`, on this context and long enough
    // for every test, and reads it from its description.
    template <class Filter>
    void addDescribedFilter(Effect& effect, const char* type, uint32_t& id, Filter*& filter) {
        effect.setContext(context_);
        effect.setDuration(100000);
        id = effect.addFilter(type);
        ASSERT_NE(id, 0u);
        filter = dynamic_cast<Filter*>(context_->getFilter(id));
        ASSERT_NE(filter, nullptr);
        ASSERT_EQ(filter->readObject(described(type)), 0);
    }
    unsigned ctx_ = 0;
    Context* context_ = nullptr;
};

// A tracked frame seen through an identity camera.
_SF_FrameData trackedFrame() {
    _SF_FrameData frame{};
    for (int k = 0; k < 16; ++k) frame.cameraMat[k] = k % 5 == 0 ? 1.0f : 0.0f;
    frame.trackOn = 1;
    return frame;
}

std::vector<std::string> g_debugLines;
void keepDebug(const char* line, int level) {
    if (level == kLogDebug) g_debugLines.emplace_back(line);
}

std::vector<uint8_t> readCentre(Context* ctx, Texture* t) {
    std::vector<uint8_t> all(size_t(t->width()) * t->height() * 4);
    t->copyTexToMemry(all.data(), ctx->sharedFrameBufferID(), SF_PIXEL_FORMAT_RGBA);
    const size_t at = (size_t(t->height() / 2) * t->width() + t->width() / 2) * 4;
    return {all.begin() + long(at), all.begin() + long(at) + 4};
}

}  // namespace

TEST_F(ParticleFiltersTest, TheScreenFilterDrawsItsParticlesOverTheInput) {
    unsigned id = 0;
    BaseFilter* filter = context_->createFilter("ScreenParticleFilter", &id);
    ASSERT_NE(dynamic_cast<ScreenParticleFilter*>(filter), nullptr);
    ASSERT_EQ(filter->readObject(described("ScreenParticleFilter")), 0);
    auto* screen = static_cast<ScreenParticleFilter*>(filter);
    screen->particleSystem()->renderer()->setTexture("spark", context_);
    EXPECT_EQ(screen->particleSystem()->getParticleQuota(), 10u);

    _SF_ParticleFilterExtraData record;
    std::memset(&record, 0, sizeof record);
    record.paramId = 3;
    record.valueCount = 2;
    record.values[1] = 50;
    filter->setExtData(&record);

    Texture* in = context_->createTexture(64, 64);
    Texture* out = context_->createTexture(64, 64);
    filter->applyRGBA(nullptr, in, out, nullptr);
    EXPECT_EQ(screen->particleSystem()->emitter()->emissionRate(), 50.0f);
    EXPECT_FALSE(screen->particleSystem()->getParticlePool().liveList.empty());
    EXPECT_EQ(readCentre(context_, out)[0], 255);

    std::memset(&record, 0, sizeof record);
    record.paramId = 2;
    filter->extData(&record, sizeof record);
    EXPECT_EQ(record.values[1], 10.0f);
    std::memset(&record, 0, sizeof record);
    record.paramId = 2;
    filter->extData(&record, 4);  // the record holds the setting, whatever size is named
    EXPECT_EQ(record.values[1], 10.0f);
    const std::string text = filter->writeObject(false);
    EXPECT_NE(text.find("\"max_particle_num\":10"), std::string::npos) << text;
    in->decRef();
    out->decRef();
    EXPECT_TRUE(context_->destroyFilter(id));
}

TEST_F(ParticleFiltersTest, TheTrackFilterTintsOnlyWhenAskedAndKeepsItsSetting) {
    unsigned id = 0;
    BaseFilter* filter = context_->createFilter("TrackParticleFilter", &id);
    auto* track = dynamic_cast<TrackParticleFilter*>(filter);
    ASSERT_NE(track, nullptr);
    ASSERT_EQ(filter->readObject(described("TrackParticleFilter")), 0);
    EXPECT_TRUE(track->particleSystem()->isInWorldSpace());
    filter->setParamfValue("color_g", 0.5f);

    _SF_ParticleFilterExtraData record;
    std::memset(&record, 0, sizeof record);
    record.paramId = 0;  // only the colour switch travels
    record.colorEnable = 0;
    filter->setExtData(&record);
    filter->prepare();
    EXPECT_EQ(track->particleSystem()->renderer()->getColor().g, 1.0f);
    record.colorEnable = 1;
    filter->setExtData(&record);
    filter->prepare();
    EXPECT_EQ(track->particleSystem()->renderer()->getColor().g, 0.5f);

    record.paramId = 13;
    record.valueCount = 1;
    record.values[0] = 0;
    filter->setExtData(&record);
    filter->prepare();
    EXPECT_EQ(track->particleSystem()->renderer()->blendMode(), ParticleRender::Add);
    std::memset(&record, 0, sizeof record);
    record.paramId = 15;
    filter->extData(&record, sizeof record);
    EXPECT_EQ(record.colorEnable, 1);

    _SF_FrameData frame = trackedFrame();
    Texture* in = context_->createTexture(32, 32);
    Texture* out = context_->createTexture(32, 32);
    filter->applyRGBA(&frame, in, out, nullptr);
    EXPECT_TRUE(track->particleSystem()->emitter()->isEnabled());
    frame.trackOn = 0;
    filter->applyRGBA(&frame, in, out, nullptr);
    EXPECT_FALSE(track->particleSystem()->emitter()->isEnabled());
    in->decRef();
    out->decRef();
    EXPECT_TRUE(context_->destroyFilter(id));
}

TEST_F(ParticleFiltersTest, TheTrackFilterCatchesUpInFixedStepsAlongTheRecordedTrack) {
    Effect effect;
    uint32_t id = 0;
    TrackParticleFilter* track = nullptr;
    ASSERT_NO_FATAL_FAILURE(addDescribedFilter(effect, "TrackParticleFilter", id, track));
    track->particleSystem()->renderer()->setTexture("spark", context_);
    std::vector<_SF_EffectTrackData> samples;
    for (uint64_t t = 0; t <= 1010; t += 10) samples.push_back({t, 0.0f, 0.0f});
    effect.setTrackData(samples.data(), uint32_t(samples.size()));
    effect.setTrackTime(1);
    ASSERT_TRUE(effect.isTrackable());

    _SF_FrameData frame = trackedFrame();
    Texture* in = context_->createTexture(16, 16);
    Texture* out = context_->createTexture(16, 16);
    effect.seekAnimation(1000);
    track->setStartTime(0);
    track->applyRGBA(&frame, in, out, nullptr);
    ParticleSystemOld* system = track->particleSystem();
    const size_t atOneSecond = system->getParticlePool().liveList.size();
    EXPECT_EQ(atOneSecond, 10u);  // a second of catch-up at 100 a second fills the quota of 10
    const float clock = system->emitTime();
    effect.seekAnimation(1050);
    track->applyRGBA(&frame, in, out, nullptr);
    // The track ends at 1010: 10 ms with emission, then 40 ms without.
    EXPECT_NEAR(system->emitTime() - clock, 0.05f, 1e-3);
    EXPECT_FALSE(system->emitter()->isEnabled());
    in->decRef();
    out->decRef();
    effect.removeFilter(id);
}

// The path filter steps its system in 1/24 s sub-steps along the recorded
// track (41 ms of track time per step), places it at the track point seen
// through the frame camera, clears the camera's translation in the caller's
// record, emits only while a point is picked and stays still without
// tracking.
TEST_F(ParticleFiltersTest, ThePathFilterFollowsTheTrackInFixedStepsThroughTheCamera) {
    Effect effect;
    uint32_t id = 0;
    PathParticleFilter* path = nullptr;
    ASSERT_NO_FATAL_FAILURE(addDescribedFilter(effect, "PathParticleFilter", id, path));
    ParticleSystemOld* system = path->particleSystem();
    EXPECT_TRUE(system->isInWorldSpace());
    EXPECT_TRUE(system->isFaceToCamera());
    system->renderer()->setTexture("spark", context_);
    // x runs from 0 to 1 over the first second.
    std::vector<_SF_EffectTrackData> samples;
    for (uint64_t t = 0; t <= 1000; t += 1) samples.push_back({t, float(t) / 1000.0f, 0.0f});
    effect.setTrackTime(2000);  // keeps the whole second
    effect.setTrackData(samples.data(), uint32_t(samples.size()));

    _SF_FrameData frame = trackedFrame();
    frame.cameraMat[12] = 3;  // a camera moved along x: the view keeps no translation
    frame.pickOn = 1;
    Texture* in = context_->createTexture(32, 16);
    Texture* out = context_->createTexture(32, 16);
    const float a = 2.0f;
    path->setStartTime(0);
    effect.seekAnimation(0);
    path->applyRGBA(&frame, in, out, nullptr);

    effect.seekAnimation(100);
    path->applyRGBA(&frame, in, out, nullptr);
    EXPECT_EQ(frame.cameraMat[12], 0.0f);
    EXPECT_TRUE(system->emitter()->isEnabled());
    // Two whole steps (track times 41, 82), then the last 16.7 ms at 98.
    const Vec3f at = system->getPosition();
    EXPECT_NEAR(at.x, 0.098f * a * 28.867514f, 1e-3);
    EXPECT_NEAR(at.y, 0.0f, 1e-4);
    EXPECT_NEAR(at.z, -100.0f - 50.0f, 1e-3);
    EXPECT_FALSE(system->getParticlePool().liveList.empty());

    // Without a pick the emitter rests, the system still steps through the
    // whole interval; without tracking nothing moves.
    frame.pickOn = 0;
    const float clock1 = system->emitTime();
    effect.seekAnimation(200);
    path->applyRGBA(&frame, in, out, nullptr);
    EXPECT_FALSE(system->emitter()->isEnabled());
    const float clock2 = system->emitTime();
    EXPECT_NEAR(clock2 - clock1, 0.1f, 1e-4);
    // Track time moves 41 ms a whole step: 100 + 41 + 41 + 16 = 198.
    EXPECT_NEAR(system->getPosition().x, 0.198f * a * 28.867514f, 1e-3);
    frame.trackOn = 0;
    effect.seekAnimation(300);
    path->applyRGBA(&frame, in, out, nullptr);
    EXPECT_EQ(system->emitTime(), clock2);
    in->decRef();
    out->decRef();
    effect.removeFilter(id);
}

// Once the recorded track has ended, the path and track filters keep their
// system at the track's last point (the effect still gives a position, only
// outside the track), not at the camera matrix's point.
TEST_F(ParticleFiltersTest, AfterTheTrackEndsTheSystemStaysAtItsLastPoint) {
    struct Case {
        const char* type;
        float perUnit;  // screen units to the system's x at aspect 1
        float z;
    };
    for (const Case& c :
         {Case{"PathParticleFilter", 28.867514f, -150.0f}, Case{"TrackParticleFilter", 50.0f, -100.0f}}) {
        SCOPED_TRACE(c.type);
        Effect effect;
        uint32_t id = 0;
        BaseFilter* filter = nullptr;
        ASSERT_NO_FATAL_FAILURE(addDescribedFilter(effect, c.type, id, filter));
        auto* base = dynamic_cast<ParticleFilterBase*>(filter);
        ASSERT_NE(base, nullptr);
        // x runs to 0.1 over the first 100 ms; the camera's point is far off.
        std::vector<_SF_EffectTrackData> samples;
        for (uint64_t t = 0; t <= 100; ++t) samples.push_back({t, float(t) / 1000.0f, 0.0f});
        effect.setTrackTime(2000);
        effect.setTrackData(samples.data(), uint32_t(samples.size()));
        _SF_FrameData frame = trackedFrame();
        frame.cameraMat[12] = 3;
        Texture* in = context_->createTexture(16, 16);
        Texture* out = context_->createTexture(16, 16);
        filter->setStartTime(0);
        effect.seekAnimation(0);
        filter->applyRGBA(&frame, in, out, nullptr);
        frame.cameraMat[12] = 3;
        effect.seekAnimation(300);
        filter->applyRGBA(&frame, in, out, nullptr);
        const Vec3f at = base->particleSystem()->getPosition();
        EXPECT_NEAR(at.x, 0.1f * c.perUnit, 1e-3);
        EXPECT_NEAR(at.z, c.z, 1e-3);
        in->decRef();
        out->decRef();
        effect.removeFilter(id);
    }
}

// A frame that moves the track filter's clock writes its track state and the
// effect's track cache to the debug log.
TEST_F(ParticleFiltersTest, TheTrackFilterLogsEachClockStep) {
    Effect effect;
    uint32_t id = 0;
    TrackParticleFilter* track = nullptr;
    ASSERT_NO_FATAL_FAILURE(addDescribedFilter(effect, "TrackParticleFilter", id, track));
    std::vector<_SF_EffectTrackData> samples;
    for (uint64_t t = 0; t <= 100; t += 10) samples.push_back({t, float(t) / 1000.0f, 0.0f});
    effect.setTrackTime(2000);
    effect.setTrackData(samples.data(), uint32_t(samples.size()));
    _SF_FrameData frame = trackedFrame();
    Texture* in = context_->createTexture(16, 16);
    Texture* out = context_->createTexture(16, 16);
    track->setStartTime(0);
    effect.seekAnimation(0);
    track->applyRGBA(&frame, in, out, nullptr);
    const uint8_t level = g_logLevel;
    g_logLevel |= kLogDebug;
    g_debugLines.clear();
    SetLogLevelCallback(&keepDebug);
    track->applyRGBA(&frame, in, out, nullptr);  // the clock stands still: nothing
    effect.seekAnimation(100);
    track->applyRGBA(&frame, in, out, nullptr);
    SetLogLevelCallback(nullptr);
    g_logLevel = level;
    const auto has = [](const std::string& text) {
        return std::count_if(g_debugLines.begin(), g_debugLines.end(),
                             [&](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    EXPECT_EQ(has("track 1, 100, 0"), 1);
    EXPECT_EQ(has("track "), 1);
    EXPECT_EQ(has("trackDataCache: 11"), 1);
    in->decRef();
    out->decRef();
    effect.removeFilter(id);
}

// Without track data the track filter advances by the frame's clock step;
// when the filter time runs back there is no step to take, so the system
// stays where it was instead of being run for the wrapped-around interval.
TEST_F(ParticleFiltersTest, WithoutTrackDataTheTrackFilterStandsStillWhenTimeGoesBack) {
    Effect effect;
    uint32_t id = 0;
    TrackParticleFilter* track = nullptr;
    ASSERT_NO_FATAL_FAILURE(addDescribedFilter(effect, "TrackParticleFilter", id, track));
    ASSERT_FALSE(effect.isTrackable());
    _SF_FrameData frame = trackedFrame();
    Texture* in = context_->createTexture(16, 16);
    Texture* out = context_->createTexture(16, 16);
    track->setStartTime(0);
    effect.seekAnimation(1000);
    track->applyRGBA(&frame, in, out, nullptr);
    ParticleSystemOld* system = track->particleSystem();
    const float start = system->emitTime();
    effect.seekAnimation(3000);
    track->applyRGBA(&frame, in, out, nullptr);
    const float clock = system->emitTime();
    EXPECT_NEAR(clock - start, 2.0f, 1e-3);
    effect.seekAnimation(1000);
    track->applyRGBA(&frame, in, out, nullptr);
    EXPECT_EQ(system->emitTime(), clock);
    effect.seekAnimation(1500);
    track->applyRGBA(&frame, in, out, nullptr);
    EXPECT_NEAR(system->emitTime() - clock, 0.5f, 1e-3);
    in->decRef();
    out->decRef();
    effect.removeFilter(id);
}

// The caller's record names the setting and holds it whole: the setting
// comes out whatever size is named, and the bytes past the record are the
// caller's own.
TEST_F(ParticleFiltersTest, ASettingGoesOutWhateverTheSizeNamed) {
    for (const char* type : {"PathParticleFilter", "ScreenParticleFilter", "TrackParticleFilter"}) {
        SCOPED_TRACE(type);
        unsigned id = 0;
        BaseFilter* filter = context_->createFilter(type, &id);
        ASSERT_NE(filter, nullptr);
        ASSERT_EQ(filter->readObject(described(type)), 0);
        std::vector<uint8_t> buffer(2 * sizeof(_SF_ParticleFilterExtraData), 0xEE);
        reinterpret_cast<_SF_ParticleFilterExtraData*>(buffer.data())->paramId = 2;
        filter->extData(buffer.data(), 16);
        EXPECT_EQ(reinterpret_cast<_SF_ParticleFilterExtraData*>(buffer.data())->values[1], 10.0f);
        EXPECT_TRUE(std::all_of(buffer.begin() + sizeof(_SF_ParticleFilterExtraData), buffer.end(),
                                [](uint8_t b) { return b == 0xEE; }));
        EXPECT_TRUE(context_->destroyFilter(id));
    }
}
