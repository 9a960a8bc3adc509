#include "service_middleware/middleware/CSIService.h"

#include "platform/objc/Class.h"
#include "platform/objc/Protocol.h"
#include "service_middleware/middleware/CSIMidServiceImpl.h"
#include "service_middleware/middleware/CSIServiceCast.h"

namespace {

void logLine(const char* op, const std::string& msg) {
    if (auto m = CSIMidServiceImpl::registered()) m->outputLog(op, msg);
}

bool paramsLogOn() {
    auto m = CSIMidServiceImpl::registered();
    return m && m->shouldOutputParamsAndResponseLog() && m->shouldOutputLog();
}

bool isNonEmpty(const std::optional<std::string>& s) { return s && !s->empty(); }

}  // namespace

// The prompt-text middleware's entry of this image; see CSIMidServiceImpl.cpp.
ORVANE_REGISTER_PROTOCOL(kCSIMidServiceHelperProtocol, {"ATHMidware"});
ORVANE_REGISTER_CLASS(CSIMidServiceHelperImpl, .name = "CSIMidServiceHelperImpl",
                      .protocols = {kCSIMidServiceHelperProtocol});
ATH_EXPORT_MIDWARE("CSIMidServiceHelperImpl#CSIMidServiceHelper");
ORVANE_LINK_ANCHOR(csi_mid_service_helper);

template <class H>
void CSIService::keepStrong(const char* key, const std::shared_ptr<H>& hook) {
    if (!hook) return;
    // A hook that is this very object is not kept, or it would keep itself alive.
    if (static_cast<const void*>(dynamic_cast<const platform::Object*>(hook.get())) ==
        static_cast<const void*>(static_cast<const platform::Object*>(this)))
        return;
    strongObjects_[key] = std::shared_ptr<H>(hook);
}

void CSIService::initWithParams(CSIMessagePtr params, std::shared_ptr<CSIServiceValidator> validator,
                                std::shared_ptr<CSIServiceInterceptor> interceptor,
                                std::shared_ptr<CSIMidServiceDataReformer> dataReformer) {
    status_ = CSIServiceStatusNotFinished;
    code_ = -1;
    params_ = reformParams(std::move(params));
    if (!validator) validator = defaultValidator();
    if (!interceptor) interceptor = defaultInterceptor();
    if (!dataReformer) dataReformer = defaultDataReformer();
    keepStrong("validator", validator);
    keepStrong("interceptor", interceptor);
    keepStrong("reformer", dataReformer);
    validator_ = validator;
    interceptor_ = interceptor;
    dataReformer_ = dataReformer;
}

bool CSIService::isValidParams() {
    if (auto v = validator())
        if (auto r = v->isValidParams(params_, *this)) return *r;
    return true;
}

bool CSIService::isValidResponse() {
    if (auto v = validator())
        if (auto r = v->isValidResponse(objcData(), *this)) return *r;
    return isValidResponseUsingUnifiedValidator(objcData());
}

bool CSIService::shouldRequest() {
    if (auto i = interceptor())
        if (auto r = i->shouldRequestWithParams(*this, params_)) return *r;
    return true;
}

bool CSIService::shouldPerformSuccess() {
    if (auto i = interceptor())
        if (auto r = i->shouldPerformSuccessWithResponse(*this, objcData())) return *r;
    return true;
}

bool CSIService::shouldPerformFailure() {
    if (auto i = interceptor())
        if (auto r = i->shouldPerformFailureWithResult(*this, result_)) return *r;
    return true;
}

std::any CSIService::reformData() {
    reformerData_ = objcData() ? std::any(objcData()) : std::any();
    if (auto r = dataReformer()) {
        if (auto v = r->reformData(*this, objcData())) reformerData_ = *v;
    }
    if (paramsLogOn()) logLine(__func__, "reformerData: " + csi_valueDescription(reformerData_));
    return reformerData_;
}

void CSIService::requestWithOption(std::shared_ptr<CallOption> option, SuccessBlock onSuccess, FailureBlock onFailure) {
    auto mid = CSIMidServiceImpl::registered();
    if (mid && mid->noNetworkHandleType() == 1 && !mid->isReachable()) {
        status_ = CSIServiceStatusNoNetwork;
        failurePath(onFailure);
        return;
    }
    if (!shouldRequest()) return;
    if (!isValidParams()) {
        status_ = CSIServiceStatusInvalidParams;
        failurePath(onFailure);
        return;
    }
    auto self = std::static_pointer_cast<CSIService>(shared_from_this());
    isLoading_ = true;
    CSIMidServiceManager::sharedManager().addServiceTask(self);
    if (!option) option = defaultCallOption();
    auto succeeded = [self, onSuccess, onFailure](std::shared_ptr<CSIRequestResult>) {
        self->isLoading_ = false;
        if (self->objcData() && self->isValidResponse()) {
            self->successPath(onSuccess);
        } else {
            self->status_ = CSIServiceStatusInvalidResponse;
            self->failurePath(onFailure);
        }
    };
    auto failed = [self, onFailure](std::shared_ptr<CSIRequestResult> result) {
        self->isLoading_ = false;
        const bool timeout =
            result && (result->sdkResCode == -3 || result->sdkResCode == -4 || result->srvResCode == 408);
        self->status_ = timeout ? CSIServiceStatusTimeout : CSIServiceStatusServiceFailure;
        self->failurePath(onFailure);
    };
    // Without a middleware there is no channel to send through: the call is
    // not sent and stays in the running list unanswered.
    if (mid) mid->performService(self, std::move(option), succeeded, failed);
    if (auto i = interceptor()) i->afterRequestWithParams(*this, params_);
}

