// The beauty filter on camera frames, through the real effects engine on a
// headless GL context: one context and filter for every frame, the texture
// records the engine is given, the parameter clamping, and a noisy skin
// picture coming out smoother.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "app/bridge/OVBeautyComponent.h"
#include "effects/engine/BaseFilter.h"
#include "effects/engine/ContextEffects.h"
#include "effects/engine/Effect.h"
#include "effects/engine/GraphicsEngine.h"
#include "effects/engine/SaffraFilter.h"
#include "effects/engine/tests/EngineTestSupport.h"
#include "effects/foundation/tests/ZipFixture.h"
#include "effects/render/Context.h"
#include "effects/render/tests/GLTest.h"
#include "testing/TempDir.h"

using engine_test::HostTexture;

namespace {

constexpr int W = 128, H = 96;

// Skin tone with noise, in the byte order the camera hands over (blue first).
std::vector<uint8_t> noisySkin() {
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 8.0);
    std::vector<uint8_t> px(size_t(W) * H * 4);
    auto clamp = [](double v) { return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0)); };
    for (size_t i = 0; i < px.size(); i += 4) {
        px[i] = clamp(146 + noise(rng));
        px[i + 1] = clamp(172 + noise(rng));
        px[i + 2] = clamp(222 + noise(rng));
        px[i + 3] = 255;
    }
    return px;
}

double greenVariance(const std::vector<uint8_t>& px) {
    double sum = 0, sq = 0, n = 0;
    for (int y = 8; y < H - 8; ++y)
        for (int x = 8; x < W - 8; ++x) {
            const double g = px[(size_t(y) * W + x) * 4 + 1];
            sum += g;
            sq += g * g;
            ++n;
        }
    return sq / n - (sum / n) * (sum / n);
}

class BeautyComponent : public effects_test::GLTest {
protected:
    float opacity(const OVBeautyComponent& c) {
        _SF_Param* p = nullptr;
        EXPECT_EQ(SF_GetFilterParamData(c.sfContext(), c.beautyEffect(), "Opacity", &p), SF_Result_Success);
        return p ? static_cast<_SF_Paramf*>(p->data)->val : -1;
    }
};

TEST_F(BeautyComponent, FirstFrameMakesTheFilterThatEveryLaterFrameUses) {
    platform::CVPixelBufferRef buffer;
    ASSERT_EQ(platform::CVPixelBuffer::create(W, H, platform::kCVPixelFormatType_32BGRA, &buffer), 0);
    const auto skin = noisySkin();
    HostTexture in(W, H, GL_RGBA, skin.data()), out(W, H, GL_RGBA, nullptr);
    {
        auto pre = OVBeautyPreprocessor::preprocessorWithVideoCaptureFrameDataType(1);
        EXPECT_EQ(pre->needVoltaneVideoCaptureFrameDataType(), 1);
        EXPECT_EQ(pre->onVideoCaptureFrame(nullptr, buffer), buffer);  // pixel-buffer frames pass unchanged
        auto& c = pre->beautyComponent();
        EXPECT_FALSE(c.setContext());
        EXPECT_EQ(SaffraFilter::GetGraphicsEngine(), nullptr);

        EXPECT_TRUE(pre->onVideoCaptureFrame(nullptr, buffer, in.id, out.id, GL_RGBA, GL_TEXTURE_2D, W, H));
        ASSERT_TRUE(c.setContext());
        const unsigned context = c.sfContext(), filter = c.beautyEffect();
        EXPECT_NE(context, 0u);
        EXPECT_NE(filter, 0u);
        EXPECT_FLOAT_EQ(opacity(c), 0.9f);
        EXPECT_LT(greenVariance(out.read()), 0.85 * greenVariance(skin));

        EXPECT_TRUE(pre->onVideoCaptureFrame(nullptr, buffer, in.id, out.id, GL_RGBA, GL_TEXTURE_2D, W, H));
        EXPECT_EQ(c.sfContext(), context);
        EXPECT_EQ(c.beautyEffect(), filter);
        EXPECT_EQ(c.inputTexture().textureID, in.id);
        EXPECT_EQ(c.inputTexture().target, 3553u);
        EXPECT_EQ(c.outputTexture().textureID, out.id);
        EXPECT_EQ(c.outputTexture().width, W);
        EXPECT_EQ(c.outputTexture().format, unsigned(GL_RGBA));
    }
    // The component took its context with it: the engine has none left.
    EXPECT_EQ(SaffraFilter::GetGraphicsEngine(), nullptr);
}

// The filter works texture to texture: a frame handed over without a pixel
// buffer is still filtered, with no image address for the engine.
TEST_F(BeautyComponent, ATextureFrameWithoutAPixelBufferIsStillFiltered) {
    const auto skin = noisySkin();
    HostTexture in(W, H, GL_RGBA, skin.data()), out(W, H, GL_RGBA, nullptr);
    OVBeautyComponent c;
    c.processFrame(nullptr, platform::CVPixelBufferRef(), in.id, out.id, GL_RGBA, GL_TEXTURE_2D, W, H);
    ASSERT_TRUE(c.setContext());
    EXPECT_NE(c.beautyEffect(), 0u);
    EXPECT_LT(greenVariance(out.read()), 0.85 * greenVariance(skin));
}

