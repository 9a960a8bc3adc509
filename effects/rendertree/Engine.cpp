#include "effects/rendertree/Engine.h"

#include <algorithm>

#include "effects/mesh/MeshLegacy.h"
#include "effects/render/Context.h"
#include "effects/render/Font.h"
#include "effects/render/Program.h"
#include "effects/render/Texture.h"
#include "effects/rendertree/Physics.h"

namespace SaffraFilter {

Scene3D::Scene3D() { groups_[0]; }

Scene3D::~Scene3D() {
    for (auto& [id, list] : groups_)
        for (Node* n : list) delete n;
}

unsigned Scene3D::createGroup() {
    unsigned id = 0;
    while (groups_.count(id)) ++id;
    groups_[id];
    return id;
}

void Scene3D::addNode(Node* node, unsigned group) {
    auto it = groups_.find(group);
    if (!node || it == groups_.end()) return;
    if (std::find(it->second.begin(), it->second.end(), node) != it->second.end()) return;
    it->second.push_back(node);
}

void Scene3D::removeNode(Node* node, unsigned group) {
    auto it = groups_.find(group);
    if (it == groups_.end()) return;
    auto at = std::find(it->second.begin(), it->second.end(), node);
    if (at == it->second.end()) return;
    it->second.erase(at);
    delete node;
}

void Scene3D::removeAllNodes(unsigned group) {
    auto it = groups_.find(group);
    if (it == groups_.end()) return;
    std::vector<Node*> list;
    list.swap(it->second);
    for (Node* n : list) delete n;
}

void Scene3D::removeGroup(unsigned group) {
    removeAllNodes(group);
    groups_.erase(group);
}

void Scene3D::update(float elapsed, unsigned group) {
    auto it = groups_.find(group);
    if (it == groups_.end()) return;
    for (Node* n : it->second) n->update(elapsed);
}

void Scene3D::render(Context* context, unsigned group) {
    auto it = groups_.find(group);
    if (it == groups_.end()) return;
    for (bool transparent : {false, true})
        for (Node* n : it->second)
            if (n->isVisible() && n->isTransparent() == transparent) n->render(context);
}

const std::vector<Node*>* Scene3D::nodes(unsigned group) const {
    auto it = groups_.find(group);
    return it == groups_.end() ? nullptr : &it->second;
}

Resource::~Resource() {
    for (auto& [name, t] : textures_)
        if (t && context_)
            context_->destroyTexture(t);
        else if (t)
            t->decRef();
    for (auto& [name, m] : meshes_) delete m;
    for (auto& [name, f] : fonts_) delete f;
}

bool Resource::addTexture(const std::string& name, Texture* texture) { return textures_.emplace(name, texture).second; }
bool Resource::addMesh(const std::string& name, MeshLegacy* mesh) { return meshes_.emplace(name, mesh).second; }
bool Resource::addFont(const std::string& name, FontAtlas* font) { return fonts_.emplace(name, font).second; }

Texture* Resource::getTexture(const std::string& name) const {
    auto it = textures_.find(name);
    return it == textures_.end() ? nullptr : it->second;
}
MeshLegacy* Resource::getMesh(const std::string& name) const {
    auto it = meshes_.find(name);
    return it == meshes_.end() ? nullptr : it->second;
}
FontAtlas* Resource::getFont(const std::string& name) const {
    auto it = fonts_.find(name);
    return it == fonts_.end() ? nullptr : it->second;
}

Matrix4f Engine::DefaultProjection() {
    Matrix4f p;
    p.setZero();
    p.m[0] = 3.0792015f;
    p.m[5] = -1.7320509f;
    p.m[10] = -1.0100503f;
    p.m[11] = -1;
    p.m[14] = -2.0100503f;
    return p;
}

void Engine::init() {
    scene_ = new Scene3D;
    camera_ = new Camera;
    resource_ = new Resource(context_);
    const Matrix4f identity;
    camera_->setViewMatrix(identity.m);
    camera_->setProjectionMatrix(DefaultProjection().m);
}

Physics* Engine::physics() {
    if (!physics_) {
        physics_ = new Physics;
        physics_->init();
    }
    return physics_;
}

void Engine::exit() {
    if (physics_) {
        physics_->exit();
        delete physics_;
        physics_ = nullptr;
    }
    delete scene_;
    delete camera_;
    delete resource_;
    scene_ = nullptr;
    camera_ = nullptr;
    resource_ = nullptr;
}

void Engine::render(Context* context, float elapsed, unsigned group) {
    if (physics_) physics_->update(elapsed);
    if (!scene_) return;
    scene_->update(elapsed, group);
    scene_->render(context, group);
}

void Engine::render(Context* context, Node* node, float elapsed) {
    if (!node) return;
    node->update(elapsed);
    node->render(context);
}

Engine* Context::engine3d() {
    if (!engine3d_) {
        auto* engine = new Engine(this);
        engine->init();
        engine3d_ = {engine, [](Engine* e) { delete e; }};
    }
    return engine3d_.get();
}

void Node::applyMatrix(Program* program, Context* context) {
    if (!program || !context) return;
    Camera* camera = context->engine3d()->camera();
    const Matrix4f modelView = camera->viewMat() * getTransform();
    program->setUniformMatrix4fv("uModelViewMat", 1, false, modelView.m);
    program->setUniformMatrix4fv("uProjMat", 1, false, camera->projMat().m);
}

}  // namespace SaffraFilter
