#pragma once
// Named channels of one application: join and leave, member lists, one's own
// properties in a channel, signal messages to everybody in it. Each joined
// channel is followed through a shared source of the message queue (topic
// "SignalService/<name>"), whose queued messages tell of members joining and
// leaving, properties changing and signals arriving. When the link stays
// down longer than the offline window every joined channel is left.
//
// The value naming a channel is PRLNamedChannel: the name PRLChannel is the
// service channel's interface in this SDK.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "messaging/chatroom/PRLChannelRPCs.h"
#include "messaging/core/PRLService.h"
#include "messaging/core/PRLUtil.h"
#include "messaging/queue/PRLMsgQueue.h"

class PRLNamedChannel {
public:
    explicit PRLNamedChannel(std::string name) : name_(std::move(name)) {}
    static std::shared_ptr<PRLNamedChannel> channelWithName(std::string name) {
        return std::make_shared<PRLNamedChannel>(std::move(name));
    }
    const std::string& name() const { return name_; }
    bool isEqual(const PRLNamedChannel& o) const { return this == &o || name_ == o.name_; }
    std::size_t hash() const { return std::hash<std::string>()(name_); }
    std::string description() const { return "Channel{name: '" + name_ + "'}"; }

private:
    std::string name_;
};
using PRLNamedChannelPtr = std::shared_ptr<PRLNamedChannel>;

class PRLChannelServiceObserver {
public:
    virtual ~PRLChannelServiceObserver() = default;
    virtual void channelDidJoinUsers(const PRLNamedChannelPtr&, const std::vector<PRLUserPtr>&) {}
    virtual void channelDidLeaveUsers(const PRLNamedChannelPtr&, const std::vector<PRLUserPtr>&) {}
    virtual void channelDidSetInfo(const PRLNamedChannelPtr&, const PRLStringProps&, const PRLUserPtr&) {}
    virtual void channelDidRemoveInfoByKeys(const PRLNamedChannelPtr&, const std::set<std::string>&,
                                            const PRLUserPtr&) {}
    virtual void channelDidReceiveMessage(const PRLNamedChannelPtr&, const PRLSSMessagePtr&, const PRLUserPtr&) {}
};

class PRLChannelService : public PRLService,
                          public PRLMsgParser,
                          public PRLNotificationHandler,
                          public PRLChannelReadyObserver,
                          public std::enable_shared_from_this<PRLChannelService> {
public:
    static PRLChannelService& instance();
    static std::shared_ptr<PRLChannelService> instancePtr();

    void joinChannel(const PRLNamedChannelPtr& channel, const std::optional<PRLStringProps>& appExtras,
                     PRLCompletionHandler completion);
    void leaveChannel(const PRLNamedChannelPtr& channel, PRLCompletionHandler completion);
    void sendMessage(const PRLSSMessagePtr& message, const std::optional<PRLSSSendingOptions>& options,
                     const PRLNamedChannelPtr& channel, PRLCompletionHandler completion);
    void fetchMembersInChannel(const PRLNamedChannelPtr& channel, PRLChannelUsersCompletion completion);
    void fetchMembersInChannelMatchesKey(const PRLNamedChannelPtr& channel, const std::string& key,
                                         const std::string& value, PRLChannelUsersCompletion completion);
    void setInfo(const PRLStringProps& infos, const PRLNamedChannelPtr& channel, PRLCompletionHandler completion);
    void removeInfoByKeys(const std::set<std::string>& keys, const PRLNamedChannelPtr& channel,
                          PRLCompletionHandler completion);
    void addObserver(const std::shared_ptr<PRLChannelServiceObserver>& o) { observers_.add(o); }
    void removeObserver(const std::shared_ptr<PRLChannelServiceObserver>& o) { observers_.remove(o); }

    // "SignalService/<name>"; the name of a topic (the part after the first
    // "/"); the group id of a channel's queue source.
    static std::string topicForChannel(const std::string& name);
    static std::optional<std::string> channelNameOfTopic(const std::string& topic);
    static std::uint32_t groupIdForTopic(const std::string& topic);

    std::set<std::string> joinedChannelNames() const;
    double offlineCheckDuration() const;
    // Whether the link has been down for the offline window (measured on the
    // monotonic clock).
    bool isOfflineCheckExpired() const;
    void leaveChannelIfNeeded();
    void didEnterBackground();
    void didBecomeActive();

    void parse(const PRLPBMsg& msg, const std::shared_ptr<PRLMsgQueueSource>& source) override;
    void didReceiveNotification(const std::string& serviceName, const std::string& functionName,
                                const PRLBytes& data) override;
    void channelReadyDidChange(bool oldValue, bool newValue) override;

    void prepareService() override;
    void openServiceWithCompletionHandler(PRLCompletionHandler completion) override;
    void closeService() override;
    std::set<std::string> inherentDynamicDependencies() const override { return {PRLChannelServiceKey}; }
    std::string serviceName() const override { return "PRLChannelService"; }

private:
    // Readiness and name checks; the error or none.
    static PRLError precheck(const PRLNamedChannelPtr& channel);
    void leaveInternal(const std::string& name, PRLCompletionHandler completion);
    void parseSignalMsg(const std::string& body, double seconds, const std::optional<std::string>& channelName);
    void memberChange(const PRLPBMsg& msg);
    void propertyChange(const PRLPBMsg& msg);
    bool joined(const std::string& name) const;
    void markDisconnected();

    PRLRollback rollback_{"PRLChannelService"};
    mutable std::mutex mu_;
    std::set<std::string> joinedChannelNames_;
    double offlineCheckDuration_ = 60;
    double invalidatedAt_ = 0;  // monotonic seconds; 0 while connected
    PRLWeakObservers<PRLChannelServiceObserver> observers_;
};
