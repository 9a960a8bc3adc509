#include <gtest/gtest.h>

#include <cmath>

#include "effects/foundation/MathTypes.h"

using namespace SaffraFilter;

namespace {
constexpr float kPi = 3.1415927f;

void expectQuat(const Quaternion& q, float x, float y, float z, float w, float tol = 1e-4f) {
    EXPECT_NEAR(q.x, x, tol);
    EXPECT_NEAR(q.y, y, tol);
    EXPECT_NEAR(q.z, z, tol);
    EXPECT_NEAR(q.w, w, tol);
}
void expectVec(const Vec3f& v, float x, float y, float z, float tol = 1e-4f) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}
}  // namespace

TEST(MathTypes, LayoutsAndDefaults) {
    static_assert(sizeof(Vec2f) == 8 && sizeof(Vec3f) == 12 && sizeof(Vec4f) == 16);
    static_assert(sizeof(Vec3us) == 6 && sizeof(Color) == 16 && sizeof(Quaternion) == 16);
    static_assert(sizeof(Matrix4f) == 64);
    Quaternion q;
    expectQuat(q, 0, 0, 0, 0, 0);
    expectQuat(Quaternion::identity(), 0, 0, 0, 1, 0);
    Color c;
    EXPECT_EQ(c.r + c.g + c.b + c.a, 4.0f);
    Matrix4f m;
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m.m[i], Matrix4f::IDENTITY.m[i]);
    EXPECT_EQ(Matrix4f::REFLECTMAT.m[5], -1.0f);
}

TEST(MathTypes, VectorsAndEquality) {
    EXPECT_TRUE(Vec3f(1, 2, 3) == Vec3f(1.00005f, 2, 3));
    EXPECT_FALSE(Vec2f(1, 2) == Vec2f(1.00005f, 2));
    EXPECT_FLOAT_EQ(Vec2f::Angle({1, 0}, {0, -1}), -90.0f);
    EXPECT_FLOAT_EQ(Vec3f::Angle({1, 2, 3}, {0, 0, 0}), 0.0f);
    EXPECT_NEAR(Vec3f::Angle({1, 0, 0}, {0, 1, 0}), 90.0f, 1e-4);
    expectVec(Vec3f(0, 0, 1e-7f).normalized(), 0, 0, 0, 0);
    expectVec(Vec3f(3, 0, 4).normalized(), 0.6f, 0, 0.8f);
    expectVec(Vec3f(1, 0, 0).cross(Vec3f(0, 1, 0)), 0, 0, 1);
    expectVec(Vec3f::Lerp({0, 0, 0}, {2, 4, 6}, 1.5f), 3, 6, 9);
    expectVec(Vec3f(0, 0, -1).toRotation(), 0, 0, 0);
    expectVec(Vec3f(-1, 0, 0).toRotation(), 0, kPi / 2, 0);
    const Vec3us wrap = Vec3us(65535, 0, 1) + Vec3us(1, 0, 0);
    EXPECT_TRUE(wrap == Vec3us(0, 0, 1));
    EXPECT_TRUE(Vec3us(1, 2, 3) * 70000 == Vec3us(uint16_t(70000), uint16_t(140000), uint16_t(210000)));
    EXPECT_TRUE(-Vec3us(1, 0, 0) == Vec3us(65535, 0, 0));
}

