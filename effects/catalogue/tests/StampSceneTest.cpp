// The stamp scene inside an effect: PNG frames stamped at the centre or a
// corner, plain or blended, the frame index by the effect clock, pre
// filters that write into the caller's input, and its record.
#include <cstring>

#include "effects/catalogue/StampScene.h"
#include "effects/catalogue/tests/CatalogueTestSupport.h"
#include "effects/engine/ContextEffects.h"
#include "effects/engine/Effect.h"

using namespace catalogue_test;
using namespace SaffraFilter;

namespace {

constexpr int W = 64, H = 48;

class Stamp : public CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        const uint8_t colours[3][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
        for (int i = 0; i < 3; ++i) {
            const Image img = UniformFrame(16, 16, colours[i][0], colours[i][1], colours[i][2], 255);
            const std::string path = (dir_ / ("f" + std::to_string(i) + ".png")).string();
            EXPECT_TRUE(SavePng(path.c_str(), img.px.data(), 16, 16, SF_PIXEL_FORMAT_RGBA));
            frames_.push_back("f" + std::to_string(i) + ".png");
        }
    }
    unsigned effect(const std::string& keys, int frames = 1) {
        std::string list;
        for (int i = 0; i < frames; ++i) list += (i ? ",\"" : "\"") + frames_[i] + "\"";
        const std::string doc =
            "{\"duration\":0,\"filter_count\":1,\"filter_list\":[{\"type\":\"MirrorFilter\",\"uuid\":\"m\"}],"
            "\"scene_count\":1,\"scene_list\":[{\"type\":\"StampScene\",\"uuid\":\"st\",\"duration\":100000,"
            "\"triggers\":16,\"pngArrCount\":" +
            std::to_string(frames) + ",\"pngArr\":[" + list + "]," + keys + "}]}";
        unsigned id = 0;
        EXPECT_EQ(SF_CreateEffectFromData(ctx_, doc.c_str(), &id, dir_.path().c_str()), SF_Result_Success);
        return id;
    }
    Image run(unsigned id, const Image& in, std::vector<uint8_t>* inputAfter = nullptr) {
        engine_test::HostTexture i(in.w, in.h, GL_RGBA, in.px.data()), o(in.w, in.h, GL_RGBA, nullptr);
        _SF_Texture ir = i.record(), orr = o.record();
        EXPECT_EQ(SF_ApplyEffectRGBA(ctx_, id, &ir, &orr, nullptr, nullptr), SF_Result_Success);
        if (inputAfter) *inputAfter = i.read();
        return Image(in.w, in.h, o.read());
    }
    static const uint8_t* at(const Image& img, int x, int y) { return &img.px[(size_t(y) * img.w + x) * 4]; }
    std::vector<std::string> frames_;
};

TEST_F(Stamp, CentredOrCorneredPlainOrBlended) {
    const Image in = UniformFrame(W, H, 20, 40, 60, 255);
    Image got = run(effect("\"locationMode\":4"), in);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool inside = x >= 24 && x < 40 && y >= 16 && y < 32;
            ASSERT_EQ(at(got, x, y)[0], inside ? 255 : 20) << x << "," << y;
        }
    // A description without a location puts the stamp's centre on the top
    // right corner.
    got = run(effect("\"blendMode\":0"), in);
    EXPECT_EQ(at(got, W - 1, H - 1)[0], 255);
    EXPECT_EQ(at(got, W / 2, H / 2)[0], 20);
    // Opacity 0.99 goes through the normal blend pass.
    got = run(effect("\"locationMode\":4,\"opacity\":0.5"), in);
    EXPECT_NEAR(at(got, W / 2, H / 2)[0], (255 + 20) / 2, 2);
    EXPECT_NEAR(at(got, W / 2, H / 2)[2], 60 / 2, 2);
}

TEST_F(Stamp, FrameIndexFollowsTheEffectClock) {
    const Image in = UniformFrame(W, H, 20, 40, 60, 255);
    for (int mode : {0, 3}) {
        SCOPED_TRACE(mode);
        const unsigned id = effect("\"locationMode\":4,\"animatorPlayMode\":" + std::to_string(mode), 3);
        run(id, in);
        now_ += 2500;
        const Image got = run(id, in);
        // 2500 ms at 200 ms a frame: frame 12; once through, the last frame.
        EXPECT_EQ(at(got, W / 2, H / 2)[mode == 3 ? 2 : 0], 255);
        EXPECT_EQ(SF_DestroyEffect(ctx_, id), SF_Result_Success);
    }
}