TEST_F(BeautyComponent, ParametersAreClampedIntoTheFiltersRange) {
    platform::CVPixelBufferRef buffer;
    ASSERT_EQ(platform::CVPixelBuffer::create(W, H, platform::kCVPixelFormatType_32BGRA, &buffer), 0);
    HostTexture in(W, H, GL_RGBA, noisySkin().data()), out(W, H, GL_RGBA, nullptr);
    OVBeautyComponent c;
    c.processFrame(nullptr, buffer, in.id, out.id, GL_RGBA, GL_TEXTURE_2D, W, H);
    struct Case {
        float asked, stored;
    };
    for (const Case& k : {Case{5.0f, 1.0f}, Case{0.0f, 0.1f}, Case{0.5f, 0.5f}}) {
        EXPECT_EQ(OVBeautyComponent::SetFilterFloatPara(c.sfContext(), c.beautyEffect(), "Opacity", k.asked), 0);
        EXPECT_FLOAT_EQ(opacity(c), k.stored) << k.asked;
    }
    // The filter has no "Intensity": that half fails, and so does the pair.
    EXPECT_EQ(OVBeautyComponent::SetFilterFloatPara(c.sfContext(), c.beautyEffect(), "Intensity", 0.5f), 1);
    EXPECT_EQ(OVBeautyComponent::SetBeautyParameters(c.sfContext(), c.beautyEffect(), 0.3f, 0.3f), 1);
    EXPECT_FLOAT_EQ(opacity(c), 0.3f);
}

// The program's effects component starts the engine with its whole
// catalogue: an effect package naming a filter of any family of it is made
// on the next camera frame and applied after the beauty filter.
TEST_F(BeautyComponent, EffectPackagesOfEveryFamilyOfTheCatalogueApply) {
    platform::CVPixelBufferRef buffer;
    ASSERT_EQ(platform::CVPixelBuffer::create(W, H, platform::kCVPixelFormatType_32BGRA, &buffer), 0);
    const auto skin = noisySkin();
    HostTexture in(W, H, GL_RGBA, skin.data()), out(W, H, GL_RGBA, nullptr);
    orvane::testing::TempDir dir;
    const char* script = R"(
function applyRGBA(context, filter, frame, input, output)
  context:bindFBO(output)
  context:setClearColor(1, 0, 0, 1)
  context:clearColorBuffer()
  return 0
end
)";
    const struct {
        const char* family;
        const char* filter;
        const char* extData;
    } cases[] = {
        {"beauty", "BigHeadFilter", ""},
        {"face", "Face2dMaskFilter", ""},
        {"catalogue", "PaintFilter", ""},
        {"image effect", "LookUpTable3DFilter", ""},
        {"2D", "Svga2filter", ""},
        {"3D", "Face3dMeshFilter", ""},
        {"particles", "ScreenParticleFilter", ""},
        {"game", "GameFoodFilter", ""},
        {"node graph", "CustomGraphics", ""},
        {"scripted", "CustomLuaFilter", R"(,"ext_data":{"luaScriptName":"red.lua"})"},
    };
    OVBeautyComponent c;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.family);
        const std::string zip = (dir.path() / (std::string(k.filter) + ".zip")).string();
        const std::string doc =
            std::string(R"({"version":9,"duration":100000,"filter_count":1,"filter_list":[{"type":")") + k.filter +
            "\"" + k.extData + "}]}";
        ASSERT_TRUE(effects_test::writeZip(zip, {{"effect0.sfeffect", doc}, {"red.lua", script}}));
        c.setEffectPackage(zip);
        c.processFrame(nullptr, buffer, in.id, out.id, GL_RGBA, GL_TEXTURE_2D, W, H);
        ASSERT_NE(c.packageEffect(), 0u);
        SaffraFilter::Context* context = SaffraFilter::GetGraphicsEngine()->getContext(c.sfContext());
        SaffraFilter::Effect* effect = SaffraFilter::GetContextEffect(context, c.packageEffect());
        ASSERT_NE(effect, nullptr);
        ASSERT_EQ(effect->filterCount(), 1u);
        SaffraFilter::BaseFilter* filter = context->getFilter(effect->filter(0));
        ASSERT_NE(filter, nullptr);
        EXPECT_STREQ(filter->type(), k.filter);
        EXPECT_EQ(c.packageEffectResult(), SF_Result_Success);
    }
    // The scripted filter's frame: painted red over the beauty filter's.
    const auto px = out.read();
    EXPECT_EQ(px[0], 255);
    EXPECT_EQ(px[1], 0);
    c.setEffectPackage("");
    c.processFrame(nullptr, buffer, in.id, out.id, GL_RGBA, GL_TEXTURE_2D, W, H);
    EXPECT_EQ(c.packageEffect(), 0u);
    EXPECT_LT(greenVariance(out.read()), 0.85 * greenVariance(skin));
    EXPECT_NE(out.read()[1], 0);
}

}  // namespace
