// How often a shader filter sets the viewport and switches blending off in
// one frame: once before its passes, however many passes it draws. The
// program's own glViewport and glDisable count the calls and hand them on
// to the GL library.
#include <cstring>

#include "effects/catalogue/BlurFilters.h"
#include "effects/catalogue/ColourFilters.h"
#include "effects/catalogue/tests/StateCallCount.h"

using namespace catalogue_test;

namespace {

constexpr int W = 64, H = 48;

class PassStateCalls : public CatalogueTest {
protected:
    // A 64 x 64 colour table mapping every colour to itself.
    std::string identityTable() {
        Image t(64, 64);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                uint8_t* p = &t.px[(size_t(y) * 64 + x) * 4];
                p[0] = toByte((x % 16) / 15.0), p[1] = toByte((y % 16) / 15.0);
                p[2] = toByte(((y / 16) * 4 + x / 16) / 15.0), p[3] = 255;
            }
        const std::string path = (dir_ / "table.png").string();
        EXPECT_TRUE(SaffraFilter::SavePng(path.c_str(), t.px.data(), 64, 64, SF_PIXEL_FORMAT_RGBA));
        return path;
    }
    // The filter's calls in a frame that draws its passes: the output
    // differs from the input.
    StateCalls countFrame(unsigned id) {
        const Image frame = GradientFrame(W, H);
        Image drawn;
        const StateCalls calls = CountFrame(context(), filter(id), frame, nullptr, &drawn);
        EXPECT_GT(Compare(drawn.px, frame.px).max, 0) << "the frame was only copied";
        return calls;
    }
};

// Filters of several passes, each drawn at the output's size (one-pass
// motion blur among them for comparison), and the half-size pair of the
// mask blur, whose copy to the output the context draws itself.
TEST_F(PassStateCalls, AFilterOfSeveralPassesSetsViewportAndBlendingOnce) {
    const std::string table = identityTable();
    const std::string noise = (dir_ / "noise.png").string();
    ASSERT_TRUE(SaffraFilter::SavePng(noise.c_str(), GradientFrame(16, 16).px.data(), 16, 16, SF_PIXEL_FORMAT_RGBA));
    const struct {
        const char* type;
        int passes;
    } cases[] = {
        {"MotionBlurFilter", 1},         {"SpiralBlurFilter", 2}, {"TranslationBlurFilter", 2},
        {"UnsharpMaskFilter", 3},        {"SoftGlowFilter", 4},   {"RobertsEdgeDetectionFilter", 2},
        {"SobelEdgeDetectionFilter", 2}, {"SketchFilter", 2},     {"ToonFilter", 2},
        {"SmoothToonFilter", 4},         {"NoiseTVFilter", 2},
    };
    for (const auto& c : cases) {
        const unsigned id = create(c.type);
        if (std::strcmp(c.type, "SoftGlowFilter") == 0) {
            SaffraFilter::SoftGlowExtData ext{};
            strcpy(ext.LUTPath, table.c_str());
            ASSERT_EQ(SF_SetFilterExtData(ctx_, id, &ext), SF_Result_Success);
        }
        if (std::strcmp(c.type, "NoiseTVFilter") == 0) {
            SaffraFilter::NoiseTVExtData ext{};
            strcpy(ext.noisePngPath, noise.c_str());
            ASSERT_EQ(SF_SetFilterExtData(ctx_, id, &ext), SF_Result_Success);
        }
        const StateCalls calls = countFrame(id);
        EXPECT_EQ(calls.viewports, 1) << c.type << ", " << c.passes << " passes";
        EXPECT_EQ(calls.blendOffs, 1) << c.type << ", " << c.passes << " passes";
    }
    const unsigned mask = create("MaskBlurFilter");
    const StateCalls calls = countFrame(mask);
    EXPECT_EQ(calls.viewports, 2) << "half size once, then the context's copy";
    EXPECT_EQ(calls.blendOffs, 2) << "once, then the context's copy";
}

}  // namespace
