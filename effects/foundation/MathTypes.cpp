#include "effects/foundation/MathTypes.h"

#include <cmath>
#include <cstring>

namespace SaffraFilter {

namespace {
constexpr float kRadToDeg = 57.29578f;
constexpr float kDegToRad = Mathf::Deg2Rad;
constexpr float kNormEpsilon = 1e-6f;
constexpr float kEqualEpsilon = 1e-4f;

float clampedCosine(const Vec3f& a, const Vec3f& b) {
    float c = a.dot(b) / std::sqrt(a.sqrLength() * b.sqrLength());
    if (std::isnan(c)) return 1.0f;
    return c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c);
}

Quaternion axisHalfAngle(const Vec3f& axis, float half) {
    const float s = std::sin(half);
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(half)};
}
}  // namespace

// ---- vectors -----------------------------------------------------------------

float Vec2f::length() const { return std::sqrt(x * x + y * y); }

float Vec2f::Angle(const Vec2f& a, const Vec2f& b) {
    const float angle = std::acos(a.dot(b) / std::sqrt(a.sqrLength() * b.sqrLength())) * kRadToDeg;
    return a.x * b.y - a.y * b.x < 0 ? -angle : angle;
}

float Vec3f::length() const { return std::sqrt(x * x + y * y + z * z); }

Vec3f Vec3f::normalized() const {
    const float len = length();
    if (len < kNormEpsilon) return {};
    // Scaled by the reciprocal, as scripts and stored transforms expect to
    // the last bit; a division rounds some components the other way.
    return *this * (1.0f / len);
}

Vec3f Vec3f::toRotation() const {
    Vec3f r;
    r.x = y != 0 ? std::atan2(y, std::sqrt(x * x + z * z)) : 0.0f;
    r.y = (x == 0 && z == 0) ? 0.0f : std::atan2(-x, -z);
    r.z = 0;
    return r;
}

float Vec3f::Angle(const Vec3f& a, const Vec3f& b) { return std::acos(clampedCosine(a, b)) * kRadToDeg; }

bool Vec3f::operator==(const Vec3f& b) const {
    return std::fabs(x - b.x) < kEqualEpsilon && std::fabs(y - b.y) < kEqualEpsilon &&
           std::fabs(z - b.z) < kEqualEpsilon;
}

bool Vec4f::operator==(const Vec4f& b) const {
    return std::fabs(x - b.x) < kEqualEpsilon && std::fabs(y - b.y) < kEqualEpsilon &&
           std::fabs(z - b.z) < kEqualEpsilon && std::fabs(w - b.w) < kEqualEpsilon;
}

// ---- Matrix4f ----------------------------------------------------------------

namespace {
Matrix4f makeDiagonal(float a, float b, float c, float d) {
    Matrix4f r;
    r.setZero();
    r.m[0] = a;
    r.m[5] = b;
    r.m[10] = c;
    r.m[15] = d;
    return r;
}
}  // namespace

const Matrix4f Matrix4f::IDENTITY = makeDiagonal(1, 1, 1, 1);
const Matrix4f Matrix4f::ZERO = makeDiagonal(0, 0, 0, 0);
const Matrix4f Matrix4f::REFLECTMAT = makeDiagonal(1, -1, 1, 1);

Matrix4f::Matrix4f() { setIdentity(); }

Matrix4f::Matrix4f(const Quaternion& q) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    m[0] = 1 - 2 * (y * y + z * z);
    m[1] = 2 * (x * y + w * z);
    m[2] = 2 * (x * z - w * y);
    m[3] = 0;
    m[4] = 2 * (x * y - w * z);
    m[5] = 1 - 2 * (x * x + z * z);
    m[6] = 2 * (y * z + w * x);
    m[7] = 0;
    m[8] = 2 * (x * z + w * y);
    m[9] = 2 * (y * z - w * x);
    m[10] = 1 - 2 * (x * x + y * y);
    m[11] = 0;
    m[12] = m[13] = m[14] = 0;
    m[15] = 1;
}

void Matrix4f::set(const float* values) { memcpy(m, values, sizeof m); }

void Matrix4f::setIdentity() {
    setZero();
    m[0] = m[5] = m[10] = m[15] = 1;
}

void Matrix4f::setZero() { memset(m, 0, sizeof m); }

Vec3f Matrix4f::multiplyPoint3x4(const Vec3f& v) const {
    return {m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12], m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13],
            m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14]};
}

