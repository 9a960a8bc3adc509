#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>

#include "effects/foundation/Data.h"
#include "effects/foundation/FileUtils.h"
#include "effects/foundation/Log.h"
#include "effects/model/Bundle3D.h"
#include "effects/model/BundleFields.h"
#include "effects/model/ObjShapes.h"
#include "effects/foundation/ResourcePath.h"

namespace SaffraFilter {

bool BoundingBox::isDegenerate() const {
    return std::fabs(max.x - min.x) < 1e-4f && std::fabs(max.y - min.y) < 1e-4f && std::fabs(max.z - min.z) < 1e-4f;
}

bool BoundingBox::makeUnion(const BoundingBox& o) {
    if (isDegenerate()) {
        *this = o;
        return true;
    }
    if (o.isDegenerate()) return false;
    const BoundingBox before = *this;
    min = Vec3f(std::min(min.x, o.min.x), std::min(min.y, o.min.y), std::min(min.z, o.min.z));
    max = Vec3f(std::max(max.x, o.max.x), std::max(max.y, o.max.y), std::max(max.z, o.max.z));
    return !(before.min == min) || !(before.max == max);
}

void BoundingBox::transform(const Matrix4f& m) {
    BoundingBox out;
    const float mn[3] = {min.x, min.y, min.z};
    const float mx[3] = {max.x, max.y, max.z};
    for (int i = 0; i < 3; ++i) {
        float lo = m.m[12 + i], hi = m.m[12 + i];
        for (int j = 0; j < 3; ++j) {
            const float a = m.m[4 * j + i] * mn[j], b = m.m[4 * j + i] * mx[j];
            lo += std::min(a, b);
            hi += std::max(a, b);
        }
        (&out.min.x)[i] = lo;
        (&out.max.x)[i] = hi;
    }
    *this = out;
}

using bundle_fields::staysInside;

bool Bundle3D::loadObj(MeshDatas& meshes, MaterialDatas& materials, NodeDatas& nodes, const std::string& path,
                       const char* materialDir) {
    // Through the package reader, as the bundles: a model in a zipped effect
    // loads too.
    const Data data = GetDataFromFile(path);
    if (data.isNull()) {
        meshes.resetData();
        materials.resetData();
        nodes.resetData();
        _LogError("SaffraFilter", "warning: load %s file error: %s", path.c_str(), "cannot open");
        return false;
    }
    const std::string text(reinterpret_cast<const char*>(data.getBytes()), data.getSize());
    return loadObjFromText(meshes, materials, nodes, text, path, materialDir);
}

bool Bundle3D::loadObjFromText(MeshDatas& meshes, MaterialDatas& materials, NodeDatas& nodes, const std::string& text,
                               const std::string& path, const char* materialDir) {
    meshes.resetData();
    materials.resetData();
    nodes.resetData();
    std::string dir;
    if (materialDir) {
        dir = materialDir;
    } else {
        const size_t cut = path.find_last_of("/\\");
        dir = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
    }
    std::vector<ObjShape> shapes;
    std::vector<ObjMaterial> objMaterials;
    std::string warn, err;
    std::istringstream in(text);
    // Any warning counts as a failure here, as it did with the older loader.
    const bool ok = LoadObjShapes(shapes, &objMaterials, warn, err, in, dir.c_str(), false);
    std::string error = warn + err;
    if (!ok && error.empty()) error = "cannot read";
    if (!error.empty()) {
        _LogError("SaffraFilter", "warning: load %s file error: %s", path.c_str(), error.c_str());
        return false;
    }
    const size_t slash = path.find_last_of('/');
    const std::string textureDir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    for (size_t n = 0; n < objMaterials.size(); ++n) {
        NMaterialData m;
        m.id = std::to_string(n + 1);
        NTextureData t;
        const std::string& diffuse = objMaterials[n].diffuseTexture;
        const std::string folder = bundle_fields::containingFolder(textureDir);
        if (staysInside(diffuse) && IsResourcePathInside(folder + diffuse, folder)) t.filename = textureDir + diffuse;
        t.type = 2;
        t.wrapModeU = t.wrapModeV = 0x812F;
        m.textures.push_back(t);
        objMaterials[n].name = m.id;
        materials.materials.push_back(std::move(m));
    }
    int partCounter = 0;
    for (const ObjShape& s : shapes) {
        auto* mesh = new MeshData;
        mesh->name = s.name;
        if (!s.positions.empty()) mesh->attributes.push_back({3, 5126, 0, 12});
        if (!s.normals.empty()) mesh->attributes.push_back({3, 5126, 6, 12});
        if (!s.texcoords.empty()) mesh->attributes.push_back({2, 5126, 2, 8});
        const size_t count = s.positions.size() / 3;
        for (size_t k = 0; k < count; ++k) {
            mesh->vertices.insert(mesh->vertices.end(), &s.positions[3 * k], &s.positions[3 * k] + 3);
            if (!s.normals.empty())
                mesh->vertices.insert(mesh->vertices.end(), &s.normals[3 * k], &s.normals[3 * k] + 3);
            if (!s.texcoords.empty()) {
                mesh->vertices.push_back(s.texcoords[2 * k]);
                mesh->vertices.push_back(1.0f - s.texcoords[2 * k + 1]);
            }
        }
        std::map<int, std::vector<uint16_t>> groups;
        for (size_t t = 0; t < s.materialIds.size() && 3 * t + 2 < s.indices.size(); ++t) {
            auto& g = groups[s.materialIds[t]];
            g.insert(g.end(), &s.indices[3 * t], &s.indices[3 * t] + 3);
        }
        int32_t stride = 0;
        for (const MeshVertexAttrib& a : mesh->attributes) stride += a.sizeInBytes;
        auto* node = new NodeData;
        node->id = s.name;
        for (auto& [material, list] : groups) {
            mesh->partBoxes.push_back(calculateAABB(mesh->vertices, stride, list));
            mesh->partIndices.push_back(std::move(list));
            mesh->partIds.push_back(std::to_string(++partCounter));
            auto* part = new ModelData;
            part->meshPartId = mesh->partIds.back();
            part->materialId = material >= 0 ? objMaterials[size_t(material)].name : std::string();
            node->parts.push_back(part);
        }
        nodes.nodes.push_back(node);
        meshes.meshes.push_back(mesh);
    }
    return true;
}

std::vector<Vec3f> Bundle3D::getTrianglesList(const std::string& path) {
    std::vector<Vec3f> out;
    if (path.size() < 5) return out;
    MeshDatas meshes;
    if (GetFileExtension(path) == ".obj") {
        MaterialDatas materials;
        NodeDatas nodes;
        if (!loadObj(meshes, materials, nodes, path, nullptr)) return out;
    } else {
        Bundle3D* bundle = createBundle();
        if (!bundle) return out;
        if (!bundle->load(path)) {
            destroyBundle(bundle);
            return out;
        }
        bundle->loadMeshDatas(meshes);
        destroyBundle(bundle);
    }
    for (const MeshData* m : meshes.meshes) {
        int32_t bytes = 0;
        for (const MeshVertexAttrib& a : m->attributes) bytes += a.sizeInBytes;
        const size_t s = bytes > 0 ? size_t(bytes / 4) : 0;
        for (const auto& part : m->partIndices)
            for (uint16_t i : part) {
                const size_t at = size_t(i) * s;
                if (at + 3 <= m->vertices.size())
                    out.emplace_back(m->vertices[at], m->vertices[at + 1], m->vertices[at + 2]);
            }
    }
    return out;
}

}  // namespace SaffraFilter
