#include "effects/rendertree/NodeTransform.h"

namespace SaffraFilter {

bool NodeTransform::isActive() const {
    // Iterative: a deep chain does not deepen the stack.
    for (const NodeTransform* t = this; t; t = t->parent)
        if (!t->active) return false;
    return true;
}

Vec3f NodeTransform::worldScale() const {
    // The parent's world scale times this rest scale, so the products run
    // from the root down (float products depend on their order); gathered
    // first so that a deep chain does not deepen the stack.
    std::vector<const NodeTransform*> chain;
    for (const NodeTransform* t = this; t; t = t->parent) chain.push_back(t);
    Vec3f s = chain.back()->localScale;
    for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it)
        s = Vec3f(s.x * (*it)->localScale.x, s.y * (*it)->localScale.y, s.z * (*it)->localScale.z);
    return s;
}

bool NodeTransform::isMatrixDirty() const {
    for (const NodeTransform* t = this; t; t = t->parent)
        if (t->matrixDirty) return true;
    return false;
}

const Matrix4f& NodeTransform::localToWorldMatrix() {
    if (!isMatrixDirty()) return worldMatrix;
    matrixDirty = false;
    worldMatrix = parent ? parent->localToWorldMatrix() * localMatrix : localMatrix;
    return worldMatrix;
}

void NodeTransform::markMatrixDirty() {
    std::vector<NodeTransform*> pending{this};
    while (!pending.empty()) {
        NodeTransform* t = pending.back();
        pending.pop_back();
        t->matrixDirty = true;
        for (auto it = t->children.rbegin(); it != t->children.rend(); ++it)
            if (*it) pending.push_back(*it);
    }
}

void NodeTransform::updateTransform(const Matrix4f& matrix) {
    localMatrix = matrix;
    markMatrixDirty();
}

void NodeTransform::setFromModel(const std::string& n, const Matrix4f& local, const Vec3f& position,
                                 const Quaternion& rotation, const Vec3f& scale, bool isActive) {
    name = n;
    localMatrix = local;
    localPosition = position;
    localRotation = rotation;
    localScale = scale;
    active = isActive;
}

std::string NodeTransform::getPath() const {
    std::string path = name;
    for (const NodeTransform* t = parent; t; t = t->parent) path = t->name + "/" + path;
    return path;
}

NodeTransform* NodeTransform::find(const std::string& path) const {
    if (path.empty()) return nullptr;
    const size_t slash = path.find('/');
    const std::string head = slash == std::string::npos ? path : path.substr(0, slash);
    NodeTransform* child = nullptr;
    for (NodeTransform* c : children)
        if (c && c->name == head) {
            child = c;
            break;
        }
    if (!child || slash == std::string::npos) return child;
    return child->find(path.substr(slash + 1));
}

}  // namespace SaffraFilter
