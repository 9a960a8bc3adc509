#pragma once
// The interfaces around the request middleware: what request and receiver
// objects answer, serializers, validators, data reformers, interceptors, the
// log sink and the observers. An optional operation that an implementation
// does not answer returns std::nullopt (or false for the "did" forms), so the
// middleware can tell "not answered" from "answered no".

#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include "platform/foundation/Error.h"
#include "platform/objc/Object.h"

class CSIService;
class CSIServiceCast;
class CSIMidServiceSerializer;
class CSIMidServiceDataReformer;

using CSIMessagePtr = std::shared_ptr<google::protobuf::Message>;
using CSIBytes = std::vector<std::uint8_t>;

// What request objects and receiver objects both answer.
class CSIServiceProtocol : public platform::Object, public std::enable_shared_from_this<CSIServiceProtocol> {
public:
    ~CSIServiceProtocol() override = default;
    virtual std::shared_ptr<CSIMidServiceSerializer> responseSerializer() { return nullptr; }
    virtual std::shared_ptr<CSIMidServiceDataReformer> defaultDataReformer() { return nullptr; }
    // The message type the response or push payload decodes to; none by default.
    virtual const google::protobuf::Descriptor* extraConfiguration() const { return nullptr; }
    virtual void setCode(std::int64_t code, std::optional<std::string> message);
    virtual std::any reformData() = 0;
    virtual bool isValidResponseUsingUnifiedValidator(const CSIMessagePtr& message);
    virtual CSIMessagePtr objcData() const = 0;
    const std::any& reformerData() const { return reformerData_; }
    void setReformerData(std::any v) { reformerData_ = std::move(v); }
    std::int64_t code() const { return code_; }
    const std::optional<std::string>& message() const { return message_; }

protected:
    std::any reformerData_;
    std::int64_t code_ = -1;
    std::optional<std::string> message_;
};

struct CSIDecodeResult {
    CSIMessagePtr message;
    std::optional<platform::Error> error;
};

class CSIMidServiceRequestSerializer {
public:
    virtual ~CSIMidServiceRequestSerializer() = default;
    virtual std::optional<CSIBytes> requestDataForParams(CSIServiceProtocol& /*service*/,
                                                         const CSIMessagePtr& /*params*/) {
        return std::nullopt;
    }
};

class CSIMidServiceResponseSerializer {
public:
    virtual ~CSIMidServiceResponseSerializer() = default;
    virtual std::optional<CSIDecodeResult> objcDataForResponseData(CSIServiceProtocol& /*service*/,
                                                                   const CSIBytes& /*data*/) {
        return std::nullopt;
    }
    // True when answered.
    virtual bool didSetObjcData(CSIServiceProtocol& /*service*/, const CSIMessagePtr& /*message*/) { return false; }
};

class CSIMidServiceSerializer : public CSIMidServiceRequestSerializer, public CSIMidServiceResponseSerializer {};

class CSIMidServiceResponseValidator {
public:
    virtual ~CSIMidServiceResponseValidator() = default;
    virtual std::optional<bool> isValidResponse(const CSIMessagePtr& /*message*/, CSIServiceProtocol& /*service*/) {
        return std::nullopt;
    }
};

class CSIMidServiceDataReformer {
public:
    virtual ~CSIMidServiceDataReformer() = default;
    // std::nullopt: not answered; an empty std::any: answered "none".
    virtual std::optional<std::any> reformData(CSIServiceProtocol& /*service*/, const CSIMessagePtr& /*data*/) {
        return std::nullopt;
    }
};

class CSIMidServiceLogDelegate {
public:
    virtual ~CSIMidServiceLogDelegate() = default;
    // Whether the sink takes middleware lines at all.
    virtual bool answersMidServiceDidOutputLog() const { return true; }
    virtual void serviceSDKDidOutputLog(const std::string& /*line*/) {}
    virtual void midServiceDidOutputLog(const std::string& /*line*/) {}
    virtual std::optional<bool> midServiceShouldOutputParamsAndResponseLog() { return std::nullopt; }
};

// Observers of the middleware; every operation optional (empty by default).
class CSIMidServiceDelegate {
public:
    virtual ~CSIMidServiceDelegate() = default;
    virtual void midServiceDidChangeChannelStatus(int /*status*/, const std::string& /*desc*/) {}
    virtual void midServiceDidkickOffAccount(const std::string& /*uid*/, int /*code*/, const std::string& /*reason*/) {}
    virtual void midServiceDidReportErrorWithCode(int /*code*/, const CSIBytes& /*packageData*/,
                                                  const std::string& /*uri*/) {}
    virtual void midServiceWillBeginPerformService(CSIServiceProtocol& /*service*/) {}
    virtual void midServiceDidBeginPerformService(CSIServiceProtocol& /*service*/) {}
    virtual void midServiceWillEndPerformService(CSIServiceProtocol& /*service*/) {}
    virtual void midServiceDidEndPerformService(CSIServiceProtocol& /*service*/) {}
};

// Observers of pushes.
class CSIServiceCastDelegate {
public:
    virtual ~CSIServiceCastDelegate() = default;
    virtual void serviceCastDidReceiveData(CSIServiceCast& /*cast*/, const std::any& /*data*/) {}
    virtual void broadcastDidReceiveData(CSIServiceCast& /*cast*/, const std::any& /*data*/) {}
    virtual void unicastDidReceiveData(CSIServiceCast& /*cast*/, const std::any& /*data*/) {}
    virtual void serviceCastDidReceiveInvalidMessage(CSIServiceCast& /*cast*/) {}
};

// Source of the channel bind token; called on the signalling core's thread.
class CSIMidServiceTokenDelegate {
public:
    virtual ~CSIMidServiceTokenDelegate() = default;
    virtual std::optional<std::string> requestTokenForUid(const std::string& uid) = 0;
};

// Holds one object weakly; equal when the objects are the same.
template <class T>
class CSIWeakObjectHolder {
public:
    explicit CSIWeakObjectHolder(const std::shared_ptr<T>& o) : weakObject_(o), key_(o.get()) {}
    static CSIWeakObjectHolder holderWithWeakObject(const std::shared_ptr<T>& o) { return CSIWeakObjectHolder(o); }
    std::shared_ptr<T> weakObject() const { return weakObject_.lock(); }
    const void* key() const { return key_; }
    bool operator==(const CSIWeakObjectHolder& o) const { return key_ == o.key_ && !weakObject_.expired(); }

private:
    std::weak_ptr<T> weakObject_;
    const void* key_;
};

// An ordered set of weak holders: each live object at most once.
template <class T>
class CSIWeakSet {
public:
    void add(const std::shared_ptr<T>& o) {
        if (!o) return;
        for (auto& h : items_)
            if (h.weakObject() == o) return;
        items_.push_back(CSIWeakObjectHolder<T>(o));
    }
    void remove(const T* o) {
        for (auto it = items_.begin(); it != items_.end(); ++it)
            if (it->key() == o && it->weakObject()) {
                items_.erase(it);
                return;
            }
    }
    // Live objects, in order (a snapshot, so callbacks may change the set).
    std::vector<std::shared_ptr<T>> live() const {
        std::vector<std::shared_ptr<T>> out;
        for (auto& h : items_)
            if (auto o = h.weakObject()) out.push_back(std::move(o));
        return out;
    }
    std::size_t size() const { return items_.size(); }

private:
    std::vector<CSIWeakObjectHolder<T>> items_;
};
