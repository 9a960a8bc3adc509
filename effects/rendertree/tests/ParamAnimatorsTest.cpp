// The parameter animators on a real effect and context: a test filter with
// one float parameter from 0 to 10, driven by loudness, a spectrum band, the
// effect clock and the filter clock; their blocks and archives.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "effects/engine/BaseFilter.h"
#include "effects/engine/Effect.h"
#include "effects/engine/GraphicsEngine.h"
#include "effects/engine/SaffraFilter.h"
#include "effects/engine/tests/EngineTestSupport.h"
#include "effects/render/Context.h"
#include "effects/render/tests/GLTest.h"
#include "effects/rendertree/ParamAnimators.h"

using namespace SaffraFilter;

namespace {

class LevelFilter : public BaseFilter {
public:
    LevelFilter() { insertParamf("Level", 0.0f, 10.0f, 0.0f, 0.0f); }
    void initRenderer() override {}
    static BaseFilter* create() { return new LevelFilter; }
    static void destroy(BaseFilter* f) { delete f; }
};

class ParamAnimatorsTest : public effects_test::GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        ASSERT_EQ(SF_CreateContext(&ctx_), SF_Result_Success);
        context_ = GetGraphicsEngine()->getContext(ctx_);
        GetGraphicsEngine()->registerFilter("LevelFilter", &LevelFilter::create, &LevelFilter::destroy);
        effect_ = std::make_unique<Effect>();
        effect_->setContext(context_);
        filterId_ = effect_->addFilter("LevelFilter");
        ASSERT_NE(filterId_, 0u);
        effect_->updateFilterUUID(filterId_);
        filter_ = context_->getFilter(filterId_);
        frame_ = std::make_unique<_SF_FrameData>();
    }
    void TearDown() override {
        effect_.reset();
        EXPECT_EQ(SF_DestroyContext(ctx_), SF_Result_Success);
        GLTest::TearDown();
    }
    float level() { return filter_->paramf("Level")->val; }
    template <typename A>
    void attach(A& animator) {
        animator.setEffect(effect_.get());
        animator.setContext(context_);
    }
    template <typename Block>
    void target(Block& block) {
        std::strncpy(block.filter, effect_->filterUUID(filterId_), 63);
        std::strncpy(block.paramName, "Level", 63);
    }

    unsigned ctx_ = 0;
    Context* context_ = nullptr;
    std::unique_ptr<Effect> effect_;
    uint32_t filterId_ = 0;
    BaseFilter* filter_ = nullptr;
    std::unique_ptr<_SF_FrameData> frame_;
};

}  // namespace

TEST_F(ParamAnimatorsTest, AudioDrivesTheParameterByLoudnessSpectrumOrClock) {
    AudioParamAnimator a;
    attach(a);
    EXPECT_EQ(a.requiredFrameData(), 128u);
    AudioParamAnimatorExtData block = a.data();
    target(block);
    a.setExtData(&block);

    frame_->audioFrameData.loudness = 50;
    EXPECT_TRUE(a.updateParam(frame_.get()));
    EXPECT_NEAR(level(), 5.0f, 1e-5);

    block.smoothLoudness = 1;
    a.setExtData(&block);
    frame_->audioFrameData.reserved = 20;
    EXPECT_TRUE(a.updateParam(frame_.get()));
    EXPECT_NEAR(level(), 2.0f, 1e-5);

    block.useSpectrum = 1;
    block.beginSpectrumIndex = 10;
    block.endSpectrumIndex = 3;
    a.setExtData(&block);
    for (int k = 3; k <= 10; ++k) frame_->audioFrameData.frequencyData[k] = 255;
    EXPECT_TRUE(a.updateParam(frame_.get()));
    EXPECT_NEAR(level(), 10.0f, 1e-5);

    // Silence with the clock enabled: half way through a one-second period.
    block.useSpectrum = 0;
    block.enableWithoutAudio = 1;
    block.duration = 1000;
    a.setExtData(&block);
    frame_->audioFrameData.loudness = 0;
    effect_->seekAnimation(2500);
    EXPECT_TRUE(a.updateParam(frame_.get()));
    EXPECT_NEAR(level(), 5.0f, 1e-4);
    block.duration = 0;  // no period: the start of the range
    a.setExtData(&block);
    EXPECT_TRUE(a.updateParam(frame_.get()));
    EXPECT_EQ(level(), 0.0f);

    // Forgetting the filter leaves the animator without a target.
    EXPECT_FALSE(a.hasFilter(filterId_ + 7, true));
    EXPECT_TRUE(a.hasFilter(filterId_, true));
    EXPECT_FALSE(a.updateParam(frame_.get()));
}

