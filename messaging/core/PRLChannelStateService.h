#pragma once
// Turns the signalling channel's seven status values into three channel
// states the application watches: 0 disconnected (0, 4, 5), 2 connected and
// bound (6), 1 connecting (everything else).

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "messaging/core/PRLService.h"
#include "signalling/service/channel/ChannelDelegates.h"

enum PRLChannelState : std::int64_t {
    PRLChannelStateDisconnected = 0,
    PRLChannelStateConnecting = 1,
    PRLChannelStateConnected = 2,
};

class PRLChannelStateObserver {
public:
    virtual ~PRLChannelStateObserver() = default;
    virtual void didChangeChannelStateFrom(std::int64_t oldState, std::int64_t newState) = 0;
};

class PRLChannelStateService : public PRLService, public std::enable_shared_from_this<PRLChannelStateService> {
public:
    static PRLChannelStateService& instance();
    static std::shared_ptr<PRLChannelStateService> instancePtr();

    void addChannelStateObserver(const std::shared_ptr<PRLChannelStateObserver>& o);
    void removeChannelStateObserver(const std::shared_ptr<PRLChannelStateObserver>& o);
    std::int64_t channelState() const { return channelState_; }
    void setChannelState(std::int64_t s);
    int serviceChannelStatus() const { return serviceChannelStatus_; }
    void onChannelStatus(int status);
    static std::int64_t stateForStatus(int status);

    void prepareService() override;
    std::set<std::string> staticDependencies() const override { return {PRLChannelServiceKey}; }
    std::set<std::string> inherentDynamicDependencies() const override { return {PRLChannelServiceKey}; }
    std::string serviceName() const override { return "PRLChannelStateService"; }

private:
    class Events;
    int serviceChannelStatus_ = 0;
    std::int64_t channelState_ = 0;
    std::vector<std::weak_ptr<PRLChannelStateObserver>> channelStateObservers;
    std::shared_ptr<Events> events_;
};

// Keeps the signed-in user's tags; the shared message pulls send them, and
// the server learns them with SetUserTags (at open when set, and on demand).
class PRLUserService : public PRLService {
public:
    static PRLUserService& instance();
    static std::shared_ptr<PRLUserService> instancePtr();
    std::set<std::string> tags() const;
    // Whether the application gave tags at all: an empty set given at open is
    // still sent, so that the server forgets the tags of an earlier session.
    bool hasTags() const;
    // Stores them (none: no tags given) without telling the server.
    void setTags(std::optional<std::set<std::string>> t);
    // Sends them (open SDK, named user only: 1011 otherwise); kept also when refused.
    void setTags(std::set<std::string> t, PRLCompletionHandler completion);
    void openServiceWithCompletionHandler(PRLCompletionHandler completion) override;
    std::string serviceName() const override { return "PRLUserService"; }
    std::set<std::string> inherentDynamicDependencies() const override { return {PRLChannelServiceKey}; }
    std::set<std::string> plantingDynamicDependencies() const override { return {"PRLMsgQueueService"}; }

private:
    void sendTags(std::set<std::string> t, PRLCompletionHandler completion);
    mutable std::mutex mu_;
    std::optional<std::set<std::string>> tags_;
    // Counts each setting and each sending of the tags.
    std::uint64_t generation_ = 0;
};
