// Every catalogue name of these filters creates through the flat
// interface, draws a few frames without a GL error and comes back from its
// JSON description unchanged (apart from its own uuid).
#include <cstddef>

#include "effects/catalogue/BlurFilters.h"
#include "effects/catalogue/ColourFilters.h"
#include "effects/catalogue/MultiFaceScene.h"
#include "effects/catalogue/MultiFaceSwapFilter.h"
#include "effects/catalogue/PaintFilter.h"
#include "effects/catalogue/PupilSwapFilter.h"
#include "effects/catalogue/SegmentScene.h"
#include "effects/catalogue/Svga2Filter.h"
#include "effects/catalogue/TTPTFaceSwapFilter.h"
#include "effects/catalogue/TrackPlaneAnimationFilter.h"
#include "effects/catalogue/TrackTextFilter.h"
#include "effects/catalogue/tests/CatalogueTestSupport.h"

using namespace catalogue_test;

namespace {

class CatalogueNames : public CatalogueTest {};

TEST_F(CatalogueNames, EveryNameCreatesAppliesAndRoundTrips) {
    const char* names[] = {
        "MaskBlurFilter",
        "MotionBlurFilter",
        "SpiralBlurFilter",
        "ZoomBlurFilter",
        "TranslationBlurFilter",
        "UnsharpMaskFilter",
        "SoftGlowFilter",
        "RobertsEdgeDetectionFilter",
        "SobelEdgeDetectionFilter",
        "SobelColorEdgeFilter",
        "SketchFilter",
        "ToonFilter",
        "SmoothToonFilter",
        "MaskLookUpTableFilter",
        "MattingBlendFilter",
        "NoiseTVFilter",
        "NV12toRGB",
        "RandNoiseFilter",
        "SelectiveColorFilter",
        "VignetteFilter",
        "MirrorFilter",
        "MirrorFilter0",
        "RippleFilter",
        "StretchDistortionFilter",
        "ZoomFilter",
        "PixellateFilter",
        "PixellatePositionFilter",
        "PolarPixellateFilter",
        "ShakeFilter",
        "RandomShakeFilter",
        "VibrationFilter",
        "PhantomFilter",
        "SoulBlendFilter",
        "SoulObeFilter",
        "SoulTrailFilter",
        "PaintFilter",
        "OVFaceLiftingOptFilter",
        "Svga2filter",
        "PupilSwapFilter",
        "MultiFaceSwapFilter",
        "TTPTFaceSwapFilter",
        "TrackPlaneAnimationFilter",
        "Text2dFilter",
        "TrackTextFilter",
    };
    const Image in = GradientFrame(32, 24);
    auto withoutUuid = [](const std::string& json) {
        rapidjson::Document d;
        d.Parse(json.c_str());
        if (d.IsObject()) d.RemoveMember("uuid");
        return d;
    };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const unsigned f = create(name);
        ASSERT_NE(f, 0u);
        Image debug;
        apply(f, in, nullptr, &debug);
        now_ += 40;
        apply(f, in);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        std::vector<char> text(200000), again(200000);
        ASSERT_EQ(SF_SaveFilterToData(ctx_, f, text.data(), int(text.size())), SF_Result_Success);
        const unsigned g = create(name);
        ASSERT_EQ(SF_UpdateFilterFromData(ctx_, g, text.data()), SF_Result_Success);
        ASSERT_EQ(SF_SaveFilterToData(ctx_, g, again.data(), int(again.size())), SF_Result_Success);
        EXPECT_TRUE(withoutUuid(text.data()) == withoutUuid(again.data())) << text.data() << "\n" << again.data();
        EXPECT_EQ(SF_DestroyFilter(ctx_, f), SF_Result_Success);
        EXPECT_EQ(SF_DestroyFilter(ctx_, g), SF_Result_Success);
    }
}

