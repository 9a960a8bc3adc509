#include "effects/scene/World.h"

#include <algorithm>
#include <set>

#include "effects/foundation/Utils.h"
#include "effects/render/Texture.h"
#include "effects/scene/Entity.h"
#include "effects/scene/RenderCamera.h"
#include "effects/scene/Renderer.h"
#include "effects/scene/Shader.h"
#include "platform/opengl/GL.h"

namespace SaffraFilter {

World* World::_currentWorld = nullptr;

World* World::Create(Context* ctx) { return new World(ctx); }

void World::Destroy(World* w) { delete w; }

void World::Bind(World* w) { _currentWorld = w; }

World* World::Current() { return _currentWorld; }

World::World(Context* ctx) : context_(ctx), startTime_(int64_t(CurrentTime())) {
    _currentWorld = this;
    initDefaultTextures();
}

World::~World() {
    _currentWorld = this;
    clearDefaultTextures();
    shaders_.clear();
    std::set<Entity*> deleted;
    for (Entity* e : pendingRemove_) {
        if (!deleted.insert(e).second) continue;
        entities_.erase(e->getID());
        delete e;
    }
    pendingRemove_.clear();
    for (auto& [id, e] : entities_)
        if (deleted.insert(e).second) delete e;
    entities_.clear();
    for (Entity* e : pendingAdd_)
        if (deleted.insert(e).second) delete e;
    pendingAdd_.clear();
    // Renderers and cameras made outside any entity outlive the world: they
    // forget it instead of pointing at it.
    for (Renderer* r : renderers_) r->detachWorld();
    for (RenderCamera* c : cameras_) c->detachWorld();
    _currentWorld = nullptr;
}

void World::addEntity(Entity* e) {
    if (!e) return;
    e->world_ = this;
    pendingAdd_.push_back(e);
}

void World::removeEntity(Entity* e) {
    if (e) pendingRemove_.push_back(e);
}

void World::updateTime(float t) {
    if (t < 0) {
        // A wall clock behind the start time counts as time 0.
        const int64_t now = int64_t(CurrentTime());
        t = now > startTime_ ? float(now - startTime_) / 1000.0f : 0.0f;
    }
    deltaTime_ = t - time_;
    time_ = t;
}

// Updating a world leaves the current world as it is: what its entities
// make while they update goes to the current world, as everything made
// does, and only Create and Bind change which world that is.
void World::updateWithTime(float t) {
    updateTime(t);
    for (auto& [id, e] : entities_)
        if (e->isActiveInTree()) e->update();
    while (!pendingAdd_.empty()) {
        std::vector<Entity*> added;
        added.swap(pendingAdd_);
        for (Entity* e : added) {
            if (e->isActiveInTree()) e->update();
            entities_.emplace(e->getID(), e);
        }
    }
    std::vector<Entity*> removed;
    removed.swap(pendingRemove_);
    std::set<Entity*> deleted;
    for (Entity* e : removed) {
        if (!deleted.insert(e).second) continue;
        auto it = entities_.find(e->getID());
        if (it != entities_.end() && it->second == e) entities_.erase(it);
        delete e;
    }
    for (auto& [id, e] : entities_)
        if (e->isActiveInTree()) e->lateUpdate();
}

void World::sortRenderers() {
    renderersNeedSorting_ = false;
    std::stable_sort(renderers_.begin(), renderers_.end(),
                     [](Renderer* a, Renderer* b) { return a->getQueue() < b->getQueue(); });
}

// The cameras drawn are those of the current world, whichever world is asked
// (a script binds the world whose cameras it wants to see), and none when no
// world is current; rendering makes no world current. The list put in queue
// order is the one those cameras draw, the current world's: another world's
// is not drawn here and waits for its own turn as the current one.
void World::render() {
    World* current = _currentWorld;
    if (current != nullptr && current->renderersNeedSorting_) current->sortRenderers();
    RenderCamera::Render(current);
}

Texture* World::getDefaultTexture(const std::string& name) {
    auto it = defaultTextures_.find(name);
    if (it != defaultTextures_.end()) return it->second;
    auto* t = new Texture(context_, GL_TEXTURE_2D);
    const uint8_t* pixel = nullptr;
    static const uint8_t kWhite[4] = {255, 255, 255, 255};
    static const uint8_t kBlack[4] = {0, 0, 0, 255};
    static const uint8_t kBump[4] = {127, 127, 255, 255};
    if (name == "white") pixel = kWhite;
    if (name == "black") pixel = kBlack;
    if (name == "bump") pixel = kBump;
    t->create(1, 1, GL_RGBA, pixel, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    defaultTextures_[name] = t;
    return t;
}

void World::initDefaultTextures() {
    getDefaultTexture("white");
    getDefaultTexture("black");
    getDefaultTexture("bump");
}

void World::clearDefaultTextures() {
    for (auto& [name, t] : defaultTextures_) t->decRef();
    defaultTextures_.clear();
}

void World::addRenderer(Renderer* r) {
    renderers_.push_back(r);
    renderersNeedSorting_ = true;
}

void World::removeRenderer(Renderer* r) {
    auto it = std::find(renderers_.begin(), renderers_.end(), r);
    if (it != renderers_.end()) renderers_.erase(it);
}

void World::addCamera(RenderCamera* c) {
    cameras_.push_back(c);
    sortCameras();
}

void World::removeCamera(RenderCamera* c) {
    auto it = std::find(cameras_.begin(), cameras_.end(), c);
    if (it != cameras_.end()) cameras_.erase(it);
}

void World::sortCameras() {
    // Equal depths draw in creation order, however the depths were reached.
    std::stable_sort(cameras_.begin(), cameras_.end(), [](RenderCamera* a, RenderCamera* b) {
        return a->getDepth() != b->getDepth() ? a->getDepth() < b->getDepth() : a->getID() < b->getID();
    });
}

void World::setResourceDir(const std::string& dir) {
    resourceDir_ = dir;
    std::replace(resourceDir_.begin(), resourceDir_.end(), '\\', '/');
}

void Resources::SetResourceDir(const char* dir) {
    if (World* w = World::Current()) w->setResourceDir(dir ? dir : "");
}

const char* Resources::GetResourceDir() {
    World* w = World::Current();
    return w ? w->resourceDir().c_str() : "";
}

}  // namespace SaffraFilter
