#include "effects/scene/Mesh.h"

#include <cstring>

namespace SaffraFilter {

namespace {

// Copies n elements of a non-empty array into its block, zero-filling what
// a short array lacks; an empty array takes no space. Returns the block size.
template <typename T>
size_t putBlock(uint8_t* out, const std::vector<T>& values, size_t n) {
    if (values.empty()) return 0;
    const size_t have = values.size() < n ? values.size() : n;
    if (out) {
        std::memcpy(out, values.data(), have * sizeof(T));
        std::memset(out + have * sizeof(T), 0, (n - have) * sizeof(T));
    }
    return n * sizeof(T);
}

static_assert(sizeof(Vec3f) == 12 && sizeof(Vec4f) == 16 && sizeof(Vec2f) == 8 && sizeof(Color) == 16 &&
              sizeof(Vec4s) == 8);

}  // namespace

Mesh::~Mesh() {
    if (staticBuffer_) glDeleteBuffers(1, &staticBuffer_);
    if (indexBuffer_) glDeleteBuffers(1, &indexBuffer_);
    if (blendBuffer_) glDeleteBuffers(1, &blendBuffer_);
}

void Mesh::getVertices(float* dst, int count) {
    if (!dst || count <= 0 || size_t(count) > positions.size()) return;
    std::memcpy(dst, positions.data(), size_t(count) * sizeof(Vec3f));
}

void Mesh::getVerticesBlendShaped(float* dst, int count) {
    if (!dst || count <= 0 || size_t(count) > blended_.size()) return;
    std::memcpy(dst, blended_.data(), size_t(count) * sizeof(Vec3f));
}

// Updates read their counts' worth of the source: with a count of 0 they
// need none, and still take effect (marks, submeshes).
void Mesh::updateVertices(float* src, int count) {
    if ((!src && count > 0) || count < 0) return;
    const size_t n = size_t(count);
    if (n > positions.size()) {
        positions.resize(n);
        if (!normals.empty()) normals.resize(n);
        if (!tangents.empty()) tangents.resize(n, Vec4f{0, 0, 0, 0});
        if (!uv.empty()) uv.resize(n);
        if (!uv2.empty()) uv2.resize(n);
        if (!colors.empty()) colors.resize(n, Color(0, 0, 0, 0));
        if (!boneIndices.empty()) boneIndices.resize(n);
        if (!boneWeights.empty()) boneWeights.resize(n, Vec4f{0, 0, 0, 0});
    }
    if (n) std::memcpy(static_cast<void*>(positions.data()), src, n * sizeof(Vec3f));
    verticesChanged_ = true;
}

void Mesh::getUVs(float* dst, int count) {
    if (!dst || count <= 0 || size_t(count) > uv.size()) return;
    std::memcpy(dst, uv.data(), size_t(count) * sizeof(Vec2f));
}

void Mesh::updateUVs(float* src, int count) {
    if ((!src && count > 0) || count < 0) return;
    if (uv.size() < size_t(count)) uv.resize(size_t(count));
    if (count > 0) std::memcpy(static_cast<void*>(uv.data()), src, size_t(count) * sizeof(Vec2f));
    verticesChanged_ = true;
}

int Mesh::getIndexCount(int submesh) {
    if (submesh < 0 || size_t(submesh) >= submeshes.size()) return 0;
    return int(submeshes[size_t(submesh)].size());
}

void Mesh::getIndices(int submesh, unsigned short* dst, int count) {
    if (!dst || count <= 0 || submesh < 0 || size_t(submesh) >= submeshes.size()) return;
    const auto& list = submeshes[size_t(submesh)];
    if (list.size() < size_t(count)) return;
    std::memcpy(dst, list.data(), size_t(count) * sizeof(uint16_t));
}

void Mesh::updateIndices(int submesh, unsigned short* src, int count) {
    if ((!src && count > 0) || count < 0 || submesh < 0) return;
    if (size_t(submesh) >= submeshes.size()) submeshes.resize(size_t(submesh) + 1);
    auto& list = submeshes[size_t(submesh)];
    if (list.size() < size_t(count)) list.resize(size_t(count));
    if (count > 0) std::memcpy(list.data(), src, size_t(count) * sizeof(uint16_t));
    indicesChanged_ = true;
}

const std::string& Mesh::getBlendShapeName(int index) const {
    static const std::string none;
    if (index < 0 || size_t(index) >= blendShapes.size()) return none;
    return blendShapes[size_t(index)].name;
}

size_t Mesh::vertexLayoutSize() const {
    const size_t n = positions.size();
    return putBlock(nullptr, positions, n) + putBlock(nullptr, normals, n) + putBlock(nullptr, tangents, n) +
           putBlock(nullptr, uv, n) + putBlock(nullptr, uv2, n) + putBlock(nullptr, colors, n) +
           putBlock(nullptr, boneIndices, n) + putBlock(nullptr, boneWeights, n);
}

void Mesh::layOut(uint8_t* out, bool blended) {
    const size_t n = positions.size();
    size_t offset = 0;
    if (!blended) {
        offset += putBlock(out + offset, positions, n);
        offset += putBlock(out + offset, normals, n);
        offset += putBlock(out + offset, tangents, n);
    } else {
        // Blocks 1 to 3 hold the blended values written by updateBlendShapes.
        offset += putBlock(nullptr, positions, n) + putBlock(nullptr, normals, n) + putBlock(nullptr, tangents, n);
    }
    offset += putBlock(out + offset, uv, n);
    offset += putBlock(out + offset, uv2, n);
    offset += putBlock(out + offset, colors, n);
    offset += putBlock(out + offset, boneIndices, n);
    putBlock(out + offset, boneWeights, n);
}

GLuint Mesh::getVertexBuffer() {
    if (blendBuffer_) {
        if (verticesChanged_) {
            verticesChanged_ = false;
            updateBlendShapes();
        }
        return blendBuffer_;
    }
    if (staticBuffer_ && !verticesChanged_) return staticBuffer_;
    verticesChanged_ = false;
    if (!staticBuffer_) glGenBuffers(1, &staticBuffer_);
    std::vector<uint8_t> data(vertexLayoutSize());
    layOut(data.data(), false);
    glBindBuffer(GL_ARRAY_BUFFER, staticBuffer_);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data.size()), data.empty() ? nullptr : data.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return staticBuffer_;
}

