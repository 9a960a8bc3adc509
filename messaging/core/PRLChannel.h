#pragma once
// The channel operations of the messaging SDK, the RPC object the channel
// runs, and the push handler protocol. PRLServiceChannel implements them over
// the signalling service channel; an application may register its own.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "messaging/core/PRLError.h"
#include "messaging/core/PRLService.h"

using PRLBytes = std::vector<std::uint8_t>;

// Where a call goes: service (server) name, function name, proto type.
struct PRLProtoNames {
    std::string service, function, protoType;
};

// What the channel asks of every call object.
class PRLRPC {
public:
    virtual ~PRLRPC() = default;
    // The payload, or none when the call has already failed (and reported).
    virtual std::optional<PRLBytes> buildRequestPayload() = 0;
    // Called once with the answer bytes or with an error.
    virtual void handleResponseData(const std::optional<PRLBytes>& data, const PRLError& error) = 0;
    virtual PRLProtoNames names() = 0;
    virtual std::string typeName() const = 0;
};

class PRLNotificationHandler {
public:
    virtual ~PRLNotificationHandler() = default;
    virtual void didReceiveNotification(const std::string& serviceName, const std::string& functionName,
                                        const PRLBytes& data) = 0;
};

// Observes the channel's ready flag (old and new value, real changes only).
class PRLChannelReadyObserver {
public:
    virtual ~PRLChannelReadyObserver() = default;
    virtual void channelReadyDidChange(bool oldValue, bool newValue) = 0;
};

class PRLChannel : public PRLService {
public:
    virtual void runRPC(std::shared_ptr<PRLRPC> rpc) = 0;
    virtual void registerNotificationHandler(const std::shared_ptr<PRLNotificationHandler>& handler) = 0;
    virtual void unregisterNotificationHandler(const std::shared_ptr<PRLNotificationHandler>& handler) = 0;
    virtual void subscribeGroupcast(const std::string& group, PRLCompletionHandler completion) = 0;
    virtual void unsubscribeGroupcast(const std::string& group, PRLCompletionHandler completion) = 0;
    virtual bool isChannelReady() const = 0;
    virtual void setIsChannelReady(bool ready) = 0;
    virtual void addReadyObserver(const std::shared_ptr<PRLChannelReadyObserver>& observer) = 0;
    virtual void removeReadyObserver(const std::shared_ptr<PRLChannelReadyObserver>& observer) = 0;
    // Seconds on the monotonic clock when the link last dropped; 0 while it
    // is ready or never dropped.
    virtual double disconnectedAtMonotonic() const { return 0; }
};

class PRLRollback;
// Registers the handler for the channel's pushes and pushes its undo (under
// the given name) onto the rollback.
void PRLRegisterNotificationHandler(const std::shared_ptr<PRLChannel>& channel,
                                    const std::shared_ptr<PRLNotificationHandler>& handler, PRLRollback& rollback,
                                    const std::string& undoName);
// Whether a push's region and environment are the context's (an empty region
// matches every context).
bool PRLPushIsForContext(const std::string& region, const std::string& envType, const std::string& envName);
