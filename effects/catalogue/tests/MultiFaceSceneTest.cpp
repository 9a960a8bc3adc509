// The multi-face scene inside an effect: each face runs the chain of its
// entry and sees only itself; the entries' record and filter removal.
#include <cstring>

#include "effects/catalogue/MultiFaceScene.h"
#include "effects/catalogue/tests/CatalogueTestSupport.h"
#include "effects/engine/BaseFilter.h"
#include "effects/engine/ContextEffects.h"
#include "effects/engine/Effect.h"
#include "effects/engine/FrameData.h"
#include "effects/render/Context.h"

using namespace catalogue_test;
using namespace SaffraFilter;

namespace {

constexpr int W = 32, H = 24;

// Notes the faces each application sees: (uuid, face count, x of face 0's
// first landmark); copies its input.
struct Seen {
    std::string uuid;
    uint32_t faces;
    float x;
};
std::vector<Seen> g_seen;

class FaceProbe : public BaseFilter {
public:
    static BaseFilter* create() { return new FaceProbe; }
    static void destroy(BaseFilter* f) { delete f; }
    void initRenderer() override {}
    using BaseFilter::applyRGBA;
    void applyRGBA(_SF_FrameData* frame, Texture* in, Texture* out, Texture*) override {
        prepare();
        g_seen.push_back({uuid(), frame ? frame->faceFrameDataArr.faceCount : 0u,
                          frame ? frame->faceFrameDataArr.faceItemArr[0].facePoints[0] : -1.0f});
        context()->copyTexture(in, out);
    }
};

class MultiFace : public CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        GetGraphicsEngine()->registerFilter("FaceProbe", &FaceProbe::create, &FaceProbe::destroy);
        g_seen.clear();
        frame_ = std::make_unique<_SF_FrameData>();
    }
    void TearDown() override {
        GetGraphicsEngine()->unregisterFilter("FaceProbe");
        CatalogueTest::TearDown();
    }
    unsigned effect(const std::string& entries) {
        const std::string doc =
            "{\"duration\":0,\"filter_count\":3,\"filter_list\":[{\"type\":\"FaceProbe\",\"uuid\":\"p0\"},"
            "{\"type\":\"FaceProbe\",\"uuid\":\"p1\"},{\"type\":\"MirrorFilter\",\"uuid\":\"m\"}],"
            "\"scene_count\":1,\"scene_list\":[{\"type\":\"MultiFaceScene\",\"uuid\":\"mf\",\"duration\":100000," +
            entries + "}]}";
        unsigned id = 0;
        EXPECT_EQ(SF_CreateEffectFromData(ctx_, doc.c_str(), &id, ""), SF_Result_Success);
        return id;
    }
    Image run(unsigned id, const Image& in, uint32_t faces) {
        frame_->faceFrameDataArr.faceCount = faces;
        for (uint32_t i = 0; i < SF_MAX_FACES; ++i)
            frame_->faceFrameDataArr.faceItemArr[i].facePoints[0] = 0.1f * float(i + 1);
        engine_test::HostTexture i(in.w, in.h, GL_RGBA, in.px.data()), o(in.w, in.h, GL_RGBA, nullptr);
        _SF_Texture ir = i.record(), orr = o.record();
        EXPECT_EQ(SF_ApplyEffectRGBA(ctx_, id, &ir, &orr, nullptr, frame_.get()), SF_Result_Success);
        return Image(in.w, in.h, o.read());
    }
    MultiFaceScene* scene(unsigned id) {
        return dynamic_cast<MultiFaceScene*>(GetContextEffect(context(), id)->getSceneFromUUID("mf"));
    }
    std::unique_ptr<_SF_FrameData> frame_;
};

const char kTwoEntries[] =
    "\"faceDataCount\":2,\"faceDataArr\":[{\"filterCount\":1,\"filterList\":[\"p0\"]},"
    "{\"filterCount\":1,\"filterList\":[\"p1\"]}]";

