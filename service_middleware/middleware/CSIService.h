#pragma once
// The request base class: one subclass per server function. A request is
// created and started in one call; it checks the network (no-network mode
// 1), the interceptor and the parameters, is sent through the middleware,
// validates and reforms the answer and runs exactly one of its callbacks
// (unless the interceptor suppresses it). Also the ready-made prompt
// interceptor and the prompt-text middleware.

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "framework/registry/ATHContext.h"
#include "service_middleware/middleware/CSIMidServiceProtocols.h"
#include "service_middleware/middleware/CSIServiceResult.h"

class CSIServiceValidator {
public:
    virtual ~CSIServiceValidator() = default;
    virtual std::optional<bool> isValidParams(const CSIMessagePtr& /*params*/, CSIService& /*service*/) {
        return std::nullopt;
    }
    virtual std::optional<bool> isValidResponse(const CSIMessagePtr& /*response*/, CSIService& /*service*/) {
        return std::nullopt;
    }
};

class CSIServiceInterceptor {
public:
    virtual ~CSIServiceInterceptor() = default;
    virtual std::optional<bool> shouldRequestWithParams(CSIService&, const CSIMessagePtr&) { return std::nullopt; }
    virtual void afterRequestWithParams(CSIService&, const CSIMessagePtr&) {}
    virtual std::optional<bool> shouldPerformSuccessWithResponse(CSIService&, const CSIMessagePtr&) {
        return std::nullopt;
    }
    virtual void afterPerformSuccessWithResponse(CSIService&, const CSIMessagePtr&) {}
    virtual std::optional<bool> shouldPerformFailureWithResult(CSIService&, const std::shared_ptr<CSIRequestResult>&) {
        return std::nullopt;
    }
    virtual void afterPerformFailureWithResult(CSIService&, const std::shared_ptr<CSIRequestResult>&) {}
};

class CSIServicePromptDelegate {
public:
    virtual ~CSIServicePromptDelegate() = default;
    virtual void serviceRequireLoadingPrompt(CSIService& service) = 0;
    virtual void serviceRequireHideLoadingPrompt(CSIService& service) = 0;
    virtual void serviceRequireShowErrorPrompt(CSIService& service, const std::optional<std::string>& text) = 0;
};

enum CSIServiceStatus : std::uint64_t {
    CSIServiceStatusNotFinished = 0,
    CSIServiceStatusSuccess = 1,
    CSIServiceStatusInvalidParams = 2,
    CSIServiceStatusInvalidResponse = 3,
    CSIServiceStatusServiceFailure = 4,
    CSIServiceStatusNoNetwork = 5,
    CSIServiceStatusTimeout = 6,
};

class CSIService : public CSIServiceProtocol {
public:
    using SuccessBlock = std::function<void(std::shared_ptr<CSIService>, const std::any&)>;
    using FailureBlock = std::function<void(std::shared_ptr<CSIService>, const std::optional<platform::Error>&)>;

    // Creates a T, initialises it and starts it.
    template <class T>
    static std::shared_ptr<T> requestWithParams(CSIMessagePtr params, std::shared_ptr<CallOption> option,
                                                std::shared_ptr<CSIServiceValidator> validator,
                                                std::shared_ptr<CSIServiceInterceptor> interceptor,
                                                std::shared_ptr<CSIMidServiceDataReformer> dataReformer,
                                                SuccessBlock onSuccess, FailureBlock onFailure) {
        auto s = std::make_shared<T>();
        s->initWithParams(std::move(params), std::move(validator), std::move(interceptor), std::move(dataReformer));
        s->requestWithOption(std::move(option), std::move(onSuccess), std::move(onFailure));
        return s;
    }
    // The shorter forms pass none for what they lack.
    template <class T>
    static std::shared_ptr<T> requestWithParams(CSIMessagePtr params, std::shared_ptr<CallOption> option,
                                                SuccessBlock onSuccess, FailureBlock onFailure) {
        return requestWithParams<T>(std::move(params), std::move(option), nullptr, nullptr, nullptr,
                                    std::move(onSuccess), std::move(onFailure));
    }
    template <class T>
    static std::shared_ptr<T> requestWithParams(CSIMessagePtr params, SuccessBlock onSuccess, FailureBlock onFailure) {
        return requestWithParams<T>(std::move(params), nullptr, std::move(onSuccess), std::move(onFailure));
    }
    template <class T>
    static std::shared_ptr<T> requestOnSuccess(SuccessBlock onSuccess, FailureBlock onFailure) {
        return requestWithParams<T>(nullptr, nullptr, std::move(onSuccess), std::move(onFailure));
    }

    void initWithParams(CSIMessagePtr params, std::shared_ptr<CSIServiceValidator> validator,
                        std::shared_ptr<CSIServiceInterceptor> interceptor,
                        std::shared_ptr<CSIMidServiceDataReformer> dataReformer);
    void requestWithOption(std::shared_ptr<CallOption> option, SuccessBlock onSuccess, FailureBlock onFailure);

    // ---- class hooks ----
    virtual std::string serviceName() const { return {}; }
    virtual std::string functionName() const { return {}; }
    virtual std::shared_ptr<CallOption> defaultCallOption() { return nullptr; }
    virtual std::shared_ptr<CSIMidServiceSerializer> requestSerializer() { return nullptr; }
    virtual std::shared_ptr<CSIServiceValidator> defaultValidator() { return nullptr; }
    virtual std::shared_ptr<CSIServiceInterceptor> defaultInterceptor() { return nullptr; }
    virtual CSIMessagePtr reformParams(CSIMessagePtr params) { return params; }

