#pragma once
// Base of the legacy scene nodes.

#include <string>

#include "effects/foundation/MathTypes.h"

namespace SaffraFilter {

class Context;

class Node {
public:
  explicit Node(Context* context) : context_(context) {}
  virtual ~Node() = default;
  virtual void update(float) {}
  virtual void render(Context* context) = 0;

  Context* context() const { return context_; }
  const std::string& name() const { return name_; }
  void setName(const std::string& name) { name_ = name; }

protected:
  Vec3f position_;
  Quaternion rotation_ = Quaternion::identity();
  Vec3f scale_{1, 1, 1};
  bool visible_ = true;
  Vec3f boundsMin_, boundsMax_;
  Context* context_;
  std::string name_;
};

}  // namespace SaffraFilter
