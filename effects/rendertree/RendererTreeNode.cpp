#include "effects/rendertree/RendererTreeNode.h"

#include <algorithm>
#include <cmath>

#include "effects/foundation/Data.h"
#include "effects/foundation/FileUtils.h"
#include "effects/foundation/Log.h"
#include "effects/mesh/MeshLegacy.h"
#include "effects/model/Bundle3D.h"
#include "effects/rendertree/AnimationLegacy.h"
#include "effects/rendertree/MaterialLegacy.h"
#include "effects/rendertree/MeshRendererNode.h"

namespace SaffraFilter {

namespace {

using BundlePtr = std::unique_ptr<Bundle3D, void (*)(Bundle3D*)>;

BundlePtr makeBundle() { return BundlePtr(Bundle3D::createBundle(), Bundle3D::destroyBundle); }

// Node placement: T · R · S with the rotation quaternion taken as it is.
Matrix4f placement(const Vec3f& p, const Quaternion& q, float s) { return Matrix4f::TRS(p, q, Vec3f(s, s, s)); }

BoundingBox spanOf(const BoundingBox& box, const Matrix4f& m) {
    const Vec3f a = m.multiplyPoint3x4(box.min), b = m.multiplyPoint3x4(box.max);
    BoundingBox out;
    out.min = Vec3f(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z));
    out.max = Vec3f(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z));
    return out;
}

}  // namespace

void RendererTreeNodePrivate::clear() {
    // The nodes first: they point at the mesh and the material.
    for (RendererNode* n : nodes) delete n;
    nodes.clear();
    delete animation;
    animation = nullptr;
    sharedMesh.reset();
    sharedMaterial.reset();
    mesh = nullptr;
    material = nullptr;
    rootNode = nullptr;
    blendShapes.clear();
    oldWorldMatrixExt.reset();
}

RendererTreeNode::RendererTreeNode(Context* context) : Node(context), d_(new RendererTreeNodePrivate) {
    d_->owner = this;
}

RendererTreeNode::~RendererTreeNode() {
    d_->clear();
    delete d_;
}

void RendererTreeNode::clear() { d_->clear(); }

const std::string& RendererTreeNode::modelPath() const { return d_->modelPath; }

void RendererTreeNode::loadModel(const std::string& path) {
    if (path == d_->modelPath) return;
    d_->modelPath = path;
    d_->clear();
    d_->isCopy = false;  // a tree that loads its own model owns it
    MeshDatas* meshes = new MeshDatas;
    MaterialDatas materials;
    NodeDatas records;
    bool loaded = false;
    const std::string ext = GetFileExtension(path);
    if (ext == ".sfmodel" || ext == ".sfmodeltext") {
        BundlePtr bundle = makeBundle();
        if (bundle && bundle->load(path)) {
            loaded = bundle->loadMeshDatas(*meshes) && bundle->loadMaterials(materials) && bundle->loadNodes(records);
            const size_t dot = path.find_last_of('.');
            const std::string companion = (dot == std::string::npos ? path : path.substr(0, dot)) + ".sfanim";
            BundlePtr second(nullptr, Bundle3D::destroyBundle);
            Bundle3D* clips = bundle.get();
            if (FileIsExist(companion.c_str())) {
                second = makeBundle();
                clips = second && second->load(companion) ? second.get() : nullptr;
            }
            const std::vector<std::string> names = clips ? clips->getAnimationNames() : std::vector<std::string>();
            if (!names.empty()) {
                d_->animation = new AnimationLegacy;
                for (const std::string& name : names) {
                    auto* data = new Animation3DData;
                    if (!clips->loadAnimationData(name, data)) {
                        delete data;
                        _LogError("SaffraFilter", "Animation clip data load failed:%s", name.c_str());
                        break;
                    }
                    if (!d_->animation->addClip(name, data)) {
                        delete data;
                        _LogError("SaffraFilter", "Animation clip data already exist:%s", name.c_str());
                    }
                }
            }
        }
    } else if (ext == ".obj") {
        loaded = Bundle3D::loadObj(*meshes, materials, records, path, nullptr);
    }
    if (loaded && context_) {
        d_->sharedMesh = std::make_shared<MeshLegacy>(context_);
        d_->mesh = d_->sharedMesh.get();
        d_->mesh->setMeshDatas(meshes, false);
        d_->sharedMaterial = std::make_shared<MaterialLegacy>(context_);
        d_->material = d_->sharedMaterial.get();
        d_->material->setMaterialDatas(&materials);
        for (const NodeData* r : records.nodes)
            if (r) createNode(*r, nullptr);
        sortNodes();
        findBones();
        if (d_->animation) d_->animation->initBones(d_->nodes);
    }
    delete meshes;
    finishLoad();
}

