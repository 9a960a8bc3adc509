// Particle geometry: the per-particle matrix of each render mode, quad and
// mesh-copy vertices, index patterns, instance records and the grow-only
// GL buffers.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "effects/particles/ParticleRender.h"
#include "effects/particles/ParticleSystemData.h"
#include "effects/render/Context.h"
#include "effects/render/tests/GLTest.h"

using namespace SaffraFilter;
using Vertex = ParticleSystemData::Vertex;

namespace {

Particle particle(const Vec3f& position, const Vec3f& velocity, const Vec3f& size) {
    Particle p;
    p.position = position;
    p.velocity = velocity;
    p.size = size;
    p.color = Color(1, 0.5f, 0.25f, 1);
    p.uvScale = Vec2f(1, 1);
    p.uvOffset = Vec2f(0, 0);
    return p;
}

// A system looking from (0, 0, 10) at the origin, identity transform.
std::unique_ptr<ParticleSystemData> systemWith(int32_t mode, std::initializer_list<Particle> list) {
    auto s = std::make_unique<ParticleSystemData>();
    s->renderMode = mode;
    s->worldScale = s->localScale = Vec3f(1, 1, 1);
    s->cameraPosition = Vec3f(0, 0, 10);
    s->cameraTarget = Vec3f(0, 0, 0);
    s->cameraUp = Vec3f(0, 1, 0);
    for (const Particle& p : list) s->particles.push_back(p);
    return s;
}

std::vector<Vertex> vertices(ParticleSystemData& s) {
    std::vector<Vertex> out(size_t(s.verticesPerParticle() * s.drawnParticleCount()));
    s.FillVertexBuffer(out.data());
    return out;
}

void expectAt(const Vertex& v, float x, float y, float z) {
    EXPECT_NEAR(v.x, x, 1e-4);
    EXPECT_NEAR(v.y, y, 1e-4);
    EXPECT_NEAR(v.z, z, 1e-4);
}

}  // namespace

TEST(ParticleGeometry, HorizontalAndCameraFacingQuads) {
    auto flat = systemWith(2, {particle(Vec3f(1, 2, 3), Vec3f(0, 0, 0), Vec3f(2, 1, 4))});
    const std::vector<Vertex> v = vertices(*flat);
    ASSERT_EQ(v.size(), 4u);
    expectAt(v[0], 1 - 0.5f * 2, 2, 3 + 0.5f * 1);  // (-0.5 sx, 0, 0.5 sy) from the particle
    EXPECT_EQ(v[1].u, 0.0f);
    EXPECT_EQ(v[1].v, 1.0f);
    EXPECT_EQ(v[0].g, 0.5f);

    // Facing the camera on the z axis: a quad in the x-y plane around the particle.
    auto facing = systemWith(0, {particle(Vec3f(0, 0, 0), Vec3f(0, 0, 0), Vec3f(2, 2, 2))});
    const std::vector<Vertex> f = vertices(*facing);
    for (const Vertex& c : f) {
        EXPECT_NEAR(std::fabs(c.x), 1.0f, 1e-3);
        EXPECT_NEAR(std::fabs(c.y), 1.0f, 1e-3);
        EXPECT_NEAR(c.z, 0.0f, 1e-3);
    }
}

TEST(ParticleGeometry, StretchedQuadsReachBackAlongTheVelocity) {
    auto s = systemWith(1, {particle(Vec3f(0, 0, 0), Vec3f(4, 0, 0), Vec3f(1, 1, 1)),
                            particle(Vec3f(5, 0, 0), Vec3f(0, 0, 0), Vec3f(1, 1, 1))});
    s->velocityScale = 0.5f;
    s->lengthScale = 2;
    const std::vector<Vertex> v = vertices(*s);
    ASSERT_EQ(v.size(), 8u);
    // Template z 0.5 ends at the particle, z -0.5 four units behind it.
    EXPECT_NEAR(v[0].x, 0.0f, 1e-4);
    EXPECT_NEAR(v[1].x, -4.0f, 1e-4);
    EXPECT_EQ(v[0].u, 0.0f);
    EXPECT_EQ(v[0].v, 1.0f);
    // Too slow to stretch: a camera-facing billboard with the plain coordinates.
    EXPECT_NEAR(std::fabs(v[4].x - 5), 0.5f, 1e-4);
    EXPECT_NEAR(v[4].z, 0.0f, 1e-4);
    EXPECT_EQ(v[5].u, 0.0f);
    EXPECT_EQ(v[5].v, 1.0f);
}

