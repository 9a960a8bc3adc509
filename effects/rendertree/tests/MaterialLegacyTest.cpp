#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "effects/foundation/PngIO.h"
#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/render/Texture.h"
#include "effects/render/tests/GLTest.h"
#include "effects/rendertree/MaterialLegacy.h"
#include "effects/rendertree/tests/TestShaders.h"
#include "testing/TempDir.h"

using namespace SaffraFilter;
using effects_test::GLTest;

namespace {

NMaterialData pass(const std::string& id, const std::string& shader, const std::string& blend, int queue) {
    NMaterialData m;
    m.id = id;
    m.shader = shader;
    m.blend = blend;
    m.cull = "OFF";
    m.zWrite = "ON";
    m.zTest = "OFF";
    m.queue = queue;
    return m;
}

NMaterialPropertyData textureProperty(const std::string& name) {
    NMaterialPropertyData p;
    p.name = name;
    p.type = NMaterialPropertyData::Texture;
    return p;
}

const NMaterialPropertyData* property(const NMaterialData& m, const std::string& name, NMaterialPropertyData::Type t) {
    for (const NMaterialPropertyData& p : m.properties)
        if (p.name == name && p.type == t) return &p;
    return nullptr;
}

class MaterialLegacyTest : public GLTest {
protected:
    orvane::testing::TempDir dir_;
};

}  // namespace

TEST_F(MaterialLegacyTest, DefaultsAreAddedOnlyWhenMissing) {
    Context ctx;
    struct Case {
        const char* name;
        NMaterialPropertyData::Type frameCountType;  // Unknown: none given
        float expectedFrameX;
    } cases[] = {{"none", NMaterialPropertyData::Unknown, 1},
                 {"own float", NMaterialPropertyData::Float, 7},
                 {"vector does not count", NMaterialPropertyData::Vector, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MaterialDatas datas;
        datas.materials.push_back(pass("a", "", "OFF", 0));
        datas.materials.push_back(pass("b", "", "OFF", 0));
        if (c.frameCountType != NMaterialPropertyData::Unknown) {
            NMaterialPropertyData count;
            count.name = "_FrameCount";
            count.type = c.frameCountType;
            NMaterialPropertyData x;
            x.name = "_FrameX";
            x.type = NMaterialPropertyData::Float;
            x.value[0] = 7;
            datas.materials[0].properties = {count, x};
        }
        MaterialLegacy material(&ctx);
        material.setColor("spare", Color{1, 0, 0, 1});  // no passes yet: kept apart, then dropped
        material.setMaterialDatas(&datas);
        for (const NMaterialData& m : material.passes()) {
            ASSERT_NE(property(m, "uColor", NMaterialPropertyData::Color), nullptr);
            EXPECT_EQ(property(m, "uColor", NMaterialPropertyData::Color)->value[3], 1);
            ASSERT_NE(property(m, "_OffsetSpeed", NMaterialPropertyData::Vector), nullptr);
            EXPECT_EQ(property(m, "spare", NMaterialPropertyData::Color), nullptr);
        }
        EXPECT_EQ(property(material.passes()[0], "_FrameX", NMaterialPropertyData::Float)->value[0], c.expectedFrameX);
        EXPECT_EQ(property(material.passes()[1], "_FrameRate", NMaterialPropertyData::Float) != nullptr,
                  c.frameCountType != NMaterialPropertyData::Float);
    }
}

TEST_F(MaterialLegacyTest, PassesQueuesAndPrograms) {
    Context ctx;
    MaterialLegacy empty(&ctx);
    EXPECT_FALSE(empty.isTransparent());
    MaterialDatas datas;
    datas.materials.push_back(pass("opaque", "copy_pass", "OFF", 3000));
    datas.materials.push_back(pass("glass", "", "ADD", 2000));
    MaterialLegacy material(&ctx);
    material.setMaterialDatas(&datas);
    EXPECT_TRUE(material.isTransparent());
    int index = 0;
    EXPECT_TRUE(material.findMaterial("glass", index));
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(material.findMaterial("wood", index));
    EXPECT_EQ(index, -1);
    struct Case {
        int pass;
        int queue;
        bool valid;
        const char* program;
    } cases[] = {{0, 3000, true, "copy_pass"}, {1, 2000, false, ""}, {-1, 2000, false, ""}, {2, 2000, false, ""}};
    for (const Case& c : cases) {
        EXPECT_EQ(material.getQueue(c.pass), c.queue) << c.pass;
        EXPECT_EQ(material.isMaterialValid(c.pass), c.valid) << c.pass;
        EXPECT_EQ(material.getProgramName(c.pass), c.program) << c.pass;
    }
    EXPECT_NE(material.getProgram(0), nullptr);
    EXPECT_EQ(material.getProgram(1), nullptr);
    Program* swap = ctx.shaderPass("swaprgb_pass");
    material.replaceProgram(-1, swap);  // invalid index: every pass
    EXPECT_EQ(material.getProgram(0), swap);
    EXPECT_EQ(material.getProgram(1), swap);
}

// Textures set on a material with passes and on one without are read back
// by name from the lists the setter wrote: a texture given, the white
// default for none, and nothing for a name only a texture record was set
// under.
TEST_F(MaterialLegacyTest, TexturesSetAreReadBackWithOrWithoutPasses) {
    Context ctx;
    Texture* given = ctx.createTexture(2, 2);
    MaterialDatas datas;
    datas.materials.push_back(pass("opaque", "copy_pass", "OFF", 2000));
    MaterialLegacy withPasses(&ctx);
    withPasses.setMaterialDatas(&datas);
    MaterialLegacy passless(&ctx);
    _SF_Texture record{};
    for (MaterialLegacy* m : {&withPasses, &passless}) {
        SCOPED_TRACE(m == &passless ? "without passes" : "with passes");
        m->setTexture("uGiven", given);
        EXPECT_EQ(m->getTexture("uGiven"), given);
        m->setTexture("uNone", nullptr);
        Texture* white = m->getTexture("uNone");
        ASSERT_NE(white, nullptr);
        EXPECT_NE(white, given);
        EXPECT_EQ(white->width(), 1);
        m->setTextureRef("uRecord", &record);
        EXPECT_EQ(m->getTexture("uRecord"), nullptr);
        EXPECT_EQ(m->getTexture("uMissing"), nullptr);
    }
    given->decRef();
}

TEST_F(MaterialLegacyTest, TexturesLoadOncePerFileWithDefaultsForTheRest) {
    Context ctx;
    const std::string png = (dir_.path() / "red.png").string();
    const uint8_t red[4 * 4] = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
    ASSERT_TRUE(SavePngToFile(png.c_str(), red, 2, 2, 3));
    MaterialDatas datas;
    NMaterialData m = pass("a", "", "OFF", 0);
    m.textures.push_back({"_MainTex", png, 2, 0, 0});
    m.textures.push_back({"_Second", png, 2, 0, 0});
    m.textures.push_back({"_Missing", (dir_.path() / "none.png").string(), 2, 0, 0});
    m.properties = {textureProperty("_MainTex"), textureProperty("_Second"), textureProperty("_Missing"),
                    textureProperty("_Normal"), textureProperty("_Other")};
    datas.materials.push_back(m);
    MaterialLegacy material(&ctx);
    material.setMaterialDatas(&datas);
    Texture* main = material.getTexture("_MainTex");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->width(), 2);
    EXPECT_EQ(material.getTexture("_Second"), main);  // one file, one texture
    EXPECT_EQ(material.getTexture("_Missing"), material.getDefaultTexture("white"));
    EXPECT_EQ(material.getTexture("_Other"), material.getDefaultTexture("white"));
    Texture* bump = material.getTexture("_Normal");
    ASSERT_EQ(bump, material.getDefaultTexture("bump"));
    const std::vector<uint8_t> flat = effects_test::readBack(ctx, *bump);
    EXPECT_EQ(flat, (std::vector<uint8_t>{127, 127, 255, 255}));
}

