// The gesture track scene: the effect's filters run once per hand with
// the hand's place in the frame's track fields (a probe filter marks the
// place it is given), far-camera types using the near types' lists,
// tracked particle filters copied for further hands and run untracked
// after their hand has gone, copies dropped when the record is set again,
// and the record's lists and removal.
#include <cstring>
#include <vector>

#include "effects/engine/ContextEffects.h"
#include "effects/engine/Effect.h"
#include "effects/engine/FrameData.h"
#include "effects/engine/GraphicsEngine.h"
#include "effects/engine/SaffraFilter.h"
#include "effects/engine/tests/EngineTestSupport.h"
#include "effects/face/GestureTrackScene.h"
#include "effects/face/tests/FaceTestSupport.h"
#include "effects/particles/ParticleSystemRendererNodeLegacy.h"
#include "effects/render/Context.h"
#include "effects/render/Texture.h"

using namespace face_test;
using namespace SaffraFilter;

namespace {

constexpr int W = 64, H = 64;

// What the probe was given on each run: its id, the track flag and the
// translation of the hand matrix.
struct Seen {
    unsigned id;
    int track;
    float x, y;
};
std::vector<Seen>& seen() {
    static std::vector<Seen> s;
    return s;
}

// Copies the frame through and marks the tracked place with a white
// 4 x 4 block.
class GestureProbeFilter : public BaseFilter {
public:
    static BaseFilter* create() { return new GestureProbeFilter; }
    static void destroy(BaseFilter* f) { delete f; }
    void initRenderer() override {}
    unsigned requiredFrameData() const override { return 0; }
    using BaseFilter::applyRGBA;
    void applyRGBA(_SF_FrameData* fd, Texture* in, Texture* out, Texture*) override {
        context()->copyTexture(in, out);
        seen().push_back({id(), fd->trackOn, fd->cameraMat[12], fd->cameraMat[13]});
        if (fd->trackOn == 0) return;
        out->bindFBO(context()->sharedFrameBufferID());
        glViewport(0, 0, out->width(), out->height());
        const int x = int((fd->cameraMat[12] + 1) / 2 * out->width()),
                  y = int((fd->cameraMat[13] + 1) / 2 * out->height());
        glEnable(GL_SCISSOR_TEST);
        glScissor(x - 2, y - 2, 4, 4);
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
    }
};

TEST(GestureTrack, HandMatrixAndTypeLists) {
    float m[16];
    GestureHandMatrix(0.25f, 0.25f, m);
    EXPECT_FLOAT_EQ(m[12], -0.5f);
    EXPECT_FLOAT_EQ(m[13], 0.5f);
    EXPECT_FLOAT_EQ(m[0], 1);
    const int types[][2] = {{1, 1}, {37, 1}, {36, 0}, {43, 5}, {41, 4}, {40, 40}, {51, 51}, {52, -1}, {-3, -1}};
    for (const auto& t : types) EXPECT_EQ(GestureTrackTypeIndex(t[0]), t[1]) << t[0];
}

class GestureTrackSceneTest : public FaceFilterTest {
protected:
    void SetUp() override {
        FaceFilterTest::SetUp();
        RegisterParticleSystems();
        GetGraphicsEngine()->replaceFilter("GestureProbeFilter", &GestureProbeFilter::create,
                                           &GestureProbeFilter::destroy);
        // The probe stands as a tracked particle filter too, so its copies
        // and untracked runs can be seen; the real one comes back after.
        GetGraphicsEngine()->replaceFilter("TrackParticleSystemFilter", &GestureProbeFilter::create,
                                           &GestureProbeFilter::destroy);
        seen().clear();
    }
    void TearDown() override {
        FaceFilterTest::TearDown();
        RegisterParticleSystems();
    }
    unsigned effect(const std::string& lists) {
        const std::string doc =
            "{\"duration\":0,\"filter_count\":3,\"filter_list\":[{\"type\":\"GestureProbeFilter\",\"uuid\":\"p\"},"
            "{\"type\":\"TrackParticleFilter\",\"uuid\":\"tp\"},{\"type\":\"TrackParticleSystemFilter\",\"uuid\":\"ps\"}],\"scene_count\":1,\"scene_list\":[{\"type\":"
            "\"GestureTrackScene\",\"uuid\":\"gt\",\"duration\":100000,\"triggers\":16,"
            "\"gestureTrackTypeDataArrSize\":52,\"gestureTrackTypeDataArr\":[" +
            lists + "]}]}";
        unsigned id = 0;
        EXPECT_EQ(SF_CreateEffectFromData(ctx_, doc.c_str(), &id, dir_.path().c_str()), SF_Result_Success);
        return id;
    }
    void hands(std::initializer_list<std::array<float, 3>> list) {
        frame_->gestureDataArr.gestureCount = 0;
        for (const auto& h : list) {
            _SF_GestureFrameData& g = frame_->gestureDataArr.gestureArr[frame_->gestureDataArr.gestureCount++];
            g.type = static_cast<_SF_GestureType>(int(h[0])), g.x = h[1], g.y = h[2], g.width = g.height = 0.1f;
        }
    }
    Image run(unsigned id) {
        engine_test::HostTexture i(W, H, GL_RGBA, in_.px.data()), o(W, H, GL_RGBA, nullptr);
        _SF_Texture ir = i.record(), orr = o.record();
        EXPECT_EQ(SF_ApplyEffectRGBA(ctx_, id, &ir, &orr, nullptr, frame_.get()), SF_Result_Success);
        return Image(W, H, o.read());
    }
    static bool marked(const Image& img, double u, double v) { return at(img, u, v)[1] > 0.9; }
    size_t objects() { return context()->objectIds().size(); }
    Image in_ = UniformFrame(W, H, 0, 0, 0, 255);
};

// Type 1 lists the probe: each hand of that type (37 too) moves it.
TEST_F(GestureTrackSceneTest, FilterFollowsEachHand) {
    const unsigned id = effect("{\"filterCount\":0},{\"filterCount\":1,\"filterList\":[\"p\"]}");
    hands({{1, 0.25f, 0.25f}, {37, 0.75f, 0.5f}, {2, 0.5f, 0.9f}});
    const Image got = run(id);
    EXPECT_TRUE(marked(got, 0.25, 0.75));
    EXPECT_TRUE(marked(got, 0.75, 0.5));
    EXPECT_FALSE(marked(got, 0.5, 0.1));
    ASSERT_EQ(seen().size(), 2u);
    EXPECT_EQ(seen()[0].id, seen()[1].id);
    EXPECT_FLOAT_EQ(seen()[0].x, -0.5f);
    EXPECT_FLOAT_EQ(seen()[0].y, 0.5f);
    EXPECT_EQ(seen()[1].track, 1);
    // No hands: the frame passes.
    hands({});
    seen().clear();
    in_ = GradientFrame(W, H);
    EXPECT_EQ(Compare(run(id).px, in_.px).max, 0);
    EXPECT_TRUE(seen().empty());
}

// A tracked particle filter gets a copy for the second hand, keeps
// running untracked at its hand's last place after the hands go, and its
// copies go with a new record.
TEST_F(GestureTrackSceneTest, ParticleCopiesPerHandAndAfterglow) {
    const unsigned id = effect("{\"filterCount\":0},{\"filterCount\":2,\"filterList\":[\"ps\",\"tp\"]}");
    const size_t before = objects();
    hands({{1, 0.25f, 0.25f}, {1, 0.75f, 0.75f}});
    run(id);
    EXPECT_EQ(objects(), before + 2);
    ASSERT_EQ(seen().size(), 2u);
    EXPECT_NE(seen()[0].id, seen()[1].id);
    const unsigned first = seen()[0].id, second = seen()[1].id;
    EXPECT_EQ(first, GetContextEffect(context(), id)->getFilterFromUUID("ps"));
    run(id);
    EXPECT_EQ(objects(), before + 2);
    // The second hand goes: its copy runs untracked where the hand was.
    hands({{1, 0.25f, 0.25f}});
    seen().clear();
    run(id);
    ASSERT_EQ(seen().size(), 2u);
    EXPECT_EQ(seen()[0].id, first);
    EXPECT_EQ(seen()[0].track, 1);
    EXPECT_EQ(seen()[1].id, second);
    EXPECT_EQ(seen()[1].track, 0);
    EXPECT_FLOAT_EQ(seen()[1].x, 0.5f);
    EXPECT_FLOAT_EQ(seen()[1].y, -0.5f);
    // A new record drops the copies; two hands make fresh ones.
    auto* s = dynamic_cast<GestureTrackScene*>(GetContextEffect(context(), id)->getSceneFromUUID("gt"));
    ASSERT_NE(s, nullptr);
    auto r = std::make_unique<GestureTrackSceneExtData>();
    s->extData(r.get(), sizeof *r);
    s->setExtData(r.get());
    EXPECT_EQ(objects(), before);
    hands({{1, 0.25f, 0.25f}, {1, 0.75f, 0.75f}});
    run(id);
    EXPECT_EQ(objects(), before + 2);
}

TEST_F(GestureTrackSceneTest, RecordListsAndRemoval) {
    const unsigned id =
        effect("{\"filterCount\":1,\"filterList\":[\"p\"]},{\"filterCount\":3,\"filterList\":[\"p\",\"x\",\"p\"]}");
    auto* s = dynamic_cast<GestureTrackScene*>(GetContextEffect(context(), id)->getSceneFromUUID("gt"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->requiredFrameData(), 8u);
    auto r = std::make_unique<GestureTrackSceneExtData>();
    s->extData(r.get(), sizeof *r);
    EXPECT_EQ(r->isAllType, 1u);
    EXPECT_EQ(r->gestureTrackTypeDataArr[1].filterCount, 3u);
    const unsigned p = GetContextEffect(context(), id)->getFilterFromUUID("p");
    EXPECT_TRUE(s->hasFilter(p, false));
    EXPECT_TRUE(s->hasFilter(p, true));
    EXPECT_FALSE(s->hasFilter(p, false));
    s->extData(r.get(), sizeof *r);
    EXPECT_EQ(r->gestureTrackTypeDataArr[0].filterCount, 0u);
    EXPECT_EQ(r->gestureTrackTypeDataArr[1].filterCount, 1u);
    EXPECT_STREQ(r->gestureTrackTypeDataArr[1].filterList[0], "x");
    // Counts above a list's ten are cut; the description keeps every type.
    r->gestureTrackTypeDataArr[51].filterCount = 99;
    s->setExtData(r.get());
    s->extData(r.get(), sizeof *r);
    EXPECT_EQ(r->gestureTrackTypeDataArr[51].filterCount, 10u);
    GestureTrackScene copy;
    ASSERT_EQ(copy.readObject(s->writeObject()), 0);
    auto back = std::make_unique<GestureTrackSceneExtData>();
    copy.extData(back.get(), sizeof *back);
    EXPECT_EQ(back->gestureTrackTypeDataArr[51].filterCount, 10u);
    EXPECT_STREQ(back->gestureTrackTypeDataArr[1].filterList[0], "x");
}

}  // namespace
