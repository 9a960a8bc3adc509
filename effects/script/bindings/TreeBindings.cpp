// The legacy render tree as scripts see it: "Node" (placement of a drawn
// object), "RendererTreeNode" (a loaded model: made by the context's
// createRendererTreeNode and given back by destroyRendererTreeNode), and
// the parts of a model, "RendererNode", "MeshRendererNode",
// "ParticleSystemRendererNodeLegacy" and "NodeTransform".
//
// A model's parts go when it loads another model, copies one or is
// destroyed: the handles a script took of them die then, so none reaches a
// freed part. Values read from the tree (positions, rotations, a part's
// box, matrices) are copies; the node's own box is a view of it, which dies
// with the node. Models load only from the script's package.

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "effects/foundation/Log.h"
#include "effects/foundation/MathTypes.h"
#include "effects/render/Context.h"
#include "effects/render/Node.h"
#include "effects/render/Texture.h"
#include "effects/mesh/MeshLegacy.h"
#include "effects/particles/ParticleSystemData.h"
#include "effects/particles/ParticleSystemRendererNodeLegacy.h"
#include "effects/rendertree/MaterialLegacy.h"
#include "effects/rendertree/MeshRendererNode.h"
#include "effects/rendertree/NodeTransform.h"
#include "effects/rendertree/RendererNode.h"
#include "effects/rendertree/RendererTreeNode.h"
#include "effects/script/bindings/RenderBindings.h"
#include "effects/script/bindings/ScriptMade.h"
#include "effects/script/core/DocGen.h"
#include "effects/script/core/LuaBinding.h"

