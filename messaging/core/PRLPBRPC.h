#pragma once
// Base of every protocol-buffers call of the messaging SDK (package
// "cim.proto"): names ("svc_<region>_cim_<type>_<name>_proxy",
// "cim.proto.ProxyService.<Short>", "zq-rp-pb"), the payload, and the check
// of the answer's `code` and `msg`. A subclass gives the short name, the
// request, the answer's decoding and the two handlers; every call ends in
// exactly one of handleResponse and handleError.

#include <chrono>
#include <memory>
#include <string>

#include <google/protobuf/message.h>

#include "messaging/core/PRLChannel.h"
#include "messaging/core/PRLUtil.h"

class PRLPBRPC : public PRLRPC, public std::enable_shared_from_this<PRLPBRPC> {
public:
    std::optional<PRLBytes> buildRequestPayload() override;
    void handleResponseData(const std::optional<PRLBytes>& data, const PRLError& error) override;
    PRLProtoNames names() override;

    std::string functionName() const { return "cim.proto.ProxyService." + shortFunctionName(); }
    double startTimeInterval() const { return startTimeInterval_; }

    virtual std::string shortFunctionName() const = 0;
    // None when the call has already reported its own failure.
    virtual std::unique_ptr<google::protobuf::Message> request() = 0;
    // An empty response message of the answer's type.
    virtual std::unique_ptr<google::protobuf::Message> newResponse() const = 0;
    virtual void handleResponse(const google::protobuf::Message& response) = 0;
    virtual void handleError(const platform::Error& error) = 0;
    virtual void reportReturnCode(const std::string&, double, const std::string&) {}

protected:
    void handleErrorInternal(const platform::Error& error);

private:
    double startTimeInterval_ = 0;
};

// Typed helper: Req/Res are the generated message classes.
template <class Req, class Res>
class PRLPBRPCOf : public PRLPBRPC {
public:
    std::unique_ptr<google::protobuf::Message> newResponse() const override { return std::make_unique<Res>(); }
    void handleResponse(const google::protobuf::Message& response) override {
        handleTypedResponse(static_cast<const Res&>(response));
    }
    virtual void handleTypedResponse(const Res& response) = 0;
};

// The head most requests share: a fresh log id, the application id and the
// signed-in user's id.
std::int64_t PRLPBRequestAppId();
std::int64_t PRLPBRequestSelfUid();
template <class R>
void PRLFillRequestHead(R& r) {
    r.set_log_id(PRLGenerateLogId());
    r.set_app_id(PRLPBRequestAppId());
    r.set_self_uid(PRLPBRequestSelfUid());
}

// Runs a call on the context's channel; without one it fails at once with
// the network error.
void PRLRunRPC(const std::shared_ptr<PRLRPC>& rpc);