TEST(MathTypes, EulerQuaternionAndDecompose) {
    expectQuat(Quaternion::EulerRadians(0.3f, 0.5f, 0.7f), 0.219896f, 0.180146f, 0.293777f, 0.912627f);
    Vec3f t, r, s;
    Matrix4f::RotMat(0.3f, 0.5f, 0.7f).decompose(t, r, s);
    expectVec(r, 0.3f, 0.5f, 0.7f);
    expectVec(s, 1, 1, 1);

    Matrix4f::RotMat(kPi / 2, 0.3f, 0.2f).decompose(t, r, s);
    expectVec(r, kPi / 2, 0, -0.1f, 1e-3f);
    Matrix4f::RotMat(-kPi / 2, 0.3f, 0.2f).decompose(t, r, s);
    expectVec(r, -kPi / 2, 0, 0.5f, 1e-3f);

    const Matrix4f trs = Matrix4f::TRS({1, 2, 3}, Quaternion::EulerRadians(0.1f, 0.2f, 0.3f), {2, 3, 4});
    trs.decompose(t, r, s);
    expectVec(t, 1, 2, 3);
    expectVec(r, 0.1f, 0.2f, 0.3f);
    expectVec(s, 2, 3, 4);

    // A zero scale leaves the rotation untouched.
    Vec3f keep(9, 9, 9);
    Matrix4f::ScaleMat(0, 1, 1).decompose(t, keep, s);
    expectVec(keep, 9, 9, 9, 0);
    expectQuat(Matrix4f::ScaleMat(0, 1, 1).getQuat(), 0, 0, 0, 1, 0);
}

// The shared degree factor is the one the degree forms apply: 90 degrees
// through it is the quarter turn of the degree form, bit for bit.
TEST(MathTypes, DegreeFactorIsTheOneTheDegreeFormsUse) {
    EXPECT_EQ(Mathf::Deg2Rad, 0.017453292f);
    const Quaternion viaFactor = Quaternion::EulerRadians(0, 90 * Mathf::Deg2Rad, 0);
    const Quaternion degree = Quaternion::EulerDegree(0, 90, 0);
    EXPECT_EQ(viaFactor.y, degree.y);
    EXPECT_EQ(viaFactor.w, degree.w);
}

TEST(MathTypes, ShortestArcAndLookRotation) {
    expectQuat(Quaternion::FromToRotation({1, 0, 0}, {0, 1, 0}), 0, 0, 0.7071f, 0.7071f);
    expectQuat(Quaternion::FromToRotation({1, 0, 0}, {-1, 0, 0}), 0, 1, 0, 0);
    const float h = 1 / std::sqrt(2.0f);
    expectQuat(Quaternion::FromToRotation({1, 1, 0}, {-1, -1, 0}), -h, h, 0, 0);
    expectQuat(Quaternion::FromToRotation({0, 0, 0}, {1, 0, 0}), 0, 0, 0, 1, 0);
    expectQuat(Quaternion::FromToRotation({0, 1, 0}, {0, -1, 0}), 0, 0, 1, 0);
    expectQuat(Quaternion::FromToRotation({0, 0, 1}, {0, 0, -1}), 1, 0, 0, 0);

    expectQuat(Quaternion::LookRotation({1, 0, 0}, {0, 1, 0}), 0, 0.7071f, 0, 0.7071f);
    expectVec(Quaternion::LookRotation({0, 1, 0}, {0, 1, 0}) * Vec3f(0, 0, 1), -1, 0, 0);
    expectVec(Quaternion::LookRotation({1, 1, 1}, {0, 1, 0}) * Vec3f(0, 0, 1), 0.8165f, 0, 0.5774f);
}

TEST(MathTypes, SlerpNlerpInverse) {
    const Quaternion a(0, 0, 0, 1);
    // Dot product 0.9995: linear weights.
    const float w = 0.9995f, x = std::sqrt(1 - w * w);
    const Quaternion b(x, 0, 0, w);
    const Quaternion mid = a.slerp(b, 0.5f);
    expectQuat(mid, x * 0.5f, 0, 0, (1 + w) * 0.5f, 1e-6f);
    // A negative dot product negates the other quaternion first.
    const Quaternion neg(0, 0, 0, -1);
    expectQuat(a.slerp(neg, 0.5f), 0, 0, 0, 1);
    const Quaternion quarter = Quaternion::AngleAxis(90, {0, 0, 1});
    expectQuat(a.slerp(quarter, 0.5f), 0, 0, std::sin(kPi / 8), std::cos(kPi / 8));
    expectQuat(a.nlerp(quarter, 1.0f), quarter.x, quarter.y, quarter.z, quarter.w);
    expectQuat(Quaternion(0, 0, 0, 0).inverted(), 0, 0, 0, 0, 0);
    expectQuat(Quaternion(0, 0, 0, 2).inverted(), 0, 0, 0, 0.5f);
    // A non-unit quaternion rotates without scaling.
    expectVec(Quaternion(0, 0, 2 * std::sin(kPi / 4), 2 * std::cos(kPi / 4)) * Vec3f(1, 0, 0), 0, 1, 0);
    expectVec(Quaternion(0, 0, 0, 0) * Vec3f(1, 2, 3), 0, 0, 0, 0);
    expectVec(Quaternion::AngleAxis(90, {1, 0, 0}).toEulerAngles(), 90, 0, 0, 1e-2f);
}

