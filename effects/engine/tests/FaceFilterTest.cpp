// The face filter base (faces chained through one pooled texture, single
// face by exclusivity or by the frame's choice, pose transform flags) and
// scenes of an effect that end on face, gesture or audio triggers.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "effects/engine/BaseFaceFilter.h"
#include "effects/engine/ContextEffects.h"
#include "effects/engine/FrameData.h"
#include "effects/engine/Game.h"
#include "effects/engine/GraphicsEngine.h"
#include "effects/engine/SaffraFilter.h"
#include "effects/engine/tests/ContextFixture.h"
#include "effects/foundation/Utils.h"
#include "effects/render/Context.h"
#include "effects/render/Texture.h"
#include "effects/render/tests/GLTest.h"

using namespace SaffraFilter;
using namespace engine_test;

namespace {

struct FaceCall {
    uint32_t face;
    float firstPointX;
    GLuint in, out;
};

class ProbeFaceFilter : public BaseFaceFilter {
public:
    static inline std::vector<FaceCall> calls;
    static inline int multi = 0;
    static BaseFilter* create() { return new ProbeFaceFilter; }
    static void destroy(BaseFilter* f) { delete f; }
    void initRenderer() override {}
    void applySingleFace(uint32_t face, const _SF_FaceFrameData& data, Texture* in, Texture* out, Texture*) override {
        calls.push_back({face, data.facePoints[0], in->toData().textureID, out->toData().textureID});
        context()->copyTexture(in, out);
    }
    void applyMultiFace(const _SF_FaceFrameDataArr&, Texture*, Texture*, Texture*) override { ++multi; }
};

class FaceFilters : public ContextFixture {
protected:
    void SetUp() override {
        ContextFixture::SetUp();
        GetGraphicsEngine()->registerFilter("ProbeFaceFilter", &ProbeFaceFilter::create, &ProbeFaceFilter::destroy);
        ProbeFaceFilter::calls.clear();
        ProbeFaceFilter::multi = 0;
        frame = std::make_unique<_SF_FrameData>();
        for (uint32_t i = 0; i < SF_MAX_FACES; ++i) frame->faceFrameDataArr.faceItemArr[i].facePoints[0] = float(i);
    }

