// Shader descriptions (Lua), the shader cache and keyword variants, and
// materials with their uniform upload.

#include <gtest/gtest.h>

#include <filesystem>

#include <climits>
#include <cstring>

#include "effects/render/Program.h"
#include "effects/render/Texture.h"
#include "effects/scene/Material.h"
#include "effects/scene/Shader.h"
#include "effects/scene/TextureWrapper.h"
#include "effects/scene/tests/SceneTestSupport.h"

namespace SaffraFilter {
namespace {

using scene_test::kPlainVertex;
using scene_test::LogLines;

class ShaderTest : public scene_test::SceneGLTest {
protected:
    // A description of passes with the given render-state tables ("" for none).
    std::string passes(const std::vector<std::string>& states) {
        std::string text = "return {\n";
        for (const std::string& rs : states) {
            text += std::string("{ vs = [[") + kPlainVertex + "]], fs = [[void main() { gl_FragColor = vec4(1.0); }]]";
            if (!rs.empty()) text += ", rs = " + rs;
            text += " },\n";
        }
        return text + "}\n";
    }
};

TEST_F(ShaderTest, APassWithoutStatesTakesTheDefaultsAndCompiles) {
    writeShader("Plain.shader.lua", passes({""}));
    Shader* s = Shader::Find("Plain", {});
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->getPassCount(), 1);
    const Shader::Pass& p = s->passes()[0];
    EXPECT_EQ(p.Cull, 1029);
    EXPECT_EQ(p.ZTest, 515);
    EXPECT_EQ(p.ZWrite, 1);
    EXPECT_EQ(p.Blend, 0);
    EXPECT_EQ(p.SrcBlendMode, 770);
    EXPECT_EQ(p.DstBlendMode, 771);
    EXPECT_EQ(p.Mask, 1);
    EXPECT_EQ(p.Queue, 2000);
    EXPECT_EQ(s->getQueue(), 2000);
    ASSERT_NE(s->getProgram(0), nullptr);
    EXPECT_TRUE(s->getProgram(0)->valid());
    EXPECT_EQ(s->getProgram(1), nullptr);
}

TEST_F(ShaderTest, KeywordOrderDoesNotMatterAndTheKeyListsThemSorted) {
    writeShader("Plain.shader.lua", passes({""}));
    Shader* a = Shader::Find("Plain", {"K2", "K1"});
    Shader* b = Shader::Find("Plain", {"K1", "K2"});
    EXPECT_EQ(a, b);
    EXPECT_NE(a, Shader::Find("Plain", {}));
    EXPECT_EQ(a->keywords(), (std::vector<std::string>{"K1", "K2"}));
    EXPECT_EQ(world_->shaderCache().count("Plain[K1,K2]"), 1u);
}

TEST_F(ShaderTest, ShaderQueueIsTheSmallestPassQueueRaisedByAlphaBlending) {
    writeShader("Two.shader.lua", passes({"{ Queue = Transparent }", "{ Queue = 2000, ZWrite = Off }"}));
    Shader* plain = Shader::Find("Two", {});
    EXPECT_EQ(plain->getQueue(), 2000);
    Shader* blended = Shader::Find("Two", {"_ALPHABLEND_ON"});
    EXPECT_EQ(blended->getQueue(), 3000);
    for (const Shader::Pass& p : blended->passes()) {
        EXPECT_EQ(p.Blend, 1);
        EXPECT_EQ(p.ZWrite, 0);
        EXPECT_EQ(p.Queue, 3000);
        EXPECT_EQ(p.DstBlendMode, GL_ONE_MINUS_SRC_ALPHA);
    }
    Shader* additive = Shader::Find("Two", {"_ALPHABLEND_ADD_ON", "_ALPHABLEND_ON", "_CULLOFF_ON", "_ZTESTALWAYS_ON"});
    EXPECT_EQ(additive->passes()[0].SrcBlendMode, GL_SRC_ALPHA);
    EXPECT_EQ(additive->passes()[0].DstBlendMode, GL_ONE);
    EXPECT_EQ(additive->passes()[0].Cull, 0);
    EXPECT_EQ(additive->passes()[0].ZTest, GL_ALWAYS);
    Shader* addOnly = Shader::Find("Two", {"_ALPHABLEND_ADD_ON"});
    EXPECT_EQ(addOnly->passes()[0].Blend, 0);
}

TEST_F(ShaderTest, StatesThatAreNotIntegersAreIgnored) {
    writeShader("Odd.shader.lua", passes({"{ Queue = 3000.0, Cull = 'Front', ZWrite = false, Mask = RGB }"}));
    const Shader::Pass& p = Shader::Find("Odd", {})->passes()[0];
    EXPECT_EQ(p.Queue, 2000);
    EXPECT_EQ(p.Cull, 1029);
    EXPECT_EQ(p.ZWrite, 1);
    EXPECT_EQ(p.Mask, 2);
}

// Passes are read as Lua reads any table: one that takes its texts and
// states from a shared table through its metatable has them.
TEST_F(ShaderTest, APassMayTakeItsFieldsFromASharedTable) {
    writeShader("Shared.shader.lua", std::string("local base = { vs = [[") + kPlainVertex +
                                         "]], fs = [[void main() { gl_FragColor = vec4(1.0); }]] }\n"
                                         "local transparent = setmetatable({}, { __index = { Queue = Transparent } })\n"
                                         "return { setmetatable({ rs = transparent }, { __index = base }) }\n");
    Shader* s = Shader::Find("Shared", {});
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->getPassCount(), 1);
    EXPECT_EQ(s->passes()[0].vs, kPlainVertex);
    EXPECT_EQ(s->passes()[0].Queue, 3000);
    EXPECT_EQ(s->getQueue(), 3000);
    ASSERT_NE(s->getProgram(0), nullptr);
    EXPECT_TRUE(s->getProgram(0)->valid());
}

