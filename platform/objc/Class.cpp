#include "platform/objc/Class.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace platform {
namespace {

struct Registry {
    std::shared_mutex mutex;
    std::vector<std::unique_ptr<Class>> owned;  // every class ever made; handles never dangle
    std::vector<Class*> order;                  // registered classes, registration order
    std::map<std::string, Class*, std::less<>> byName;
    std::unordered_map<std::type_index, Class*> byType;
};

// Never destroyed, for the same reason as the protocol table.
Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

// Callers hold the registry lock (shared or unique).
Class* lookupLocked(Registry& r, std::string_view name) {
    auto it = r.byName.find(name);
    return it == r.byName.end() ? nullptr : it->second;
}

constexpr int kMaxDepth = 256;  // guards against a superclass cycle

}  // namespace

Class::Class(ClassSpec spec)
    : name_(std::move(spec.name)),
      superName_(std::move(spec.superclass)),
      protocols_(std::move(spec.protocols)),
      operations_(std::move(spec.operations)),
      factory_(std::move(spec.factory)) {}

Class* Class::registerClass(ClassSpec spec, std::optional<std::type_index> type) {
    for (const auto& p : spec.protocols) Protocol::registerProtocol(p);
    auto& r = registry();
    std::unique_lock lock(r.mutex);
    if (spec.name.empty() || lookupLocked(r, spec.name)) {
        std::fprintf(stderr, "platform: class \"%s\" not registered (empty or duplicate name)\n", spec.name.c_str());
        return nullptr;
    }
    auto cls = std::make_unique<Class>(std::move(spec));
    Class* raw = cls.get();
    r.owned.push_back(std::move(cls));
    r.order.push_back(raw);
    r.byName.emplace(raw->name_, raw);
    if (type) r.byType[*type] = raw;
    return raw;
}

bool Class::unregisterClass(std::string_view name) {
    auto& r = registry();
    std::unique_lock lock(r.mutex);
    auto it = r.byName.find(name);
    if (it == r.byName.end()) return false;
    Class* cls = it->second;
    r.byName.erase(it);
    r.order.erase(std::remove(r.order.begin(), r.order.end(), cls), r.order.end());
    for (auto t = r.byType.begin(); t != r.byType.end();) {
        t = t->second == cls ? r.byType.erase(t) : std::next(t);
    }
    return true;
}

Class* Class::named(std::string_view name) {
    auto& r = registry();
    std::shared_lock lock(r.mutex);
    return lookupLocked(r, name);
}

Class* Class::ofTypeIndex(std::type_index type) {
    auto& r = registry();
    std::shared_lock lock(r.mutex);
    auto it = r.byType.find(type);
    return it == r.byType.end() ? nullptr : it->second;
}

Class* Class::of(const Object& object) { return object.objectClass(); }

std::vector<Class*> Class::allClasses() {
    auto& r = registry();
    std::shared_lock lock(r.mutex);
    return r.order;
}

Class* Class::superclass() const {
    if (superName_.empty()) return nullptr;
    return named(superName_);
}

bool Class::isSubclassOf(const Class* other) const {
    if (!other) return false;
    auto& r = registry();
    std::shared_lock lock(r.mutex);
    const Class* c = this;
    for (int depth = 0; c && depth < kMaxDepth; ++depth) {
        if (c == other) return true;
        c = c->superName_.empty() ? nullptr : lookupLocked(r, c->superName_);
    }
    return false;
}

std::vector<std::string> Class::protocols() const {
    std::shared_lock lock(registry().mutex);
    return protocols_;
}

void Class::addProtocol(std::string protocol) {
    Protocol::registerProtocol(protocol);
    std::unique_lock lock(registry().mutex);
    if (std::find(protocols_.begin(), protocols_.end(), protocol) == protocols_.end())
        protocols_.push_back(std::move(protocol));
}

bool Class::conformsToProtocol(std::string_view protocol) const {
    std::vector<std::string> listed;
    {
        auto& r = registry();
        std::shared_lock lock(r.mutex);
        const Class* c = this;
        for (int depth = 0; c && depth < kMaxDepth; ++depth) {
            listed.insert(listed.end(), c->protocols_.begin(), c->protocols_.end());
            c = c->superName_.empty() ? nullptr : lookupLocked(r, c->superName_);
        }
    }
    for (const auto& p : listed) {
        if (p == protocol) return true;
        if (const Protocol* proto = Protocol::named(p); proto && proto->conformsTo(protocol)) return true;
    }
    return false;
}

ClassFactory Class::factory() const {
    auto& r = registry();
    std::shared_lock lock(r.mutex);
    const Class* c = this;
    for (int depth = 0; c && depth < kMaxDepth; ++depth) {
        if (c->factory_) return c->factory_;
        c = c->superName_.empty() ? nullptr : lookupLocked(r, c->superName_);
    }
    return {};
}

