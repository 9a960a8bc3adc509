#pragma once
// The local chat store: the signed-in user's chats in memory in display
// order, mirrored in the "conversation" table, their unread counts, tags and
// priorities, and the messages of each chat in its shard. It listens to every
// message the chat service sends, receives, updates and revokes, keeps those
// its filter accepts, and tells chat and message observers of each change.
//
// Every change runs on the SDK's work queue; observers and completions run on
// the main queue. The chat objects handed out are the listed ones: callers
// pass them back to the operations.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "messaging/chat/PRLChatService.h"
#include "messaging/store/PRLChat.h"

class PRLChatObserver {
public:
    virtual ~PRLChatObserver() = default;
    virtual void didAddChat(const PRLChatPtr&) {}
    virtual void willRemoveChat(const PRLChatPtr&) {}
    virtual void didUpdateChat(const PRLChatPtr&) {}
    virtual void didUpdateChats(const std::vector<PRLChatPtr>&) {}
};

class PRLChatStoreMessageObserver {
public:
    virtual ~PRLChatStoreMessageObserver() = default;
    virtual void chatDidAddMessage(const PRLChatPtr&, const PRLMessagePtr&) {}
    virtual void chatDidUpdateMessage(const PRLChatPtr&, const PRLMessagePtr&) {}
    virtual void chatWillRemoveMessage(const PRLChatPtr&, const std::vector<PRLMessagePtr>&) {}
    virtual void chatWillClearAll(const PRLChatPtr&) {}
};

// Decides which messages the store keeps; called on the store's filter queue.
class PRLChatStoreServiceDelegate {
public:
    virtual ~PRLChatStoreServiceDelegate() = default;
    virtual bool shouldAcceptMessage(const PRLMessagePtr& message) = 0;
};

using PRLFetchMessagesCompletion =
    std::function<void(const std::optional<std::vector<PRLMessagePtr>>& messages, const PRLError& error)>;