namespace SaffraFilter {
namespace LuaCpp {

// Trees are the context's makings, their parts the tree's.
template <>
struct ReleasePolicy<Node> {
    static void release(Node*) {}
};
template <>
struct ReleasePolicy<RendererNode> {
    static void release(RendererNode*) {}
};
template <>
struct ReleasePolicy<NodeTransform> {
    static void release(NodeTransform*) {}
};

namespace {

constexpr char kPartsKey[] = "saffrafilter.treeparts";

// Pushes a part of `tree` and remembers it under the tree.
template <class T>
void pushPart(lua_State* L, T* part, const RendererTreeNode* tree) {
    objPush(L, part);
    if (part == nullptr || tree == nullptr) return;
    luaL_getsubtable(L, LUA_REGISTRYINDEX, kPartsKey);
    lua_rawgetp(L, -1, tree);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_rawsetp(L, -3, tree);
    }
    lua_pushboolean(L, 1);
    lua_rawsetp(L, -2, part);
    lua_pop(L, 2);
}

const RendererTreeNode* treeOf(const RendererNode* node) { return node != nullptr ? node->tree : nullptr; }

int treeGetRootNode(lua_State* L) {
    CheckArgCount(L, 2, 0);
    RendererTreeNode* tree = checkObject<RendererTreeNode>(L, 1);
    pushPart(L, tree->getRootNode(), tree);
    return 1;
}

int treeGetMaterial(lua_State* L) {
    CheckArgCount(L, 2, 0);
    RendererTreeNode* tree = checkObject<RendererTreeNode>(L, 1);
    pushPart(L, tree->getMaterial(), tree);
    return 1;
}

int treeGetMesh(lua_State* L) {
    CheckArgCount(L, 2, 0);
    RendererTreeNode* tree = checkObject<RendererTreeNode>(L, 1);
    pushPart(L, tree->getMesh(), tree);
    return 1;
}

int treeParticleSystems(lua_State* L) {
    CheckArgCount(L, 2, 0);
    RendererTreeNode* tree = checkObject<RendererTreeNode>(L, 1);
    const std::vector<ParticleSystemRendererNodeLegacy*> systems = tree->getParticleSystems();
    lua_createtable(L, static_cast<int>(systems.size()), 0);
    lua_Integer i = 0;
    for (ParticleSystemRendererNodeLegacy* system : systems) {
        pushPart(L, system, tree);
        lua_rawseti(L, -2, ++i);
    }
    return 1;
}

// The batch functions take a value that is no object (nil) as none: the
// engine begins no batch without a context, and a batch begun without a
// material draws nothing when it ends.
void beginBatch(ObjectOrNull<Context> c, ObjectOrNull<MaterialLegacy> m, int parameter) {
    RendererTreeNode::beginParticleSystemBatchRender(c.object, m.object, parameter);
}
void endBatch(ObjectOrNull<Context> c) { RendererTreeNode::endParticleSystemBatchRender(c.object); }
void resetBatch(ObjectOrNull<Context> c) { RendererTreeNode::resetParticleSystemBatchRender(c.object); }

int nodeGetTransform(lua_State* L) {
    CheckArgCount(L, 2, 0);
    RendererNode* node = checkObject<RendererNode>(L, 1);
    pushPart(L, node->getTransform(), treeOf(node));
    return 1;
}

int transformFind(lua_State* L) {
    CheckArgCount(L, 2, 1);
    NodeTransform* t = checkObject<NodeTransform>(L, 1);
    const std::string path = Arg<std::string>::get(L, lua_gettop(L));
    pushPart(L, t->find(path), treeOf(t->renderer));
    return 1;
}

int transformRenderer(lua_State* L, NodeTransform* t, const char*) {
    pushPart(L, t->renderer, treeOf(t->renderer));
    return 1;
}

// The transform's rest values as references into it: a script changes one
// by writing its components (the matrices stay as they are). The reference
// dies with the transform, which dies with its model.
template <class V, V NodeTransform::*Member>
int transformValue(lua_State* L, NodeTransform* t, const char*) {
    objPush<V>(L, &(t->*Member));
    TieToOwner(L, 1);
    return 1;
}

template <class T>
void pushList(lua_State* L, const std::vector<T>& values) {
    lua_createtable(L, static_cast<int>(values.size()), 0);
    lua_Integer i = 0;
    for (const T& v : values) {
        Push<T>::push(L, v);
        lua_rawseti(L, -2, ++i);
    }
}

int treeSubmeshIndices(lua_State* L) {
    CheckArgCount(L, 2, 0);
    pushList(L, checkObject<RendererTreeNode>(L, 1)->getSubmeshIndices());
    return 1;
}

int treeClipNames(lua_State* L) {
    CheckArgCount(L, 2, 0);
    pushList(L, checkObject<RendererTreeNode>(L, 1)->getAnimationClipNames());
    return 1;
}

// What a tree keeps of its model: its particle systems, the meshes, and each texture its
// material draws with (loaded for it, or taken from the context's cache,
// where another load may find the same one). Copies of the model share
// them, so each is charged once while any tree of the script keeps it.
// The most a particle system of a tree keeps: each particle it may have
// alive as a record and as a quad to draw (four vertices of 36 bytes, six
// 16-bit indices). A copy of a model has systems of its own.
uint64_t particleBytes(const ParticleSystemRendererNodeLegacy* node) {
    const ParticleSystemDataLegacy* data = node != nullptr ? node->getParticleSystemData() : nullptr;
    if (data == nullptr || data->modules == nullptr) return 0;
    const int64_t most = std::clamp<int64_t>(data->modules->main.maxParticles, 0, ParticleSystemData::kParticleLimit);
    return uint64_t(most) * (sizeof(Particle) + 4 * 36 + 6 * 2);
}

std::vector<HeldPart> modelParts(RendererTreeNode* tree) {
    std::vector<HeldPart> parts;
    for (const ParticleSystemRendererNodeLegacy* system : tree->getParticleSystems())
        parts.push_back({system, particleBytes(system)});
    if (const MeshLegacy* mesh = tree->getMesh()) parts.push_back({mesh, MeshStorageBytes(mesh)});
    if (const MaterialLegacy* material = tree->getMaterial()) {
        parts.push_back({material, MaterialValueBytes(material)});
        for (const NMaterialData& pass : material->passes())
            for (const NMaterialPropertyData& p : pass.properties)
                if (p.type == NMaterialPropertyData::Texture && p.texture != nullptr)
                    parts.push_back({p.texture, TextureBytes(static_cast<const Texture*>(p.texture))});
    }
    return parts;
}

// After a load or a copy: what the tree keeps is charged, or, past the
// bound, the model is let go again before the script gets the budget's
// error.
void keepModel(lua_State* L, RendererTreeNode* tree) {
    try {
        SetHeldParts(L, tree, modelParts(tree));
    } catch (...) {
        ForgetTreeParts(L, tree);
        tree->loadModel(std::string());
        SetHeldParts(L, tree, {});
        throw;
    }
}

// tree:loadModel(path): a model file inside the script's package, or the
// empty path, which leaves the tree without a model. What the model holds
// counts against the script's memory bound (a script could otherwise load
// the same file into any number of trees); its size is known once it has
// loaded. What the tree kept before is let go first: a new part may take a
// freed one's address. The model loaded already stays, and the handles of
// its parts with it.
int treeLoadModel(lua_State* L) {
    CheckArgCount(L, 2, 1);
    RendererTreeNode* tree = checkObject<RendererTreeNode>(L, 1);
    std::string path;
    if (!PackagePathArg(L, lua_gettop(L), path, true, "RendererTreeNode:loadModel")) return 0;
    if (path == tree->modelPath()) return 0;
    ForgetTreeParts(L, tree);
    SetHeldParts(L, tree, {});
    tree->loadModel(path);
    keepModel(L, tree);
    return 0;
}

// A copy shares its source's meshes and material, and keeps them charged
// once the source goes. No source (nil) copies nothing.
int treeCopy(lua_State* L) {
    CheckArgCount(L, 2, 1);
    RendererTreeNode* tree = checkObject<RendererTreeNode>(L, 1);
    RendererTreeNode* source = objectOrNull<RendererTreeNode>(L, lua_gettop(L));
    if (source == nullptr || source == tree) return 0;
    ForgetTreeParts(L, tree);
    SetHeldParts(L, tree, {});
    tree->copy(source);
    keepModel(L, tree);
    return 0;
}

}  // namespace

void ForgetTreeParts(lua_State* L, const RendererTreeNode* tree) {
    if (tree == nullptr) return;
    lua_getfield(L, LUA_REGISTRYINDEX, kPartsKey);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_rawgetp(L, -1, tree);
    std::vector<void*> parts;
    if (lua_istable(L, -1)) {
        lua_pushnil(L);
        while (lua_next(L, -2) != 0) {
            lua_pop(L, 1);
            parts.push_back(lua_touserdata(L, -1));
        }
    }
    lua_pop(L, 1);
    lua_pushnil(L);
    lua_rawsetp(L, -2, tree);
    lua_pop(L, 1);
    for (void* part : parts) ForgetObject(L, part);
}

void RegisterTreeBindings(lua_State* L) {
    // Models a script loads make their particle systems into nodes only once
    // the particle hooks are in place.
    static std::once_flag particles;
    std::call_once(particles, &RegisterParticleSystems);
    reg_cclass<Node>::reg(L, "Node", "", "", "3.6");

    reg_cclass<RendererTreeNode, Node>::reg(L, "RendererTreeNode", "", "", "3.6")
        .raw_method("loadModel", &treeLoadModel, 1, "", "3.6", "", "", 0)
        .raw_method("copy", &treeCopy, 1, "", "3.6", "", "", 0)
        .method("setFrameTimes", &RendererTreeNode::setFrameTimes, "", "3.6", "", "", 0)
        .method("update", &RendererTreeNode::update, "", "3.6", "", "", 0)
        .method("render", &RendererTreeNode::render, "", "3.6", "", "", 0)
        .method("setPosition", &Node::setPosition, "", "3.6", "", "", 0)
        .method("getPosition", &Node::getPosition, "", "3.6", "", "", 0)
        .method("setRotation", &Node::setRotation, "", "3.6", "", "", 0)
        .method("getRotation", &Node::getRotation, "", "3.6", "", "", 0)
        .method("setScale", &Node::setScale, "", "3.6", "", "", 0)
        .method("getScale", &Node::getScale, "", "3.6", "", "", 0)
        .raw_method("getSubmeshIndices", &treeSubmeshIndices, 0, "", "3.6", "", "", 0)
        .method("setSubmeshVisible", &RendererTreeNode::setSubmeshVisible, "", "3.6", "", "", 0)
        .raw_method("getMaterial", &treeGetMaterial, 0, "", "3.6", "", "", 0)
        .raw_method("getMesh", &treeGetMesh, 0, "", "3.6", "", "", 0)
        .raw_method("getAnimationClipNames", &treeClipNames, 0, "", "3.6", "", "", 0)
        .method("playAnimation", &RendererTreeNode::playAnimation, "", "3.6", "", "", 0)
        .raw_method("getParticleSystems", &treeParticleSystems, 0, "", "3.6", "", "", 0)
        .method("playParticleSystems", &RendererTreeNode::playParticleSystems, "", "3.6", "", "", 0)
        .method("pauseParticleSystems", &RendererTreeNode::pauseParticleSystems, "", "3.6", "", "", 0)
        .method("stopParticleSystems", &RendererTreeNode::stopParticleSystems, "", "3.6", "", "", 0)
        .method("restartParticleSystems", &RendererTreeNode::restartParticleSystems, "", "3.6", "", "", 0)
        .method("enableParticleSystemsInstanceRenderMode", &RendererTreeNode::enableParticleSystemsInstanceRenderMode,
                "", "3.6", "", "", 0)
        .method("getSubmeshBoundingBox", &RendererTreeNode::getSubmeshBoundingBox, "", "3.6", "", "", 0)
        .method(
            "getBoundingBox", +[](RendererTreeNode& t) -> const BoundingBox& { return t.getBoundingBox(); }, "", "3.6",
            "", "", 0)
        .method("rootWorldMatrix", &RendererTreeNode::rootWorldMatrix, "", "3.6", "", "", 0)
        .method("setWorldMatrixExt", &RendererTreeNode::setWorldMatrixExt, "", "3.6", "", "", 0)
        .method("getBlendShapeCount", &RendererTreeNode::getBlendShapeCount, "", "3.6", "", "", 0)
        .method(
            "getBlendShapeName", +[](RendererTreeNode& t, int index) { return t.getBlendShapeName(index); }, "", "3.6",
            "", "", 0)
        .method("getBlendShapeWeight", &RendererTreeNode::getBlendShapeWeight, "", "3.6", "", "", 0)
        .method("setBlendShapeWeight", &RendererTreeNode::setBlendShapeWeight, "", "3.6", "", "", 0)
        .raw_method("getRootNode", &treeGetRootNode, 0, "", "3.6", "", "", 0);
    // The class functions: found in the class table only.
    class_def<RendererTreeNode>(L)
        .static_method("beginParticleSystemBatchRender", &beginBatch, "", "3.6", "", "", 0)
        .static_method("endParticleSystemBatchRender", &endBatch, "", "3.6", "", "", 0)
        .static_method("resetParticleSystemBatchRender", &resetBatch, "", "3.6", "", "", 0);

    reg_cclass<NodeTransform>::reg(L, "NodeTransform", "", "", "3.6")
        .property_custom("renderer", &transformRenderer, nullptr, "renderer", "3.6", "[RendererNode](#renderernode)")
        .property_custom("localPosition", &transformValue<Vec3f, &NodeTransform::localPosition>, nullptr,
                         "localPosition", "3.6", "[Vec3f](#vec3f)")
        .property_custom("localRotation", &transformValue<Quaternion, &NodeTransform::localRotation>, nullptr,
                         "localRotation", "3.6", "[Quaternion](#quaternion)")
        .property_custom("localScale", &transformValue<Vec3f, &NodeTransform::localScale>, nullptr, "localScale", "3.6",
                         "[Vec3f](#vec3f)")
        .raw_method("find", &transformFind, 1, "", "3.6", "", "", 0)
        .method("updateTransform", &NodeTransform::updateTransform, "", "3.6", "", "", 0);

    reg_cclass<RendererNode>::reg(L, "RendererNode", "", "", "3.6")
        .raw_method("getTransform", &nodeGetTransform, 0, "", "3.6", "", "", 0);
    reg_cclass<MeshRendererNode, RendererNode>::reg(L, "MeshRendererNode", "", "", "3.6");
    reg_cclass<ParticleSystemRendererNodeLegacy, RendererNode>::reg(L, "ParticleSystemRendererNodeLegacy", "", "",
                                                                    "3.6")
        .method("play", &ParticleSystemRendererNodeLegacy::play, "", "3.6", "", "", 0)
        .method("pause", &ParticleSystemRendererNodeLegacy::pause, "", "3.6", "", "", 0)
        .method("stop", &ParticleSystemRendererNodeLegacy::stop, "", "3.6", "", "", 0)
        .method("restart", &ParticleSystemRendererNodeLegacy::restart, "", "3.6", "", "", 0)
        .method("enableInstanceRenderMode", &ParticleSystemRendererNodeLegacy::enableInstanceRenderMode, "", "3.6", "",
                "", 0)
        .method(
            "copyModules",
            +[](ParticleSystemRendererNodeLegacy& p, ParticleSystemRendererNodeLegacy* other) {
                if (other != nullptr) p.copyModules(other);
            },
            "", "3.6", "", "", 0);
}

}  // namespace LuaCpp
}  // namespace SaffraFilter
