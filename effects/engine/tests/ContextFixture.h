#pragma once
// A GL test with one engine context on an injected clock, the recording
// scene registered; the context (and with it the engine) ends after each
// test.

#include "effects/engine/GraphicsEngine.h"
#include "effects/engine/SaffraFilter.h"
#include "effects/engine/tests/EngineTestSupport.h"
#include "effects/foundation/Utils.h"
#include "effects/render/Context.h"
#include "effects/render/tests/GLTest.h"

namespace engine_test {

class ContextFixture : public effects_test::GLTest {
protected:
    void SetUp() override {
        effects_test::GLTest::SetUp();
        SaffraFilter::SetCurrentTimeSource([this] { return now; });
        ASSERT_EQ(SF_CreateContext(&ctx), SF_Result_Success);
        context = SaffraFilter::GetGraphicsEngine()->getContext(ctx);
        SaffraFilter::GetGraphicsEngine()->registerScene("NamedScene", &NamedScene::create, &NamedScene::destroy);
        rendered().clear();
    }
    void TearDown() override {
        if (SaffraFilter::GetGraphicsEngine()) {
            EXPECT_EQ(SF_DestroyContext(ctx), SF_Result_Success);
        }
        EXPECT_EQ(SaffraFilter::GetGraphicsEngine(), nullptr);
        SaffraFilter::SetCurrentTimeSource(nullptr);
        effects_test::GLTest::TearDown();
    }

    uint64_t now = 1000000;
    unsigned ctx = 0;
    SaffraFilter::Context* context = nullptr;
};

}  // namespace engine_test
