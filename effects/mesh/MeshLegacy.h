#pragma once
// Geometry of a legacy model on the GPU and the CPU: meshes with an
// interleaved vertex buffer and their attribute streams, split into named
// sub-meshes with 16-bit index buffers and boxes; CPU copies of positions,
// texture coordinates, colours, normals and indices; vertex and mesh
// updates from scripts, blend shapes and a green wireframe overlay.
//
// Records whose sizes do not fit together (index past the vertices,
// blend-shape frames shorter than nine floats a vertex, a vertex size not
// dividing the floats) are drawn and blended only as far as they are sound.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "effects/foundation/MathTypes.h"
#include "effects/model/Bundle3D.h"
#include "platform/opengl/GL.h"

namespace SaffraFilter {

class Buffer;
class Context;
class Program;

struct VertexStreamAttr {
    bool normalize = false;
    int32_t offset = 0;
    int32_t semantic = 0;
    uint32_t type = GL_FLOAT;
    int32_t size = 0;
};

class MeshLegacy {
public:
    explicit MeshLegacy(Context* context);
    ~MeshLegacy();
    MeshLegacy(const MeshLegacy&) = delete;
    MeshLegacy& operator=(const MeshLegacy&) = delete;

    bool loadObj(const std::string& path, bool keepData);
    // Takes `datas` when keepData is set; the caller keeps it otherwise.
    void setMeshDatas(MeshDatas* datas, bool keepData);
    MeshDatas* getMeshDatas() const { return kept_.get(); }
    int getMeshCount() const { return int(meshes_.size()); }
    int getVertexCount(int mesh) const;
    // Bytes of one vertex of the mesh (0 for no such mesh).
    int getVertexStride(int mesh) const { return valid(mesh) ? meshes_[size_t(mesh)]->vertexSize : 0; }
    void getVertices(int mesh, float* out) const;
    void getBoneWeights(int mesh, float* out) const;
    void getBoneIndices(int mesh, float* out) const;
    int getSubmeshCount(int mesh) const;
    int getIndexCount(int mesh, int sub) const;
    void getIndices(int mesh, int sub, uint16_t* out) const;
    bool findSubMesh(const std::string& name, int& mesh, int& sub) const;
    const std::vector<Vec3f>& getSubMeshVertices(int mesh, int sub) const;
    const std::vector<Vec2f>& getSubMeshUVs(int mesh, int sub) const;
    const std::vector<Color>& getSubMeshColors(int mesh, int sub) const;
    const std::vector<uint16_t>& getSubMeshIndices(int mesh, int sub) const;
    const BoundingBox& getSubmeshBoundingBox(int mesh, int sub) const;
    std::vector<MeshBlendShape>& getBlendShapes(int mesh);
    void enableWireframeMode(bool on) { wireframe_ = on; }
    // The program must be in use. Without a matrix no overlay is drawn.
    void drawSubMesh(int mesh, int sub, Program* program, const Matrix4f* mvp);
    void render(Program* program);
    void updateMesh(int mesh, const float* vertices, int vertexCount, const uint16_t* indices, int indexCount);
    void setUpdateVertexScale(const Vec3f& s) { updateScale_ = s; }
    void updateVertices(int mesh, const float* values, int count);
    void updateTextureCoords(int mesh, const float* values, int count);
    void updateVertexBuffer(int mesh);
    Vec3f getDynamicVertex(int mesh, int vertex) const;
    void update();

    BoundingBox boundingBox;

    static const char* attributeName(int kind);

private:
    struct SubMesh {
        Buffer* indexBuffer = nullptr;
        int32_t indexCount = 0;
        BoundingBox box;
        std::string name;
        GLenum primitive = GL_TRIANGLES;
    };
    struct MeshVertData {
        std::map<int, VertexStreamAttr> streams;
        Buffer* vertexBuffer = nullptr;
        std::vector<SubMesh> subMeshes;
        std::vector<MeshVertexAttrib> attributes;
        int32_t vertexCount = 0;
        int32_t vertexSize = 0;
        std::vector<MeshBlendShape> blendShapes;
        int32_t offPosition = -1, offNormal = -1, offTangent = -1, offTexCoord = -1, offColor = -1, offWeight = -1,
                offIndex = -1;
        std::vector<float> base, working;
        std::vector<Vec3f> displacement;
        std::vector<Vec3f> positions;
        std::vector<Vec2f> texCoords;
        std::vector<Color> colors;
        std::vector<Vec3f> normals;
        std::vector<std::vector<uint16_t>> indices;
        std::vector<SubMesh> wireframes;
    };

    bool valid(int mesh) const { return mesh >= 0 && size_t(mesh) < meshes_.size(); }
    bool valid(int mesh, int sub) const;
    void clear();
    void build(const MeshData& data);
    void fillCpuLists(MeshVertData& m);
    void rebuildStreams(MeshVertData& m);
    void destroySubMeshes(std::vector<SubMesh>& list);
    void upload(MeshVertData& m);

    Context* context_;
    std::vector<std::unique_ptr<MeshVertData>> meshes_;
    std::unique_ptr<MeshDatas> kept_;
    Program* wireframeProgram_ = nullptr;
    Vec3f updateScale_{1, 1, 1};
    bool wireframe_ = false;
};

}  // namespace SaffraFilter
