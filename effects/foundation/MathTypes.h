#pragma once
// The value types of the effects engine: vectors, colours, rectangles,
// column-major 4×4 matrices and quaternions. Plain packed fields, no virtual
// operations, so arrays of them are contiguous float/short data.
//
// Conventions: column vectors, A×B applies B first; element (r, c) of a
// Matrix4f is m[4c + r]; right-handed axes; three-angle rotations (radians)
// are R = Ry·Rx·Rz. Degree conversions use 57.29578 and 0.017453292.

#include <cstdint>

namespace SaffraFilter {

struct Vec2f {
    float x = 0, y = 0;
    Vec2f() = default;
    Vec2f(float x_, float y_) : x(x_), y(y_) {}
    float length() const;
    float sqrLength() const { return x * x + y * y; }
    float dot(const Vec2f& b) const { return x * b.x + y * b.y; }
    float cross(const Vec2f& b) const { return x * b.y - y * b.x; }
    static float Angle(const Vec2f& a, const Vec2f& b);
    Vec2f operator+(const Vec2f& b) const { return {x + b.x, y + b.y}; }
    Vec2f operator-(const Vec2f& b) const { return {x - b.x, y - b.y}; }
    Vec2f operator*(float s) const { return {x * s, y * s}; }
    Vec2f operator/(float s) const { return {x / s, y / s}; }
    Vec2f operator-() const { return {-x, -y}; }
    bool operator==(const Vec2f& b) const { return x == b.x && y == b.y; }
};

struct Vec3f {
    float x = 0, y = 0, z = 0;
    Vec3f() = default;
    Vec3f(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    void set(float x_, float y_, float z_) { x = x_, y = y_, z = z_; }
    float length() const;
    float sqrLength() const { return x * x + y * y + z * z; }
    float dot(const Vec3f& b) const { return x * b.x + y * b.y + z * b.z; }
    Vec3f cross(const Vec3f& b) const { return {y * b.z - z * b.y, z * b.x - x * b.z, x * b.y - y * b.x}; }
    Vec3f normalized() const;
    void normalize() { *this = normalized(); }
    static Vec3f Normalize(const Vec3f& v) { return v.normalized(); }
    Vec3f lerp(const Vec3f& b, float t) const { return *this + (b - *this) * t; }
    static Vec3f Lerp(const Vec3f& a, const Vec3f& b, float t) { return a.lerp(b, t); }
    Vec3f toRotation() const;
    static float Angle(const Vec3f& a, const Vec3f& b);
    Vec3f operator+(const Vec3f& b) const { return {x + b.x, y + b.y, z + b.z}; }
    Vec3f operator-(const Vec3f& b) const { return {x - b.x, y - b.y, z - b.z}; }
    Vec3f operator*(float s) const { return {x * s, y * s, z * s}; }
    Vec3f operator/(float s) const { return {x / s, y / s, z / s}; }
    Vec3f operator-() const { return {-x, -y, -z}; }
    bool operator==(const Vec3f& b) const;
};

struct Vec4f {
    float x = 0, y = 0, z = 0, w = 0;
    Vec4f() = default;
    Vec4f(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    void set(float x_, float y_, float z_, float w_) { x = x_, y = y_, z = z_, w = w_; }
    Vec4f operator+(const Vec4f& b) const { return {x + b.x, y + b.y, z + b.z, w + b.w}; }
    Vec4f operator-(const Vec4f& b) const { return {x - b.x, y - b.y, z - b.z, w - b.w}; }
    Vec4f operator*(float s) const { return {x * s, y * s, z * s, w * s}; }
    Vec4f operator/(float s) const { return {x / s, y / s, z / s, w / s}; }
    Vec4f operator-() const { return {-x, -y, -z, -w}; }
    bool operator==(const Vec4f& b) const;
};

struct Vec2i {
    int32_t x = 0, y = 0;
};

// 16-bit components with wrap-around arithmetic (triangle index triples,
// colours of the font settings).
struct Vec3us {
    uint16_t x = 0, y = 0, z = 0;
    Vec3us() = default;
    Vec3us(uint16_t x_, uint16_t y_, uint16_t z_) : x(x_), y(y_), z(z_) {}
    Vec3us operator+(const Vec3us& b) const { return {uint16_t(x + b.x), uint16_t(y + b.y), uint16_t(z + b.z)}; }
    Vec3us operator-(const Vec3us& b) const { return {uint16_t(x - b.x), uint16_t(y - b.y), uint16_t(z - b.z)}; }
    // The product is wanted modulo 65536; taken in unsigned arithmetic, a
    // large factor cannot overflow a signed int on the way.
    Vec3us operator*(int32_t s) const {
        const uint32_t f = static_cast<uint32_t>(s);
        return {uint16_t(x * f), uint16_t(y * f), uint16_t(z * f)};
    }
    Vec3us operator/(int32_t s) const {
        return {uint16_t(int32_t(x) / s), uint16_t(int32_t(y) / s), uint16_t(int32_t(z) / s)};
    }
    Vec3us operator-() const { return {uint16_t(-x), uint16_t(-y), uint16_t(-z)}; }
    bool operator==(const Vec3us& b) const { return x == b.x && y == b.y && z == b.z; }
};

struct Color {
    float r = 1, g = 1, b = 1, a = 1;
    Color() = default;
    Color(float r_, float g_, float b_, float a_) : r(r_), g(g_), b(b_), a(a_) {}
};

struct Rectf {
    float x = 0, y = 0, width = 0, height = 0;
    Rectf() = default;
    Rectf(float x_, float y_, float w_, float h_) : x(x_), y(y_), width(w_), height(h_) {}
};

// Angle conversion shared by the engine's callers (particles, scenes).
struct Mathf {
    static constexpr float Deg2Rad = 0.017453292f;
};

struct Quaternion;

struct Matrix4f {
    float m[16];