GLuint Mesh::getIndexBuffer() {
    if (indexBuffer_ && !indicesChanged_) return indexBuffer_;
    indicesChanged_ = false;
    if (!indexBuffer_) glGenBuffers(1, &indexBuffer_);
    std::vector<uint16_t> all;
    for (const auto& s : submeshes) all.insert(all.end(), s.begin(), s.end());
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(all.size() * 2), all.empty() ? nullptr : all.data(),
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    return indexBuffer_;
}

void Mesh::updateBlendShapes() {
    if (blendShapes.empty()) return;
    const size_t n = positions.size();
    const size_t size = vertexLayoutSize();
    if (blendScratch_.size() < size) blendScratch_.resize(size);
    std::vector<const BlendShape*> active;
    for (const BlendShape& s : blendShapes)
        if (s.weight > 0) active.push_back(&s);
    const bool hasNormals = !normals.empty();
    const bool hasTangents = !tangents.empty();
    uint8_t* out = blendScratch_.data();
    auto* outPositions = reinterpret_cast<Vec3f*>(out);
    auto* outNormals = reinterpret_cast<Vec3f*>(out + n * sizeof(Vec3f));
    auto* outTangents = reinterpret_cast<Vec4f*>(out + n * sizeof(Vec3f) * (hasNormals ? 2 : 1));
    for (size_t v = 0; v < n; ++v) {
        Vec3f p = positions[v];
        for (const BlendShape* s : active)
            if (s->positionDeltas.size() >= n) p = p + s->positionDeltas[v] * s->weight;
        std::memcpy(&outPositions[v], &p, sizeof p);
        if (hasNormals) {
            Vec3f nn = v < normals.size() ? normals[v] : Vec3f{0, 0, 0};
            for (const BlendShape* s : active)
                if (s->normalDeltas.size() >= n) nn = nn + s->normalDeltas[v] * s->weight;
            std::memcpy(&outNormals[v], &nn, sizeof nn);
        }
        if (hasTangents) {
            Vec4f t = v < tangents.size() ? tangents[v] : Vec4f{0, 0, 0, 0};
            for (const BlendShape* s : active)
                if (s->tangentDeltas.size() >= n) {
                    t.x += s->tangentDeltas[v].x * s->weight;
                    t.y += s->tangentDeltas[v].y * s->weight;
                    t.z += s->tangentDeltas[v].z * s->weight;
                }
            std::memcpy(&outTangents[v], &t, sizeof t);
        }
    }
    blended_.resize(n);
    if (n) std::memcpy(blended_.data(), out, n * sizeof(Vec3f));
    layOut(out, true);
    if (blendBuffer_ && blendBufferSize_ >= size) {
        glBindBuffer(GL_ARRAY_BUFFER, blendBuffer_);
        glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(size), out);
    } else {
        // A layout that grew past the storage made for it needs new storage:
        // a refill past the end would write nothing.
        if (!blendBuffer_) glGenBuffers(1, &blendBuffer_);
        glBindBuffer(GL_ARRAY_BUFFER, blendBuffer_);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(size), out, GL_DYNAMIC_DRAW);
        blendBufferSize_ = size;
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

}  // namespace SaffraFilter
