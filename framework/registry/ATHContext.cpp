#include "framework/registry/ATHContext.h"

#include <algorithm>
#include <utility>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/objc/Protocol.h"

namespace {

platform::QueueSpecificKey<bool> GlobalConntextQueueIdentityKey;
constexpr const char* kMidwareConfigPrefix = "__ath_midwareConfigurationFor";

std::string reverseDomainPrefix() {
    const std::string id = platform::Bundle::bundleIdentifier();
    const auto dot = id.rfind('.');
    return dot == std::string::npos ? std::string() : id.substr(0, dot + 1);
}

int loadTypeOf(platform::Class* cls) {
    if (!cls) return -1;
    return cls->callClassOperationAs<int>("loadType").value_or(-1);
}

unsigned loadPriorityOf(platform::Class* cls) {
    if (!cls) return 0;
    return cls->callClassOperationAs<unsigned>("loadPriority").value_or(0);
}

std::string componentNameOf(platform::Class* cls) {
    if (!cls) return std::string();
    return cls->callClassOperationAs<std::string>("componentName").value_or(std::string());
}

void postNotification(const char* name, nlohmann::json userInfo) {
    platform::NotificationCenter::defaultCenter().post(name, std::move(userInfo));
}

}  // namespace

void ATHInvocationProxy::invoke(Call call) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (invocation_) return;  // only the first call is kept
        invocation_ = std::move(call);
    }
    if (auto d = delegate.lock()) d->proxyDidReady(shared_from_this());
}

bool ATHInvocationProxy::hasInvocation() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<bool>(invocation_);
}

void ATHInvocationProxy::executeWithTarget(const platform::ObjectPtr& target) {
    Call call;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        call = invocation_;
    }
    if (call) call(target);
}

std::shared_ptr<platform::DispatchQueue> ATHContext::eventQueue() {
    static auto* queue = [] {
        auto* q = new std::shared_ptr<platform::DispatchQueue>(
            platform::DispatchQueue::createSerial(reverseDomainPrefix() + "ath.event.dispatch"));
        (*q)->setSpecific<bool>(GlobalConntextQueueIdentityKey, true);
        return q;
    }();
    return *queue;
}

void ATHContext::onEventQueueSync(const std::function<void()>& work) {
    if (platform::DispatchQueue::getSpecific(GlobalConntextQueueIdentityKey).value_or(false)) {
        work();
    } else {
        eventQueue()->sync(work);
    }
}

ATHContext::ATHContext() : globalDictionary_(nullptr), launchOptions_(nullptr) {}

std::shared_ptr<ATHContext> ATHContext::sharedInstance() {
    static auto* instance = [] {
        auto* p = new std::shared_ptr<ATHContext>(std::make_shared<ATHContext>());
        std::weak_ptr<ATHContext> weak = *p;
        platform::NotificationCenter::defaultCenter().addObserver(kATHApplicationDidFinishLaunching,
                                                                  [weak](const platform::Notification&) {
                                                                      if (auto self = weak.lock()) self->onDelayInit();
                                                                  });
        return p;
    }();
    return *instance;
}

void ATHContext::initWithLaunchOptions(const nlohmann::json& options) {
    auto self = sharedInstance();
    {
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->launchOptions_ = options;
    }
    onEventQueueSync([self] { self->onInit(); });
}

std::any ATHContext::serviceForProtocol(const std::string& protocol) {
    auto service = ATHManager::serviceFor(protocol);
    if (!service) return {};
    platform::Class* cls = service->resolvedClass();
    if (!cls) return {};
    if (!service->getService.empty()) {
        auto result = cls->callClassOperation(service->getService);
        return result ? *result : std::any();
    }
    return cls;
}

platform::ObjectPtr ATHContext::midwareForProtocol(const std::string& protocol) {
    auto wrapper = ATHManager::midwareWrapperFor(protocol);
    if (!wrapper) return nullptr;
    std::lock_guard<std::recursive_mutex> lock(ATHManager::sharedInstance().lock());
    return wrapper->implInstance;
}

platform::ObjectPtr ATHContext::initMidwareForProtocol(const std::string& protocol, const nlohmann::json& config) {
    return _initMidwareForProtocol(protocol, config, std::string());
}

bool ATHContext::_replaceMidwareForProtocol(const std::string& protocol, platform::ObjectPtr instance) {
    auto wrapper = ATHManager::midwareWrapperFor(protocol);
    if (!wrapper) return false;
    platform::ObjectPtr previous;
    {
        std::lock_guard<std::recursive_mutex> lock(ATHManager::sharedInstance().lock());
        previous = std::exchange(wrapper->implInstance, std::move(instance));
    }
    return true;  // `previous` goes after the lock: its destructor may look the registry up
}