// The stamp's quad takes the size of the first picture shown after the
// frames were (re)loaded; a later frame of another size is drawn on it.
TEST_F(Stamp, LaterFramesOfAnotherSizeKeepTheFirstFramesQuad) {
    const Image big = UniformFrame(32, 32, 0, 255, 0, 255);
    ASSERT_TRUE(SavePng((dir_ / frames_[1]).string().c_str(), big.px.data(), 32, 32, SF_PIXEL_FORMAT_RGBA));
    const Image in = UniformFrame(W, H, 20, 40, 60, 255);
    const unsigned id = effect("\"locationMode\":4", 2);
    Image got = run(id, in);
    now_ += 200;
    got = run(id, in);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool inside = x >= 24 && x < 40 && y >= 16 && y < 32;
            ASSERT_EQ(at(got, x, y)[1], inside ? 255 : 40) << x << "," << y;
        }
}

TEST_F(Stamp, PreFiltersWriteTheirPictureIntoTheCallersInput) {
    const Image in = GradientFrame(W, H);
    std::vector<uint8_t> after;
    const Image got = run(effect("\"locationMode\":4,\"preFilterCount\":1,\"preFilterList\":[\"m\"]"), in, &after);
    // The input texture itself carries the pre-filtered picture afterwards.
    const Image mirrored = Render(W, H, [&](double u, double v) { return in.sample(1 - u, v); });
    EXPECT_EQ(after, mirrored.px);
    // Outside the stamp: the mirrored input.
    EXPECT_EQ(std::memcmp(at(got, 2, 2), at(mirrored, 2, 2), 3), 0);
    EXPECT_EQ(at(got, W / 2, H / 2)[0], 255);
}

// A WebM name gives no picture to stamp (nothing decodes it), yet the
// frame still goes through the post filters.
TEST_F(Stamp, WebmStampIsEmptyButPostFiltersRun) {
    const Image in = GradientFrame(W, H);
    const Image got = run(
        effect("\"locationMode\":4,\"webmFile\":\"clip.webm\",\"postFilterCount\":1,\"postFilterList\":[\"m\"]"), in);
    const Image mirrored = Render(W, H, [&](double u, double v) { return in.sample(1 - u, v); });
    for (const auto& [x, y] : {std::pair{2, 2}, std::pair{W / 2, H / 2}, std::pair{W - 3, H - 3}})
        EXPECT_EQ(std::memcmp(at(got, x, y), at(mirrored, x, y), 3), 0) << x << "," << y;
}

// The empty WebM stamp is stamped like any picture: over GL blending the
// frame keeps its alpha, through a blend pass it comes out opaque.
TEST_F(Stamp, AnEmptyWebmStampIsBlendedLikeAPicture) {
    const Image in = UniformFrame(W, H, 20, 40, 60, 100);
    for (const auto& [keys, alpha] :
         {std::pair<std::string, int>{"\"opacity\":1", 100}, {"\"opacity\":0.5", 255}, {"\"blendMode\":2", 255}}) {
        SCOPED_TRACE(keys);
        const Image got = run(effect("\"locationMode\":4,\"webmFile\":\"clip.webm\"," + keys), in);
        for (const auto& [x, y] : {std::pair{2, 2}, std::pair{W / 2, H / 2}}) {
            EXPECT_EQ(std::memcmp(at(got, x, y), at(in, x, y), 3), 0) << x << "," << y;
            EXPECT_EQ(at(got, x, y)[3], alpha) << x << "," << y;
        }
    }
}

TEST_F(Stamp, RecordIsBounded) {
    const unsigned id = effect("\"locationMode\":4");
    auto* scene = dynamic_cast<StampScene*>(GetContextEffect(context(), id)->getSceneFromUUID("st"));
    ASSERT_NE(scene, nullptr);
    auto r = std::make_unique<StampSceneExtData>();
    scene->extData(r.get(), sizeof *r);
    EXPECT_EQ(r->pngArrCount, 1u);
    EXPECT_EQ(r->locationMode, 4);
    r->pngArrCount = 5000;
    r->stampFilterCount = 77;
    memset(r->svgaFile, 'x', sizeof r->svgaFile);
    scene->setExtData(r.get());
    std::vector<uint8_t> small(40, 0xEE);
    scene->extData(small.data(), 32);
    EXPECT_EQ(small[32], 0xEE);
    scene->extData(r.get(), sizeof *r);
    EXPECT_EQ(r->pngArrCount, 80u);
    EXPECT_EQ(r->stampFilterCount, 10u);
    // A name that fills its field is kept as it was given.
    EXPECT_EQ(std::count(std::begin(r->svgaFile), std::end(r->svgaFile), 'x'), std::ptrdiff_t(sizeof r->svgaFile));
}

}  // namespace
