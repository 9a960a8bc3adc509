#pragma once
// The users the signed-in user has blocked: fetched at open, changed when
// the server confirms a block or unblock of this client; the server's block
// pushes (4200, 4201) are passed to observers without changing the list.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "messaging/core/PRLIdentifiable.h"
#include "messaging/core/PRLService.h"
#include "messaging/queue/PRLMsgQueue.h"

class PRLBlacklistObserver {
public:
    virtual ~PRLBlacklistObserver() = default;
    virtual void didUpdateBlacklist(const std::vector<PRLUserPtr>&) {}
    virtual void didBlockUser(const PRLUserPtr&) {}
    virtual void didBlockByUser(const PRLUserPtr&) {}
    virtual void didUnblockUser(const PRLUserPtr&) {}
    virtual void didUnblockByUser(const PRLUserPtr&) {}
};

class PRLBlacklistService : public PRLService,
                            public PRLMsgParser,
                            public std::enable_shared_from_this<PRLBlacklistService> {
public:
    static PRLBlacklistService& instance();
    static std::shared_ptr<PRLBlacklistService> instancePtr();

    std::optional<std::vector<PRLUserPtr>> getBlacklist() const;
    bool isBlocked(const PRLUserPtr& user) const;
    std::vector<PRLUserPtr> blacklist() const;
    void blockUser(const PRLUserPtr& user, PRLCompletionHandler completion);
    void unblockUser(const PRLUserPtr& user, PRLCompletionHandler completion);
    void addObserver(const std::shared_ptr<PRLBlacklistObserver>& o);
    void removeObserver(const std::shared_ptr<PRLBlacklistObserver>& o);
    void notifyBlacklistUpdate();

    void parse(const PRLPBMsg& msg, const std::shared_ptr<PRLMsgQueueSource>& source) override;
    void prepareService() override;
    void openServiceWithCompletionHandler(PRLCompletionHandler completion) override;
    void closeService() override;
    std::set<std::string> staticDependencies() const override { return {"PRLMsgQueueService"}; }
    std::set<std::string> inherentDynamicDependencies() const override { return {PRLChannelServiceKey}; }
    std::set<std::string> plantingDynamicDependencies() const override { return {"PRLMsgQueueService"}; }
    std::string serviceName() const override { return "PRLBlacklistService"; }

private:
    void change(const PRLUserPtr& user, bool block, PRLCompletionHandler completion);

    mutable std::mutex mu_;
    std::map<std::uint64_t, PRLUserPtr> cachedBlacklist_;
    PRLWeakObservers<PRLBlacklistObserver> observers_;
};
