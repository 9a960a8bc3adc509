#pragma once
// A named scene object that owns one Transform and a list of components.
// Structure changes are deferred: components added or removed join or leave
// in the entity's next update; the entity itself joins or leaves its world in
// the world's next update.

#include <vector>

#include "effects/scene/Component.h"

namespace SaffraFilter {

class Transform;
class World;

class Entity : public Object {
public:
    explicit Entity(const char* name);
    ~Entity() override;

    // A new entity handed to the current world (or to `world` when given).
    static Entity* Create(const char* name, World* world = nullptr);
    // Detaches e from its parent, destroys its descendants and queues e for
    // deletion in its world's next update.
    static void Destroy(Entity* e);

    void setName(const char* name) override;

    void addComponent(Component* c);
    template <typename T>
    T* addComponent() {
        T* c = new T();
        addComponent(c);
        return c;
    }
    // Queues the component for deletion at the next update. The entity's own
    // transform is refused: the entity and its children go on using it.
    void removeComponent(Component* c);

    template <typename T>
    T* getComponent() const {
        for (Component* c : components_)
            if (auto* t = dynamic_cast<T*>(c)) return t;
        for (Component* c : pendingAdd_)
            if (auto* t = dynamic_cast<T*>(c)) return t;
        return nullptr;
    }
    template <typename T>
    std::vector<T*> getComponentsInChildren() const {
        std::vector<T*> out;
        collectInChildren<T>(out);
        return out;
    }
    // The child entities, in the order of the transform's child list.
    std::vector<Entity*> children() const;

    Transform* getTransform() const { return transform_; }
    World* world() const { return world_; }

    void setActive(bool active);
    bool isActiveSelf() const { return activeSelf_; }
    bool isActiveInTree() const { return activeInTree_; }
    void setActiveInTree(bool active);

    int getLayer() const { return layer_; }
    void setLayer(int layer) { layer_ = layer; }
    void setLayerRecursively(int layer);

    void update();
    void lateUpdate();
    void onTransformDirty();

    const std::vector<Component*>& components() const { return components_; }
    const std::vector<Component*>& pendingComponents() const { return pendingAdd_; }

private:
    friend class World;
    template <typename T>
    void collectInChildren(std::vector<T*>& out) const {
        if (T* t = getComponent<T>()) out.push_back(t);
        for (Entity* child : children()) child->collectInChildren<T>(out);
    }

    std::vector<Component*> components_;
    std::vector<Component*> pendingAdd_;
    std::vector<Component*> pendingRemove_;
    Transform* transform_ = nullptr;
    bool activeSelf_ = true;
    bool activeInTree_ = true;
    int layer_ = 0;
    World* world_ = nullptr;
};

}  // namespace SaffraFilter
