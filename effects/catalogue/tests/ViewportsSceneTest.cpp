// The viewports scene and its animator inside an effect read from a
// document: viewport rectangles, zoom, their own and the scene's filter
// chains, the ext-data record, and an animated scale.
#include <cstring>

#include "effects/catalogue/ViewportsScene.h"
#include "effects/catalogue/tests/CatalogueTestSupport.h"
#include "effects/engine/ContextEffects.h"
#include "effects/engine/Effect.h"

using namespace catalogue_test;
using namespace SaffraFilter;

namespace {

constexpr int W = 64, H = 48;

class Viewports : public CatalogueTest {
protected:
    unsigned effect(const std::string& viewports, const std::string& sceneFilters = "\"filters_count\":0",
                    const std::string& animators = "\"animator_count\":0") {
        const std::string doc =
            "{\"duration\":0,\"filter_count\":1,\"filter_list\":[{\"type\":\"MirrorFilter\",\"uuid\":\"m\"}],"
            "\"scene_count\":1,\"scene_list\":[{\"type\":\"ViewportsScene\",\"uuid\":\"vs\",\"duration\":100000," +
            viewports + "," + sceneFilters + "}]," + animators + "}";
        unsigned id = 0;
        EXPECT_EQ(SF_CreateEffectFromData(ctx_, doc.c_str(), &id, ""), SF_Result_Success);
        return id;
    }
    Image run(unsigned id, const Image& in) {
        engine_test::HostTexture i(in.w, in.h, GL_RGBA, in.px.data()), o(in.w, in.h, GL_RGBA, nullptr);
        _SF_Texture ir = i.record(), orr = o.record();
        EXPECT_EQ(SF_ApplyEffectRGBA(ctx_, id, &ir, &orr, nullptr, nullptr), SF_Result_Success);
        return Image(in.w, in.h, o.read());
    }
    ViewportsScene* scene(unsigned id) {
        Effect* e = GetContextEffect(context(), id);
        return e ? dynamic_cast<ViewportsScene*>(e->getSceneFromUUID("vs")) : nullptr;
    }
};

TEST_F(Viewports, OneDefaultViewportShowsTheInput) {
    const Image in = GradientFrame(W, H);
    const unsigned id = effect("\"viewport_count\":1,\"viewport_list\":[{}]");
    EXPECT_EQ(Compare(run(id, in).px, in.px).max, 0);
}

// Two half-width viewports each show the middle half of the picture at its
// own size; the second runs the mirror first, the scene mirrors everything.
TEST_F(Viewports, HalvesZoomAndChains) {
    const Image in = GradientFrame(W, H);
    const std::string halves =
        "\"viewport_count\":2,\"viewport_list\":[{\"width\":0.5},"
        "{\"x\":0.5,\"width\":0.5,\"filters_count\":1,\"filter_list\":[\"m\"]}]";
    auto middle = [&](double u, double v, bool mirrored, bool sceneMirror) {
        if (sceneMirror) u = 1 - u;
        const bool right = u >= 0.5;
        const double local = right ? (u - 0.5) * 2 : u * 2;
        double s = 0.25 + 0.5 * local;
        if (right && mirrored) s = 1 - s;
        return in.sample(s, v);
    };
    for (bool sceneMirror : {false, true}) {
        SCOPED_TRACE(sceneMirror);
        const unsigned id =
            effect(halves, sceneMirror ? "\"filters_count\":1,\"filter_list\":[\"m\"]" : "\"filters_count\":0");
        const Image want = Render(W, H, [&](double u, double v) { return middle(u, v, true, sceneMirror); });
        const Diff d = Compare(run(id, in).px, want.px);
        EXPECT_LE(d.max, 2) << "pixel " << d.at;
        ASSERT_NE(scene(id), nullptr);
        EXPECT_EQ(SF_DestroyEffect(ctx_, id), SF_Result_Success);
    }
}

TEST_F(Viewports, SmallViewportsOwnTheirTextures) {
    const Image in = GradientFrame(W, H);
    const unsigned id = effect("\"viewport_count\":1,\"viewport_list\":[{\"width\":0.5,\"height\":0.5}]");
    run(id, in);
    ViewPort& vp = *scene(id)->viewPortList()[0];
    ASSERT_NE(vp.textureA, nullptr);
    EXPECT_EQ(vp.textureA->width(), W / 2);
    EXPECT_EQ(vp.textureA->height(), H / 2);
}

// A viewport larger than the output, within the GL's texture size, owns
// textures of its larger side times the output's size, however large.
TEST_F(Viewports, LargeViewportsOwnTexturesOfTheirSideTimesTheOutput) {
    const struct {
        const char* rect;
        int w, h;
    } rows[] = {{"\"width\":2,\"height\":0.5", 2 * W, 2 * H},
                {"\"width\":5,\"height\":5", 5 * W, 5 * H},
                {"\"width\":1,\"height\":12.5", int(12.5f * W), int(12.5f * H)}};
    for (const auto& row : rows) {
        const unsigned id = effect(std::string("\"viewport_count\":1,\"viewport_list\":[{") + row.rect + "}]");
        run(id, GradientFrame(W, H));
        ViewPort& vp = *scene(id)->viewPortList()[0];
        ASSERT_NE(vp.textureA, nullptr) << row.rect;
        EXPECT_EQ(vp.textureA->width(), row.w) << row.rect;
        EXPECT_EQ(vp.textureA->height(), row.h) << row.rect;
    }
}

// A viewport far larger than the frame (sides of 1000 times the output,
// past what a texture can be) works in pooled textures of the output's
// size: its rectangle shows the input picture, magnified, not the black of
// textures that could not be made.
TEST_F(Viewports, AHugeViewportWorksAtTheOutputsSize) {
    const Image in = UniformFrame(W, H, 20, 40, 200, 255);
    const unsigned id = effect("\"viewport_count\":1,\"viewport_list\":[{\"width\":1000,\"height\":1000}]");
    const Image got = run(id, in);
    EXPECT_LE(Compare(got.px, in.px).max, 1);
}

// The record goes in whole, counts cut to the capacities; coming back, the
// scene's values are written into the caller's record whatever size is
// named, and the bytes they do not cover stay as the caller left them.
TEST_F(Viewports, ExtDataRecord) {
    const unsigned id = effect("\"viewport_count\":0");
    auto r = std::make_unique<ViewportsSceneExtData>();
    memset(r.get(), 0, sizeof *r);
    r->duration = 900;
    r->viewportCount = 1000;
    for (auto& v : r->viewports) v.width = v.height = v.scale = 1, v.filterCount = 99;
    strcpy(r->viewports[0].filterList[0], "m");
    r->filterCount = 1;
    memset(r->filterList[0], 'z', 64);  // no terminator
    ViewportsScene* s = scene(id);
    ASSERT_NE(s, nullptr);
    s->setExtData(r.get());
    EXPECT_EQ(s->viewPortList().size(), kMaxViewports);
    EXPECT_EQ(s->viewPortList()[0]->filterList.size(), kMaxViewportFilters);
    EXPECT_EQ(s->viewPortList()[0]->filterList[0], "m");
    EXPECT_EQ(s->filterList()[0].size(), 64u);
    auto back = std::make_unique<ViewportsSceneExtData>();
    memset(back.get(), 0xEE, sizeof *back);
    s->extData(back.get(), 20);
    EXPECT_EQ(back->duration, 900u);
    EXPECT_EQ(back->viewportCount, kMaxViewports);
    EXPECT_EQ(back->viewports[0].filterCount, kMaxViewportFilters);
    EXPECT_STREQ(back->viewports[0].filterList[0], "m");
    EXPECT_EQ(back->filterCount, 1u);
    EXPECT_EQ(std::string(back->filterList[0]).size(), 63u);
    EXPECT_EQ(uint8_t(back->filterList[1][0]), 0xEE);  // past the count
}

// An effect of version 5 or lower names the filters of its lists by their
// place in the effect's filter list; every index of such a list counts.
TEST_F(Viewports, LegacyFilterIndicesNameEveryFilterOfTheList) {
    const std::string doc =
        "{\"version\":5,\"duration\":0,\"filter_count\":2,\"filter_list\":[{\"type\":\"MirrorFilter\",\"uuid\":\"m\"},"
        "{\"type\":\"MirrorFilter\",\"uuid\":\"c\"}],\"scene_count\":1,\"scene_list\":[{\"type\":\"ViewportsScene\","
        "\"uuid\":\"vs\",\"duration\":100000,\"viewport_count\":1,\"viewport_list\":[{\"filters_count\":3,"
        "\"filter_list\":[\"x\",\"y\",\"z\"],\"filters\":[1,0,1]}],\"filters_count\":2,\"filter_list\":[\"x\",\"y\"],"
        "\"filters\":[0,1]}]}";
    unsigned id = 0;
    ASSERT_EQ(SF_CreateEffectFromData(ctx_, doc.c_str(), &id, ""), SF_Result_Success);
    ViewportsScene* s = scene(id);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->viewPortList().size(), 1u);
    EXPECT_EQ(s->viewPortList()[0]->filterList, (std::vector<std::string>{"c", "m", "c"}));
    EXPECT_EQ(s->filterList(), (std::vector<std::string>{"m", "c"}));
}

