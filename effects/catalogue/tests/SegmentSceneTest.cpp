// The segment scene inside an effect: person, background and post chains
// of a mirroring filter joined through a generated mask, the mask taken
// from the matte when the segmentation brings none, and its record.
#include <cstring>

#include "effects/catalogue/SegmentScene.h"
#include "effects/catalogue/tests/CatalogueTestSupport.h"
#include "effects/engine/ContextEffects.h"
#include "effects/engine/Effect.h"
#include "effects/engine/FrameData.h"

using namespace catalogue_test;
using namespace SaffraFilter;

namespace {

constexpr int W = 64, H = 48;

std::string List(const char* key, const std::vector<const char*>& uuids) {
    std::string s = std::string(",\"") + key + "Count\":" + std::to_string(uuids.size());
    if (uuids.empty()) return s;
    s += std::string(",\"") + key + "List\":[";
    for (size_t i = 0; i < uuids.size(); ++i) s += (i ? ",\"" : "\"") + std::string(uuids[i]) + "\"";
    return s + "]";
}

class Segment : public CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        // The person is the left half of the frame.
        Image mask(W, H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) memset(&mask.px[(size_t(y) * W + x) * 4], x < W / 2 ? 255 : 0, 4);
        mask_ = std::make_unique<engine_test::HostTexture>(W, H, GL_RGBA, mask.px.data());
        frame_->segmentFrameData.segmentTexture = mask_->record();
    }
    unsigned effect(const std::vector<const char*>& fg, const std::vector<const char*>& bg,
                    const std::vector<const char*>& post) {
        const std::string doc =
            "{\"duration\":0,\"filter_count\":1,\"filter_list\":[{\"type\":\"MirrorFilter\",\"uuid\":\"m\"}],"
            "\"scene_count\":1,\"scene_list\":[{\"type\":\"SegmentScene\",\"uuid\":\"sg\",\"duration\":100000,"
            "\"triggers\":16,\"segmentType\":3" +
            List("foregroundFilter", fg) + List("backgroundFilter", bg) + List("postFilter", post) + "}]}";
        unsigned id = 0;
        EXPECT_EQ(SF_CreateEffectFromData(ctx_, doc.c_str(), &id, dir_.path().c_str()), SF_Result_Success);
        return id;
    }
    SegmentScene* scene(unsigned id) {
        return dynamic_cast<SegmentScene*>(GetContextEffect(context(), id)->getSceneFromUUID("sg"));
    }
    Image run(unsigned id, _SF_Result want = SF_Result_Success, std::vector<uint8_t>* inputAfter = nullptr) {
        engine_test::HostTexture i(W, H, GL_RGBA, in_.px.data()), o(W, H, GL_RGBA, nullptr);
        _SF_Texture ir = i.record(), orr = o.record();
        EXPECT_EQ(SF_ApplyEffectRGBA(ctx_, id, &ir, &orr, nullptr, frame_.get()), want);
        if (inputAfter) *inputAfter = i.read();
        return Image(W, H, o.read());
    }

    Image in_ = GradientFrame(W, H);
    std::unique_ptr<engine_test::HostTexture> mask_;
    std::unique_ptr<_SF_FrameData> frame_ = std::make_unique<_SF_FrameData>();
};

// Which column of the input each output column shows.
using Columns = std::function<int(int x)>;

