// The clone scene inside an effect, over a disc-shaped segmentation mask:
// copies of the person placed by their matrices behind the real one, the
// background and foreground chains on their sides of the mask, a later
// clone over an earlier one, the frame without a mask, and the record's
// lists, removal and frame data.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "effects/engine/ContextEffects.h"
#include "effects/engine/Effect.h"
#include "effects/engine/FrameData.h"
#include "effects/engine/SaffraFilter.h"
#include "effects/engine/tests/EngineTestSupport.h"
#include "effects/face/CloneScene.h"
#include "effects/face/tests/FaceTestSupport.h"

using namespace face_test;
using namespace SaffraFilter;

namespace {

constexpr int W = 64, H = 64;

TEST(CloneMatrixTest, CornersLandWhereTheParametersSay) {
    const struct {
        float s, tx, ty, deg;
        // Where the corner (1, 1) lands, in texture coordinates.
        double u, v;
    } cases[] = {{0.5f, 0, 0, 0, 1, 1},
                 {0.25f, 0.25f, 0, 0, 1, 0.75},
                 {0.25f, 0, 0, 90, 0.25, 0.75},
                 {0.5f, -0.5f, 0.5f, 0, 0.5, 1.5}};
    for (const auto& c : cases) {
        const Vec4f p = CloneMatrix(c.s, c.s, c.tx, c.ty, c.deg) * Vec4f(1, 1, 0, 1);
        EXPECT_NEAR((p.x + 1) / 2, c.u, 1e-5) << c.s << " " << c.tx << " " << c.deg;
        EXPECT_NEAR((p.y + 1) / 2, c.v, 1e-5) << c.s << " " << c.tx << " " << c.deg;
    }
}

std::string List(const char* key, const std::vector<const char*>& uuids) {
    std::string s = std::string(",\"") + key + "Count\":" + std::to_string(uuids.size());
    if (uuids.empty()) return s;
    s += std::string(",\"") + key + "List\":[";
    for (size_t i = 0; i < uuids.size(); ++i) s += (i ? ",\"" : "\"") + std::string(uuids[i]) + "\"";
    return s + "]";
}

struct Clone {
    float s, tx, ty, deg;
    std::vector<const char*> filters;
};

class CloneSceneTest : public FaceFilterTest {
protected:
    void SetUp() override {
        FaceFilterTest::SetUp();
        // The person is a disc of radius 0.2 in the middle.
        Image mask(W, H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                memset(&mask.px[(size_t(y) * W + x) * 4], person((x + 0.5) / W, (y + 0.5) / H) ? 255 : 0, 4);
        mask_ = std::make_unique<engine_test::HostTexture>(W, H, GL_RGBA, mask.px.data());
        frame_->segmentFrameData.segmentTexture = mask_->record();
    }
    static bool person(double u, double v) { return std::hypot(u - 0.5, v - 0.5) < 0.2; }
    unsigned effect(const std::vector<const char*>& fg, const std::vector<const char*>& bg,
                    const std::vector<const char*>& post, const std::vector<Clone>& clones) {
        std::string c = ",\"cloneCount\":" + std::to_string(clones.size());
        if (!clones.empty()) {
            std::string params, counts, list;
            for (const Clone& k : clones) {
                for (float v : {k.s, k.tx, k.ty, k.deg}) params += (params.empty() ? "" : ",") + std::to_string(v);
                counts += (counts.empty() ? "" : ",") + std::to_string(k.filters.size());
                for (const char* u : k.filters) list += (list.empty() ? "\"" : ",\"") + std::string(u) + "\"";
            }
            c += ",\"cloneTransformParams\":[" + params + "],\"cloneFilterCountList\":[" + counts + "]";
            if (!list.empty()) c += ",\"cloneFilterList\":[" + list + "]";
        }
        const std::string doc =
            "{\"duration\":0,\"filter_count\":1,\"filter_list\":[{\"type\":\"MirrorFilter\",\"uuid\":\"m\"}],"
            "\"scene_count\":1,\"scene_list\":[{\"type\":\"CloneScene\",\"uuid\":\"cs\",\"duration\":100000,"
            "\"triggers\":16,\"segmentType\":2" +
            List("foregroundFilter", fg) + List("backgroundFilter", bg) + List("postFilter", post) + c + "}]}";
        unsigned id = 0;
        EXPECT_EQ(SF_CreateEffectFromData(ctx_, doc.c_str(), &id, dir_.path().c_str()), SF_Result_Success);
        return id;
    }
    CloneScene* scene(unsigned id) {
        return dynamic_cast<CloneScene*>(GetContextEffect(context(), id)->getSceneFromUUID("cs"));
    }
    Image run(unsigned id, _SF_Result want = SF_Result_Success, Image* debug = nullptr) {
        engine_test::HostTexture i(W, H, GL_RGBA, in_.px.data()), o(W, H, GL_RGBA, nullptr), d(W, H, GL_RGBA, nullptr);
        _SF_Texture ir = i.record(), orr = o.record(), dr = d.record();
        EXPECT_EQ(SF_ApplyEffectRGBA(ctx_, id, &ir, &orr, debug ? &dr : nullptr, frame_.get()), want);
        if (debug) *debug = Image(W, H, d.read());
        return Image(W, H, o.read());
    }
    // The input's colour at (u, v), mirrored across when asked.
    Rgba input(double u, double v, bool mirrored = false) const { return at(in_, mirrored ? 1 - u : u, v); }
    static void expectNear(const Rgba& got, const Rgba& want, const char* where) {
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 0.03) << where << " channel " << k;
    }

