#pragma once
// Model bundles: one file with a model's meshes, materials, node tree, skin
// and skeletal clips, binary (".c3b", ".sfmodel", ".sfanim") or JSON
// (".c3t", ".sfmodeltext"). A bundle holds the container (the file's bytes
// and its reference table, or the parsed document); its section operations
// fill records the caller owns. OBJ files go through the static importer.

#include <rapidjson/document.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "effects/foundation/BundleReader.h"
#include "effects/foundation/Data.h"
#include "effects/model/MeshData.h"

namespace SaffraFilter {

struct BundleReference {
    std::string id;
    uint32_t type = 0;
    uint32_t offset = 0;
};

// Per-mesh JSON hooks of the older layouts: they read nothing.
bool loadMeshDataJson(MeshData* mesh);
bool loadMeshDataJson_0_1(MeshData* mesh);
bool loadMeshDataJson_0_2(MeshData* mesh);

// The hierarchy walk of a JSON skin: origins, node bones, the root and the
// links below one node object (nothing without a record).
void getChildMap(std::map<int32_t, std::vector<int32_t>>& children, SkinData* skin, const rapidjson::Value& value,
                 int depth = 0);

class Bundle3D {
public:
    static Bundle3D* createBundle();
    static void destroyBundle(Bundle3D* bundle);

    Bundle3D() = default;
    Bundle3D(const Bundle3D&) = delete;
    Bundle3D& operator=(const Bundle3D&) = delete;

    virtual void clear();
    virtual bool load(const std::string& path);
    virtual bool loadSkinData(const std::string& id, SkinData* skin);
    virtual bool loadAnimationData(const std::string& id, Animation3DData* data);
    virtual bool loadMeshDatas(MeshDatas& datas);
    virtual bool loadNodes(NodeDatas& datas);
    virtual bool loadMaterials(MaterialDatas& datas);
    virtual ~Bundle3D();

    bool loadJson(const std::string& path);
    bool loadBinary(const std::string& path);
    void getModelRelativePath(const std::string& path);
    BundleReference* seekToFirstType(uint32_t type, const std::string& id = std::string());
    bool versionGreaterEqualThan(int32_t major, int32_t minor) const;

    bool loadMeshDatasBinary(MeshDatas& datas);
    bool loadMeshDatasBinary_0_1(MeshDatas& datas);
    bool loadMeshDatasBinary_0_2(MeshDatas& datas);
    bool loadMeshDatasJson(MeshDatas& datas);
    bool loadMeshDataJson_0_1(MeshDatas& datas);
    bool loadMeshDataJson_0_2(MeshDatas& datas);

    bool loadSkinDataBinary(SkinData* skin);
    bool loadSkinDataJson(SkinData* skin);

    bool loadNodesBinary(NodeDatas& datas);
    bool loadNodesJson(NodeDatas& datas);
    NodeData* parseNodesRecursivelyBinary(bool& skeleton, bool singleRoot, int depth = 0);
    NodeData* parseNodesRecursivelyJson(const rapidjson::Value& value, bool singleRoot, int depth = 0);

    bool loadMaterialsBinary_0_1(MaterialDatas& datas);
    bool loadMaterialsBinary_0_2(MaterialDatas& datas);
    bool loadMaterialsBinary(MaterialDatas& datas);
    bool loadMaterialsBinaryExt(MaterialDatas& datas);
    bool loadMaterialDataJson_0_1(MaterialDatas& datas);
    bool loadMaterialDataJson_0_2(MaterialDatas& datas);
    bool loadMaterialsJson(MaterialDatas& datas);
    static int32_t parseGLTextureType(const std::string& word);
    // modelPath + a path from the file; empty when the path would leave the
    // model's folder (absolute, backslashes or ".." steps).
    std::string texturePath(const std::string& name) const;

    bool loadAnimationDataBinary(const std::string& id, Animation3DData* data);
    bool loadAnimationDataJson(const std::string& id, Animation3DData* data);
    std::vector<std::string> getAnimationNames() const;

    static uint32_t parseGLType(const std::string& name);
    static int32_t parseGLProgramAttribute(const std::string& name);
    // Stride in bytes (divided by 4); indices past the vertices are skipped.
    static BoundingBox calculateAABB(const std::vector<float>& vertices, int32_t stride,
                                     const std::vector<uint16_t>& indices);

    // OBJ import: one mesh and one node per shape, one part per material
    // group (ids "1", "2", … across the file), materials numbered from "1".
    static bool loadObj(MeshDatas& meshes, MaterialDatas& materials, NodeDatas& nodes, const std::string& path,
                        const char* materialDir);
    // The same from text in memory (material files are read from
    // `materialDir` only).
    static bool loadObjFromText(MeshDatas& meshes, MaterialDatas& materials, NodeDatas& nodes, const std::string& text,
                                const std::string& path, const char* materialDir);
    // Triangle positions of an OBJ file or a bundle's meshes, three a triangle.
    static std::vector<Vec3f> getTrianglesList(const std::string& path);

    const std::string& modelPath() const { return modelPath_; }
    const std::string& path() const { return path_; }
    const std::string& version() const { return version_; }
    int32_t versionMajor() const { return versionMajor_; }
    int32_t versionMinor() const { return versionMinor_; }
    uint32_t referenceCount() const { return referenceCount_; }
    const BundleReference* references() const { return references_.get(); }
    bool isBinary() const { return isBinary_; }

private:
    bool readMeshBinary(MeshData* mesh);
    void readBlendShapes(MeshData* mesh);
    bool failMesh(const char* what);
    bool loadMeshDatasBinaryOld(MeshDatas& datas, bool counted);
    void loadNodesFromSkin(NodeDatas& datas);

    std::string modelPath_;
    std::string path_;
    std::string version_;
    int32_t versionMajor_ = 0;
    int32_t versionMinor_ = 0;
    std::string jsonText_;
    rapidjson::Document jsonDocument_;
    Data binaryData_;
    BundleReader reader_;
    uint32_t referenceCount_ = 0;
    std::unique_ptr<BundleReference[]> references_;
    bool isBinary_ = false;
};

}  // namespace SaffraFilter
