#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "effects/foundation/Log.h"
#include "effects/foundation/tests/HostileResourceNames.h"
#include "effects/model/Bundle3D.h"
#include "effects/model/tests/BundleWriter.h"
#include "testing/TempDir.h"

using namespace SaffraFilter;
using model_test::binaryBundle;
using model_test::Bytes;
using model_test::Section;

namespace {

std::vector<std::string> g_lines;
void collect(const char* line) { g_lines.emplace_back(line); }

class Bundle3DTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_lines.clear();
        SetLogCallback(collect);
    }
    void TearDown() override { SetLogCallback(nullptr); }
    std::string write(const std::string& name, const std::string& bytes) {
        const std::string path = (dir_.path() / name).string();
        model_test::writeFile(path, bytes);
        return path;
    }
    bool logged(const std::string& line) const {
        for (const std::string& l : g_lines)
            if (l == line) return true;
        return false;
    }
    orvane::testing::TempDir dir_;
};

// One mesh: position attribute, a triangle of three vertices, one part.
Bytes meshSection(bool withBox, int blendShapeVersion) {
    Bytes b;
    b.u32(1);                                                       // meshes
    b.u32(1).u32(3).str("GL_FLOAT").str("VERTEX_ATTRIB_POSITION");  // attributes
    b.u32(9).floats({0, 0, 0, 2, 0, 0, 0, 3, 1});                   // vertices
    b.u32(1).str("part0").u32(3).u16(0).u16(1).u16(2);              // one part
    if (withBox) b.floats({-1, -1, -1, 1, 1, 1});
    if (blendShapeVersion) {
        b.i32(1).i32(3);  // one shape, three deltas a frame
        b.str("smile").i32(1).f32(100);
        for (int i = 0; i < 27; ++i) b.f32(float(i));
    }
    return b;
}

}  // namespace

TEST_F(Bundle3DTest, ContainerHeaderTableAndExtensions) {
    const std::string empty = std::string("SFM\0", 4) + std::string("\x00\x05", 2) + std::string(4, '\0');
    Bundle3D bundle;
    ASSERT_TRUE(bundle.load(write("m.C3B", empty)));  // extension lower-cased
    EXPECT_EQ(bundle.version(), "0.5");
    EXPECT_EQ(bundle.versionMajor(), 0);
    EXPECT_EQ(bundle.versionMinor(), 5);
    EXPECT_EQ(bundle.referenceCount(), 0u);
    EXPECT_EQ(bundle.seekToFirstType(34), nullptr);
    EXPECT_EQ(bundle.modelPath(), dir_.path().string() + "/");
    MeshDatas meshes;
    EXPECT_FALSE(bundle.loadMeshDatas(meshes));
    EXPECT_TRUE(g_lines.empty());

    for (const char* name : {"m.c3bx", "m"}) {
        const std::string p = write(name, empty);
        EXPECT_FALSE(bundle.load(p));
        EXPECT_TRUE(logged("warning: " + p + " is invalid file formate"));
        EXPECT_EQ(bundle.path(), "");
    }

    struct Case {
        std::string bytes;
        std::string message;  // %s replaced by the path
    } cases[] = {
        {std::string("SFM\0\x01", 5), "warning: Failed to read version:"},
        {std::string("SFX\0\x01\x02", 6), "warning: Invalid identifier: %s"},
        {std::string("SFM\0\x01\x02\x01", 7), "warning: Failed to read ref table size '%s'."},
        {binaryBundle(2, 3, {{"a", 34, Bytes()}, {"", 2, Bytes()}}),
         "warning: Failed to read ref number 1 for bundle '%s'."},
        {std::string("SFM\0\x01\x02", 6) + std::string("\xff\xff\xff\x0f", 4),  // more entries than bytes
         "warning: Failed to read ref number 0 for bundle '%s'."},
        // A count above the entries the file holds stops at the first one
        // missing.
        {Bytes()
             .raw("SFM\0", 4)
             .u8(1)
             .u8(2)
             .u32(1000)
             .str(std::string(40, 'a'))
             .u32(34)
             .u32(0)
             .str(std::string(40, 'b'))
             .u32(34)
             .u32(0)
             .data(),
         "warning: Failed to read ref number 2 for bundle '%s'."},
        // A file cut inside its count, or inside the last entry's offset,
        // is no bundle, even where the bytes it has read as zero.
        {std::string("SFM\0\x01\x02\x00\x00", 8), "warning: Failed to read ref table size '%s'."},
        {Bytes().raw("SFM\0", 4).u8(1).u8(2).u32(1).str("a").u32(34).data() + std::string("\x0a\x00", 2),
         "warning: Failed to read ref number 0 for bundle '%s'."},
    };
    for (const Case& c : cases) {
        g_lines.clear();
        const std::string p = write("bad.sfmodel", c.bytes);
        Bundle3D b;
        EXPECT_FALSE(b.load(p));
        std::string want = c.message;
        if (want.find("%s") != std::string::npos) want.replace(want.find("%s"), 2, p);
        EXPECT_TRUE(logged(want)) << want;
        EXPECT_EQ(b.referenceCount(), 0u);
    }

    // Seeking: the first of a type whatever its id, or an exact id.
    const std::string table = write("t.sfanim", binaryBundle(2, 5,
                                                             {{"x", 34, Bytes().u32(0)},
                                                              {"walkanimation", 3, Bytes()},
                                                              {"animation", 3, Bytes()},
                                                              {"run", 3, Bytes()}}));
    Bundle3D t;
    ASSERT_TRUE(t.load(table));
    ASSERT_NE(t.seekToFirstType(34, ""), nullptr);
    EXPECT_EQ(t.seekToFirstType(34, "")->id, "x");
    EXPECT_EQ(t.seekToFirstType(3, "run")->id, "run");
    EXPECT_EQ(t.seekToFirstType(3, "jump"), nullptr);
    EXPECT_EQ(t.getAnimationNames(), std::vector<std::string>{"walk"});
    // The same path again is not read again.
    model_test::writeFile(table, "garbage");
    EXPECT_TRUE(t.load(table));
    EXPECT_EQ(t.version(), "2.5");
}

TEST_F(Bundle3DTest, JsonContainerVersions) {
    Bundle3D b;
    ASSERT_TRUE(b.load(write("a.c3t", R"({"version":[0,1]})")));
    EXPECT_EQ(b.version(), "1.2");
    ASSERT_TRUE(b.load(write("b.sfmodeltext", R"({"version":"0.2"})")));
    EXPECT_EQ(b.version(), "0.2");
    EXPECT_FALSE(b.versionGreaterEqualThan(0, 1));
    EXPECT_FALSE(b.load(write("c.c3t", "{nope")));
    EXPECT_TRUE(logged("Parse json failed in Bundle3D::loadJson function"));
    EXPECT_FALSE(b.load(write("d.c3t", "")));
}

