// With a documentation collector installed, the classes of the renderer,
// curve, render-tree and material bindings hand it what they document of
// each member, in registration order: constructors with their descriptions
// and parameters, methods and class functions (mostly with empty texts),
// properties with their types. Members registered plainly hand nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "effects/script/core/DocGen.h"
#include "effects/script/core/LuaBinding.h"
#include "effects/script/core/LuaWrapper.h"
#include "effects/script/ecs/SceneClassBindings.h"
#include "effects/script/math/MathBindings.h"
#include "effects/script/scripted/EngineRecords.h"

namespace SaffraFilter::LuaCpp {
namespace {

class BindingDocumentation : public ::testing::Test {
protected:
    // A state set up as a scripted filter's is: every group of classes
    // installed, so each takes its turn in the one order of the interface.
    static void SetUpTestSuite() {
        InstallMathClasses();
        InstallSceneClasses();
        InstallEngineRecords();
        _docGen = &gen();
        {
            luaWrapper w;
            RegisterEngineRecords(w.getRaw());
        }
        _docGen = nullptr;
    }
    static DocGen& gen() {
        static DocGen g;
        return g;
    }
    // One line a member: "new", "static " or "" before the name, then the
    // description, since-version, return type and parameters; properties as
    // "property name|description|since|type".
    static std::string describe(const char* name) {
        for (const DocGen::Class& c : gen().classes()) {
            if (c.name != name) continue;
            std::string out;
            for (const DocGen::Method& m : c.methods) {
                out += std::string(m.isConstructor ? "ctor "
                                   : m.isStatic    ? "static "
                                                   : "") +
                       m.name + "|" + m.description + "|" + m.since + "|" + m.returnType;
                for (const DocGen::Param& p : m.params) out += "|" + p.type + ":" + p.description;
                out += "\n";
            }
            for (const DocGen::Property& p : c.properties)
                out += "property " + p.name + "|" + p.description + "|" + p.since + "|" + p.type + "\n";
            return out;
        }
        return "no class " + std::string(name);
    }
};

// Members with nothing documented but the since-version, in their order.
std::string plain(std::initializer_list<const char*> names) {
    std::string out;
    for (const char* n : names) out += std::string(n) + "||3.6|\n";
    return out;
}

// The two texture classes come one after the other, straight after the
// sprite renderer and before the render tree, as the pass registers them.
TEST_F(BindingDocumentation, TexturesFollowTheSpriteRendererBeforeTheTree) {
    std::vector<std::string> names;
    for (const DocGen::Class& c : gen().classes()) names.push_back(c.name);
    const auto at = [&](const char* name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
    const auto sprite = at("UISpriteRenderer");
    ASSERT_LT(sprite + 2, static_cast<long>(names.size()));
    EXPECT_EQ(names[sprite + 1], "Texture");
    EXPECT_EQ(names[sprite + 2], "TextureSheet");
    EXPECT_LT(sprite + 2, at("Node"));
    EXPECT_EQ(std::count(names.begin(), names.end(), "Texture"), 1);
}

// From the sprite renderer on, the pass registers the textures, the render
// tree with its material and mesh, the locus data, the webm animation, the
// text, the face morph, the SVGA player and then the plane render, the typed
// arrays and the pixel buffer.
TEST_F(BindingDocumentation, TheTreeComesBeforeTheLocusDataAndTheTextBeforeTheSvgaPlayer) {
    std::vector<std::string> names;
    for (const DocGen::Class& c : gen().classes()) names.push_back(c.name);
    const std::vector<std::string> expected = {"UISpriteRenderer",
                                               "Texture",
                                               "TextureSheet",
                                               "Node",
                                               "RendererTreeNode",
                                               "NodeTransform",
                                               "RendererNode",
                                               "MeshRendererNode",
                                               "ParticleSystemRendererNodeLegacy",
                                               "MaterialLegacy",
                                               "MeshLegacy",
                                               "Serializable",
                                               "LocusKeyFrame",
                                               "LocusAnimationData",
                                               "LocusCameraKeyFrame",
                                               "LocusCameraAnimationData",
                                               "WebmAnimation",
                                               "Text",
                                               "MorphFace",
                                               "BaseFrameHandler",
                                               "SVGA",
                                               "PlaneRender",
                                               "ByteArray",
                                               "IntArray",
                                               "FloatArray",
                                               "SFHandleArray",
                                               "Uint16Array",
                                               "PixelBuffer"};
    const auto start = std::find(names.begin(), names.end(), expected.front());
    ASSERT_LE(start + static_cast<long>(expected.size()), names.end());
    EXPECT_EQ(std::vector<std::string>(start, start + static_cast<long>(expected.size())), expected);
}

// The scene classes, the program, the renderers and the GPU objects follow
// one another in that order, as the pass registers them.
TEST_F(BindingDocumentation, ProgramSitsBetweenTheCameraAndTheRenderers) {
    std::vector<std::string> names;
    for (const DocGen::Class& c : gen().classes()) names.push_back(c.name);
    const auto start = std::find(names.begin(), names.end(), "RenderStatesRestorer");
    ASSERT_LE(start + 13, names.end());
    EXPECT_EQ(std::vector<std::string>(start, start + 13),
              (std::vector<std::string>{"RenderStatesRestorer", "Engine", "Camera", "Program", "Render", "QuadRender",
                                        "Mesh2dRender", "PointSprite2DRender", "Line2DRender", "BaseObject", "Buffer",
                                        "RenderBuffer", "FrameBuffer"}));
}

// The lightning renderer comes before the curve and the gradient that the
// trail renderer, registered next, takes.
TEST_F(BindingDocumentation, TheLightningRendererPrecedesTheCurvesAndTheTrail) {
    std::vector<std::string> names;
    for (const DocGen::Class& c : gen().classes()) names.push_back(c.name);
    const auto start = std::find(names.begin(), names.end(), "LightningRenderer");
    ASSERT_LE(start + 4, names.end());
    EXPECT_EQ(std::vector<std::string>(start, start + 4),
              (std::vector<std::string>{"LightningRenderer", "AnimationCurve", "Gradient", "TrailRenderer"}));
    EXPECT_EQ(std::count(names.begin(), names.end(), "LightningRenderer"), 1);
}

TEST_F(BindingDocumentation, RenderersAndCurves) {
    const std::pair<const char*, std::string> rows[] = {
        {"LightningRenderer",
         plain({"update", "render", "setBegin", "setEnd", "setOffset", "setDepth", "getLineRenderer"})},
        {"AnimationCurve", "ctor new|constructor, no param|3.3|\n" + plain({"addKey", "evaluate"})},
        {"Gradient", "ctor new|constructor, no param|3.3|\n" + plain({"addKeyColor", "addKeyAlpha", "evaluate"})},
        {"LineRenderer",
         plain({"update", "render", "setShader", "setPoints", "setLineWidth", "setColor", "setTexture"})},
        {"PathRenderer", "ctor new|constructor, 1 param|3.2||[Context](#context):context\n" +
                             plain({"setPointLifeTime", "setInsertPointsMinDistance", "setNewPointMinDistance",
                                    "setContinueNewPointMaxTime", "addPoint", "clearPoints", "update", "getPoints"})},
    };
    for (const auto& [name, expected] : rows) EXPECT_EQ(describe(name), expected) << name;
}

TEST_F(BindingDocumentation, RenderTreeMaterialAndMesh) {
    const std::pair<const char*, std::string> rows[] = {
        {"Node", ""},
        {"RendererTreeNode",
         plain({"loadModel",
                "copy",
                "setFrameTimes",
                "update",
                "render",
                "setPosition",
                "getPosition",
                "setRotation",
                "getRotation",
                "setScale",
                "getScale",
                "getSubmeshIndices",
                "setSubmeshVisible",
                "getMaterial",
                "getMesh",
                "getAnimationClipNames",
                "playAnimation",
                "getParticleSystems",
                "playParticleSystems",
                "pauseParticleSystems",
                "stopParticleSystems",
                "restartParticleSystems",
                "enableParticleSystemsInstanceRenderMode",
                "getSubmeshBoundingBox",
                "getBoundingBox",
                "rootWorldMatrix",
                "setWorldMatrixExt",
                "getBlendShapeCount",
                "getBlendShapeName",
                "getBlendShapeWeight",
                "setBlendShapeWeight",
                "getRootNode"}) +
             "static beginParticleSystemBatchRender||3.6|\nstatic endParticleSystemBatchRender||3.6|\n"
             "static resetParticleSystemBatchRender||3.6|\n"},
        {"NodeTransform", plain({"find", "updateTransform"}) +
                              "property renderer|renderer|3.6|[RendererNode](#renderernode)\n"
                              "property localPosition|localPosition|3.6|[Vec3f](#vec3f)\n"
                              "property localRotation|localRotation|3.6|[Quaternion](#quaternion)\n"
                              "property localScale|localScale|3.6|[Vec3f](#vec3f)\n"},
        {"RendererNode", plain({"getTransform"})},
        {"MeshRendererNode", ""},
        {"ParticleSystemRendererNodeLegacy",
         plain({"play", "pause", "stop", "restart", "enableInstanceRenderMode", "copyModules"})},
        {"MaterialLegacy", plain({"isMaterialValid", "getProgram", "getProgramName", "replacePass", "replaceProgram",
                                  "getQueue", "setFloat", "setVector", "setColor", "setTexture", "getTexture",
                                  "setTextureRef", "setCull", "setCullByIndex", "setBlend", "setZWrite", "setZTest"})},
        {"MeshLegacy", plain({"getMeshCount", "updateMesh", "getSubmeshCount", "getIndexCount", "getIndices",
                              "setUpdateVertexScale", "updateVertices", "updateTextureCoords", "updateVertexBuffer",
                              "getDynamicVertex", "enableWireframeMode"})},
    };
    for (const auto& [name, expected] : rows) EXPECT_EQ(describe(name), expected) << name;
}

TEST_F(BindingDocumentation, SpriteRenderer) {
    const std::string sprite =
        "[Matrix4f](#matrix4f):sprite matrix|[Color](#color):sprite color|"
        "[Vec4f](#vec4f):sprite uv scale offset\n";
    const std::string expected =
        "ctor new|constructor, 3 param|3.2||[Context](#context):context|string:res dir|bool:enable auto batch or "
        "not\n"
        "ctor new|constructor, 4 param|4.5||[Context](#context):context|string:res dir|bool:enable auto batch or "
        "not|int:atlas size\n" +
        plain({"getScreenSize", "setScreenSize", "setTargetSize", "getGameSize", "getSpriteScale", "enableSpriteScale",
               "setBlendMode", "getAtlasTexture"}) +
        "drawSprite|draw sprite|3.2|void|string:sprite image file name|" + sprite +
        "drawSpriteWithTexture|draw sprite with texture|3.2|void|[Texture](#texture):sprite texture|" + sprite +
        "drawSpriteWithTextureAndProgram|draw sprite with texture and program|4.5|void|[Texture](#texture):sprite "
        "texture|[Program](#program):program|" +
        sprite +
        plain({"addInstance", "updateInstance", "clearInstances", "drawSpriteInstanced", "addSprite", "setSpriteColor",
               "setSpriteVisible", "isSpriteVisible", "getSpritePos", "setSpritePos", "getSpriteSize", "setSpriteSize",
               "setSpriteName", "setSpriteUVScaleOffset", "removeSprite", "clearSprite", "updateSprites", "drawSprites",
               "drawSpritesMirror"}) +
        "static BuildSpriteMatrix||3.6|\n";
    EXPECT_EQ(describe("UISpriteRenderer"), expected);
}

TEST_F(BindingDocumentation, CameraProgramsRendersAndGpuObjects) {
    const std::string floats = "[FloatArray](#floatarray)";
    const std::pair<const char*, std::string> rows[] = {
        {"RenderStatesRestorer", "ctor new|constructor, no param|3.2|\n" + plain({"save", "restore"})},
        {"Engine", plain({"camera"})},
        {"Camera", plain({"setLookAt", "setViewMatrix", "setProjectionMatrix", "projToWorld", "worldToProj",
                          "getViewMat", "getProjMat"})},
        {"Program", plain({"init",
                           "initFromFile",
                           "use",
                           "getHandle",
                           "setUniform1i",
                           "setUniform2i",
                           "setUniform1f",
                           "setUniform2f",
                           "setUniform3f",
                           "setUniform4f",
                           "setUniform4fv",
                           "setUniformMatrix3fv",
                           "setUniformMatrix4fv",
                           "setUniformTexture",
                           "setTexture",
                           "setVertexAttrib",
                           "disableVertexAttrib",
                           "setVertexAttribDivisor",
                           "drawElements",
                           "drawElementsInstanced",
                           "drawArrays",
                           "drawArraysInstanced"})},
        {"Render", plain({"draw"})},
        {"QuadRender", "ctor new|constructor, no param|3.2|\n" + plain({"draw"})},
        {"Mesh2dRender", "ctor new|constructor, 5 param|3.2||" + floats + ":positions|" + floats +
                             ":textureCoords|int:vertex count|IntArray:indices|int:index count\n" + plain({"draw"}) +
                             "updateSubPositions|update front range or all positions|3.2|void|float[]:positions "
                             "data|int:vertex count\n"
                             "updateSubTexureCoords|update front range or all texture coords|3.2|void|float[]:texture "
                             "coords data|int:vertex count\n" +
                             plain({"updateSubColors"}) +
                             "updateTriIndices|update triangle indices|4.4|void|IntArray:indices|int:index count\n" +
                             plain({"setWireframe", "getVerNum", "getTriNum"})},
        {"PointSprite2DRender",
         "ctor new|constructor, 2 param|3.2||" + floats +
             ":vertices|int:vertex count\nctor new|constructor, 3 "
             "param|3.2||" +
             floats +
             ":vertices|int:vertex count|int:vertex vector dimension\n"
             "draw|draw this render|3.2|void|[Program](#program):program to use|bool:is flip y\n"
             "drawCount|draw part of points|3.2|void|[Program](#program):program to use|int:point count\n"
             "updatePoints|update vertex positions|3.2|void|" +
             floats + ":vertex positions|int:vertex count\n" + plain({"updateColors", "getVerNum"})},
        {"Line2DRender", "ctor new|constructor, 2 param|3.2||" + floats + ":vertices|int:vertex count\n" +
                             plain({"getVertexCount", "updatePoints", "updateColors", "draw"})},
        {"BaseObject", ""},
        {"Buffer",
         plain({"updateFloatArrayOffset", "updateUint16ArrayOffset", "type", "size", "glID", "bind", "unbind"})},
        {"RenderBuffer", plain({"set", "internalFormat", "width", "height", "glID"})},
        {"FrameBuffer", plain({"glID", "bind", "attachTexture", "attachRenderBuffer", "unattach", "unattachAll",
                               "attachedType", "attachedID", "attachedMipLevel", "attachedCubeFace"}) +
                            "static maxColorAttachments||3.6|\nstatic disable||3.6|\n"},
    };
    for (const auto& [name, expected] : rows) EXPECT_EQ(describe(name), expected) << name;
}

}  // namespace
}  // namespace SaffraFilter::LuaCpp
