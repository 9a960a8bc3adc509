// Our EGL contexts on a thread where the window system's GL (GLX, as a
// toolkit's GL widgets use it on the GUI thread) has a context current: a
// scope of ours must draw in its own context, leave the toolkit's state
// alone, and hand the toolkit its context back with its drawable.
#include "platform/opengl/GLContext.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <GL/glx.h>

#include <array>

#include "platform/capture/tests/XvfbServer.h"

using platform::GLContext;
using platform::GLContextCurrent;
using platform::GLFramebuffer;
using platform::GLProfile;

namespace {

class WindowSystemContext : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server_.valid()) GTEST_SKIP() << "Xvfb is not available";
        display_ = XOpenDisplay(server_.display().c_str());
        ASSERT_NE(display_, nullptr);
        int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, None};
        XVisualInfo* visual = glXChooseVisual(display_, DefaultScreen(display_), attributes);
        ASSERT_NE(visual, nullptr);
        glx_ = glXCreateContext(display_, visual, nullptr, True);
        XFree(visual);
        ASSERT_NE(glx_, nullptr);
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 64, 64, 0, 0, 0);
        ASSERT_TRUE(glXMakeCurrent(display_, window_, glx_));
        // The toolkit's own state, which our drawing must not touch.
        glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
    }
    void TearDown() override {
        if (!display_) return;
        glXMakeCurrent(display_, None, nullptr);
        if (glx_) glXDestroyContext(display_, glx_);
        if (window_) XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }

    // The toolkit's context is current again, on its window, with its state.
    void expectToolkitContextBack() {
        EXPECT_EQ(glXGetCurrentContext(), glx_);
        EXPECT_EQ(glXGetCurrentDrawable(), window_);
        std::array<float, 4> clear{};
        glGetFloatv(GL_COLOR_CLEAR_VALUE, clear.data());
        EXPECT_FLOAT_EQ(clear[0], 0.25f);
        EXPECT_FLOAT_EQ(clear[1], 0.5f);
        EXPECT_FLOAT_EQ(clear[2], 0.75f);
    }

    XvfbServer server_{"320x240x24"};
    Display* display_ = nullptr;
    GLXContext glx_ = nullptr;
    Window window_ = 0;
};

TEST_F(WindowSystemContext, CreatingOneOfOursLeavesTheToolkitsCurrent) {
    auto ctx = GLContext::create(GLProfile::Core32);
    ASSERT_TRUE(ctx) << GLContext::lastError();
    EXPECT_GE(ctx->majorVersion(), 3);
    expectToolkitContextBack();
}

TEST_F(WindowSystemContext, AScopeDrawsInOursAndGivesTheToolkitsBack) {
    auto ctx = GLContext::create(GLProfile::Compatibility);
    ASSERT_TRUE(ctx) << GLContext::lastError();
    {
        GLContextCurrent scope(*ctx);
        ASSERT_TRUE(scope.ok());
        EXPECT_TRUE(ctx->isCurrent());
        EXPECT_EQ(GLContext::current(), ctx.get());
        EXPECT_EQ(glXGetCurrentContext(), nullptr);
        {
            // Nested: nothing more to put aside.
            GLContextCurrent inner(*ctx);
            EXPECT_TRUE(inner.ok());
        }
        EXPECT_TRUE(ctx->isCurrent());
        GLFramebuffer fbo(8, 8);
        ASSERT_TRUE(fbo.valid());
        glClearColor(1, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        const auto rgba = fbo.readPixels();
        ASSERT_EQ(rgba.size(), 8u * 8u * 4u);
        EXPECT_EQ(rgba[0], 255);
        EXPECT_EQ(rgba[1], 0);
        EXPECT_EQ(rgba[2], 0);
    }
    EXPECT_FALSE(ctx->isCurrent());
    EXPECT_EQ(GLContext::current(), nullptr);
    expectToolkitContextBack();
}

}  // namespace
