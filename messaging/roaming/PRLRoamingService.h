#pragma once
// The application's view of the server's copy of its conversations: pages of
// a conversation's history, the chat list, the last message and unread count
// of chats, adding and deleting chats, and observers told when the server
// announces (action 7001 through the queue) that chats' attributes changed.
// Roaming never touches the local store.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "messaging/chat/PRLMessage.h"
#include "messaging/core/PRLService.h"
#include "messaging/queue/PRLMsgQueue.h"
#include "messaging/roaming/PRLRoamingRPCs.h"

struct PRLRoamingChatInfo {
    PRLIdentifiablePtr target;
    PRLMessagePtr latestMessage;
    std::uint64_t unreadNum = 0;
    std::string description() const;
};

class PRLRoamingObserver {
public:
    virtual ~PRLRoamingObserver() = default;
    virtual void onRoamingChatInfoDidChanged(const std::vector<PRLIdentifiablePtr>&) {}
};

using PRLRoamingMessagesCompletion = std::function<void(const std::optional<std::vector<PRLMessagePtr>>& messages,
                                                        bool hasMore, double nextTimestamp, const PRLError& error)>;
using PRLRoamingChatsCompletion =
    std::function<void(const std::optional<std::vector<PRLRoamingChat>>& chats, const PRLError& error)>;
using PRLRoamingChatInfoCompletion =
    std::function<void(const std::optional<std::vector<PRLRoamingChatInfo>>& infos, const PRLError& error)>;

class PRLRoamingService : public PRLService,
                          public PRLMsgParser,
                          public std::enable_shared_from_this<PRLRoamingService> {
public:
    static PRLRoamingService& instance();
    static std::shared_ptr<PRLRoamingService> instancePtr();

    // A page of the target's history, newest first before the clauses'
    // anchor; the next timestamp continues with the older page.
    void fetchMessages(const PRLIdentifiablePtr& target, const std::optional<PRLMessageFetchClauses>& clauses,
                       PRLRoamingMessagesCompletion completion);
    void fetchChats(PRLRoamingChatsCompletion completion);
    void fetchChatInfoList(const std::vector<PRLRoamingChat>& chats, PRLRoamingChatInfoCompletion completion);
    void addChat(const PRLIdentifiablePtr& target, PRLCompletionHandler completion);
    void deleteChat(const PRLIdentifiablePtr& target, PRLCompletionHandler completion);

    void addRoamingObserver(const std::shared_ptr<PRLRoamingObserver>& observer);
    void removeRoamingObserver(const std::shared_ptr<PRLRoamingObserver>& observer);

    void parse(const PRLPBMsg& msg, const std::shared_ptr<PRLMsgQueueSource>& source) override;

    void prepareService() override;
    std::set<std::string> staticDependencies() const override { return {"PRLMsgQueueService"}; }
    std::set<std::string> inherentDynamicDependencies() const override { return {PRLChannelServiceKey}; }
    std::set<std::string> plantingDynamicDependencies() const override { return {"PRLMsgQueueService"}; }
    std::string serviceName() const override { return "PRLRoamingService"; }

private:
    void parseChatAttrChangedMsg(const PRLPBMsg& msg);

    std::recursive_mutex obsMu_;
    std::vector<std::weak_ptr<PRLRoamingObserver>> roamingObservers_;
};