bool ATHContext::_forgetComponent(const std::string& name) {
    platform::ObjectPtr forgotten = ATHManager::removeComponent(name);
    sharedInstance()->refreshComponents();
    return forgotten != nullptr;
}

platform::ObjectPtr ATHContext::_initMidwareForProtocol(const std::string& protocol, const nlohmann::json& config,
                                                        const std::string& componentName) {
    auto wrapper = ATHManager::midwareWrapperFor(protocol);
    if (!wrapper) return nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(ATHManager::sharedInstance().lock());
        if (wrapper->implInstance) return nullptr;  // the existing one stays
    }
    platform::Class* cls = wrapper->resolvedClass();
    if (!cls) return nullptr;
    const nlohmann::json info = {{kATHMidwareNameKey, protocol}, {kATHComponentNameKey, componentName}};
    postNotification(kATHMidwareWillLoad, info);
    platform::ObjectPtr instance = cls->create();
    auto* midware = dynamic_cast<ATHMidware*>(instance.get());
    if (!midware) return nullptr;
    midware->initWithContext(sharedInstance().get(), config);
    {
        std::lock_guard<std::recursive_mutex> lock(ATHManager::sharedInstance().lock());
        if (wrapper->implInstance) return nullptr;  // another thread won the race
        wrapper->implInstance = instance;
    }
    postNotification(kATHMidwareDidLoad, info);
    return instance;
}