Vec3f Matrix4f::multiplyDirection(const Vec3f& v) const {
    return {m[0] * v.x + m[4] * v.y + m[8] * v.z, m[1] * v.x + m[5] * v.y + m[9] * v.z,
            m[2] * v.x + m[6] * v.y + m[10] * v.z};
}

Vec4f Matrix4f::operator*(const Vec4f& v) const {
    return {m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12] * v.w, m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13] * v.w,
            m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14] * v.w, m[3] * v.x + m[7] * v.y + m[11] * v.z + m[15] * v.w};
}

Matrix4f Matrix4f::operator*(const Matrix4f& b) const {
    // Each result column is the sum of this matrix's columns scaled by the
    // entries of b's column: four floats at a time.
    Matrix4f r(Uninitialised{});
    for (int j = 0; j < 4; ++j) {
        const float b0 = b.m[4 * j], b1 = b.m[4 * j + 1], b2 = b.m[4 * j + 2], b3 = b.m[4 * j + 3];
        for (int row = 0; row < 4; ++row)
            r.m[4 * j + row] = m[row] * b0 + m[4 + row] * b1 + m[8 + row] * b2 + m[12 + row] * b3;
    }
    return r;
}

Matrix4f Matrix4f::operator*(float s) const {
    Matrix4f r;
    for (int i = 0; i < 16; ++i) r.m[i] = m[i] * s;
    return r;
}

Matrix4f Matrix4f::operator+(const Matrix4f& b) const {
    Matrix4f r;
    for (int i = 0; i < 16; ++i) r.m[i] = m[i] + b.m[i];
    return r;
}

void Matrix4f::translate(float x, float y, float z) { *this = TransMat(x, y, z) * *this; }
void Matrix4f::scale(float x, float y, float z) { *this = ScaleMat(x, y, z) * *this; }
void Matrix4f::rotate(float x, float y, float z) { *this = RotMat(x, y, z) * *this; }

void Matrix4f::scaleMix(float x, float y, float z) {
    for (int r = 0; r < 4; ++r) {
        m[r] *= x;
        m[4 + r] *= y;
        m[8 + r] *= z;
    }
}

Matrix4f Matrix4f::transposed() const {
    Matrix4f r;
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) r.m[4 * row + c] = m[4 * c + row];
    return r;
}

namespace {
// Cofactors of a column-major 4×4 matrix, as the adjugate (transposed
// cofactor matrix) in column-major order.
void adjugate(const float* a, float* inv) {
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
             a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
             a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
             a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
              a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
             a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
             a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
             a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
              a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
             a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
              a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
              a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
             a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] + a[8] * a[1] * a[6] -
              a[8] * a[2] * a[5];
}
}  // namespace

float Matrix4f::determinant() const {
    float inv[16];
    adjugate(m, inv);
    return m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
}

Matrix4f Matrix4f::inverted() const {
    Matrix4f r;
    adjugate(m, r.m);
    const float det = m[0] * r.m[0] + m[1] * r.m[4] + m[2] * r.m[8] + m[3] * r.m[12];
    if (det == 0) return IDENTITY;
    const float k = 1.0f / det;
    for (float& v : r.m) v *= k;
    return r;
}

void Matrix4f::decompose(Vec3f& t, Vec3f& r, Vec3f& s) const {
    t = {m[12], m[13], m[14]};
    s = getScaleLen();
    if (s.x == 0 || s.y == 0 || s.z == 0) return;
    if (determinant() < 0) s.x = -s.x;
    const float sinX = -m[9] / s.z;
    r.x = std::asin(sinX);
    const float a = std::fabs(m[9] / s.z);
    if (a > 0.999f && a < 1.001f) {
        r.y = 0;
        r.z = std::atan2(-m[4] / s.y, m[0] / s.x);
    } else {
        r.y = std::atan2(m[8] / s.z, m[10] / s.z);
        r.z = std::atan2(m[1] / s.x, m[5] / s.y);
    }
}

void Matrix4f::extractMatrix3x3f(float out[3][3]) const {
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) out[c][r] = m[4 * c + r];
}

void Matrix4f::setCol(int i, const Vec4f& v) {
    m[4 * i] = v.x;
    m[4 * i + 1] = v.y;
    m[4 * i + 2] = v.z;
    m[4 * i + 3] = v.w;
}

Vec4f Matrix4f::getCol(int i) const { return {m[4 * i], m[4 * i + 1], m[4 * i + 2], m[4 * i + 3]}; }
Vec4f Matrix4f::getRow(int i) const { return {m[i], m[i + 4], m[i + 8], m[i + 12]}; }