// Whether a particle stretches is judged on its placed velocity, and its
// texture coordinates follow that choice: a local system whose transform
// keeps a factor the world scale does not remove (here 100, as a skewed
// parent chain leaves it) stretches a particle that is slow in its own space.
TEST(ParticleGeometry, StretchedCoordinatesFollowThePlacedVelocity) {
    auto s = systemWith(1, {particle(Vec3f(0, 0, 0), Vec3f(0.0005f, 0, 0), Vec3f(1, 1, 1))});
    s->localToWorld = Matrix4f::ScaleMat(100, 100, 100);
    s->velocityScale = 10;  // placed speed 0.05: half a unit long
    const std::vector<Vertex> v = vertices(*s);
    ASSERT_EQ(v.size(), 4u);
    EXPECT_NEAR(v[0].x, 0.0f, 1e-4);  // stretched: from the particle back along -x
    EXPECT_NEAR(v[1].x, -0.5f, 1e-4);
    const float stretchedUV[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(v[k].u, stretchedUV[k][0]) << k;
        EXPECT_EQ(v[k].v, stretchedUV[k][1]) << k;
    }

    // The other way round: fast in its own space, too slow once placed.
    auto slow = systemWith(1, {particle(Vec3f(0, 0, 0), Vec3f(0.05f, 0, 0), Vec3f(1, 1, 1))});
    slow->localToWorld = Matrix4f::ScaleMat(0.01f, 0.01f, 0.01f);
    const std::vector<Vertex> b = vertices(*slow);
    ASSERT_EQ(b.size(), 4u);
    EXPECT_NEAR(b[0].z, 0.0f, 1e-4);  // a camera-facing billboard in the x-y plane
    EXPECT_NEAR(b[1].z, 0.0f, 1e-4);
    const float quadUV[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(b[k].u, quadUV[k][0]) << k;
        EXPECT_EQ(b[k].v, quadUV[k][1]) << k;
    }
}

TEST(ParticleGeometry, LocalSystemsFollowTheirTransformWithoutItsScale) {
    auto local = systemWith(2, {particle(Vec3f(1, 0, 0), Vec3f(0, 0, 0), Vec3f(0, 0, 0))});
    local->localToWorld = Matrix4f::TransMat(10, 0, 0) * Matrix4f::ScaleMat(2, 2, 2);
    local->worldScale = Vec3f(2, 2, 2);
    expectAt(vertices(*local)[0], 11, 0, 0);
    local->modules->main.simulationSpace = 1;
    expectAt(vertices(*local)[0], 1, 0, 0);
}

// Geometry stays made of numbers where the plain formulas give none: a
// transform flattened to no width on one axis (its inverse scale would be
// infinite), and a vertical billboard seen from cameras whose turn about y
// rounds the sine past 1.
TEST(ParticleGeometry, FlatTransformsAndSideCamerasGiveFiniteVertices) {
    auto flat = systemWith(2, {particle(Vec3f(1, 2, 3), Vec3f(0, 0, 0), Vec3f(1, 1, 1))});
    flat->localToWorld = Matrix4f::TransMat(10, 0, 0) * Matrix4f::ScaleMat(0, 1, 1);
    flat->worldScale = Vec3f(0, 1, 1);
    for (const Vertex& v : vertices(*flat)) EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
    expectAt(vertices(*flat)[0], 10 - 0.5f, 2, 3 + 0.5f);

    // A camera turned 90 degrees about y: its quaternion's components are
    // the float nearest 1/sqrt(2), whose doubled square is 1.0000001.
    auto upright = systemWith(3, {particle(Vec3f(0, 0, 0), Vec3f(0, 0, 0), Vec3f(1, 1, 1))});
    ParticleSystemData::GeometryFrame frame = upright->geometryFrame(Vec3f(0, 0, 10), Vec3f(0, 0, 0), Vec3f(0, 1, 0));
    const float half = 0.70710677f;
    frame.camera = Quaternion(0, std::nextafter(half, 1.0f), 0, std::nextafter(half, 1.0f));
    ASSERT_GT(2 * frame.camera.w * frame.camera.y, 1.0f);
    const Matrix4f M = upright->particleMatrix(*upright->particles.begin(), false, frame);
    for (float e : M.m) EXPECT_TRUE(std::isfinite(e));
    // Turned a quarter about y: the quad's x axis runs along -z.
    EXPECT_NEAR(M.m[2], -1, 1e-3);
}

// A mesh index that names no vertex of the mesh (a model file may hold one)
// draws its copy's first vertex: the copies' indices never reach past the
// vertices written for them.
TEST(ParticleGeometry, StrayMeshIndicesStayInsideTheirCopy) {
    auto s = systemWith(4, {particle(Vec3f(0, 0, 0), Vec3f(0, 0, 0), Vec3f(1, 1, 1)),
                            particle(Vec3f(1, 0, 0), Vec3f(0, 0, 0), Vec3f(1, 1, 1))});
    s->meshPositions.assign(3, Vec3f(0, 0, 0));
    s->meshIndices = {0, 1, 2, 2, 1, 9};
    std::vector<uint16_t> indices(size_t(s->indicesPerParticle() * s->drawnParticleCount()));
    s->FillIndexBuffer(indices.data());
    EXPECT_EQ(indices, (std::vector<uint16_t>{0, 1, 2, 2, 1, 0, 3, 4, 5, 5, 4, 3}));
}

