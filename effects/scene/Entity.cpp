#include "effects/scene/Entity.h"

#include <algorithm>

#include "effects/scene/Transform.h"
#include "effects/scene/World.h"

namespace SaffraFilter {

Entity::Entity(const char* name) {
    transform_ = new Transform();
    addComponent(transform_);
    setName(name);
}

Entity::~Entity() {
    for (Component* c : components_) delete c;
    for (Component* c : pendingAdd_) delete c;
}

Entity* Entity::Create(const char* name, World* world) {
    World* w = world ? world : World::Current();
    auto* e = new Entity(name);
    if (w)
        w->addEntity(e);
    else
        e->world_ = nullptr;
    return e;
}

void Entity::Destroy(Entity* e) {
    if (!e) return;
    if (e->transform_->getParent()) e->transform_->setParent(nullptr);
    const std::vector<Transform*> children = e->transform_->children();
    for (Transform* c : children)
        if (c->getEntity()) Destroy(c->getEntity());
    World* w = e->world_ ? e->world_ : World::Current();
    if (w) w->removeEntity(e);
}

void Entity::setName(const char* name) {
    const char* n = name ? name : "";
    if (this->name() == n) return;
    storeName(n);
    if (transform_) transform_->setName(n);
}

void Entity::addComponent(Component* c) {
    if (!c) return;
    c->entity_ = this;
    pendingAdd_.push_back(c);
}

void Entity::removeComponent(Component* c) {
    if (!c || c == transform_) return;
    pendingRemove_.push_back(c);
}

std::vector<Entity*> Entity::children() const {
    std::vector<Entity*> out;
    for (Transform* t : transform_->children())
        if (t->getEntity()) out.push_back(t->getEntity());
    return out;
}

void Entity::setActive(bool active) {
    if (active == activeSelf_) return;
    activeSelf_ = active;
    setActiveInTree(active);
}

void Entity::setActiveInTree(bool active) {
    if (active) {
        Transform* parent = transform_->getParent();
        const bool parentActive = !parent || !parent->getEntity() || parent->getEntity()->activeInTree_;
        if (activeSelf_ && parentActive) activeInTree_ = true;
    } else {
        activeInTree_ = false;
    }
    for (Entity* child : children()) child->setActiveInTree(active);
}

void Entity::setLayerRecursively(int layer) {
    layer_ = layer;
    for (Entity* child : children()) child->setLayerRecursively(layer);
}

void Entity::update() {
    // Indexes, not iterators: a component's update may add components.
    for (size_t i = 0; i < components_.size(); ++i) components_[i]->update();
    while (!pendingAdd_.empty()) {
        std::vector<Component*> added;
        added.swap(pendingAdd_);
        for (Component* c : added) {
            c->update();
            components_.push_back(c);
        }
    }
    std::vector<Component*> removed;
    removed.swap(pendingRemove_);
    for (Component* c : removed) {
        auto it = std::find(components_.begin(), components_.end(), c);
        if (it == components_.end()) continue;
        components_.erase(it);
        delete c;
    }
}

void Entity::lateUpdate() {
    for (size_t i = 0; i < components_.size(); ++i) components_[i]->lateUpdate();
}

void Entity::onTransformDirty() {
    for (Component* c : components_) c->onTransformDirty();
    for (Component* c : pendingAdd_) c->onTransformDirty();
}

}  // namespace SaffraFilter
