#include "effects/model/ObjShapes.h"

#include <tiny_obj_loader.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>

#include "effects/model/BundleFields.h"
#include "effects/foundation/FileUtils.h"
#include "effects/foundation/ResourcePath.h"

namespace SaffraFilter {

namespace {

using bundle_fields::staysInside;

class ContainedMaterialReader : public tinyobj::MaterialReader {
public:
    explicit ContainedMaterialReader(std::string dir) : dir_(std::move(dir)) {}
    bool operator()(const std::string& name, std::vector<tinyobj::material_t>* materials,
                    std::map<std::string, int>* matMap, std::string* warn, std::string* err) override {
        // Links are followed only while they stay in the model's folder; the
        // file may also be an entry of the effect's package.
        const std::string folder = bundle_fields::containingFolder(dir_);
        if (!staysInside(name) || !IsResourcePathInside(folder + name, folder)) {
            if (warn) *warn += "material file refused: " + name + "\n";
            return false;
        }
        Data bytes;
        if (!GetContents(dir_ + name, &bytes)) {
            if (warn) *warn += "material file not found: " + name + "\n";
            return false;
        }
        std::istringstream in(std::string(reinterpret_cast<const char*>(bytes.getBytes()), size_t(bytes.getSize())));
        tinyobj::LoadMtl(matMap, materials, &in, warn, err);
        return true;
    }

private:
    std::string dir_;
};

// Smooth normals: each triangle's (area-weighted) normal added to its three
// vertices, then normalised; vertices of no triangle point along +Z.
void computeShapeNormals(ObjShape& shape) {
    const size_t count = shape.positions.size() / 3;
    shape.normals.assign(count * 3, 0.0f);
    for (size_t t = 0; t + 2 < shape.indices.size(); t += 3) {
        const size_t a = shape.indices[t], b = shape.indices[t + 1], c = shape.indices[t + 2];
        if (a >= count || b >= count || c >= count) continue;
        const float* p = shape.positions.data();
        const float e1[3] = {p[3 * b] - p[3 * a], p[3 * b + 1] - p[3 * a + 1], p[3 * b + 2] - p[3 * a + 2]};
        const float e2[3] = {p[3 * c] - p[3 * a], p[3 * c + 1] - p[3 * a + 1], p[3 * c + 2] - p[3 * a + 2]};
        const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                            e1[0] * e2[1] - e1[1] * e2[0]};
        for (size_t v : {a, b, c})
            for (int k = 0; k < 3; ++k) shape.normals[3 * v + k] += n[k];
    }
    for (size_t v = 0; v < count; ++v) {
        float* n = &shape.normals[3 * v];
        const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (len > 0.0f) {
            for (int k = 0; k < 3; ++k) n[k] /= len;
        } else {
            n[0] = n[1] = 0.0f;
            n[2] = 1.0f;
        }
    }
}

// The model reader keeps a corner's index in an int and wraps a longer
// number (4294967299 would name vertex 3), so a face, line or point naming
// an index no int holds is refused before the file is read.
bool cornerIndicesFit(const std::string& text) {
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        size_t i = at;
        while (i < end && (text[i] == ' ' || text[i] == '\t')) ++i;
        const bool corners = i + 1 < end && (text[i] == 'f' || text[i] == 'l' || text[i] == 'p') &&
                             (text[i + 1] == ' ' || text[i + 1] == '\t');
        for (i = corners ? i + 1 : end; i < end; ++i) {
            if (text[i] < '0' || text[i] > '9') continue;
            uint64_t value = 0;
            for (; i < end && text[i] >= '0' && text[i] <= '9'; ++i) {
                value = value * 10 + uint64_t(text[i] - '0');
                if (value > uint64_t(INT32_MAX)) return false;
            }
        }
        at = end + 1;
    }
    return true;
}

}  // namespace