TEST(ParticleGeometry, MeshCopiesAndIndexPatterns) {
    auto s = systemWith(4, {particle(Vec3f(0, 0, 0), Vec3f(0, 0, 0), Vec3f(1, 1, 1)),
                            particle(Vec3f(1, 0, 0), Vec3f(0, 0, 0), Vec3f(1, 1, 1)),
                            particle(Vec3f(2, 0, 0), Vec3f(0, 0, 0), Vec3f(1, 1, 1))});
    s->meshPositions.assign(24, Vec3f(0, 0, 0));
    s->meshIndices.resize(36);
    for (size_t k = 0; k < 36; ++k) s->meshIndices[k] = uint16_t(k % 24);
    s->meshColors.assign(24, Color(0.5f, 1, 1, 1));
    EXPECT_EQ(vertices(*s).size(), 72u);
    std::vector<uint16_t> indices(size_t(s->indicesPerParticle() * s->drawnParticleCount()));
    s->FillIndexBuffer(indices.data());
    ASSERT_EQ(indices.size(), 108u);
    EXPECT_EQ(indices[72], 48);
    const std::vector<Vertex> v = vertices(*s);
    EXPECT_NEAR(v[30].x, 1.0f, 1e-4);  // the second copy at its particle
    EXPECT_EQ(v[30].r, 0.5f);          // mesh colour times particle colour
    EXPECT_EQ(v[30].g, 0.5f);

    std::vector<ParticleSystemData::VertexInstance> inst(3);
    s->FillInstanceBuffer(inst.data());
    EXPECT_NEAR(inst[2].rows[0][3], 2.0f, 1e-4);
    EXPECT_EQ(inst[2].uvScaleOffset[0], 1.0f);
    EXPECT_EQ(inst[2].uvScaleOffset[2], 0.0f);

    auto quads = systemWith(0, {});
    for (int k = 0; k < 10; ++k) quads->particles.push_back(particle(Vec3f(0, 0, 0), Vec3f(0, 0, 0), Vec3f(1, 1, 1)));
    std::vector<uint16_t> ten(60);
    quads->FillIndexBuffer(ten.data());
    EXPECT_EQ(std::vector<uint16_t>(ten.begin(), ten.begin() + 12),
              (std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
    for (int k = 0; k < 20000; ++k)
        quads->particles.push_back(particle(Vec3f(0, 0, 0), Vec3f(0, 0, 0), Vec3f(1, 1, 1)));
    EXPECT_EQ(quads->drawnParticleCount(), 16384);  // what 16-bit indices reach
}

class ParticleBufferTest : public effects_test::GLTest {};

TEST_F(ParticleBufferTest, TheParticleMaterialPassesCompile) {
    ProvideParticlePasses();
    Context ctx;
    for (const char* name :
         {"particle_pass", "particle_instance_pass", "particle_blend_pass", "particle_add_instance_pass"})
        EXPECT_NE(ctx.shaderPass(name), nullptr) << name;
}

// The element-array binding belongs to the caller's vertex array object:
// building the index buffer puts back the one the caller had bound.
TEST_F(ParticleBufferTest, BuildingTheIndexBufferKeepsTheCallersVertexArrayIntact) {
    GLuint vao = 0, elements = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &elements);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, elements);
    auto s = systemWith(0, {particle(Vec3f(0, 0, 0), Vec3f(0, 0, 0), Vec3f(1, 1, 1))});
    s->UpdateBuffer();
    ASSERT_NE(s->indexBuffer, 0u);
    GLint bound = 0;
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &bound);
    EXPECT_EQ(GLuint(bound), elements);
    // Nor is the particle store left as the array buffer: the engine's
    // client-side vertex arrays would be read as offsets into it.
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
    glBindVertexArray(0);
    glDeleteBuffers(1, &elements);
    glDeleteVertexArrays(1, &vao);
    s.reset();
}

TEST_F(ParticleBufferTest, BuffersGrowOnlyAndTheIndexPrefixServesFewerParticles) {
    auto s = systemWith(0, {});
    for (int k = 0; k < 10; ++k)
        s->particles.push_back(particle(Vec3f(float(k), 0, 0), Vec3f(0, 0, 0), Vec3f(1, 1, 1)));
    s->UpdateBuffer();
    ASSERT_NE(s->vertexBuffer, 0u);
    EXPECT_EQ(s->vertexBufferSize, 10 * 4 * 36);
    EXPECT_EQ(s->indexBufferSize, 10 * 6 * 2);
    const uint32_t indexBuffer = s->indexBuffer;
    for (int k = 0; k < 6; ++k) s->particles.erase(s->particles.begin());
    s->UpdateBuffer();
    EXPECT_EQ(s->vertexBufferSize, 10 * 4 * 36);
    EXPECT_EQ(s->indexBuffer, indexBuffer);
    std::vector<Vertex> back(4 * 4);
    glBindBuffer(GL_ARRAY_BUFFER, s->vertexBuffer);
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(back.size() * sizeof(Vertex)), back.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    EXPECT_NEAR(std::fabs(back[0].x - 6), 0.5f, 1e-3);  // the first particle left is the seventh
    s.reset();                                          // deletes its buffers with the context current
}
