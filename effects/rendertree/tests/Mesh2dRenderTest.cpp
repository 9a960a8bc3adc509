// The 2D mesh renderer: buffers from either index form, in-place updates
// bounded by the vertex count, colours from their first update, and filled
// and outlined draws read back.
#include <gtest/gtest.h>

#include <vector>

#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/render/tests/GLTest.h"
#include "effects/rendertree/Mesh2dRender.h"
#include "effects/rendertree/saffra3d/tests/SceneFiles.h"

using namespace SaffraFilter;

namespace {

const char kVertex[] =
    "attribute vec2 aPosition;\n"
    "attribute vec4 aColor;\n"
    "varying vec4 vColor;\n"
    "void main() { vColor = aColor; gl_Position = vec4(aPosition, 0.0, 1.0); }\n";
const char kFragment[] =
    "precision mediump float;\n"
    "varying vec4 vColor;\n"
    "void main() { gl_FragColor = vColor; }\n";

class Mesh2dRenderTest : public effects_test::GLTest {};

uint8_t redAt(int x, int y) {
    uint8_t px[4] = {};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    return px[0];
}

}  // namespace

TEST_F(Mesh2dRenderTest, BuildsUpdatesAndDrawsFilledOrOutlined) {
    // The lower-left half of the view: one triangle of a quad's two.
    const float positions[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
    const float uv[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    const int32_t indices[7] = {0, 1, 2, 2 + 65536, 1, 3, 9};
    Mesh2dRender mesh(positions, uv, 4, indices, 7);
    EXPECT_EQ(mesh.getTriNum(), 2);
    EXPECT_EQ(mesh.getVerNum(), 4);

    Context ctx;
    Program* program = ctx.createCustomShaderPass(kVertex, kFragment);
    ASSERT_NE(program, nullptr);
    s3d_test::TestFramebuffer target(8);
    glViewport(0, 0, 8, 8);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    program->use();
    // No colours yet: "aColor" keeps its constant value, black.
    mesh.draw(program, false);
    EXPECT_EQ(redAt(4, 4), 0);

    const std::vector<float> red(16, 1.0f);
    mesh.updateSubColors(red.data(), 5);  // more than the vertices: nothing
    mesh.updateSubColors(red.data(), 4);
    mesh.draw(program, false);
    EXPECT_EQ(redAt(1, 1), 255);
    EXPECT_EQ(redAt(6, 6), 255);  // the second triangle, index 2 + 65536 narrowed to 2

    // Positions moved in place: the whole mesh into the left half.
    const float left[8] = {-1, -1, 0, -1, -1, 1, 0, 1};
    mesh.updateSubPositions(left, 5);  // too many: unchanged
    glClear(GL_COLOR_BUFFER_BIT);
    mesh.draw(program, false);
    EXPECT_EQ(redAt(6, 6), 255);
    mesh.updateSubPositions(left, 4);
    glClear(GL_COLOR_BUFFER_BIT);
    mesh.draw(program, false);
    EXPECT_EQ(redAt(6, 6), 0);
    EXPECT_EQ(redAt(1, 6), 255);

    // Outlines only: the interior stays clear.
    const Vec3us one[1] = {{0, 1, 2}};
    mesh.updateTriIndices(one, 1);
    EXPECT_EQ(mesh.getTriNum(), 1);
    mesh.setWireframe(true, true);
    glClear(GL_COLOR_BUFFER_BIT);
    mesh.draw(program, false);
    EXPECT_EQ(redAt(1, 2), 0);
    EXPECT_EQ(redAt(2, 2), 255);  // on the long edge
    glUseProgram(0);
    ctx.destroyCustomShaderPass(program);
}

// Building a mesh and replacing its triangles leave no buffer bound, whatever
// the caller had bound before.
TEST_F(Mesh2dRenderTest, BuildingAndReplacingTrianglesLeaveNoBufferBound) {
    GLuint callers[2] = {};
    glGenBuffers(2, callers);
    auto bound = [](GLenum what) {
        GLint v = -1;
        glGetIntegerv(what, &v);
        return v;
    };
    const Vec2f at[3] = {Vec2f(0, 0), Vec2f(1, 0), Vec2f(0, 1)};
    const Vec3us tri[1] = {Vec3us(0, 1, 2)};
    glBindBuffer(GL_ARRAY_BUFFER, callers[0]);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, callers[1]);
    Mesh2dRender mesh(at, at, 3, tri, 1);
    EXPECT_EQ(bound(GL_ARRAY_BUFFER_BINDING), 0);
    EXPECT_EQ(bound(GL_ELEMENT_ARRAY_BUFFER_BINDING), 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, callers[1]);
    const int32_t flat[3] = {2, 1, 0};
    mesh.updateTriIndices(flat, 3);
    EXPECT_EQ(bound(GL_ELEMENT_ARRAY_BUFFER_BINDING), 0);
    EXPECT_EQ(mesh.getTriNum(), 1);
    glDeleteBuffers(2, callers);
}
