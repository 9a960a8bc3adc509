#include "platform/objc/Object.h"

#include "platform/objc/Class.h"

#include <typeindex>

namespace platform {

Object::~Object() = default;

Class* Object::objectClass() const {
    if (Class* c = class_.load()) return c;
    return Class::ofTypeIndex(std::type_index(typeid(*this)));
}

void Object::setAssociatedValue(const std::string& key, std::any value) {
    std::any old;
    {
        std::lock_guard lock(assocMutex_);
        if (!value.has_value()) {
            if (!assoc_) return;
            auto it = assoc_->find(key);
            if (it == assoc_->end()) return;
            old = std::move(it->second);
            assoc_->erase(it);
        } else {
            if (!assoc_) assoc_ = std::make_unique<std::map<std::string, std::any>>();
            auto& slot = (*assoc_)[key];
            old = std::move(slot);
            slot = std::move(value);
        }
    }
    // `old` dies here, outside the lock.
}

std::any Object::associatedValue(const std::string& key) const {
    std::lock_guard lock(assocMutex_);
    if (!assoc_) return {};
    auto it = assoc_->find(key);
    return it == assoc_->end() ? std::any{} : it->second;
}

bool Object::hasAssociatedValue(const std::string& key) const {
    std::lock_guard lock(assocMutex_);
    return assoc_ && assoc_->count(key) != 0;
}

void Object::removeAllAssociatedValues() {
    std::unique_ptr<std::map<std::string, std::any>> old;
    {
        std::lock_guard lock(assocMutex_);
        old = std::move(assoc_);
    }
}

}  // namespace platform
