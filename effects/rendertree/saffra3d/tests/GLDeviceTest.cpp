// The legacy 3D scene's device: handle tables, the render-state cache and
// what reaches GL, buffers, and the node transforms with their read-back.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>

#include "effects/foundation/Log.h"
#include "effects/render/tests/GLTest.h"
#include "effects/rendertree/saffra3d/Camera.h"
#include "effects/rendertree/saffra3d/GLDevice.h"
#include "effects/rendertree/saffra3d/Math3D.h"
#include "effects/rendertree/saffra3d/Renderer.h"
#include "effects/rendertree/saffra3d/SceneNode.h"
#include "effects/rendertree/saffra3d/tests/SceneFiles.h"

using namespace Saffra3D;
using effects_test::GLTest;

namespace {

// Draws and clears go to a small framebuffer with colour and depth.
class GLDeviceTest : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        target_ = std::make_unique<s3d_test::TestFramebuffer>(4);
    }
    void TearDown() override {
        target_.reset();
        GLTest::TearDown();
    }
    std::unique_ptr<s3d_test::TestFramebuffer> target_;
};

const char kVertex[] =
    "#version 120\nattribute vec3 aPosition;\nuniform mat4 uWorldMat;\n"
    "void main() { gl_Position = uWorldMat * vec4(aPosition, 1.0); }\n";
const char kFragment[] = "#version 120\nuniform vec4 uColor;\nvoid main() { gl_FragColor = uColor; }\n";

}  // namespace

TEST_F(GLDeviceTest, HandlesStartAfterThePlaceholderAndFreedSlotsComeBackFirst) {
    GLDevice device;
    const uint8_t pixel[4] = {1, 2, 3, 4};
    const uint32_t first = device.createTexture(GL_TEXTURE_2D, 1, 1, TF_RGBA, pixel);
    const uint32_t second = device.createTexture(GL_TEXTURE_2D, 1, 1, TF_LUMINANCE, pixel);
    EXPECT_EQ(first, 2u);
    EXPECT_EQ(second, 3u);
    device.destroyTexture(first);
    EXPECT_EQ(device.texture(first), nullptr);
    EXPECT_EQ(device.createTexture(GL_TEXTURE_2D, 1, 1, TF_RGBA, pixel), 2u);
    device.destroyTexture(0);
    device.destroyTexture(99);
    EXPECT_NE(device.texture(1), nullptr);  // the placeholder stays

    const uint32_t b1 = device.createVertexBuffer(12, nullptr);
    const uint32_t b2 = device.createIndexBuffer(6, nullptr);
    EXPECT_EQ(b1, 1u);
    EXPECT_EQ(b2, 2u);
    device.destroyBuffer(b1);
    EXPECT_EQ(device.createVertexBuffer(12, nullptr), 1u);
    for (uint32_t t : {2u, 3u}) device.destroyTexture(t);
    for (uint32_t b : {b1, b2}) device.destroyBuffer(b);
}

// The device's end releases its tables and its placeholder: what it holds
// then is an owner's, which destroys it itself.
TEST_F(GLDeviceTest, TheDevicesEndLeavesEachObjectToItsOwner) {
    auto device = std::make_unique<GLDevice>();
    const uint32_t handle = device->createVertexBuffer(12, nullptr);
    GLBuffer* kept = device->buffer(handle);
    ASSERT_NE(kept, nullptr);
    const GLuint name = kept->bufferID();
    device.reset();
    ASSERT_TRUE(glIsBuffer(name));
    delete kept;
    EXPECT_FALSE(glIsBuffer(name));
}

TEST_F(GLDeviceTest, BufferUpdatesStayInsideTheBuffer) {
    GLDevice device;
    const uint32_t b = device.createVertexBuffer(16, nullptr);
    const float four[4] = {1, 2, 3, 4};
    struct Case {
        uint32_t handle, offset, size;
        bool ok;
    } cases[] = {{b, 0, 16, true}, {b, 4, 8, true}, {b, 8, 12, false}, {b, 0xFFFFFFF0u, 16, false},
                 {0, 0, 4, false}, {7, 0, 4, false}};
    for (const Case& c : cases)
        EXPECT_EQ(device.updateBufferData(c.handle, c.offset, c.size, four), c.ok) << c.offset << " " << c.size;
    float back[4] = {};
    glBindBuffer(GL_ARRAY_BUFFER, device.buffer(b)->bufferID());
    glGetBufferSubData(GL_ARRAY_BUFFER, 4, 8, back);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    EXPECT_EQ(back[0], 1.0f);
    EXPECT_EQ(back[1], 2.0f);
    device.destroyBuffer(b);
}