TEST_F(Bundle3DTest, BinaryMeshLayoutsByVersion) {
    struct Case {
        uint8_t major, minor;
        bool box;
        size_t shapes;
    } cases[] = {{0, 4, false, 0}, {0, 6, true, 0}, {2, 1, true, 0}, {2, 2, true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
        const std::string p =
            write("m.sfmodel", binaryBundle(c.major, c.minor, {{"m", 34, meshSection(c.box, c.shapes ? 1 : 0)}}));
        Bundle3D b;
        ASSERT_TRUE(b.load(p));
        MeshDatas meshes;
        ASSERT_TRUE(b.loadMeshDatas(meshes));
        ASSERT_EQ(meshes.meshes.size(), 1u);
        const MeshData& m = *meshes.meshes[0];
        EXPECT_EQ(m.attribCount, 1);
        EXPECT_EQ(m.attributes[0].type, 5126u);
        EXPECT_EQ(m.attributes[0].attribute, 0);
        EXPECT_EQ(m.attributes[0].sizeInBytes, 12);
        EXPECT_EQ(m.vertexSizeInFloat, 9);
        ASSERT_EQ(m.partIds, std::vector<std::string>{"part0"});
        EXPECT_EQ(m.partCount, 1);
        ASSERT_EQ(m.partBoxes.size(), 1u);
        EXPECT_EQ(m.partBoxes[0].max.x, c.box ? 1.0f : 2.0f);  // given, or computed from the triangle
        EXPECT_EQ(m.partBoxes[0].max.y, c.box ? 1.0f : 3.0f);
        ASSERT_EQ(m.blendShapes.size(), c.shapes);
        if (c.shapes) {
            EXPECT_EQ(m.blendShapes[0].name, "smile");
            ASSERT_EQ(m.blendShapes[0].frames.size(), 1u);
            EXPECT_EQ(m.blendShapes[0].frames[0].frameWeight, 100);
            ASSERT_EQ(m.blendShapes[0].frames[0].deltas.size(), 27u);
            EXPECT_EQ(m.blendShapes[0].frames[0].deltas[26], 26);
        }
    }
}

TEST_F(Bundle3DTest, BinaryMeshFailures) {
    struct Case {
        const char* name;
        Bytes section;
        const char* message;
        bool shortRead;  // the reader reports running out first
    } cases[] = {
        {"ends after the floats",
         Bytes().u32(1).u32(1).u32(3).str("GL_FLOAT").str("VERTEX_ATTRIB_POSITION").u32(3).floats({1, 2, 3}),
         "nIndexCount", true},
        {"second mesh without attributes",
         Bytes()
             .u32(2)
             .bytes(Bytes()
                        .u32(1)
                        .u32(3)
                        .str("GL_FLOAT")
                        .str("VERTEX_ATTRIB_POSITION")
                        .u32(3)
                        .floats({1, 2, 3})
                        .u32(1)
                        .str("p")
                        .u32(0)
                        .floats({0, 0, 0, 0, 0, 0}))
             .u32(0),
         "attribCount", false},
        // 2^30 components are 2^32 bytes, which as a 32-bit size is 0: the
        // vertex would have no stride at all.
        {"attribute size past any vertex",
         Bytes().u32(1).u32(1).u32(0x40000000).str("GL_FLOAT").str("VERTEX_ATTRIB_POSITION").u32(3).floats({1, 2, 3}),
         "usage or size", false},
        {"more floats than bytes",
         Bytes().u32(1).u32(1).u32(3).str("GL_FLOAT").str("VERTEX_ATTRIB_POSITION").u32(0x40000000).f32(1),
         "vertex element", true},
        {"short box",
         Bytes()
             .u32(1)
             .u32(1)
             .u32(3)
             .str("GL_FLOAT")
             .str("P")
             .u32(3)
             .floats({1, 2, 3})
             .u32(1)
             .str("p")
             .u32(1)
             .u16(0)
             .f32(1),
         "aabb", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_lines.clear();
        const std::string p = write("f.sfmodel", binaryBundle(0, 6, {{"m", 34, c.section}}));
        Bundle3D b;
        ASSERT_TRUE(b.load(p));
        MeshDatas meshes;
        EXPECT_FALSE(b.loadMeshDatas(meshes));
        EXPECT_TRUE(meshes.meshes.empty());
        const std::string failure = std::string("warning: Failed to read meshdata: ") + c.message + " '" + p + "'.";
        const auto at = std::find(g_lines.begin(), g_lines.end(), failure);
        ASSERT_NE(at, g_lines.end()) << failure;
        EXPECT_EQ(std::find(g_lines.begin(), at, "warning: bundle reader out of range") != at, c.shortRead);
    }
    const std::string zero = write("z.sfmodel", binaryBundle(0, 6, {{"m", 34, Bytes().u32(0)}}));
    Bundle3D b;
    ASSERT_TRUE(b.load(zero));
    MeshDatas meshes;
    EXPECT_TRUE(b.loadMeshDatas(meshes));
    EXPECT_TRUE(meshes.meshes.empty());

    // From 2.2 on a shape count follows each mesh: a file that ends before it
    // still gives the mesh, and the reader reports running out.
    g_lines.clear();
    Bundle3D s;
    ASSERT_TRUE(s.load(write("s.sfmodel", binaryBundle(2, 2, {{"m", 34, meshSection(true, 0)}}))));
    ASSERT_TRUE(s.loadMeshDatas(meshes));
    ASSERT_EQ(meshes.meshes.size(), 1u);
    EXPECT_TRUE(meshes.meshes[0]->blendShapes.empty());
    EXPECT_EQ(g_lines, std::vector<std::string>{"warning: bundle reader out of range"});

    // Shapes the file ends before, where its bytes could have held them,
    // are still counted: their fields stay empty and the mesh is read.
    const struct {
        const char* name;
        Bytes shapes;
        std::vector<std::string> names;
        std::vector<std::vector<float>> weights;  // per shape
    } cut[] = {
        {"three shapes, one in the file",
         Bytes().i32(3).i32(1).str("smile").i32(1).f32(100).floats({1, 2, 3, 4, 5, 6, 7, 8, 9}),
         {"smile", "", ""},
         {{100}, {}, {}}},
        {"two shapes, one in the file",
         Bytes().i32(2).i32(0).str("a").i32(2).f32(100).f32(50),
         {"a", ""},
         {{100, 50}, {}}},
    };
    for (const auto& c : cut) {
        SCOPED_TRACE(c.name);
        Bundle3D cb;
        ASSERT_TRUE(cb.load(write("c.sfmodel", binaryBundle(2, 2, {{"m", 34, meshSection(true, 0).bytes(c.shapes)}}))));
        ASSERT_TRUE(cb.loadMeshDatas(meshes));
        ASSERT_EQ(meshes.meshes.size(), 1u);
        const auto& shapes = meshes.meshes[0]->blendShapes;
        ASSERT_EQ(shapes.size(), c.names.size());
        for (size_t i = 0; i < shapes.size(); ++i) {
            EXPECT_EQ(shapes[i].name, c.names[i]);
            std::vector<float> w;
            for (const auto& f : shapes[i].frames) w.push_back(f.frameWeight);
            EXPECT_EQ(w, c.weights[i]);
        }
    }
}

// A vertex holds as many attributes, of as many components, as its file
// says in every layout; only a stride past 32 bits is refused.
TEST_F(Bundle3DTest, VerticesAsWideAsTheFileSays) {
    const struct {
        const char* name;
        uint32_t attributes, components;
    } cases[] = {{"65 attributes", 65, 1}, {"100 components", 1, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t floats = c.attributes * c.components;
        Bytes current = Bytes().u32(1).u32(c.attributes);
        Bytes old = Bytes().u32(c.attributes);
        std::string json = R"({"version":"0.3","meshes":[{"attributes":[)";
        for (uint32_t i = 0; i < c.attributes; ++i) {
            current.u32(c.components).str("GL_FLOAT").str(i ? "VERTEX_ATTRIB_COLOR" : "VERTEX_ATTRIB_POSITION");
            old.u32(i ? 1 : 0).u32(c.components);
            json += std::string(i ? "," : "") + R"({"size":)" + std::to_string(c.components) +
                    R"(,"type":"GL_FLOAT","attribute":"VERTEX_ATTRIB_POSITION"})";
        }
        current.u32(floats);
        old.u32(floats);
        for (uint32_t i = 0; i < floats; ++i) current.f32(1), old.f32(1);
        current.u32(1).str("p").u32(1).u16(0).floats({0, 0, 0, 1, 1, 1});
        old.u32(1).u16(0);
        json += R"(],"vertices":[1],"parts":[{"id":"p","indices":[0]}]}]})";
        const std::string files[] = {write("w.sfmodel", binaryBundle(0, 6, {{"m", 34, current}})),
                                     write("w.c3b", binaryBundle(0, 1, {{"m", 34, old}})), write("w.c3t", json)};
        for (const std::string& f : files) {
            SCOPED_TRACE(f);
            Bundle3D b;
            ASSERT_TRUE(b.load(f));
            MeshDatas meshes;
            ASSERT_TRUE(b.loadMeshDatas(meshes));
            ASSERT_EQ(meshes.meshes.size(), 1u);
            const MeshData& m = *meshes.meshes[0];
            EXPECT_EQ(m.attribCount, int32_t(c.attributes));
            ASSERT_EQ(m.attributes.size(), c.attributes);
            EXPECT_EQ(m.attributes.back().sizeInBytes, int32_t(4 * c.components));
        }
    }
}

TEST_F(Bundle3DTest, OldBinaryAndJsonMeshLayouts) {
    // 0.1: one mesh, usage then size per attribute, one unnamed part.
    const Bytes old = Bytes().u32(1).u32(0).u32(3).u32(6).floats({0, 0, 0, 4, 5, 6}).u32(3).u16(0).u16(1).u16(1);
    Bundle3D o;
    ASSERT_TRUE(o.load(write("o3.c3b", binaryBundle(0, 2, {{"m", 34, old}}))));
    MeshDatas meshes;
    ASSERT_TRUE(o.loadMeshDatas(meshes));
    ASSERT_EQ(meshes.meshes.size(), 1u);
    EXPECT_EQ(meshes.meshes[0]->partCount, 0);
    EXPECT_TRUE(meshes.meshes[0]->partIds.empty());
    EXPECT_EQ(meshes.meshes[0]->partBoxes[0].max.z, 6);

    const char* current = R"({"version":"0.3","meshes":[
    {"attributes":[{"size":3,"type":"GL_FLOAT","attribute":"VERTEX_ATTRIB_POSITION"}],
     "vertices":[0,0,0, 1,2,3],
     "parts":[{"id":"a","indices":[0,1],"aabb":[9,9,9,9,9,9]}]},
    {"aabb":0,"attributes":[{"size":3,"type":"GL_FLOAT","attribute":"VERTEX_ATTRIB_POSITION"}],
     "vertices":[0,0,0, 1,2,3],
     "parts":[{"id":"b","indices":[65537,1],"aabb":[9,9,9,9,9,9]},{"id":"c","indices":[0,1],"aabb":[9,9,9,9,9]}]}]})";
    Bundle3D j;
    ASSERT_TRUE(j.load(write("j.c3t", current)));
    ASSERT_TRUE(j.loadMeshDatas(meshes));
    ASSERT_EQ(meshes.meshes.size(), 2u);
    EXPECT_EQ(meshes.meshes[0]->partBoxes[0].max.y, 2);  // no mesh "aabb": computed
    EXPECT_EQ(meshes.meshes[1]->partBoxes[0].max.y, 9);  // taken
    EXPECT_EQ(meshes.meshes[1]->partBoxes[1].max.y, 2);  // five numbers: computed
    EXPECT_EQ(meshes.meshes[1]->partIndices[0][0], 1);   // low 16 bits
    EXPECT_EQ(meshes.meshes[1]->partCount, 2);

    const char* v01 = R"({"version":"0.2","mesh":[{"attributes":[{"size":3,"type":"GL_FLOAT",
    "attribute":"VERTEX_ATTRIB_POSITION"}],"body":[{"vertexsize":6,"vertices":[0,0,0,7,8,9],
    "indexnum":2,"indices":[0,1]}]}]})";
    Bundle3D k;
    ASSERT_TRUE(k.load(write("k.sfmodeltext", v01)));
    ASSERT_TRUE(k.loadMeshDatas(meshes));
    ASSERT_EQ(meshes.meshes.size(), 1u);
    EXPECT_EQ(meshes.meshes[0]->partBoxes[0].max.z, 9);
}

