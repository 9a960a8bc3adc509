#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/render/Texture.h"
#include "effects/render/tests/GLTest.h"
#include "effects/rendertree/Engine.h"
#include "effects/rendertree/LineRenderer.h"
#include "effects/rendertree/tests/TestShaders.h"

using namespace SaffraFilter;
using effects_test::GLTest;

namespace {

class LineRendererTest : public GLTest {};

// Vertex v of the last ribbon: position x, y, z, then u, v.
std::vector<float> vertex(const LineRenderer& line, int v) {
    const auto* f = reinterpret_cast<const float*>(line.vertexData().data()) + v * 9;
    return {f[0], f[1], f[2], f[7], f[8]};
}

}  // namespace

TEST_F(LineRendererTest, RibbonVerticesSidesAndIndices) {
    Context ctx;
    LineRenderer line(&ctx);
    line.setLineWidth(2);
    line.setPoints({Vec3f(0, 0, 0), Vec3f(10, 0, 0)});
    line.update();
    const std::vector<std::vector<float>> want = {
        {0, 1, 0, 0, 0}, {0, -1, 0, 0, 1}, {10, 1, 0, 1, 0}, {10, -1, 0, 1, 1}};
    for (int v = 0; v < 4; ++v) EXPECT_EQ(vertex(line, v), want[size_t(v)]) << v;
    EXPECT_EQ(line.indexData(), (std::vector<uint16_t>{0, 1, 3, 0, 3, 2}));

    // A left turn: the middle point's side is the bisector, inside the turn.
    line.setPoints({Vec3f(0, 0, 0), Vec3f(10, 0, 0), Vec3f(10, 10, 0)});
    line.update();
    const float r = std::sqrt(0.5f);
    EXPECT_NEAR(vertex(line, 2)[0], 10 - r, 1e-5f);
    EXPECT_NEAR(vertex(line, 2)[1], r, 1e-5f);

    // Coincident first points: the first point's vertices sit on it.
    line.setPoints({Vec3f(3, 3, 0), Vec3f(3, 3, 0), Vec3f(9, 3, 0)});
    line.update();
    EXPECT_EQ(vertex(line, 0)[1], 3);
    EXPECT_EQ(vertex(line, 1)[1], 3);

    // Width changes below 1e-4 do not rebuild.
    line.setPoints({Vec3f(0, 0, 0), Vec3f(10, 0, 0)});
    line.update();
    line.setLineWidth(2.00005f);
    line.update();
    EXPECT_EQ(vertex(line, 0)[1], 1);
    line.setLineWidth(2.001f);
    line.update();
    EXPECT_NEAR(vertex(line, 0)[1], 1.0005f, 1e-6f);
}

TEST_F(LineRendererTest, DrawsAdditivelyThroughTheEngineCamera) {
    Context ctx;
    Camera* camera = ctx.engine3d()->camera();
    const Matrix4f identity;
    camera->setViewMatrix(identity.m);
    camera->setProjectionMatrix(identity.m);  // world units are device units here
    LineRenderer line(&ctx);
    line.setLineWidth(0.5f);
    line.setColor(Color{1, 0, 0, 1});
    line.setPoints({Vec3f(-1, 0, 0), Vec3f(1, 0, 0)});
    line.update();
    const float background[4] = {0, 0, 0.5f, 1};
    const std::vector<uint8_t> px = rendertree_test::drawInto(ctx, 16, background, [&] { line.render(); });
    const uint8_t* mid = &px[size_t(8 * 16 + 8) * 4];
    const uint8_t* edge = &px[size_t(1 * 16 + 8) * 4];
    // 2 × white vertex × 0.5 tint × white default texture × red, added to the
    // background.
    EXPECT_NEAR(mid[0], 255, 1);
    EXPECT_NEAR(mid[2], 128, 1);
    EXPECT_EQ(edge[0], 0);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
}