TEST_F(GLDeviceTest, StatesReachGLOnlyAtADrawAndAfterAResetAllAreSent) {
    GLDevice device;
    const uint32_t program = device.createShader(kVertex, kFragment);
    ASSERT_NE(program, 0u);
    const float corner[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const uint32_t vb = device.createVertexBuffer(sizeof corner, corner);

    device.resetAllRenderStates();
    device.setBlendMode(true, BLEND_SRC_ALPHA, BLEND_INV_SRC_ALPHA);
    device.setCullMode(CULL_FRONT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    // Requested, not yet sent.
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    bool on = false;
    eBlendFunc src, dst;
    device.getBlendMode(on, src, dst);
    EXPECT_TRUE(on);
    EXPECT_EQ(src, BLEND_SRC_ALPHA);
    EXPECT_EQ(dst, BLEND_INV_SRC_ALPHA);

    device.bindShader(program);
    const Matrix4f identity;
    device.setShaderConst("uWorldMat", SCT_MAT4, identity.m, nullptr);
    const float red[4] = {1, 0, 0, 1};
    device.setShaderConst("uColor", SCT_FLOAT4, red, nullptr);
    device.setVertexAttrib("aPosition", vb, 3, GL_FLOAT, 0, 12);
    EXPECT_EQ(device.drawArrays(GL_TRIANGLES, 0, 3), GLenum(GL_NO_ERROR));
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    GLint value = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &value);
    EXPECT_EQ(value, GL_LEQUAL);
    glGetIntegerv(GL_CULL_FACE_MODE, &value);
    EXPECT_EQ(value, GL_FRONT);
    glGetIntegerv(GL_BLEND_SRC_RGB, &value);
    EXPECT_EQ(value, GL_SRC_ALPHA);
    glGetIntegerv(GL_CURRENT_PROGRAM, &value);
    EXPECT_EQ(GLuint(value), device.program(program)->programID());

    // The same words again: nothing is sent, so a change behind the device's
    // back survives the next draw.
    device.setBlendMode(true, BLEND_SRC_ALPHA, BLEND_INV_SRC_ALPHA);
    glDisable(GL_BLEND);
    device.drawArrays(GL_TRIANGLES, 0, 3);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    // Until the device is told it no longer knows.
    device.invalidateAppliedStates();
    device.drawArrays(GL_TRIANGLES, 0, 3);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));

    // An untouched program is not sent again.
    glUseProgram(0);
    device.drawArrays(GL_TRIANGLES, 0, 3);
    glGetIntegerv(GL_CURRENT_PROGRAM, &value);
    EXPECT_EQ(value, 0);

    glDisableVertexAttribArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glUseProgram(0);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    device.destroyBuffer(vb);
    device.destroyShader(program);
}

TEST_F(GLDeviceTest, WithoutAProgramDrawsAreSkippedAndBadSourcesGiveNoHandle) {
    GLDevice device;
    EXPECT_EQ(device.createShader("#version 120\nvoid main() { nonsense; }\n", kFragment), 0u);
    device.bindShader(0);
    EXPECT_EQ(device.drawArrays(GL_TRIANGLES, 0, 3), GLenum(GL_NO_ERROR));
    EXPECT_EQ(device.drawElements(GL_TRIANGLES, 3, 0), GLenum(GL_NO_ERROR));
}

TEST_F(GLDeviceTest, ClearingDepthAloneUsesOneWhateverValueIsGiven) {
    glClearColor(0, 1, 0, 1);
    glClearDepth(0.25);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    GLDevice device;
    device.resetAllRenderStates();
    device.setViewport(0, 0, 4, 4);
    device.clear(0, nullptr, 0.5f);  // nothing asked
    float d = 0;
    glReadPixels(1, 1, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &d);
    EXPECT_NEAR(d, 0.25f, 1e-3);
    device.clear(CLEAR_DEPTH, nullptr, 0.5f);
    glReadPixels(1, 1, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &d);
    EXPECT_NEAR(d, 1.0f, 1e-3);
    uint8_t px[4] = {};
    glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    EXPECT_EQ(px[1], 255);  // colour untouched
    device.clear(CLEAR_COLOR, nullptr, 0.5f);
    glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    EXPECT_EQ(px[1], 0);
    EXPECT_EQ(px[3], 0);

    glDisable(GL_DEPTH_TEST);
}

