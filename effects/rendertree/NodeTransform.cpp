#include "effects/rendertree/NodeTransform.h"

namespace SaffraFilter {

bool NodeTransform::isActive() const {
    // Iterative: a deep chain does not deepen the stack.
    for (const NodeTransform* t = this; t; t = t->parent)
        if (!t->active) return false;
    return true;
}

Vec3f NodeTransform::worldScale() const {
    Vec3f s = localScale;
    for (const NodeTransform* t = parent; t; t = t->parent)
        s = Vec3f(s.x * t->localScale.x, s.y * t->localScale.y, s.z * t->localScale.z);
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
