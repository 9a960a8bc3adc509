#include "effects/beauty/GridMesh.h"

#include <algorithm>

#include "effects/render/Program.h"

namespace SaffraFilter {

namespace {
constexpr int kMaxPoints = 65536;
}

GridMesh::~GridMesh() { release(); }

void GridMesh::release() {
    if (positions_) glDeleteBuffers(1, &positions_);
    if (coords_) glDeleteBuffers(1, &coords_);
    if (indices_) glDeleteBuffers(1, &indices_);
    positions_ = coords_ = indices_ = 0;
    indexCount_ = 0;
}

void GridMesh::fit(int columns, int width, int height, int* k, int* l) {
    const int cols = std::clamp(columns, 2, kMaxPoints / 2);
    const int rows = width > 0 ? static_cast<int>(static_cast<float>(height) * cols / static_cast<float>(width)) : 2;
    *k = cols;
    *l = std::clamp(rows, 2, kMaxPoints / cols);
}

void GridMesh::clampSize(int columns, int rows, int* k, int* l) {
    *k = std::clamp(columns, 2, kMaxPoints / 2);
    *l = std::clamp(rows, 2, kMaxPoints / *k);
}

bool GridMesh::setSize(int columns, int rows) {
    int k = 0, l = 0;
    clampSize(columns, rows, &k, &l);
    if (k == k_ && l == l_) return false;
    k_ = k, l_ = l;
    updateArrays();
    return true;
}

bool GridMesh::resize(int columns, int rows) {
    int k = 0, l = 0;
    clampSize(columns, rows, &k, &l);
    if (k == k_ && l == l_) {
        if (positions_) return false;
        createRender();
        return true;
    }
    k_ = k, l_ = l;
    updateMeshRender();
    return true;
}

void GridMesh::updateArrays() {
    updateTextureCoords();
    updatePoints();
    updateIndices();
}

void GridMesh::updateTextureCoords() {
    texCoords_.resize(size_t(k_) * l_ * 2);
    for (int r = 0; r < l_; ++r)
        for (int c = 0; c < k_; ++c) {
            const size_t i = (size_t(r) * k_ + c) * 2;
            texCoords_[i] = static_cast<float>(c) / static_cast<float>(k_ - 1);
            texCoords_[i + 1] = static_cast<float>(r) / static_cast<float>(l_ - 1);
        }
}

void GridMesh::updatePoints() {
    points_.resize(texCoords_.size());
    for (size_t i = 0; i < texCoords_.size(); ++i) points_[i] = 2 * texCoords_[i] - 1;
}

void GridMesh::updateIndices() {
    indexData_.clear();
    indexData_.reserve(size_t(k_ - 1) * (l_ - 1) * 6);
    const uint16_t kk = static_cast<uint16_t>(k_);
    for (int r = 0; r + 1 < l_; ++r)
        for (int c = 0; c + 1 < k_; ++c) {
            const uint16_t i = static_cast<uint16_t>(r * k_ + c);
            indexData_.insert(indexData_.end(), {i, uint16_t(i + 1), uint16_t(i + kk), uint16_t(i + 1),
                                                 uint16_t(i + kk + 1), uint16_t(i + kk)});
        }
}

void GridMesh::updateMeshRender() {
    updateArrays();
    createRender();
}

void GridMesh::createRender() {
    release();
    indexCount_ = static_cast<GLsizei>(indexData_.size());
    glGenBuffers(1, &positions_);
    glBindBuffer(GL_ARRAY_BUFFER, positions_);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(points_.size() * sizeof(float)), points_.data(), GL_STATIC_DRAW);
    glGenBuffers(1, &coords_);
    glBindBuffer(GL_ARRAY_BUFFER, coords_);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(texCoords_.size() * sizeof(float)), texCoords_.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glGenBuffers(1, &indices_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indexData_.size() * sizeof(uint16_t)), indexData_.data(),
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void GridMesh::draw(Program* program) {
    if (program == nullptr || indexCount_ == 0) return;
    glBindBuffer(GL_ARRAY_BUFFER, positions_);
    program->setVertexAttribPointer("aPosition", 2, GL_FLOAT, false, 8, nullptr);
    glBindBuffer(GL_ARRAY_BUFFER, coords_);
    program->setVertexAttribPointer("aTextureCoord", 2, GL_FLOAT, false, 8, nullptr);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices_);
    glDrawElements(GL_TRIANGLES, indexCount_, GL_UNSIGNED_SHORT, nullptr);
    program->disableVertexAttrib("aPosition");
    program->disableVertexAttrib("aTextureCoord");
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

}  // namespace SaffraFilter