// A JSON attribute keeps the size its file gives, a negative one too; only
// sizes whose bytes a 32-bit stride cannot hold leave the mesh without
// attributes.
TEST_F(Bundle3DTest, JsonAttributeSizesAreKeptAsWrittenWithinAStride) {
    const struct {
        const char* size;
        bool kept;
    } cases[] = {{"-1", true}, {"-536870908", true}, {"-536870909", false}, {"536870912", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string json = std::string(R"({"version":"0.3","meshes":[{"attributes":[)") +
                                 R"({"size":3,"type":"GL_FLOAT","attribute":"VERTEX_ATTRIB_POSITION"},)" +
                                 R"({"size":)" + c.size + R"(,"type":"GL_FLOAT","attribute":"VERTEX_ATTRIB_COLOR"}],)" +
                                 R"("vertices":[1,2,3],"parts":[{"id":"p","indices":[0]}]}]})";
        Bundle3D b;
        ASSERT_TRUE(b.load(write("s.c3t", json)));
        MeshDatas meshes;
        ASSERT_TRUE(b.loadMeshDatas(meshes));
        ASSERT_EQ(meshes.meshes.size(), 1u);
        const MeshData& m = *meshes.meshes[0];
        EXPECT_EQ(m.vertexSizeInFloat, 3);
        ASSERT_EQ(m.partIndices.size(), 1u);
        if (c.kept) {
            EXPECT_EQ(m.attribCount, 2);
            ASSERT_EQ(m.attributes.size(), 2u);
            EXPECT_EQ(m.attributes[1].size, std::stoi(c.size));
            EXPECT_EQ(m.attributes[1].sizeInBytes, 4 * std::stoi(c.size));
            EXPECT_EQ(m.attributes[1].attribute, 1);
        } else {
            EXPECT_EQ(m.attribCount, 0);
            EXPECT_TRUE(m.attributes.empty());
        }
    }
}

TEST_F(Bundle3DTest, TypeAndAttributeTablesAndBoxes) {
    EXPECT_EQ(Bundle3D::parseGLType("CLAMP"), 33071u);
    EXPECT_EQ(Bundle3D::parseGLType("gl_float"), 0u);
    EXPECT_EQ(Bundle3D::parseGLProgramAttribute("VERTEX_ATTRIB_BINORMAL"), 10);
    EXPECT_EQ(Bundle3D::parseGLProgramAttribute("VERTEX_ATTRIB_TEX_COORD4"), -1);
    const BoundingBox none = Bundle3D::calculateAABB({1, 2, 3}, 12, {});
    EXPECT_EQ(none.min.x, 3.4028235e38f);
    EXPECT_EQ(none.max.x, -3.4028235e38f);
    std::vector<float> v(15, 0);
    v[5] = 4;                                                            // vertex 1 at float 5
    v[11] = -2;                                                          // vertex 2 y at float 11
    const BoundingBox b = Bundle3D::calculateAABB(v, 20, {0, 1, 2, 7});  // 7 lies past the vertices
    EXPECT_EQ(b.max.x, 4);
    EXPECT_EQ(b.min.y, -2);
}

TEST_F(Bundle3DTest, BinaryClipsByVersion) {
    // 0.2: one clip, no count, every key with rotation, scale and translation.
    Bytes old;
    old.str("take").f32(2).u32(1).str("hip").u32(1).f32(0.5f).floats({0, 0, 0, 1}).floats({1, 1, 1}).floats({3, 4, 5});
    // 0.4: a count, flag bytes.
    Bytes counted;
    counted.u32(2);
    counted.str("a").f32(1).u32(1).str("arm").u32(2).f32(0).u8(0).f32(1).u8(5).floats({0, 1, 0, 0}).floats({7, 8, 9});
    counted.str("b").f32(3).u32(1).str("leg").u32(1).f32(2).u8(2).floats({2, 2, 2});
    // 2.3: found by id + "animation", the clip inside named by the id.
    Bytes named;
    named.str("walk").f32(4).u32(1).str("hip").u32(1).f32(1).u8(4).floats({1, 0, 0});

    struct Case {
        uint8_t major, minor;
        std::vector<Section> sections;
        std::string id;
        bool ok;
        float totalTime;
    } cases[] = {
        {0, 2, {{"x", 3, old}}, "", true, 2},
        {0, 4, {{"x", 3, counted}}, "b", true, 3},
        {0, 4, {{"x", 3, counted}}, "c", false, 0},
        {2, 3, {{"walkanimation", 3, named}}, "walk", true, 4},
        {2, 3, {{"runanimation", 3, named}}, "run", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id + " " + std::to_string(c.minor));
        Bundle3D b;
        ASSERT_TRUE(b.load(write("c.sfanim", binaryBundle(c.major, c.minor, c.sections))));
        Animation3DData data;
        EXPECT_EQ(b.loadAnimationData(c.id, &data), c.ok);
        EXPECT_EQ(data.totalTime, c.totalTime);
    }

    Bundle3D b;
    ASSERT_TRUE(b.load(write("d.sfanim", binaryBundle(0, 4, {{"x", 3, counted}}))));
    Animation3DData a;
    ASSERT_TRUE(b.loadAnimationData("a", &a));
    ASSERT_EQ(a.rotationKeys["arm"].size(), 1u);  // flag 0 adds nothing, flag 5 rotation and translation
    EXPECT_EQ(a.rotationKeys["arm"][0].time, 1);
    EXPECT_EQ(a.rotationKeys["arm"][0].value.y, 1);
    EXPECT_EQ(a.translationKeys["arm"][0].value.z, 9);
    EXPECT_TRUE(a.scaleKeys.count("arm") && a.scaleKeys["arm"].empty());

    Bundle3D o;
    ASSERT_TRUE(o.load(write("e.sfanim", binaryBundle(0, 2, {{"x", 3, old}}))));
    ASSERT_TRUE(o.loadAnimationData("", &a));
    EXPECT_EQ(a.translationKeys["hip"][0].value.y, 4);
    EXPECT_EQ(a.scaleKeys["hip"].size(), 1u);

    // A clip cut inside a key.
    Bytes cut;
    cut.str("a").f32(1).u32(1).str("arm").u32(1).f32(0).u8(1).floats({0, 1});
    Bundle3D f;
    const std::string p = write("f.sfanim", binaryBundle(2, 5, {{"aanimation", 3, cut}}));
    ASSERT_TRUE(f.load(p));
    EXPECT_FALSE(f.loadAnimationData("a", &a));
    EXPECT_TRUE(logged("warning: Failed to read AnimationData: rotate '" + p + "'."));
}

TEST_F(Bundle3DTest, AKeyCountPastTheSectionFailsAtTheFirstMissingKey) {
    // Four thousand million keys announced, none there: the load fails where
    // the first key time is missing rather than making room for them all.
    Bytes hostile;
    hostile.str("a").f32(1).u32(1).str("arm").u32(0xFFFFFFFFu);
    Bundle3D b;
    const std::string p = write("g.sfanim", binaryBundle(2, 5, {{"aanimation", 3, hostile}}));
    ASSERT_TRUE(b.load(p));
    Animation3DData a;
    EXPECT_FALSE(b.loadAnimationData("a", &a));
    EXPECT_TRUE(logged("warning: Failed to read AnimationData: keytime '" + p + "'."));
    EXPECT_TRUE(a.rotationKeys.count("arm") && a.rotationKeys["arm"].empty());
}

TEST_F(Bundle3DTest, JsonClipsAndNames) {
    const char* text = R"({"version":"0.3","animations":[
    {"id":"idle","length":1,"bones":[]},
    {"id":"wave","length":2,"bones":[{"boneId":"arm","keyframes":[{"keytime":0.5,"rotation":[0,0,1,0]}]},
                                     {"boneId":"still"}]},
    {"id":"wave","length":5,"bones":[]}]})";
    Bundle3D b;
    ASSERT_TRUE(b.load(write("a.c3t", text)));
    EXPECT_EQ(b.getAnimationNames(), (std::vector<std::string>{"idle", "wave", "wave"}));
    Animation3DData a;
    ASSERT_TRUE(b.loadAnimationData("wave", &a));
    EXPECT_EQ(a.totalTime, 5);  // the later of two clips with the id
    ASSERT_TRUE(b.loadAnimationData("", &a));
    EXPECT_EQ(a.totalTime, 1);
    EXPECT_FALSE(b.loadAnimationData("jump", &a));

    const char* wave = R"({"version":"0.3","animations":[
    {"id":"wave","length":2,"bones":[{"boneId":"arm","keyframes":[{"keytime":0.5,"rotation":[0,0,1,0]}]},
                                     {"boneId":"still"}]}]})";
    Bundle3D w;
    ASSERT_TRUE(w.load(write("w.c3t", wave)));
    ASSERT_TRUE(w.loadAnimationData("wave", &a));
    ASSERT_EQ(a.rotationKeys["arm"].size(), 1u);
    EXPECT_EQ(a.rotationKeys["arm"][0].time, 0.5f);
    EXPECT_TRUE(a.translationKeys.count("arm") && a.translationKeys["arm"].empty());
    EXPECT_FALSE(a.rotationKeys.count("still"));

    Bundle3D old;
    ASSERT_TRUE(old.load(write("o.c3t", R"({"version":[1],"animation":[{"id":"x","length":3}]})")));
    EXPECT_TRUE(old.getAnimationNames().empty());
    ASSERT_TRUE(old.loadAnimationData("x", &a));
    EXPECT_EQ(a.totalTime, 3);
}

