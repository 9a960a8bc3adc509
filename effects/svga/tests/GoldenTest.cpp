#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "effects/foundation/ImageIO.h"
#include "effects/foundation/PngIO.h"
#include "effects/render/Context.h"
#include "effects/render/Texture.h"
#include "effects/render/tests/GLTest.h"
#include "effects/svga/SVGA2.h"
#include "effects/svga/tests/A2mWriter.h"
#include "testing/TempDir.h"

// Frames of a binary vector animation compared with reviewed pictures
// (tests/golden). ORVANE_UPDATE_GOLDENS=1 rewrites them instead; do that
// only on purpose, and look at the new pictures.

using namespace SaffraFilter;
using effects_test::GLTest;
using effects_test::readBack;
namespace fs = std::filesystem;

namespace {

constexpr int kSize = 64;

class SvgaGolden : public GLTest {
protected:
    void writeBytes(const fs::path& p, const std::vector<uint8_t>& b) {
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    }
    // Page 0: a 16 × 8 picture, left square a red-to-yellow ramp, right
    // square a blue-to-cyan ramp.
    void writePage() {
        std::vector<uint8_t> px(16 * 8 * 4);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x) {
                uint8_t* p = &px[size_t(y * 16 + x) * 4];
                const uint8_t ramp = uint8_t(x % 8 * 32);
                p[0] = x < 8 ? 255 : 0;
                p[1] = ramp;
                p[2] = x < 8 ? 0 : 255;
                p[3] = 255;
            }
        ASSERT_TRUE(SavePngToFile((dir_.path() / "anim0.png").c_str(), px.data(), 16, 8, SF_PIXEL_FORMAT_RGBA));
        writeBytes(dir_.path() / "anim0.atlas", a2m::buildAtlas({{"warm", 0, 0, 8, 8}, {"cold", 8, 0, 8, 8}}));
    }
    // Three sprites over 30 frames of a 100 × 100 box: a warm picture sliding
    // right at half opacity, a cold picture through a triangular mask, and a
    // green shape growing from the bottom.
    std::string writeAnimation() {
        a2m::Sprite slide = a2m::still("slide", 0, 0, 30, {0, 0, 10, 40, 40}, 0.5f);
        for (auto& [t, six] : slide.transform) six[2] = t * 2;  // x translation
        a2m::Sprite masked = a2m::still("masked", 0, 1, 30, {0, 50, 50, 50, 50});
        for (uint32_t f = 0; f < 30; ++f)
            masked.masks.push_back({float(f), {a2m::Soup{{{50, 50}, {100, 50}, {75, 100}}, {0, 1, 2}, {}}}});
        a2m::Sprite shape = a2m::still("shape", 0, 0, 30, {0, 0, 0, 100, 100});
        for (uint32_t f = 0; f < 30; ++f) {
            const float h = 5 + float(f);
            shape.shapes.push_back(
                {float(f),
                 {a2m::Shape{0,
                             {a2m::Soup{{{0, 0}, {40, 0}, {0, h}, {40, h}}, {0, 1, 2, 2, 1, 3}, {0, 0.8f, 0.2f, 1}}},
                             {1, 0, 55, 0, 1, 0}}}});
        }
        const fs::path file = dir_.path() / "anim.a2m";
        writeBytes(file, a2m::build(3, 1, 15, 30, 100, 100, {slide, masked, shape}));
        return file.string();
    }
    void compare(const std::vector<uint8_t>& px, const std::string& name) {
        const fs::path golden = fs::path(ORVANE_SVGA_GOLDEN_DIR) / name;
        if (const char* update = std::getenv("ORVANE_UPDATE_GOLDENS"); update && std::string(update) == "1") {
            ASSERT_TRUE(SavePngToFile(golden.c_str(), px.data(), kSize, kSize, SF_PIXEL_FORMAT_RGBA));
            return;
        }
        ImageIO image;
        ASSERT_TRUE(image.load(golden.string())) << golden;
        ASSERT_EQ(image.width(), kSize);
        ASSERT_EQ(image.height(), kSize);
        const auto* want = static_cast<const uint8_t*>(image.getBuffer());
        int worst = 0;
        for (size_t i = 0; i < px.size(); ++i) worst = std::max(worst, std::abs(int(px[i]) - int(want[i])));
        EXPECT_LE(worst, 2) << name;
    }
    orvane::testing::TempDir dir_;
};

}  // namespace

TEST_F(SvgaGolden, FramesByIndex) {
    writePage();
    Context ctx;
    SVGA2 player;
    player.setContext(&ctx);
    player.initRenderer();
    ASSERT_TRUE(player.load(writeAnimation().c_str(), false));
    Texture* out = ctx.createTexture(kSize, kSize);
    _SF_Texture t = out->toData();
    for (int frame : {0, 14, 29}) {
        ASSERT_EQ(player.apply(&t, _SF_Rect{0, 0, 1, 1, 0}, frame), SF_Result_Success);
        compare(readBack(ctx, *out), "frame" + std::to_string(frame) + ".png");
    }
    out->decRef();
}

TEST_F(SvgaGolden, PlayedAtChosenTimesUntilTheEnd) {
    writePage();
    Context ctx;
    SVGA2 player;
    player.setContext(&ctx);
    player.initRenderer();
    ASSERT_TRUE(player.load(writeAnimation().c_str(), true));
    _SF_AnimatorPlayMode twice;
    twice.mode = 1;
    player.setAnimatorPlayMode(twice);
    player.setTranslation(kSize, kSize, kSize, kSize, 0, 0, 0, false, false);
    ASSERT_EQ(player.play(1000, 1.0f, 2), 4000u);
    Texture* out = ctx.createTexture(kSize, kSize);
    _SF_Texture t = out->toData();
    // 1000 ms: frame 0; 3500 ms: second loop, frame 7; 5200 ms: past both
    // loops, the last draw shows frame 0 and the player stops.
    for (unsigned time : {1000u, 3500u, 5200u}) {
        player.renderSVGA(&t, time);
        compare(readBack(ctx, *out), "time" + std::to_string(time) + ".png");
    }
    EXPECT_TRUE(player.isStoped());
    player.renderSVGA(&t, 5300);
    compare(readBack(ctx, *out), "stopped.png");
    out->decRef();
}
