#include "effects/scene/Object.h"

#include <atomic>

namespace SaffraFilter {

namespace {
std::atomic<int> g_lastObjectId{0};
}

Object::Object() : id_(g_lastObjectId.fetch_add(1, std::memory_order_relaxed) + 1) {}

void Object::setName(const char* name) { storeName(name); }

void Object::clone(Object* other) {
  if (other && other != this) storeName(other->getName());
}

}  // namespace SaffraFilter
