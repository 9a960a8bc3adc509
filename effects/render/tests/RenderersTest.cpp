#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "effects/render/Context.h"
#include "effects/render/PlaneRender.h"
#include "effects/render/Program.h"
#include "effects/render/Texture.h"
#include "effects/render/tests/GLTest.h"

using namespace SaffraFilter;
using effects_test::GLTest;
using effects_test::readBack;

namespace {

class Renderers : public GLTest {};

TEST_F(Renderers, PlaneCarriesItsCornersAndTextureOffsets) {
    Context ctx;
    Program uv(R"(attribute vec3 aPosition; attribute vec2 aTextureCoord; varying vec2 v;
void main() { gl_Position = vec4(aPosition, 1.0); v = aTextureCoord; })",
               R"(precision mediump float; varying vec2 v;
void main() { gl_FragColor = vec4(fract(v.x), v.y, 0.0, 1.0); })");
    ASSERT_TRUE(uv.valid());
    Texture target(&ctx, GL_TEXTURE_2D);
    target.create(2, 2, GL_RGBA, GL_NEAREST, GL_CLAMP_TO_EDGE, false);
    target.bindFBO(ctx.sharedFrameBufferID());
    glViewport(0, 0, 2, 2);
    uv.use();
    {
        PlaneRender plane(2, 2, 0, 0, false);
        plane.draw(&uv, false);
        const auto px = readBack(ctx, target);
        EXPECT_NEAR(px[0], 64, 2);   // u = 0.25 at the first texel's centre
        EXPECT_NEAR(px[4], 191, 2);  // u = 0.75
        EXPECT_NEAR(px[9], 191, 2);  // v = 0.75 in the upper row
    }
    {
        PlaneRender shifted(2, 2, 0.5f, 0, true);  // u runs 0.5 .. 1.5
        shifted.draw(&uv, false);
        EXPECT_NEAR(readBack(ctx, target)[0], 191, 2);
        // Five corners are refused; two replace only the first two.
        const Vec3f five[5] = {};
        shifted.updateSubPositions(five, 5);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        shifted.draw(&uv, false);
        EXPECT_EQ(readBack(ctx, target)[3], 255);
        const Vec3f raised[2] = {Vec3f(-1, 0, 0), Vec3f(1, 0, 0)};  // lower edge up to the middle
        shifted.updateSubPositions(raised, 2);
        glClear(GL_COLOR_BUFFER_BIT);
        shifted.draw(&uv, false);
        const auto px = readBack(ctx, target);
        EXPECT_EQ(px[3], 0);     // the lower row is no longer covered
        EXPECT_EQ(px[15], 255);  // the upper row still is
    }
}

TEST_F(Renderers, PointSpritesDrawTheCountAskedFor) {
    Context ctx;
    Program points(
        R"(attribute vec2 aPosition; attribute vec4 aColor; varying vec4 c;
void main() { gl_Position = vec4(aPosition, 0.0, 1.0); gl_PointSize = 1.0; c = aColor; })",
        R"(precision mediump float; varying vec4 c; void main() { gl_FragColor = vec4(1.0, c.g, 0.0, 1.0); })");
    ASSERT_TRUE(points.valid());
    std::vector<Vec2f> at;
    for (int i = 0; i < 10; ++i) at.emplace_back(-1.0f + (2 * i + 1) / 10.0f, 0.0f);
    PointSprite2DRender sprites(at.data(), 10);
    EXPECT_EQ(sprites.getVerNum(), 10);
    Texture target(&ctx, GL_TEXTURE_2D);
    target.create(10, 1, GL_RGBA, GL_NEAREST, GL_CLAMP_TO_EDGE, false);
    auto lit = [&](int n) {
        target.bindFBO(ctx.sharedFrameBufferID());
        glViewport(0, 0, 10, 1);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        points.use();
        sprites.draw(&points, n);
        int count = 0;
        const auto px = readBack(ctx, target);
        for (int i = 0; i < 10; ++i) count += px[size_t(i) * 4] == 255;
        return count;
    };
    EXPECT_EQ(lit(3), 3);
    EXPECT_EQ(lit(10), 10);
    EXPECT_EQ(lit(11), 10);
    EXPECT_EQ(lit(-1), 10);
    // Before any colours the program's colour array is still switched off
    // after the draw, whoever switched it on.
    const GLint colorAt = points.getHandle("aColor", false);
    ASSERT_GE(colorAt, 0);
    const std::vector<float> stale(40, 0.0f);
    GLuint staleBuffer = 0;
    glGenBuffers(1, &staleBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, staleBuffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(stale.size() * sizeof(float)), stale.data(), GL_STATIC_DRAW);
    glVertexAttribPointer(GLuint(colorAt), 4, GL_FLOAT, GL_FALSE, 16, nullptr);
    glEnableVertexAttribArray(GLuint(colorAt));
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    EXPECT_EQ(lit(-1), 10);
    glDeleteBuffers(1, &staleBuffer);
    GLint colorOn = 1;
    glGetVertexAttribiv(GLuint(colorAt), GL_VERTEX_ATTRIB_ARRAY_ENABLED, &colorOn);
    EXPECT_EQ(colorOn, 0);
    // Colours given for two points: only those two are drawn with colour.
    const float green[8] = {0, 1, 0, 1, 0, 1, 0, 1};
    sprites.updateColors(green, 2);
    EXPECT_EQ(lit(-1), 2);
    EXPECT_EQ(readBack(ctx, target)[1], 255);
    // More colours than the first update made room for write none of them.
    const float dark[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    sprites.updateColors(dark, 3);
    EXPECT_EQ(readBack(ctx, target)[1], 255);
    EXPECT_EQ(lit(-1), 2);
    EXPECT_EQ(readBack(ctx, target)[1], 255);
    // Nor do more points than were made: the buffer is as it was.
    std::vector<Vec2f> more(20, Vec2f(0.9f, 0.0f));
    sprites.updatePoints(more.data(), 20);
    EXPECT_EQ(lit(-1), 2);
    EXPECT_EQ(readBack(ctx, target)[0], 255);
    GLint origin = 0;
    glGetIntegerv(GL_POINT_SPRITE_COORD_ORIGIN, &origin);
    EXPECT_EQ(origin, GL_UPPER_LEFT);
}

