// The movie filter with a binary movie written by the test: placement over
// the frame, plain and blended layers, reload rules and its record.
#include <cstring>
#include <fstream>
#include <limits>
#include <vector>

#include "effects/catalogue/Svga2Filter.h"
#include "effects/catalogue/tests/CatalogueTestSupport.h"
#include "effects/svga/SVGA2.h"
#include "effects/svga/tests/A2mWriter.h"

using namespace catalogue_test;

namespace {

constexpr int W = 64, H = 48;

class Svga2 : public CatalogueTest {
protected:
    // A 100 x 100 movie of 30 frames: red on the left half, green on the
    // right, from one 8 x 4 atlas page.
    std::string movie() {
        const std::string base = (dir_ / "movie").string();
        const auto bytes = a2m::build(
            2, 1, 15, 30, 100, 100,
            {a2m::still("red", 0, 0, 30, {0, 0, 0, 50, 100}), a2m::still("green", 0, 1, 30, {0, 50, 0, 50, 100})});
        std::ofstream(base + ".a2m", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        Image page(8, 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x) {
                uint8_t* p = &page.px[size_t(y * 8 + x) * 4];
                p[0] = x < 4 ? 255 : 0, p[1] = x < 4 ? 0 : 255, p[2] = 0, p[3] = 255;
            }
        EXPECT_TRUE(SaffraFilter::SavePng((base + "0.png").c_str(), page.px.data(), 8, 4, SF_PIXEL_FORMAT_RGBA));
        const auto atlas = a2m::buildAtlas({{"red", 0, 0, 4, 4}, {"green", 4, 0, 4, 4}});
        std::ofstream(base + "0.atlas", std::ios::binary)
            .write(reinterpret_cast<const char*>(atlas.data()), std::streamsize(atlas.size()));
        return base + ".a2m";
    }
    unsigned filterWith(_SF_Svga2FilterExtData& ext) {
        const unsigned f = create("Svga2filter");
        setFloat(f, "ImageWidth", W);
        setFloat(f, "ImageHeight", H);
        EXPECT_EQ(SF_SetFilterExtData(ctx_, f, &ext), SF_Result_Success);
        return f;
    }
    static const uint8_t* at(const Image& img, int x, int y) { return &img.px[(size_t(y) * img.w + x) * 4]; }
};

TEST_F(Svga2, PlainAndBlendedLayers) {
    const Image in = UniformFrame(W, H, 20, 40, 200, 255);
    _SF_Svga2FilterExtData ext{};
    strcpy(ext.svgaFile, movie().c_str());
    ext.opacity = 1;
    ext.loops = 1;
    const unsigned f = filterWith(ext);
    Image got = apply(f, in);
    EXPECT_EQ(at(got, W / 4, H / 2)[0], 255);
    EXPECT_EQ(at(got, W / 4, H / 2)[1], 0);
    EXPECT_EQ(at(got, 3 * W / 4, H / 2)[1], 255);
    EXPECT_EQ(at(got, 3 * W / 4, H / 2)[0], 0);

    // Opacity 0.5 goes through the normal blend pass: half the frame shows.
    ext.opacity = 0.5f;
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f, &ext), SF_Result_Success);
    got = apply(f, in);
    EXPECT_NEAR(at(got, W / 4, H / 2)[0], (255 + 20) / 2, 2);
    EXPECT_NEAR(at(got, W / 4, H / 2)[2], 200 / 2, 2);
}

// The same file does not load the movie again; a file of another form or
// none leaves the frame as it is.
TEST_F(Svga2, ReloadRulesAndMissingMovies) {
    const Image in = UniformFrame(W, H, 20, 40, 200, 255);
    _SF_Svga2FilterExtData ext{};
    strcpy(ext.svgaFile, movie().c_str());
    ext.opacity = 1;
    ext.loops = 1;
    const unsigned f = filterWith(ext);
    apply(f, in);
    auto* filter = dynamic_cast<SaffraFilter::Svga2Filter*>(this->filter(f));
    SaffraFilter::SVGA2* first = filter->movie();
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f, &ext), SF_Result_Success);
    apply(f, in);
    EXPECT_EQ(filter->movie(), first);

    const std::string other = (dir_ / "movie.json").string();
    std::ofstream(other) << "{\"not\":\"a movie\"}";
    strcpy(ext.svgaFile, other.c_str());
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f, &ext), SF_Result_Success);
    EXPECT_EQ(Compare(apply(f, in).px, in.px).max, 0);
    EXPECT_EQ(filter->movie(), nullptr);

    _SF_Svga2FilterExtData back{};
    ASSERT_EQ(SF_GetFilterExtData(ctx_, f, &back, 4), SF_Result_Success);
    EXPECT_STREQ(back.svgaFile, other.c_str());
}

