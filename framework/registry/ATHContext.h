#pragma once

#include <any>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "framework/registry/ATHManager.h"
#include "platform/dispatch/DispatchQueue.h"

class ATHContext;

// Component classes are platform classes with the class operations
// "componentName" (std::string), "loadType" (int) and optionally
// "loadPriority" (unsigned); their instances implement ATHComponent.
// A component declares a middleware's configuration with a class operation
// "__ath_midwareConfigurationFor<Protocol>" returning nlohmann::json (null:
// no configuration).
class ATHComponent {
public:
    virtual ~ATHComponent() = default;
    virtual void initWithContext(ATHContext* context) = 0;
};

// Middleware instances implement this.
class ATHMidware {
public:
    virtual ~ATHMidware() = default;
    virtual void initWithContext(ATHContext* context, const nlohmann::json& configuration) = 0;
};

enum ATHComponentLoadType : int { ATHLoadOnDemand = 0, ATHLoadAtInit = 1, ATHLoadAfterLaunch = 2 };

inline constexpr const char* kATHComponentWillLoad = "com.ath.componentwillload";
inline constexpr const char* kATHComponentDidLoad = "com.ath.componentdidload";
inline constexpr const char* kATHMidwareWillLoad = "com.ath.midwarewillload";
inline constexpr const char* kATHMidwareDidLoad = "com.ath.midwaredidload";
inline constexpr const char* kATHComponentNameKey = "com.ath.componentnamekey";
inline constexpr const char* kATHMidwareNameKey = "com.ath.midwarenamekey";
inline constexpr const char* kATHApplicationDidFinishLaunching = "NSApplicationDidFinishLaunchingNotification";

class ATHInvocationProxy;

class ATHInvocationProxyDelegate {
public:
    virtual ~ATHInvocationProxyDelegate() = default;
    virtual void proxyDidReady(const std::shared_ptr<ATHInvocationProxy>& proxy) = 0;
};

// Stands in for a component that may not exist yet: records the first call
// made to it and replays it on the component once there is one.
class ATHInvocationProxy : public std::enable_shared_from_this<ATHInvocationProxy> {
public:
    using Call = std::function<void(const platform::ObjectPtr& target)>;

    std::string protoName;
    platform::Class* implClass = nullptr;
    std::weak_ptr<ATHInvocationProxyDelegate> delegate;
    std::shared_ptr<ATHProtoImplWrapper> context;
    bool onMain = false;

    // Records the call when none is recorded yet (later ones are dropped)
    // and tells the delegate; returns at once.
    void invoke(Call call);
    bool hasInvocation() const;
    void executeWithTarget(const platform::ObjectPtr& target);

private:
    mutable std::mutex mutex_;
    Call invocation_;
};

// Creates components when their load type asks for it, middlewares once
// with their component's configuration, and resolves both by protocol.
class ATHContext : public ATHInvocationProxyDelegate, public std::enable_shared_from_this<ATHContext> {
public:
    static std::shared_ptr<ATHContext> sharedInstance();
    static void initWithLaunchOptions(const nlohmann::json& options);

    // The registered service: the getter's result, or the class itself
    // (platform::Class*); an empty std::any when the protocol has none.
    static std::any serviceForProtocol(const std::string& protocol);
    // Typed form: a class that is its own service answers the class
    // operation "classObject" with its service object.
    template <class T>
    static std::shared_ptr<T> serviceForProtocolAs(const std::string& protocol) {
        std::any v = serviceForProtocol(protocol);
        if (auto* cls = std::any_cast<platform::Class*>(&v)) {
            if (!*cls) return nullptr;
            auto obj = (*cls)->callClassOperationAs<std::shared_ptr<T>>("classObject");
            return obj ? *obj : nullptr;
        }
        if (auto* p = std::any_cast<std::shared_ptr<T>>(&v)) return *p;
        return nullptr;
    }
    static platform::ObjectPtr midwareForProtocol(const std::string& protocol);
    static platform::ObjectPtr initMidwareForProtocol(const std::string& protocol, const nlohmann::json& config);
    // Test seam: puts `instance` in place of the protocol's middleware (null
    // forgets it, so that initMidwareForProtocol or the next component that
    // configures it makes a new one). False when the protocol has no
    // middleware entry. The application never calls it: its middlewares
    // live as long as the process.
    static bool _replaceMidwareForProtocol(const std::string& protocol, platform::ObjectPtr instance);
    // The other half of ending the services in a process that starts them
    // again (the tests, the meeting bot): forgets the component of that
    // name, so that the next initWithLaunchOptions creates it again with the
    // middlewares then present. False when none was created.
    static bool _forgetComponent(const std::string& name);
    // With sync: the instance (creating a load-type-0 component now), or
    // null. Without: an invocation proxy (std::shared_ptr<ATHInvocationProxy>).
    static std::any componentExecutorFor(const std::string& protocol, bool sync);
    static bool _isInMainQueue();

    void setGlobalValue(const nlohmann::json& value, const std::string& key);
    nlohmann::json globalDictionary();
    nlohmann::json launchOptions();
    std::vector<platform::ObjectPtr> components();

    void onInit();
    void onDelayInit();
    platform::ObjectPtr _createComponent(platform::Class* cls, bool refresh = true);
    void proxyDidReady(const std::shared_ptr<ATHInvocationProxy>& proxy) override;

    static std::shared_ptr<platform::DispatchQueue> eventQueue();

    ATHContext();

private:
    static void onEventQueueSync(const std::function<void()>& work);
    void _initMidwaresForComponent(platform::Class* cls);
    static platform::ObjectPtr _initMidwareForProtocol(const std::string& protocol, const nlohmann::json& config,
                                                       const std::string& componentName);
    void _flushDelayedEventsAndInvocationsForComponents(const std::vector<std::string>& names);
    void _delayInvocation(const std::shared_ptr<ATHInvocationProxy>& proxy, const std::string& name);
    static std::shared_ptr<ATHProtoImplWrapper> _setupProtocolWrapperForProtocol(const std::string& protocol);
    void refreshComponents();

    std::mutex mutex_;
    std::vector<platform::ObjectPtr> components_;
    nlohmann::json globalDictionary_;
    nlohmann::json launchOptions_;
    // Event queue only:
    std::vector<std::string> sortedComponentKeys_;
    std::map<std::string, std::vector<std::shared_ptr<ATHInvocationProxy>>> delayed_;
};