void RendererTreeNode::finishLoad() {
    if (d_->material) transparent_ = d_->material->isTransparent();
    BoundingBox box;
    for (RendererNode* n : d_->nodes) box.makeUnion(spanOf(n->getBoundingBox(), n->transform.localToWorldMatrix()));
    boundingBox_ = box;
    findRootAndBlendShapes();
}

void RendererTreeNode::findRootAndBlendShapes() {
    d_->rootNode = nullptr;
    for (RendererNode* n : d_->nodes)
        if (!n->transform.parent) {
            d_->rootNode = n;
            break;
        }
    d_->blendShapes.clear();
    if (d_->rootNode) findBlendShapes(d_->rootNode);
}

RendererNode* RendererTreeNode::createNode(const NodeData& r, NodeTransform* parent) {
    std::vector<RendererNode*> made;
    const ParticleNodeHooks* hooks = GetParticleNodeHooks();
    if (r.parts.empty()) {
        // A record of model parts is shown by its parts alone; its particle data
        // (if any) goes with the records.
        if (r.particleSystem && hooks) {
            // The tree takes the system over from the loading record.
            if (RendererNode* node = hooks->make(context_, const_cast<NodeData&>(r).particleSystem)) {
                node->material = d_->material;
                made.push_back(node);
            }
        }
        if (made.empty()) made.push_back(new RendererNode(context_));
    } else {
        for (const ModelData* part : r.parts) {
            auto* node = new MeshRendererNode(context_);
            node->material = d_->material;
            node->setMesh(d_->mesh);
            int mesh = -1, sub = -1;
            if (part && d_->mesh->findSubMesh(part->meshPartId, mesh, sub)) {
                MeshNodeData& data = node->getMeshNodeData();
                data.meshIndex = mesh;
                data.subMeshIndex = sub;
                d_->material->findMaterial(part->materialId, data.passIndex);
                data.boneNames = part->bones;
                data.inverseBindPoses = part->bindPoses;
                data.occluder = r.id == "occluder";
            }
            made.push_back(node);
        }
    }
    for (RendererNode* n : made) {
        // A plain node draws nothing and has no material of its own.
        n->tree = this;
        n->transform.setFromModel(r.id, r.transform, r.localPosition, r.localRotation, r.localScale, r.active);
        n->transform.renderer = n;
        n->transform.parent = parent;
        d_->nodes.push_back(n);
    }
    NodeTransform* self = &made.front()->transform;
    for (const NodeData* child : r.children)
        if (child) self->children.push_back(&createNode(*child, self)->transform);
    return made.front();
}