// Points handed over as vectors fill as many bytes as the vectors hold, even
// when the renderer keeps more components a point than they have.
TEST_F(Renderers, PointsGivenAsVectorsFillOnlyTheirOwnBytes) {
    Context ctx;
    Program points(R"(attribute vec3 aPosition;
void main() { gl_Position = vec4(aPosition.xy, 0.0, 1.0); gl_PointSize = 1.0; })",
                   R"(precision mediump float; void main() { gl_FragColor = vec4(1.0); })");
    ASSERT_TRUE(points.valid());
    const float start[6] = {-0.9f, 0, 0, -0.7f, 0, 0};  // pixels 0 and 1
    PointSprite2DRender sprites(start, 2, 3);
    Texture target(&ctx, GL_TEXTURE_2D);
    target.create(10, 1, GL_RGBA, GL_NEAREST, GL_CLAMP_TO_EDGE, false);
    auto litPixels = [&] {
        target.bindFBO(ctx.sharedFrameBufferID());
        glViewport(0, 0, 10, 1);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        points.use();
        sprites.draw(&points, -1);
        std::vector<int> lit;
        const auto px = readBack(ctx, target);
        for (int i = 0; i < 10; ++i)
            if (px[size_t(i) * 4] == 255) lit.push_back(i);
        return lit;
    };
    EXPECT_EQ(litPixels(), (std::vector<int>{0, 1}));
    // Two 2D points are four floats: the first point becomes (0.9, 0, 0.5),
    // the second starts at 0.1 and keeps its own y. The third vector lies
    // beyond what was handed over and must not be read.
    const Vec2f two[3] = {Vec2f(0.9f, 0), Vec2f(0.5f, 0.1f), Vec2f(5, 0)};
    sprites.updatePoints(two, 2);
    EXPECT_EQ(litPixels(), (std::vector<int>{5, 9}));
}

// The pixels of a 10x1 target that a point-sprite draw lights.
std::vector<int> litPixels(Context& ctx, Texture& target, Program& program, PointSprite2DRender& sprites) {
    target.bindFBO(ctx.sharedFrameBufferID());
    glViewport(0, 0, 10, 1);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    program.use();
    sprites.draw(&program, -1);
    std::vector<int> lit;
    const auto px = readBack(ctx, target);
    for (int i = 0; i < 10; ++i)
        if (px[size_t(i) * 4] == 255) lit.push_back(i);
    return lit;
}

constexpr char kPointAt[] = R"(attribute vec4 aPosition;
void main() { gl_Position = vec4(aPosition.xy, 0.0, 1.0); gl_PointSize = 1.0; })";
constexpr char kWhite[] = R"(precision mediump float; void main() { gl_FragColor = vec4(1.0); })";

// One float a point is a point on the x axis: the renderer reads exactly the
// floats it was given, not the ones after them.
TEST_F(Renderers, PointsOfOneFloatEachLieOnTheXAxis) {
    Context ctx;
    Program points(kPointAt, kWhite);
    ASSERT_TRUE(points.valid());
    // Three points of one float; what follows them is not theirs.
    const float xs[6] = {-0.9f, -0.7f, 0.5f, 5, 5, 5};
    PointSprite2DRender sprites(xs, 3, 1);
    EXPECT_EQ(sprites.getVerNum(), 3);
    Texture target(&ctx, GL_TEXTURE_2D);
    target.create(10, 1, GL_RGBA, GL_NEAREST, GL_CLAMP_TO_EDGE, false);
    EXPECT_EQ(litPixels(ctx, target, points, sprites), (std::vector<int>{0, 1, 7}));
    // An update takes one float a point as well.
    const float moved[2] = {0.9f, 0.1f};
    sprites.updatePoints(moved, 2);
    EXPECT_EQ(litPixels(ctx, target, points, sprites), (std::vector<int>{5, 7, 9}));
}