TEST_F(MaterialLegacyTest, RendersOnePassAndLeavesTheDrawEndState) {
    Context ctx;
    Program* program = ctx.createCustomShaderPass(rendertree_test::kTexturedVertex, rendertree_test::kTexturedFragment);
    ASSERT_NE(program, nullptr);
    MaterialDatas datas;
    NMaterialData m = pass("a", "copy_pass", "OFF", 0);
    m.properties = {textureProperty("_MainTex")};
    datas.materials.push_back(m);
    MaterialLegacy material(&ctx);
    material.setMaterialDatas(&datas);
    material.replaceProgram(0, program);
    Texture* target = ctx.createTexture(8, 8);
    ASSERT_NE(target, nullptr);
    const uint8_t green[4] = {0, 255, 0, 255};
    Texture* tex = ctx.createTexture2D(1, 1, green, GL_RGBA, GL_NEAREST, GL_CLAMP_TO_EDGE, false);
    material.setTexture("_MainTex", tex);
    material.setColor("uColor", Color{1, 1, 1, 0.5f});

    const float vertices[] = {-1, -1, 0, 0, 0, 3, -1, 0, 2, 0, -1, 3, 0, 0, 2};
    const uint16_t indices[] = {0, 1, 2};
    GLuint buffers[2];
    glGenBuffers(2, buffers);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, sizeof vertices, vertices, GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STATIC_DRAW);
    const _SF_Texture targetRecord = target->toData();
    ctx.bindFBO(&targetRecord);
    glViewport(0, 0, 8, 8);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);  // the draw sets its own states
    material.render(0, Matrix4f(), buffers[0], buffers[1], {{"aPosition", 3, 0}, {"aTextureCoord", 2, 12}}, 20, 0, 3);
    const std::vector<uint8_t> pixels = effects_test::readBack(ctx, *target);
    ctx.unbindFBO();
    const uint8_t* pixel = &pixels[size_t(4 * 8 + 4) * 4];
    EXPECT_EQ(pixel[0], 0);
    EXPECT_EQ(pixel[1], 255);
    EXPECT_NEAR(pixel[3], 128, 1);  // texture × uColor, blending off

    GLboolean depthMask = GL_FALSE, colorMask[4] = {};
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
    glGetBooleanv(GL_COLOR_WRITEMASK, colorMask);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(depthMask);
    EXPECT_TRUE(colorMask[0] && colorMask[1] && colorMask[2] && colorMask[3]);
    GLint bound = -1;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);

    // Render-state words: an empty blend word keeps blending on.
    material.setBlend("");
    material.setCull("BACK");
    program->use();
    material.apply(0);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    GLint front = 0;
    glGetIntegerv(GL_FRONT_FACE, &front);
    EXPECT_EQ(front, GL_CCW);
    MaterialLegacy::onDrawEnd();

    glDeleteBuffers(2, buffers);
    ctx.destroyTexture(tex);
    target->decRef();
    ctx.destroyCustomShaderPass(program);
}
