#pragma once
// The signed-in user's friends: fetched at open, answered from memory,
// changed only by the server's pushes (friend added 4103, deleted 4104).

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "messaging/core/PRLIdentifiable.h"
#include "messaging/core/PRLService.h"
#include "messaging/queue/PRLMsgQueue.h"

class PRLFriendObserver {
public:
    virtual ~PRLFriendObserver() = default;
    virtual void didAddFriend(const PRLUserPtr&) {}
    virtual void didRemoveFriend(const PRLUserPtr&) {}
    virtual void didUpdateFriends(const std::vector<PRLUserPtr>&) {}
};

class PRLFriendService : public PRLService, public PRLMsgParser, public std::enable_shared_from_this<PRLFriendService> {
public:
    static PRLFriendService& instance();
    static std::shared_ptr<PRLFriendService> instancePtr();

    void listFriendsWithCompletionHandler(
        std::function<void(const std::optional<std::vector<PRLUserPtr>>&, const PRLError&)> completion);
    void isFriend(const PRLUserPtr& user, std::function<void(bool, const PRLError&)> completion);
    // Friend requests go through the relation service: before the SDK is
    // open (or for an anonymous user) this answers 1011; after, it sends
    // nothing and never answers.
    void addFriend(const PRLUserPtr& user, const std::optional<std::string>& extra, PRLCompletionHandler completion);
    void removeFriend(const PRLUserPtr& user, const std::optional<std::string>& extra, PRLCompletionHandler completion);
    void addFriendObserver(const std::shared_ptr<PRLFriendObserver>& o);
    void removeFriendObserver(const std::shared_ptr<PRLFriendObserver>& o);

    void parse(const PRLPBMsg& msg, const std::shared_ptr<PRLMsgQueueSource>& source) override;
    void prepareService() override;
    void openServiceWithCompletionHandler(PRLCompletionHandler completion) override;
    void closeService() override;
    std::set<std::string> staticDependencies() const override { return {"PRLMsgQueueService"}; }
    std::set<std::string> inherentDynamicDependencies() const override { return {PRLChannelServiceKey}; }
    std::set<std::string> plantingDynamicDependencies() const override { return {"PRLMsgQueueService"}; }
    std::string serviceName() const override { return "PRLFriendService"; }

private:
    std::vector<PRLUserPtr> friends() const;

    mutable std::mutex mu_;
    std::map<std::uint64_t, PRLUserPtr> cachedFriends_;
    PRLWeakObservers<PRLFriendObserver> observers_;
};
