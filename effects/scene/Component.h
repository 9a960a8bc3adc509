#pragma once
// A behaviour attached to an entity. The entity owns its components and
// forwards the world's per-frame calls to them.

#include "effects/scene/Object.h"

namespace SaffraFilter {

class Entity;
class Transform;

class Component : public Object {
public:
    Component() = default;
    ~Component() override = default;

    Entity* getEntity() const { return entity_; }
    // The transform of the owning entity; null while the component is not attached.
    Transform* getTransform() const;

    virtual void update() {}
    virtual void lateUpdate() {}
    virtual void onTransformDirty() {}

protected:
    // Member-wise, the owning entity included; the subclasses that hold
    // links of their own delete their copies.
    Component(const Component& other) : Object(other, MemberwiseCopy{}), entity_(other.entity_) {}

private:
    friend class Entity;
    Entity* entity_ = nullptr;
};

}  // namespace SaffraFilter