TEST_F(ParamAnimatorsTest, TheFilterClockRunsLoopPingPongAndOnce) {
    struct Case {
        int32_t mode;
        uint64_t ms;
        bool changes;
        float level;
    } cases[] = {{0, 250, true, 2.5f},   {1, 250, true, 7.5f}, {1, 1250, true, 2.5f},
                 {2, 1500, false, 0.0f}, {2, 400, true, 4.0f}, {7, 300, true, 3.0f}};
    for (const Case& c : cases) {
        FilterFloatParamAnimator a;
        attach(a);
        FilterFloatParamAnimatorExtData block = a.data();
        EXPECT_EQ(block.duration, 4000u);
        target(block);
        block.duration = 1000;
        block.playMode = c.mode;
        block.controlValueCurve[0] = 0;
        block.controlValueCurve[1] = 1;
        a.setExtData(&block);
        filter_->setParamfValue("Level", 0);
        effect_->setDuration(100000);
        effect_->seekAnimation(10000);
        filter_->setStartTime(filter_->timestamp() - c.ms);
        ASSERT_EQ(filter_->filterTimestamp(), c.ms);
        EXPECT_TRUE(a.updateParam(frame_.get()));
        EXPECT_NEAR(level(), c.level, 1e-4) << "mode " << c.mode << " at " << c.ms;
    }
}

TEST_F(ParamAnimatorsTest, MissingTargetsAndParametersChangeNothing) {
    engine_test::LogCapture log;
    FilterFloatParamAnimator a;
    attach(a);
    EXPECT_FALSE(a.updateParam(frame_.get()));  // empty uuid
    EXPECT_EQ(log.count("FilterFloatParamAnimator::update, d._data.filter == \"\""), 1u);
    FilterFloatParamAnimatorExtData block = a.data();
    std::strncpy(block.filter, "no-such-uuid", 63);
    a.setExtData(&block);
    EXPECT_FALSE(a.updateParam(frame_.get()));
    // The context is asked for the filter, and says it has none.
    EXPECT_EQ(log.count("getFilter failed!, contextID = [" + std::to_string(ctx_) + "], filterID = [0]"), 1u);
    target(block);
    std::strncpy(block.paramName, "Missing", 63);
    a.setExtData(&block);
    EXPECT_FALSE(a.updateParam(frame_.get()));
    block.duration = 0;
    a.setExtData(&block);
    EXPECT_TRUE(a.updateParam(frame_.get()));  // inactive
    a.setExtData(nullptr);
    EXPECT_EQ(a.data().duration, 0u);
}

