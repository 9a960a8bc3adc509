#pragma once
// A compatibility-profile GL context current for each test of a suite.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "effects/foundation/Log.h"

#include "effects/render/Context.h"
#include "effects/render/Texture.h"
#include "platform/opengl/GLContext.h"

namespace effects_test {

class GLTest : public testing::Test {
protected:
    static void SetUpTestSuite() { context_ = platform::GLContext::create(platform::GLProfile::Compatibility); }
    static void TearDownTestSuite() { context_.reset(); }
    void SetUp() override {
        ASSERT_TRUE(context_) << platform::GLContext::lastError();
        current_ = std::make_unique<platform::GLContextCurrent>(*context_);
        ASSERT_TRUE(current_->ok());
    }
    void TearDown() override {
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        current_.reset();
    }

    static inline std::shared_ptr<platform::GLContext> context_;
    std::unique_ptr<platform::GLContextCurrent> current_;
};

// A GLTest that keeps the effects log lines of each test.
class LoggingGLTest : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        active() = &lines_;
        SaffraFilter::SetLogCallback(&keep);
    }
    void TearDown() override {
        SaffraFilter::SetLogCallback(nullptr);
        active() = nullptr;
        GLTest::TearDown();
    }
    // How many kept lines contain the text.
    size_t logged(const std::string& text) const {
        return size_t(std::count_if(lines_.begin(), lines_.end(),
                                    [&](const std::string& l) { return l.find(text) != std::string::npos; }));
    }
    std::vector<std::string> lines_;

private:
    static std::vector<std::string>*& active() {
        static std::vector<std::string>* lines = nullptr;
        return lines;
    }
    static void keep(const char* line) {
        if (active()) active()->push_back(line);
    }
};

// The texture's pixels as RGBA bytes, read through the context's framebuffer.
inline std::vector<uint8_t> readBack(SaffraFilter::Context& ctx, SaffraFilter::Texture& t) {
    std::vector<uint8_t> out(size_t(t.width()) * t.height() * 4);
    EXPECT_TRUE(t.copyTexToMemry(out.data(), ctx.sharedFrameBufferID(), SF_PIXEL_FORMAT_RGBA));
    return out;
}

// The font the text tests draw with.
inline const char* kTestFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

}  // namespace effects_test