TEST_F(Bundle3DTest, ObjImportAndTriangles) {
    std::filesystem::create_directories(dir_.path() / "obj");
    write("obj/m.mtl", "newmtl red\nmap_Kd red.png\nnewmtl blank\n");
    const std::string obj = write("obj/two.obj",
                                  "mtllib m.mtl\n"
                                  "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nvt 0.25 0.75\n"
                                  "o first\nusemtl red\nf 1/1 2/1 3/1\nusemtl blank\nf 1/1 3/1 4/1\n"
                                  "o second\nusemtl red\nf 2/1 3/1 4/1\nusemtl blank\nf 1/1 2/1 4/1\n");
    MeshDatas meshes;
    MaterialDatas materials;
    NodeDatas nodes;
    ASSERT_TRUE(Bundle3D::loadObj(meshes, materials, nodes, obj, nullptr));
    ASSERT_EQ(materials.materials.size(), 2u);
    EXPECT_EQ(materials.materials[1].id, "2");
    ASSERT_EQ(materials.materials[1].textures.size(), 1u);  // no diffuse map: an empty name
    EXPECT_EQ(materials.materials[1].textures[0].filename, "");
    EXPECT_EQ(materials.materials[0].textures[0].wrapModeU, 0x812Fu);
    EXPECT_EQ(materials.materials[0].textures[0].type, 2);
    ASSERT_EQ(meshes.meshes.size(), 2u);
    EXPECT_EQ(meshes.meshes[0]->partIds, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(meshes.meshes[1]->partIds, (std::vector<std::string>{"3", "4"}));
    ASSERT_EQ(meshes.meshes[0]->attributes.size(), 2u);  // position, texture coordinate
    EXPECT_EQ(meshes.meshes[0]->attributes[1].attribute, 2);
    EXPECT_EQ(meshes.meshes[0]->vertices[3], 0.25f);
    EXPECT_EQ(meshes.meshes[0]->vertices[4], 0.25f);  // v flipped
    ASSERT_EQ(nodes.nodes.size(), 2u);
    EXPECT_EQ(nodes.nodes[1]->id, "second");
    EXPECT_EQ(nodes.nodes[1]->parts[1]->meshPartId, "4");
    EXPECT_EQ(nodes.nodes[1]->parts[1]->materialId, "2");
    EXPECT_TRUE(nodes.skeleton.empty());

    // Triangles without material come first, with an empty material id.
    const std::string plain = write("obj/plain.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    ASSERT_TRUE(Bundle3D::loadObj(meshes, materials, nodes, plain, nullptr));
    EXPECT_EQ(meshes.meshes[0]->attributes.size(), 1u);
    EXPECT_EQ(nodes.nodes[0]->parts[0]->materialId, "");
    const std::vector<Vec3f> tris = Bundle3D::getTrianglesList(plain);
    ASSERT_EQ(tris.size(), 3u);
    EXPECT_EQ(tris[1].x, 1);
    EXPECT_TRUE(Bundle3D::getTrianglesList("a.ob").empty());

    // A shape without triangles (lines only) is still a mesh, without parts,
    // and its node has none; a file with no face at all loads as nothing.
    const std::string wire = write("obj/wire.obj",
                                   "v 0 0 0\nv 1 0 0\nv 0 1 0\n"
                                   "o wire\nl 1 2\no tri\nf 1 2 3\n");
    ASSERT_TRUE(Bundle3D::loadObj(meshes, materials, nodes, wire, nullptr));
    ASSERT_EQ(meshes.meshes.size(), 2u);
    EXPECT_EQ(meshes.meshes[0]->name, "wire");
    EXPECT_TRUE(meshes.meshes[0]->partIds.empty() && meshes.meshes[0]->partIndices.empty());
    EXPECT_EQ(meshes.meshes[1]->partIds, (std::vector<std::string>{"1"}));
    ASSERT_EQ(nodes.nodes.size(), 2u);
    EXPECT_TRUE(nodes.nodes[0]->parts.empty());
    EXPECT_EQ(Bundle3D::getTrianglesList(wire).size(), 3u);
    const std::string lines = write("obj/lines.obj", "v 0 0 0\nv 1 0 0\no wire\nl 1 2\n");
    ASSERT_TRUE(Bundle3D::loadObj(meshes, materials, nodes, lines, nullptr));
    ASSERT_EQ(meshes.meshes.size(), 1u);
    EXPECT_TRUE(meshes.meshes[0]->partIds.empty());
    EXPECT_TRUE(Bundle3D::getTrianglesList(lines).empty());
    EXPECT_TRUE(Bundle3D::loadObj(meshes, materials, nodes, write("obj/points.obj", "v 0 0 0\n"), nullptr));
    EXPECT_TRUE(meshes.meshes.empty() && nodes.nodes.empty());

    // Numbers past the float range are positions like any other: the import
    // takes them as read (their triangles draw nothing).
    const std::string huge = write("obj/huge.obj", "v 1e999 0 0\nv -1e999 1 0\nv 0 1 0\nf 1 2 3\n");
    ASSERT_TRUE(Bundle3D::loadObj(meshes, materials, nodes, huge, nullptr));
    ASSERT_EQ(meshes.meshes.size(), 1u);
    ASSERT_EQ(meshes.meshes[0]->partIndices.size(), 1u);
    const std::vector<Vec3f> far = Bundle3D::getTrianglesList(huge);
    ASSERT_EQ(far.size(), 3u);
    EXPECT_FALSE(std::isfinite(far[0].x) && std::isfinite(far[1].x)) << far[0].x << " " << far[1].x;

    // A loader message fails the import and leaves nothing.
    const std::string missing = write("obj/missing.obj",
                                      "mtllib none.mtl\n"
                                      "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    EXPECT_FALSE(Bundle3D::loadObj(meshes, materials, nodes, missing, nullptr));
    EXPECT_TRUE(meshes.meshes.empty() && nodes.nodes.empty() && materials.materials.empty());

    // Bundle meshes give their triangles too.
    const std::string bundle = write("tri.sfmodel", binaryBundle(0, 6, {{"m", 34, meshSection(true, 0)}}));
    EXPECT_EQ(Bundle3D::getTrianglesList(bundle).size(), 3u);
}

// The material file an OBJ names, and the texture its material names, are
// read from the model's folder only: a hostile material file name fails the
// import as a missing one does though the file outside exists, and a
// hostile texture name leaves the material without a texture file.
TEST_F(Bundle3DTest, ObjMaterialAndTextureNamesStayInTheModelFolder) {
    const std::string tri = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nusemtl lit\nf 1/1 2/1 3/1\n";
    effects_test::MakeOutsideAndLinks(dir_.path(), "m.mtl", "newmtl lit\nmap_Kd bright.png\n");
    std::filesystem::create_directories(dir_.path() / "pkg" / "sub");
    write("outside/bright.png", "png");
    write("pkg/sub/m.mtl", "newmtl lit\nmap_Kd sub/bright.png\n");
    write("pkg/sub/bright.png", "png");
    struct Loaded {
        bool ok = false;
        std::string texture;
    };
    auto import = [&](const std::string& mtllib, const std::string& texture) {
        write("pkg/sub/t.mtl", "newmtl lit\nmap_Kd " + texture + "\n");
        MeshDatas meshes;
        MaterialDatas materials;
        NodeDatas nodes;
        Loaded l;
        l.ok =
            Bundle3D::loadObj(meshes, materials, nodes, write("pkg/m.obj", "mtllib " + mtllib + "\n" + tri), nullptr);
        if (l.ok && !materials.materials.empty() && !materials.materials[0].textures.empty())
            l.texture = materials.materials[0].textures[0].filename;
        return l;
    };
    const std::string pkg = (dir_.path() / "pkg").string();
    EXPECT_FALSE(import("none.mtl", "").ok);
    const Loaded good = import("sub/m.mtl", "");
    ASSERT_TRUE(good.ok);
    EXPECT_EQ(good.texture, pkg + "/sub/bright.png");
    for (const auto& c : effects_test::HostileResourceNames(dir_.path(), "m.mtl")) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(import(c.name, "").ok);
    }
    for (const auto& c : effects_test::HostileResourceNames(dir_.path(), "bright.png")) {
        SCOPED_TRACE(c.what);
        const Loaded l = import("sub/t.mtl", c.name);
        ASSERT_TRUE(l.ok);
        EXPECT_EQ(l.texture, "");
    }
}

namespace {

Bytes matrix(float tx) {
    Bytes b;
    for (int i = 0; i < 16; ++i) b.f32(i == 12 ? tx : (i % 5 == 0 ? 1.0f : 0.0f));
    return b;
}

// A node record: id, mark, transform, [rest values and active], parts, [no
// particle system], children.
Bytes node(const std::string& id, uint8_t mark, float tx, bool newer, const std::vector<Bytes>& parts,
           const std::vector<Bytes>& children) {
    Bytes b;
    b.str(id).u8(mark).bytes(matrix(tx));
    if (newer) b.floats({1, 2, 3}).floats({0, 0, 0, 1}).floats({2, 2, 2}).u8(0);
    b.u32(uint32_t(parts.size()));
    for (const Bytes& p : parts) b.bytes(p);
    if (newer) b.u8(0);
    b.u32(uint32_t(children.size()));
    for (const Bytes& c : children) b.bytes(c);
    return b;
}

Bytes part(const std::string& mesh, const std::string& material, int bones) {
    Bytes b;
    b.str(mesh).str(material).u32(uint32_t(bones));
    for (int i = 0; i < bones; ++i) b.str("bone" + std::to_string(i)).bytes(matrix(float(i)));
    b.u32(1).u32(2).u32(0).u32(1);  // one texture mapping of two indices
    return b;
}

}  // namespace

TEST_F(Bundle3DTest, BinaryNodeTreesByVersion) {
    const Bytes tree = node("root", 0, 5, false, {part("p1", "m1", 0)},
                            {node("arm", 0, 6, false, {part("p2", "m1", 1)}, {node("hand", 1, 7, false, {}, {})})});
    Bundle3D b;
    ASSERT_TRUE(b.load(
        write("n.sfmodel",
              binaryBundle(2, 2, {{"n", 2, Bytes().u32(2).bytes(tree).bytes(node("free", 0, 1, false, {}, {}))}}))));
    NodeDatas nodes;
    ASSERT_TRUE(b.loadNodes(nodes));
    ASSERT_EQ(nodes.skeleton.size(), 1u);  // the grandchild's mark sends the whole tree
    ASSERT_EQ(nodes.nodes.size(), 1u);
    const NodeData& root = *nodes.skeleton[0];
    EXPECT_EQ(root.id, "root");
    EXPECT_EQ(root.transform.m[12], 5);
    EXPECT_EQ(root.localRotation.w, 1);  // 2.2: defaults, not read
    EXPECT_EQ(root.localScale, Vec3f(1, 1, 1));
    EXPECT_TRUE(root.active);
    ASSERT_EQ(root.children.size(), 1u);
    const NodeData& arm = *root.children[0];
    ASSERT_EQ(arm.parts.size(), 1u);
    EXPECT_EQ(arm.parts[0]->bones, std::vector<std::string>{"bone0"});
    EXPECT_EQ(arm.transform.m[12], 6);  // 2.2 keeps the transform of a skinned node
    EXPECT_EQ(arm.children[0]->id, "hand");

    // 2.4: rest values and active read; a skinned node in "0.4" would lose its
    // transform, here it keeps it.
    Bundle3D n;
    ASSERT_TRUE(n.load(
        write("n24.sfmodel",
              binaryBundle(2, 4, {{"n", 2, Bytes().u32(1).bytes(node("r", 0, 3, true, {part("p", "m", 1)}, {}))}}))));
    NodeDatas newer;
    n.loadNodes(newer);
    ASSERT_EQ(newer.nodes.size(), 1u);
    EXPECT_EQ(newer.nodes[0]->localPosition, Vec3f(1, 2, 3));
    EXPECT_EQ(newer.nodes[0]->localScale, Vec3f(2, 2, 2));
    EXPECT_FALSE(newer.nodes[0]->active);
    EXPECT_EQ(newer.nodes[0]->transform.m[12], 3);
    EXPECT_EQ(newer.nodes[0]->particleSystem, nullptr);

    Bundle3D o;
    ASSERT_TRUE(o.load(write("n04.sfmodel", binaryBundle(0, 4,
                                                         {{"n", 2,
                                                           Bytes()
                                                               .u32(2)
                                                               .bytes(node("s", 0, 3, false, {part("p", "m", 1)}, {}))
                                                               .bytes(node("t", 0, 4, false, {}, {}))}}))));
    NodeDatas old;
    o.loadNodes(old);
    ASSERT_EQ(old.nodes.size(), 2u);
    EXPECT_EQ(old.nodes[0]->transform.m[12], 0);  // skinned in an old layout: identity
    EXPECT_EQ(old.nodes[1]->transform.m[12], 4);

    // A part without a material id fails its node.
    g_lines.clear();
    Bundle3D f;
    ASSERT_TRUE(f.load(
        write("nf.sfmodel",
              binaryBundle(2, 2, {{"n", 2, Bytes().u32(1).bytes(node("bad", 0, 0, false, {part("p", "", 0)}, {}))}}))));
    NodeDatas failed;
    EXPECT_TRUE(f.loadNodes(failed));
    EXPECT_TRUE(failed.nodes.empty());
    EXPECT_TRUE(logged("Node bad part is missing meshPartId or materialId"));

    // Texture indices cut inside the last one count as read: the node
    // fails only at its child count, with that count's message.
    g_lines.clear();
    std::string cut = node("cut", 0, 0, false, {part("p", "m", 0)}, {}).data();
    cut.resize(cut.size() - 6);
    Bundle3D c;
    ASSERT_TRUE(
        c.load(write("nc.sfmodel", binaryBundle(2, 2, {{"n", 2, Bytes().u32(1).raw(cut.data(), cut.size())}}))));
    NodeDatas cutNodes;
    EXPECT_TRUE(c.loadNodes(cutNodes));
    EXPECT_TRUE(cutNodes.nodes.empty());
    EXPECT_TRUE(logged("warning: Failed to read meshdata: attribCount '" + c.path() + "'."));

    // No node section, and the oldest layout without a skin.
    Bundle3D none;
    ASSERT_TRUE(none.load(write("nn.sfmodel", binaryBundle(2, 2, {{"m", 34, Bytes()}}))));
    NodeDatas empty;
    EXPECT_TRUE(none.loadNodes(empty));
    EXPECT_TRUE(empty.nodes.empty());
    Bundle3D oldest;
    ASSERT_TRUE(oldest.load(write("o.c3t", R"({"version":[1]})")));
    oldest.loadNodes(empty);
    ASSERT_EQ(empty.nodes.size(), 1u);
    ASSERT_EQ(empty.nodes[0]->parts.size(), 1u);
    EXPECT_EQ(empty.nodes[0]->parts[0]->materialId, "");
}

// A tree nested far past any model's depth is refused, not walked down
// until the stack runs out.
TEST_F(Bundle3DTest, NodeTreesNestedPastAnyModelAreRefused) {
    const struct {
        int depth;
        bool read;
    } cases[] = {{200, true}, {200000, false}};
    for (const auto& c : cases) {
        Bytes tree;
        tree.u32(1);
        for (int i = 0; i < c.depth; ++i) tree.str("n").u8(0).bytes(matrix(0)).u32(0).u32(i + 1 < c.depth ? 1 : 0);
        Bundle3D b;
        ASSERT_TRUE(b.load(write("deep.sfmodel", binaryBundle(2, 2, {{"n", 2, tree}}))));
        NodeDatas nodes;
        EXPECT_TRUE(b.loadNodes(nodes));
        ASSERT_EQ(nodes.nodes.size(), c.read ? 1u : 0u) << c.depth;
        int depth = 0;
        for (const NodeData* n = c.read ? nodes.nodes[0] : nullptr; n;
             n = n->children.empty() ? nullptr : n->children[0])
            ++depth;
        EXPECT_EQ(depth, c.read ? c.depth : 0);
    }
}

TEST_F(Bundle3DTest, JsonNodeTrees) {
    const char* text = R"({"version":"0.3","nodes":[
    {"id":"a","skeleton":true,"transform":[1,0,0,0,0,1,0,0,0,0,1,0,4,0,0,1],
     "children":[{"id":"b","parts":[{"meshpartid":"p","materialid":"m","bones":[{"node":"a"}]}]}]},
    {"id":"c","skeleton":1,"transform":[0,2,0,0,-2,0,0,0,0,0,2,0,9,0,0,1]},
    {"id":"d","parts":[{"meshpartid":"p","materialid":""}]}]})";
    Bundle3D b;
    ASSERT_TRUE(b.load(write("n.c3t", text)));
    NodeDatas nodes;
    ASSERT_TRUE(b.loadNodes(nodes));
    ASSERT_EQ(nodes.skeleton.size(), 1u);
    ASSERT_EQ(nodes.nodes.size(), 1u);  // "skeleton": 1 is not true; "d" fails
    EXPECT_EQ(nodes.nodes[0]->id, "c");
    EXPECT_EQ(nodes.nodes[0]->transform.m[12], 9);
    // The rest values are the node's transform taken apart (a quarter turn
    // about z, scale 2, moved by 9), so they build it again.
    const NodeData& c = *nodes.nodes[0];
    EXPECT_NEAR(c.localScale.x, 2, 1e-5);
    EXPECT_NEAR(c.localScale.z, 2, 1e-5);
    EXPECT_NEAR(c.localPosition.x, 9, 1e-5);
    const Matrix4f rebuilt = Matrix4f::TRS(c.localPosition, c.localRotation, c.localScale);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(rebuilt.m[i], c.transform.m[i], 1e-4) << i;
    EXPECT_NEAR(nodes.skeleton[0]->localScale.y, 1, 1e-6);
    EXPECT_EQ(nodes.skeleton[0]->transform.m[12], 4);
    const ModelData& p = *nodes.skeleton[0]->children[0]->parts[0];
    ASSERT_EQ(p.bindPoses.size(), 1u);
    EXPECT_EQ(p.bindPoses[0].m[0], 1);  // no "transform": identity
    EXPECT_TRUE(logged("warning: Node d part is missing meshPartId or materialId"));
}