bool LoadObjShapes(std::vector<ObjShape>& out, std::vector<ObjMaterial>* materials, std::string& warn, std::string& err,
                   std::istream& in, const char* materialDir, bool computeNormals) {
    out.clear();
    if (materials) materials->clear();
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> objMaterials;
    ContainedMaterialReader reader(materialDir ? materialDir : "");
    // A stream that breaks off (a folder opened as a file) reads as the text
    // it gave up to there rather than throwing out of the read.
    std::ostringstream whole;
    whole << in.rdbuf();
    std::string text = std::move(whole).str();
    if (!cornerIndicesFit(text)) {
        err += "a face names an index beyond any the file can hold";
        return false;
    }
    std::istringstream contents(std::move(text));
    const bool ok = tinyobj::LoadObj(&attrib, &shapes, &objMaterials, &warn, &err, &contents,
                                     materialDir && materials ? &reader : nullptr, true);
    if (!ok) return false;
    if (materials)
        for (const tinyobj::material_t& m : objMaterials) materials->push_back({m.name, m.diffuse_texname});
    const bool hasNormals = !attrib.normals.empty(), hasTexcoords = !attrib.texcoords.empty();
    for (const tinyobj::shape_t& s : shapes) {
        ObjShape shape;
        shape.name = s.name;
        std::map<std::tuple<int, int, int>, uint16_t> unique;
        auto fetch = [](const std::vector<tinyobj::real_t>& v, int index, int width, int k) {
            const size_t at = size_t(index) * size_t(width) + size_t(k);
            return index >= 0 && at < v.size() ? float(v[at]) : 0.0f;
        };
        // A corner names a position of the file, and a normal and a texture
        // coordinate of it or none (-1).
        auto names = [](const std::vector<tinyobj::real_t>& v, int index, int width, bool optional) {
            if (optional && index == -1) return true;
            return index >= 0 && size_t(index) < v.size() / size_t(width);
        };
        size_t corner = 0;
        for (size_t f = 0; f < s.mesh.num_face_vertices.size(); ++f) {
            const unsigned n = s.mesh.num_face_vertices[f];
            if (n != 3 || corner + 3 > s.mesh.indices.size()) {  // triangulated: only stray faces differ
                corner += n;
                continue;
            }
            for (unsigned k = 0; k < 3; ++k, ++corner) {
                const tinyobj::index_t idx = s.mesh.indices[corner];
                if (!names(attrib.vertices, idx.vertex_index, 3, false) ||
                    !names(attrib.normals, idx.normal_index, 3, true) ||
                    !names(attrib.texcoords, idx.texcoord_index, 2, true)) {
                    err += "a face names a vertex, normal or texture coordinate the file does not have";
                    out.clear();
                    return false;
                }
                const auto key = std::make_tuple(idx.vertex_index, idx.normal_index, idx.texcoord_index);
                auto it = unique.find(key);
                if (it == unique.end()) {
                    if (unique.size() >= 65536) {
                        err += "too many vertices in one shape";
                        out.clear();
                        return false;
                    }
                    for (int c = 0; c < 3; ++c)
                        shape.positions.push_back(fetch(attrib.vertices, idx.vertex_index, 3, c));
                    if (hasNormals)
                        for (int c = 0; c < 3; ++c)
                            shape.normals.push_back(fetch(attrib.normals, idx.normal_index, 3, c));
                    if (hasTexcoords)
                        for (int c = 0; c < 2; ++c)
                            shape.texcoords.push_back(fetch(attrib.texcoords, idx.texcoord_index, 2, c));
                    it = unique.emplace(key, uint16_t(unique.size())).first;
                }
                shape.indices.push_back(it->second);
            }
            const int material = f < s.mesh.material_ids.size() ? s.mesh.material_ids[f] : -1;
            shape.materialIds.push_back(material >= 0 && size_t(material) < objMaterials.size() ? material : -1);
        }
        if (!hasNormals && computeNormals) computeShapeNormals(shape);
        out.push_back(std::move(shape));
    }
    return true;
}

}  // namespace SaffraFilter
