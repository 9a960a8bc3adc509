#pragma once
// Value types and small helpers of the legacy 3D scene, which keeps its own
// math apart from the rest of the effects engine: vectors, a column-major
// 4x4 matrix (element 4*column + row, translation in 12..14) with its
// product, determinant, decomposition and look-at, the handle table of its
// objects, and text splitting for the scene file.

#include <cstdint>
#include <string>
#include <vector>

namespace Saffra3D {

struct Vec2f {
    float x = 0, y = 0;
};

struct Vec3f {
    float x = 0, y = 0, z = 0;
};

struct Vec3us {
    uint16_t x = 0, y = 0, z = 0;
};

struct Matrix4f {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    // this x other, column vectors: (P * V) * p applies V first.
    Matrix4f operator*(const Matrix4f& o) const;
    // (x, y, z, w) transformed; out receives four floats.
    void transform(const float in[4], float out[4]) const;
    float determinant() const;
    // Translation, rotation in radians (Y-X-Z order as built by the scene
    // nodes) and scale. A zero scale leaves `rotation` as the caller set it.
    void decompose(Vec3f& translation, Vec3f& rotation, Vec3f& scale) const;
    static void LookAt(Matrix4f& out, float eyeX, float eyeY, float eyeZ, float targetX, float targetY, float targetZ,
                       float upX, float upY, float upZ);
};

// Handles of 1 upward over slots; freed slots are handed out again, the most
// recently freed first. Copies copy the table (not the objects).
template <typename T>
class CachedPtrList {
public:
    uint32_t add(T object) {
        if (!free_.empty()) {
            const uint32_t slot = free_.back();
            free_.pop_back();
            slots_[slot] = object;
            return slot + 1;
        }
        slots_.push_back(object);
        return uint32_t(slots_.size());
    }
    void remove(uint32_t handle) {
        if (handle == 0 || handle > slots_.size() || slots_[handle - 1] == nullptr) return;
        slots_[handle - 1] = nullptr;
        free_.push_back(handle - 1);
    }
    T get(uint32_t handle) const { return handle == 0 || handle > slots_.size() ? nullptr : slots_[handle - 1]; }
    uint32_t size() const { return uint32_t(slots_.size()); }
    const std::vector<T>& slots() const { return slots_; }

private:
    std::vector<T> slots_;
    std::vector<uint32_t> free_;
};

// Pieces of `text` between `delimiter`s, as repeated std::getline gives them:
// adjacent delimiters give an empty piece, a trailing one none.
void SplitString(const std::string& text, char delimiter, std::vector<std::string>& out);
std::vector<std::string> SplitString(const std::string& text, char delimiter);

template <typename T>
std::string stringify(T value);
template <>
std::string stringify<int>(int value);

// Whether the point lies between the two corners (inclusive, in either
// order) in x and y, and also z when `withZ`.
bool ptInHolden(const Vec3f& point, const Vec3f& a, const Vec3f& b, bool withZ);

}  // namespace Saffra3D