void CSIService::successPath(const SuccessBlock& onSuccess) {
    status_ = CSIServiceStatusSuccess;
    if (!reformerData_.has_value()) reformData();
    if (paramsLogOn()) {
        auto p = std::any_cast<CSIMessagePtr>(&reformerData_);
        if (!p || *p != objcData())
            logLine(__func__, "RPC request reformerData: " + csi_valueDescription(reformerData_));
    }
    auto self = std::static_pointer_cast<CSIService>(shared_from_this());
    if (shouldPerformSuccess()) {
        if (onSuccess) onSuccess(self, reformerData_);
        if (auto i = interceptor()) i->afterPerformSuccessWithResponse(*this, objcData());
    }
    CSIMidServiceManager::sharedManager().removeServiceTask(this);
    logLine(__func__, "called CSIService success Block");
}

void CSIService::failurePath(const FailureBlock& onFailure) {
    auto self = std::static_pointer_cast<CSIService>(shared_from_this());
    if (shouldPerformFailure()) {
        std::optional<platform::Error> error;
        if (result_) error = result_->error;
        if (onFailure) onFailure(self, error);
        if (auto i = interceptor()) i->afterPerformFailureWithResult(*this, result_);
    }
    CSIMidServiceManager::sharedManager().removeServiceTask(this);
    logLine(__func__, "called CSIService failure Block");
}

std::optional<std::string> CSIService::promptMessage() const {
    if (isNonEmpty(customPromptMessage_)) return customPromptMessage_;
    if (isNonEmpty(message_)) return message_;
    // The hint texts are the registered prompt-text middleware's; without one
    // a failure has no hint text to show.
    auto helper = CSIMidServiceHelperImpl::registered();
    if (!helper) return status_ >= 2 && status_ <= 6 ? std::nullopt : message_;
    switch (status_) {
        case 2:
            return helper->paramsErrorHintsText;
        case 3:
            return helper->responseErrorHintsText;
        case 4:
            return helper->isUsingServiceErrorForServiceStatus(4) ? message_ : helper->serviceErrorHintsText;
        case 5:
            return helper->noNetWorkHintsText;
        case 6:
            return helper->isUsingServiceErrorForServiceStatus(6) ? message_ : helper->timeoutHintsText;
        default:
            return message_;
    }
}

std::string CSIService::description() const {
    nlohmann::json d = nlohmann::json::object();
    d["isLoading"] = isLoading_;
    d["status"] = status_;
    d["code"] = code_;
    if (message_) d["message"] = *message_;
    if (params_) d["params"] = csi_maskedMessageDescription(params_.get());
    if (request_) d["request"] = csi_descDictionary(*request_);
    if (result_) d["result"] = result_->csi_descDictionary();
    if (reformerData_.has_value()) d["reformerData"] = csi_valueDescription(reformerData_);
    if (customPromptMessage_) d["customPromptMessage"] = *customPromptMessage_;
    return csi_prettyDescription(d);
}

// ---- prompt interceptor ----

namespace {
std::shared_ptr<CSIServicePromptDelegate> promptDelegate() {
    auto h = CSIMidServiceHelperImpl::registered();
    return h ? h->servicePromptDelegate() : nullptr;
}
}  // namespace

void CSICommonInterceptor::afterRequestWithParams(CSIService& s, const CSIMessagePtr&) {
    if (promptType_ != 0 && promptType_ != 1) return;
    if (auto d = promptDelegate()) d->serviceRequireLoadingPrompt(s);
}

std::optional<bool> CSICommonInterceptor::shouldPerformSuccessWithResponse(CSIService& s, const CSIMessagePtr&) {
    if (promptType_ == 0 || promptType_ == 1)
        if (auto d = promptDelegate()) d->serviceRequireHideLoadingPrompt(s);
    return true;
}

std::optional<bool> CSICommonInterceptor::shouldPerformFailureWithResult(CSIService& s,
                                                                         const std::shared_ptr<CSIRequestResult>&) {
    auto d = promptDelegate();
    if (!d) return true;
    if (promptType_ == 0 || promptType_ == 1) d->serviceRequireHideLoadingPrompt(s);
    if (promptType_ == 0 || promptType_ == 2) d->serviceRequireShowErrorPrompt(s, s.promptMessage());
    return true;
}

// ---- prompt-text middleware ----

std::shared_ptr<CSIMidServiceHelperImpl> CSIMidServiceHelperImpl::registered() {
    return std::dynamic_pointer_cast<CSIMidServiceHelperImpl>(
        ATHContext::midwareForProtocol(kCSIMidServiceHelperProtocol));
}

void CSIMidServiceHelperImpl::setRegistered(std::shared_ptr<CSIMidServiceHelperImpl> h) {
    ATHContext::_replaceMidwareForProtocol(kCSIMidServiceHelperProtocol, std::move(h));
}

void CSIMidServiceHelperImpl::initWithContext(ATHContext*, const nlohmann::json&) {}

std::shared_ptr<CSIMidServiceHelperImpl> CSIMidServiceHelperImpl::sharedHelper() {
    static auto h = std::make_shared<CSIMidServiceHelperImpl>();
    return h;
}

void CSIMidServiceHelperImpl::promptMessageUsingServiceError(bool use, std::uint64_t status) {
    if (status == 4 || status == 6) flags_[status] = use;
}

bool CSIMidServiceHelperImpl::isUsingServiceErrorForServiceStatus(std::uint64_t status) const {
    auto it = flags_.find(status);
    return it != flags_.end() && it->second;
}
