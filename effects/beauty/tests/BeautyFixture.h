#pragma once
// A GL test with the beauty filters registered and one engine context,
// ended after each test.

#include <cstdint>
#include <utility>
#include <vector>

#include "effects/beauty/BeautyFilters.h"
#include "effects/engine/SaffraFilter.h"
#include "effects/engine/tests/EngineTestSupport.h"
#include "effects/render/ShaderPasses.h"
#include "effects/render/tests/GLTest.h"

namespace beauty_test {

class BeautyContext : public effects_test::GLTest {
protected:
    void SetUp() override {
        effects_test::GLTest::SetUp();
        SaffraFilter::RegisterBeautyFilters();
        ASSERT_EQ(SF_CreateContext(&ctx), SF_Result_Success);
    }
    void TearDown() override {
        EXPECT_EQ(SF_DestroyContext(ctx), SF_Result_Success);
        effects_test::GLTest::TearDown();
    }
    // Applies filter f to `frame` once from a separate input and once with
    // the input as its own output; gives both pictures.
    std::pair<std::vector<uint8_t>, std::vector<uint8_t>> separateAndInPlace(unsigned f,
                                                                             const std::vector<uint8_t>& frame,
                                                                             int width, int height,
                                                                             _SF_FrameData* data) {
        engine_test::HostTexture in(width, height, GL_RGBA, frame.data()), out(width, height, GL_RGBA, nullptr);
        _SF_Texture i = in.record(), o = out.record();
        EXPECT_EQ(SF_ApplyFilterRGBA(ctx, f, &i, &o, nullptr, data), SF_Result_Success);
        engine_test::HostTexture both(width, height, GL_RGBA, frame.data());
        _SF_Texture b = both.record();
        EXPECT_EQ(SF_ApplyFilterRGBA(ctx, f, &b, &b, nullptr, data), SF_Result_Success);
        return {out.read(), both.read()};
    }
    unsigned ctx = 0;
};

// While it lives, the named catalogue pass does not compile in contexts
// that build it from now on.
class BrokenPass {
public:
    explicit BrokenPass(const char* name) : name_(name), saved_(*SaffraFilter::FindShaderPass(name)) {
        SaffraFilter::ProvideShaderPassSource(name, "not a shader", "not a shader");
    }
    ~BrokenPass() { SaffraFilter::ProvideShaderPassSource(name_, saved_.vertex, saved_.fragment); }
    BrokenPass(const BrokenPass&) = delete;
    BrokenPass& operator=(const BrokenPass&) = delete;

private:
    const char* name_;
    SaffraFilter::ShaderPassSource saved_;
};

}  // namespace beauty_test