// More points than the sprite holds do not fit its buffer: such an update
// writes none of them, as the GL refuses a range past a buffer.
TEST_F(Renderers, AnUpdateOfMorePointsThanTheSpriteHoldsWritesNone) {
    Context ctx;
    Program points(kPointAt, kWhite);
    ASSERT_TRUE(points.valid());
    const float start[4] = {-0.9f, 0, -0.7f, 0};  // pixels 0 and 1
    PointSprite2DRender sprites(start, 2);
    Texture target(&ctx, GL_TEXTURE_2D);
    target.create(10, 1, GL_RGBA, GL_NEAREST, GL_CLAMP_TO_EDGE, false);
    const float three[6] = {0.9f, 0, 0.7f, 0, 0.5f, 0};
    sprites.updatePoints(three, 3);
    EXPECT_EQ(litPixels(ctx, target, points, sprites), (std::vector<int>{0, 1}));
    sprites.updatePoints(three, 2);
    EXPECT_EQ(litPixels(ctx, target, points, sprites), (std::vector<int>{8, 9}));
}

}  // namespace

#include <fstream>

#include "effects/foundation/StringUtils.h"
#include "testing/TempDir.h"

namespace {
std::string base64(const std::string& text) {
    std::vector<unsigned char> out(text.size() * 2 + 8);
    unsigned long n = out.size();
    Base64Encode(reinterpret_cast<const unsigned char*>(text.data()), text.size(), out.data(), &n);
    return std::string(reinterpret_cast<char*>(out.data()), n);
}

TEST_F(Renderers, ProgramsDescribeTheirUniformsAndLoadBase64Files) {
    orvane::testing::TempDir dir;
    const std::string vs =
        "attribute vec2 aPosition; uniform mat4 uM; uniform float uW[3];\n"
        "void main() { gl_Position = uM * vec4(aPosition * (uW[0] + uW[2]), 0.0, 1.0);"
        " gl_PointSize = 1.0; }\n";
    const std::string fs =
        "precision mediump float; uniform sampler2D uTex; uniform vec3 uTint;\n"
        "void main() { gl_FragColor = texture2D(uTex, vec2(0.5)) + vec4(uTint, 1.0); }\n";
    const auto vsPath = dir.path() / "v.b64", fsPath = dir.path() / "f.b64";
    std::ofstream(vsPath) << base64(vs);
    std::ofstream(fsPath) << base64(fs);
    Program p;
    ASSERT_TRUE(p.initFromFile(vsPath.string(), fsPath.string()));
    ASSERT_EQ(p.getUniformCount(), 4);
    struct Expect {
        int32_t type, count;
    };
    std::map<std::string, Expect> expected = {{"uM", {EUniformDataType_Float, 16}},
                                              {"uW", {EUniformDataType_Float, 1}},
                                              {"uTex", {EUniformDataType_Tex2D, 1}},
                                              {"uTint", {EUniformDataType_Float, 3}}};
    for (int i = 0; i < p.getUniformCount(); ++i) {
        SUniformInfo info;
        p.getUniformInfo(i, info);
        ASSERT_TRUE(expected.count(info.name)) << info.name;
        EXPECT_EQ(info.type, expected[info.name].type) << info.name;
        EXPECT_EQ(info.count, expected[info.name].count) << info.name;
        if (info.name == "uW") {
            EXPECT_EQ(info.arraySize, 3);
        }
    }
    Program missing;
    EXPECT_FALSE(missing.initFromFile((dir.path() / "none").string(), fsPath.string()));

    // Points through the program's own draw leave the default sprite origin.
    Context ctx;
    Texture target(&ctx, GL_TEXTURE_2D);
    target.create(4, 4, GL_RGBA, GL_NEAREST, GL_CLAMP_TO_EDGE, false);
    target.bindFBO(ctx.sharedFrameBufferID());
    glViewport(0, 0, 4, 4);
    p.use();
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    p.setUniformMatrix4fv("uM", 1, false, identity);
    const float weights[3] = {0.5f, 0.0f, 0.5f};
    p.setUniform1fv("uW", 3, weights);
    p.setUniform3f("uTint", 1, 0, 0);
    const float point[2] = {0, 0};
    p.setVertexAttribPointer("aPosition", 2, GL_FLOAT, false, 8, point);
    p.drawArrays(GL_POINTS, 0, 1);
    p.disableVertexAttrib("aPosition");
    GLint origin = 0;
    glGetIntegerv(GL_POINT_SPRITE_COORD_ORIGIN, &origin);
    EXPECT_EQ(origin, GL_UPPER_LEFT);
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_PROGRAM_POINT_SIZE));
    EXPECT_EQ(readBack(ctx, target)[(2 * 4 + 2) * 4], 255);
}
}  // namespace
