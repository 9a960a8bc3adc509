#pragma once
// The protocols of the channel object: its event delegate, the credential
// provider, the packet-error delegate and the two channel interfaces the kits
// program against.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/foundation/Error.h"
#include "signalling/service/channel/ChannelModels.h"

// Hears the channel status and the server's pushes, always on the main queue.
class ZQServiceDelegate {
public:
    virtual ~ZQServiceDelegate() = default;
    virtual void onChannelStatus(int status) = 0;
    virtual void onKickoff(std::uint64_t uid, int code, const OptString& desc) = 0;
    virtual void onBroadcast(std::uint64_t uid, std::uint64_t grpType, std::uint64_t grpId,
                             const OptString& serviceName, const OptString& function, const OptString& prototype,
                             const Bytes& data) = 0;
    virtual void onBroadcastFromStrGroup(std::uint64_t uid, const OptString& userGrp, const OptString& serviceName,
                                         const OptString& function, const OptString& prototype, const Bytes& data) = 0;
    virtual void onUniquecast(std::uint64_t uid, const OptString& serviceName, const OptString& function,
                              const OptString& prototype, const Bytes& data) = 0;
};

// Gives the credential of a user when the core builds a login. Called on the
// core's task thread, synchronously, while the core holds its global lock:
// answer quickly and do not call back into the channel.
class ZQServiceTokenDelegate {
public:
    virtual ~ZQServiceTokenDelegate() = default;
    virtual std::optional<Bytes> requestTokenBin(std::uint64_t uid) = 0;
};

// Told about packets the core could not handle, on the main queue.
class ZQServicePktErrDelegate {
public:
    virtual ~ZQServicePktErrDelegate() = default;
    virtual void onReportPktErr(int kind, const Bytes& pkt, const OptString& uri) = 0;
};

// Result blocks. A failure block gets the request id, the sdk result code, the
// server result code and an error whose domain is the description and whose
// code is the server code when the sdk code is 1, else the sdk code.
using RPCSuccessCallBack = std::function<void(std::uint32_t, std::shared_ptr<RPCResponse>)>;
using RPCFailCallBack = std::function<void(std::uint32_t, int, int, const platform::Error&)>;
using RPCSuccessCallBackWithTrace = std::function<void(std::uint32_t, const OptString&, std::shared_ptr<RPCResponse>)>;
using RPCFailCallBackWithTrace = std::function<void(std::uint32_t, const OptString&, int, int, const platform::Error&)>;
using LoginSuccessCallBack = std::function<void(std::uint32_t, std::shared_ptr<LoginResponse>)>;
using LogoutSuccessCallBack = std::function<void(std::uint32_t, std::shared_ptr<LogoutResponse>)>;
using BroadSuccessCallBack = std::function<void(std::uint32_t, std::shared_ptr<BroadScribeResponse>)>;
using BroadStrSuccessCallBack = std::function<void(std::uint32_t, std::shared_ptr<BroadStrScribeResponse>)>;
using FailCallBack = std::function<void(std::uint32_t, int, int, const platform::Error&)>;

class IRPCChannel {
public:
    virtual ~IRPCChannel() = default;
    virtual void setDefaultRouteArgs(const nlohmann::json& args) = 0;
    virtual void setDefaultHeaders(const nlohmann::json& headers) = 0;
    virtual std::uint32_t rpcCall(std::shared_ptr<RPCRequest> request, std::shared_ptr<CallOption> option,
                                  RPCSuccessCallBack sBlock, RPCFailCallBack fBlock) = 0;
    virtual std::uint32_t rpcCallWithTrace(std::shared_ptr<RPCRequest> request, std::shared_ptr<CallOption> option,
                                           RPCSuccessCallBackWithTrace sBlock, RPCFailCallBackWithTrace fBlock) = 0;
};

class IServiceChannel : public IRPCChannel {
public:
    virtual std::int64_t getServerTimeDiff() = 0;
    virtual std::int64_t getLastSyncServerTS() = 0;
    virtual int getNetOptimizeSwitch() = 0;
    virtual std::uint32_t bindTokenProvider(std::shared_ptr<LoginRequest> request,
                                            std::shared_ptr<ZQServiceTokenDelegate> tokenProvider,
                                            std::shared_ptr<CallOption> option, LoginSuccessCallBack sBlock,
                                            FailCallBack fBlock) = 0;
    virtual std::uint32_t bindOption(std::shared_ptr<LoginRequest> request, std::shared_ptr<CallOption> option,
                                     LoginSuccessCallBack sBlock, FailCallBack fBlock) = 0;
    virtual std::uint32_t unBind(std::shared_ptr<LogoutRequest> request, std::shared_ptr<CallOption> option,
                                 LogoutSuccessCallBack sBlock, FailCallBack fBlock) = 0;
    virtual std::uint32_t subScribeBroad(std::shared_ptr<BroadScribeRequest> request,
                                         std::shared_ptr<CallOption> option, BroadSuccessCallBack sBlock,
                                         FailCallBack fBlock) = 0;
    virtual std::uint32_t unSubScribeBroad(std::shared_ptr<BroadScribeRequest> request,
                                           std::shared_ptr<CallOption> option, BroadSuccessCallBack sBlock,
                                           FailCallBack fBlock) = 0;
    virtual std::uint32_t subScribeStrBroad(std::shared_ptr<BroadStrScribeRequest> request,
                                            std::shared_ptr<CallOption> option, BroadStrSuccessCallBack sBlock,
                                            FailCallBack fBlock) = 0;
    virtual std::uint32_t unSubScribeStrBroad(std::shared_ptr<BroadStrScribeRequest> request,
                                              std::shared_ptr<CallOption> option, BroadStrSuccessCallBack sBlock,
                                              FailCallBack fBlock) = 0;
    virtual void addZQServiceDelegate(std::shared_ptr<ZQServiceDelegate> delegate) = 0;
    virtual void removeZQServiceDelegate(const std::shared_ptr<ZQServiceDelegate>& delegate) = 0;
    virtual void setPktErrDelegate(std::shared_ptr<ZQServicePktErrDelegate> delegate) = 0;
};