Vec3f Matrix4f::getScaleLen() const {
    return {Vec3f(m[0], m[1], m[2]).length(), Vec3f(m[4], m[5], m[6]).length(), Vec3f(m[8], m[9], m[10]).length()};
}

Vec3f Matrix4f::getRot() const {
    Vec3f t, r, s;
    decompose(t, r, s);
    return r;
}

Quaternion Matrix4f::getQuat() const {
    Vec3f t, r, s;
    decompose(t, r, s);
    if (s.x == 0 || s.y == 0 || s.z == 0) return Quaternion::identity();
    return Quaternion::EulerRadians(r.x, r.y, r.z);
}

Matrix4f Matrix4f::TransMat(float x, float y, float z) {
    Matrix4f r;
    r.m[12] = x;
    r.m[13] = y;
    r.m[14] = z;
    return r;
}

Matrix4f Matrix4f::ScaleMat(float x, float y, float z) { return makeDiagonal(x, y, z, 1); }

Matrix4f Matrix4f::RotMat(float x, float y, float z) { return Matrix4f(Quaternion::EulerRadians(x, y, z)); }

Matrix4f Matrix4f::TRS(const Vec3f& t, const Quaternion& q, const Vec3f& s) {
    return TransMat(t.x, t.y, t.z) * Matrix4f(q) * ScaleMat(s.x, s.y, s.z);
}

Matrix4f Matrix4f::PerspectiveMat(float fovY, float aspect, float nearZ, float farZ) {
    const float top = nearZ * std::tan(fovY / 360.0f * 3.1415927f);
    const float right = aspect * top;
    Matrix4f r;
    r.setZero();
    r.m[0] = (nearZ + nearZ) / (right + right);
    r.m[5] = (nearZ + nearZ) / (top + top);
    r.m[8] = (right - right) / (right + right);
    r.m[9] = (top - top) / (top + top);
    r.m[10] = -(farZ + nearZ) / (farZ - nearZ);
    r.m[11] = -1;
    r.m[14] = -2 * farZ * nearZ / (farZ - nearZ);
    r.m[15] = 0;
    return r;
}

Matrix4f Matrix4f::OrthoMat(float left, float right, float bottom, float top, float nearZ, float farZ) {
    Matrix4f r;
    r.setZero();
    r.m[0] = 2 / (right - left);
    r.m[5] = 2 / (top - bottom);
    r.m[10] = -2 / (farZ - nearZ);
    r.m[12] = -(right + left) / (right - left);
    r.m[13] = -(top + bottom) / (top - bottom);
    r.m[14] = -(farZ + nearZ) / (farZ - nearZ);
    r.m[15] = 1;
    return r;
}

Matrix4f Matrix4f::LookAtMat(const Vec3f& eye, const Vec3f& target, const Vec3f& up) {
    Matrix4f r;
    LookAt(r, eye.x, eye.y, eye.z, target.x, target.y, target.z, up.x, up.y, up.z);
    return r;
}

void Matrix4f::LookAt(Matrix4f& out, float ex, float ey, float ez, float tx, float ty, float tz, float ux, float uy,
                      float uz) {
    const Vec3f eye(ex, ey, ez);
    Vec3f f = Vec3f(tx, ty, tz) - eye;
    if (f.length() != 0) f = f / f.length();
    Vec3f s = Vec3f(ux, uy, uz).cross(f);
    if (s.length() != 0) s = s / s.length();
    Vec3f u = f.cross(s);
    if (u.length() != 0) u = u / u.length();
    float* m = out.m;
    m[0] = -s.x, m[4] = -s.y, m[8] = -s.z, m[12] = s.dot(eye);
    m[1] = u.x, m[5] = u.y, m[9] = u.z, m[13] = -u.dot(eye);
    m[2] = -f.x, m[6] = -f.y, m[10] = -f.z, m[14] = f.dot(eye);
    m[3] = m[7] = m[11] = 0;
    m[15] = 1;
}

// ---- Quaternion --------------------------------------------------------------

