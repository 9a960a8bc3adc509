#include "effects/scene/Transform.h"

#include <algorithm>
#include <cmath>

#include "effects/scene/Entity.h"
#include "effects/scene/World.h"

namespace SaffraFilter {

bool SceneNearlyEqual(const Vec3f& a, const Vec3f& b) {
    return SceneNearlyEqual(a.x, b.x) && SceneNearlyEqual(a.y, b.y) && SceneNearlyEqual(a.z, b.z);
}

bool SceneNearlyEqual(const Quaternion& a, const Quaternion& b) {
    return SceneNearlyEqual(a.x, b.x) && SceneNearlyEqual(a.y, b.y) && SceneNearlyEqual(a.z, b.z) &&
           SceneNearlyEqual(a.w, b.w);
}

Transform* Component::getTransform() const { return entity_ ? entity_->getTransform() : nullptr; }

void Transform::setName(const char* name) {
    const char* n = name ? name : "";
    if (this->name() == n) return;
    storeName(n);
    if (getEntity()) getEntity()->setName(n);
}

Transform* Transform::getChild(int index) const {
    if (index < 0 || index >= int(children_.size())) return nullptr;
    return children_[size_t(index)];
}

void Transform::setParent(Transform* parent) {
    // A parent inside this transform's own subtree would make the hierarchy a
    // cycle that every walk follows forever: refused, nothing changes.
    for (Transform* a = parent; a; a = a->parent_)
        if (a == this) return;
    const Vec3f position = getPosition();
    const Quaternion rotation = getRotation();
    const Vec3f scale = getScale();
    if (parent_) {
        auto it = std::find(parent_->children_.begin(), parent_->children_.end(), this);
        if (it != parent_->children_.end()) parent_->children_.erase(it);
        parent_ = nullptr;
    }
    if (parent) {
        parent->children_.push_back(this);
        parent_ = parent;
    }
    setPosition(position);
    setRotation(rotation);
    setScale(scale);
}

Transform* Transform::find(const std::string& path) {
    if (path.empty()) return this;
    // The pieces as lines of a stream: a trailing separator adds no piece.
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start < path.size()) {
        const size_t end = path.find('/', start);
        if (end == std::string::npos) {
            pieces.push_back(path.substr(start));
            break;
        }
        pieces.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    Transform* t = this;
    for (const std::string& piece : pieces) {
        Transform* next = nullptr;
        for (Transform* c : t->children_)
            if (c->name() == piece) {
                next = c;
                break;
            }
        if (!next) return nullptr;
        t = next;
    }
    return t;
}

void Transform::setLocalPosition(const Vec3f& p) {
    if (SceneNearlyEqual(p, localPosition_)) return;
    localPosition_ = p;
    markDirty();
}

void Transform::setLocalPositionOffset(const Vec3f& p) {
    if (SceneNearlyEqual(p, localPositionOffset_)) return;
    localPositionOffset_ = p;
    markDirty();
}

void Transform::setLocalRotation(const Quaternion& q) {
    if (SceneNearlyEqual(q, localRotation_)) return;
    localRotation_ = q;
    markDirty();
}

void Transform::setLocalRotationOffset(const Quaternion& q) {
    if (SceneNearlyEqual(q, localRotationOffset_)) return;
    localRotationOffset_ = q;
    markDirty();
}

void Transform::setLocalScale(const Vec3f& s) {
    if (SceneNearlyEqual(s, localScale_)) return;
    localScale_ = s;
    markDirty();
}

void Transform::setLocalScaleOffset(const Vec3f& s) {
    if (SceneNearlyEqual(s, localScaleOffset_)) return;
    localScaleOffset_ = s;
    markDirty();
}

const Vec3f& Transform::getPosition() {
    updateMatrix();
    return worldPosition_;
}

const Quaternion& Transform::getRotation() {
    updateMatrix();
    return worldRotation_;
}

const Vec3f& Transform::getScale() {
    updateMatrix();
    return worldScale_;
}

const Matrix4f& Transform::getLocalToWorldMatrix() {
    updateMatrix();
    return localToWorld_;
}

const Matrix4f& Transform::getWorldToLocalMatrix() {
    updateMatrix();
    return worldToLocal_;
}

void Transform::setPosition(const Vec3f& p) {
    if (!parent_) {
        setLocalPosition(p);
        return;
    }
    setLocalPosition(parent_->getWorldToLocalMatrix().multiplyPoint3x4(p));
}

void Transform::setRotation(const Quaternion& q) {
    if (!parent_) {
        setLocalRotation(q);
        return;
    }
    setLocalRotation(parent_->getRotation().inverted() * q);
}

void Transform::setScale(const Vec3f& s) {
    if (!parent_) {
        setLocalScale(s);
        return;
    }
    // A zero component of the parent's scale leaves that component of the
    // local scale as it is instead of dividing by zero.
    const Vec3f& ps = parent_->getScale();
    Vec3f local = localScale_;
    if (ps.x != 0) local.x = s.x / ps.x;
    if (ps.y != 0) local.y = s.y / ps.y;
    if (ps.z != 0) local.z = s.z / ps.z;
    setLocalScale(local);
}

void Transform::markDirty() {
    dirty_ = true;
    if (getEntity()) getEntity()->onTransformDirty();
    for (Transform* c : children_) c->markDirty();
}

void Transform::updateMatrix() {
    if (!dirty_) return;
    dirty_ = false;
    const Vec3f p = localPosition_ + localPositionOffset_;
    if (parent_) {
        parent_->updateMatrix();
        worldPosition_ = parent_->localToWorld_.multiplyPoint3x4(p);
        worldRotation_ = parent_->worldRotation_ * localRotation_ * localRotationOffset_;
        worldScale_ = {localScale_.x * parent_->worldScale_.x * localScaleOffset_.x,
                       localScale_.y * parent_->worldScale_.y * localScaleOffset_.y,
                       localScale_.z * parent_->worldScale_.z * localScaleOffset_.z};
    } else {
        worldPosition_ = p;
        worldRotation_ = localRotation_ * localRotationOffset_;
        worldScale_ = {localScale_.x * localScaleOffset_.x, localScale_.y * localScaleOffset_.y,
                       localScale_.z * localScaleOffset_.z};
    }
    localToWorld_ = Matrix4f::TRS(worldPosition_, worldRotation_, worldScale_);
    // A singular matrix (a zero scale) has no inverse; the identity stands in.
    worldToLocal_ = localToWorld_.inverted();
}

Transform* ObjectUtils::GetSameParent(Transform* a, Transform* b) {
    if (!a || !b) return nullptr;
    for (Transform* x = a; x; x = x->getParent())
        for (Transform* y = b; y; y = y->getParent())
            if (x == y) return x;
    return nullptr;
}

std::string ObjectUtils::GetPath(Transform* root, Transform* target) {
    if (!root || !target) return "[Error] Invalid input!";
    if (root == target) return std::string();
    std::string path = target->name();
    for (Transform* a = target->getParent(); a; a = a->getParent()) {
        if (a == root) return path;
        path = a->name() + "/" + path;
    }
    return "[Error] Not a child!!";
}

Transform* ObjectUtils::FindAnyChild(Transform* t, const std::string& name) {
    if (!t) return nullptr;
    if (t->name() == name) return t;
    for (Transform* c : t->children())
        if (Transform* found = FindAnyChild(c, name)) return found;
    return nullptr;
}

float TimeManager::GetTime() {
    World* w = World::Current();
    return w ? w->time() : 0.0f;
}

float TimeManager::GetDeltaTime() {
    World* w = World::Current();
    return w ? w->deltaTime() : 0.0f;
}

}  // namespace SaffraFilter
