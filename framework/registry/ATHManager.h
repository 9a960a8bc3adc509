#pragma once

#include <any>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/objc/Class.h"
#include "platform/objc/ImageSections.h"
#include "platform/objc/Object.h"

// Section names read from every loaded image.
inline constexpr const char* kATHBridgeServSection = "ATHBridgeServ";
inline constexpr const char* kATHBridgeMidSection = "ATHBridgeMid";
inline constexpr const char* kATHAutoBindsSection = "ATHAutoBinds";

// Declares a service ("Impl#Protocol" or "Impl#Protocol#getter") or a
// middleware ("Impl#Protocol") in the image being built.
#define ATH_EXPORT_SERVICE(text) ORVANE_SECTION_ENTRY(ATHBridgeServ, text)
#define ATH_EXPORT_MIDWARE(text) ORVANE_SECTION_ENTRY(ATHBridgeMid, text)
#define ATH_EXPORT_AUTOBIND(text) ORVANE_SECTION_ENTRY(ATHAutoBinds, text)

// Raised while the sections of an image are read, for declarations that
// cannot both hold (a protocol exported twice, an impossible auto-binding).
class ATHLoaderError : public std::runtime_error {
public:
    explicit ATHLoaderError(const std::string& reason) : std::runtime_error(reason) {}
    static constexpr const char* kName = "ATHLoader Error";
};

// A class that serves a protocol; the lookup returns the class itself, or
// what its class-level getter returns.
class ATHService {
public:
    ATHService(const std::string& className, std::string protocol, std::string getter);
    // Resolved at creation; looked up again while still unknown, because
    // static initialisers register classes in no fixed order.
    platform::Class* resolvedClass();
    std::string className;
    platform::Class* serviceClass = nullptr;  // null when no class has that name
    std::string serviceName;                  // the protocol name
    std::string getService;                   // empty: none
};

// A protocol bound to an implementation class, with its instance once made.
class ATHProtoImplWrapper {
public:
    ATHProtoImplWrapper(const std::string& className, std::string protocol);
    ATHProtoImplWrapper(platform::Class* cls, std::string protocol);
    platform::Class* resolvedClass();
    std::string className;
    platform::Class* implClass = nullptr;
    std::string implName;
    platform::ObjectPtr implInstance;  // guarded by the manager's lock
};

// New instances of propClass are handed to targetClass's class operation
// "set" + propName.
class ATHAutoBind {
public:
    // Throws ATHLoaderError when the classes or the target's getter are missing.
    ATHAutoBind(std::string propName, std::string propClassName, std::string targetClassName);
    std::string propName, propClassName, targetClassName;
    platform::Class* propClass = nullptr;
    platform::Class* targetClass = nullptr;
    const std::string& setter();

private:
    std::string setter_;
};

class ATHManager {
public:
    static ATHManager& sharedInstance();

    static bool inited();
    static void addComponent(platform::ObjectPtr component, const std::string& name);
    static std::optional<std::vector<platform::ObjectPtr>> allComponents();
    static platform::ObjectPtr componentForName(const std::string& name);
    // Takes the component kept under `name` out of the registry and out of
    // the wrappers of its class, so that the next one added under that name
    // is kept; answers it (null when none was kept). Only for a process that
    // ends its services and starts them again; a running application keeps
    // its components for ever.
    static platform::ObjectPtr removeComponent(const std::string& name);
    static void addService(std::shared_ptr<ATHService> service);
    static std::shared_ptr<ATHService> serviceFor(const std::string& protocol);
    static void addMidwareWrapper(std::shared_ptr<ATHProtoImplWrapper> wrapper);
    static std::shared_ptr<ATHProtoImplWrapper> midwareWrapperFor(const std::string& protocol);
    static void addComponentWrapper(std::shared_ptr<ATHProtoImplWrapper> wrapper);
    static std::shared_ptr<ATHProtoImplWrapper> componentWrapperFor(const std::string& protocol);
    static void addBinding(std::shared_ptr<ATHAutoBind> binding);
    static void processBindings();

    // Guards the components, component wrappers and their class index,
    // which the context fills from its queues. Services, middleware and
    // bindings are written only while images are read and are looked up
    // without it.
    std::recursive_mutex& lock() { return mutex_; }

private:
    std::recursive_mutex mutex_;
    std::vector<std::pair<std::string, platform::ObjectPtr>> components_;  // in insertion order
    bool componentsCreated_ = false;
    std::map<std::string, std::shared_ptr<ATHService>> services_;
    std::map<std::string, std::shared_ptr<ATHProtoImplWrapper>> midwares_;
    std::map<std::string, std::vector<std::shared_ptr<ATHAutoBind>>> bindings_;
    std::map<std::string, std::shared_ptr<ATHProtoImplWrapper>> componentWrappers_;
    std::map<std::string, std::vector<std::shared_ptr<ATHProtoImplWrapper>>> classIndexedComponentWrappers_;
};

// Component classes by component name, in registration order.
std::vector<std::pair<std::string, platform::Class*>>& ATHComponentClasses();
platform::Class* ATHComponentClassNamed(const std::string& name);
// Registers a component class under its class operation "componentName".
void ATHRegisterComponent(platform::Class* componentClass);

// Entries of one section of one image, in section order.
std::vector<std::string> ATHReadSectionData(const char* section, const platform::LoadedImage& image);
// Each entry split at "#".
void ATHBreakupSectionData(const char* section, const platform::LoadedImage& image,
                           const std::function<void(const std::vector<std::string>&)>& handler);
// Registers the three kinds of entries of one list each (what the image
// hook does for one image). Throws ATHLoaderError.
void ATHRegisterSectionEntries(const std::vector<std::string>& services, const std::vector<std::string>& midwares,
                               const std::vector<std::string>& autoBinds);
// The image hook: reads one image's sections.
void ath_onloaded(const platform::LoadedImage& image);
// Installs the hook (done by a static initialiser of this library; calling
// it again does nothing).
void initProphet();
