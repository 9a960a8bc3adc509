#pragma once
// The channel the login SDK sends its account RPCs on: the part of the
// signalling service channel it needs (one RPC with call options and two
// result blocks, the server time difference and the net-optimise switch).
// Result blocks run on the main queue.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"

struct AccountRpcRequest {
    std::string serverName;
    std::string functionName;
    std::vector<uint8_t> requestData;
};

struct AccountRpcResponse {
    int32_t resCode = 0;
    std::string resMsg;
    std::string serverName;
    std::string functionName;
    std::vector<uint8_t> responseData;
    std::string traceId;
};

struct AccountCallOption {
    // "neverbind": sent whether or not the channel is bound to a user.
    bool neverBind = false;
    // "retrystrategy": resend intervals in milliseconds; their sum is the
    // time-out. Empty: the channel's default time-out.
    std::vector<uint32_t> retryStrategy;
};

class AccountRpcChannel {
public:
    // (request id, trace id, response)
    using Success = std::function<void(uint32_t, const std::string&, const AccountRpcResponse&)>;
    // (request id, trace id, channel result code, server result code, error):
    // the error's code is the server result code when the channel result code
    // is 1, else the channel result code.
    using Failure = std::function<void(uint32_t, const std::string&, int32_t, int32_t, const platform::Error&)>;

    virtual ~AccountRpcChannel() = default;

    // Sends the request and returns its request id at once; exactly one of
    // the blocks runs later on the main queue. `withTrace` asks for the call's
    // trace id in the blocks (empty otherwise).
    virtual uint32_t rpcCall(const AccountRpcRequest& request, const AccountCallOption& option, bool withTrace,
                             Success success, Failure failure) = 0;
    virtual int64_t getServerTimeDiff() = 0;
    virtual int32_t getNetOptimizeSwitch() = 0;

    // The process's channel, set when the signalling core starts; none before.
    static std::shared_ptr<AccountRpcChannel> getInstance();
    static void setInstance(std::shared_ptr<AccountRpcChannel> channel);
};
