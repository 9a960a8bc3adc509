#include "service_middleware/component/OVServiceComponent.h"

#include "framework/logging/IATHLoggerService.h"
#include "framework/registry/ATHContext.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/objc/Class.h"
#include "platform/objc/ImageSections.h"
#include "service_middleware/component/OVServiceShell.h"
#include "service_middleware/middleware/CSIServiceCast.h"
#include "service_middleware/requests/OVServiceCasts.h"

namespace {

void componentLog(const char* function, int line, std::uint64_t flag, const std::string& tag, const std::string& text) {
    auto logger = ATHContext::serviceForProtocolAs<IATHLoggerService>("IATHLoggerService");
    if (logger) logger->log(true, static_cast<std::uint64_t>(-1), flag, __FILE__, function, line, tag, text);
}

#define OV_LOG(flag, msg) \
    componentLog(__func__, __LINE__, flag, "ServiceComponent", std::string(__func__) + " " + (msg))

std::any value(std::any v) { return v; }

}  // namespace

// The component's class: its name, load type and priority, and the two
// middleware configurations, in that order, as the context reads them.
ORVANE_REGISTER_CLASS(
    OVServiceComponent, .name = "OVServiceComponent",
    .operations = {
        {"componentName", [](auto&) { return value(std::string(OVServiceComponent::componentName())); }},
        {"loadType", [](auto&) { return value(OVServiceComponent::loadType()); }},
        {"loadPriority", [](auto&) { return value(static_cast<unsigned>(OVServiceComponent::loadPriority())); }},
        {"__ath_midwareConfigurationForCSIMidService",
         [](auto&) { return value(OVServiceComponent::__ath_midwareConfigurationForCSIMidService()); }},
        {"__ath_midwareConfigurationForCSIMidServiceHelper",
         [](auto&) { return value(OVServiceComponent::__ath_midwareConfigurationForCSIMidServiceHelper()); }},
    });
namespace {
// The class-load hook's registration; programs that never call into this
// file keep it with ORVANE_USE_LINK_ANCHOR(ov_service_component).
[[maybe_unused]] const bool gComponentRegistered = [] {
    ATHRegisterComponent(platform::Class::named("OVServiceComponent"));
    return true;
}();
}  // namespace
ORVANE_LINK_ANCHOR(ov_service_component);

nlohmann::json OVServiceComponent::__ath_midwareConfigurationForCSIMidService() {
    nlohmann::json c = {
        {CSIMidServiceKeyAppId, OVProtobufUnifiedSerializer::OVAppId()},
        {CSIMidServiceKeyProtoType, "protobuf"},
        {CSIMidServiceKeyCompAppId, "Orvane-mac"},
        {CSIMidServiceKeyGroupType, 0x80000045ull},
        {CSIMidServiceKeyNoNetworkHandleMode, CSIMidServiceInterruptRequest},
        {CSIMidServiceKeyTimeoutInterval, 20},
    };
    OV_LOG(4, "configuration: " + c.dump());
    return c;
}

nlohmann::json OVServiceComponent::__ath_midwareConfigurationForCSIMidServiceHelper() {
    OV_LOG(4, "ATH_REQUIRE_MIDEWARE_WITH_CONFIG(CSIMidServiceHelper)");
    return nullptr;
}

std::shared_ptr<OVServiceComponent> OVServiceComponent::start(nlohmann::json extra) {
    auto cfg = __ath_midwareConfigurationForCSIMidService();
    if (extra.is_object())
        for (auto it = extra.begin(); it != extra.end(); ++it) cfg[it.key()] = *it;
    ATHContext::_replaceMidwareForProtocol(kCSIMidServiceProtocol, nullptr);
    ATHContext::_replaceMidwareForProtocol(kCSIMidServiceHelperProtocol, nullptr);
    ATHContext::initMidwareForProtocol(kCSIMidServiceProtocol, cfg);
    ATHContext::initMidwareForProtocol(kCSIMidServiceHelperProtocol,
                                       __ath_midwareConfigurationForCSIMidServiceHelper());
    auto c = std::make_shared<OVServiceComponent>();
    c->initWithContext(ATHContext::sharedInstance().get());
    return c;
}