TEST_F(LineRendererTest, LightningAndTwoDimensionalSegments) {
    Context ctx;
    std::srand(7);
    LightningRenderer lightning(&ctx);
    lightning.setBegin(Vec3f(0, 0, 0));
    lightning.setEnd(Vec3f(8, 0, 0));
    lightning.setOffset(Vec3f(0, 4, 0));
    lightning.setDepth(3);
    lightning.update();
    ASSERT_EQ(lightning.points().size(), 9u);
    EXPECT_EQ(lightning.points().front(), Vec3f(0, 0, 0));
    EXPECT_EQ(lightning.points().back(), Vec3f(8, 0, 0));
    float spread = 0;
    for (const Vec3f& p : lightning.points()) spread = std::max(spread, std::fabs(p.y));
    EXPECT_GT(spread, 0);
    EXPECT_LE(spread, 2 + 1 + 0.5f);

    // A depth from a script is bounded: 40 levels would be 2^40 segments.
    lightning.setDepth(40);
    lightning.update();
    EXPECT_EQ(lightning.points().size(), (1u << 16) + 1);
    EXPECT_EQ(lightning.points().back(), Vec3f(8, 0, 0));

    const float positions[] = {-1, -0.5f, 1, -0.5f, -1, 0.5f, 1, 0.5f};
    Line2DRender lines(positions, 4);
    EXPECT_EQ(lines.getVertexCount(), 4);
    // More points than the line list holds change nothing and leave no GL
    // error for a later check to mistake for its own.
    const float more[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    lines.updatePoints(more, 6);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    Program* program = ctx.createCustomShaderPass(
        "attribute vec2 aPosition;\nvoid main() { gl_Position = vec4(aPosition, 0.0, 1.0); }\n",
        "void main() { gl_FragColor = vec4(1.0); }\n");
    ASSERT_NE(program, nullptr);
    const float clear[4] = {0, 0, 0, 0};
    const std::vector<uint8_t> px = rendertree_test::drawInto(ctx, 16, clear, [&] {
        program->use();
        lines.draw(program, false);
    });
    int lit = 0;
    for (int y = 0; y < 16; ++y) lit += px[size_t(y * 16 + 8) * 4] > 0;
    EXPECT_EQ(lit, 2);  // two separate segments cross the middle column
    ctx.destroyCustomShaderPass(program);
}

TEST_F(LineRendererTest, TwoDimensionalColoursCoverEveryVertexTheLinesDraw) {
    Context ctx;
    const float positions[] = {-1, -0.5f, 1, -0.5f, -1, 0.5f, 1, 0.5f};
    Line2DRender lines(positions, 4);
    // Colours for the first segment only: the draw still fetches one for
    // each of the four vertices, so the buffer must hold them all.
    const float red[] = {1, 0, 0, 1, 1, 0, 0, 1};
    lines.updateColors(red, 2);
    Program* program = ctx.createCustomShaderPass(
        "attribute vec2 aPosition;\nattribute vec4 aColor;\nvarying vec4 vColor;\n"
        "void main() { vColor = aColor; gl_Position = vec4(aPosition, 0.0, 1.0); }\n",
        "varying vec4 vColor;\nvoid main() { gl_FragColor = vColor; }\n");
    ASSERT_NE(program, nullptr);
    const float clear[4] = {0, 0, 0, 0};
    const std::vector<uint8_t> px = rendertree_test::drawInto(ctx, 16, clear, [&] {
        program->use();
        lines.draw(program, false);
    });
    int red_rows = 0;
    for (int y = 0; y < 16; ++y) {
        const uint8_t* p = &px[size_t(y * 16 + 8) * 4];
        red_rows += p[0] == 255 && p[1] == 0 && p[3] == 255;
    }
    EXPECT_GE(red_rows, 1);
    GLint buffer = 0, bytes = 0;
    glGetVertexAttribiv(GLuint(program->getHandle("aColor", false)), GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &buffer);
    ASSERT_NE(buffer, 0);
    glBindBuffer(GL_ARRAY_BUFFER, GLuint(buffer));
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &bytes);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    EXPECT_EQ(bytes, 4 * 16);
    ctx.destroyCustomShaderPass(program);
}

TEST_F(LineRendererTest, TwoDimensionalLinesKeepTheCountTheyAreGiven) {
    const float positions[] = {0, 0};
    // No caller passes a negative count; it is kept, and the GL refuses the
    // store, so nothing is drawn from it.
    Line2DRender lines(positions, -1);
    EXPECT_EQ(lines.getVertexCount(), -1);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
}
