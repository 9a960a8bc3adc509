#include "effects/scene/Object.h"

#include <atomic>

namespace SaffraFilter {

namespace {
std::atomic<int> g_lastObjectId{0};
std::atomic<Object::DestroyObserver> g_destroyObserver{nullptr};
}  // namespace

Object::Object() : id_(g_lastObjectId.fetch_add(1, std::memory_order_relaxed) + 1) {}

Object::~Object() {
    if (DestroyObserver observer = g_destroyObserver.load(std::memory_order_acquire)) observer(this);
}

void Object::SetDestroyObserver(DestroyObserver observer) {
    g_destroyObserver.store(observer, std::memory_order_release);
}

void Object::setName(const char* name) { storeName(name); }

void Object::clone(Object* other) {
    if (other && other != this) storeName(other->getName());
}

}  // namespace SaffraFilter
