#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "effects/foundation/Log.h"
#include "effects/foundation/MemMap.h"
#include "effects/mesh/MeshLegacy.h"
#include "effects/model/Bundle3D.h"
#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/render/Texture.h"
#include "effects/render/tests/GLTest.h"
#include "testing/TempDir.h"

using namespace SaffraFilter;
using effects_test::GLTest;
using effects_test::readBack;

namespace {

class MeshLegacyTest : public GLTest {
protected:
    std::string file(const std::string& name, const std::string& text) {
        const std::string path = (dir_.path() / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    orvane::testing::TempDir dir_;
};

// Positions only, one triangle list per sub-mesh.
MeshData* triangleMesh(std::vector<float> positions, std::vector<std::vector<uint16_t>> subMeshes) {
    auto* m = new MeshData;
    m->vertices = std::move(positions);
    m->attributes = {{3, GL_FLOAT, 0, 12}};
    m->partIndices = std::move(subMeshes);
    return m;
}

// Draws its positions as they stand, in opaque red.
Program* flatRedProgram(Context& ctx) {
    return ctx.createCustomShaderPass(
        "attribute vec3 aPosition;\nvoid main() { gl_Position = vec4(aPosition, 1.0); }\n",
        "void main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }\n");
}

// A new square texture of the given side, bound as the frame buffer (its
// description in t, for binding it again).
Texture* boundTarget(Context& ctx, int side, _SF_Texture& t) {
    Texture* out = ctx.createTexture(side, side);
    t = out->toData();
    ctx.bindFBO(&t);
    return out;
}

}  // namespace

TEST(BoundingBox, UnionOfEmptyDegenerateAndRealBoxes) {
    BoundingBox empty, real;
    real.min = Vec3f(0, 0, 0);
    real.max = Vec3f(1, 2, 3);
    EXPECT_TRUE(empty.makeUnion(real));
    EXPECT_EQ(empty.max.z, 3);
    BoundingBox point;
    point.min = point.max = Vec3f(5, 5, 5);
    EXPECT_TRUE(point.makeUnion(real));  // a point is replaced
    EXPECT_EQ(point.min.x, 0);
    BoundingBox other;
    other.min = Vec3f(-1, 0, 0);
    other.max = Vec3f(0.5f, 1, 1);
    EXPECT_TRUE(real.makeUnion(other));
    EXPECT_EQ(real.min.x, -1);
    EXPECT_FALSE(real.makeUnion(other));  // nothing new
    EXPECT_FALSE(real.makeUnion(BoundingBox()));
    const BoundingBox none = Bundle3D::calculateAABB({1, 2, 3}, 12, {});
    EXPECT_EQ(none.min.x, FLT_MAX);
}

TEST_F(MeshLegacyTest, ObjShapesBecomeMeshesWithSubMeshesNamedAcrossTheFile) {
    Context ctx;
    const std::string obj = file("two.obj",
                                 "o first\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nf 1//1 2//1 3//1\n"
                                 "o second\nv 0 0 1\nv 2 0 1\nv 0 2 1\nf 4//1 5//1 6//1\n");
    MeshLegacy mesh(&ctx);
    ASSERT_TRUE(mesh.loadObj(obj, true));
    ASSERT_EQ(mesh.getMeshCount(), 2);
    int m = -1, s = -1;
    ASSERT_TRUE(mesh.findSubMesh("2", m, s));
    EXPECT_EQ(m, 1);
    EXPECT_EQ(s, 0);
    EXPECT_FALSE(mesh.findSubMesh("3", m, s));
    EXPECT_EQ(m, -1);
    EXPECT_EQ(mesh.getVertexCount(1), 3);
    EXPECT_EQ(mesh.getSubMeshVertices(1, 0)[1].x, 2);
    EXPECT_EQ(mesh.getSubmeshBoundingBox(1, 0).max.y, 2);
    EXPECT_EQ(mesh.boundingBox.max.x, 2);
    EXPECT_NE(mesh.getMeshDatas(), nullptr);
    float normals[9];
    mesh.getVertices(0, normals);
    EXPECT_EQ(normals[3], 1);
    EXPECT_FALSE(mesh.loadObj((dir_.path() / "none.obj").string(), false));
    EXPECT_EQ(mesh.getMeshCount(), 2);  // a failed load changes nothing
}

TEST_F(MeshLegacyTest, MaterialFilesStayInsideTheirDirectory) {
    std::filesystem::create_directories(dir_.path() / "model");
    file("secret.mtl", "newmtl outside\nmap_Kd stolen.png\n");
    file("model/skin.mtl", "newmtl skin\nmap_Kd skin.png\nnewmtl up\nmap_Kd ../up.png\n");
    const std::string body = "v 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl skin\nf 1 2 3\n";
    const std::string obj = file("model/m.obj", "mtllib skin.mtl\n" + body);
    MeshDatas meshes;
    MaterialDatas materials;
    NodeDatas nodes;
    ASSERT_TRUE(Bundle3D::loadObj(meshes, materials, nodes, obj, nullptr));
    ASSERT_EQ(materials.materials.size(), 2u);
    EXPECT_EQ(materials.materials[0].id, "1");
    EXPECT_EQ(materials.materials[0].textures[0].filename, (dir_.path() / "model/skin.png").string());
    EXPECT_EQ(materials.materials[1].textures[0].filename, "");  // a texture outside the folder is dropped
    ASSERT_EQ(nodes.nodes.size(), 1u);
    // A material library outside the folder is refused, and with it the file.
    const std::string outside = file("model/out.obj", "mtllib ../secret.mtl\n" + body);
    EXPECT_FALSE(Bundle3D::loadObj(meshes, materials, nodes, outside, nullptr));
    EXPECT_TRUE(meshes.meshes.empty());
    EXPECT_TRUE(materials.materials.empty());
}

TEST_F(MeshLegacyTest, BoxesComputedWhenTheirCountDiffersAndKeptAcrossCalls) {
    Context ctx;
    MeshDatas datas;
    MeshData* d = triangleMesh({0, 0, 0, 4, 0, 0, 0, 4, 0, 9, 9, 9}, {{0, 1, 2}, {3, 0, 0}});
    d->partBoxes.resize(1);  // one box for two lists: both computed
    datas.meshes.push_back(d);
    MeshLegacy mesh(&ctx);
    mesh.setMeshDatas(&datas, false);
    EXPECT_EQ(mesh.getSubmeshBoundingBox(0, 0).max.x, 4);
    EXPECT_EQ(mesh.getSubmeshBoundingBox(0, 1).max.z, 9);
    const BoundingBox first = mesh.boundingBox;
    mesh.setMeshDatas(&datas, false);
    EXPECT_EQ(mesh.boundingBox.max.x, first.max.x);
    MeshDatas smaller;
    smaller.meshes.push_back(triangleMesh({0, 0, 0, 1, 0, 0, 0, 1, 0}, {{0, 1, 2}}));
    mesh.setMeshDatas(&smaller, false);
    EXPECT_EQ(mesh.boundingBox.max.x, 9);  // only ever widened

    auto* kept = new MeshDatas;
    kept->meshes.push_back(triangleMesh({0, 0, 0, 1, 0, 0, 0, 1, 0}, {{0, 1, 2}}));
    mesh.setMeshDatas(kept, true);
    mesh.setMeshDatas(kept, true);  // the kept record again: still alive
    EXPECT_EQ(mesh.getMeshDatas(), kept);
    EXPECT_EQ(mesh.getIndexCount(0, 0), 3);
}

TEST_F(MeshLegacyTest, VertexUpdatesAndBlendShapes) {
    Context ctx;
    MeshDatas datas;
    MeshData* d = triangleMesh({1, 0, 0, 0, 1, 0, 0, 0, 1}, {{0, 1, 2}});
    MeshBlendShape shape;
    shape.weight = 50;
    shape.frames.push_back({100, std::vector<float>(27, 0)});
    shape.frames[0].deltas[0] = 4;  // vertex 0 moves 4 along x at full weight
    d->blendShapes.push_back(shape);
    datas.meshes.push_back(d);
    MeshLegacy mesh(&ctx);
    mesh.setMeshDatas(&datas, false);
    mesh.setUpdateVertexScale(Vec3f(2, 1, 1));
    mesh.update();
    EXPECT_FLOAT_EQ(mesh.getDynamicVertex(0, 0).x, 1 + 4 * 2 * 0.5f);
    mesh.getBlendShapes(0)[0].weight = 100;
    mesh.update();
    EXPECT_FLOAT_EQ(mesh.getDynamicVertex(0, 0).x, 9);  // from the base again, not added on
    const float moved[9] = {5, 5, 5, 0, 0, 0, 0, 0, 0};
    mesh.updateVertices(0, moved, 4);  // one more than the vertices: ignored
    EXPECT_FLOAT_EQ(mesh.getSubMeshVertices(0, 0)[0].x, 1);
    mesh.updateVertices(0, moved, 1);
    EXPECT_EQ(mesh.getDynamicVertex(0, 0).x, 10);  // scaled by 2
    EXPECT_EQ(mesh.getDynamicVertex(0, 7).x, 0);
    EXPECT_EQ(mesh.getDynamicVertex(0, -1).x, 0);
    const float uv[2] = {1, 1};
    mesh.updateTextureCoords(0, uv, 1);  // no texture coordinates: nothing
    const uint16_t tri[3] = {0, 2, 1};
    const float verts[6] = {0, 0, 0, 3, 3, 3};
    mesh.updateMesh(0, verts, 2, tri, 3);
    EXPECT_EQ(mesh.getVertexCount(0), 2);
    EXPECT_EQ(mesh.getSubMeshIndices(0, 0)[1], 2);
    EXPECT_TRUE(mesh.getBlendShapes(0).empty());
}

TEST_F(MeshLegacyTest, DrawsSubMeshesAndTheWireframeOverlay) {
    Context ctx;
    MeshDatas datas;
    // Corners on pixel centres (8, 8), (24, 8), (8, 24) of a 32 × 32 target.
    const float lo = -1 + 17.0f / 32, hi = -1 + 49.0f / 32;
    datas.meshes.push_back(triangleMesh({lo, lo, 0, hi, lo, 0, lo, hi, 0}, {{0, 1, 2}}));
    MeshLegacy mesh(&ctx);
    mesh.setMeshDatas(&datas, false);
    Program* flat = flatRedProgram(ctx);
    ASSERT_NE(flat, nullptr);
    _SF_Texture t;
    Texture* out = boundTarget(ctx, 32, t);
    glViewport(0, 0, 32, 32);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    flat->use();
    mesh.enableWireframeMode(true);
    mesh.render(flat);  // no matrix: no overlay
    auto px = readBack(ctx, *out);
    EXPECT_EQ(px[size_t(12 * 32 + 12) * 4], 255);
    EXPECT_EQ(px[size_t(8 * 32 + 16) * 4 + 1], 0);
    ctx.bindFBO(&t);
    flat->use();
    mesh.drawSubMesh(0, 0, flat, &Matrix4f::IDENTITY);
    px = readBack(ctx, *out);
    EXPECT_EQ(px[size_t(8 * 32 + 16) * 4 + 1], 255);  // the bottom edge, 0–1, in green
    EXPECT_EQ(px[size_t(12 * 32 + 12) * 4 + 1], 0);   // the inside stays red
    ctx.unbindFBO();
    ctx.destroyCustomShaderPass(flat);
    out->decRef();
}

std::vector<std::string> g_meshLog;

// A mesh drawn with a program that reads only some of its vertex streams
// binds just those; the streams the program lacks are passed over quietly.
TEST_F(MeshLegacyTest, StreamsTheProgramLacksAreSkippedWithoutAWarning) {
    Context ctx;
    MeshDatas datas;
    MeshData* m = triangleMesh({0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1}, {{0, 1, 2}});
    m->attributes = {{3, GL_FLOAT, 0, 12}, {3, GL_FLOAT, 6, 12}};  // position, normal
    datas.meshes.push_back(m);
    MeshLegacy mesh(&ctx);
    mesh.setMeshDatas(&datas, false);
    Program* flat = flatRedProgram(ctx);
    ASSERT_NE(flat, nullptr);
    _SF_Texture t;
    Texture* out = boundTarget(ctx, 8, t);
    g_meshLog.clear();
    SetLogCallback([](const char* line) { g_meshLog.emplace_back(line); });
    flat->use();
    mesh.drawSubMesh(0, 0, flat, nullptr);
    SetLogCallback(nullptr);
    for (const std::string& line : g_meshLog) EXPECT_EQ(line.find("aNormal"), std::string::npos) << line;
    ctx.unbindFBO();
    ctx.destroyCustomShaderPass(flat);
    out->decRef();
}

TEST_F(MeshLegacyTest, MemoryMappedFiles) {
    const std::string empty = file("empty.bin", "");
    const std::string data = file("data.bin", "0123456789");
    void* bytes = nullptr;
    uint32_t length = 7;
    MemMap none(empty.c_str());
    EXPECT_EQ(none.map(1, 0, &bytes, &length), -1);
    EXPECT_EQ(length, 7u);  // outputs untouched
    MemMap map(data.c_str());
    ASSERT_EQ(map.map(1, 0, &bytes, &length), 0);
    EXPECT_EQ(length, 10u);
    void* again = nullptr;
    ASSERT_EQ(map.map(1, 0, &again, &length), 0);
    EXPECT_EQ(again, bytes);
    EXPECT_EQ(memcmp(again, "0123", 4), 0);
    map.unmap();
    ASSERT_EQ(map.map(3, 0, &bytes, &length), 0);  // another mode reopens for writing
    static_cast<char*>(bytes)[0] = 'X';
    map.unmap();
    std::ifstream in(data);
    EXPECT_EQ(in.get(), 'X');
    MemMap past(data.c_str());
    EXPECT_EQ(past.map(1, 4096, &bytes, &length), -1);
    MemMap missing((dir_.path() / "missing").c_str());
    EXPECT_EQ(missing.map(1, 0, &bytes, &length), -1);
}

namespace {
// The permissions /proc/self/maps shows for the mapping that starts at addr.
std::string mappingPermissions(const void* addr) {
    std::ifstream maps("/proc/self/maps");
    const uintptr_t want = reinterpret_cast<uintptr_t>(addr);
    for (std::string line; std::getline(maps, line);) {
        const uintptr_t start = std::stoull(line.substr(0, line.find('-')), nullptr, 16);
        if (start == want) return line.substr(line.find(' ') + 1, 4);
    }
    return "";
}
}  // namespace

// The mode is the mapping's protection: a mode without read or write maps
// the file with no access, and a later mode with read maps it readable.
TEST_F(MeshLegacyTest, AModeWithoutReadOrWriteMapsTheFileWithNoAccess) {
    const std::string data = file("data.bin", "0123456789");
    MemMap map(data.c_str());
    void* bytes = nullptr;
    uint32_t length = 7;
    ASSERT_EQ(map.map(4, 0, &bytes, &length), 0);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(length, 10u);
    EXPECT_EQ(mappingPermissions(bytes), "---s");
    void* readable = nullptr;
    ASSERT_EQ(map.map(1, 0, &readable, &length), 0);
    EXPECT_EQ(mappingPermissions(readable), "r--s");
    EXPECT_EQ(memcmp(readable, "0123", 4), 0);
}

// Lengths are 32-bit: a file longer than 4 GiB is refused, not mapped as
// the remainder of its length modulo 4 GiB.
TEST_F(MeshLegacyTest, AFileLongerThan4GiBIsNotMappedTruncated) {
    const std::string big = file("big.bin", "");
    std::error_code ec;
    std::filesystem::resize_file(big, (uint64_t(1) << 32) + 16, ec);  // sparse
    ASSERT_FALSE(ec) << ec.message();
    MemMap map(big.c_str());
    void* bytes = nullptr;
    uint32_t length = 7;
    EXPECT_EQ(map.map(1, 0, &bytes, &length), -1);
    EXPECT_EQ(length, 7u);
    EXPECT_EQ(bytes, nullptr);
}

// Vertices read back come from the mesh's own copy, so a script that moved
// them reads where they are now.
TEST_F(MeshLegacyTest, VerticesReadBackFollowTheirUpdates) {
    Context ctx;
    MeshDatas datas;
    MeshData* d = triangleMesh({1, 0, 0, 0, 1, 0, 0, 0, 1}, {{0, 1, 2}});
    d->attributes = {{3, GL_FLOAT, 0, 12}, {2, GL_FLOAT, 2, 8}};  // position, then texture coordinates
    d->vertices = {1, 0, 0, 0.5f, 0.5f, 0, 1, 0, 0, 1, 0, 0, 1, 1, 0};
    datas.meshes.push_back(d);
    MeshLegacy mesh(&ctx);
    mesh.setMeshDatas(&datas, false);
    float out[9] = {};
    mesh.getVertices(0, out);
    EXPECT_EQ(std::vector<float>(out, out + 9), (std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    const float moved[6] = {5, 6, 7, 8, 9, 10};
    mesh.updateVertices(0, moved, 2);
    mesh.getVertices(0, out);
    EXPECT_EQ(std::vector<float>(out, out + 9), (std::vector<float>{5, 6, 7, 8, 9, 10, 0, 0, 1}));
}
