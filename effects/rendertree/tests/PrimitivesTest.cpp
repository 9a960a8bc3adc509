#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "effects/mesh/MeshLegacy.h"
#include "effects/model/Bundle3D.h"
#include "effects/render/Context.h"
#include "effects/render/Texture.h"
#include "effects/render/tests/GLTest.h"
#include "effects/rendertree/Engine.h"
#include "effects/rendertree/Primitives.h"
#include "effects/rendertree/tests/TestShaders.h"

using namespace SaffraFilter;
using effects_test::GLTest;

namespace {

class PrimitivesTest : public GLTest {
protected:
    void addTexture(Context& ctx, const char* name, const uint8_t rgba[4]) {
        ctx.engine3d()->resource()->addTexture(
            name, ctx.createTexture2D(1, 1, rgba, GL_RGBA, GL_NEAREST, GL_CLAMP_TO_EDGE, false));
    }
    const uint8_t* pixel(const std::vector<uint8_t>& px, int x, int y) { return &px[size_t(y * 32 + x) * 4]; }
    const float clear_[4] = {0, 0, 0, 0};
};

}  // namespace

TEST_F(PrimitivesTest, BoxAndBallNeedTheirTextures) {
    Context ctx;
    rendertree_test::lookFromFront(ctx);
    Box box(2, &ctx);
    auto draw = [&](Node& node) { return rendertree_test::drawInto(ctx, 32, clear_, [&] { node.render(&ctx); }); };
    EXPECT_EQ(pixel(draw(box), 16, 16)[3], 0);  // no "floor" texture: nothing
    const uint8_t green[4] = {0, 200, 0, 255};
    addTexture(ctx, "floor", green);
    std::vector<uint8_t> px = draw(box);
    EXPECT_GE(pixel(px, 16, 16)[1], 100);  // at least half the texel (no depth buffer here)
    EXPECT_EQ(pixel(px, 1, 1)[3], 0);

    Ball ball(1, &ctx);
    EXPECT_EQ(ball.getBoundingBox().max.y, 1);
    EXPECT_EQ(pixel(draw(ball), 16, 16)[3], 0);  // no "ball" texture
    const uint8_t red[4] = {200, 0, 0, 255};
    addTexture(ctx, "ball", red);
    {
        Ball copy(&ctx);
        copy.copy(&ball);
        EXPECT_GE(pixel(draw(copy), 16, 16)[0], 100);
    }
    EXPECT_GE(pixel(draw(ball), 16, 16)[0], 100);  // the source survives its copy

    Ball scratch(&ctx);
    EXPECT_EQ(scratch.genSphere(20, 1), 1200);
    EXPECT_EQ(scratch.genSphere(1, 1), 0);
    Ball unknown("nothing", "ball", &ctx);
    EXPECT_EQ(unknown.getBoundingBox().min.x, BoundingBox().min.x);
    EXPECT_EQ(pixel(draw(unknown), 16, 16)[3], 0);
}

// A sphere made with too few slices to have triangles still makes its
// buffers, so the ball draws as that (empty) sphere, no longer as its
// resource mesh; the count it gives back is slices × stacks × 6 whatever
// the sign (a negative count makes no vertices either). The ball keeps its
// own index count, so nothing is drawn from the empty buffers.
TEST_F(PrimitivesTest, ASphereWithoutTrianglesStillTakesTheBallOverFromItsMesh) {
    Context ctx;
    rendertree_test::lookFromFront(ctx);
    MeshDatas* datas = new MeshDatas;
    MaterialDatas materials;
    NodeDatas nodes;
    ASSERT_TRUE(Bundle3D::loadObjFromText(*datas, materials, nodes,
                                          "v -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 "
                                          "1\nf 1/1 2/2 3/3 4/4\nf 4/4 3/3 2/2 1/1\n",
                                          "square.obj", nullptr));
    auto* mesh = new MeshLegacy(&ctx);
    mesh->setMeshDatas(datas, true);
    ASSERT_TRUE(ctx.engine3d()->resource()->addMesh("square", mesh));
    const uint8_t red[4] = {200, 0, 0, 255};
    addTexture(ctx, "ball", red);
    auto draw = [&](Node& node) { return rendertree_test::drawInto(ctx, 32, clear_, [&] { node.render(&ctx); }); };

    const struct {
        int slices;
        int indices;
        bool meshStillDrawn;
    } cases[] = {{1, 0, false}, {0, 0, false}, {-2, 12, false}, {-4, 48, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slices);
        Ball ball("square", "ball", &ctx);
        ASSERT_GT(pixel(draw(ball), 16, 16)[3], 0);  // the resource mesh
        EXPECT_EQ(ball.genSphere(c.slices, 1), c.indices);
        EXPECT_EQ(pixel(draw(ball), 16, 16)[3] > 0, c.meshStillDrawn);
    }
}

TEST_F(PrimitivesTest, CirclesLinesAndBoxEdges) {
    Context ctx;
    rendertree_test::lookFromFront(ctx);
    Circle tiny(0.005f, Vec3f(0, 0, 0), &ctx);
    EXPECT_EQ(tiny.floatCount(), 0);
    Circle circle(1, Vec3f(0, 0, 0), &ctx);
    EXPECT_EQ(circle.floatCount(), 126);
    Line still(Vec3f(0, 0, 0), Vec3f(0, 0, 0), &ctx);
    EXPECT_FALSE(still.built());
    still.setPoint(Vec3f(0, 0, 0), Vec3f(0.001f, 0, 0));
    EXPECT_TRUE(still.built());

    // A vertical line right of centre; drawn red at its top end.
    Line line(Vec3f(1, -1, 0), Vec3f(1, 1, 0), &ctx);
    std::vector<uint8_t> px = rendertree_test::drawInto(ctx, 32, clear_, [&] { line.render(&ctx); });
    int column = -1;
    for (int x = 0; x < 32 && column < 0; ++x)
        if (pixel(px, x, 16)[3] > 0) column = x;
    EXPECT_GT(column, 16);

    // The box's edges where its coordinates say, whatever the node's place.
    BoundingBox b;
    b.min = Vec3f(-1, -1, -1);
    b.max = Vec3f(1, 1, 1);
    BBox edges(b, &ctx);
    edges.setPosition(Vec3f(10, 0, 0));
    px = rendertree_test::drawInto(ctx, 32, clear_, [&] { edges.render(&ctx); });
    int lit = 0;
    for (int x = 0; x < 32; ++x) lit += pixel(px, x, 16)[3] > 0;
    EXPECT_GE(lit, 2);  // the two vertical sides cross the middle row
    EXPECT_EQ(pixel(px, 16, 16)[3], 0);
}