    Image in_ = GradientFrame(W, H);
    std::unique_ptr<engine_test::HostTexture> mask_;
};

TEST_F(CloneSceneTest, NothingListedGivesTheInputAndTheMask) {
    const unsigned id = effect({}, {}, {}, {});
    Image debug;
    const Image got = run(id, SF_Result_Success, &debug);
    EXPECT_EQ(Compare(got.px, in_.px).max, 0);
    EXPECT_GT(at(debug, 0.5, 0.5)[0], 0.9);
    EXPECT_LT(at(debug, 0.1, 0.1)[0], 0.1);
}

// A half-size copy centred at three quarters across: its person (a disc of
// radius 0.1 there) shows the input of the real person's place; the real
// person and the background stay as they were.
TEST_F(CloneSceneTest, CloneBesideThePerson) {
    const unsigned id = effect({}, {}, {}, {{0.25f, 0.25f, 0, 0, {}}});
    const Image got = run(id);
    expectNear(at(got, 0.78, 0.5), input(0.5 + (0.78 - 0.75) * 2, 0.5), "clone");
    expectNear(at(got, 0.5, 0.5), input(0.5, 0.5), "person");
    expectNear(at(got, 0.1, 0.1), input(0.1, 0.1), "background");
    expectNear(at(got, 0.95, 0.5), input(0.95, 0.5), "beside the clone");
    EXPECT_NEAR(at(got, 0.1, 0.1)[3], 1.0, 0.01);
}

TEST_F(CloneSceneTest, ChainsOnTheirSidesOfTheMask) {
    const struct {
        const char* name;
        std::vector<const char*> fg, bg, post;
        bool personMirrored, backgroundMirrored;
    } cases[] = {
        {"background", {}, {"m"}, {}, false, true},
        {"foreground", {"m"}, {}, {}, true, false},
        {"both", {"m", "m", "m"}, {"m", "m"}, {}, true, false},
    };
    for (const auto& c : cases) {
        const unsigned id = effect(c.fg, c.bg, c.post, {});
        const Image got = run(id);
        expectNear(at(got, 0.45, 0.55), input(0.45, 0.55, c.personMirrored), c.name);
        expectNear(at(got, 0.1, 0.3), input(0.1, 0.3, c.backgroundMirrored), c.name);
        EXPECT_EQ(SF_DestroyEffect(ctx_, id), SF_Result_Success);
    }
    // A post chain turns the whole composed picture.
    const unsigned id = effect({}, {"m"}, {"m"}, {});
    const Image got = run(id);
    expectNear(at(got, 0.1, 0.3), input(0.9, 0.3, true), "post over the background");
    expectNear(at(got, 0.45, 0.55), input(0.55, 0.55), "post over the person");
}

// Two clones in one place: the second (mirrored) covers the first, and
// the real person covers both.
TEST_F(CloneSceneTest, LaterCloneCoversTheEarlier) {
    const unsigned id = effect({}, {}, {}, {{0.25f, 0.25f, 0, 0, {}}, {0.25f, 0.25f, 0, 0, {"m"}}});
    const Image got = run(id);
    expectNear(at(got, 0.78, 0.5), input(0.5 + (0.78 - 0.75) * 2, 0.5, true), "second clone");
}

TEST_F(CloneSceneTest, WithoutAMaskTheFramePassesAndFails) {
    const unsigned id = effect({"m"}, {}, {}, {});
    frame_->segmentFrameData.segmentTexture = _SF_Texture{};
    EXPECT_EQ(Compare(run(id, SF_Result_Failed).px, in_.px).max, 0);
    // The matte serves when the segmentation brings none.
    frame_->mattingTexture = mask_->record();
    const Image got = run(id);
    expectNear(at(got, 0.45, 0.55), input(0.45, 0.55, true), "person from the matte");
}

// An entry whose UUID names no filter of the effect resolves to id 0, in the
// clone slices as in the three lists: asked for 0, the scene finds it there
// and, asked to remove, purges it.
TEST_F(CloneSceneTest, EntriesNamingNoFilterAnswerIdZeroInEveryList) {
    const unsigned id = effect({}, {}, {}, {{0.5f, 0, 0, 0, {"gone", "m"}}});
    CloneScene* s = scene(id);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->hasFilter(0, false));
    EXPECT_TRUE(s->hasFilter(0, true));
    EXPECT_FALSE(s->hasFilter(0, false));
    auto r = std::make_unique<CloneSceneExtData>();
    s->extData(r.get(), sizeof *r);
    EXPECT_EQ(r->cloneFilterCountList[0], 1u);
    EXPECT_STREQ(r->cloneFilterList[0], "m");
}