TEST_F(Bundle3DTest, MaterialsInEveryLayout) {
    auto tex = [](const std::string& id, const std::string& path, const char* type, const char* u) {
        Bytes b;
        b.str(id).str(path).floats({0, 0, 1, 1}).str(type).str(u).str("CLAMP");
        return b;
    };
    auto material = [&](const std::string& id, const std::vector<Bytes>& textures) {
        Bytes b;
        b.str(id);
        for (int i = 0; i < 14; ++i) b.f32(0);
        b.u32(uint32_t(textures.size()));
        for (const Bytes& t : textures) b.bytes(t);
        return b;
    };
    const Bytes section = Bytes()
                              .u32(2)
                              .bytes(material("a", {tex("diffuse", "a.png", "DIFFUSE", "REPEAT")}))
                              .bytes(material("b", {tex("env", "sky.png", "REFLECTION", "WRAP")}));
    auto ext = [](bool newer, bool frontFace, const std::string& secondId) {
        Bytes b;
        b.i32(2);
        for (const std::string& id : {std::string("a"), secondId}) {
            b.str(id).str("pass");
            if (newer) {
                b.str("ADD").str("OFF").str("OFF").str("ALWAYS");
                if (frontFace) b.str("CCW");
            } else {
                b.u8(1);
            }
            b.i32(3000).i32(1).str("uColor").str("Color").floats({1, 0, 0, 1});
        }
        return b;
    };
    struct Case {
        uint8_t minor;
        Bytes extension;
        const char* blend;
        const char* frontFace;
        const char* secondShader;
    } cases[] = {
        {2, ext(false, false, "b"), "DEFAULT", "CW", "pass"},
        {4, ext(true, false, "b"), "ADD", "CW", "pass"},
        {5, ext(true, true, "b"), "ADD", "CCW", "pass"},
        {5, ext(true, true, "x"), "ADD", "CCW", ""},  // second id differs: only the first changes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.minor));
        Bundle3D b;
        ASSERT_TRUE(b.load(write("m.sfmodel", binaryBundle(2, c.minor, {{"m", 16, section}, {"e", 17, c.extension}}))));
        MaterialDatas materials;
        materials.materials.resize(5);  // emptied first
        ASSERT_TRUE(b.loadMaterials(materials));
        ASSERT_EQ(materials.materials.size(), 2u);
        const NMaterialData& a = materials.materials[0];
        EXPECT_EQ(a.textures[0].filename, dir_.path().string() + "/a.png");
        EXPECT_EQ(a.textures[0].type, 2);
        EXPECT_EQ(a.textures[0].wrapModeU, 0x2901u);
        EXPECT_EQ(a.textures[0].wrapModeV, 0x812Fu);
        EXPECT_EQ(materials.materials[1].textures[0].type, 10);
        EXPECT_EQ(materials.materials[1].textures[0].wrapModeU, 0u);
        EXPECT_EQ(a.blend, c.blend);
        EXPECT_EQ(a.frontFace, c.frontFace);
        EXPECT_EQ(a.zTest, c.minor < 3 ? "LEQUAL" : "ALWAYS");
        EXPECT_EQ(a.queue, 3000);
        ASSERT_EQ(a.properties.size(), 1u);
        EXPECT_EQ(a.properties[0].type, NMaterialPropertyData::Color);
        EXPECT_EQ(a.properties[0].value[3], 1);
        EXPECT_EQ(materials.materials[1].shader, c.secondShader);
    }

    // A texture path outside the model's folder fails like an empty one.
    const Bytes escape = Bytes().u32(1).bytes(material("a", {tex("diffuse", "../../etc/passwd", "DIFFUSE", "")}));
    Bundle3D e;
    const std::string p = write("e.sfmodel", binaryBundle(2, 5, {{"m", 16, escape}}));
    ASSERT_TRUE(e.load(p));
    MaterialDatas none;
    EXPECT_FALSE(e.loadMaterials(none));
    EXPECT_TRUE(logged("warning: Failed to read Materialdata: texturePath is empty '" + p + "'."));

    // Old binary: one material per path; old JSON: one material of all paths.
    Bundle3D o;
    ASSERT_TRUE(
        o.load(write("o.c3b", binaryBundle(0, 2, {{"m", 16, Bytes().u32(3).str("a.png").str("b.png").str("c.png")}}))));
    MaterialDatas old;
    ASSERT_TRUE(o.loadMaterials(old));
    EXPECT_EQ(old.materials.size(), 3u);
    Bundle3D j;
    ASSERT_TRUE(j.load(
        write("o.c3t", R"({"version":"0.2","material":[{"textures":"a.png"},{"textures":""},{"textures":"c.png"}]})")));
    ASSERT_TRUE(j.loadMaterials(old));
    ASSERT_EQ(old.materials.size(), 1u);
    ASSERT_EQ(old.materials[0].textures.size(), 3u);
    EXPECT_EQ(old.materials[0].textures[1].filename, "");

    Bundle3D k;
    ASSERT_TRUE(k.load(write("k.c3t", R"({"version":"0.3","materials":[{"id":"m","shader":"s","queue":7,
    "textures":[{"id":"t","filename":"","type":"NORMAL","wrapModeU":"REPEAT","wrapModeV":"CLAMP"}],
    "properties":[{"id":"u","type":"Shiny","values":[1,2,3,4]}]}]})")));
    ASSERT_TRUE(k.loadMaterials(old));
    ASSERT_EQ(old.materials.size(), 1u);
    EXPECT_EQ(old.materials[0].queue, 7);
    EXPECT_EQ(old.materials[0].textures[0].filename, "");
    EXPECT_EQ(old.materials[0].textures[0].type, 7);
    EXPECT_EQ(old.materials[0].properties[0].type, NMaterialPropertyData::Unknown);
    EXPECT_EQ(old.materials[0].blend, "");
}

