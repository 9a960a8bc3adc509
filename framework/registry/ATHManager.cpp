#include "framework/registry/ATHManager.h"

#include <algorithm>
#include <cstdlib>

#include "platform/syslog/SystemLog.h"

ORVANE_LINK_ANCHOR(ath_registry);

ATHService::ATHService(const std::string& className, std::string protocol, std::string getter)
    : className(className),
      serviceClass(platform::Class::named(className)),
      serviceName(std::move(protocol)),
      getService(std::move(getter)) {}

platform::Class* ATHService::resolvedClass() {
    if (!serviceClass) serviceClass = platform::Class::named(className);
    return serviceClass;
}

platform::Class* ATHProtoImplWrapper::resolvedClass() {
    if (!implClass) implClass = platform::Class::named(className);
    return implClass;
}

ATHProtoImplWrapper::ATHProtoImplWrapper(const std::string& className, std::string protocol)
    : className(className), implClass(platform::Class::named(className)), implName(std::move(protocol)) {}

ATHProtoImplWrapper::ATHProtoImplWrapper(platform::Class* cls, std::string protocol)
    : className(cls ? cls->name() : std::string()), implClass(cls), implName(std::move(protocol)) {}

ATHAutoBind::ATHAutoBind(std::string prop, std::string propClassName_, std::string targetClassName_)
    : propName(std::move(prop)),
      propClassName(std::move(propClassName_)),
      targetClassName(std::move(targetClassName_)) {
    propClass = platform::Class::named(propClassName);
    if (!propClass) throw ATHLoaderError("AutoBind [" + propClassName + "] property class not found!");
    targetClass = platform::Class::named(targetClassName);
    if (!targetClass)
        throw ATHLoaderError("AutoBind [" + targetClassName +
                             "] target class not found! Please makesure File name is equal to Class name");
    if (!targetClass->respondsToClassOperation(propName))
        throw ATHLoaderError("AutoBind [" + targetClassName + "] target class not respondsToSelector[" + propName +
                             "]! Please makesure File name is equal to Class name");
}

const std::string& ATHAutoBind::setter() {
    if (setter_.empty()) setter_ = "set" + propName;  // the name as it is, not capitalised
    return setter_;
}

ATHManager& ATHManager::sharedInstance() {
    static auto* manager = new ATHManager;
    return *manager;
}

bool ATHManager::inited() {
    auto& m = sharedInstance();
    return !m.services_.empty();
}

void ATHManager::addComponent(platform::ObjectPtr component, const std::string& name) {
    auto& m = sharedInstance();
    std::lock_guard<std::recursive_mutex> lock(m.mutex_);
    for (const auto& entry : m.components_)
        if (entry.first == name) return;  // the first instance stays
    m.components_.emplace_back(name, component);
    m.componentsCreated_ = true;
    platform::Class* cls = component ? component->objectClass() : nullptr;
    if (!cls) return;
    auto it = m.classIndexedComponentWrappers_.find(cls->name());
    if (it == m.classIndexedComponentWrappers_.end()) return;
    for (auto& wrapper : it->second) wrapper->implInstance = component;
}

std::optional<std::vector<platform::ObjectPtr>> ATHManager::allComponents() {
    auto& m = sharedInstance();
    std::lock_guard<std::recursive_mutex> lock(m.mutex_);
    if (!m.componentsCreated_) return std::nullopt;
    std::vector<platform::ObjectPtr> out;
    for (const auto& entry : m.components_) out.push_back(entry.second);
    return out;
}

platform::ObjectPtr ATHManager::componentForName(const std::string& name) {
    auto& m = sharedInstance();
    std::lock_guard<std::recursive_mutex> lock(m.mutex_);
    for (const auto& entry : m.components_)
        if (entry.first == name) return entry.second;
    return nullptr;
}

