#pragma once
// A GL context, an engine context and a world whose resource directory is a
// temporary folder holding the shader descriptions of the scene tests.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "effects/foundation/Log.h"
#include "effects/render/Context.h"
#include "effects/render/tests/GLTest.h"
#include "effects/scene/World.h"
#include "testing/TempDir.h"

namespace scene_test {

// A vertex stage shared by the descriptions: world-view-projection of aPosition.
inline const char* kPlainVertex =
    "attribute vec3 aPosition; uniform mat4 uMVP;\n"
    "void main() { gl_Position = uMVP * vec4(aPosition, 1.0); }";

// A flat colour pass (uColor), required from a module of the shader folder.
inline const char* kUnlitDescription = R"(local common = require("common")
return { { vs = common.vs, fs = "uniform vec4 uColor; void main() { gl_FragColor = uColor; }" } }
)";

// Skinning with a palette of three rows per bone and up to four bones per
// vertex: skin(p) is the skinned position of p.
#define SCENE_TEST_SKINNING                                                                               \
    "attribute vec4 aBlendIndex; attribute vec4 aBlendWeight; uniform vec4 uBones[24];\n"                 \
    "vec3 skin(vec4 p) {\n"                                                                               \
    "  vec3 r = vec3(0.0);\n"                                                                             \
    "  for (int i = 0; i < 4; ++i) {\n"                                                                   \
    "    int b = int(aBlendIndex[i]) * 3;\n"                                                              \
    "    r += aBlendWeight[i] * vec3(dot(uBones[b], p), dot(uBones[b + 1], p), dot(uBones[b + 2], p));\n" \
    "  }\n"                                                                                               \
    "  return r;\n"                                                                                       \
    "}\n"

inline const char* kSkinnedDescription =
    "return { { vs = [[" SCENE_TEST_SKINNING
    "attribute vec3 aPosition; uniform mat4 uViewProjectionMatrix;\n"
    "void main() { gl_Position = uViewProjectionMatrix * vec4(skin(vec4(aPosition, "
    "1.0)), 1.0); }]],\n"
    "fs = \"uniform vec4 uColor; void main() { gl_FragColor = uColor; }\" } }\n";

class LogLines {
public:
    LogLines() {
        lines().clear();
        SaffraFilter::SetLogCallback(&LogLines::take);
    }
    ~LogLines() { SaffraFilter::SetLogCallback(nullptr); }
    size_t count(const std::string& text) const {
        std::lock_guard<std::mutex> lock(mutex());
        size_t n = 0;
        for (const auto& l : lines()) n += l.find(text) != std::string::npos;
        return n;
    }

private:
    static void take(const char* line) {
        std::lock_guard<std::mutex> lock(mutex());
        lines().push_back(line);
    }
    static std::vector<std::string>& lines() {
        static std::vector<std::string> l;
        return l;
    }
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
};

class SceneGLTest : public effects_test::GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        ctx_ = std::make_unique<SaffraFilter::Context>();
        dir_.write("shader/common.lua", std::string("return { vs = [[") + kPlainVertex + "]] }\n");
        dir_.write("shader/Unlit.shader.lua", kUnlitDescription);
        dir_.write("shader/Skinned.shader.lua", kSkinnedDescription);
        world_ = SaffraFilter::World::Create(ctx_.get());
        SaffraFilter::Resources::SetResourceDir(dir_.path().c_str());
    }
    void TearDown() override {
        SaffraFilter::World::Destroy(world_);
        ctx_.reset();
        GLTest::TearDown();
    }
    void writeShader(const std::string& name, const std::string& text) { dir_.write("shader/" + name, text); }

    orvane::testing::TempDir dir_{"orvane-scene"};
    std::unique_ptr<SaffraFilter::Context> ctx_;
    SaffraFilter::World* world_ = nullptr;
};

}  // namespace scene_test