// A property count in the extension that the section's bytes cannot hold:
// the reading ends with the bytes, not after billions of empty properties.
TEST_F(Bundle3DTest, ExtensionPropertyCountBeyondTheBytesEndsWithThem) {
    Bytes section;
    section.u32(1).str("a");
    for (int i = 0; i < 14; ++i) section.f32(0);
    section.u32(1).str("diffuse").str("a.png").floats({0, 0, 1, 1}).str("DIFFUSE").str("REPEAT").str("CLAMP");
    Bytes ext;
    ext.i32(1).str("a").str("pass").str("ADD").str("OFF").str("OFF").str("ALWAYS").str("CCW").i32(3000).i32(0x7FFFFFFF);
    Bundle3D b;
    ASSERT_TRUE(b.load(write("p.sfmodel", binaryBundle(2, 5, {{"m", 16, section}, {"e", 17, ext}}))));
    MaterialDatas materials;
    ASSERT_TRUE(b.loadMaterials(materials));
    ASSERT_EQ(materials.materials.size(), 1u);
    EXPECT_EQ(materials.materials[0].shader, "pass");
    EXPECT_EQ(materials.materials[0].queue, 3000);
    EXPECT_TRUE(materials.materials[0].properties.empty());
}

TEST_F(Bundle3DTest, SkinsAndTheNodesOfTheOldestLayouts) {
    // Two skin bones; the root "hip" is one of them; "spine" links under a
    // node bone "pelvis" that appears only as a parent.
    Bytes skin;
    skin.str("skin").bytes(matrix(0)).u32(2).str("hip").bytes(matrix(1)).str("leg").bytes(matrix(2));
    skin.str("hip").bytes(matrix(10));
    skin.u32(3)
        .str("leg")
        .str("hip")
        .bytes(matrix(11))
        .str("spine")
        .str("hip")
        .bytes(matrix(12))
        .str("tail")
        .str("pelvis")
        .bytes(matrix(13));
    Bundle3D b;
    ASSERT_TRUE(b.load(write("s.c3b", binaryBundle(0, 2, {{"s", 36, skin}}))));
    SkinData data;
    ASSERT_TRUE(b.loadSkinData("", &data));
    EXPECT_EQ(data.skinBoneNames, (std::vector<std::string>{"hip", "leg"}));
    EXPECT_EQ(data.nodeBoneNames, (std::vector<std::string>{"spine", "tail", "pelvis"}));
    EXPECT_EQ(data.rootBoneIndex, 0);
    EXPECT_EQ(data.skinBoneOrigins[0].m[12], 10);
    EXPECT_EQ(data.skinBoneOrigins[1].m[12], 11);
    EXPECT_EQ(data.nodeBoneOrigins.size(), 2u);  // the parent-only bone has none
    EXPECT_EQ(data.boneChildren[0], (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(data.getBoneNameIndex("pelvis"), 4);
    EXPECT_EQ(data.getBoneNameIndex("nose"), -1);

    // The node tree of a "0.2" bundle comes from the skin: the root's subtree
    // as skeleton, one node holding the skinned part.
    NodeDatas nodes;
    ASSERT_TRUE(b.loadNodes(nodes));
    ASSERT_EQ(nodes.skeleton.size(), 1u);
    const NodeData& hip = *nodes.skeleton[0];
    EXPECT_EQ(hip.id, "hip");
    ASSERT_EQ(hip.children.size(), 2u);
    EXPECT_EQ(hip.children[1]->id, "spine");
    EXPECT_EQ(hip.children[1]->transform.m[12], 12);
    ASSERT_EQ(nodes.nodes.size(), 1u);
    EXPECT_EQ(nodes.nodes[0]->parts[0]->bones, data.skinBoneNames);
    EXPECT_EQ(nodes.nodes[0]->parts[0]->bindPoses.size(), 2u);

    Bundle3D zero;
    ASSERT_TRUE(zero.load(write("z.c3b", binaryBundle(0, 2, {{"s", 36, Bytes().str("s").bytes(matrix(0)).u32(0)}}))));
    EXPECT_FALSE(zero.loadSkinData("", &data));
    EXPECT_TRUE(data.skinBoneNames.empty());

    const char* json = R"({"version":[1],"skin":[
    {"bones":[{"node":"hip","bindshape":[2,0,0,0,0,2,0,0,0,0,2,0,0,0,0,1]},{"node":"hip"},{"node":"leg"}]},
    {"id":"root","tansform":[1,0,0,0,0,1,0,0,0,0,1,0,7,0,0,1],
     "children":[{"id":"hip","children":[{"id":"leg"}]}]}]})";
    Bundle3D j;
    ASSERT_TRUE(j.load(write("s.c3t", json)));
    ASSERT_TRUE(j.loadSkinData("", &data));
    EXPECT_EQ(data.skinBoneNames.size(), 2u);  // repeated once
    EXPECT_EQ(data.bindPoses.size(), 3u);      // one per listed bone
    EXPECT_EQ(data.bindPoses[1].m[0], 1);      // no "bindshape": identity
    EXPECT_EQ(data.rootBoneIndex, 2);          // "root" is the first node bone
    EXPECT_EQ(data.nodeBoneOrigins[0].m[12], 7);
    EXPECT_EQ(data.boneChildren[2], std::vector<int32_t>{0});
    EXPECT_EQ(data.boneChildren[0], std::vector<int32_t>{1});
    NodeDatas fromJson;
    j.loadNodes(fromJson);
    ASSERT_EQ(fromJson.skeleton.size(), 1u);
    EXPECT_EQ(fromJson.skeleton[0]->id, "root");
    EXPECT_EQ(fromJson.skeleton[0]->children[0]->children[0]->id, "leg");
}