TEST_F(CloneSceneTest, RecordListsRemovalAndFrameData) {
    const unsigned id = effect({}, {}, {"m"}, {{0.5f, 0, 0, 0, {"x", "m", "y"}}, {0.3f, 0.1f, 0, 45, {"m", "z"}}});
    CloneScene* s = scene(id);
    ASSERT_NE(s, nullptr);
    auto r = std::make_unique<CloneSceneExtData>();
    s->extData(r.get(), sizeof *r);
    EXPECT_EQ(r->segmentType, 2);
    EXPECT_EQ(r->cloneCount, 2u);
    EXPECT_EQ(r->cloneFilterCountList[1], 2u);
    EXPECT_STREQ(r->cloneFilterList[3], "m");
    EXPECT_FLOAT_EQ(r->cloneTransformParams[1][3], 45);

    const unsigned m = GetContextEffect(context(), id)->getFilterFromUUID("m");
    ASSERT_NE(m, 0u);
    EXPECT_TRUE(s->hasFilter(m, false));
    EXPECT_TRUE(s->hasFilter(m, true));
    EXPECT_FALSE(s->hasFilter(m, false));
    s->extData(r.get(), sizeof *r);
    EXPECT_EQ(r->postFilterCount, 0u);
    EXPECT_EQ(r->cloneFilterCountList[0], 2u);
    EXPECT_EQ(r->cloneFilterCountList[1], 1u);
    EXPECT_STREQ(r->cloneFilterList[0], "x");
    EXPECT_STREQ(r->cloneFilterList[1], "y");
    EXPECT_STREQ(r->cloneFilterList[2], "z");
    EXPECT_FLOAT_EQ(r->cloneTransformParams[1][0], 0.3f);

    // Host counts are held to the capacities.
    r->cloneCount = 9;
    for (uint32_t& n : r->cloneFilterCountList) n = 30;
    r->backgroundFilterCount = 700;
    s->setExtData(r.get());
    s->extData(r.get(), sizeof *r);
    EXPECT_EQ(r->cloneCount, 5u);
    EXPECT_EQ(r->cloneFilterCountList[0] + r->cloneFilterCountList[1] + r->cloneFilterCountList[2] +
                  r->cloneFilterCountList[3] + r->cloneFilterCountList[4],
              50u);
    EXPECT_EQ(r->backgroundFilterCount, 10u);

    // The description round trip keeps the clones.
    auto back = std::make_unique<CloneSceneExtData>();
    CloneScene copy;
    ASSERT_EQ(copy.readObject(s->writeObject()), 0);
    copy.extData(back.get(), sizeof *back);
    EXPECT_EQ(back->cloneCount, 5u);
    EXPECT_EQ(back->cloneFilterCountList[1], 20u);
    EXPECT_FLOAT_EQ(back->cloneTransformParams[1][2], 0);

    const struct {
        uint32_t triggers;
        unsigned want;
    } data[] = {{16, 32}, {0x201, 45}, {0x4000, 160}};
    for (const auto& d : data) {
        s->setTriggers(d.triggers);
        EXPECT_EQ(s->requiredFrameData(), d.want) << d.triggers;
    }
}