// Scale from the curve (0, 1) over 1000 ms: 250 ms in, 3.99 x 0.25 + 0.01.
TEST_F(Viewports, AnimatorDrivesTheScale) {
    const unsigned id =
        effect("\"viewport_count\":1,\"viewport_list\":[{}]", "\"filters_count\":0",
               "\"animator_count\":2,\"animator_list\":[{\"type\":\"ViewportsSceneParamAnimator\",\"scene\":\"vs\","
               "\"viewport\":0,\"duration\":1000,\"playMode\":0,\"paramName\":\"scale\",\"controlValueCount\":2,"
               "\"controlValueCurve\":[0,1]},{\"type\":\"ViewportsSceneParamAnimator\",\"scene\":\"vs\",\"viewport\":5,"
               "\"duration\":1000,\"paramName\":\"x\"}]");
    const Image in = GradientFrame(W, H);
    run(id, in);
    now_ += 250;
    run(id, in);
    ViewPort& vp = *scene(id)->viewPortList()[0];
    EXPECT_NEAR(vp.scale, 3.99f * 0.25f + 0.01f, 1e-4);
    EXPECT_EQ(vp.x, 0.0f);
    Effect* e = GetContextEffect(context(), id);
    // The animator of a viewport beyond the list cannot act.
    std::vector<bool> acted;
    for (uint32_t a = 1; a <= 4; ++a)
        if (auto* anim = dynamic_cast<ViewportsSceneParamAnimator*>(e->getAnimator(a)))
            acted.push_back(anim->lastUpdate());
    EXPECT_EQ(acted, (std::vector<bool>{true, false}));
    // The picture is the input zoomed about the centre by the new scale.
    const Image got = run(id, in);
    const double k = 3.99 * 0.25 + 0.01;
    const Image want =
        Render(W, H, [&](double u, double v) { return in.sample(0.5 + (u - 0.5) / k, 0.5 + (v - 0.5) / k); });
    const Diff d = Compare(got.px, want.px);
    EXPECT_LE(d.max, 3) << "pixel " << d.at << " got " << int(got.px[d.at * 4]) << "," << int(got.px[d.at * 4 + 1])
                        << " want " << int(want.px[d.at * 4]) << "," << int(want.px[d.at * 4 + 1]) << " in "
                        << int(in.px[d.at * 4]);
}

