// An effect package written in the test and opened from memory: beauty and
// face filters over time on frames of a synthetic face with an injected
// clock. Each frame must equal the same filters applied by hand in the
// same order; saving and reloading gives the same document.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "effects/beauty/BeautyFilters.h"
#include "effects/engine/FrameData.h"
#include "effects/engine/SaffraFilter.h"
#include "effects/engine/tests/EngineTestSupport.h"
#include "effects/foundation/Utils.h"
#include "effects/foundation/tests/ZipFixture.h"
#include "effects/render/tests/GLTest.h"
#include "testing/TempDir.h"

using namespace SaffraFilter;
using namespace engine_test;

namespace {

constexpr int W = 128, H = 96;

const char kDocument[] = R"({
  "sfversion": "4.5", "duration": 1000, "playMode": 0,
  "filter_count": 3,
  "filter_list": [
    {"type": "BeautyFilter0", "beginTime": 0, "endTime": 400, "paramf": {"Opacity": 0.8}},
    {"type": "FaceRangeBlurFilter", "beginTime": 0, "endTime": 1000, "paramf": {"Radius": 1.2}},
    {"type": "BeautyFilter2", "beginTime": 500, "endTime": 1000}
  ]
})";

class EffectPackage : public effects_test::GLTest {
protected:
    void SetUp() override {
        effects_test::GLTest::SetUp();
        SetCurrentTimeSource([this] { return now; });
        RegisterBeautyFilters();
        ASSERT_EQ(SF_CreateContext(&ctx), SF_Result_Success);
    }
    void TearDown() override {
        EXPECT_EQ(SF_DestroyContext(ctx), SF_Result_Success);
        SetCurrentTimeSource(nullptr);
        effects_test::GLTest::TearDown();
    }
    uint64_t now = 7000000;
    unsigned ctx = 0;
};

TEST_F(EffectPackage, FiltersFollowTheTimelineAndTheDocumentRoundTrips) {
    orvane::testing::TempDir dir;
    const std::string zip = (dir / "look.zip").string();
    ASSERT_TRUE(effects_test::writeZip(zip, {{"effect0.sfeffect", kDocument}}));
    std::ifstream file(zip, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    unsigned effect = 0;
    ASSERT_EQ(SF_CreateEffectFromPackageMemory(ctx, bytes.data(), int(bytes.size()), nullptr, nullptr, &effect),
              SF_Result_Success);

    // The same filters by hand, with the document's parameter values.
    unsigned bf0 = 0, blur = 0, bf2 = 0;
    ASSERT_EQ(SF_CreateFilter(ctx, "BeautyFilter0", &bf0), SF_Result_Success);
    ASSERT_EQ(SF_CreateFilter(ctx, "FaceRangeBlurFilter", &blur), SF_Result_Success);
    ASSERT_EQ(SF_CreateFilter(ctx, "BeautyFilter2", &bf2), SF_Result_Success);
    ASSERT_EQ(SF_SetFilterParamf(ctx, bf0, 0, 0.8f), SF_Result_Success);
    ASSERT_EQ(SF_SetFilterParamf(ctx, blur, 0, 1.2f), SF_Result_Success);

    std::vector<uint8_t> px(size_t(W) * H * 4);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint8_t* p = &px[(size_t(y) * W + x) * 4];
            const bool skin = (x - W / 2) * (x - W / 2) / 900.0 + (y - H / 2) * (y - H / 2) / 1300.0 < 1;
            p[0] = uint8_t(skin ? 215 + (x * 7 + y * 3) % 17 : 60 + x / 3);
            p[1] = uint8_t(skin ? 165 + (x * 5 + y * 11) % 13 : 80);
            p[2] = uint8_t(skin ? 140 : 100 + y / 2);
            p[3] = 255;
        }
    HostTexture in(W, H, GL_RGBA, px.data()), out(W, H, GL_RGBA, nullptr), expected(W, H, GL_RGBA, nullptr);
    _SF_Texture i = in.record(), o = out.record(), e = expected.record();
    auto frame = std::make_unique<_SF_FrameData>();
    _SF_FaceFrameData& face = frame->faceFrameDataArr.faceItemArr[0];
    frame->faceFrameDataArr.faceCount = 1;
    face.facePointsCount = 106;
    face.facePoints[2 * 46] = 0.5f, face.facePoints[2 * 46 + 1] = 0.5f;
    face.facePoints[2 * 2] = 0.3f, face.facePoints[2 * 2 + 1] = 0.5f;
    face.facePoints[2 * 30] = 0.7f, face.facePoints[2 * 30 + 1] = 0.5f;

    struct Step {
        uint64_t at;
        std::vector<unsigned> active;
    } steps[] = {{0, {bf0, blur}}, {300, {bf0, blur}}, {450, {blur}}, {600, {blur, bf2}}, {1300, {bf0, blur}}};
    const uint64_t origin = now;
    for (const Step& s : steps) {
        now = origin + s.at;
        ASSERT_EQ(SF_ApplyEffectRGBA(ctx, effect, &i, &o, nullptr, frame.get()), SF_Result_Success) << s.at;
        ASSERT_EQ(SF_ApplyBatchRGBA(ctx, s.active.data(), unsigned(s.active.size()), &i, &e, nullptr, frame.get()),
                  SF_Result_Success);
        EXPECT_EQ(out.read(), expected.read()) << "at " << s.at << " ms";
        EXPECT_NE(out.read(), in.read());
    }

    std::vector<char> saved(1 << 20), again(1 << 20);
    ASSERT_EQ(SF_SaveEffectToData(ctx, effect, saved.data(), int(saved.size())), SF_Result_Success);
    unsigned reloaded = 0;
    ASSERT_EQ(SF_CreateEffectFromData(ctx, saved.data(), &reloaded, ""), SF_Result_Success);
    ASSERT_EQ(SF_SaveEffectToData(ctx, reloaded, again.data(), int(again.size())), SF_Result_Success);
    EXPECT_STREQ(again.data(), saved.data());
    EXPECT_NE(std::string(saved.data()).find("\"Opacity\":0.8"), std::string::npos);
}

}  // namespace