// A host buffer shorter than the record, with its size given, takes the
// record's first bytes and nothing is written past that size.
TEST_F(CloneSceneTest, AShortBufferTakesNoMoreThanItsSize) {
    const unsigned id = effect({}, {}, {"m"}, {});
    CloneScene* s = scene(id);
    ASSERT_NE(s, nullptr);
    std::vector<unsigned char> buffer(sizeof(CloneSceneExtData), 0xAB);
    const unsigned shortSize = 1308;  // up to the post list
    s->extData(buffer.data(), shortSize);
    auto whole = std::make_unique<CloneSceneExtData>();
    s->extData(whole.get(), sizeof *whole);
    EXPECT_EQ(memcmp(buffer.data(), whole.get(), shortSize), 0);
    EXPECT_EQ(whole->postFilterCount, 1u);
    EXPECT_EQ(std::count(buffer.begin() + shortSize, buffer.end(), 0xAB), long(buffer.size() - shortSize));
}

// Filter id 0 names no filter: the effect answers no for it before any
// scene looks, so a stale entry (a UUID no filter of the effect has, which
// resolves to 0 as well) is neither reported nor purged by it.
TEST_F(CloneSceneTest, FilterIdZeroIsNoFilterOfAnyScene) {
    const unsigned id = effect({"gone"}, {}, {"m"}, {{0.5f, 0, 0, 0, {"gone", "m"}}});
    for (bool remove : {false, true})
        EXPECT_FALSE(SaffraFilter::JudgeFilterInEffectScenes(ctx_, id, 0, remove)) << remove;
    auto r = std::make_unique<CloneSceneExtData>();
    scene(id)->extData(r.get(), sizeof *r);
    EXPECT_EQ(r->foregroundFilterCount, 1u);
    EXPECT_STREQ(r->foregroundFilterList[0], "gone");
    EXPECT_EQ(r->cloneFilterCountList[0], 2u);
    EXPECT_STREQ(r->cloneFilterList[0], "gone");
    // A real filter is still found and purged through the same call.
    const unsigned m = GetContextEffect(context(), id)->getFilterFromUUID("m");
    EXPECT_TRUE(SaffraFilter::JudgeFilterInEffectScenes(ctx_, id, m, false));
    EXPECT_FALSE(SaffraFilter::JudgeFilterInEffectScenes(ctx_, id, m, true));
    EXPECT_FALSE(SaffraFilter::JudgeFilterInEffectScenes(ctx_, id, m, false));
}

}  // namespace
