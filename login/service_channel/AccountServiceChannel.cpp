#include "login/service_channel/AccountServiceChannel.h"

#include "signalling/service/channel/CallOption.h"
#include "signalling/service/channel/ChannelDelegates.h"
#include "signalling/service/channel/RPCRequest.h"
#include "signalling/service/channel/RPCResponse.h"
#include "signalling/service/core/ZQServiceCore.h"

namespace {

AccountRpcResponse toAccount(const RPCResponse& r) {
    AccountRpcResponse out;
    out.resCode = r.mResCode().value_or(0);
    out.resMsg = r.mResMsg().value_or("");
    out.serverName = r.mServerName().value_or("");
    out.functionName = r.mFunctionName().value_or("");
    out.responseData = r.mResponseData();
    out.traceId = r.mTraceId().value_or("");
    return out;
}

}  // namespace

AccountServiceChannel::AccountServiceChannel(std::shared_ptr<IServiceChannel> channel) : channel_(std::move(channel)) {}

void AccountServiceChannel::install(std::shared_ptr<IServiceChannel> channel) {
    AccountRpcChannel::setInstance(channel ? std::make_shared<AccountServiceChannel>(std::move(channel)) : nullptr);
}

bool AccountServiceChannel::installFromServiceCore() {
    auto channel = std::dynamic_pointer_cast<IServiceChannel>(ZQServiceCore::getInstance());
    if (!channel) return false;
    install(std::move(channel));
    return true;
}

uint32_t AccountServiceChannel::rpcCall(const AccountRpcRequest& request, const AccountCallOption& option,
                                        bool withTrace, Success success, Failure failure) {
    if (!channel_) return 0;
    auto rpc = std::make_shared<RPCRequest>();
    rpc->setMServerName(request.serverName);
    rpc->setMFunctionName(request.functionName);
    rpc->setMRequestData(request.requestData);
    auto opt = std::make_shared<CallOption>();
    if (option.neverBind) opt->mExtraBool()["neverbind"] = true;
    if (!option.retryStrategy.empty()) opt->mExtraArray()["retrystrategy"] = option.retryStrategy;
    if (withTrace) {
        return channel_->rpcCallWithTrace(
            rpc, opt,
            [success](uint32_t id, const std::optional<std::string>& trace, std::shared_ptr<RPCResponse> r) {
                if (success) success(id, trace.value_or(""), r ? toAccount(*r) : AccountRpcResponse{});
            },
            [failure](uint32_t id, const std::optional<std::string>& trace, int sdk, int srv,
                      const platform::Error& e) {
                if (failure) failure(id, trace.value_or(""), sdk, srv, e);
            });
    }
    return channel_->rpcCall(
        rpc, opt,
        [success](uint32_t id, std::shared_ptr<RPCResponse> r) {
            if (success) success(id, std::string(), r ? toAccount(*r) : AccountRpcResponse{});
        },
        [failure](uint32_t id, int sdk, int srv, const platform::Error& e) {
            if (failure) failure(id, std::string(), sdk, srv, e);
        });
}

int64_t AccountServiceChannel::getServerTimeDiff() { return channel_ ? channel_->getServerTimeDiff() : 0; }

int32_t AccountServiceChannel::getNetOptimizeSwitch() { return channel_ ? channel_->getNetOptimizeSwitch() : 0; }
