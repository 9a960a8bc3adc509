#include <gtest/gtest.h>

#include <cmath>

#include "effects/model/Camera.h"

using namespace SaffraFilter;

namespace {

void expectMatrix(const Matrix4f& got, const Matrix4f& want, float tolerance) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(got.m[i], want.m[i], tolerance) << "element " << i;
}

}  // namespace

TEST(Camera, NewCameraViewportAndZeroLookAt) {
    Camera camera;
    EXPECT_EQ(camera.vpWidth(), 576u);
    EXPECT_EQ(camera.vpHeight(), 1024u);
    const Matrix4f& view = camera.viewMat();
    for (int i = 0; i < 15; ++i) EXPECT_EQ(view.m[i], 0) << i;
    EXPECT_EQ(view.m[15], 1);
    camera.setViewport(1, 2, 3, 4);
    EXPECT_EQ(camera.vpX(), 1u);
    EXPECT_EQ(camera.vpHeight(), 4u);
    // Read before any projection is set: a finite frustum.
    for (float v : camera.projMat().m) EXPECT_TRUE(std::isfinite(v));
}

TEST(Camera, ProjectionEdgeCases) {
    struct Case {
        const char* name;
        bool orthographic;
        bool givenThenPerspective;
    } cases[] = {{"perspective", false, false}, {"given then perspective", false, true}, {"orthographic", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Camera camera;
        if (c.givenThenPerspective) {
            float given[16];
            for (int i = 0; i < 16; ++i) given[i] = float(i + 1);
            camera.setProjectionMatrix(given);
            EXPECT_EQ(camera.projMat().m[3], 4);  // taken as it stands
        }
        camera.setPerspective(90, 1, 1, 100);
        camera.setOrthographic(c.orthographic);
        const Matrix4f p = camera.getProjMat();
        Matrix4f want;
        want.setZero();
        if (!c.orthographic) {
            want.m[0] = want.m[5] = 1;
            want.m[10] = -101.0f / 99;
            want.m[11] = -1;
            want.m[14] = -200.0f / 99;
        } else {
            want.m[0] = want.m[5] = 1;  // 2 / (r - l) with l = -1, r = 1
            want.m[10] = -2.0f / 99;
            want.m[14] = -101.0f / 99;
            want.m[15] = 1;
        }
        expectMatrix(p, want, 1e-5f);
    }
}

TEST(Camera, ViewMatrixKeepsWhatALookAtExpresses) {
    Camera camera;
    Matrix4f t = Matrix4f::TransMat(0, 0, -5);
    camera.setViewMatrix(t.m);
    EXPECT_NEAR(camera.eye().z, 5, 1e-6f);
    EXPECT_NEAR(camera.target().z, 4, 1e-6f);
    EXPECT_NEAR(camera.up().y, 1, 1e-6f);
    expectMatrix(camera.viewMat(), t, 1e-6f);

    // A scale is lost: the rebuilt view is the rigid look-at.
    Matrix4f scaled = Matrix4f::ScaleMat(2, 2, 2);
    camera.setViewMatrix(scaled.m);
    expectMatrix(camera.viewMat(), Matrix4f(), 1e-6f);
}

TEST(Camera, MapsBetweenWorldAndDeviceCoordinates) {
    Camera camera;
    camera.setPerspective(60, 1, 0.1f, 100);
    camera.setLookAt(0, 0, 5, 0, 0, 0, 0, 1, 0);
    const Vec3f origin = camera.projToWorld(Vec2f(0, 0), 0);
    EXPECT_NEAR(origin.x, 0, 1e-5f);
    EXPECT_NEAR(origin.y, 0, 1e-5f);
    EXPECT_EQ(origin.z, 0);
    const Vec3f below = camera.projToWorld(Vec2f(0.5f, 0.5f), 0);
    EXPECT_GT(below.x, 0);
    EXPECT_LT(below.y, 0);  // screen y grows downwards

    // Round trip: the world point maps to a device point that unprojects back.
    const Vec3f device = camera.worldToProj(Vec3f(1, 0.5f, 0));
    EXPECT_NEAR(device.x, 1 / (5 * std::tan(0.5236f)), 1e-3f);
    const Vec3f back = camera.projToWorld(Vec2f(device.x, -device.y), 0);
    EXPECT_NEAR(back.x, 1, 1e-4f);
    EXPECT_NEAR(back.y, 0.5f, 1e-4f);
}