    // ---- state ----
    bool isLoading() const { return isLoading_; }
    const CSIMessagePtr& params() const { return params_; }
    const std::shared_ptr<RPCRequest>& request() const { return request_; }
    void setRequest(std::shared_ptr<RPCRequest> r) { request_ = std::move(r); }
    const std::shared_ptr<CSIRequestResult>& result() const { return result_; }
    void setResult(std::shared_ptr<CSIRequestResult> r) { result_ = std::move(r); }
    std::uint64_t status() const { return status_; }
    std::shared_ptr<CSIServiceValidator> validator() const { return validator_.lock(); }
    std::shared_ptr<CSIServiceInterceptor> interceptor() const { return interceptor_.lock(); }
    std::shared_ptr<CSIMidServiceDataReformer> dataReformer() const { return dataReformer_.lock(); }
    const std::map<std::string, std::any>& strongObjects() const { return strongObjects_; }
    const std::optional<std::string>& customPromptMessage() const { return customPromptMessage_; }
    void setCustomPromptMessage(std::optional<std::string> m) { customPromptMessage_ = std::move(m); }

    bool isValidParams();
    bool isValidResponse();
    std::any reformData() override;
    CSIMessagePtr objcData() const override { return result_ ? result_->objcData : nullptr; }
    std::optional<std::string> promptMessage() const;
    std::string description() const;

private:
    bool shouldRequest();
    bool shouldPerformSuccess();
    bool shouldPerformFailure();
    void successPath(const SuccessBlock& onSuccess);
    void failurePath(const FailureBlock& onFailure);
    template <class H>
    void keepStrong(const char* key, const std::shared_ptr<H>& hook);

    bool isLoading_ = false;
    CSIMessagePtr params_;
    std::shared_ptr<RPCRequest> request_;
    std::shared_ptr<CSIRequestResult> result_;
    std::uint64_t status_ = CSIServiceStatusNotFinished;
    std::weak_ptr<CSIServiceValidator> validator_;
    std::weak_ptr<CSIServiceInterceptor> interceptor_;
    std::weak_ptr<CSIMidServiceDataReformer> dataReformer_;
    std::map<std::string, std::any> strongObjects_;
    std::optional<std::string> customPromptMessage_;
};

// Drives the loading and error prompts: 0 both, 1 loading only, 2 error only.
class CSICommonInterceptor : public CSIServiceInterceptor {
public:
    explicit CSICommonInterceptor(std::int64_t promptType = 0) : promptType_(promptType) {}
    std::int64_t promptType() const { return promptType_; }
    void setPromptType(std::int64_t t) { promptType_ = t; }
    std::optional<bool> shouldRequestWithParams(CSIService&, const CSIMessagePtr&) override { return true; }
    void afterRequestWithParams(CSIService& s, const CSIMessagePtr&) override;
    std::optional<bool> shouldPerformSuccessWithResponse(CSIService& s, const CSIMessagePtr&) override;
    std::optional<bool> shouldPerformFailureWithResult(CSIService& s,
                                                       const std::shared_ptr<CSIRequestResult>&) override;

private:
    std::int64_t promptType_;
};

inline constexpr const char* kCSIMidServiceHelperProtocol = "CSIMidServiceHelper";

// Prompt texts, the prompt presenter and the "use the service's own
// message" flags of statuses 4 and 6. Registered with the component
// registry as the middleware of the interface "CSIMidServiceHelper".
class CSIMidServiceHelperImpl : public platform::Object, public ATHMidware {
public:
    // The instance the component context holds (ATHContext::midwareForProtocol).
    static std::shared_ptr<CSIMidServiceHelperImpl> registered();
    // Test seam: puts `h` in the context's place (null forgets the instance).
    static void setRegistered(std::shared_ptr<CSIMidServiceHelperImpl> h);
    // A plain shared instance, used for the texts while none is registered.
    static std::shared_ptr<CSIMidServiceHelperImpl> sharedHelper();

    // ATHMidware: the configuration is ignored.
    void initWithContext(ATHContext* context, const nlohmann::json& configuration) override;

    void promptMessageUsingServiceError(bool use, std::uint64_t status);
    bool isUsingServiceErrorForServiceStatus(std::uint64_t status) const;

    std::string paramsErrorHintsText = "请求参数错误";
    std::string responseErrorHintsText = "网络请求失败，请稍后重试";
    std::string serviceErrorHintsText = "网络请求失败，请稍后重试";
    std::string noNetWorkHintsText = "当前网络不可用，请检查网络后再试";
    std::string timeoutHintsText = "网络超时，请稍后重试";
    std::shared_ptr<CSIServicePromptDelegate> servicePromptDelegate() const { return promptDelegate_.lock(); }
    void setServicePromptDelegate(const std::shared_ptr<CSIServicePromptDelegate>& d) { promptDelegate_ = d; }

private:
    std::map<std::uint64_t, bool> flags_{{4, true}, {6, true}};
    std::weak_ptr<CSIServicePromptDelegate> promptDelegate_;
};