void ATHContext::_initMidwaresForComponent(platform::Class* cls) {
    const std::string prefix = kMidwareConfigPrefix;
    for (const auto& op : cls->ownClassOperationNames()) {
        if (op.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string protocol = op.substr(prefix.size());
        auto wrapper = ATHManager::midwareWrapperFor(protocol);
        if (!wrapper) continue;
        {
            std::lock_guard<std::recursive_mutex> lock(ATHManager::sharedInstance().lock());
            if (wrapper->implInstance) continue;  // the first declaring component configures it
        }
        nlohmann::json config = cls->callClassOperationAs<nlohmann::json>(op).value_or(nlohmann::json());
        _initMidwareForProtocol(protocol, config, cls->name());
    }
}

platform::ObjectPtr ATHContext::_createComponent(platform::Class* cls, bool refresh) {
    if (!cls) return nullptr;
    _initMidwaresForComponent(cls);
    const nlohmann::json info = {{kATHComponentNameKey, cls->name()}};
    postNotification(kATHComponentWillLoad, info);
    platform::ObjectPtr instance = cls->create();
    if (auto* component = dynamic_cast<ATHComponent*>(instance.get())) component->initWithContext(this);
    postNotification(kATHComponentDidLoad, info);
    if (instance) ATHManager::addComponent(instance, componentNameOf(cls));
    if (refresh) refreshComponents();
    // The new instance, even when another one came first: a proxy that made
    // it runs on it, and the registry keeps the first.
    return instance;
}

void ATHContext::refreshComponents() {
    auto all = ATHManager::allComponents().value_or(std::vector<platform::ObjectPtr>{});
    std::lock_guard<std::mutex> lock(mutex_);
    components_ = std::move(all);
}

std::vector<platform::ObjectPtr> ATHContext::components() {
    std::lock_guard<std::mutex> lock(mutex_);
    return components_;
}

void ATHContext::onInit() {
    std::vector<std::pair<std::string, platform::Class*>> classes = ATHComponentClasses();
    std::stable_sort(classes.begin(), classes.end(),
                     [](const auto& a, const auto& b) { return loadPriorityOf(a.second) < loadPriorityOf(b.second); });
    sortedComponentKeys_.clear();
    std::vector<std::string> loaded;
    for (const auto& [name, cls] : classes) {
        sortedComponentKeys_.push_back(name);
        if (loadTypeOf(cls) == ATHLoadAtInit) {
            _createComponent(cls, false);
            loaded.push_back(name);
        }
        refreshComponents();
    }
    auto self = shared_from_this();
    eventQueue()->async([self, loaded] { self->_flushDelayedEventsAndInvocationsForComponents(loaded); });
}

void ATHContext::onDelayInit() {
    auto self = shared_from_this();
    eventQueue()->async([self] {
        std::vector<std::string> loaded;
        for (const auto& name : self->sortedComponentKeys_) {
            platform::Class* cls = ATHComponentClassNamed(name);
            if (loadTypeOf(cls) == ATHLoadAfterLaunch) {
                self->_createComponent(cls, false);
                loaded.push_back(name);
            }
            self->refreshComponents();
            self->_flushDelayedEventsAndInvocationsForComponents(loaded);
        }
    });
}

std::shared_ptr<ATHProtoImplWrapper> ATHContext::_setupProtocolWrapperForProtocol(const std::string& protocol) {
    if (!platform::Protocol::named(protocol)) return nullptr;
    for (const auto& [name, cls] : ATHComponentClasses()) {
        if (cls && cls->conformsToProtocol(protocol)) {
            auto wrapper = std::make_shared<ATHProtoImplWrapper>(cls, protocol);
            onEventQueueSync([wrapper] { ATHManager::addComponentWrapper(wrapper); });
            return wrapper;
        }
    }
    return nullptr;
}

bool ATHContext::_isInMainQueue() {
    return platform::DispatchQueue::currentLabel() == platform::DispatchQueue::main()->label();
}

std::any ATHContext::componentExecutorFor(const std::string& protocol, bool sync) {
    auto wrapper = ATHManager::componentWrapperFor(protocol);
    if (!wrapper) wrapper = _setupProtocolWrapperForProtocol(protocol);
    if (!wrapper) return {};
    auto self = sharedInstance();
    if (sync) {
        {
            std::lock_guard<std::recursive_mutex> lock(ATHManager::sharedInstance().lock());
            if (wrapper->implInstance) return wrapper->implInstance;
        }
        if (loadTypeOf(wrapper->implClass) != ATHLoadOnDemand) return platform::ObjectPtr();
        platform::ObjectPtr created;
        onEventQueueSync([&] { created = self->_createComponent(wrapper->implClass, true); });
        return created;
    }
    auto proxy = std::make_shared<ATHInvocationProxy>();
    proxy->protoName = protocol;
    proxy->implClass = wrapper->implClass;
    proxy->context = wrapper;
    proxy->onMain = _isInMainQueue();
    proxy->delegate = self;
    return proxy;
}

void ATHContext::proxyDidReady(const std::shared_ptr<ATHInvocationProxy>& proxy) {
    auto wrapper = proxy->context;
    if (!wrapper) return;
    auto queue = proxy->onMain ? platform::DispatchQueue::main() : eventQueue();
    bool hasInstance;
    {
        std::lock_guard<std::recursive_mutex> lock(ATHManager::sharedInstance().lock());
        hasInstance = static_cast<bool>(wrapper->implInstance);
    }
    if (hasInstance) {
        queue->async([proxy, wrapper] {
            platform::ObjectPtr target;
            {
                std::lock_guard<std::recursive_mutex> lock(ATHManager::sharedInstance().lock());
                target = wrapper->implInstance;
            }
            proxy->executeWithTarget(target);
        });
    } else if (loadTypeOf(proxy->implClass) != ATHLoadOnDemand) {
        _delayInvocation(proxy, componentNameOf(proxy->implClass));
    } else {
        auto self = shared_from_this();
        queue->async([self, proxy] { proxy->executeWithTarget(self->_createComponent(proxy->implClass, true)); });
    }
}

void ATHContext::_delayInvocation(const std::shared_ptr<ATHInvocationProxy>& proxy, const std::string& name) {
    auto self = shared_from_this();
    eventQueue()->async([self, proxy, name] { self->delayed_[name].push_back(proxy); });
}

void ATHContext::_flushDelayedEventsAndInvocationsForComponents(const std::vector<std::string>& names) {
    for (const auto& name : names) {
        auto it = delayed_.find(name);
        if (it == delayed_.end()) continue;
        auto list = std::move(it->second);
        delayed_.erase(it);
        platform::ObjectPtr target = ATHManager::componentForName(name);
        for (const auto& proxy : list) {
            if (proxy->onMain)
                platform::DispatchQueue::main()->async([proxy, target] { proxy->executeWithTarget(target); });
            else
                proxy->executeWithTarget(target);
        }
    }
}

void ATHContext::setGlobalValue(const nlohmann::json& value, const std::string& key) {
    onEventQueueSync([&] {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!globalDictionary_.is_object()) globalDictionary_ = nlohmann::json::object();
        globalDictionary_[key] = value;
    });
}

nlohmann::json ATHContext::globalDictionary() {
    std::lock_guard<std::mutex> lock(mutex_);
    return globalDictionary_;
}

nlohmann::json ATHContext::launchOptions() {
    std::lock_guard<std::mutex> lock(mutex_);
    return launchOptions_;
}