TEST_F(ParamAnimatorsTest, BlocksCopyAtMostTheirSizeAndArchivesRoundTrip) {
    std::vector<uint8_t> buffer(1000, 0xAB);
    AudioParamAnimator audio;
    audio.extData(buffer.data(), uint32_t(buffer.size()));
    EXPECT_EQ(buffer[560], 0xAB);
    EXPECT_EQ(buffer[559], 0);  // end index 255, high byte
    EXPECT_EQ(buffer[558], 255);
    std::fill(buffer.begin(), buffer.end(), 0xAB);
    FilterFloatParamAnimator floats;
    floats.extData(buffer.data(), uint32_t(buffer.size()));
    EXPECT_EQ(buffer[544], 0xAB);
    floats.extData(buffer.data(), 4);

    AudioParamAnimatorExtData block = audio.data();
    std::memset(block.paramName, 'p', sizeof block.paramName);  // unterminated
    block.controlValueCurve[1] = 0.5f;
    block.duration = 1234;
    block.useSpectrum = 1;
    block.beginSpectrumIndex = 7;
    audio.setExtData(&block);
    // The block comes back as it was given, byte for byte.
    std::vector<uint8_t> given(sizeof block), back560(sizeof block);
    std::memcpy(given.data(), &block, sizeof block);
    audio.extData(back560.data(), uint32_t(back560.size()));
    EXPECT_EQ(back560, given);
    const std::string text = audio.writeObject();
    EXPECT_NE(text.find(std::string(64, 'p')), std::string::npos) << text;
    AudioParamAnimator back;
    ASSERT_EQ(back.readObject(text), 0) << text;
    EXPECT_EQ(back.data().duration, 1234u);
    EXPECT_EQ(back.data().useSpectrum, 1);
    EXPECT_EQ(back.data().beginSpectrumIndex, 7);
    EXPECT_EQ(back.data().endSpectrumIndex, 255);
    EXPECT_EQ(back.data().controlValueCurve[1], 0.5f);
    // Read from an archive, a name is cut to what its field holds with its end.
    EXPECT_EQ(std::string(back.data().paramName), std::string(63, 'p'));
    EXPECT_NE(text.find("\"isFreeze\""), std::string::npos);

    ASSERT_EQ(back.readObject(R"({"controlValueCount": 5000, "controlValueCurve": [1, 2]})"), 0);
    EXPECT_EQ(back.data().controlValueCount, 100u);
    EXPECT_EQ(back.data().duration, 0u);
    EXPECT_NE(back.readObject("not json"), 0);

    FilterFloatParamAnimator f2;
    ASSERT_EQ(f2.readObject(floats.writeObject()), 0);
    EXPECT_EQ(f2.data().duration, 4000u);
}

class ParamAnimatorCatalogueTest : public effects_test::GLTest {};

TEST_F(ParamAnimatorCatalogueTest, TheCatalogueNamesCreateTheAnimators) {
    RegisterParamAnimators();
    unsigned ctx = 0;
    ASSERT_EQ(SF_CreateContext(&ctx), SF_Result_Success);
    for (const char* name : {"AudioParamAnimator", "FilterFloatParamAnimator"}) {
        const AnimatorRegInfo* info = GetGraphicsEngine()->getAnimatorRegInfo(name);
        ASSERT_NE(info, nullptr) << name;
        BaseAnimator* a = info->createFunc();
        ASSERT_NE(a, nullptr) << name;
        EXPECT_EQ(a->requiredFrameData(), std::string(name) == "AudioParamAnimator" ? 128u : 0u);
        info->destroyFunc(a);
    }
    EXPECT_EQ(SF_DestroyContext(ctx), SF_Result_Success);
}

// Filter id 0 names no filter. An animator whose target UUID no filter of
// the effect has resolves to 0 as well; asked about 0, the effect must
// neither report such an animator nor make it forget its target.
TEST_F(ParamAnimatorsTest, FilterIdZeroIsNoFilterOfAnyAnimator) {
    RegisterParamAnimators();
    AudioParamAnimatorExtData stale{};
    std::strncpy(stale.filter, "gone", 63);
    std::strncpy(stale.paramName, "Level", 63);
    const uint32_t staleId = effect_->addAnimator("AudioParamAnimator", &stale);
    ASSERT_NE(staleId, 0u);
    AudioParamAnimatorExtData live{};
    target(live);
    const uint32_t liveId = effect_->addAnimator("AudioParamAnimator", &live);
    ASSERT_NE(liveId, 0u);

    for (bool clear : {false, true}) EXPECT_FALSE(effect_->judgeFilterInAnimators(0, clear)) << clear;
    EXPECT_STREQ(static_cast<AudioParamAnimator*>(effect_->getAnimator(staleId))->data().filter, "gone");

    // A real filter is still found, and forgotten through the same call.
    EXPECT_TRUE(effect_->judgeFilterInAnimators(filterId_, false));
    EXPECT_FALSE(effect_->judgeFilterInAnimators(filterId_, true));
    EXPECT_FALSE(effect_->judgeFilterInAnimators(filterId_, false));
    EXPECT_STREQ(static_cast<AudioParamAnimator*>(effect_->getAnimator(staleId))->data().filter, "gone");
}