platform::ObjectPtr ATHManager::removeComponent(const std::string& name) {
    auto& m = sharedInstance();
    std::lock_guard<std::recursive_mutex> lock(m.mutex_);
    auto it = std::find_if(m.components_.begin(), m.components_.end(),
                           [&](const auto& entry) { return entry.first == name; });
    if (it == m.components_.end()) return nullptr;
    platform::ObjectPtr component = std::move(it->second);
    m.components_.erase(it);
    for (auto& [className, wrappers] : m.classIndexedComponentWrappers_)
        for (auto& wrapper : wrappers)
            if (wrapper->implInstance == component) wrapper->implInstance = nullptr;
    return component;  // released by the caller, outside the lock: its destructor may look the registry up
}

void ATHManager::addService(std::shared_ptr<ATHService> service) {
    auto& m = sharedInstance();
    m.services_[service->serviceName] = std::move(service);
}

std::shared_ptr<ATHService> ATHManager::serviceFor(const std::string& protocol) {
    auto& m = sharedInstance();
    auto it = m.services_.find(protocol);
    return it == m.services_.end() ? nullptr : it->second;
}

void ATHManager::addMidwareWrapper(std::shared_ptr<ATHProtoImplWrapper> wrapper) {
    auto& m = sharedInstance();
    m.midwares_[wrapper->implName] = std::move(wrapper);
}

std::shared_ptr<ATHProtoImplWrapper> ATHManager::midwareWrapperFor(const std::string& protocol) {
    auto& m = sharedInstance();
    auto it = m.midwares_.find(protocol);
    return it == m.midwares_.end() ? nullptr : it->second;
}

void ATHManager::addComponentWrapper(std::shared_ptr<ATHProtoImplWrapper> wrapper) {
    auto& m = sharedInstance();
    std::lock_guard<std::recursive_mutex> lock(m.mutex_);
    const std::string className = wrapper->implClass ? wrapper->implClass->name() : std::string();
    auto& list = m.classIndexedComponentWrappers_[className];
    for (const auto& entry : m.components_) {
        platform::Class* cls = entry.second ? entry.second->objectClass() : nullptr;
        if (cls && wrapper->implClass && cls->isSubclassOf(wrapper->implClass)) {
            wrapper->implInstance = entry.second;
            break;
        }
    }
    list.push_back(wrapper);
    m.componentWrappers_[wrapper->implName] = wrapper;
}

std::shared_ptr<ATHProtoImplWrapper> ATHManager::componentWrapperFor(const std::string& protocol) {
    auto& m = sharedInstance();
    std::lock_guard<std::recursive_mutex> lock(m.mutex_);
    auto it = m.componentWrappers_.find(protocol);
    return it == m.componentWrappers_.end() ? nullptr : it->second;
}

void ATHManager::addBinding(std::shared_ptr<ATHAutoBind> binding) {
    auto& m = sharedInstance();
    m.bindings_[binding->propClassName].push_back(std::move(binding));
}

void ATHManager::processBindings() {
    auto& m = sharedInstance();
    std::vector<platform::Class*> classes;
    for (const auto& [name, list] : m.bindings_)
        if (!list.empty() && list.front()->propClass) classes.push_back(list.front()->propClass);
    for (platform::Class* cls : classes) {
        // Installed once per class: the original factory stays reachable as
        // the class operation "alloc_ath".
        if (cls->hasOwnClassOperation("alloc_ath")) continue;
        platform::ClassFactory original = cls->factory();
        if (!original) continue;
        cls->setClassOperation("alloc_ath",
                               [original](const std::vector<std::any>&) -> std::any { return original(); });
        const std::string className = cls->name();
        cls->setFactory([original, className]() -> platform::ObjectPtr {
            // A subclass without a factory of its own allocates through this
            // one; its instances are bound only under its own name.
            platform::Class* made = platform::Class::beingCreated();
            const std::string madeName = made ? made->name() : className;
            platform::ObjectPtr instance = original();
            if (!instance) return instance;
            std::vector<std::shared_ptr<ATHAutoBind>> list;
            auto& mgr = ATHManager::sharedInstance();
            if (auto it = mgr.bindings_.find(madeName); it != mgr.bindings_.end()) list = it->second;
            for (auto& binding : list) {
                if (binding->targetClass && binding->targetClass->respondsToClassOperation(binding->setter()))
                    binding->targetClass->callClassOperation(binding->setter(), {instance});
            }
            return instance;
        });
    }
}

