#include <algorithm>
#include <cstring>
#include <limits>

#include "effects/foundation/Log.h"
#include "effects/model/Bundle3D.h"
#include "effects/model/BundleFields.h"

namespace SaffraFilter {

using namespace bundle_fields;

namespace {

const std::pair<const char*, int32_t> kAttributes[] = {
    {"VERTEX_ATTRIB_POSITION", 0},   {"VERTEX_ATTRIB_COLOR", 1},        {"VERTEX_ATTRIB_TEX_COORD", 2},
    {"VERTEX_ATTRIB_TEX_COORD1", 3}, {"VERTEX_ATTRIB_TEX_COORD2", 4},   {"VERTEX_ATTRIB_TEX_COORD3", 5},
    {"VERTEX_ATTRIB_NORMAL", 6},     {"VERTEX_ATTRIB_BLEND_WEIGHT", 7}, {"VERTEX_ATTRIB_BLEND_INDEX", 8},
    {"VERTEX_ATTRIB_TANGENT", 9},    {"VERTEX_ATTRIB_BINORMAL", 10},
};

const std::pair<const char*, uint32_t> kGLTypes[] = {
    {"GL_BYTE", 5120},           {"GL_UNSIGNED_BYTE", 5121}, {"GL_SHORT", 5122},
    {"GL_UNSIGNED_SHORT", 5123}, {"GL_INT", 5124},           {"GL_UNSIGNED_INT", 5125},
    {"GL_FLOAT", 5126},          {"REPEAT", 10497},          {"CLAMP", 33071},
};

int32_t strideOf(const MeshData& m) {
    int32_t bytes = 0;
    for (const MeshVertexAttrib& a : m.attributes) bytes += a.sizeInBytes;
    return bytes;
}

// Reads n items of `size` bytes into a list sized for them, refusing counts
// the remaining bytes cannot hold before anything is allocated.
template <typename T>
bool readList(BundleReader& r, std::vector<T>& out, uint64_t n, uint64_t size = sizeof(T)) {
    if (n == 0) {
        out.clear();
        return true;
    }
    const uint64_t left = r.position() < r.length() ? r.length() - r.position() : 0;
    if (n > left / size) {
        _LogError("SaffraFilter", "warning: bundle reader out of range");
        r.seek(0, 2);
        return false;
    }
    out.assign(size_t(n * size / sizeof(T)), T());
    return r.read(out.data(), size, n) == n;
}

void computeBoxes(MeshData& m) {
    m.partBoxes.clear();
    for (const auto& list : m.partIndices)
        m.partBoxes.push_back(Bundle3D::calculateAABB(m.vertices, strideOf(m), list));
}

}  // namespace

uint32_t Bundle3D::parseGLType(const std::string& name) {
    for (const auto& [n, v] : kGLTypes)
        if (name == n) return v;
    return 0;
}

int32_t Bundle3D::parseGLProgramAttribute(const std::string& name) {
    for (const auto& [n, v] : kAttributes)
        if (name == n) return v;
    return -1;
}

BoundingBox Bundle3D::calculateAABB(const std::vector<float>& vertices, int32_t stride,
                                    const std::vector<uint16_t>& indices) {
    BoundingBox box;
    const size_t s = stride > 0 ? size_t(stride / 4) : 0;
    for (uint16_t i : indices) {
        const size_t at = size_t(i) * s;
        if (at + 3 > vertices.size()) continue;
        const float p[3] = {vertices[at], vertices[at + 1], vertices[at + 2]};
        float* mn[3] = {&box.min.x, &box.min.y, &box.min.z};
        float* mx[3] = {&box.max.x, &box.max.y, &box.max.z};
        for (int a = 0; a < 3; ++a) {
            if (*mn[a] > p[a]) *mn[a] = p[a];
            if (*mx[a] < p[a]) *mx[a] = p[a];
        }
    }
    return box;
}

bool Bundle3D::loadMeshDatas(MeshDatas& datas) {
    datas.resetData();
    if (isBinary_) {
        if (version_ == "0.1" || version_ == "0.2") return loadMeshDatasBinary_0_1(datas);
        return loadMeshDatasBinary(datas);
    }
    if (version_ == "1.2" || version_ == "0.2")
        loadMeshDataJson_0_1(datas);
    else
        loadMeshDatasJson(datas);
    return true;
}

bool Bundle3D::failMesh(const char* what) {
    _LogError("SaffraFilter", "warning: Failed to read meshdata: %s '%s'.", what, path_.c_str());
    return false;
}

bool Bundle3D::readMeshBinary(MeshData* mesh) {
    BundleReader& r = reader_;
    uint32_t attribCount = 0;
    if (!readU32(r, attribCount) || attribCount == 0) return failMesh("attribCount");
    // Each attribute takes at least 12 bytes.
    if (attribCount > (r.length() - r.position()) / 12) return failMesh("attribCount");
    mesh->attribCount = int32_t(attribCount);
    mesh->attributes.resize(attribCount);
    int64_t stride = 0;
    for (MeshVertexAttrib& a : mesh->attributes) {
        uint32_t size = 0;
        if (!readU32(r, size) || !AddAttributeBytes(stride, size)) return failMesh("usage or size");
        a.size = int32_t(size);
        a.sizeInBytes = int32_t(size * 4);
        a.type = parseGLType(r.readString());
        a.attribute = parseGLProgramAttribute(r.readString());
    }
    uint32_t floats = 0;
    if (!readU32(r, floats) || floats == 0) return failMesh("vertexSizeInFloat");
    mesh->vertexSizeInFloat = int32_t(floats);
    if (!readList(r, mesh->vertices, floats)) return failMesh("vertex element");
    uint32_t parts = 1;
    if (!readU32(r, parts)) parts = 1;
    const bool computedBox = version_ == "0.3" || version_ == "0.4" || version_ == "0.5";
    for (uint32_t p = 0; p < parts; ++p) {
        mesh->partIds.push_back(r.readString());
        uint32_t count = 0;
        if (!readU32(r, count)) return failMesh("nIndexCount");
        std::vector<uint16_t> indices;
        if (!readList(r, indices, count)) return failMesh("indices");
        mesh->partIndices.push_back(std::move(indices));
        mesh->partCount = int32_t(mesh->partIndices.size());
        BoundingBox box;
        if (computedBox) {
            box = calculateAABB(mesh->vertices, strideOf(*mesh), mesh->partIndices.back());
        } else {
            float v[6];
            if (!readFloats(r, v, 6)) return failMesh("aabb");
            box.min = Vec3f(v[0], v[1], v[2]);
            box.max = Vec3f(v[3], v[4], v[5]);
        }
        mesh->partBoxes.push_back(box);
    }
    return true;
}

void Bundle3D::readBlendShapes(MeshData* mesh) {
    BundleReader& r = reader_;
    int32_t shapes = 0, deltas = 0;
    if (!readI32(r, shapes) || shapes <= 0) return;
    if (!readI32(r, deltas)) deltas = 0;
    if (deltas < 0) deltas = 0;
    // A shape takes at least 8 bytes (empty name, frame count).
    const uint64_t maxShapes = (r.length() - std::min(r.length(), r.position())) / 8;
    for (int32_t s = 0; s < shapes && uint64_t(s) <= maxShapes; ++s) {
        MeshBlendShape shape;
        shape.name = r.readString();
        shape.weight = 0;
        int32_t frames = 0;
        if (!readI32(r, frames)) frames = 0;
        // Frames past the bytes are more than the file could hold: they end
        // the shape's list.
        for (int32_t f = 0; f < frames; ++f) {
            BlendShapeFrameLegacy frame;
            if (!readFloats(r, &frame.frameWeight, 1)) break;
            if (!readList(r, frame.deltas, uint64_t(deltas), 36)) break;
            shape.frames.push_back(std::move(frame));
        }
        mesh->blendShapes.push_back(std::move(shape));
    }
}

bool Bundle3D::loadMeshDatasBinary(MeshDatas& datas) {
    if (!seekToFirstType(34)) return false;
    uint32_t count = 0;
    if (!readU32(reader_, count)) {
        datas.resetData();
        return failMesh("attribCount");
    }
    const bool shapes = versionGreaterEqualThan(2, 2);
    for (uint32_t i = 0; i < count; ++i) {
        auto* mesh = new MeshData;
        if (!readMeshBinary(mesh)) {
            delete mesh;
            datas.resetData();
            return false;
        }
        datas.meshes.push_back(mesh);
        if (shapes) readBlendShapes(mesh);
    }
    return true;
}

// The two oldest binary layouts: one mesh, usage and size per attribute,
// all floats; then one index list (0.1) or a counted list of them (0.2).
bool Bundle3D::loadMeshDatasBinaryOld(MeshDatas& datas, bool counted) {
    if (!seekToFirstType(34)) return false;
    datas.resetData();
    BundleReader& r = reader_;
    auto* mesh = new MeshData;
    auto fail = [&](const char* what) {
        delete mesh;
        datas.resetData();
        if (what) failMesh(what);
        return false;
    };
    uint32_t attribCount = 0;
    if (!readU32(r, attribCount) || attribCount == 0 || attribCount > (r.length() - r.position()) / 8)
        return fail("attribCount");
    mesh->attribCount = int32_t(attribCount);
    mesh->attributes.resize(attribCount);
    int64_t stride = 0;
    for (MeshVertexAttrib& a : mesh->attributes) {
        uint32_t usage = 0, size = 0;
        if (!readU32(r, usage) || !readU32(r, size) || !AddAttributeBytes(stride, size)) return fail("usage or size");
        a.attribute = int32_t(usage);
        a.size = int32_t(size);
        a.sizeInBytes = int32_t(size * 4);
        a.type = 5126;
    }
    uint32_t floats = 0;
    if (!readU32(r, floats) || floats == 0) return fail("vertexSizeInFloat");
    mesh->vertexSizeInFloat = int32_t(floats);
    if (!readList(r, mesh->vertices, floats)) return fail("vertex element");
    uint32_t parts = 1;
    if (counted && !readU32(r, parts)) {
        _LogError("SaffraFilter", "warning: Failed to read meshdata: submeshCount '%s'.", path_.c_str());
        return fail(nullptr);
    }
    for (uint32_t p = 0; p < parts; ++p) {
        uint32_t count = 0;
        if (!readU32(r, count)) return fail("nIndexCount");
        std::vector<uint16_t> indices;
        if (!readList(r, indices, count)) return fail("indices");
        mesh->partIndices.push_back(std::move(indices));
    }
    computeBoxes(*mesh);
    datas.meshes.push_back(mesh);
    return true;
}

bool Bundle3D::loadMeshDatasBinary_0_1(MeshDatas& datas) { return loadMeshDatasBinaryOld(datas, false); }

bool Bundle3D::loadMeshDatasBinary_0_2(MeshDatas& datas) { return loadMeshDatasBinaryOld(datas, true); }

bool loadMeshDataJson(MeshData*) { return true; }
bool loadMeshDataJson_0_1(MeshData*) { return true; }
bool loadMeshDataJson_0_2(MeshData*) { return true; }

namespace {

int64_t integer(const Value* v) {
    if (!v || !v->IsNumber()) return 0;
    if (v->IsInt64()) return v->GetInt64();
    if (v->IsUint64()) return int64_t(v->GetUint64() & 0x7fffffffffffffffull);
    // A number past the integer range is as far out of any bound as the
    // range's nearer end; converting it as it stands is undefined.
    const double d = v->GetDouble();
    if (!(d > -9.2e18)) return std::numeric_limits<int64_t>::min();
    if (!(d < 9.2e18)) return std::numeric_limits<int64_t>::max();
    return int64_t(d);
}

// Attributes beyond the bounds of a vertex leave the mesh without any (it
// draws nothing) rather than with strides no vertex list can hold. A
// negative size is kept as written (the consumers give it no bytes); its
// magnitude counts towards the bound, so no sum of sizes wraps.
void readJsonAttributes(const Value& mesh, MeshData* m) {
    const Value* attrs = arrayOf(mesh, "attributes");
    if (!attrs) return;
    int64_t stride = 0;
    for (const Value& a : attrs->GetArray()) {
        const int64_t size = integer(memberOf(a, "size"));
        const uint64_t magnitude = size < 0 ? uint64_t(-(size + 1)) + 1 : uint64_t(size);
        if (!AddAttributeBytes(stride, magnitude)) return;
    }
    m->attribCount = int32_t(attrs->Size());
    for (const Value& a : attrs->GetArray()) {
        MeshVertexAttrib attr;
        attr.size = int32_t(integer(memberOf(a, "size")));
        attr.sizeInBytes = attr.size * 4;
        attr.type = Bundle3D::parseGLType(stringOf(a, "type"));
        attr.attribute = Bundle3D::parseGLProgramAttribute(stringOf(a, "attribute"));
        m->attributes.push_back(attr);
    }
}

}  // namespace

bool Bundle3D::loadMeshDatasJson(MeshDatas& datas) {
    const Value* meshes = arrayOf(jsonDocument_, "meshes");
    if (!meshes) return true;
    for (const Value& mv : meshes->GetArray()) {
        auto* m = new MeshData;
        readJsonAttributes(mv, m);
        if (const Value* vs = arrayOf(mv, "vertices")) {
            m->vertices.reserve(vs->Size());
            for (const Value& f : vs->GetArray()) m->vertices.push_back(number(f));
            m->vertexSizeInFloat = int32_t(vs->Size());
        }
        const bool meshBox = memberOf(mv, "aabb") != nullptr;
        if (const Value* parts = arrayOf(mv, "parts")) {
            for (const Value& p : parts->GetArray()) {
                m->partIds.push_back(stringOf(p, "id"));
                std::vector<uint16_t> indices;
                if (const Value* is = arrayOf(p, "indices"))
                    for (const Value& i : is->GetArray()) indices.push_back(uint16_t(integer(&i) & 0xffff));
                m->partIndices.push_back(std::move(indices));
                m->partCount = int32_t(m->partIndices.size());
                const Value* box = arrayOf(p, "aabb");
                BoundingBox b;
                if (meshBox && box && box->Size() == 6) {
                    const Value& a = *box;
                    b.min = Vec3f(number(a[0]), number(a[1]), number(a[2]));
                    b.max = Vec3f(number(a[3]), number(a[4]), number(a[5]));
                } else {
                    b = calculateAABB(m->vertices, strideOf(*m), m->partIndices.back());
                }
                m->partBoxes.push_back(b);
            }
        }
        datas.meshes.push_back(m);
    }
    return true;
}

namespace {

// The list a count sizes: zero-filled past the numbers given, as the oldest
// exporters wrote them. A count beyond the given numbers plus the document's
// own length comes from a damaged file and is cut to the numbers, so the
// lists stay within a few times the file's size.
int64_t countedSize(const Value* n, const Value* list, size_t documentSize) {
    const int64_t given = list ? int64_t(list->Size()) : 0;
    const int64_t count = n && n->IsInt64() ? n->GetInt64() : 0;
    if (count < 0) return 0;
    return count > given + int64_t(documentSize) ? given : count;
}

// One part's index list from an object holding "indexnum" and "indices".
std::vector<uint16_t> countedIndices(const Value& v, size_t documentSize) {
    const Value* is = arrayOf(v, "indices");
    const int64_t count = countedSize(memberOf(v, "indexnum"), is, documentSize);
    const int64_t given = std::min<int64_t>(count, is ? int64_t(is->Size()) : 0);
    std::vector<uint16_t> indices(size_t(count), 0);
    for (int64_t i = 0; i < given; ++i) {
        const Value& x = (*is)[rapidjson::SizeType(i)];
        // A number beyond 64 bits (or NaN) has no index to keep; it is 0.
        const float f = number(x);
        const int64_t whole = x.IsInt64() ? x.GetInt64() : (f > -9.2e18f && f < 9.2e18f ? int64_t(f) : 0);
        indices[size_t(i)] = uint16_t(whole & 0xffff);
    }
    return indices;
}

// "vertexsize" floats from "vertices".
void countedVertices(const Value& v, MeshData* m, size_t documentSize) {
    const Value* vs = arrayOf(v, "vertices");
    const int64_t size = countedSize(memberOf(v, "vertexsize"), vs, documentSize);
    const int64_t given = std::min<int64_t>(size, vs ? int64_t(vs->Size()) : 0);
    m->vertexSizeInFloat = int32_t(size);
    m->vertices.assign(size_t(size), 0.0f);
    for (int64_t i = 0; i < given; ++i) m->vertices[size_t(i)] = number((*vs)[rapidjson::SizeType(i)]);
}

}  // namespace

bool Bundle3D::loadMeshDataJson_0_1(MeshDatas& datas) {
    const Value* list = arrayOf(jsonDocument_, "mesh");
    if (!list || list->Empty()) return true;
    const Value& mv = (*list)[0];
    const Value* body = arrayOf(mv, "body");
    if (!body || body->Empty()) return true;  // nothing usable: no mesh
    auto* m = new MeshData;
    readJsonAttributes(mv, m);
    countedVertices((*body)[0], m, jsonText_.size());
    m->partIndices.push_back(countedIndices((*body)[0], jsonText_.size()));
    computeBoxes(*m);
    datas.meshes.push_back(m);
    return true;
}

bool Bundle3D::loadMeshDataJson_0_2(MeshDatas& datas) {
    const Value* list = arrayOf(jsonDocument_, "mesh");
    if (!list || list->Empty()) return true;
    const Value& mv = (*list)[0];
    const Value* vertex = arrayOf(mv, "vertex");
    if (!vertex || vertex->Empty()) return true;
    auto* m = new MeshData;
    readJsonAttributes(mv, m);
    countedVertices((*vertex)[0], m, jsonText_.size());
    if (const Value* parts = arrayOf(mv, "submesh"))
        for (const Value& p : parts->GetArray()) m->partIndices.push_back(countedIndices(p, jsonText_.size()));
    computeBoxes(*m);
    datas.meshes.push_back(m);
    return true;
}

}  // namespace SaffraFilter