// A description's placement becomes the parameters' defaults.
TEST_F(Svga2, DescriptionPlacementBecomesTheDefault) {
    const unsigned f = create("Svga2filter");
    setFloat(f, "ImageWidth", 321);
    std::vector<char> text(100000);
    ASSERT_EQ(SF_SaveFilterToData(ctx_, f, text.data(), int(text.size())), SF_Result_Success);
    const unsigned g = create("Svga2filter");
    ASSERT_EQ(SF_UpdateFilterFromData(ctx_, g, text.data()), SF_Result_Success);
    EXPECT_EQ(filter(g)->paramf("ImageWidth")->val, 321.0f);
    EXPECT_EQ(filter(g)->paramf("ImageWidth")->def, 321.0f);
}

}  // namespace

namespace {

// One texture as both input and output: the blend pass still shows half the
// frame under half the layer, and the texture it sampled for the frame is
// not the one it drew into (GL leaves such a loop's values undefined; this
// renderer happens to read each texel before writing it, so only the
// binding tells).
TEST_F(Svga2, OneTextureAsInputAndOutputIsNotSampledWhileDrawnInto) {
    const Image in = UniformFrame(W, H, 20, 40, 200, 255);
    _SF_Svga2FilterExtData ext{};
    strcpy(ext.svgaFile, movie().c_str());
    ext.opacity = 0.5f;
    ext.loops = 1;
    const unsigned f = filterWith(ext);
    engine_test::HostTexture t(W, H, GL_RGBA, in.px.data());
    _SF_Texture record = t.record();
    // Straight to the filter: the function interface puts the GL's bindings
    // back on its way out.
    ASSERT_EQ(filter(f)->applyRGBA(&record, &record, nullptr, nullptr), SF_Result_Success);
    GLint drawn = 0, sampled = 0;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                                          &drawn);
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &sampled);
    EXPECT_EQ(GLuint(drawn), record.textureID);
    EXPECT_NE(sampled, drawn);
    const Image got(W, H, t.read());
    EXPECT_NEAR(at(got, W / 4, H / 2)[0], (255 + 20) / 2, 2);
    EXPECT_NEAR(at(got, W / 4, H / 2)[2], 200 / 2, 2);
}

// An opacity that is no number is saved as 0: the description stays
// readable, and what follows it in the record comes back.
TEST_F(Svga2, AnOpacityThatIsNoNumberIsSavedAsZero) {
    _SF_Svga2FilterExtData ext{};
    strcpy(ext.svgaFile, "movie.a2m");
    ext.opacity = std::numeric_limits<float>::quiet_NaN();
    ext.loops = 3;
    ext.bIsHorizontalFlip = 1;
    const unsigned f = create("Svga2filter");
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f, &ext), SF_Result_Success);
    std::vector<char> text(100000);
    ASSERT_EQ(SF_SaveFilterToData(ctx_, f, text.data(), int(text.size())), SF_Result_Success);
    const unsigned g = create("Svga2filter");
    ASSERT_EQ(SF_UpdateFilterFromData(ctx_, g, text.data()), SF_Result_Success) << text.data();
    _SF_Svga2FilterExtData back{};
    ASSERT_EQ(SF_GetFilterExtData(ctx_, g, &back, sizeof back), SF_Result_Success);
    EXPECT_EQ(back.opacity, 0.0f);
    EXPECT_EQ(back.loops, 3);
    EXPECT_EQ(back.bIsHorizontalFlip, 1);
    EXPECT_STREQ(back.svgaFile, "movie.a2m");
}

// A file name that fills its whole field is kept as it came, and is read no
// further than its field: the description holds all of it.
TEST_F(Svga2, AFileNameFillingItsFieldIsKeptAsItCame) {
    _SF_Svga2FilterExtData ext{};
    memset(ext.svgaFile, 'a', sizeof ext.svgaFile);
    ext.opacity = 1;
    ext.loops = 7;
    const unsigned f = create("Svga2filter");
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f, &ext), SF_Result_Success);
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f, &ext), SF_Result_Success);
    _SF_Svga2FilterExtData back{};
    ASSERT_EQ(SF_GetFilterExtData(ctx_, f, &back, sizeof back), SF_Result_Success);
    EXPECT_EQ(memcmp(&back, &ext, sizeof ext), 0);
    std::vector<char> text(100000);
    ASSERT_EQ(SF_SaveFilterToData(ctx_, f, text.data(), int(text.size())), SF_Result_Success);
    EXPECT_NE(std::string(text.data()).find("\"" + std::string(256, 'a') + "\""), std::string::npos);
}

}  // namespace