    std::unique_ptr<_SF_FrameData> frame;
};

TEST_F(FaceFilters, FacesChainThroughOnePooledTexture) {
    std::vector<uint8_t> px(4 * 4 * 4, 60);
    HostTexture in(4, 4, GL_RGBA, px.data()), out(4, 4, GL_RGBA, nullptr);
    _SF_Texture i = in.record(), o = out.record();
    unsigned id = 0;
    ASSERT_EQ(SF_CreateFilter(ctx, "ProbeFaceFilter", &id), SF_Result_Success);
    EXPECT_EQ(context->getFilter(id)->requiredFrameData(), 3u);

    struct Case {
        uint32_t faceCount;
        int32_t faceUse;
        bool exclusive;
        std::vector<float> faces;  // which face each call saw
        std::vector<bool> toOutput;
        int multi;
    } cases[] = {
        {0, 0, false, {}, {}, 0},
        {1, 0, false, {0}, {true}, 1},
        {2, 0, false, {0, 1}, {false, true}, 1},
        {3, 0, false, {0, 1, 2}, {true, false, true}, 1},
        {3, 2, false, {1}, {true}, 0},
        {3, 0, true, {0}, {true}, 0},
        // Counts beyond the record's five faces are cut to them.
        {9, 0, false, {0, 1, 2, 3, 4}, {true, false, true, false, true}, 1},
        {3, 40, false, {4}, {true}, 0},
    };
    for (const Case& c : cases) {
        ProbeFaceFilter::calls.clear();
        ProbeFaceFilter::multi = 0;
        frame->faceFrameDataArr.faceCount = c.faceCount;
        frame->faceFrameDataArr.faceUse = c.faceUse;
        SetFilterFaceExclusive(ctx, id, c.exclusive);
        EXPECT_EQ(IsFilterFaceExclusive(ctx, id), c.exclusive);
        ASSERT_EQ(SF_ApplyFilterRGBA(ctx, id, &i, &o, nullptr, frame.get()), SF_Result_Success);
        const auto& calls = ProbeFaceFilter::calls;
        ASSERT_EQ(calls.size(), c.faces.size()) << c.faceCount << " " << c.faceUse;
        for (size_t k = 0; k < calls.size(); ++k) {
            EXPECT_EQ(calls[k].firstPointX, c.faces[k]);
            EXPECT_EQ(calls[k].out == out.id, c.toOutput[k]) << k;
            EXPECT_NE(calls[k].in, calls[k].out);
            EXPECT_EQ(calls[k].in, k == 0 ? in.id : calls[k - 1].out);
        }
        EXPECT_EQ(ProbeFaceFilter::multi, c.multi);
        EXPECT_EQ(out.read(), std::vector<uint8_t>(px.begin(), px.end()));
    }

    // The settings travel with the filter's description.
    SetFilterTransformFlag(ctx, id, 24);
    SetFilterFaceExclusive(ctx, id, true);
    std::vector<char> text(1 << 16);
    ASSERT_EQ(SF_SaveFilterToData(ctx, id, text.data(), static_cast<int>(text.size())), SF_Result_Success);
    unsigned copy = 0;
    ASSERT_EQ(SF_CreateFilter(ctx, "ProbeFaceFilter", &copy), SF_Result_Success);
    ASSERT_EQ(SF_UpdateFilterFromData(ctx, copy, text.data()), SF_Result_Success);
    EXPECT_EQ(GetFilterTransformFlag(ctx, copy), 24u);
    EXPECT_TRUE(IsFilterFaceExclusive(ctx, copy));
    // Plain filters have neither setting.
    unsigned plain = 0;
    ASSERT_EQ(SF_CreateFilter(ctx, "BeautyFilter2", &plain), SF_Result_Success);
    SetFilterTransformFlag(ctx, plain, 8);
    EXPECT_EQ(GetFilterTransformFlag(ctx, plain), 0u);
}

TEST(FaceFilterPose, TransformFlagsDropRotations) {
    const float a = 0.4f, c = std::cos(a), s = std::sin(a);
    // Rotation about x by 0.4 with translation (1, 2, 3), column-major.
    const float pose[16] = {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 1, 2, 3, 1};
    struct Case {
        uint32_t flag;
        float expected[16];
    } cases[] = {
        {0, {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 1, 2, 3, 1}},
        {8 | 16 | 32, {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 1, 2, 3, 1}},
        {8, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}},
        {16, {-1, 0, 0, 0, 0, c, -s, 0, 0, -s, -c, 0, 1, 2, 3, 1}},
    };
    for (const Case& k : cases) {
        ProbeFaceFilter f;
        f.setTransformFlag(k.flag);
        Matrix4f m;
        m.set(pose);
        f.applyTransformFlag(m);
        for (int e = 0; e < 16; ++e) EXPECT_NEAR(m.m[e], k.expected[e], 1e-5f) << "flag " << k.flag << " element " << e;
    }
}