void RendererTreeNode::sortNodes() {
    // Plain nodes, occluders, meshes by queue, and the particle systems last,
    // over everything else.
    std::vector<RendererNode*> plain, occluders, meshes, particles;
    const ParticleNodeHooks* hooks = GetParticleNodeHooks();
    for (RendererNode* n : d_->nodes) {
        auto* m = dynamic_cast<MeshRendererNode*>(n);
        if (m)
            (m->getMeshNodeData().occluder ? occluders : meshes).push_back(n);
        else if (hooks && hooks->asParticleNode(n))
            particles.push_back(n);
        else
            plain.push_back(n);
    }
    std::stable_sort(meshes.begin(), meshes.end(), [this](RendererNode* a, RendererNode* b) {
        return d_->material->getQueue(static_cast<MeshRendererNode*>(a)->getMeshNodeData().passIndex) <
               d_->material->getQueue(static_cast<MeshRendererNode*>(b)->getMeshNodeData().passIndex);
    });
    d_->nodes = plain;
    d_->nodes.insert(d_->nodes.end(), occluders.begin(), occluders.end());
    d_->nodes.insert(d_->nodes.end(), meshes.begin(), meshes.end());
    d_->nodes.insert(d_->nodes.end(), particles.begin(), particles.end());
}

void RendererTreeNode::findBones() {
    for (RendererNode* n : d_->nodes) {
        auto* m = dynamic_cast<MeshRendererNode*>(n);
        if (!m || m->getMeshNodeData().boneNames.empty()) continue;
        MeshNodeData& data = m->getMeshNodeData();
        data.bones.assign(data.boneNames.size(), nullptr);
        for (size_t i = 0; i < data.boneNames.size(); ++i) {
            for (RendererNode* b : d_->nodes)
                if (b->transform.name == data.boneNames[i]) {
                    data.bones[i] = &b->transform;
                    break;
                }
            if (!data.bones[i]) _LogError("SaffraFilter", "Can not find bone:%s", data.boneNames[i].c_str());
        }
    }
}

void RendererTreeNode::findBlendShapes(RendererNode* root) {
    std::vector<RendererNode*> pending{root};
    while (!pending.empty()) {  // depth first, children in order
        RendererNode* n = pending.back();
        pending.pop_back();
        auto* m = dynamic_cast<MeshRendererNode*>(n);
        if (m && m->getMeshNodeData().meshIndex >= 0 && d_->mesh) {
            std::vector<MeshBlendShape>& shapes = d_->mesh->getBlendShapes(m->getMeshNodeData().meshIndex);
            for (size_t i = 0; i < shapes.size(); ++i)
                d_->blendShapes.push_back({n->transform.getPath(), shapes[i].name, int32_t(i), &shapes[i]});
        }
        for (auto it = n->transform.children.rbegin(); it != n->transform.children.rend(); ++it)
            if (*it && (*it)->renderer) pending.push_back((*it)->renderer);
    }
}

void RendererTreeNode::copy(RendererTreeNode* source) {
    if (!source || source == this) return;
    d_->clear();
    d_->sharedMesh = source->d_->sharedMesh;
    d_->sharedMaterial = source->d_->sharedMaterial;
    d_->mesh = d_->sharedMesh.get();
    d_->material = d_->sharedMaterial.get();
    d_->modelPath = source->d_->modelPath;
    d_->isCopy = true;
    const std::vector<RendererNode*>& from = source->d_->nodes;
    for (RendererNode* s : from) {
        RendererNode* c;
        const ParticleNodeHooks* hooks = GetParticleNodeHooks();
        if (hooks && hooks->asParticleNode(s)) {
            c = hooks->copy(s->context, s);
        } else if (auto* m = dynamic_cast<MeshRendererNode*>(s)) {
            auto* mc = new MeshRendererNode(s->context);
            mc->material = m->material;
            mc->setMesh(m->getMesh());
            mc->getMeshNodeData() = m->getMeshNodeData();
            c = mc;
        } else {
            c = new RendererNode(s->context);
            c->visible = s->visible;
        }
        c->tree = this;
        NodeTransform& t = c->transform;
        const NodeTransform& st = s->transform;
        t.setFromModel(st.name, st.localMatrix, st.localPosition, st.localRotation, st.localScale, st.active);
        t.renderer = st.renderer;
        t.worldMatrix = st.worldMatrix;
        t.matrixDirty = st.matrixDirty;
        t.parent = st.parent;
        t.children = st.children;
        d_->nodes.push_back(c);
    }
    // Parents point at the copies; child lists and back pointers of the copies
    // are pointed at the copies too, so the copy's own tree is walkable.
    for (size_t i = 0; i < d_->nodes.size(); ++i) {
        NodeTransform& t = d_->nodes[i]->transform;
        auto index = [&](const NodeTransform* p) -> NodeTransform* {
            for (size_t k = 0; k < from.size(); ++k)
                if (&from[k]->transform == p) return &d_->nodes[k]->transform;
            return nullptr;
        };
        t.parent = t.parent ? index(t.parent) : nullptr;
        for (NodeTransform*& child : t.children) child = index(child);
        t.renderer = d_->nodes[i];
    }
    // Bones and clips follow the copy's own nodes, never the source's.
    findBones();
    if (source->d_->animation) {
        d_->animation = new AnimationLegacy;
        for (const std::string& name : source->d_->animation->getClips())
            if (const Animation3DData* clip = source->d_->animation->getClip(name))
                d_->animation->addClip(name, new Animation3DData(*clip));
        d_->animation->initBones(d_->nodes);
    }
    if (d_->material) transparent_ = d_->material->isTransparent();
    boundingBox_ = source->boundingBox_;
    findRootAndBlendShapes();
}

