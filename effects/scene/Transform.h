#pragma once
// The place of an entity in the hierarchy: local position, rotation and scale
// with an additive offset layer on top, and world values and matrices cached
// until the transform or an ancestor changes.

#include <string>
#include <vector>

#include "effects/foundation/MathTypes.h"
#include "effects/scene/Component.h"

namespace SaffraFilter {

class Transform : public Component {
public:
    Transform() = default;
    Transform(const Transform&) = delete;
    // Releases the child list only; Entity::Destroy detaches first.
    ~Transform() override = default;

    void setName(const char* name) override;

    Transform* getParent() const { return parent_; }
    // Keeps the world placement; null detaches.
    void setParent(Transform* parent);
    int getChildCount() const { return int(children_.size()); }
    // Null for an index outside the child list.
    Transform* getChild(int index) const;
    const std::vector<Transform*>& children() const { return children_; }
    // The descendant reached by a "/"-separated path of names; this transform
    // for the empty path; null when a piece matches no child.
    Transform* find(const std::string& path);

    const Vec3f& getLocalPosition() const { return localPosition_; }
    void setLocalPosition(const Vec3f& p);
    void setLocalPositionOffset(const Vec3f& p);
    const Quaternion& getLocalRotation() const { return localRotation_; }
    void setLocalRotation(const Quaternion& q);
    void setLocalRotationOffset(const Quaternion& q);
    const Vec3f& getLocalScale() const { return localScale_; }
    void setLocalScale(const Vec3f& s);
    void setLocalScaleOffset(const Vec3f& s);

    const Vec3f& getPosition();
    void setPosition(const Vec3f& p);
    const Quaternion& getRotation();
    void setRotation(const Quaternion& q);
    const Vec3f& getScale();
    void setScale(const Vec3f& s);
    const Matrix4f& getLocalToWorldMatrix();
    const Matrix4f& getWorldToLocalMatrix();

    void markDirty();
    void setDirty(bool dirty) { dirty_ = dirty; }
    bool isDirty() const { return dirty_; }
    void updateMatrix();

private:
    Transform* parent_ = nullptr;
    std::vector<Transform*> children_;
    Vec3f localPosition_{0, 0, 0};
    Vec3f localPositionOffset_{0, 0, 0};
    Quaternion localRotation_{0, 0, 0, 1};
    Quaternion localRotationOffset_{0, 0, 0, 1};
    Vec3f localScale_{1, 1, 1};
    Vec3f localScaleOffset_{1, 1, 1};
    Vec3f worldPosition_{0, 0, 0};
    Quaternion worldRotation_{0, 0, 0, 1};
    Vec3f worldScale_{1, 1, 1};
    bool dirty_ = true;
    Matrix4f localToWorld_;
    Matrix4f worldToLocal_;
};

// Changes smaller than this in every component are ignored by the setters.
constexpr float kSceneChangeThreshold = 1e-4f;
bool SceneNearlyEqual(const Vec3f& a, const Vec3f& b);
bool SceneNearlyEqual(const Quaternion& a, const Quaternion& b);
inline bool SceneNearlyEqual(float a, float b) {
    const float d = a - b;
    return d < kSceneChangeThreshold && d > -kSceneChangeThreshold;
}

class ObjectUtils {
public:
    // The nearest transform that is a or one of its ancestors and at the same
    // time b or one of its ancestors.
    static Transform* GetSameParent(Transform* a, Transform* b);
    // The "/"-joined names from below root down to target.
    static std::string GetPath(Transform* root, Transform* target);
    // Depth-first, pre-order search of t's subtree (t included).
    static Transform* FindAnyChild(Transform* t, const std::string& name);
};

class TimeManager {
public:
    // The current world's time and last time step in seconds; 0 without a
    // current world.
    static float GetTime();
    static float GetDeltaTime();
};

}  // namespace SaffraFilter