TEST_F(ShaderTest, DefinesGoAfterAVersionLineOrInFront) {
    const std::string d = "#define K 1\n";
    struct Case {
        const char* source;
        const char* expected;
    } cases[] = {
        {"#version 100\nvoid main(){}", "#version 100\n#define K 1\nvoid main(){}"},
        {"void main(){}", "#define K 1\nvoid main(){}"},
        {"#version 100", "#define K 1\n#version 100"},
    };
    for (const Case& c : cases) EXPECT_EQ(Shader::InsertDefines(c.source, d), c.expected) << c.source;
}

TEST_F(ShaderTest, KeywordsReachTheSourcesAsDefinesAndAnOwnVersionLineStillCompiles) {
    writeShader("Keyed.shader.lua", std::string("return { { vs = [[#version 100\n") + kPlainVertex +
                                        "]], fs = [[void main() {\n#ifdef RED_ON\ngl_FragColor = vec4(1.0, 0.0, 0.0, "
                                        "1.0);\n#else\ngl_FragColor = vec4(0.0);\n#endif\n}]] } }\n");
    Shader* s = Shader::Find("Keyed", {"RED_ON"});
    ASSERT_EQ(s->getPassCount(), 1);
    ASSERT_NE(s->getProgram(0), nullptr);
    EXPECT_TRUE(s->getProgram(0)->valid());
}

TEST_F(ShaderTest, TheLuaFileIsPreferredOverTheEncryptedOne) {
    writeShader("Both.shader.lua", passes({""}));
    writeShader("Both.shader.sflua", "not an encrypted chunk");
    EXPECT_EQ(Shader::Find("Both", {})->getPassCount(), 1);
}

// Shader names come from packages and glTF documents: a name that climbs
// out of the shader folder finds nothing, even where a description file
// lies at the place it names.
TEST_F(ShaderTest, ANameOutsideTheShaderFolderFindsNothing) {
    dir_.write("Outside.shader.lua", passes({""}));
    writeShader("Inside.shader.lua", passes({""}));
    for (const std::string& name : {std::string("../Outside"), std::string("sub/../../Outside")}) {
        LogLines log;
        EXPECT_EQ(Shader::Find(name.c_str(), {}), nullptr) << name;
        EXPECT_EQ(log.count("shader name outside the shader folder"), 1u) << name;
    }
    EXPECT_NE(Shader::Find("Inside", {}), nullptr);
    EXPECT_TRUE(world_->shaderCache().size() == 1u);
}

// Every other name is a path under the shader folder, found there: one
// starting with a slash, one that steps into a folder and back, and one
// with backslashes, which are part of a file name here.
TEST_F(ShaderTest, ANameThatStaysInTheShaderFolderIsLookedUpThere) {
    writeShader("nested/Inner.shader.lua", passes({""}));
    writeShader("..\\Odd.shader.lua", passes({""}));
    for (const std::string& name : {std::string("/nested/Inner"), std::string("nested/../nested/Inner"),
                                    std::string("nested/./Inner"), std::string("..\\Odd")}) {
        LogLines log;
        Shader* found = Shader::Find(name.c_str(), {});
        ASSERT_NE(found, nullptr) << name;
        EXPECT_EQ(found->getPassCount(), 1) << name;
        EXPECT_EQ(log.count("shader name outside the shader folder"), 0u) << name;
    }
}

// An empty name stays inside the shader folder: it is looked up like any
// other name, as the folder's ".shader.lua" (or ".shader.sflua").
TEST_F(ShaderTest, AnEmptyNameIsLookedUpInTheShaderFolder) {
    {
        LogLines log;
        EXPECT_EQ(Shader::Find("", {}), nullptr);
        EXPECT_EQ(log.count("shader name outside the shader folder"), 0u);
        EXPECT_EQ(log.count("/shader/.shader.sflua"), 1u);
    }
    writeShader(".shader.lua", passes({""}));
    Shader* found = Shader::Find("", {});
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->getPassCount(), 1);
}