TEST_F(Segment, ChainsJoinThroughTheMask) {
    const auto person = [](int x) { return x < W / 2; };
    const auto mirror = [](int x) { return W - 1 - x; };
    struct Case {
        const char* name;
        std::vector<const char*> fg, bg, post;
        Columns source;
    } cases[] = {
        {"person only", {"m"}, {}, {}, [&](int x) { return person(x) ? mirror(x) : x; }},
        {"background only", {}, {"m"}, {}, [&](int x) { return person(x) ? x : mirror(x); }},
        // Both chains start from the input: each side mirrored on its own.
        {"person and background", {"m"}, {"m"}, {}, mirror},
        {"post only", {}, {}, {"m"}, mirror},
        {"nothing", {}, {}, {}, [](int x) { return x; }},
        // Odd and even chains, then the joined picture mirrored once more.
        {"all three", {"m", "m", "m"}, {"m", "m"}, {"m"}, [&](int x) { return person(x) ? mirror(x) : x; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const unsigned id = effect(c.fg, c.bg, c.post);
        std::vector<uint8_t> inputAfter;
        const Image got = run(id, SF_Result_Success, &inputAfter);
        EXPECT_EQ(inputAfter, in_.px);
        Image want(W, H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                memcpy(&want.px[(size_t(y) * W + x) * 4], &in_.px[(size_t(y) * W + c.source(x)) * 4], 3);
                want.px[(size_t(y) * W + x) * 4 + 3] = 255;
            }
        const Diff d = Compare(got.px, want.px, c.fg.empty() && c.bg.empty() ? false : true);
        EXPECT_LE(d.max, 1) << "pixel " << d.at;
        EXPECT_EQ(SF_DestroyEffect(ctx_, id), SF_Result_Success);
    }
}

TEST_F(Segment, MaskFromTheMatteOrNone) {
    const unsigned id = effect({"m"}, {}, {});
    // No segmentation mask: the matte serves.
    frame_->mattingTexture = frame_->segmentFrameData.segmentTexture;
    frame_->segmentFrameData.segmentTexture = _SF_Texture{};
    const Image got = run(id);
    EXPECT_EQ(memcmp(&got.px[0], &in_.px[(W - 1) * 4], 3), 0);  // left: mirrored
    // Neither: the frame passes and the scene says it failed.
    frame_->mattingTexture = _SF_Texture{};
    EXPECT_EQ(Compare(run(id, SF_Result_Failed).px, in_.px).max, 0);
    _SF_Texture ir{}, orr{};
    engine_test::HostTexture i(W, H, GL_RGBA, in_.px.data()), o(W, H, GL_RGBA, nullptr);
    ir = i.record(), orr = o.record();
    EXPECT_EQ(scene(id)->applyRGBA(&ir, &orr, nullptr, frame_.get()), SF_Result_Failed);
    EXPECT_EQ(scene(id)->applyRGBA(&ir, &orr, nullptr, nullptr), SF_Result_Failed);
    EXPECT_EQ(Image(W, H, o.read()).px, in_.px);
    // Called directly, not through the interface that gives the host its GL
    // state back: the context's program is left current, so unbind it
    // before the context ends with it.
    glUseProgram(0);
}

TEST_F(Segment, RecordListsAndFrameData) {
    const unsigned id = effect({"m", "x", "m"}, {"m"}, {"y"});
    SegmentScene* s = scene(id);
    ASSERT_NE(s, nullptr);
    auto r = std::make_unique<SegmentSceneExtData>();
    s->extData(r.get(), sizeof *r);
    EXPECT_EQ(r->segmentType, 3);
    EXPECT_EQ(r->duration, 100000u);
    EXPECT_EQ(r->foregroundFilterCount, 3u);
    EXPECT_STREQ(r->foregroundFilterList[1], "x");

    // Every occurrence of the filter goes from every list.
    const unsigned m = GetContextEffect(context(), id)->getFilterFromUUID("m");
    ASSERT_NE(m, 0u);
    EXPECT_TRUE(s->hasFilter(m, false));
    EXPECT_TRUE(s->hasFilter(m, true));
    EXPECT_FALSE(s->hasFilter(m, false));
    s->extData(r.get(), sizeof *r);
    EXPECT_EQ(r->foregroundFilterCount, 1u);
    EXPECT_STREQ(r->foregroundFilterList[0], "x");
    EXPECT_EQ(r->backgroundFilterCount, 0u);
    EXPECT_EQ(r->postFilterCount, 1u);

    // Host counts are held to the lists; the block goes out whole whatever
    // size is named, and nothing past it.
    r->postFilterCount = 900;
    r->triggers = 0x1 | 0x200 | 0x4000;
    s->setExtData(r.get());
    s->extData(r.get(), sizeof *r);
    EXPECT_EQ(r->postFilterCount, 10u);
    EXPECT_EQ(s->requiredFrameData(), 32u + 5 + 8 + 128);
    r->triggers = 16;
    s->setExtData(r.get());
    EXPECT_EQ(s->requiredFrameData(), 32u);
    s->extData(r.get(), sizeof *r);
    std::vector<uint8_t> room(sizeof *r + 16, 0xEE);
    s->extData(room.data(), 24);
    EXPECT_EQ(memcmp(room.data(), r.get(), sizeof *r), 0);
    EXPECT_EQ(std::count(room.begin() + sizeof *r, room.end(), uint8_t(0xEE)), 16);
    run(id);  // unknown uuids are skipped
}

// A description that is no JSON at all is reported as such, and the scene
// keeps the lists it had.
TEST_F(Segment, ADescriptionThatIsNoJsonIsRefused) {
    const unsigned id = effect({"m"}, {}, {"m"});
    SegmentScene* s = scene(id);
    ASSERT_NE(s, nullptr);
    EXPECT_NE(s->readObject("{\"segmentType\":"), 0);
    auto r = std::make_unique<SegmentSceneExtData>();
    s->extData(r.get(), sizeof *r);
    EXPECT_EQ(r->segmentType, 3);
    EXPECT_EQ(r->foregroundFilterCount, 1u);
    EXPECT_EQ(r->postFilterCount, 1u);
}

}  // namespace