TEST_F(FaceFilters, TriggeredScenesEndOnFaceGestureAndAudio) {
    std::vector<uint8_t> px(4 * 4 * 4, 1);
    HostTexture in(4, 4, GL_RGBA, px.data()), out(4, 4, GL_RGBA, nullptr);
    _SF_Texture i = in.record(), o = out.record();
    struct Case {
        const char* name;
        uint32_t mask;
        void (*set)(_SF_FrameData&);
        uint64_t lateEnough;  // ms after the scene's start from which it ends
    } cases[] = {
        {"mouth", 1 | 2,
         [](_SF_FrameData& f) { f.faceFrameDataArr.faceCount = 1, f.faceFrameDataArr.faceItemArr[0].isMouthOpen = 1; },
         1001},
        {"gesture", 512,
         [](_SF_FrameData& f) {
             f.gestureDataArr.gestureCount = 1, f.gestureDataArr.gestureArr[0].type = SF_GestureType_Retina_V;
         },
         1001},
        {"beat", 16384, [](_SF_FrameData& f) { f.audioFrameData.beat = 60; }, 0},
        // A face condition that does not hold leaves the gesture to decide.
        {"face or gesture", 1 | 512,
         [](_SF_FrameData& f) {
             f.faceFrameDataArr.faceCount = 1, f.faceFrameDataArr.faceItemArr[0].isMouthOpen = 0;
             f.gestureDataArr.gestureCount = 1, f.gestureDataArr.gestureArr[0].type = SF_GestureType_V;
         },
         1001},
        // Neither does a gesture of another type keep the audio from ending it.
        {"gesture or beat", 512 | 16384,
         [](_SF_FrameData& f) {
             f.gestureDataArr.gestureCount = 1, f.gestureDataArr.gestureArr[0].type = SF_GestureType_ThumbUp;
             f.audioFrameData.beat = 60;
         },
         0},
        // A band past the 512 frequency bytes is read up to their end.
        {"spectrum", 65536, [](_SF_FrameData& f) { f.audioFrameData.frequencyData[511] = 255; }, 0},
    };
    for (const Case& c : cases) {
        const std::string doc =
            std::string("{\"duration\":0,\"scene_count\":2,\"scene_list\":[") +
            "{\"type\":\"NamedScene\",\"uuid\":\"first\",\"duration\":50,\"triggers\":" + std::to_string(c.mask) +
            ",\"beginSpectrumIndex\":511,\"endSpectrumIndex\":9000}," +
            "{\"type\":\"NamedScene\",\"uuid\":\"second\",\"duration\":100000,\"triggers\":1}]}";
        unsigned id = 0;
        ASSERT_EQ(SF_CreateEffectFromData(ctx, doc.c_str(), &id, ""), SF_Result_Success) << c.name;
        rendered().clear();
        const uint64_t start = now;
        _SF_FrameData quiet{};
        // Without the condition the scene keeps rendering.
        ASSERT_EQ(SF_ApplyEffectRGBA(ctx, id, &i, &o, nullptr, &quiet), SF_Result_Success);
        now = start + 1500;
        ASSERT_EQ(SF_ApplyEffectRGBA(ctx, id, &i, &o, nullptr, &quiet), SF_Result_Success);
        auto loud = std::make_unique<_SF_FrameData>();
        c.set(*loud);
        now = start + 1600;
        ASSERT_EQ(SF_ApplyEffectRGBA(ctx, id, &i, &o, nullptr, loud.get()), SF_Result_Success);
        ASSERT_EQ(SF_ApplyEffectRGBA(ctx, id, &i, &o, nullptr, &quiet), SF_Result_Success);
        EXPECT_EQ(rendered(), (std::vector<std::string>{"first", "first", "first", "second"})) << c.name;
        EXPECT_EQ(SF_DestroyEffect(ctx, id), SF_Result_Success);
        now += 10000;
    }
}

}  // namespace

// The two face keys follow the filter's own: "transform_flag" is cut to its
// 32 bits like every description integer, null reads as 0, and a round trip
// keeps both values.
TEST(FaceFilterPose, FaceKeysReadBackAndAreCutToTheirField) {
    ProbeFaceFilter written;
    written.setType("ProbeFaceFilter");
    written.setExclusive(true);
    written.setTransformFlag(24);
    ProbeFaceFilter read;
    read.setType("ProbeFaceFilter");
    ASSERT_EQ(read.readObject(written.writeObject(false)), 0);
    EXPECT_TRUE(read.exclusive());
    EXPECT_EQ(read.transformFlag(), 24u);
    struct Case {
        const char* flag;
        uint32_t expected;
    };
    for (const Case& c : {Case{"4294967320", 24}, Case{"-8", 0xFFFFFFF8u}, Case{"null", 0}}) {
        ProbeFaceFilter f;
        f.setType("ProbeFaceFilter");
        f.setTransformFlag(7);
        const std::string json = std::string(R"({"type": "ProbeFaceFilter", "transform_flag": )") + c.flag + "}";
        ASSERT_EQ(f.readObject(json), 0) << json;
        EXPECT_EQ(f.transformFlag(), c.expected) << json;
    }
}