TEST_F(ShaderTest, AMissingDescriptionIsLoggedAndNotCached) {
    LogLines log;
    EXPECT_EQ(Shader::Find("Nowhere", {}), nullptr);
    EXPECT_EQ(log.count("shader lua and sflua file not exist: "), 1u);
    EXPECT_EQ(log.count("Nowhere.shader.sflua"), 1u);
    EXPECT_TRUE(world_->shaderCache().empty());
    writeShader("Nowhere.shader.lua", passes({""}));
    EXPECT_NE(Shader::Find("Nowhere", {}), nullptr);
}

TEST_F(ShaderTest, FailingDescriptionsGiveAShaderWithoutPasses) {
    struct Case {
        const char* name;
        const char* text;
        const char* logged;
    } cases[] = {
        {"Syntax", "return {", "lua error: "},
        {"Thrown", "error('broken description')", "broken description"},
        // The confined state offers no io, no os.execute and no native modules.
        {"Io", "return io.open('/etc/passwd')", "lua error: "},
        {"Exec", "os.execute('true') return {}", "lua error: "},
        {"Native", "package.loadlib('libc.so.6', 'system') return {}", "lua error: "},
        {"Escape", "return require('../../../etc/hosts')", "lua error: "},
        {"Forever", "while true do end", "runs too long"},
        {"Hungry", "local t = {} for i = 1, 1e9 do t[i] = string.rep('x', 1024) end", "lua error: "},
        {"Encrypted", nullptr, "lua error: "},
    };
    writeShader("Encrypted.shader.sflua", "plain text without the marker");
    for (const Case& c : cases) {
        if (c.text) writeShader(std::string(c.name) + ".shader.lua", c.text);
        LogLines log;
        Shader* s = Shader::Find(c.name, {});
        ASSERT_NE(s, nullptr) << c.name;
        EXPECT_EQ(s->getPassCount(), 0) << c.name;
        EXPECT_EQ(s->getQueue(), 0) << c.name;
        EXPECT_GE(log.count(c.logged), 1u) << c.name;
    }
}

TEST_F(ShaderTest, ADescriptionReturningNoTableHasNoPassesAndSaysNothing) {
    writeShader("Number.shader.lua", "return 5");
    LogLines log;
    EXPECT_EQ(Shader::Find("Number", {})->getPassCount(), 0);
    EXPECT_EQ(log.count("lua error"), 0u);
}

TEST_F(ShaderTest, RenderStatesOfAPassReachGL) {
    writeShader("States.shader.lua",
                passes({"{ Cull = Front, ZTest = Always, ZWrite = Off, Blend = On, SrcBlendMode = One, "
                        "DstBlendMode = Zero, Mask = Alpha }"}));
    Shader::Find("States", {})->applyRenderStates(0);
    GLint v = 0;
    glGetIntegerv(GL_CULL_FACE_MODE, &v);
    EXPECT_EQ(v, GL_FRONT);
    glGetIntegerv(GL_DEPTH_FUNC, &v);
    EXPECT_EQ(v, GL_ALWAYS);
    GLboolean b[4];
    glGetBooleanv(GL_DEPTH_WRITEMASK, b);
    EXPECT_EQ(b[0], GL_FALSE);
    glGetBooleanv(GL_COLOR_WRITEMASK, b);
    EXPECT_EQ(b[0], GL_FALSE);
    EXPECT_EQ(b[3], GL_TRUE);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    glGetIntegerv(GL_BLEND_SRC_RGB, &v);
    EXPECT_EQ(v, GL_ONE);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

class MaterialTest : public ShaderTest {};

TEST_F(MaterialTest, ANewMaterialHasOnlyItsColourAndTheShadersQueue) {
    EXPECT_EQ(Material::Create("Nowhere"), nullptr);
    auto m = Material::Create("Unlit");
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->properties().size(), 1u);
    const Material::Property* c = m->property("uColor");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->type, Material::Property::Colour);
    EXPECT_EQ(m->getQueue(), 2000);
    // A float written over the colour changes its first word only.
    m->setFloat("uColor", 0.25f);
    c = m->property("uColor");
    EXPECT_EQ(c->type, Material::Property::Colour);
    float f[4];
    std::memcpy(f, c->value, sizeof f);
    EXPECT_EQ(f[0], 0.25f);
    EXPECT_EQ(f[3], 1.0f);
}

