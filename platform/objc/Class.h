#pragma once

#include "platform/objc/Object.h"
#include "platform/objc/Protocol.h"

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

namespace platform {

// A named class-level operation ("sharedInstance", a configuration getter, a
// property setter, ...). Arguments and result travel as std::any; an
// operation without a result returns an empty std::any.
using ClassOperation = std::function<std::any(const std::vector<std::any>& args)>;
using ClassFactory = std::function<ObjectPtr()>;
// A named instance-level operation, added to a class at run time; it gets
// the receiving object.
using InstanceOperation = std::function<std::any(Object& self, const std::vector<std::any>& args)>;

struct ClassSpec {
    std::string name = {};
    std::string superclass = {};  // name of the superclass; empty for a root class
    std::vector<std::string> protocols = {};
    std::vector<std::pair<std::string, ClassOperation>> operations = {};  // in the class's own order
    ClassFactory factory = {};  // empty: the class makes no instances (registerType fills it)
};

// A class handle of the registry. Handles stay valid for the life of the
// process, also after the class is unregistered (it is then no longer found
// by name). Every member is safe to call from any thread.
class Class {
public:
    const std::string& name() const { return name_; }

    // The registered class named as superclass, nullptr for a root class or
    // while the superclass is not registered (static initialisers of
    // different files run in no fixed order, so the name is resolved late).
    Class* superclass() const;
    // True for the class itself and for any class it derives from.
    bool isSubclassOf(const Class* other) const;

    // The protocol names the class itself lists.
    std::vector<std::string> protocols() const;
    // True when the class or a superclass lists the protocol or a
    // registered protocol adopting it.
    bool conformsToProtocol(std::string_view protocol) const;
    void addProtocol(std::string protocol);

    // Makes an instance with the class's factory (the nearest one up the
    // superclass chain); nullptr when there is none or it made nothing.
    ObjectPtr create() const;
    template <class T>
    std::shared_ptr<T> createAs() const {
        return std::dynamic_pointer_cast<T>(create());
    }
    ClassFactory factory() const;  // the nearest factory up the chain
    // The class whose create() runs the factory now on this thread (the
    // innermost one when creations nest); nullptr when a factory is called
    // directly. Lets a factory shared down the chain know what it makes.
    static Class* beingCreated();
    bool hasOwnFactory() const;
    // Replaces the class's own factory and returns the previous one.
    ClassFactory setFactory(ClassFactory factory);

    // Class-level operations. Lookups search the class, then its
    // superclasses; the "own" forms look at the class alone.
    bool respondsToClassOperation(std::string_view name) const;
    bool hasOwnClassOperation(std::string_view name) const;
    std::vector<std::string> ownClassOperationNames() const;  // in the class's order
    // Adds an operation, or replaces one of the same name in its place.
    void setClassOperation(std::string name, ClassOperation op);
    // Runs the operation; std::nullopt when neither the class nor a
    // superclass has it. The registry's lock is not held while it runs.
    std::optional<std::any> callClassOperation(std::string_view name, const std::vector<std::any>& args = {}) const;
    template <class T>
    std::optional<T> callClassOperationAs(std::string_view name, const std::vector<std::any>& args = {}) const {
        auto r = callClassOperation(name, args);
        if (!r) return std::nullopt;
        if (auto* v = std::any_cast<T>(&*r)) return *v;
        return std::nullopt;
    }

    // Instance-level operations, looked up from the class up its chain the
    // same way. A class's own operation of a name keeps its first
    // implementation unless `replace` is set; false when one was kept.
    bool addInstanceOperation(std::string name, InstanceOperation op, bool replace = false);
    bool respondsToInstanceOperation(std::string_view name) const;
    bool hasOwnInstanceOperation(std::string_view name) const;
    // Runs the operation of the object's class (Class::of) on it.
    static std::optional<std::any> callInstanceOperation(Object& object, std::string_view name,
                                                         const std::vector<std::any>& args = {});

    // Switches the class an object answers to (a per-object subclass, for
    // example); returns the previous one.
    static Class* setClassOf(Object& object, Class* cls);

    // Registry. registerClass refuses (nullptr) a name already registered.
    static Class* registerClass(ClassSpec spec, std::optional<std::type_index> type = std::nullopt);
    template <class T>
    static Class* registerType(ClassSpec spec) {
        static_assert(std::is_base_of_v<Object, T>, "registered types derive from platform::Object");
        if constexpr (std::is_default_constructible_v<T>) {
            if (!spec.factory) spec.factory = [] { return std::static_pointer_cast<Object>(std::make_shared<T>()); };
        }
        return registerClass(std::move(spec), std::type_index(typeid(T)));
    }
    // Takes the name out of the registry (a class disposed of at run time).
    static bool unregisterClass(std::string_view name);
    static Class* named(std::string_view name);
    static Class* of(const Object& object);
    template <class T>
    static Class* ofType() {
        return ofTypeIndex(std::type_index(typeid(T)));
    }
    static Class* ofTypeIndex(std::type_index type);
    // Registered classes in registration order.
    static std::vector<Class*> allClasses();

    explicit Class(ClassSpec spec);

private:
    const std::string name_;
    const std::string superName_;
    std::vector<std::string> protocols_;                                         // guarded by the registry lock
    std::vector<std::pair<std::string, ClassOperation>> operations_;             // guarded by the registry lock
    ClassFactory factory_;                                                       // guarded by the registry lock
    std::vector<std::pair<std::string, InstanceOperation>> instanceOperations_;  // guarded by the registry lock
};

}  // namespace platform

// Registers a C++ class derived from platform::Object from a static
// initialiser, in any library linked into the program:
//
//   ORVANE_REGISTER_CLASS(ATHLogger, .name = "ATHLogger", .protocols = {"IATHLoggerService"},
//                         .operations = {{"sharedInstance", [](auto&) -> std::any { ... }}});
//
// A registration in a static library only runs when its object file is
// linked: put it in the file that implements the class, and make sure that
// file is referenced (see ORVANE_LINK_ANCHOR in ImageSections.h) or the
// library is linked whole.
#define ORVANE_REGISTER_CLASS(Type, ...)                                                                  \
    [[maybe_unused]] static ::platform::Class* const ORVANE_OBJC_CONCAT(orvane_class_reg_, __COUNTER__) = \
        ::platform::Class::registerType<Type>(::platform::ClassSpec{__VA_ARGS__})
