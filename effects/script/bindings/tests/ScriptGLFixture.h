#pragma once
// What the binding tests share: a script state on a real GL context with the
// math classes and the engine's records, the test's context object as the
// global `ctx`, optionally a package folder (`package_dir`, the script's only
// root), a prelude run first, and the kept log lines printed when a test
// fails. Objects a script made go with the context at the end of each test.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "effects/render/Context.h"
#include "effects/render/tests/GLTest.h"
#include "effects/script/core/LuaBinding.h"
#include "effects/script/core/LuaSandbox.h"
#include "effects/script/core/LuaWrapper.h"
#include "effects/script/core/tests/ScriptTestSupport.h"
#include "effects/script/math/MathBindings.h"
#include "effects/script/scripted/EngineRecords.h"
#include "testing/TempDir.h"

namespace SaffraFilter::LuaCpp::testing {

class ScriptGLTest : public effects_test::LoggingGLTest {
protected:
    explicit ScriptGLTest(const char* dirName = "orvane-script") : dir_(dirName) {}

    // Call from SetUp once the package folder holds what the scripts read.
    void startScript(const char* prelude, bool withPackage = true) {
        InstallMathClasses();
        wrapper_ = std::make_unique<luaWrapper>();
        L = wrapper_->getRaw();
        ASSERT_NE(L, nullptr);
        RegisterEngineRecords(L);
        if (withPackage) AddScriptRoot(L, dir_.path().string());
        objPush(L, &ctx_);
        lua_setglobal(L, "ctx");
        if (withPackage) {
            lua_pushstring(L, dir_.path().c_str());
            lua_setglobal(L, "package_dir");
        }
        ASSERT_EQ(runError(L, prelude), "");
    }
    void TearDown() override {
        if (HasFailure())
            for (const std::string& line : lines_) std::printf("log: %s\n", line.c_str());
        wrapper_.reset();
        ctx_.destroyAllObjects();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        LoggingGLTest::TearDown();
    }
    void expectRows(const std::vector<Case>& rows) {
        for (const Case& c : rows) EXPECT_EQ(eval(L, c.code), c.expected) << c.code;
    }
    // The RGBA bytes of a w×h region of a GL texture, from its corner.
    static std::vector<unsigned char> texels(GLuint texture, int w, int h, int x = 0, int y = 0) {
        GLuint fbo = 0;
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        std::vector<unsigned char> px(size_t(w) * size_t(h) * 4);
        glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo);
        return px;
    }

    orvane::testing::TempDir dir_;
    Context ctx_;
    std::unique_ptr<luaWrapper> wrapper_;
    lua_State* L = nullptr;
};

}  // namespace SaffraFilter::LuaCpp::testing