TEST(Saffra3DMath, TransformsReadBackAsTheyWereSet) {
    struct Case {
        Vec3f t, r, s, expectR;
    } cases[] = {
        {{0, 0, -5}, {0, 45, 0}, {1, 1, 1}, {0, 45, 0}},
        {{1, 2, 3}, {0, 90, 0}, {2, 2, 2}, {0, 90, 0}},
        {{0, 0, 0}, {20, -30, 40}, {1, 2, 3}, {20, -30, 40}},
        // Near the pole the same rotation comes back in another form.
        {{0, 0, 0}, {90, 30, 0}, {1, 1, 1}, {90, 0, -30}},
    };
    for (const Case& c : cases) {
        MeshNode node;
        node.setTransform(&c.t, &c.r, &c.s);
        EXPECT_TRUE(node.changed);
        Vec3f t, r, s;
        node.getTransform(t, r, s);
        EXPECT_FALSE(node.changed);
        const float got[9] = {t.x, t.y, t.z, r.x, r.y, r.z, s.x, s.y, s.z};
        const float want[9] = {c.t.x, c.t.y, c.t.z, c.expectR.x, c.expectR.y, c.expectR.z, c.s.x, c.s.y, c.s.z};
        for (int k = 0; k < 9; ++k) EXPECT_NEAR(got[k], want[k], 0.05f) << "element " << k << " of rotation " << c.r.x;
    }
}

TEST(Saffra3DMath, RotationTurnsAboutZThenXThenY) {
    MeshNode node;
    const Vec3f r{90, 90, 0};
    node.setTransform(nullptr, &r, nullptr);
    // (0, 1, 0) about X by 90 gives (0, 0, 1); about Y by 90 then (1, 0, 0).
    const float in[4] = {0, 1, 0, 0};
    float out[4];
    node.transform.transform(in, out);
    EXPECT_NEAR(out[0], 1, 1e-5);
    EXPECT_NEAR(out[1], 0, 1e-5);
    EXPECT_NEAR(out[2], 0, 1e-5);
}

TEST(Saffra3DMath, LookAtAndSplitting) {
    Matrix4f m;
    Matrix4f::LookAt(m, 0, 0, 5, 0, 0, 0, 0, 1, 0);
    const float p[4] = {0, 0, 0, 1};
    float out[4];
    m.transform(p, out);
    EXPECT_NEAR(out[2], -5, 1e-5);
    EXPECT_NEAR(m.determinant(), 1, 1e-5);
    EXPECT_EQ(SplitString("1,,2,", ',').size(), 3u);
    EXPECT_TRUE(SplitString("", ',').empty());
    EXPECT_EQ(stringify<int>(49), "49");
    EXPECT_TRUE(ptInHolden({1, 1, 9}, {2, 2, 0}, {0, 0, 1}, false));
    EXPECT_FALSE(ptInHolden({1, 1, 9}, {2, 2, 0}, {0, 0, 1}, true));
}

// A camera is rebuilt from what it was given, also when that gives no
// direction or no extent: an eye on its target leaves look-at's zero block
// (no earlier view is kept), a frustum never given divides by zero.
TEST(Saffra3DMath, ACameraIsRebuiltFromWhatItWasGivenEvenWhenItIsDegenerate) {
    Camera camera;
    EXPECT_TRUE(std::isnan(camera.projMat()->m[0]));
    camera.setLookAt(0, 0, 5, 0, 0, 0, 0, 1, 0);
    EXPECT_EQ(camera.viewMat()->m[0], 1.0f);
    camera.setLookAt(1, 2, 3, 1, 2, 3, 0, 1, 0);
    const Matrix4f view = *camera.viewMat();
    for (int i : {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14}) EXPECT_EQ(view.m[i], 0.0f) << i;
    EXPECT_EQ(view.m[15], 1.0f);
    camera.setPerspective(60, 1, 1, 10);
    EXPECT_TRUE(std::isfinite(camera.projMat()->m[0]));
    EXPECT_EQ(camera.projMat()->m[11], -1.0f);
}

TEST_F(GLDeviceTest, TheRendererBuildsItsSixProgramsAndFiveBuffersAndGivesThemAllBack) {
    GLDevice device;
    auto programs = [&] {
        int n = 0;
        for (uint32_t h = 1; h <= 32; ++h) n += device.program(h) != nullptr;
        return n;
    };
    auto bufferSizes = [&] {
        std::multiset<uint32_t> sizes;
        for (uint32_t h = 1; h <= 32; ++h)
            if (GLBuffer* b = device.buffer(h)) sizes.insert(b->size());
        return sizes;
    };
    {
        Renderer renderer(&device);
        EXPECT_TRUE(renderer.isReady());
        // Textured, phong, yellow, particle, blue and the debug point.
        EXPECT_EQ(programs(), 6);
        // The box's 36 indices and its 8 corners, two empty buffers and the
        // debug point.
        EXPECT_EQ(bufferSizes(), (std::multiset<uint32_t>{72, 96, 24, 12, 48}));
    }
    EXPECT_EQ(programs(), 0);
    EXPECT_TRUE(bufferSizes().empty());
}

