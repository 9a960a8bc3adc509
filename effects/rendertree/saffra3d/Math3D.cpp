#include "effects/rendertree/saffra3d/Math3D.h"

#include <cmath>
#include <sstream>

namespace Saffra3D {

Matrix4f Matrix4f::operator*(const Matrix4f& o) const {
    Matrix4f r;
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += m[4 * k + row] * o.m[4 * c + k];
            r.m[4 * c + row] = sum;
        }
    return r;
}

void Matrix4f::transform(const float in[4], float out[4]) const {
    for (int row = 0; row < 4; ++row)
        out[row] = m[row] * in[0] + m[4 + row] * in[1] + m[8 + row] * in[2] + m[12 + row] * in[3];
}

float Matrix4f::determinant() const {
    const float* a = m;
    const float s0 = a[0] * a[5] - a[4] * a[1], s1 = a[0] * a[9] - a[8] * a[1], s2 = a[0] * a[13] - a[12] * a[1];
    const float s3 = a[4] * a[9] - a[8] * a[5], s4 = a[4] * a[13] - a[12] * a[5], s5 = a[8] * a[13] - a[12] * a[9];
    const float c5 = a[10] * a[15] - a[14] * a[11], c4 = a[6] * a[15] - a[14] * a[7], c3 = a[6] * a[11] - a[10] * a[7];
    const float c2 = a[2] * a[15] - a[14] * a[3], c1 = a[2] * a[11] - a[10] * a[3], c0 = a[2] * a[7] - a[6] * a[3];
    return s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
}

void Matrix4f::decompose(Vec3f& t, Vec3f& r, Vec3f& s) const {
    t = {m[12], m[13], m[14]};
    s.x = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
    s.y = std::sqrt(m[4] * m[4] + m[5] * m[5] + m[6] * m[6]);
    s.z = std::sqrt(m[8] * m[8] + m[9] * m[9] + m[10] * m[10]);
    if (s.x == 0 || s.y == 0 || s.z == 0) return;
    if (determinant() < 0) s.x = -s.x;
    const float sinX = std::max(-1.0f, std::min(1.0f, -m[9] / s.z));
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

namespace {

Vec3f sub(const Vec3f& a, const Vec3f& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3f cross(const Vec3f& a, const Vec3f& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float dot(const Vec3f& a, const Vec3f& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3f normalised(const Vec3f& v) {
    const float len = std::sqrt(dot(v, v));
    return len == 0 ? v : Vec3f{v.x / len, v.y / len, v.z / len};
}

}  // namespace

void Matrix4f::LookAt(Matrix4f& out, float ex, float ey, float ez, float tx, float ty, float tz, float ux, float uy,
                      float uz) {
    const Vec3f eye{ex, ey, ez};
    const Vec3f f = normalised(sub({tx, ty, tz}, eye));
    const Vec3f s = normalised(cross(f, {ux, uy, uz}));
    const Vec3f u = normalised(cross(s, f));
    out = Matrix4f();
    out.m[0] = s.x, out.m[4] = s.y, out.m[8] = s.z;
    out.m[1] = u.x, out.m[5] = u.y, out.m[9] = u.z;
    out.m[2] = -f.x, out.m[6] = -f.y, out.m[10] = -f.z;
    out.m[12] = -dot(s, eye);
    out.m[13] = -dot(u, eye);
    out.m[14] = dot(f, eye);
}

void SplitString(const std::string& text, char delimiter, std::vector<std::string>& out) {
    std::istringstream in(text);
    std::string piece;
    while (std::getline(in, piece, delimiter)) out.push_back(piece);
}

std::vector<std::string> SplitString(const std::string& text, char delimiter) {
    std::vector<std::string> out;
    SplitString(text, delimiter, out);
    return out;
}

template <>
std::string stringify<int>(int value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

bool ptInHolden(const Vec3f& p, const Vec3f& a, const Vec3f& b, bool withZ) {
    auto between = [](float v, float x, float y) { return v >= std::min(x, y) && v <= std::max(x, y); };
    return between(p.x, a.x, b.x) && between(p.y, a.y, b.y) && (!withZ || between(p.z, a.z, b.z));
}

}  // namespace Saffra3D
