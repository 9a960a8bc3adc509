#include "framework/registry/ATHInstanceHook.h"

#include <map>
#include <memory>

#include "platform/foundation/JsonFile.h"

namespace {

constexpr const char* kHookIdKey = "ath.hook.id";
constexpr const char* kHookClassKey = "ath.hook.class";  // generated class name while hooked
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

platform::Class* ownClass(platform::Object& object) {
    if (auto name = associated<std::string>(object, kHookClassKey)) return platform::Class::named(*name);
    platform::Class* original = object.objectClass();
    if (!original) return nullptr;
    auto id = associated<std::string>(object, kHookIdKey);
    if (!id) {
        id = platform::makeUuidString();
        object.setAssociatedValue(kHookIdKey, *id);
    }
    const std::string generated = std::string(kATHAutoGenClassPrefix) + original->name() + "_" + *id;
    if (!platform::Class::named(generated)) {
        platform::ClassSpec spec;
        spec.name = generated;
        spec.superclass = original->name();
        if (!platform::Class::registerClass(std::move(spec))) return nullptr;
        auto helper = std::make_shared<ATHAutoGenDeallocHelper>();
        helper->autoGenClassName = generated;
        object.setAssociatedValue(kDeallocHelperKey, helper);
    }
    object.setAssociatedValue(kHookClassKey, generated);
    return platform::Class::named(generated);
}

}  // namespace

bool ath_hooked(const platform::Object& object) {
    auto name = associated<std::string>(object, kHookClassKey);
    return name && name->rfind(kATHAutoGenClassPrefix, 0) == 0;
}

platform::Class* ath_currentClass(const platform::Object& object) {
    if (auto name = associated<std::string>(object, kHookClassKey))
        if (auto* cls = platform::Class::named(*name)) return cls;
    return object.objectClass();
}

bool ath_hookSelector(platform::Object& object, const std::string& name, platform::ClassOperation impl,
                      std::optional<std::any> context) {
    platform::Class* cls = ownClass(object);
    if (!cls) return false;
    if (!cls->hasOwnClassOperation(name)) cls->setClassOperation(name, std::move(impl));
    if (context) {
        auto contexts = associated<Contexts>(object, kContextsKey).value_or(nullptr);
        if (!contexts) {
            contexts = std::make_shared<std::map<std::string, std::any>>();
            object.setAssociatedValue(kContextsKey, contexts);
        }
        (*contexts)[name] = *context;
    }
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
    platform::Class* cls = ath_currentClass(object);
    return cls && cls->hasOwnClassOperation(name);
}

void ath_unhookAll(platform::Object& object) {
    if (!ath_hooked(object)) return;
    object.setAssociatedValue(kContextsKey, std::any());
    object.setAssociatedValue(kHookClassKey, std::any());
}

std::optional<std::any> ath_perform(const platform::Object& object, const std::string& name,
                                    const std::vector<std::any>& args) {
    platform::Class* cls = ath_currentClass(object);
    if (!cls) return std::nullopt;
    return cls->callClassOperation(name, args);
}