TEST_F(MultiFace, EachFaceRunsItsEntryAlone) {
    const Image in = GradientFrame(W, H);
    const unsigned id = effect(kTwoEntries);
    EXPECT_EQ(Compare(run(id, in, 3).px, in.px).max, 0);
    ASSERT_EQ(g_seen.size(), 3u);
    const char* uuids[3] = {"p0", "p1", "p0"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(g_seen[i].uuid, uuids[i]);
        EXPECT_EQ(g_seen[i].faces, 1u);
        EXPECT_FLOAT_EQ(g_seen[i].x, 0.1f * float(i + 1));
    }
    // No face: the frame is copied and no chain runs. A host's face count
    // past the record's five faces counts as five.
    g_seen.clear();
    EXPECT_EQ(Compare(run(id, in, 0).px, in.px).max, 0);
    EXPECT_TRUE(g_seen.empty());
    run(id, in, 1000);
    EXPECT_EQ(g_seen.size(), 5u);
}

TEST_F(MultiFace, ChainsWriteTheOutput) {
    const Image in = GradientFrame(W, H);
    const Image mirrored = Render(W, H, [&](double u, double v) { return in.sample(1 - u, v); });
    const unsigned id = effect("\"faceDataCount\":1,\"faceDataArr\":[{\"filterCount\":1,\"filterList\":[\"m\"]}]");
    for (uint32_t faces : {1u, 2u, 3u}) {
        SCOPED_TRACE(faces);
        EXPECT_EQ(Compare(run(id, in, faces).px, (faces % 2 ? mirrored : in).px).max, 0);
    }
    // An entry without filters leaves its face unchanged.
    const unsigned empty = effect("\"faceDataCount\":1,\"faceDataArr\":[{\"filterCount\":0}]");
    EXPECT_EQ(Compare(run(empty, in, 2).px, in.px).max, 0);
}

// A description that counts more entries than its array holds keeps the
// count: the entries it lacks read as empty lists, which leave their faces
// unchanged (they are not filled by wrapping round the entries present).
TEST_F(MultiFace, EntriesCountedButMissingAreEmpty) {
    const unsigned id = effect(
        "\"faceDataCount\":3,\"faceDataArr\":[{\"filterCount\":1,\"filterList\":[\"p0\"]},"
        "{\"filterCount\":1,\"filterList\":[\"p1\"]}]");
    const Image in = GradientFrame(W, H);
    run(id, in, 3);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].uuid, "p0");
    EXPECT_FLOAT_EQ(g_seen[0].x, 0.1f);
    EXPECT_EQ(g_seen[1].uuid, "p1");
    EXPECT_FLOAT_EQ(g_seen[1].x, 0.2f);
    auto r = std::make_unique<MultiFaceSceneExtData>();
    scene(id)->extData(r.get(), sizeof *r);
    EXPECT_EQ(r->faceDataCount, 3u);
    EXPECT_EQ(r->faceDataArr[2].filterCount, 0u);
}

TEST_F(MultiFace, RecordAndFilterRemoval) {
    const unsigned id = effect(kTwoEntries);
    MultiFaceScene* s = scene(id);
    ASSERT_NE(s, nullptr);
    const unsigned p1 = GetContextEffect(context(), id)->getFilterFromUUID("p1");
    EXPECT_TRUE(s->hasFilter(p1, false));
    EXPECT_TRUE(s->hasFilter(p1, true));
    EXPECT_FALSE(s->hasFilter(p1, false));
    auto r = std::make_unique<MultiFaceSceneExtData>();
    memset(r.get(), 0, sizeof *r);
    s->extData(r.get(), sizeof *r);
    EXPECT_EQ(r->faceDataCount, 2u);
    EXPECT_EQ(r->faceDataArr[1].filterCount, 0u);
    EXPECT_EQ(r->duration, 100000u);
    // Counts past the record are held to it; the block comes out whole
    // whatever size is named, and nothing past it.
    r->faceDataCount = 77;
    r->faceDataArr[0].filterCount = 99;
    s->setExtData(r.get());
    std::vector<uint8_t> room(sizeof *r + 16, 0xEE);
    s->extData(room.data(), 12);
    EXPECT_EQ(std::count(room.begin() + sizeof *r, room.end(), uint8_t(0xEE)), 16);
    memcpy(r.get(), room.data(), sizeof *r);
    EXPECT_EQ(r->faceDataCount, 5u);
    EXPECT_EQ(r->faceDataArr[0].filterCount, 10u);
    const std::string text = s->writeObject();
    MultiFaceScene again;
    ASSERT_EQ(again.readObject(text), 0);
    auto back = std::make_unique<MultiFaceSceneExtData>();
    again.extData(back.get(), sizeof *back);
    EXPECT_EQ(back->faceDataCount, 5u);
}

}  // namespace