TEST_F(GLDeviceTest, MakingTheRendererLeavesTheHostsBufferBindings) {
    GLuint host[2] = {};
    glGenBuffers(2, host);
    glBindBuffer(GL_ARRAY_BUFFER, host[0]);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, host[1]);
    {
        GLDevice device;
        Renderer renderer(&device);
        GLint array = 0, elements = 0;
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &array);
        glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &elements);
        EXPECT_EQ(GLuint(array), host[0]);
        EXPECT_EQ(GLuint(elements), host[1]);
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glDeleteBuffers(2, host);
}

// A texture update past the texture's edge is refused by the GL and logged
// with its error; one inside it logs no error.
TEST_F(GLDeviceTest, ATextureUpdateLogsTheGlErrorOfItsUpload) {
    static std::vector<std::string> lines;
    lines.clear();
    SaffraFilter::SetLogCallback([](const char* line) { lines.emplace_back(line); });
    GLTexure t(GL_TEXTURE_2D);
    const std::vector<uint8_t> pixels(8 * 8 * 4, 200);
    t.create(4, 4, GL_RGBA, GL_LINEAR, GL_REPEAT, false, pixels.data());
    struct Row {
        int x, y, w, h;
        const char* line;
    } rows[] = {
        {0, 0, 4, 4, "update texture :0"},
        {2, 0, 4, 4, "update texture :1281"},
        {0, 3, 1, 2, "update texture :1281"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        lines.clear();
        t.update(row.x, row.y, row.w, row.h, GL_RGBA, pixels.data());
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(row.line), std::string::npos) << lines[0];
    }
    SaffraFilter::SetLogCallback(nullptr);
}

// The device's record of the bound index buffer follows what GL holds: an
// index buffer updated (which binds it) or destroyed and its handle given to
// a new one is bound again at the next indexed draw. Drawing through a stale
// record would read the indices of another buffer, or of no buffer at all.
TEST_F(GLDeviceTest, TheIndexBufferIsBoundAgainAfterAnUpdateOrAReusedHandle) {
    GLDevice device;
    const uint32_t program = device.createShader(kVertex, kFragment);
    ASSERT_NE(program, 0u);
    const float corner[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const uint16_t tri[3] = {0, 1, 2};
    const uint32_t vb = device.createVertexBuffer(sizeof corner, corner);
    const uint32_t a = device.createIndexBuffer(sizeof tri, tri);
    const uint32_t b = device.createIndexBuffer(sizeof tri, tri);
    device.bindShader(program);
    const Matrix4f identity;
    device.setShaderConst("uWorldMat", SCT_MAT4, identity.m, nullptr);
    device.setVertexAttrib("aPosition", vb, 3, GL_FLOAT, 0, 12);
    auto elementBuffer = [] {
        GLint v = 0;
        glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &v);
        return GLuint(v);
    };
    device.setIndexBuffer(a);
    EXPECT_EQ(device.drawElements(GL_TRIANGLES, 3, 0), GLenum(GL_NO_ERROR));
    EXPECT_EQ(elementBuffer(), device.buffer(a)->bufferID());

    ASSERT_TRUE(device.updateBufferData(b, 0, sizeof tri, tri));
    device.setIndexBuffer(a);
    EXPECT_EQ(device.drawElements(GL_TRIANGLES, 3, 0), GLenum(GL_NO_ERROR));
    EXPECT_EQ(elementBuffer(), device.buffer(a)->bufferID());

    device.destroyBuffer(a);
    const uint32_t again = device.createIndexBuffer(sizeof tri, tri);
    ASSERT_EQ(again, a);
    device.setIndexBuffer(again);
    EXPECT_EQ(device.drawElements(GL_TRIANGLES, 3, 0), GLenum(GL_NO_ERROR));
    EXPECT_EQ(elementBuffer(), device.buffer(again)->bufferID());

    glDisableVertexAttribArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glUseProgram(0);
    device.destroyBuffer(again);
    device.destroyBuffer(b);
    device.destroyBuffer(vb);
    device.destroyShader(program);
}