bool Class::hasOwnFactory() const {
    std::shared_lock lock(registry().mutex);
    return static_cast<bool>(factory_);
}

ClassFactory Class::setFactory(ClassFactory factory) {
    std::unique_lock lock(registry().mutex);
    std::swap(factory_, factory);
    return factory;
}

namespace {
thread_local Class* tBeingCreated = nullptr;
}  // namespace

Class* Class::beingCreated() { return tBeingCreated; }

ObjectPtr Class::create() const {
    ClassFactory f = factory();
    if (!f) return nullptr;
    struct Creating {
        Class* const outer = tBeingCreated;
        explicit Creating(Class* cls) { tBeingCreated = cls; }
        ~Creating() { tBeingCreated = outer; }
    };
    ObjectPtr obj;
    {
        Creating creating(const_cast<Class*>(this));
        obj = f();
    }
    if (obj) {
        // A superclass factory made it, but the object is of this class.
        obj->class_ = const_cast<Class*>(this);
    }
    return obj;
}

bool Class::respondsToClassOperation(std::string_view name) const {
    auto& r = registry();
    std::shared_lock lock(r.mutex);
    const Class* c = this;
    for (int depth = 0; c && depth < kMaxDepth; ++depth) {
        for (const auto& op : c->operations_)
            if (op.first == name) return true;
        c = c->superName_.empty() ? nullptr : lookupLocked(r, c->superName_);
    }
    return false;
}

bool Class::hasOwnClassOperation(std::string_view name) const {
    std::shared_lock lock(registry().mutex);
    return std::any_of(operations_.begin(), operations_.end(), [&](const auto& op) { return op.first == name; });
}

std::vector<std::string> Class::ownClassOperationNames() const {
    std::shared_lock lock(registry().mutex);
    std::vector<std::string> names;
    names.reserve(operations_.size());
    for (const auto& op : operations_) names.push_back(op.first);
    return names;
}

void Class::setClassOperation(std::string name, ClassOperation op) {
    ClassOperation old;
    {
        std::unique_lock lock(registry().mutex);
        for (auto& existing : operations_) {
            if (existing.first == name) {
                old = std::move(existing.second);
                existing.second = std::move(op);
                return;
            }
        }
        operations_.emplace_back(std::move(name), std::move(op));
    }
}

std::optional<std::any> Class::callClassOperation(std::string_view name, const std::vector<std::any>& args) const {
    ClassOperation op;
    {
        auto& r = registry();
        std::shared_lock lock(r.mutex);
        const Class* c = this;
        for (int depth = 0; c && !op && depth < kMaxDepth; ++depth) {
            for (const auto& candidate : c->operations_) {
                if (candidate.first == name) {
                    op = candidate.second;
                    break;
                }
            }
            c = c->superName_.empty() ? nullptr : lookupLocked(r, c->superName_);
        }
    }
    if (!op) return std::nullopt;
    return op(args);
}

}  // namespace platform

namespace platform {

bool Class::addInstanceOperation(std::string name, InstanceOperation op, bool replace) {
    InstanceOperation old;
    std::unique_lock lock(registry().mutex);
    for (auto& existing : instanceOperations_) {
        if (existing.first == name) {
            if (!replace) return false;
            old = std::move(existing.second);
            existing.second = std::move(op);
            lock.unlock();  // `old` dies outside the lock
            return true;
        }
    }
    instanceOperations_.emplace_back(std::move(name), std::move(op));
    return true;
}

bool Class::respondsToInstanceOperation(std::string_view name) const {
    auto& r = registry();
    std::shared_lock lock(r.mutex);
    const Class* c = this;
    for (int depth = 0; c && depth < kMaxDepth; ++depth) {
        for (const auto& op : c->instanceOperations_)
            if (op.first == name) return true;
        c = c->superName_.empty() ? nullptr : lookupLocked(r, c->superName_);
    }
    return false;
}

bool Class::hasOwnInstanceOperation(std::string_view name) const {
    std::shared_lock lock(registry().mutex);
    return std::any_of(instanceOperations_.begin(), instanceOperations_.end(),
                       [&](const auto& op) { return op.first == name; });
}

std::optional<std::any> Class::callInstanceOperation(Object& object, std::string_view name,
                                                     const std::vector<std::any>& args) {
    const Class* c = object.objectClass();
    InstanceOperation op;
    {
        auto& r = registry();
        std::shared_lock lock(r.mutex);
        for (int depth = 0; c && !op && depth < kMaxDepth; ++depth) {
            for (const auto& candidate : c->instanceOperations_) {
                if (candidate.first == name) {
                    op = candidate.second;
                    break;
                }
            }
            c = c->superName_.empty() ? nullptr : lookupLocked(r, c->superName_);
        }
    }
    if (!op) return std::nullopt;
    return op(object, args);
}

Class* Class::setClassOf(Object& object, Class* cls) {
    Class* previous = object.objectClass();
    object.class_ = cls;
    return previous;
}

}  // namespace platform