// A skin hierarchy is walked node by node: one nested past any skeleton's
// depth (which the JSON reader still takes) is cut below the depth a model
// can have instead of being walked until the stack runs out.
TEST_F(Bundle3DTest, SkinHierarchiesNestedPastAnySkeletonAreCut) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's larger frames run the JSON reader's own recursion out of
    // stack before a tree this deep is read.
    GTEST_SKIP() << "a 50000-deep document is past the reader's stack under the address sanitizer";
#endif
    const struct {
        int depth;
        bool whole;
    } cases[] = {{200, true}, {50000, false}};
    for (const auto& c : cases) {
        std::string tree;
        for (int i = 0; i < c.depth; ++i)
            tree += "{\"id\":\"n" + std::to_string(i) + "\"" + (i + 1 < c.depth ? ",\"children\":[" : "");
        tree += "}";
        for (int i = 0; i + 1 < c.depth; ++i) tree += "]}";
        Bundle3D b;
        ASSERT_TRUE(b.load(write("deep.c3t", R"({"version":[1],"skin":[{"bones":[{"node":"n0"}]},)" + tree + "]}")))
            << c.depth;
        SkinData skin;
        ASSERT_TRUE(b.loadSkinData("", &skin)) << c.depth;
        EXPECT_EQ(skin.rootBoneIndex, 0);
        EXPECT_EQ(skin.nodeBoneNames.size() == size_t(c.depth - 1), c.whole) << c.depth;
        EXPECT_GE(skin.nodeBoneNames.size(), 199u);
    }
}