std::vector<std::pair<std::string, platform::Class*>>& ATHComponentClasses() {
    static auto* table = new std::vector<std::pair<std::string, platform::Class*>>;
    return *table;
}

platform::Class* ATHComponentClassNamed(const std::string& name) {
    for (const auto& [n, cls] : ATHComponentClasses())
        if (n == name) return cls;
    return nullptr;
}

void ATHRegisterComponent(platform::Class* componentClass) {
    if (!componentClass) return;
    auto name = componentClass->callClassOperationAs<std::string>("componentName");
    if (!name || name->empty())
        platform::systemLog(platform::SystemLogLevel::Warning, "ATH", "component must provide a name");
    if (!name) return;
    auto& table = ATHComponentClasses();
    for (auto& entry : table) {
        if (entry.first == *name) {
            entry.second = componentClass;  // a later class replaces the earlier one
            return;
        }
    }
    table.emplace_back(*name, componentClass);
}

std::vector<std::string> ATHReadSectionData(const char* section, const platform::LoadedImage& image) {
    return platform::readImageSection(image, section).strings;
}

void ATHBreakupSectionData(const char* section, const platform::LoadedImage& image,
                           const std::function<void(const std::vector<std::string>&)>& handler) {
    for (const auto& entry : ATHReadSectionData(section, image)) handler(platform::splitSectionEntry(entry));
}

void ATHRegisterSectionEntries(const std::vector<std::string>& services, const std::vector<std::string>& midwares,
                               const std::vector<std::string>& autoBinds) {
    for (const auto& entry : services) {
        if (!platform::isValidUtf8(entry)) continue;
        const auto parts = platform::splitSectionEntry(entry);
        if (parts.size() < 2) continue;
        if (ATHManager::serviceFor(parts[1]))
            throw ATHLoaderError("Service [" + parts[1] + "] should only be export once!");
        if (parts.size() == 2)
            ATHManager::addService(std::make_shared<ATHService>(parts[0], parts[1], ""));
        else if (parts.size() == 3)
            ATHManager::addService(std::make_shared<ATHService>(parts[0], parts[1], parts[2]));
    }
    for (const auto& entry : midwares) {
        if (!platform::isValidUtf8(entry)) continue;
        const auto parts = platform::splitSectionEntry(entry);
        if (parts.size() < 2) continue;
        ATHManager::addMidwareWrapper(std::make_shared<ATHProtoImplWrapper>(parts[0], parts[1]));
    }
    if (autoBinds.empty()) return;
    for (const auto& entry : autoBinds) {
        if (!platform::isValidUtf8(entry)) continue;
        const auto parts = platform::splitSectionEntry(entry);
        if (parts.size() < 3) continue;
        std::string last = parts[2];
        if (auto slash = last.rfind('/'); slash != std::string::npos) last = last.substr(slash + 1);
        if (auto dot = last.find('.'); dot != std::string::npos) last = last.substr(0, dot);
        ATHManager::addBinding(std::make_shared<ATHAutoBind>(parts[0], parts[1], last));
    }
    ATHManager::processBindings();
}

void ath_onloaded(const platform::LoadedImage& image) {
    ATHRegisterSectionEntries(ATHReadSectionData(kATHBridgeServSection, image),
                              ATHReadSectionData(kATHBridgeMidSection, image),
                              ATHReadSectionData(kATHAutoBindsSection, image));
}

void initProphet() {
    static std::once_flag once;
    std::call_once(once, [] {
        platform::addImageLoadHook([](const platform::LoadedImage& image) {
            try {
                ath_onloaded(image);
            } catch (const ATHLoaderError& e) {
                // Contradictory declarations in the program itself: start-up
                // cannot go on with an ambiguous registry.
                platform::systemLog(platform::SystemLogLevel::Critical, "ATH", "%s: %s", ATHLoaderError::kName,
                                    e.what());
                std::abort();
            }
        });
    });
}

namespace {
// Reads the sections of every image before main runs.
[[maybe_unused]] const bool gProphetInstalled = [] {
    initProphet();
    return true;
}();
}  // namespace
