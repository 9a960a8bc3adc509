#pragma once
// The transform of one node of a loaded legacy model: its name, its matrix
// relative to the parent, the rest position, rotation and scale the model
// gave it, and a cached local-to-world matrix kept valid by a dirty flag that
// spreads down the hierarchy. Parent and children are not owned.

#include <string>
#include <vector>

#include "effects/foundation/MathTypes.h"

namespace SaffraFilter {

class RendererNode;

class NodeTransform {
public:
    NodeTransform() = default;
    NodeTransform(const NodeTransform&) = delete;
    NodeTransform& operator=(const NodeTransform&) = delete;

    bool isActive() const;
    Vec3f worldScale() const;
    const Matrix4f& localToWorldMatrix();
    bool isMatrixDirty() const;
    void markMatrixDirty();
    void updateTransform(const Matrix4f& matrix);
    std::string getPath() const;
    // Name, local matrix, rest values and active flag as a model gives them.
    void setFromModel(const std::string& name, const Matrix4f& local, const Vec3f& position, const Quaternion& rotation,
                      const Vec3f& scale, bool active);
    // The descendant named by a "/"-separated path below this transform.
    NodeTransform* find(const std::string& path) const;

    RendererNode* renderer = nullptr;
    std::string name;
    Matrix4f localMatrix;
    Vec3f localPosition{0, 0, 0};
    Quaternion localRotation{0, 0, 0, 0};
    Vec3f localScale{0, 0, 0};
    bool active = true;
    Matrix4f worldMatrix;
    bool matrixDirty = true;
    NodeTransform* parent = nullptr;
    std::vector<NodeTransform*> children;
};

}  // namespace SaffraFilter