class PRLChatStoreService : public PRLService,
                            public PRLMessageObserver,
                            public std::enable_shared_from_this<PRLChatStoreService> {
public:
    static PRLChatStoreService& instance();
    static std::shared_ptr<PRLChatStoreService> instancePtr();

    // ---- chats ----
    // A snapshot in display order; none while the store is closed.
    std::optional<std::vector<PRLChatPtr>> getChats() const;
    // The one chat object of the target: listed, or kept aside until stored.
    PRLChatPtr chatForTarget(const PRLIdentifiablePtr& target);
    std::optional<std::vector<PRLChatPtr>> getChatsByTag(const std::optional<std::string>& tag) const;

    void addOrUpdateChat(const PRLChatPtr& chat, PRLCompletionHandler completion);
    void removeChat(const PRLChatPtr& chat, PRLCompletionHandler completion);
    void resetUnread(const PRLChatPtr& chat, PRLCompletionHandler completion);
    void setTags(const std::set<std::string>& tags, const PRLChatPtr& chat, PRLCompletionHandler completion);
    void addTags(const std::set<std::string>& tags, const PRLChatPtr& chat, PRLCompletionHandler completion);
    void removeTags(const std::set<std::string>& tags, const PRLChatPtr& chat, PRLCompletionHandler completion);
    void setPriority(std::int64_t priority, const PRLChatPtr& chat, PRLCompletionHandler completion);

    void addChatObserver(const std::shared_ptr<PRLChatObserver>& observer);
    void removeChatObserver(const std::shared_ptr<PRLChatObserver>& observer);

    // ---- messages ----
    void addOrUpdateMessage(const PRLMessagePtr& message, const PRLChatPtr& chat, PRLCompletionHandler completion);
    void fetchMessageFromChatByClauses(const PRLChatPtr& chat, const PRLMessageFetchClauses& clauses,
                                       PRLFetchMessagesCompletion completion);
    void fetchMessageFromChatByUuids(const PRLChatPtr& chat, const std::vector<std::string>& uuids,
                                     PRLFetchMessagesCompletion completion);
    void removeMessageFromChatByClauses(const PRLChatPtr& chat, const PRLMessageRemoveClauses& clauses,
                                        PRLCompletionHandler completion);
    void removeMessageFromChatByUuids(const PRLChatPtr& chat, const std::vector<std::string>& uuids,
                                      PRLCompletionHandler completion);

    // No chat: observers of every chat.
    void addMessageObserver(const std::shared_ptr<PRLChatStoreMessageObserver>& observer, const PRLChatPtr& chat);
    void removeMessageObserver(const std::shared_ptr<PRLChatStoreMessageObserver>& observer, const PRLChatPtr& chat);

    // Held weakly; none keeps the current one. Without one (or once it is
    // gone) the default keeps one-to-one chats only.
    void setDelegate(const std::shared_ptr<PRLChatStoreServiceDelegate>& delegate);
    std::shared_ptr<PRLChatStoreServiceDelegate> delegate();
    bool shouldIgnoreMessage(const PRLMessagePtr& message);
    // How long the store waits for the filter before asking the default one.
    void setFilterWaitSeconds(float seconds);

    // ---- from the chat service ----
    void willSendMessage(const PRLMessagePtr& message) override;
    void didReceiveMessage(const PRLMessagePtr& message) override;
    void didUpdateMessage(const PRLMessagePtr& message) override;
    void didRevokeMessage(const PRLMessagePtr& message) override;

    // ---- service ----
    void openServiceWithCompletionHandler(PRLCompletionHandler completion) override;
    void closeService() override;
    std::set<std::string> staticDependencies() const override { return {"PRLChatService"}; }
    std::set<std::string> inherentDynamicDependencies() const override { return {"PRLDatabase"}; }
    std::set<std::string> plantingDynamicDependencies() const override { return {"PRLChatService"}; }
    std::string serviceName() const override { return "PRLChatStoreService"; }

private:
    using Work = std::function<PRLError()>;
    // Checks on the caller's thread, the cache check and the work on the work
    // queue, the completion on the main queue.
    void run(const char* op, const PRLChatPtr& chat, const PRLError& argumentError, bool needsCachedChat, Work work,
             PRLCompletionHandler completion);
    // The frame for an operation that changes the chat and writes it.
    void changeChat(const char* op, const PRLChatPtr& chat, const PRLError& argumentError, bool needResort,
                    std::function<void(PRLChat&)> change, PRLCompletionHandler completion);
    // The frame of a fetch; `foundChatError`, when set, is its answer once the
    // chat is found in the list.
    void fetchMessages(const char* op, const PRLChatPtr& chat, const PRLError& foundChatError,
                       std::function<std::optional<std::vector<PRLMessagePtr>>()> select,
                       PRLFetchMessagesCompletion completion);
    bool completesWithoutChange(const PRLChatPtr& chat, const PRLCompletionHandler& completion) const;
    PRLError precheckUser() const;
    static PRLError precheckChat(const PRLChatPtr& chat);
    PRLError precheckCachedChat(const PRLChatPtr& chat) const;
    bool isCached(const PRLChat& chat) const;
    PRLChatPtr cachedChat(const PRLChat& probe) const;

    bool dealChatIfNeeded(const PRLChatPtr& chat, const PRLMessagePtr& message, bool countsUnread);
    bool updateChat(const PRLChatPtr& chat, bool needResort);
    bool removeChatIfNeeded(const PRLChatPtr& chat);
    bool dealWithMessage(const PRLMessagePtr& message, const PRLChatPtr& chat);
    bool insertMessage(const PRLMessagePtr& message, const PRLChatPtr& chat);
    bool updateMessage(const PRLMessagePtr& message, const PRLChatPtr& chat);
    void resortCacheChats();
    // What the chat service hands over is taken in on the work queue in
    // batches: the messages that arrive while one batch waits for its turn
    // join it and are taken one after another in arrival order, each through
    // the filter and then in a transaction of its own. Any other operation of
    // the store closes the open batch, so everything keeps the order in which
    // it was asked for.
    enum class EventKind { TakeIn, Update, Revoke };
    struct Event {
        const char* op;
        EventKind kind;
        PRLMessagePtr message;
        // The queue's delivery the message came with: failed when it is not stored.
        std::shared_ptr<PRLMsgDelivery> delivery;
    };
    struct Batch {
        std::vector<Event> events;
    };
    void enqueue(const char* op, EventKind kind, const PRLMessagePtr& message);
    void closeOpenBatch();
    void drain(const std::shared_ptr<Batch>& batch);
    // False when the message should have been kept and was not.
    bool handle(const Event& event, bool accepted, PRLDBConnection& db);
    // The filter's answer for each message, each given at most the filter
    // wait (a late answer is overruled by the default filter).
    std::vector<bool> filterAccepts(const std::vector<Event>& events);
    void failPendingMessages();

    void iterateChatObservers(const std::function<void(PRLChatObserver&)>& call);
    void iterateMessageObservers(const PRLChatPtr& chat, const std::function<void(PRLChatStoreMessageObserver&)>& call);
    void notifyChatsChanged();

    PRLRollback rollback_{"PRLChatStoreService"};
    mutable std::recursive_mutex cacheMu_;
    // Empty until the first open fills it; none once the store is closed.
    std::optional<std::vector<PRLChatPtr>> cachedChats_{std::in_place};
    std::vector<PRLChatPtr> temporaryChats_;
    mutable std::mutex chatObsMu_;
    std::vector<std::weak_ptr<PRLChatObserver>> chatObservers_;
    mutable std::mutex msgObsMu_;
    std::vector<std::pair<PRLChatPtr, std::vector<std::weak_ptr<PRLChatStoreMessageObserver>>>> chatToObservers_;
    std::vector<std::weak_ptr<PRLChatStoreMessageObserver>> allMessageObservers_;
    std::mutex delegateMu_;
    std::weak_ptr<PRLChatStoreServiceDelegate> delegate_;
    std::atomic<float> filterWaitSeconds_{3.0f};
    std::mutex batchMu_;
    std::shared_ptr<Batch> openBatch_;
};