void OVServiceComponent::stop() {
    // The component first: on its way it leaves the middleware's observers.
    ATHContext::_forgetComponent(componentName());
    ATHContext::_replaceMidwareForProtocol(kCSIMidServiceProtocol, nullptr);
    ATHContext::_replaceMidwareForProtocol(kCSIMidServiceHelperProtocol, nullptr);
}

void OVServiceComponent::initWithContext(ATHContext*) {
    OV_LOG(4, "");
    p_setup();
}

OVServiceComponent::~OVServiceComponent() {
    if (auto m = CSIMidServiceImpl::registered()) m->removeMidServiceDelegate(this);
}

std::shared_ptr<OVProtobufUnifiedSerializer> OVServiceComponent::serializer() {
    if (!serializer_) serializer_ = std::make_shared<OVProtobufUnifiedSerializer>();
    return serializer_;
}

void OVServiceComponent::p_setup() {
    OV_LOG(4, "");
    // The meeting pushes reach their receiver classes from the start.
    OVRegisterServiceCasts();
    auto self = shared_from_this();
    // The context made both middlewares before this component.
    if (auto m = CSIMidServiceImpl::registered()) {
        m->addMidServiceDelegate(self);
        m->setMidServiceUnifiedResponseValidator(self);
        m->setMidServiceLogDelegate(self);
        m->setMidServiceUnifiedSerializer(serializer());
    }
    if (auto h = CSIMidServiceHelperImpl::registered()) {
        h->setServicePromptDelegate(self);
        h->promptMessageUsingServiceError(true, 4);
        h->promptMessageUsingServiceError(false, 6);
    }
}

void OVServiceComponent::midServiceDidChangeChannelStatus(int status, const std::string& desc) {
    OV_LOG(4, "status = " + std::to_string(status) + ", desc = " + desc);
    platform::NotificationCenter::defaultCenter().post(
        OVMidServiceDidChangeChannelStatusNotification,
        {{OVNotificationUserInfoKeyStatus, status}, {OVNotificationUserInfoKeyDesc, desc}});
}

void OVServiceComponent::midServiceDidkickOffAccount(const std::string& uid, int code, const std::string& reason) {
    OV_LOG(4, "uid = " + uid + ", code = " + std::to_string(code) + " reason = " + reason);
    platform::NotificationCenter::defaultCenter().post(OVMidServiceDidkickOffAccountNotification,
                                                       {{OVNotificationUserInfoKeyUid, uid},
                                                        {OVNotificationUserInfoKeyCode, code},
                                                        {OVNotificationUserInfoKeyReason, reason}});
}

void OVServiceComponent::midServiceDidReportErrorWithCode(int code, const CSIBytes& packageData,
                                                          const std::string& uri) {
    // The packet as data is written: its bytes in hexadecimal between angle
    // brackets, as the middleware writes it.
    static const char* kHex = "0123456789abcdef";
    std::string bytes = "<";
    for (std::uint8_t b : packageData) {
        bytes += kHex[b >> 4];
        bytes += kHex[b & 0xF];
    }
    bytes += ">";
    OV_LOG(1, "code = " + std::to_string(code) + ", packageData = " + bytes + ", uri = " + uri);
}

std::optional<bool> OVServiceComponent::isValidResponse(const CSIMessagePtr& message, CSIServiceProtocol& service) {
    if (dynamic_cast<CSIService*>(&service)) {
        if (!message) return true;
        auto rescode = OVProtobufUnifiedSerializer::resultCode(*message);
        return !rescode || *rescode == 0;
    }
    if (dynamic_cast<CSIServiceCast*>(&service)) return message != nullptr;
    return true;
}

void OVServiceComponent::serviceSDKDidOutputLog(const std::string& line) {
    componentLog(__func__, __LINE__, 4, "ServiceSDK", line);
}

void OVServiceComponent::midServiceDidOutputLog(const std::string& line) {
    componentLog(__func__, __LINE__, 4, "MidService", line);
}

void OVServiceComponent::serviceRequireLoadingPrompt(CSIService&) { OVServiceShell::showLoading(); }
void OVServiceComponent::serviceRequireHideLoadingPrompt(CSIService&) { OVServiceShell::hideLoading(); }
void OVServiceComponent::serviceRequireShowErrorPrompt(CSIService&, const std::optional<std::string>& text) {
    OVServiceShell::showText(text.value_or(""));
}
