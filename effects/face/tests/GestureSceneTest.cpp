// The gesture scene: a red outline round each reported hand and the label
// image its type picks (the second for type 22, the first for types past
// the list), nothing drawn when switched off or without gestures, and the
// default label names a description gets.
#include <cstring>

#include "effects/engine/ContextEffects.h"
#include "effects/engine/Effect.h"
#include "effects/engine/FrameData.h"
#include "effects/engine/tests/EngineTestSupport.h"
#include "effects/face/GestureScene.h"
#include "effects/face/tests/FaceTestSupport.h"

using namespace face_test;
using namespace SaffraFilter;

namespace {

constexpr int W = 100, H = 100;

class GestureSceneTest : public FaceFilterTest {
protected:
    void SetUp() override {
        FaceFilterTest::SetUp();
        // Label i is a solid colour of its own.
        for (int i = 0; i < 6; ++i)
            png(std::to_string(i) + "_gesture.png",
                UniformFrame(8, 8, uint8_t(40 * i), 200, uint8_t(255 - 40 * i), 255));
    }
    unsigned effect(const std::string& keys = "") {
        const std::string doc =
            "{\"duration\":0,\"filter_count\":0,\"filter_list\":[],\"scene_count\":1,\"scene_list\":[{\"type\":"
            "\"GestureScene\",\"uuid\":\"gs\",\"duration\":100000,\"triggers\":16" +
            keys + "}]}";
        unsigned id = 0;
        EXPECT_EQ(SF_CreateEffectFromData(ctx_, doc.c_str(), &id, dir_.path().c_str()), SF_Result_Success);
        return id;
    }
    void gesture(uint32_t i, int type, float x, float y, float w, float h) {
        _SF_GestureFrameData& g = frame_->gestureDataArr.gestureArr[i];
        g.type = static_cast<_SF_GestureType>(type), g.x = x, g.y = y, g.width = w, g.height = h;
        frame_->gestureDataArr.gestureCount = std::max(frame_->gestureDataArr.gestureCount, i + 1);
    }
    Image run(unsigned id) {
        engine_test::HostTexture i(W, H, GL_RGBA, in_.px.data()), o(W, H, GL_RGBA, nullptr);
        _SF_Texture ir = i.record(), orr = o.record();
        EXPECT_EQ(SF_ApplyEffectRGBA(ctx_, id, &ir, &orr, nullptr, frame_.get()), SF_Result_Success);
        return Image(W, H, o.read());
    }
    static int label(const Rgba& c) { return c[1] > 0.7 ? int(c[0] * 255 / 40 + 0.5) : -1; }
    Image in_ = UniformFrame(W, H, 0, 0, 0, 255);
};

TEST_F(GestureSceneTest, OutlineAndLabelByType) {
    const unsigned id = effect();
    const struct { int type, label; } cases[] = {{1, 1}, {4, 4}, {22, 1}, {37, 0}};
    for (const auto& k : cases) {
        frame_->gestureDataArr.gestureCount = 0;
        gesture(0, k.type, 0.5f, 0.5f, 0.2f, 0.2f);
        const Image got = run(id);
        // The label from (0.4, 0.4) to (0.53, 0.51).
        EXPECT_EQ(label(at(got, 0.46, 0.45)), k.label) << k.type;
        EXPECT_EQ(label(at(got, 0.56, 0.45)), -1) << k.type;
        // The outline's left and top edges beyond the label, red.
        for (const Rgba c : {at(got, 0.4, 0.56), at(got, 0.56, 0.6)}) {
            EXPECT_GT(c[0], 0.9) << k.type;
            EXPECT_LT(c[1] + c[2], 0.1) << k.type;
        }
        EXPECT_LT(at(got, 0.5, 0.56)[0], 0.1) << k.type;
    }
    // Two hands, two outlines.
    gesture(1, 2, 0.2f, 0.8f, 0.1f, 0.1f);
    const Image got = run(id);
    EXPECT_EQ(label(at(got, 0.17, 0.77)), 2);
    EXPECT_EQ(label(at(got, 0.46, 0.45)), 0);
}

TEST_F(GestureSceneTest, NothingDrawnWhenOffOrWithoutGestures) {
    in_ = GradientFrame(W, H);
    const unsigned off = effect(",\"boxscore\":0,\"nmsthresthold\":0");
    gesture(0, 1, 0.5f, 0.5f, 0.2f, 0.2f);
    EXPECT_EQ(Compare(run(off).px, in_.px).max, 0);
    const unsigned on = effect();
    frame_->gestureDataArr.gestureCount = 0;
    EXPECT_EQ(Compare(run(on).px, in_.px).max, 0);
}

TEST_F(GestureSceneTest, DefaultLabelsInTheDescription) {
    const unsigned id = effect();
    auto* s = dynamic_cast<GestureScene*>(GetContextEffect(context(), id)->getSceneFromUUID("gs"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->requiredFrameData(), 8u);
    auto r = std::make_unique<GestureSceneExtData>();
    s->extData(r.get(), sizeof *r);
    EXPECT_FLOAT_EQ(r->boxscore, 0.5f);
    r->pngPathCount = 0;
    s->setExtData(r.get());
    GestureScene copy;
    ASSERT_EQ(copy.readObject(s->writeObject()), 0);
    copy.extData(r.get(), sizeof *r);
    EXPECT_EQ(r->pngPathCount, 6u);
    EXPECT_STREQ(r->pngPathArr[5], "5_gesture.png");
    // More names than the record holds are cut to six.
    r->pngPathCount = 40;
    s->setExtData(r.get());
    s->extData(r.get(), sizeof *r);
    EXPECT_EQ(r->pngPathCount, 6u);
}

// A frame call without an input or an output texture draws nothing and
// says it failed; one without frame data is a frame without gestures.
TEST_F(GestureSceneTest, AFrameWithoutItsTexturesFailsAndOneWithoutDataIsCopied) {
    in_ = GradientFrame(W, H);
    const unsigned id = effect();
    gesture(0, 1, 0.5f, 0.5f, 0.2f, 0.2f);
    engine_test::HostTexture i(W, H, GL_RGBA, in_.px.data()), o(W, H, GL_RGBA, nullptr);
    _SF_Texture ir = i.record(), orr = o.record();
    EXPECT_NE(SF_ApplyEffectRGBA(ctx_, id, nullptr, &orr, nullptr, frame_.get()), SF_Result_Success);
    EXPECT_NE(SF_ApplyEffectRGBA(ctx_, id, &ir, nullptr, nullptr, frame_.get()), SF_Result_Success);
    EXPECT_EQ(SF_ApplyEffectRGBA(ctx_, id, &ir, &orr, nullptr, nullptr), SF_Result_Success);
    EXPECT_EQ(Compare(Image(W, H, o.read()).px, in_.px).max, 0);
}

}  // namespace
