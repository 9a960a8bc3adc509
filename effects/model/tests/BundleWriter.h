#pragma once
// Writes model bundles for the tests: the binary container with its
// reference table and sections laid out as the readers expect, and plain
// JSON text.

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace model_test {

class Bytes {
public:
    Bytes& u8(uint8_t v) {
        b_.push_back(char(v));
        return *this;
    }
    Bytes& u32(uint32_t v) { return raw(&v, 4); }
    Bytes& i32(int32_t v) { return raw(&v, 4); }
    Bytes& f32(float v) { return raw(&v, 4); }
    Bytes& u16(uint16_t v) { return raw(&v, 2); }
    Bytes& floats(std::initializer_list<float> vs) {
        for (float v : vs) f32(v);
        return *this;
    }
    Bytes& str(const std::string& s) {
        u32(uint32_t(s.size()));
        b_.append(s);
        return *this;
    }
    Bytes& raw(const void* p, size_t n) {
        b_.append(static_cast<const char*>(p), n);
        return *this;
    }
    Bytes& bytes(const Bytes& o) {
        b_.append(o.b_);
        return *this;
    }
    const std::string& data() const { return b_; }
    size_t size() const { return b_.size(); }

private:
    std::string b_;
};

struct Section {
    std::string id;
    uint32_t type;
    Bytes body;
};

// "SFM\0", the version bytes, the table, then the sections in order.
inline std::string binaryBundle(uint8_t major, uint8_t minor, const std::vector<Section>& sections) {
    size_t tableSize = 10;
    for (const Section& s : sections) tableSize += 4 + s.id.size() + 8;
    Bytes out;
    out.raw("SFM\0", 4).u8(major).u8(minor).u32(uint32_t(sections.size()));
    size_t offset = tableSize;
    for (const Section& s : sections) {
        out.str(s.id).u32(s.type).u32(uint32_t(offset));
        offset += s.body.size();
    }
    for (const Section& s : sections) out.bytes(s.body);
    return out.data();
}

inline Bytes identityMatrix() {
    Bytes b;
    for (int i = 0; i < 16; ++i) b.f32(i % 5 == 0 ? 1.0f : 0.0f);
    return b;
}

// A node record of version 2.5: identity transform, a rest position,
// identity rotation, unit scale, active; one part (on material "mat") when
// `part` is not empty; no particle system.
template <typename Vec>
Bytes node25(const std::string& id, Vec rest, const std::string& part, const std::vector<Bytes>& children) {
    Bytes b;
    b.str(id)
        .u8(0)
        .bytes(identityMatrix())
        .floats({rest.x, rest.y, rest.z})
        .floats({0, 0, 0, 1})
        .floats({1, 1, 1})
        .u8(1);
    if (part.empty())
        b.u32(0);
    else
        b.u32(1).str(part).str("mat").u32(0).u32(0);
    b.u8(0).u32(uint32_t(children.size()));
    for (const Bytes& c : children) b.bytes(c);
    return b;
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace model_test