    Matrix4f();
    explicit Matrix4f(const Quaternion& q);
    void set(const float* values);

    static const Matrix4f IDENTITY;
    static const Matrix4f ZERO;
    static const Matrix4f REFLECTMAT;

    void setIdentity();
    void setZero();
    Vec3f multiplyPoint3x4(const Vec3f& v) const;
    Vec3f mult33Vec(const Vec3f& v) const { return multiplyPoint3x4(v); }
    Vec3f multiplyDirection(const Vec3f& v) const;
    Vec3f operator*(const Vec3f& v) const { return multiplyPoint3x4(v); }
    Vec4f operator*(const Vec4f& v) const;
    Matrix4f operator*(const Matrix4f& b) const;
    Matrix4f operator*(float s) const;
    Matrix4f operator+(const Matrix4f& b) const;
    void translate(float x, float y, float z);
    void scale(float x, float y, float z);
    void rotate(float x, float y, float z);
    void scaleMix(float x, float y, float z);
    Matrix4f transposed() const;
    float determinant() const;
    // The inverse; a singular matrix (determinant exactly 0) gives the
    // identity.
    Matrix4f inverted() const;
    void decompose(Vec3f& t, Vec3f& r, Vec3f& s) const;
    void extractMatrix3x3f(float out[3][3]) const;
    void setCol(int i, const Vec4f& v);
    Vec4f getCol(int i) const;
    Vec4f getRow(int i) const;
    Vec3f getTrans() const { return {m[12], m[13], m[14]}; }
    Vec3f getScale() const { return {m[0], m[5], m[10]}; }
    Vec3f getScaleLen() const;
    Vec3f getRot() const;
    Quaternion getQuat() const;

    static Matrix4f ReflectMat() { return REFLECTMAT; }
    static Matrix4f TransMat(float x, float y, float z);
    static Matrix4f ScaleMat(float x, float y, float z);
    static Matrix4f RotMat(float x, float y, float z);
    static Matrix4f TRS(const Vec3f& t, const Quaternion& q, const Vec3f& s);
    static Matrix4f PerspectiveMat(float fovY, float aspect, float nearZ, float farZ);
    static Matrix4f OrthoMat(float left, float right, float bottom, float top, float nearZ, float farZ);
    static Matrix4f LookAtMat(const Vec3f& eye, const Vec3f& target, const Vec3f& up);
    static void LookAt(Matrix4f& out, float ex, float ey, float ez, float tx, float ty, float tz, float ux, float uy,
                       float uz);

private:
    struct Uninitialised {};
    explicit Matrix4f(Uninitialised) {}
};

struct Quaternion {
    float x = 0, y = 0, z = 0, w = 0;
    Quaternion() = default;
    Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

    Quaternion operator*(const Quaternion& b) const;
    Vec3f operator*(const Vec3f& v) const;
    Quaternion inverted() const;
    Quaternion slerp(const Quaternion& b, float t) const;
    Quaternion nlerp(const Quaternion& b, float t) const;
    Vec3f toEulerAngles() const;

    static Quaternion AngleAxis(float angle, const Vec3f& axis);
    static Quaternion Euler(const Vec3f& v) { return EulerRadians(v.x, v.y, v.z); }
    static Quaternion EulerRadians(float x, float y, float z);
    static Quaternion EulerDegree(float x, float y, float z);
    static Quaternion FromToRotation(const Vec3f& a, const Vec3f& b);
    static Quaternion LookRotation(const Vec3f& forward, const Vec3f& up);
    static const Quaternion& identity();
};

}  // namespace SaffraFilter
