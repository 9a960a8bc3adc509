#include "framework/registry/ATHInstanceHook.h"

#include <map>
#include <memory>

#include "platform/foundation/JsonFile.h"

namespace {

constexpr const char* kHookIdKey = "ath.hook.id";
constexpr const char* kDeallocHelperKey = "ath.hook.dealloc";
constexpr const char* kContextsKey = "ath.hook.contexts";

// Disposes of the generated class when the hooked object goes.
struct ATHAutoGenDeallocHelper {
    std::string autoGenClassName;
    ~ATHAutoGenDeallocHelper() { platform::Class::unregisterClass(autoGenClassName); }
};

using Contexts = std::shared_ptr<std::map<std::string, std::any>>;

template <class T>
std::optional<T> associated(const platform::Object& object, const char* key) {
    std::any v = object.associatedValue(key);
    if (auto* p = std::any_cast<T>(&v)) return *p;
    return std::nullopt;
}

bool isGenerated(const platform::Class* cls) { return cls && cls->name().rfind(kATHAutoGenClassPrefix, 0) == 0; }

// The object's own class: the generated subclass it answers to, made (or
// found again, after an unhook) and switched to on first use.
platform::Class* ownClass(platform::Object& object) {
    platform::Class* current = object.objectClass();
    if (isGenerated(current)) return current;
    if (!current) return nullptr;
    auto id = associated<std::string>(object, kHookIdKey);
    if (!id) {
        id = platform::makeUuidString();
        object.setAssociatedValue(kHookIdKey, *id);
    }
    const std::string generated = std::string(kATHAutoGenClassPrefix) + current->name() + "_" + *id;
    platform::Class* cls = platform::Class::named(generated);
    if (!cls) {
        platform::ClassSpec spec;
        spec.name = generated;
        spec.superclass = current->name();
        cls = platform::Class::registerClass(std::move(spec));
        if (!cls) return nullptr;
        auto helper = std::make_shared<ATHAutoGenDeallocHelper>();
        helper->autoGenClassName = generated;
        object.setAssociatedValue(kDeallocHelperKey, helper);
    }
    platform::Class::setClassOf(object, cls);
    return cls;
}

void storeContext(platform::Object& object, const std::string& name, const std::optional<std::any>& context) {
    if (!context) return;
    auto contexts = associated<Contexts>(object, kContextsKey).value_or(nullptr);
    if (!contexts) {
        contexts = std::make_shared<std::map<std::string, std::any>>();
        object.setAssociatedValue(kContextsKey, contexts);
    }
    (*contexts)[name] = *context;
}

}  // namespace

bool ath_hooked(const platform::Object& object) { return isGenerated(object.objectClass()); }

platform::Class* ath_currentClass(const platform::Object& object) { return object.objectClass(); }

bool ath_hookSelector(platform::Object& object, const std::string& name, platform::InstanceOperation impl,
                      std::optional<std::any> context) {
    platform::Class* cls = ownClass(object);
    if (!cls) return false;
    cls->addInstanceOperation(name, std::move(impl));  // a name already added keeps its first one
    storeContext(object, name, context);
    return true;
}

bool ath_hookSelector(platform::Object& object, const std::string& name, platform::ClassOperation impl,
                      std::optional<std::any> context) {
    platform::Class* cls = ownClass(object);
    if (!cls) return false;
    if (!cls->hasOwnClassOperation(name)) cls->setClassOperation(name, std::move(impl));
    storeContext(object, name, context);
    return true;
}

std::optional<std::any> ath_contextForSelector(const platform::Object& object, const std::string& name) {
    auto contexts = associated<Contexts>(object, kContextsKey).value_or(nullptr);
    if (!contexts) return std::nullopt;
    auto it = contexts->find(name);
    if (it == contexts->end()) return std::nullopt;
    return it->second;
}

bool ath_isSelectorAlreadyHooked(const platform::Object& object, const std::string& name) {
    if (!ath_hooked(object)) return false;
    platform::Class* cls = object.objectClass();
    return cls && (cls->hasOwnInstanceOperation(name) || cls->hasOwnClassOperation(name));
}

void ath_unhookAll(platform::Object& object) {
    if (!ath_hooked(object)) return;
    object.setAssociatedValue(kContextsKey, std::any());
    platform::Class::setClassOf(object, object.objectClass()->superclass());
}

std::optional<std::any> ath_perform(const platform::Object& object, const std::string& name,
                                    const std::vector<std::any>& args) {
    platform::Class* cls = object.objectClass();
    if (!cls) return std::nullopt;
    return cls->callClassOperation(name, args);
}
