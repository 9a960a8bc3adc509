#pragma once
// An account RPC channel that hands each request straight to an AccountPeer
// (serialised bytes in, bytes out) on a background queue and delivers the
// result on the main queue, as the signalling channel does. It records every
// call and can fail the next ones with a channel result code.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "login/sdk/AccountRpcChannel.h"
#include "platform/dispatch/DispatchQueue.h"
#include "testing/account_peer/AccountPeer.h"

namespace orvane::testing {

class DirectAccountChannel : public AccountRpcChannel {
public:
    struct Call {
        uint32_t requestId = 0;
        AccountRpcRequest request;
        AccountCallOption option;
        bool withTrace = false;
    };

    explicit DirectAccountChannel(std::shared_ptr<AccountPeer> peer);

    uint32_t rpcCall(const AccountRpcRequest& request, const AccountCallOption& option, bool withTrace, Success success,
                     Failure failure) override;
    int64_t getServerTimeDiff() override;
    int32_t getNetOptimizeSwitch() override;

    void setServerTimeDiff(int64_t ms);
    void setNetOptimizeSwitch(int32_t value);
    // Runs whenever the switch is asked for, as the signalling channel's own
    // work would run then (none: nothing).
    void setWhenNetOptimizeAsked(std::function<void()> run);
    // The next call fails with these result codes instead of reaching the
    // peer (channel code 1: the server answered with `serverCode`).
    void failNext(int32_t channelCode, int32_t serverCode, std::string message = "failed");

    std::vector<Call> calls() const;
    // Calls whose blocks have run.
    size_t completed() const;

private:
    std::shared_ptr<AccountPeer> peer_;
    std::shared_ptr<platform::DispatchQueue> queue_;
    mutable std::mutex mutex_;
    uint32_t nextId_ = 1;
    int64_t timeDiff_ = 0;
    int32_t netOptimize_ = 0;
    std::function<void()> whenNetOptimizeAsked_;
    struct Fault {
        int32_t channelCode, serverCode;
        std::string message;
    };
    std::deque<Fault> faults_;
    std::vector<Call> calls_;
    std::shared_ptr<std::atomic<size_t>> completed_ = std::make_shared<std::atomic<size_t>>(0);
};

}  // namespace orvane::testing
