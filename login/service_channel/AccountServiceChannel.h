#pragma once
// Carries the login SDK's account RPCs over the signalling service channel:
// each call becomes an RPCRequest with its "neverbind" and "retrystrategy"
// options, sent with or without trace; the channel's blocks (main queue) are
// handed back unchanged.

#include <memory>

#include "login/sdk/AccountRpcChannel.h"

class IServiceChannel;

class AccountServiceChannel : public AccountRpcChannel {
public:
    explicit AccountServiceChannel(std::shared_ptr<IServiceChannel> channel);

    // Makes an adapter over `channel` the process's account channel (none
    // for a null channel).
    static void install(std::shared_ptr<IServiceChannel> channel);
    // Installs the channel object the service core's start-up handed out;
    // false (and nothing installed) when the core has none or its object is
    // not a service channel.
    static bool installFromServiceCore();

    uint32_t rpcCall(const AccountRpcRequest& request, const AccountCallOption& option, bool withTrace, Success success,
                     Failure failure) override;
    int64_t getServerTimeDiff() override;
    int32_t getNetOptimizeSwitch() override;

private:
    std::shared_ptr<IServiceChannel> channel_;
};
