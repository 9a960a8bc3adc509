#include "service_middleware/middleware/CSIServiceCast.h"

#include <algorithm>

#include "service_middleware/middleware/CSIService.h"

// ---- the interface shared by requests and receivers ----

void CSIServiceProtocol::setCode(std::int64_t code, std::optional<std::string> message) {
    code_ = code;
    message_ = std::move(message);
    if (auto m = CSIMidServiceImpl::registered())
        m->outputLog(__func__, "code: " + std::to_string(code) + ", message: " + message_.value_or("(null)"));
}

bool CSIServiceProtocol::isValidResponseUsingUnifiedValidator(const CSIMessagePtr& message) {
    auto m = CSIMidServiceImpl::registered();
    if (!m) return true;
    auto v = m->unifiedResponseValidator();
    if (!v) return true;
    return v->isValidResponse(message, *this).value_or(true);
}

// ---- received data ----

std::string CSIServiceCastReceivedData::description() const {
    nlohmann::json d = nlohmann::json::object();
    d["uid"] = uid;
    if (serviceName) d["serviceName"] = *serviceName;
    if (functionName) d["functionName"] = *functionName;
    if (prototype) d["prototype"] = *prototype;
    d["grpType"] = grpType;
    d["grpId"] = grpId;
    if (userGrp) d["userGrp"] = *userGrp;
    d["isUnicast"] = isUnicast;
    if (objcData) d["objcData"] = csi_maskedMessageDescription(objcData.get());
    if (error) d["error"] = error->description();
    return csi_prettyDescription(d);
}

// ---- receiver base ----

ORVANE_REGISTER_CLASS(CSIServiceCast, .name = "CSIServiceCast");

platform::Class* CSIServiceCast::baseClass() {
    static platform::Class* c = [] {
        if (auto* k = platform::Class::named("CSIServiceCast")) return k;
        return platform::Class::registerType<CSIServiceCast>(platform::ClassSpec{.name = "CSIServiceCast"});
    }();
    return c;
}

std::string CSIServiceCast::receiverKey(const std::string& service, const std::string& function,
                                        unsigned long castType) {
    return service + "_" + function + "_" + std::to_string(castType);
}

void CSIServiceCast::bindClassName(const std::string& className, const std::string& service,
                                   const std::string& function, unsigned long castType) {
    baseClass();
    CSIMidServiceManager::sharedManager().bindServiceCastClass(className, receiverKey(service, function, castType));
}

std::string CSIServiceCast::className() const {
    auto* c = objectClass();
    return c ? c->name() : std::string("CSIServiceCast");
}

std::any CSIServiceCast::reformData() {
    reformerData_ = objcData() ? std::any(objcData()) : std::any();
    if (auto r = defaultDataReformer()) {
        if (auto v = r->reformData(*this, objcData())) reformerData_ = *v;
    }
    auto m = CSIMidServiceImpl::registered();
    if (m && m->shouldOutputParamsAndResponseLog())
        m->outputLog(__func__, "reformerData: " + csi_valueDescription(reformerData_));
    return reformerData_;
}

std::string CSIServiceCast::description() const {
    nlohmann::json d = nlohmann::json::object();
    d["code"] = code_;
    if (message_) d["message"] = *message_;
    d["isValidServiceCast"] = isValidServiceCast_;
    if (receivedData_) d["receivedData"] = receivedData_->description();
    if (reformerData_.has_value()) d["reformerData"] = csi_valueDescription(reformerData_);
    return csi_prettyDescription(d);
}

// ---- registry ----

CSIMidServiceManager& CSIMidServiceManager::sharedManager() {
    static CSIMidServiceManager m;
    return m;
}

void CSIMidServiceManager::bindServiceCastClass(const std::string& className, const std::string& key) {
    if (key.empty()) return;
    serviceCastClasses_[key] = className;
}

std::optional<std::string> CSIMidServiceManager::classNameForKey(const std::string& key) const {
    if (key.empty()) return std::nullopt;
    auto it = serviceCastClasses_.find(key);
    if (it == serviceCastClasses_.end()) return std::nullopt;
    return it->second;
}

void CSIMidServiceManager::addServiceTask(const std::shared_ptr<CSIService>& task) {
    if (task) serviceTasks_.push_back(task);
}

void CSIMidServiceManager::removeServiceTask(const CSIService* task) {
    if (!task) return;
    serviceTasks_.erase(std::remove_if(serviceTasks_.begin(), serviceTasks_.end(),
                                       [task](const std::shared_ptr<CSIService>& t) { return t.get() == task; }),
                        serviceTasks_.end());
}