void RendererTreeNode::setWorldMatrixExt(const Matrix4f& m) {
    if (d_->oldWorldMatrixExt)
        *d_->oldWorldMatrixExt = d_->worldMatrixExt;
    else
        d_->oldWorldMatrixExt = std::make_unique<Matrix4f>(m);
    d_->worldMatrixExt = m;
}

Matrix4f RendererTreeNode::rootWorldMatrix() const {
    return d_->worldMatrixExt * placement(position_, rotation_, scale_);
}

Matrix4f RendererTreeNode::rootWorldMatrixOld() const {
    const Matrix4f& ext = d_->oldWorldMatrixExt ? *d_->oldWorldMatrixExt : d_->worldMatrixExt;
    return ext * placement(position_, rotation_, scale_);
}

std::vector<std::string> RendererTreeNode::getAnimationClipNames() const {
    return d_->animation ? d_->animation->getClips() : std::vector<std::string>();
}

void RendererTreeNode::playAnimation(const std::string& clip, int32_t wrapMode) {
    if (!d_->animation || !d_->animation->hasClip(clip)) return;
    d_->clipName = clip;
    d_->wrapMode = wrapMode;
    d_->clipStartTime = d_->frameTime;
    d_->clipTime = 0;
}

void RendererTreeNode::setFrameTimes(float time, float interval) {
    d_->frameTime = time;
    d_->frameDeltaTime = interval;
}

void RendererTreeNode::update(float) {
    if (!d_->clipName.empty() && d_->animation && d_->animation->hasClip(d_->clipName)) {
        const Animation3DData* clip = d_->animation->getClip(d_->clipName);
        const float length = clip ? clip->totalTime : 0;
        float t = d_->frameTime - d_->clipStartTime;
        d_->clipTime = t;
        if (t >= length) {
            if (d_->wrapMode == AnimationWrapLoop)
                t = length > 0 ? std::fmod(t, length) : 0;
            else if (d_->wrapMode == AnimationWrapOnce)
                t = 0;
            else if (d_->wrapMode == AnimationWrapClamp)
                t = length;
        }
        d_->clipTime = t;
        d_->animation->updateBones(d_->clipName, t);
    }
    if (d_->mesh) d_->mesh->update();
    for (RendererNode* n : d_->nodes)
        if (n->transform.isActive()) n->update();
}

namespace {

const ParticleNodeHooks*& particleHooks() {
    static const ParticleNodeHooks* hooks = nullptr;
    return hooks;
}

}  // namespace

void SetParticleNodeHooks(const ParticleNodeHooks* hooks) { particleHooks() = hooks; }
const ParticleNodeHooks* GetParticleNodeHooks() { return particleHooks(); }