// An animator whose scene the effect has destroyed finds nothing and acts
// on nothing.
TEST_F(Viewports, AnimatorOutlivesItsScene) {
    const unsigned id =
        effect("\"viewport_count\":1,\"viewport_list\":[{}]", "\"filters_count\":0",
               "\"animator_count\":1,\"animator_list\":[{\"type\":\"ViewportsSceneParamAnimator\",\"scene\":\"vs\","
               "\"viewport\":0,\"duration\":1000,\"paramName\":\"scale\"}]");
    const Image in = GradientFrame(W, H);
    run(id, in);
    Effect* e = GetContextEffect(context(), id);
    const unsigned sceneId = e->getSceneIDFromUUID("vs");
    ASSERT_NE(sceneId, 0u);
    ASSERT_EQ(SF_DestoryEffectScene(ctx_, id, sceneId), SF_Result_Success);
    now_ += 100;
    run(id, in);
    ViewportsSceneParamAnimator* animator = nullptr;
    for (uint32_t a = 1; a <= 4 && animator == nullptr; ++a)
        animator = dynamic_cast<ViewportsSceneParamAnimator*>(e->getAnimator(a));
    ASSERT_NE(animator, nullptr);
    EXPECT_FALSE(animator->lastUpdate());
}

}  // namespace