Quaternion Quaternion::operator*(const Quaternion& b) const {
    const Quaternion& a = *this;
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

Vec3f Quaternion::operator*(const Vec3f& v) const {
    const Quaternion r = (*this * Quaternion(v.x, v.y, v.z, 0)) * inverted();
    return {r.x, r.y, r.z};
}

Quaternion Quaternion::inverted() const {
    const float n = x * x + y * y + z * z + w * w;
    if (n <= 0) return {0, 0, 0, 0};
    return {-x / n, -y / n, -z / n, w / n};
}

Quaternion Quaternion::slerp(const Quaternion& b, float t) const {
    float c = x * b.x + y * b.y + z * b.z + w * b.w;
    Quaternion bb = b;
    if (c < 0) {
        c = -c;
        bb = {-b.x, -b.y, -b.z, -b.w};
    }
    float k0, k1;
    if (1 - c > 0.001f) {
        const float theta = std::acos(c);
        const float s = std::sin(theta);
        k0 = std::sin((1 - t) * theta) / s;
        k1 = std::sin(t * theta) / s;
    } else {
        k0 = 1 - t;
        k1 = t;
    }
    return {k0 * x + k1 * bb.x, k0 * y + k1 * bb.y, k0 * z + k1 * bb.z, k0 * w + k1 * bb.w};
}

Quaternion Quaternion::nlerp(const Quaternion& b, float t) const {
    Quaternion bb = b;
    if (x * b.x + y * b.y + z * b.z + w * b.w < 0) bb = {-b.x, -b.y, -b.z, -b.w};
    Quaternion r{x + (bb.x - x) * t, y + (bb.y - y) * t, z + (bb.z - z) * t, w + (bb.w - w) * t};
    const float k = 1.0f / std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w);
    return {r.x * k, r.y * k, r.z * k, r.w * k};
}

Vec3f Quaternion::toEulerAngles() const {
    return {std::atan2(2 * (y * z + w * x), 1 - 2 * (x * x + y * y)) * kRadToDeg,
            std::asin(2 * (w * y - x * z)) * kRadToDeg,
            std::atan2(2 * (x * y + w * z), 1 - 2 * (y * y + z * z)) * kRadToDeg};
}

Quaternion Quaternion::AngleAxis(float angle, const Vec3f& axis) {
    return axisHalfAngle(axis.normalized(), angle * 0.5f * kDegToRad);
}

Quaternion Quaternion::EulerRadians(float x, float y, float z) {
    const Quaternion qx(std::sin(x / 2), 0, 0, std::cos(x / 2));
    const Quaternion qy(0, std::sin(y / 2), 0, std::cos(y / 2));
    const Quaternion qz(0, 0, std::sin(z / 2), std::cos(z / 2));
    return qy * qx * qz;
}

Quaternion Quaternion::EulerDegree(float x, float y, float z) {
    return EulerRadians(x * kDegToRad, y * kDegToRad, z * kDegToRad);
}

Quaternion Quaternion::FromToRotation(const Vec3f& from, const Vec3f& to) {
    const Vec3f a = from.normalized();
    const Vec3f b = to.normalized();
    const Vec3f d = a - b;
    if ((std::fabs(d.x) < kEqualEpsilon && std::fabs(d.y) < kEqualEpsilon && std::fabs(d.z) < kEqualEpsilon) ||
        b.sqrLength() < kEqualEpsilon || a.sqrLength() < kEqualEpsilon)
        return identity();
    const float half = std::acos(clampedCosine(a, b)) * kRadToDeg * 0.5f * kDegToRad;
    const Vec3f k = a.cross(b);
    if (std::fabs(k.x) >= kEqualEpsilon || std::fabs(k.y) >= kEqualEpsilon || std::fabs(k.z) >= kEqualEpsilon)
        return axisHalfAngle(k.normalized(), half);
    Vec3f axis;
    if (std::fabs(a.x) >= kEqualEpsilon)
        axis = {-a.y / a.x, 1, 0};
    else if (std::fabs(a.y) < kEqualEpsilon)
        axis = {1, 0, -a.x / a.z};
    else
        axis = {0, -a.z / a.y, 1};
    return axisHalfAngle(axis.normalized(), half);
}

Quaternion Quaternion::LookRotation(const Vec3f& forward, const Vec3f& up) {
    const Vec3f u = up.normalized();
    const Vec3f f = forward.normalized();
    const Quaternion q1 = FromToRotation(Vec3f(0, 1, 0), u);
    const Vec3f z1 = q1 * Vec3f(0, 0, 1);
    const float alpha = std::acos(clampedCosine(z1, f)) * kRadToDeg;
    const float half = z1.cross(f).dot(u) > 0 ? alpha / 2 : -alpha / 2;
    const Quaternion q2 = axisHalfAngle(u, half * kDegToRad);
    return q2 * q1;
}

const Quaternion& Quaternion::identity() {
    static const Quaternion kIdentity(0, 0, 0, 1);
    return kIdentity;
}

}  // namespace SaffraFilter
