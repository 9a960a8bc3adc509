#pragma once
// Base of the legacy scene nodes: a transform (position, rotation, one
// uniform scale), visible and transparent flags, a bounding box, the context
// and a name.

#include <string>

#include "effects/foundation/MathTypes.h"
#include "effects/model/MeshData.h"

namespace SaffraFilter {

class Context;
class Program;

class Node {
public:
    explicit Node(Context* context) : context_(context) {}
    virtual ~Node() = default;
    virtual void update(float) {}
    virtual void render(Context* context) = 0;

    void setPosition(const Vec3f& p) { position_ = p; }
    Vec3f getPosition() const { return position_; }
    void setRotation(const Quaternion& q) { rotation_ = q; }
    Quaternion getRotation() const { return rotation_; }
    void setScale(float s) { scale_ = s; }
    float getScale() const { return scale_; }
    void setVisible(bool v) { visible_ = v; }
    bool isVisible() const { return visible_; }
    void setTransparent(bool t) { transparent_ = t; }
    bool isTransparent() const { return transparent_; }
    const BoundingBox& getBoundingBox() const { return boundingBox_; }
    // T · R · S.
    Matrix4f getTransform() const;
    // "uModelViewMat" = the context engine's view × getTransform(), "uProjMat"
    // = its projection. Defined with the engine.
    void applyMatrix(Program* program, Context* context);

    Context* context() const { return context_; }
    const std::string& name() const { return name_; }
    void setName(const std::string& name) { name_ = name; }

protected:
    Vec3f position_{0, 0, 0};
    Quaternion rotation_ = Quaternion::identity();
    float scale_ = 1;
    bool visible_ = true;
    bool transparent_ = false;
    BoundingBox boundingBox_;  // empty (inverted) until the node sets one
    Context* context_;
    std::string name_;
};

inline Matrix4f Node::getTransform() const {
    return Matrix4f::TRS(position_, rotation_, Vec3f(scale_, scale_, scale_));
}

}  // namespace SaffraFilter
