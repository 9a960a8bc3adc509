#pragma once
// What the face-tracked mask and sticker filters share: the built-in face
// layouts (landmarks, forehead, outline ring), the two 68-point reduction
// tables, the forehead points of the head model projected through a face's
// pose, meshes rebuilt only when their counts change, and the face
// description with an "ext_data" object of the filter's own.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "effects/engine/BaseFaceFilter.h"
#include "effects/filters/Archive.h"
#include "effects/filters/FilterSupport.h"
#include "effects/foundation/MathTypes.h"

namespace SaffraFilter {

// A face filter class with ext data, resources loaded by onApplyParams, a
// description of its own and the per-face draw; its private record behind
// d_. Further member declarations follow the class name.
#define SF_FACE_MESH_FILTER(Class, ...)                                                               \
    class Class##Private;                                                                             \
    class Class : public BaseFaceFilter {                                                             \
    public:                                                                                           \
        Class();                                                                                      \
        ~Class() override;                                                                            \
        SF_FILTER_FACTORY(Class)                                                                      \
        void setExtData(const void* data) override;                                                   \
        void extData(void* buffer, unsigned size) override;                                           \
        void initRenderer() override;                                                                 \
        void tearDown() override;                                                                     \
        void onApplyParams() override;                                                                \
        std::string writeObject(bool pretty) const override;                                          \
        int readObject(const std::string& json) override;                                             \
        void applySingleFace(uint32_t face, const _SF_FaceFrameData& data, Texture* in, Texture* out, \
                             Texture* debug) override;                                                \
        __VA_ARGS__                                                                                   \
                                                                                                      \
    private:                                                                                          \
        std::unique_ptr<Class##Private> d_;                                                           \
    };

class Mesh2dRender;
class Program;
class Texture;

constexpr int kFaceLandmarks = 106;
constexpr int kForeheadPoints = 5;

// The head model's forehead points (x, y, z, 1), in head-model units.
extern const float HeadForeheadPoints[kForeheadPoints][4];

// 68-point layouts served from 106-point faces: the mask's (every second
// contour point, 33..63, 84..103) and the plain 2D mask's (contour from
// point 32 down to 0, then the later groups in their own order).
extern const uint16_t MaskReduction68[68];
extern const uint16_t Face2dReduction68[68];

// Built-in layouts, texture coordinates (u, v) per vertex and triangles
// wound clockwise in GL window coordinates.
struct FaceLayout {
    const float* coords;  // 2 floats a vertex
    int vertices;
    const uint16_t* indices;  // 3 a triangle
    int triangles;
};
// 106 landmarks.
FaceLayout LandmarkLayout();
// 106 landmarks and the 5 forehead vertices.
FaceLayout MaskLayout();
// MaskLayout with the mouth opening filled (the seamless blend's region).
FaceLayout WeightMapLayout();
// 149 vertices: the mask layout, the outline ring (contour and forehead
// pushed outwards) and the strip that joins the ring to the face.
FaceLayout StickerLayout();
// The face swap's face mesh (no mouth opening, no brows) and its region.
FaceLayout SwapFaceLayout();
FaceLayout SwapMaskLayout();

// A face point in clip space: (2x - 1, 2y - 1), no axis flipped.
inline Vec2f ToClip(const float* points, int i) { return Vec2f(2 * points[2 * i] - 1, 2 * points[2 * i + 1] - 1); }

// Landmark count of a face as the vertex arrays can hold it.
int FaceLandmarkCount(const _SF_FaceFrameData& face);

// (REFLECTMAT x projection) x model-view of a face's head pose.
Matrix4f FaceHeadMatrix(const _SF_FaceFrameData& face);
// The five forehead points through the head matrix, divided by w.
void ProjectForehead(const _SF_FaceFrameData& face, Vec2f out[kForeheadPoints]);

// The vertices and triangles a record's mesh fields give: counts held to
// their capacities and to the position array, triangles naming a missing
// vertex dropped.
struct MeshShape {
    int vertices = 0;
    std::vector<Vec3us> triangles;
};
MeshShape BoundedMeshShape(uint32_t coordCount, uint32_t coordCapacity, const uint16_t* indices, uint32_t indexCount,
                           uint32_t indexCapacity, int positionCapacity);

// Makes `mesh` the triangle mesh of the given coordinates and indices over
// `positions`, shaped by BoundedMeshShape; a mesh with the same vertex and triangle counts is refreshed in place; nothing to draw
// leaves no mesh.
void RefreshMesh(std::unique_ptr<Mesh2dRender>& mesh, const Vec2f* positions, int positionCapacity, const float* coords,
                 uint32_t coordCount, uint32_t coordCapacity, const uint16_t* indices, uint32_t indexCount,
                 uint32_t indexCapacity);

// The blend pass of a mode 0..19; null (and the caller keeps its earlier
// pass) for any other mode.
Program* BlendPassOf(Context* context, int32_t mode);

// The image drawn through the mesh into the target with the shared copy
// pass (alpha included), the target cleared first when asked; no mesh
// draws nothing.
void WarpImage(Context* context, Texture* target, Mesh2dRender* mesh, Texture* image, bool clear);
// out := the blend pass of base and layer at `opacity`, the layer read
// with u reversed when `mirror` is set.
void DrawBlendPass(Context* context, Program* blend, Texture* base, Texture* layer, Texture* out, float opacity,
                   bool mirror = false);

// A texture of the filter's own kept between frames at w x h (RGBA,
// linear, clamp): one of another size is dropped and made again.
void KeepTexture(Context* context, Texture*& texture, int w, int h);

// The region-limited blend: the layer and the frame are each blurred
// across and then down inside the region's alpha (through `scratch`, into
// the two kept textures), then the layer's detail joins the frame's local
// colour where layer alpha x region alpha x opacity says. A blur with
// loops takes `step` (at least 1) as its sampling step.
struct SeamlessBlend {
    Program* blur;
    bool loops;
    int step;
    Program* blend;
};
void DrawSeamlessBlend(Context* context, const SeamlessBlend& passes, Texture* layer, Texture* region, Texture* scratch,
                       Texture* blurredLayer, Texture* blurredFrame, Texture* in, Texture* out, float opacity);

// The face description (face keys first) with the filter's keys written
// into "ext_data" by `write`.
std::string WriteFaceWithExtData(const BaseFaceFilter& filter, bool pretty, const std::function<void(Archive&)>& write);
// Reads the face description, then calls `read` inside "ext_data" when it
// exists; true when it did.
bool ReadFaceWithExtData(BaseFaceFilter& filter, const std::string& json, const std::function<void(Archive&)>& read);

// Reads a float count and that many values into a fixed array, the count
// held to the array's capacity (an odd count is cut to whole pairs).
template <size_t N>
uint32_t ReadCoords(const Archive& a, const char* countKey, const char* key, float (&out)[N], uint32_t def = 0) {
    uint32_t n = a.readUInt32(countKey, def);
    if (n > N) n = N;
    a.readFloatArray(key, out, n);
    return n;
}
template <size_t N>
uint32_t ReadIndices(const Archive& a, const char* countKey, const char* key, uint16_t (&out)[N]) {
    uint32_t n = a.readUInt32(countKey, 0);
    if (n > N) n = N;
    a.readUInt16Array(key, out, n);
    return n;
}
// Writes a count (held to the capacity) and the values, non-finite values
// as 0.
void WriteCoords(Archive& a, const char* countKey, const char* key, const float* values, uint32_t count,
                 uint32_t capacity);
void WriteIndices(Archive& a, const char* countKey, const char* key, const uint16_t* values, uint32_t count,
                  uint32_t capacity);

// Copies a layout into fixed coordinate and index fields.
template <size_t C, size_t I>
void FillLayout(const FaceLayout& layout, float (&coords)[C], uint32_t& coordCount, uint16_t (&indices)[I],
                uint32_t& indexCount) {
    coordCount = static_cast<uint32_t>(2 * layout.vertices);
    indexCount = static_cast<uint32_t>(3 * layout.triangles);
    for (uint32_t i = 0; i < coordCount && i < C; ++i) coords[i] = layout.coords[i];
    for (uint32_t i = 0; i < indexCount && i < I; ++i) indices[i] = layout.indices[i];
}

}  // namespace SaffraFilter