TEST_F(Bundle3DTest, UnselectedOlderMeshLayoutsReadWhenCalled) {
    // Binary 0.2 layout: a counted list of index lists, boxes computed.
    const Bytes two = Bytes()
                          .u32(1)
                          .u32(0)
                          .u32(3)
                          .u32(9)
                          .floats({0, 0, 0, 1, 0, 0, 0, 5, 0})
                          .u32(2)
                          .u32(3)
                          .u16(0)
                          .u16(1)
                          .u16(2)
                          .u32(1)
                          .u16(2);
    Bundle3D b;
    ASSERT_TRUE(b.load(write("t.c3b", binaryBundle(0, 2, {{"m", 34, two}}))));
    MeshDatas meshes;
    ASSERT_TRUE(b.loadMeshDatasBinary_0_2(meshes));
    ASSERT_EQ(meshes.meshes.size(), 1u);
    ASSERT_EQ(meshes.meshes[0]->partIndices.size(), 2u);
    EXPECT_EQ(meshes.meshes[0]->partBoxes[1].max.y, 5);
    EXPECT_EQ(meshes.meshes[0]->partCount, 0);

    Bundle3D cut;
    const std::string p =
        write("c.c3b", binaryBundle(0, 2, {{"m", 34, Bytes().u32(1).u32(0).u32(3).u32(3).floats({0, 0, 0})}}));
    ASSERT_TRUE(cut.load(p));
    EXPECT_FALSE(cut.loadMeshDatasBinary_0_2(meshes));
    EXPECT_TRUE(meshes.meshes.empty());
    EXPECT_TRUE(logged("warning: Failed to read meshdata: submeshCount '" + p + "'."));

    // JSON 0.2 layout: "vertex" and "submesh"; a count above its list is
    // zero-filled.
    Bundle3D j;
    ASSERT_TRUE(j.load(write("j.c3t", R"({"version":"0.2","mesh":[{"attributes":[{"size":3,"type":"GL_FLOAT",
    "attribute":"VERTEX_ATTRIB_POSITION"}],"vertex":[{"vertexsize":99,"vertices":[0,0,0,2,3,4]}],
    "submesh":[{"indexnum":2,"indices":[0,1]},{"indexnum":1,"indices":[1]}]}]})")));
    ASSERT_TRUE(j.loadMeshDataJson_0_2(meshes));
    ASSERT_EQ(meshes.meshes.size(), 1u);
    EXPECT_EQ(meshes.meshes[0]->vertexSizeInFloat, 99);
    ASSERT_EQ(meshes.meshes[0]->vertices.size(), 99u);
    EXPECT_EQ(meshes.meshes[0]->vertices[5], 4);
    EXPECT_EQ(meshes.meshes[0]->vertices[98], 0);
    ASSERT_EQ(meshes.meshes[0]->partIndices.size(), 2u);
    EXPECT_EQ(meshes.meshes[0]->partBoxes[1].min.z, 4);
}

TEST_F(Bundle3DTest, OldJsonMeshCountsSizeTheirListsZeroFilled) {
    // "vertexsize" and "indexnum" size the lists; numbers missing after the
    // given ones are zeros. A count no document of this size could mean is
    // cut to the numbers given.
    struct Case {
        const char* vertexsize;
        const char* indexnum;
        std::vector<float> vertices;
        std::vector<uint16_t> indices;
    };
    const Case cases[] = {
        {"9", "4", {0, 0, 0, 7, 8, 9, 0, 0, 0}, {1, 2, 0, 0}},
        {"6", "2", {0, 0, 0, 7, 8, 9}, {1, 2}},
        {"2000000000", "2000000000", {0, 0, 0, 7, 8, 9}, {1, 2}},
        {"-3", "-1", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vertexsize);
        const std::string text = std::string(R"({"version":"0.2","mesh":[{"attributes":[{"size":3,"type":"GL_FLOAT",
        "attribute":"VERTEX_ATTRIB_POSITION"}],"body":[{"vertexsize":)") +
                                 c.vertexsize + R"(,"vertices":[0,0,0,7,8,9],"indexnum":)" + c.indexnum +
                                 R"(,"indices":[1,2]}]}]})";
        Bundle3D b;
        ASSERT_TRUE(b.load(write("z.c3t", text)));
        MeshDatas meshes;
        ASSERT_TRUE(b.loadMeshDatas(meshes));
        ASSERT_EQ(meshes.meshes.size(), 1u);
        const MeshData& m = *meshes.meshes[0];
        EXPECT_EQ(m.vertices, c.vertices);
        EXPECT_EQ(m.vertexSizeInFloat, int32_t(c.vertices.size()));
        ASSERT_EQ(m.partIndices.size(), 1u);
        EXPECT_EQ(m.partIndices[0], c.indices);
    }
}

// A model opened by a bare file name lies in the working directory: its
// texture and material file names resolve there, as the model's own name
// did, and still may not leave it.
TEST_F(Bundle3DTest, ABareModelNameResolvesItsTexturesInTheWorkingDirectory) {
    struct WorkingDirectory {
        explicit WorkingDirectory(const std::filesystem::path& to) : before(std::filesystem::current_path()) {
            std::filesystem::current_path(to);
        }
        ~WorkingDirectory() { std::filesystem::current_path(before); }
        std::filesystem::path before;
    } cwd(dir_.path());

    auto tex = [](const std::string& path) {
        Bytes b;
        b.str("diffuse").str(path).floats({0, 0, 1, 1}).str("DIFFUSE").str("REPEAT").str("CLAMP");
        return b;
    };
    auto material = [&](const std::string& path) {
        Bytes b;
        b.str("a");
        for (int i = 0; i < 14; ++i) b.f32(0);
        return b.u32(1).bytes(tex(path));
    };
    struct Case {
        const char* texture;
        bool loads;
        const char* filename;
    } cases[] = {{"a.png", true, "a.png"}, {"tex/b.png", true, "tex/b.png"}, {"../a.png", false, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.texture);
        write("bare.sfmodel", binaryBundle(2, 5, {{"m", 16, Bytes().u32(1).bytes(material(c.texture))}}));
        Bundle3D b;
        ASSERT_TRUE(b.load("bare.sfmodel"));
        EXPECT_EQ(b.modelPath(), "");
        MaterialDatas materials;
        EXPECT_EQ(b.loadMaterials(materials), c.loads);
        if (c.loads) {
            ASSERT_EQ(materials.materials.size(), 1u);
            EXPECT_EQ(materials.materials[0].textures[0].filename, c.filename);
        }
    }

    Bundle3D j;
    write("bare.c3t", R"({"version":"0.3","materials":[{"id":"m",
    "textures":[{"id":"t","filename":"c.png","type":"DIFFUSE","wrapModeU":"REPEAT","wrapModeV":"CLAMP"}]}]})");
    ASSERT_TRUE(j.load("bare.c3t"));
    MaterialDatas json;
    ASSERT_TRUE(j.loadMaterials(json));
    EXPECT_EQ(json.materials[0].textures[0].filename, "c.png");

    write("bare.mtl", "newmtl red\nmap_Kd red.png\n");
    write("bare.obj", "mtllib bare.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\nf 1 2 3\n");
    MeshDatas meshes;
    MaterialDatas objMaterials;
    NodeDatas nodes;
    ASSERT_TRUE(Bundle3D::loadObj(meshes, objMaterials, nodes, "bare.obj", nullptr));
    ASSERT_EQ(objMaterials.materials.size(), 1u);
    EXPECT_EQ(objMaterials.materials[0].textures[0].filename, "red.png");
}
