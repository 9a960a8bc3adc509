#include <algorithm>
#include <unordered_map>

#include "effects/foundation/Log.h"
#include "effects/model/Bundle3D.h"
#include "effects/model/BundleFields.h"

namespace SaffraFilter {

using namespace bundle_fields;

namespace {

// Hierarchies deeper than this are cut: a hostile file cannot exhaust the
// stack through nesting.
constexpr int kMaxSkinDepth = 256;

int32_t position(const std::vector<std::string>& names, const std::string& name) {
    auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? -1 : int32_t(it - names.begin());
}

Matrix4f matrixFrom(const Value& v, const char* key) {
    Matrix4f m;
    if (const Value* a = arrayOf(v, key))
        for (rapidjson::SizeType i = 0; i < a->Size() && i < 16; ++i) m.m[i] = number((*a)[i]);
    return m;
}

}  // namespace

void SkinData::addSkinBoneNames(const std::string& name) {
    if (position(skinBoneNames, name) < 0) skinBoneNames.push_back(name);
}

void SkinData::addNodeBoneNames(const std::string& name) {
    if (position(nodeBoneNames, name) < 0) nodeBoneNames.push_back(name);
}

int32_t SkinData::getBoneNameIndex(const std::string& name) const {
    const int32_t skin = position(skinBoneNames, name);
    if (skin >= 0) return skin;
    const int32_t node = position(nodeBoneNames, name);
    return node < 0 ? -1 : int32_t(skinBoneNames.size()) + node;
}

bool Bundle3D::loadSkinData(const std::string& /*id*/, SkinData* skin) {
    if (!skin) return false;
    skin->resetData();
    return isBinary_ ? loadSkinDataBinary(skin) : loadSkinDataJson(skin);
}

bool Bundle3D::loadSkinDataBinary(SkinData* skin) {
    if (!seekToFirstType(36)) return false;
    BundleReader& r = reader_;
    r.readString();
    Matrix4f m;
    if (r.position() + 64 > r.length() || !r.readMatrix(m.m)) {
        _LogError("SaffraFilter", "warning: Failed to read SkinData: bindShape matrix  '%s'.", path_.c_str());
        return false;
    }
    uint32_t bones = 0;
    if (!readU32(r, bones)) {
        _LogError("SaffraFilter", "warning: Failed to read SkinData: boneNum  '%s'.", path_.c_str());
        return false;
    }
    if (bones == 0) return false;
    for (uint32_t i = 0; i < bones; ++i) {
        skin->skinBoneNames.push_back(r.readString());
        if (r.position() + 64 > r.length() || !r.readMatrix(m.m)) {
            _LogError("SaffraFilter", "warning: Failed to load SkinData: bindpos '%s'.", path_.c_str());
            return false;
        }
        skin->bindPoses.push_back(m);
    }
    skin->skinBoneOrigins.resize(bones);
    const std::string root = r.readString();
    Matrix4f rootTransform;
    r.readMatrix(rootTransform.m);
    const int32_t rootSkin = position(skin->skinBoneNames, root);
    if (rootSkin >= 0) {
        skin->skinBoneOrigins[size_t(rootSkin)] = rootTransform;
        skin->rootBoneIndex = rootSkin;
    } else {
        skin->addNodeBoneNames(root);
        skin->nodeBoneOrigins.push_back(rootTransform);
        skin->rootBoneIndex = skin->getBoneNameIndex(root);
    }
    uint32_t links = 0;
    if (!readU32(r, links)) links = 0;
    for (uint32_t i = 0; i < links; ++i) {
        const std::string bone = r.readString();
        const int32_t boneSkin = position(skin->skinBoneNames, bone);
        const std::string parent = r.readString();
        Matrix4f transform;
        if (r.position() + 64 > r.length() || !r.readMatrix(transform.m)) {
            _LogError("SaffraFilter", "warning: Failed to load SkinData: transform '%s'.", path_.c_str());
            return false;
        }
        int32_t index = boneSkin;
        if (boneSkin < 0) {
            skin->addNodeBoneNames(bone);
            index = skin->getBoneNameIndex(bone);
            skin->nodeBoneOrigins.push_back(transform);
        } else {
            skin->skinBoneOrigins[size_t(boneSkin)] = transform;
        }
        int32_t parentIndex = position(skin->skinBoneNames, parent);
        if (parentIndex < 0) {
            skin->addNodeBoneNames(parent);
            parentIndex = skin->getBoneNameIndex(parent);
        }
        skin->boneChildren[parentIndex].push_back(index);
    }
    return true;
}

bool Bundle3D::loadSkinDataJson(SkinData* skin) {
    const Value* list = memberOf(jsonDocument_, "skin");
    if (!list || !list->IsArray() || list->Size() < 2) return false;
    const Value* bones = arrayOf((*list)[0], "bones");
    if (!bones) return false;
    for (const Value& b : bones->GetArray()) {
        skin->addSkinBoneNames(stringOf(b, "node"));
        skin->bindPoses.push_back(matrixFrom(b, "bindshape"));
    }
    skin->skinBoneOrigins.resize(skin->skinBoneNames.size());
    getChildMap(skin->boneChildren, skin, (*list)[1]);
    return true;
}

void getChildMap(std::map<int32_t, std::vector<int32_t>>& children, SkinData* skin, const rapidjson::Value& value,
                 int depth) {
    if (!skin || !value.IsObject() || depth > kMaxSkinDepth) return;
    const Matrix4f transform = matrixFrom(value, "tansform");
    const std::string name = stringOf(value, "id");
    int32_t index = position(skin->skinBoneNames, name);
    if (index >= 0) {
        skin->skinBoneOrigins[size_t(index)] = transform;
    } else {
        skin->addNodeBoneNames(name);
        skin->nodeBoneOrigins.push_back(transform);
        index = skin->getBoneNameIndex(name);
    }
    if (skin->rootBoneIndex < 0) skin->rootBoneIndex = index;
    if (const Value* kids = arrayOf(value, "children")) {
        for (const Value& child : kids->GetArray()) {
            const std::string childName = stringOf(child, "id");
            int32_t childIndex = position(skin->skinBoneNames, childName);
            if (childIndex < 0) {
                skin->addNodeBoneNames(childName);
                childIndex = skin->getBoneNameIndex(childName);
            }
            children[index].push_back(childIndex);
            getChildMap(children, skin, child, depth + 1);
        }
    }
}

// The oldest layouts carry no node section: one node per bone, linked by the
// skin's children map below its root, and one node holding the skinned part.
// Without a skin, the model is one node with one part.
void Bundle3D::loadNodesFromSkin(NodeDatas& datas) {
    SkinData skin;
    if (!loadSkinData(std::string(), &skin)) {
        auto* node = new NodeData;
        node->parts.push_back(new ModelData);
        datas.nodes.push_back(node);
        return;
    }
    std::vector<NodeData*> bones;
    for (size_t i = 0; i < skin.skinBoneNames.size(); ++i) {
        bones.push_back(new NodeData);
        bones.back()->id = skin.skinBoneNames[i];
        if (i < skin.skinBoneOrigins.size()) bones.back()->transform = skin.skinBoneOrigins[i];
    }
    for (size_t i = 0; i < skin.nodeBoneNames.size(); ++i) {
        bones.push_back(new NodeData);
        bones.back()->id = skin.nodeBoneNames[i];
        if (i < skin.nodeBoneOrigins.size()) bones.back()->transform = skin.nodeBoneOrigins[i];
    }
    // Each node gets one owner: a link to a node already placed (a second
    // parent, or a cycle back to the root) is left out.
    std::vector<bool> owned(bones.size(), false);
    const int32_t count = int32_t(bones.size());
    if (skin.rootBoneIndex >= 0 && skin.rootBoneIndex < count) owned[size_t(skin.rootBoneIndex)] = true;
    for (const auto& [parent, kids] : skin.boneChildren) {
        if (parent < 0 || parent >= count) continue;
        for (int32_t k : kids) {
            if (k < 0 || k >= count || owned[size_t(k)]) continue;
            owned[size_t(k)] = true;
            bones[size_t(parent)]->children.push_back(bones[size_t(k)]);
        }
    }
    // Only the tree below the root is kept; everything else is freed.
    NodeData* root =
        skin.rootBoneIndex >= 0 && skin.rootBoneIndex < count ? bones[size_t(skin.rootBoneIndex)] : nullptr;
    std::unordered_map<const NodeData*, size_t> indexOf;
    for (size_t i = 0; i < bones.size(); ++i) indexOf[bones[i]] = i;
    std::vector<bool> kept(bones.size(), false);
    if (root) {
        std::vector<const NodeData*> pending{root};
        while (!pending.empty()) {
            const NodeData* n = pending.back();
            pending.pop_back();
            kept[indexOf[n]] = true;
            for (const NodeData* c : n->children) pending.push_back(c);
        }
        datas.skeleton.push_back(root);
    }
    for (size_t i = 0; i < bones.size(); ++i) {
        if (kept[i]) continue;
        bones[i]->children.clear();  // their children are freed on their own
        delete bones[i];
    }
    auto* node = new NodeData;
    auto* part = new ModelData;
    part->bones = skin.skinBoneNames;
    part->bindPoses = skin.bindPoses;
    node->parts.push_back(part);
    datas.nodes.push_back(node);
}

}  // namespace SaffraFilter