// Every caller reads a filter's record into one of the record's own type:
// the record comes out whole whatever size is named, and nothing is written
// past it.
TEST_F(CatalogueNames, ARecordComesOutWholeWhateverTheSizeNamed) {
    using namespace SaffraFilter;
    const struct {
        const char* type;
        size_t record;
    } cases[] = {
        {"MultiFaceSwapFilter", sizeof(MultiFaceSwapExtData)},
        {"TrackTextFilter", sizeof(_SF_TrackTextFilterExtData)},
        {"PaintFilter", sizeof(PaintExtData)},
        {"TrackPlaneAnimationFilter", sizeof(_SF_TrackPlaneAnimationFilterExtData)},
        {"TTPTFaceSwapFilter", sizeof(TTPTFaceSwapExtData)},
        {"PupilSwapFilter", sizeof(PupilSwapExtData)},
        {"SoftGlowFilter", sizeof(SoftGlowExtData)},
        {"MattingBlendFilter", sizeof(_SF_MattingBlendFilterExtData)},
        {"MaskLookUpTableFilter", sizeof(MaskLookUpTableExtData)},
        {"NoiseTVFilter", sizeof(NoiseTVExtData)},
        {"Svga2filter", sizeof(_SF_Svga2FilterExtData)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const unsigned id = create(c.type);
        std::vector<uint8_t> whole(c.record, 0x5A);
        ASSERT_EQ(SF_GetFilterExtData(ctx_, id, whole.data(), unsigned(c.record)), SF_Result_Success);
        for (unsigned named : {0u, 8u}) {
            std::vector<uint8_t> buffer(c.record + 16, 0xAB);
            ASSERT_EQ(SF_GetFilterExtData(ctx_, id, buffer.data(), named), SF_Result_Success);
            EXPECT_EQ(memcmp(buffer.data(), whole.data(), c.record), 0) << named;
            EXPECT_EQ(std::count(buffer.begin() + c.record, buffer.end(), uint8_t(0xAB)), 16) << named;
        }
        EXPECT_EQ(SF_DestroyFilter(ctx_, id), SF_Result_Success);
    }
}

// A description of another filter type is refused, and the answer says so:
// its "ext_data" is not taken either, so the settings stay as they were.
TEST_F(CatalogueNames, ADescriptionOfAnotherTypeIsRefusedWithItsSettings) {
    using namespace SaffraFilter;
    const struct {
        const char* type;
        const char* json;
        size_t modeOffset;
    } cases[] = {
        {"SoftGlowFilter", R"({"type": "CopyFilter", "ext_data": {"LUTPath": "x.png", "blendMode": 2}})",
         offsetof(SoftGlowExtData, blendMode)},
        {"NoiseTVFilter", R"({"type": "CopyFilter", "ext_data": {"noisePngPath": "x.png", "noiseMode": 2}})",
         offsetof(NoiseTVExtData, noiseMode)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const unsigned id = create(c.type);
        std::vector<uint8_t> before(1028), after(1028);
        ASSERT_EQ(SF_GetFilterExtData(ctx_, id, before.data(), 1028), SF_Result_Success);
        EXPECT_EQ(SF_UpdateFilterFromData(ctx_, id, c.json), SF_Result_FilterTypeMismatch);
        ASSERT_EQ(SF_GetFilterExtData(ctx_, id, after.data(), 1028), SF_Result_Success);
        EXPECT_EQ(after, before);
        uint32_t mode = 7;
        memcpy(&mode, after.data() + c.modeOffset, sizeof mode);
        EXPECT_EQ(mode, 0u);
    }
}

TEST_F(CatalogueNames, ASceneRecordComesOutWholeWhateverTheSizeNamed) {
    using namespace SaffraFilter;
    SegmentScene segment;
    MultiFaceScene multiFace;
    const struct {
        const char* name;
        BaseScene* scene;
        size_t record;
    } cases[] = {
        {"SegmentScene", &segment, sizeof(SegmentSceneExtData)},
        {"MultiFaceScene", &multiFace, sizeof(MultiFaceSceneExtData)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> whole(c.record, 0x5A);
        c.scene->extData(whole.data(), uint32_t(c.record));
        for (uint32_t named : {0u, 8u}) {
            std::vector<uint8_t> buffer(c.record + 16, 0xAB);
            c.scene->extData(buffer.data(), named);
            EXPECT_EQ(memcmp(buffer.data(), whole.data(), c.record), 0) << named;
            EXPECT_EQ(std::count(buffer.begin() + c.record, buffer.end(), uint8_t(0xAB)), 16) << named;
        }
    }
}

}  // namespace
