#include <algorithm>
#include <vector>

#include "effects/foundation/Log.h"
#include "effects/model/Bundle3D.h"
#include "effects/model/BundleFields.h"

namespace SaffraFilter {

using namespace bundle_fields;

namespace {

// Trees deeper than this are refused: a hostile file cannot exhaust the
// stack through nesting.
constexpr int kMaxNodeDepth = 256;

bool oldLayout(const std::string& v) {
    return v == "0.1" || v == "0.2" || v == "0.3" || v == "0.4" || v == "0.5" || v == "0.6";
}

// The legacy particle description belongs to the particle systems; without
// their reader a node that carries one (presence byte 1) cannot be read past
// it and fails.
bool skipParticleSystem(BundleReader& r) {
    uint8_t present = 0;
    if (!readBytes(r, &present, 1)) return true;
    return present != 1;
}

ParticleSystemReadFunc& particleReader() {
    static ParticleSystemReadFunc read = nullptr;
    return read;
}

ParticleSystemReleaseFunc& particleRelease() {
    static ParticleSystemReleaseFunc release = nullptr;
    return release;
}

}  // namespace

void SetParticleSystemBundleReader(ParticleSystemReadFunc read, ParticleSystemReleaseFunc release) {
    particleReader() = read;
    particleRelease() = release;
}

ParticleSystemReadFunc ParticleSystemBundleReader() { return particleReader(); }

void ReleaseBundleParticleSystem(ParticleSystemDataLegacy* data) {
    if (data && particleRelease()) particleRelease()(data);
}

bool Bundle3D::loadNodes(NodeDatas& datas) {
    if (version_ == "0.1" || version_ == "1.2" || version_ == "0.2") {
        loadNodesFromSkin(datas);
        return true;
    }
    if (isBinary_)
        loadNodesBinary(datas);
    else
        loadNodesJson(datas);
    return true;
}

bool Bundle3D::loadNodesBinary(NodeDatas& datas) {
    if (!seekToFirstType(2)) return false;
    uint32_t count = 0;
    if (!readU32(reader_, count)) {
        _LogError("SaffraFilter", "warning: Failed to read nodes");
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        bool skeleton = false;
        NodeData* node = parseNodesRecursivelyBinary(skeleton, count == 1);
        if (!node) break;  // the rest of the section cannot be located
        (skeleton ? datas.skeleton : datas.nodes).push_back(node);
    }
    return true;
}

NodeData* Bundle3D::parseNodesRecursivelyBinary(bool& skeleton, bool singleRoot, int depth) {
    BundleReader& r = reader_;
    if (depth > kMaxNodeDepth) return nullptr;
    const std::string id = r.readString();
    uint8_t mark = 0;
    if (!readBytes(r, &mark, 1)) {
        _LogError("SaffraFilter", "warning: Failed to read is skeleton");
        return nullptr;
    }
    if (mark) skeleton = true;
    Matrix4f matrix;
    if (r.position() + 64 > r.length() || !r.readMatrix(matrix.m)) {
        _LogError("SaffraFilter", "warning: Failed to read transform matrix");
        return nullptr;
    }
    Vec3f position(0, 0, 0), scale(1, 1, 1);
    Quaternion rotation(0, 0, 0, 1);
    uint8_t active = 1;
    const int32_t version = versionMajor_ * 65536 + versionMinor_;
    if (version > 131074) {
        readBytes(r, &position, 12);
        readBytes(r, &rotation, 16);
        readBytes(r, &scale, 12);
        readBytes(r, &active, 1);
    }
    auto attribFail = [&]() {
        _LogError("SaffraFilter", "warning: Failed to read meshdata: attribCount '%s'.", path_.c_str());
        return nullptr;
    };
    uint32_t parts = 0;
    if (!readU32(r, parts)) return attribFail();
    auto* node = new NodeData;
    node->id = id;
    node->localPosition = position;
    node->localRotation = rotation;
    node->localScale = scale;
    node->active = active != 0;
    bool skinned = false;
    for (uint32_t p = 0; p < parts; ++p) {
        auto* part = new ModelData;
        auto fail = [&]() {
            delete part;
            delete node;
            return nullptr;
        };
        part->meshPartId = r.readString();
        part->materialId = r.readString();
        if (part->meshPartId.empty() || part->materialId.empty()) {
            _LogError("SaffraFilter", "Node %s part is missing meshPartId or materialId", node->id.c_str());
            return fail();
        }
        uint32_t bones = 0;
        if (!readU32(r, bones)) return attribFail(), fail();
        for (uint32_t b = 0; b < bones; ++b) {
            part->bones.push_back(r.readString());
            Matrix4f pose;
            if (r.position() + 64 > r.length() || !r.readMatrix(pose.m)) return fail();
            part->bindPoses.push_back(pose);
        }
        if (bones > 0) skinned = true;
        uint32_t mappings = 0;
        if (!readU32(r, mappings)) {
            _LogError("SaffraFilter", "warning: Failed to read nodedata: uvMapping '%s'.", path_.c_str());
            return fail();
        }
        for (uint32_t m = 0; m < mappings; ++m) {
            uint32_t n = 0;
            if (!readU32(r, n)) return attribFail(), fail();
            // Texture indices: read and not kept. A list cut inside its last
            // index still counts as read, as every item the reader runs out
            // in does; no count sizes more than the bytes left.
            if (n == 0) continue;
            const uint64_t left = r.position() < r.length() ? r.length() - r.position() : 0;
            std::vector<uint32_t> indices(size_t(std::min<uint64_t>(n, (left + 3) / 4 + 1)));
            if (r.read(indices.data(), 4, indices.size()) != n) return fail();
        }
        node->parts.push_back(part);
    }
    node->transform = oldLayout(version_) && (skinned || singleRoot) ? Matrix4f() : matrix;
    if (version >= 131075) {
        if (ParticleSystemReadFunc read = particleReader()) {
            node->particleSystem = read(r, version == 131075);
        } else if (!skipParticleSystem(r)) {
            delete node;
            return nullptr;
        }
    }
    uint32_t children = 0;
    if (!readU32(r, children)) {
        delete node;
        return attribFail();
    }
    for (uint32_t c = 0; c < children; ++c) {
        NodeData* child = parseNodesRecursivelyBinary(skeleton, singleRoot, depth + 1);
        if (!child) {  // a failed child fails its parent: the rest cannot be located
            delete node;
            return nullptr;
        }
        node->children.push_back(child);
    }
    return node;
}

namespace {

Matrix4f matrixOf(const Value& v) {
    Matrix4f m;
    if (const Value* a = arrayOf(v, "transform"))
        for (rapidjson::SizeType i = 0; i < a->Size() && i < 16; ++i)
            m.m[i] = (*a)[i].IsNumber() ? float((*a)[i].GetDouble()) : 0.0f;
    return m;
}

}  // namespace

bool Bundle3D::loadNodesJson(NodeDatas& datas) {
    const Value* nodes = jsonDocument_.IsObject() ? arrayOf(jsonDocument_, "nodes") : nullptr;
    if (!nodes) return false;
    for (const Value& v : nodes->GetArray()) {
        NodeData* node = parseNodesRecursivelyJson(v, nodes->Size() == 1);
        if (!node) continue;
        auto sk = v.FindMember("skeleton");
        const bool skeleton = sk != v.MemberEnd() && sk->value.IsTrue();
        (skeleton ? datas.skeleton : datas.nodes).push_back(node);
    }
    return true;
}

NodeData* Bundle3D::parseNodesRecursivelyJson(const Value& value, bool singleRoot, int depth) {
    if (!value.IsObject() || depth > kMaxNodeDepth) return nullptr;
    auto* node = new NodeData;
    node->id = stringOf(value, "id");
    const Matrix4f matrix = matrixOf(value);
    bool skinned = false;
    if (const Value* parts = arrayOf(value, "parts")) {
        for (const Value& p : parts->GetArray()) {
            auto* part = new ModelData;
            part->meshPartId = stringOf(p, "meshpartid");
            part->materialId = stringOf(p, "materialid");
            if (part->meshPartId.empty() || part->materialId.empty()) {
                _LogError("SaffraFilter", "warning: Node %s part is missing meshPartId or materialId",
                          node->id.c_str());
                delete part;
                delete node;
                return nullptr;
            }
            if (const Value* bones = arrayOf(p, "bones")) {
                for (const Value& b : bones->GetArray()) {
                    if (!b.IsObject() || !b.HasMember("node")) {
                        _LogError("SaffraFilter", "warning: Bone node ID missing");
                        delete part;
                        delete node;
                        return nullptr;
                    }
                    part->bones.push_back(stringOf(b, "node"));
                    part->bindPoses.push_back(matrixOf(b));
                }
                if (!bones->Empty()) skinned = true;
            }
            node->parts.push_back(part);
        }
    }
    node->transform = oldLayout(version_) && (skinned || singleRoot) ? Matrix4f() : matrix;
    // The rest pose is the node's own transform: animation channels a clip
    // does not key fall back to it, and a zero scale there would collapse the
    // model.
    Vec3f euler;
    node->transform.decompose(node->localPosition, euler, node->localScale);
    node->localRotation = node->transform.getQuat();
    if (const Value* children = arrayOf(value, "children")) {
        for (const Value& c : children->GetArray()) {
            // A failed child is left out; its siblings stay.
            if (NodeData* child = parseNodesRecursivelyJson(c, singleRoot, depth + 1)) node->children.push_back(child);
        }
    }
    return node;
}

}  // namespace SaffraFilter
