#pragma once
// A GL test with the beauty filters registered and one engine context,
// ended after each test.

#include "effects/beauty/BeautyFilters.h"
#include "effects/engine/SaffraFilter.h"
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