TEST(MathTypes, MatrixProductsAndTransforms) {
    Matrix4f m = Matrix4f::TransMat(1, 2, 3) * Matrix4f::ScaleMat(2, 2, 2);
    expectVec(m.multiplyPoint3x4({1, 1, 1}), 3, 4, 5);
    expectVec(m.mult33Vec({1, 1, 1}), 3, 4, 5);
    expectVec(m.multiplyDirection({1, 1, 1}), 2, 2, 2);
    // A quarter turn about +Z takes +X to +Y.
    expectVec(Matrix4f::RotMat(0, 0, kPi / 2) * Vec3f(1, 0, 0), 0, 1, 0);

    Matrix4f pre;
    pre.scale(2, 3, 4);
    pre.translate(1, 0, 0);  // applied after the scale
    expectVec(pre * Vec3f(1, 1, 1), 3, 3, 4);
    Matrix4f mix = Matrix4f::TransMat(5, 6, 7);
    mix.scaleMix(2, 2, 2);
    expectVec(mix * Vec3f(1, 1, 1), 7, 8, 9);

    const Matrix4f rotated = Matrix4f::RotMat(0, 0, kPi / 4) * Matrix4f::ScaleMat(2, 2, 2);
    expectVec(rotated.getScale(), 2 * std::cos(kPi / 4), 2 * std::cos(kPi / 4), 2);
    expectVec(rotated.getScaleLen(), 2, 2, 2);

    const Matrix4f inv = m.inverted();
    const Matrix4f id = m * inv;
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(id.m[i], Matrix4f::IDENTITY.m[i], 1e-6) << i;
    EXPECT_FLOAT_EQ(m.determinant(), 8);
    const Matrix4f singular = Matrix4f::ZERO.inverted();
    for (int i = 0; i < 16; ++i) EXPECT_EQ(singular.m[i], Matrix4f::IDENTITY.m[i]);
    EXPECT_EQ(m.transposed().m[3], 1.0f);
    EXPECT_EQ(m.getRow(0).w, 1.0f);
    EXPECT_EQ(m.getCol(3).y, 2.0f);
}

TEST(MathTypes, ProjectionsAndLookAt) {
    const Matrix4f p = Matrix4f::PerspectiveMat(60, 2, 1, 100);
    EXPECT_NEAR(p.m[0], 0.866025f, 1e-5);
    EXPECT_NEAR(p.m[5], 1.732051f, 1e-5);
    EXPECT_NEAR(p.m[10], -1.020202f, 1e-5);
    EXPECT_EQ(p.m[11], -1.0f);
    EXPECT_NEAR(p.m[14], -2.020202f, 1e-5);
    EXPECT_EQ(p.m[15], 0.0f);

    const Matrix4f o = Matrix4f::OrthoMat(0, 100, 0, 50, -1, 1);
    expectVec(o * Vec3f(100, 50, 0), 1, 1, 0);
    expectVec(o * Vec3f(0, 0, 0), -1, -1, 0);

    // Classic right-handed view: the eye at +Z looking at the origin.
    const Matrix4f v = Matrix4f::LookAtMat({0, 0, 5}, {0, 0, 0}, {0, 1, 0});
    expectVec(v * Vec3f(0, 0, 0), 0, 0, -5);
    expectVec(v * Vec3f(1, 0, 0), 1, 0, -5);
    expectVec(v * Vec3f(0, 1, 0), 0, 1, -5);
}
