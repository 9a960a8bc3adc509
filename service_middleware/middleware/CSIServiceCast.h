#pragma once
// Receiver classes of server pushes, the record of one received push, and
// the registry of receiver classes and running requests.
//
// A receiver class derives from CSIServiceCast, answers serviceName,
// functionName and serviceCastType through a CSICastClassInfo, and is
// registered with the platform class registry under its class name
// (CSIServiceCast::registerCastClass<T>), which also binds its receiver key.

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/objc/Class.h"
#include "service_middleware/middleware/CSIMidServiceProtocols.h"

class CSIServiceCastReceivedData {
public:
    std::uint64_t uid = 0;
    std::optional<std::string> serviceName, functionName, prototype;
    CSIBytes data;
    std::uint64_t grpType = 0, grpId = 0;
    std::optional<std::string> userGrp;
    bool isUnicast = false;
    CSIMessagePtr objcData;
    std::optional<platform::Error> error;
    std::string description() const;
};

class CSIServiceCast : public CSIServiceProtocol {
public:
    CSIServiceCast() = default;
    // The receiver key "%@_%@_%lu".
    static std::string receiverKey(const std::string& service, const std::string& function, unsigned long castType);

    // Registers T (a CSIServiceCast subclass with static serviceName(),
    // functionName() and serviceCastType()) by its class name and binds its key.
    template <class T>
    static void bindService(const std::string& className) {
        if (!platform::Class::named(className))
            platform::Class::registerType<T>(platform::ClassSpec{.name = className, .superclass = "CSIServiceCast"});
        bindClassName(className, T::serviceName(), T::functionName(), T::serviceCastType());
    }
    static void bindClassName(const std::string& className, const std::string& service, const std::string& function,
                              unsigned long castType);
    // The base class itself registered with the class registry.
    static platform::Class* baseClass();

    void initWithReceivedData(std::shared_ptr<CSIServiceCastReceivedData> data) { receivedData_ = std::move(data); }
    const std::shared_ptr<CSIServiceCastReceivedData>& receivedData() const { return receivedData_; }
    std::string className() const;

    // Class-level: attach callbacks for this class to an application object.
    template <class T>
    static void receiveDataWithAssociatedObject(const std::string& className,
                                                const std::shared_ptr<platform::Object>& object,
                                                std::function<void(std::shared_ptr<T>, const std::any&)> onSuccess,
                                                std::function<void(std::shared_ptr<T>)> onFailure);

    // ---- instance hooks ----
    virtual std::optional<bool> isValidResponse(const CSIMessagePtr& message) {
        return isValidResponseUsingUnifiedValidator(message);
    }
    virtual bool shouldPerformCompletionHandler() { return true; }
    virtual void afterPerformCompletionHandler() {}

    std::any reformData() override;
    CSIMessagePtr objcData() const override { return receivedData_ ? receivedData_->objcData : nullptr; }
    bool isUnicast() const { return receivedData_ && receivedData_->isUnicast; }
    bool isValidServiceCast() const { return isValidServiceCast_; }
    void setIsValidServiceCast(bool v) { isValidServiceCast_ = v; }
    std::string description() const;

private:
    std::shared_ptr<CSIServiceCastReceivedData> receivedData_;
    bool isValidServiceCast_ = false;
};

class CSIMidServiceManager {
public:
    static CSIMidServiceManager& sharedManager();
    void bindServiceCastClass(const std::string& className, const std::string& key);
    std::optional<std::string> classNameForKey(const std::string& key) const;
    void addServiceTask(const std::shared_ptr<CSIService>& task);
    void removeServiceTask(const CSIService* task);
    std::size_t serviceTaskCount() const { return serviceTasks_.size(); }

private:
    std::map<std::string, std::string> serviceCastClasses_;
    std::vector<std::shared_ptr<CSIService>> serviceTasks_;
};

#include "service_middleware/middleware/CSIMidServiceImpl.h"

template <class T>
void CSIServiceCast::receiveDataWithAssociatedObject(const std::string& className,
                                                     const std::shared_ptr<platform::Object>& object,
                                                     std::function<void(std::shared_ptr<T>, const std::any&)> onSuccess,
                                                     std::function<void(std::shared_ptr<T>)> onFailure) {
    auto mid = CSIMidServiceImpl::registered();
    if (!mid) return;
    CSIMidServiceImpl::CastSuccess s;
    CSIMidServiceImpl::CastFailure f;
    if (onSuccess)
        s = [onSuccess](std::shared_ptr<CSIServiceCast> c, const std::any& d) {
            onSuccess(std::dynamic_pointer_cast<T>(c), d);
        };
    if (onFailure) f = [onFailure](std::shared_ptr<CSIServiceCast> c) { onFailure(std::dynamic_pointer_cast<T>(c)); };
    mid->receiveServiceCast(className, object, std::move(s), std::move(f));
}
