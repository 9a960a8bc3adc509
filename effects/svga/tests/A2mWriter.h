#pragma once
// Writes binary vector animations and their atlas rectangle files for the
// tests and the fuzz seeds: a header, one record per sprite and the tracks
// after them, every offset absolute.

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace a2m {

struct Soup {
    std::vector<std::array<float, 2>> vertices;
    std::vector<uint16_t> indices;
    std::array<float, 4> color{1, 1, 1, 1};
};

struct Shape {
    uint16_t type = 0;
    std::vector<Soup> soups;
    std::array<float, 6> transform{1, 0, 0, 0, 1, 0};
};

struct Layout {
    float time;
    int16_t x, y;
    uint16_t w, h;
};

struct Sprite {
    std::string key;
    uint16_t page = 0;
    uint16_t region = 0;
    std::vector<std::pair<float, float>> alpha;
    std::vector<Layout> layout;
    std::vector<std::pair<float, std::array<float, 6>>> transform;
    std::vector<std::pair<uint32_t, uint16_t>> clips;          // version 1: frame, path index
    std::vector<std::pair<float, std::vector<Soup>>> masks;    // versions 2, 3
    std::vector<std::pair<float, std::vector<Shape>>> shapes;  // version 3
};

struct ClipPath {
    std::vector<uint8_t> verbs;
    std::vector<float> values;
};

class Buffer {
public:
    template <typename T>
    void put(T v) {
        const size_t at = bytes.size();
        bytes.resize(at + sizeof(T));
        memcpy(bytes.data() + at, &v, sizeof(T));
    }
    template <typename T>
    void putAt(size_t at, T v) {
        memcpy(bytes.data() + at, &v, sizeof(T));
    }
    void putBytes(const void* p, size_t n) {
        const size_t at = bytes.size();
        bytes.resize(at + n);
        if (n) memcpy(bytes.data() + at, p, n);
    }
    std::vector<uint8_t> bytes;
};

inline void putSoup(Buffer& b, const Soup& s, bool color) {
    b.put<uint16_t>(uint16_t(s.vertices.size()));
    b.put<uint16_t>(uint16_t(s.indices.size()));
    b.put<uint16_t>(uint16_t(s.indices.size() / 3));
    if (color)
        for (float c : s.color) b.put(c);
    for (const auto& v : s.vertices) b.put(v[0]), b.put(v[1]);
    for (uint16_t i : s.indices) b.put(i);
}

inline std::vector<uint8_t> build(uint32_t version, uint8_t pages, uint8_t fps, uint32_t frames, uint16_t w, uint16_t h,
                                  const std::vector<Sprite>& sprites, const std::vector<ClipPath>& clipPaths = {}) {
    Buffer b;
    b.putBytes("am2x", 4);
    b.put(version);
    b.put(pages);
    b.put(fps);
    b.put(frames);
    b.put(w);
    b.put(h);
    b.put(uint32_t(sprites.size()));
    b.put<uint32_t>(version == 1 ? uint32_t(clipPaths.size()) : 0);
    b.put<uint32_t>(0);
    const size_t recordSize = version == 1 ? 36 : (version == 2 ? 44 : 52);
    const size_t records = b.bytes.size();
    b.bytes.resize(records + recordSize * sprites.size());
    for (size_t s = 0; s < sprites.size(); ++s) {
        const Sprite& sp = sprites[s];
        const size_t r = records + s * recordSize;
        uint32_t keyOff = uint32_t(b.bytes.size());
        b.putBytes(sp.key.data(), sp.key.size());
        const uint32_t alphaOff = uint32_t(b.bytes.size());
        for (auto& [t, v] : sp.alpha) b.put(t), b.put(v);
        const uint32_t transformOff = uint32_t(b.bytes.size());
        for (auto& [t, six] : sp.transform) {
            b.put(t);
            for (float f : six) b.put(f);
        }
        const uint32_t layoutOff = uint32_t(b.bytes.size());
        for (const Layout& l : sp.layout) b.put(l.time), b.put(l.x), b.put(l.y), b.put(l.w), b.put(l.h);
        const uint32_t clipOff = uint32_t(b.bytes.size());
        for (auto& [frame, index] : sp.clips) b.put(frame), b.put(index);
        const uint32_t maskOff = uint32_t(b.bytes.size());
        for (auto& [t, soups] : sp.masks) {
            b.put(t);
            b.put<uint16_t>(uint16_t(soups.size()));
            for (const Soup& soup : soups) putSoup(b, soup, false);
        }
        const uint32_t shapeOff = uint32_t(b.bytes.size());
        for (auto& [t, shapes] : sp.shapes) {
            b.put(t);
            b.put<uint16_t>(uint16_t(shapes.size()));
            for (const Shape& shape : shapes) {
                b.put(shape.type);
                if (shape.type == 3) continue;
                if (shape.type == 1)
                    for (int k = 0; k < 5; ++k) b.put(0.0f);
                if (shape.type == 2)
                    for (int k = 0; k < 4; ++k) b.put(0.0f);
                if (shape.type <= 2) {
                    b.put<uint16_t>(uint16_t(shape.soups.size()));
                    for (const Soup& soup : shape.soups) putSoup(b, soup, true);
                }
                for (int k = 0; k < 14; ++k)
                    b.put(0.0f);  // style: 4 + 4 + 1 floats, 2 shorts (one float's room), 4 floats
                for (float f : shape.transform) b.put(f);
            }
        }
        if (version == 1) {
            b.putAt(r, sp.page);
            b.putAt(r + 2, sp.region);
            b.putAt(r + 4, uint32_t(sp.alpha.size()));
            b.putAt(r + 8, alphaOff);
            b.putAt(r + 12, uint32_t(sp.transform.size()));
            b.putAt(r + 16, transformOff);
            b.putAt(r + 20, uint32_t(sp.layout.size()));
            b.putAt(r + 24, layoutOff);
            b.putAt(r + 28, uint32_t(sp.clips.size()));
            b.putAt(r + 32, clipOff);
        } else {
            b.putAt(r, uint32_t(sp.key.size()));
            b.putAt(r + 4, keyOff);
            b.putAt(r + 8, sp.page);
            b.putAt(r + 10, sp.region);
            const uint32_t counts[4] = {uint32_t(sp.alpha.size()), uint32_t(sp.transform.size()),
                                        uint32_t(sp.layout.size()), uint32_t(sp.masks.size())};
            const uint32_t offsets[4] = {alphaOff, transformOff, layoutOff, maskOff};
            for (int k = 0; k < 4; ++k) {
                b.putAt(r + 12 + 8 * k, counts[k]);
                b.putAt(r + 16 + 8 * k, offsets[k]);
            }
            if (version == 3) {
                b.putAt(r + 44, uint32_t(sp.shapes.size()));
                b.putAt(r + 48, shapeOff);
            }
        }
    }
    if (version == 1) {
        b.putAt(26, uint32_t(b.bytes.size()));
        for (const ClipPath& p : clipPaths) {
            b.put(uint32_t(p.verbs.size()) | (uint32_t(p.values.size()) << 16));
            b.putBytes(p.verbs.data(), p.verbs.size());
            for (float v : p.values) b.put(v);
        }
    }
    if (version == 3) b.putAt(22, uint32_t(b.bytes.size()));
    return b.bytes;
}

struct Rect {
    std::string name;
    int16_t x, y;
    uint16_t w, h;
};

inline std::vector<uint8_t> buildAtlas(const std::vector<Rect>& rects) {
    Buffer b;
    b.putBytes("atls", 4);
    b.put<uint32_t>(1);
    b.put(uint32_t(rects.size()));
    for (const Rect& r : rects) b.put<uint32_t>(0), b.put(r.x), b.put(r.y), b.put(r.w), b.put(r.h);
    for (const Rect& r : rects) {
        b.put(uint8_t(r.name.size()));
        b.putBytes(r.name.data(), r.name.size());
    }
    return b.bytes;
}

// A sprite drawn over the whole of frames [0, n) at one layout.
inline Sprite still(const std::string& key, uint16_t page, uint16_t region, uint32_t n, Layout at, float alpha = 1) {
    Sprite s;
    s.key = key;
    s.page = page;
    s.region = region;
    for (uint32_t f = 0; f < n; ++f) {
        s.alpha.push_back({float(f), alpha});
        Layout l = at;
        l.time = float(f);
        s.layout.push_back(l);
        s.transform.push_back({float(f), {1, 0, 0, 0, 1, 0}});
    }
    return s;
}

}  // namespace a2m