TEST_F(MaterialTest, KeywordsSwitchTheShaderVariantAndItsQueue) {
    writeShader("Blendable.shader.lua", passes({""}));
    auto m = Material::Create("Blendable");
    m->setQueue(3100);
    m->enableKeyword("_ALPHABLEND_ON");
    EXPECT_EQ(m->getQueue(), 3000);
    Shader* variant = m->getShader();
    m->enableKeyword("_ALPHABLEND_ON");
    EXPECT_EQ(m->getShader(), variant);
    m->disableKeyword("NOT_SET");
    EXPECT_EQ(m->getShader(), variant);
    m->disableKeyword("_ALPHABLEND_ON");
    EXPECT_TRUE(m->getShader()->keywords().empty());
    EXPECT_EQ(m->getQueue(), 2000);
}

// A variant that can no longer be built (its description went away) leaves
// the material with the shader it has.
TEST_F(MaterialTest, AKeywordWhoseVariantCannotBeBuiltKeepsTheShader) {
    writeShader("Going.shader.lua", passes({""}));
    auto m = Material::Create("Going");
    ASSERT_NE(m, nullptr);
    Shader* before = m->getShader();
    std::filesystem::remove(dir_.path() / "shader/Going.shader.lua");
    m->enableKeyword("_ALPHABLEND_ON");
    EXPECT_EQ(m->getShader(), before);
    EXPECT_EQ(m->getQueue(), 2000);
}

TEST_F(MaterialTest, TexturesWithoutImagesBindDefaultsOnUnitsInNameOrder) {
    writeShader("Textured.shader.lua",
                std::string("return { { vs = [[") + kPlainVertex +
                    "]], fs = [[uniform sampler2D _MainTex; uniform sampler2D _Normal; uniform sampler2D _Other;\n"
                    "void main() { gl_FragColor = texture2D(_MainTex, vec2(0.5)) + texture2D(_Normal, vec2(0.5)) "
                    "+ texture2D(_Other, vec2(0.5)); }]] } }\n");
    auto m = Material::Create("Textured");
    Program* program = m->getShader()->getProgram(0);
    ASSERT_NE(program, nullptr);
    m->setTexture("_Normal", nullptr);
    m->setTexture("_MainTex", nullptr);
    m->setTexture("_Absent", nullptr);  // the program lacks it: no unit
    _SF_Texture none{};
    m->setTextureSF("_Other", &none);  // texture id 0 falls back to white
    program->use();
    m->applyUniforms(program);
    GLint unit = -1;
    glGetUniformiv(program->programID(), glGetUniformLocation(program->programID(), "_MainTex"), &unit);
    EXPECT_EQ(unit, 0);
    glGetUniformiv(program->programID(), glGetUniformLocation(program->programID(), "_Normal"), &unit);
    EXPECT_EQ(unit, 1);
    glGetUniformiv(program->programID(), glGetUniformLocation(program->programID(), "_Other"), &unit);
    EXPECT_EQ(unit, 2);
    GLint bound = 0;
    glActiveTexture(GL_TEXTURE1);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(GLuint(bound), world_->getDefaultTexture("bump")->textureID());
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(GLuint(bound), world_->getDefaultTexture("white")->textureID());
    EXPECT_EQ(world_->getDefaultTexture("bump"), world_->getDefaultTexture("bump"));

    // A loaded texture replaces the default.
    auto* t = new Texture(ctx_.get(), GL_TEXTURE_2D);
    const uint8_t red[4] = {255, 0, 0, 255};
    t->create(1, 1, GL_RGBA, red, GL_NEAREST, GL_CLAMP_TO_EDGE, false);
    m->setTexture("_MainTex", std::make_shared<TextureWrapper>(t));
    m->applyUniforms(program);
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(GLuint(bound), t->textureID());
    glBindTexture(GL_TEXTURE_2D, 0);
}

TEST_F(MaterialTest, AnUnsetCubeMapIsReportedAndTakesNoUnit) {
    writeShader("Cube.shader.lua", std::string("return { { vs = [[") + kPlainVertex +
                                       "]], fs = [[uniform samplerCube _CubeMap; uniform sampler2D _Zeta;\n"
                                       "void main() { gl_FragColor = textureCube(_CubeMap, vec3(1.0)) + "
                                       "texture2D(_Zeta, vec2(0.5)); }]] } }\n");
    auto m = Material::Create("Cube");
    Program* program = m->getShader()->getProgram(0);
    ASSERT_NE(program, nullptr);
    m->setTexture("_CubeMap", nullptr);
    m->setTexture("_Zeta", nullptr);
    LogLines log;
    program->use();
    m->applyUniforms(program);
    EXPECT_EQ(log.count("cubemap texture must be set"), 1u);
    GLint unit = -1;
    glGetUniformiv(program->programID(), glGetUniformLocation(program->programID(), "_Zeta"), &unit);
    EXPECT_EQ(unit, 0);
}

}  // namespace
}  // namespace SaffraFilter