std::vector<ParticleSystemRendererNodeLegacy*> RendererTreeNode::getParticleSystems() const {
    std::vector<ParticleSystemRendererNodeLegacy*> out;
    if (const ParticleNodeHooks* hooks = particleHooks())
        for (RendererNode* n : d_->nodes)
            if (ParticleSystemRendererNodeLegacy* p = hooks->asParticleNode(n)) out.push_back(p);
    return out;
}

void RendererTreeNode::playParticleSystems() {
    for (ParticleSystemRendererNodeLegacy* p : getParticleSystems()) particleHooks()->play(p);
}

void RendererTreeNode::pauseParticleSystems() {
    d_->oldWorldMatrixExt.reset();
    for (ParticleSystemRendererNodeLegacy* p : getParticleSystems()) particleHooks()->pause(p);
}

void RendererTreeNode::stopParticleSystems() {
    d_->oldWorldMatrixExt.reset();
    for (ParticleSystemRendererNodeLegacy* p : getParticleSystems()) particleHooks()->stop(p);
}

void RendererTreeNode::restartParticleSystems() {
    d_->oldWorldMatrixExt.reset();
    for (ParticleSystemRendererNodeLegacy* p : getParticleSystems()) particleHooks()->restart(p);
}

void RendererTreeNode::enableParticleSystemsInstanceRenderMode() {
    for (ParticleSystemRendererNodeLegacy* p : getParticleSystems()) particleHooks()->enableInstanceRenderMode(p);
}

void RendererTreeNode::beginParticleSystemBatchRender(Context* context, MaterialLegacy* material, int32_t index) {
    if (particleHooks() && context) particleHooks()->beginBatch(context, material, index);
}

void RendererTreeNode::endParticleSystemBatchRender(Context* context) {
    if (particleHooks() && context) particleHooks()->endBatch(context);
}

void RendererTreeNode::resetParticleSystemBatchRender(Context*) {}

void RendererTreeNode::render(Context* context) {
    for (RendererNode* n : d_->nodes)
        if (n->transform.isActive()) n->render(context, rootWorldMatrix());
}

std::vector<int32_t> RendererTreeNode::getSubmeshIndices() const {
    std::vector<int32_t> out;
    for (size_t i = 0; i < d_->nodes.size(); ++i) {
        auto* m = dynamic_cast<MeshRendererNode*>(d_->nodes[i]);
        if (m && m->getMeshNodeData().meshIndex >= 0 && m->getMeshNodeData().subMeshIndex >= 0 && d_->material &&
            d_->material->isMaterialValid(m->getMeshNodeData().passIndex))
            out.push_back(int32_t(i));
    }
    return out;
}

BoundingBox RendererTreeNode::getSubmeshBoundingBox(int32_t index) const {
    if (index < 0 || size_t(index) >= d_->nodes.size()) return BoundingBox();
    auto* m = dynamic_cast<MeshRendererNode*>(d_->nodes[size_t(index)]);
    if (!m) return BoundingBox();
    const MeshNodeData& data = m->getMeshNodeData();
    return spanOf(m->getSubmeshBoundingBox(data.meshIndex, data.subMeshIndex), m->transform.localToWorldMatrix());
}

void RendererTreeNode::setSubmeshVisible(int32_t index, bool visible) {
    if (index >= 0 && size_t(index) < d_->nodes.size()) d_->nodes[size_t(index)]->visible = visible;
}

const std::string& RendererTreeNode::getBlendShapeName(int32_t index) const {
    static const std::string none;
    return index >= 0 && index < getBlendShapeCount() ? d_->blendShapes[size_t(index)].name : none;
}

float RendererTreeNode::getBlendShapeWeight(int32_t index) const {
    return index >= 0 && index < getBlendShapeCount() ? d_->blendShapes[size_t(index)].shape->weight : 0.0f;
}

void RendererTreeNode::setBlendShapeWeight(int32_t index, float weight) {
    if (index >= 0 && index < getBlendShapeCount()) d_->blendShapes[size_t(index)].shape->weight = weight;
}

}  // namespace SaffraFilter
