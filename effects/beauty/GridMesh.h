#pragma once
// The regular warp grid of the face-reshaping filters: K columns by L rows
// of points over the whole frame, point (r, c) at texture coordinate
// (c / (K - 1), r / (L - 1)) and position (2u - 1, 2v - 1), two triangles
// per cell with 16-bit indices, in GL buffers of the current context.
//
// Sizes come from parameters and frame sizes: columns and rows are kept at
// 2 or more and their product within the 16-bit index range.

#include <cstdint>
#include <vector>

#include "platform/opengl/GL.h"

namespace SaffraFilter {

class Program;

class GridMesh {
public:
    GridMesh() = default;
    ~GridMesh();
    GridMesh(const GridMesh&) = delete;
    GridMesh& operator=(const GridMesh&) = delete;

    // Columns and rows a grid of `columns` gets on a width x height frame
    // (rows = height * columns / width), both within the bounds above.
    static void fit(int columns, int width, int height, int* k, int* l);
    // Rebuilds the grid's arrays for another size, in memory only (no GL
    // needed); true when the size differed.
    bool setSize(int columns, int rows);
    // The GL buffers from the current arrays (a current context needed);
    // releaseRender drops them and keeps the arrays.
    void createRender();
    void releaseRender() { release(); }
    // Rebuilds the grid when the size differs, and its GL buffers then or
    // when there are none; true when it rebuilt anything.
    bool resize(int columns, int rows);
    int columns() const { return k_; }
    int rows() const { return l_; }
    const std::vector<float>& texCoords() const { return texCoords_; }
    const std::vector<uint16_t>& indices() const { return indexData_; }
    // Draws the triangles with "aPosition" and "aTextureCoord" of `program`.
    void draw(Program* program);

private:
    static void clampSize(int columns, int rows, int* k, int* l);
    // The grid's arrays for the current size: texture coordinates, positions
    // from them, the cells' triangles; updateMeshRender also makes the GL
    // buffers from the arrays.
    void updateArrays();
    void updateTextureCoords();
    void updatePoints();
    void updateIndices();
    void updateMeshRender();
    void release();
    int k_ = 0, l_ = 0;
    std::vector<float> texCoords_;
    std::vector<float> points_;
    std::vector<uint16_t> indexData_;
    GLuint positions_ = 0, coords_ = 0, indices_ = 0;
    GLsizei indexCount_ = 0;
};

}  // namespace SaffraFilter
