#include "messaging/store/PRLChatStoreService.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>

#include "messaging/core/PRLDatabase.h"
#include "messaging/core/PRLLog.h"
#include "messaging/core/Parlen.h"
#include "messaging/store/PRLChatDAO.h"

namespace {
constexpr const char* kTag = "PRLChatStoreService";

// Keeps one-to-one chats only.
class DefaultDelegate : public PRLChatStoreServiceDelegate {
public:
    bool shouldAcceptMessage(const PRLMessagePtr& m) override {
        return m && std::dynamic_pointer_cast<PRLUser>(m->target()) != nullptr;
    }
};
std::shared_ptr<PRLChatStoreServiceDelegate> defaultDelegate() {
    static auto d = std::make_shared<DefaultDelegate>();
    return d;
}

std::shared_ptr<platform::DispatchQueue> shouldIgnoreMessageHandlerQueue() {
    static auto q = platform::DispatchQueue::createSerial("com.parlen.message.filter");
    return q;
}

// This thread's last statement's error.
std::string lastDBError() {
    auto q = PRLDatabase::instance().dbQueue();
    return q ? q->database().lastErrorMessage() : std::string("database not open");
}
platform::Error ioError(const char* format) {
    return prl_errorWithCode(PRLIOErrorCode, PRLFormat(format, lastDBError()));
}

bool sentByMe(const PRLMessage& m) {
    auto me = PRLUser::getMe();
    return me && m.sender() && std::dynamic_pointer_cast<PRLUser>(m.sender()) && m.sender()->ID() == me->ID();
}

// Empty tags are no tags.
std::vector<std::string> cleanTags(const std::set<std::string>& tags) {
    std::vector<std::string> out;
    for (auto& t : tags)
        if (!t.empty()) out.push_back(t);
    return out;
}
bool hasTag(const PRLChat& c, const std::string& t) {
    return c.tags() && std::find(c.tags()->begin(), c.tags()->end(), t) != c.tags()->end();
}
std::string joined(const std::vector<std::string>& v) {
    std::string s = "{";
    for (std::size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + v[i];
    return s + "}";
}
std::string joined(const std::set<std::string>& v) { return joined(std::vector<std::string>(v.begin(), v.end())); }

template <class T>
std::vector<std::shared_ptr<T>> alive(std::vector<std::weak_ptr<T>>& list) {
    std::vector<std::shared_ptr<T>> out;
    std::erase_if(list, [&](auto& w) {
        auto o = w.lock();
        if (o) out.push_back(o);
        return !o;
    });
    return out;
}
}  // namespace

PRL_REGISTER_SERVICE(PRLChatStoreService)

PRLChatStoreService& PRLChatStoreService::instance() { return *instancePtr(); }
std::shared_ptr<PRLChatStoreService> PRLChatStoreService::instancePtr() {
    static auto s = std::make_shared<PRLChatStoreService>();
    return s;
}

// ---- checks and the frame of every operation ----

PRLError PRLChatStoreService::precheckUser() const {
    auto me = PRLUser::getMe();
    if (Parlen::state() != PRLStateOpened || !me || me->isAnonymous())
        return prl_errorWithCode(PRLBadUserErrorCode, "User not login or using anonymous mode.");
    return std::nullopt;
}

PRLError PRLChatStoreService::precheckChat(const PRLChatPtr& chat) {
    if (!chat || !chat->target())
        return prl_errorWithCode(PRLInvalidParameterErrorCode,
                                 PRLFormat("Chat is illegal: {}", chat ? chat->description() : std::string("(null)")));
    return std::nullopt;
}

PRLChatPtr PRLChatStoreService::cachedChat(const PRLChat& probe) const {
    std::lock_guard<std::recursive_mutex> g(cacheMu_);
    if (!cachedChats_) return nullptr;
    for (auto& c : *cachedChats_)
        if (c->isEqual(probe)) return c;
    return nullptr;
}
bool PRLChatStoreService::isCached(const PRLChat& chat) const { return cachedChat(chat) != nullptr; }

PRLError PRLChatStoreService::precheckCachedChat(const PRLChatPtr& chat) const {
    if (!isCached(*chat))
        return prl_errorWithCode(PRLInvalidParameterErrorCode,
                                 PRLFormat("Chat can not be found: {}", chat->description()));
    return std::nullopt;
}

void PRLChatStoreService::run(const char* op, const PRLChatPtr& chat, const PRLError& argumentError,
                              bool needsCachedChat, Work work, PRLCompletionHandler completion) {
    auto done = [completion](const PRLError& e) {
        if (completion) PRLExecuteOnMainQueue([completion, e] { completion(e); });
    };
    if (auto e = precheckUser()) return done(e);
    if (auto e = precheckChat(chat)) return done(e);
    if (argumentError) return done(argumentError);
    PRLLogi(kTag, "{} chat: {}", op, chat->description());
    auto self = shared_from_this();
    closeOpenBatch();
    PRLWorkQueue()->async([self, chat, needsCachedChat, work = std::move(work), done] {
        if (needsCachedChat)
            if (auto e = self->precheckCachedChat(chat)) return done(e);
        done(work());
    });
}

// ---- chats ----

std::optional<std::vector<PRLChatPtr>> PRLChatStoreService::getChats() const {
    std::lock_guard<std::recursive_mutex> g(cacheMu_);
    return cachedChats_;
}

PRLChatPtr PRLChatStoreService::chatForTarget(const PRLIdentifiablePtr& target) {
    auto probe = std::make_shared<PRLChat>(target);
    std::lock_guard<std::recursive_mutex> g(cacheMu_);
    if (auto c = cachedChat(*probe)) return c;
    for (auto& t : temporaryChats_)
        if (t->isEqual(*probe)) return t;
    temporaryChats_.push_back(probe);
    return probe;
}

std::optional<std::vector<PRLChatPtr>> PRLChatStoreService::getChatsByTag(const std::optional<std::string>& tag) const {
    if (!tag || tag->empty()) return std::nullopt;
    std::lock_guard<std::recursive_mutex> g(cacheMu_);
    std::vector<PRLChatPtr> out;
    if (cachedChats_)
        for (auto& c : *cachedChats_)
            if (hasTag(*c, *tag)) out.push_back(c);
    return out;
}

void PRLChatStoreService::resortCacheChats() {
    std::lock_guard<std::recursive_mutex> g(cacheMu_);
    if (!cachedChats_) return;
    std::stable_sort(cachedChats_->begin(), cachedChats_->end(), [](const PRLChatPtr& a, const PRLChatPtr& b) {
        if (a->priority() != b->priority()) return a->priority() > b->priority();
        return a->timestamp() > b->timestamp();
    });
}

void PRLChatStoreService::notifyChatsChanged() {
    auto list = getChats().value_or(std::vector<PRLChatPtr>{});
    iterateChatObservers([list](PRLChatObserver& o) { o.didUpdateChats(list); });
}

bool PRLChatStoreService::dealChatIfNeeded(const PRLChatPtr& chat, const PRLMessagePtr& message, bool countsUnread) {
    auto listed = cachedChat(*chat);
    if (!listed) {
        if (message) {
            chat->setLatestMessage(message);
            chat->setTimestamp(message->timestamp());
            if (countsUnread && !sentByMe(*message)) chat->setUnreadNum(chat->unreadNum() + 1);
        } else {
            chat->setTimestamp(PRLCurrentTimestamp());
        }
        if (!PRLChatDAO::createMessageTableForChat(chat)) {
            PRLLoge(kTag, "Insert chat or crate message table error: {}", lastDBError());
            return false;
        }
        {
            std::lock_guard<std::recursive_mutex> g(cacheMu_);
            std::erase_if(temporaryChats_, [&](auto& t) { return t->isEqual(*chat); });
            if (!cachedChats_) cachedChats_.emplace();
            cachedChats_->insert(cachedChats_->begin(), chat);
        }
        iterateChatObservers([chat](PRLChatObserver& o) { o.didAddChat(chat); });
        resortCacheChats();
        notifyChatsChanged();
        return true;
    }
    if (!message) return true;
    // The last message taken in is the latest, whatever its own time.
    listed->setLatestMessage(message);
    listed->setTimestamp(message->timestamp());
    if (countsUnread && !sentByMe(*message)) listed->setUnreadNum(listed->unreadNum() + 1);
    return updateChat(listed, true);
}

bool PRLChatStoreService::updateChat(const PRLChatPtr& chat, bool needResort) {
    if (!PRLChatDAO::updateChat(*chat)) {
        PRLLoge(kTag, "Update chat error: {}", lastDBError());
        return false;
    }
    iterateChatObservers([chat](PRLChatObserver& o) { o.didUpdateChat(chat); });
    if (needResort) resortCacheChats();
    notifyChatsChanged();
    return true;
}

bool PRLChatStoreService::removeChatIfNeeded(const PRLChatPtr& chat) {
    if (!isCached(*chat)) return true;
    iterateChatObservers([chat](PRLChatObserver& o) { o.willRemoveChat(chat); });
    bool ok = false;
    bool committed = PRLDBTransaction([&](PRLDBConnection&, bool& rollback) {
        ok = PRLChatDAO::deleteMessageByClauses(PRLMessageRemoveClauses::clausesWithAllMessage(), *chat) &&
             PRLChatDAO::deleteChat(*chat);
        rollback = !ok;
    });
    if (!ok || !committed) return false;
    PRLLogi(kTag, "Remove chat({}) from cache", chat->description());
    chat->reset();
    {
        std::lock_guard<std::recursive_mutex> g(cacheMu_);
        std::erase_if(*cachedChats_, [&](auto& c) { return c->isEqual(*chat); });
        std::vector<std::string> left;
        for (auto& c : *cachedChats_) left.push_back(c->description());
        PRLLogi(kTag, "After chat({}) from cache, cache: {}", chat->description(), joined(left));
        temporaryChats_.push_back(chat);
    }
    notifyChatsChanged();
    return true;
}

void PRLChatStoreService::addOrUpdateChat(const PRLChatPtr& chat, PRLCompletionHandler completion) {
    auto self = shared_from_this();
    run(
        "addOrUpdateChat", chat, std::nullopt, false,
        [self, chat]() -> PRLError {
            if (self->isCached(*chat)) {
                if (!self->updateChat(chat, true)) return ioError("Update chat error: {}");
            } else if (!self->dealChatIfNeeded(chat, nullptr, false)) {
                return ioError("Add chat error: {}");
            }
            return std::nullopt;
        },
        std::move(completion));
}

void PRLChatStoreService::removeChat(const PRLChatPtr& chat, PRLCompletionHandler completion) {
    auto self = shared_from_this();
    run(
        "removeChat", chat, std::nullopt, true,
        [self, chat]() -> PRLError {
            if (!self->removeChatIfNeeded(chat)) return ioError("Remove chat conversation error: {}");
            return std::nullopt;
        },
        std::move(completion));
}

void PRLChatStoreService::changeChat(const char* op, const PRLChatPtr& chat, const PRLError& argumentError,
                                     bool needResort, std::function<void(PRLChat&)> change,
                                     PRLCompletionHandler completion) {
    auto self = shared_from_this();
    run(
        op, chat, argumentError, true,
        [self, chat, needResort, change = std::move(change)]() -> PRLError {
            change(*chat);
            if (!self->updateChat(chat, needResort)) return ioError("Update chat error: {}");
            return std::nullopt;
        },
        std::move(completion));
}

void PRLChatStoreService::resetUnread(const PRLChatPtr& chat, PRLCompletionHandler completion) {
    changeChat(
        "resetUnread", chat, std::nullopt, false, [](PRLChat& c) { c.setUnreadNum(0); }, std::move(completion));
}

void PRLChatStoreService::setTags(const std::set<std::string>& tags, const PRLChatPtr& chat,
                                  PRLCompletionHandler completion) {
    changeChat(
        "setTags", chat, std::nullopt, false, [kept = cleanTags(tags)](PRLChat& c) { c.setTags(kept); },
        std::move(completion));
}

// With nothing left to change (and the user and chat fine) a tag operation
// completes at once, without a write.
bool PRLChatStoreService::completesWithoutChange(const PRLChatPtr& chat, const PRLCompletionHandler& completion) const {
    if (precheckUser() || precheckChat(chat)) return false;
    if (completion) PRLExecuteOnMainQueue([completion] { completion(std::nullopt); });
    return true;
}

void PRLChatStoreService::addTags(const std::set<std::string>& tags, const PRLChatPtr& chat,
                                  PRLCompletionHandler completion) {
    auto kept = cleanTags(tags);
    PRLError argument;
    if (kept.empty()) {
        argument =
            prl_errorWithCode(PRLInvalidParameterErrorCode, PRLFormat("Can not add ILLEGAL tags: {}.", joined(tags)));
    } else if (chat) {
        std::erase_if(kept, [&](auto& t) { return hasTag(*chat, t); });
        if (kept.empty() && completesWithoutChange(chat, completion)) return;
    }
    changeChat(
        "addTags", chat, argument, false,
        [kept](PRLChat& c) {
            auto all = c.tags().value_or(std::vector<std::string>{});
            for (auto& t : kept)
                if (!hasTag(c, t)) all.push_back(t);
            c.setTags(all);
        },
        std::move(completion));
}

void PRLChatStoreService::removeTags(const std::set<std::string>& tags, const PRLChatPtr& chat,
                                     PRLCompletionHandler completion) {
    auto kept = cleanTags(tags);
    if (chat) std::erase_if(kept, [&](auto& t) { return !hasTag(*chat, t); });
    if (kept.empty() && completesWithoutChange(chat, completion)) return;
    changeChat(
        "removeTags", chat, std::nullopt, false,
        [kept](PRLChat& c) {
            auto all = c.tags().value_or(std::vector<std::string>{});
            std::erase_if(all, [&](auto& t) { return std::find(kept.begin(), kept.end(), t) != kept.end(); });
            c.setTags(all);
        },
        std::move(completion));
}

void PRLChatStoreService::setPriority(std::int64_t priority, const PRLChatPtr& chat, PRLCompletionHandler completion) {
    changeChat(
        "setPriority", chat, std::nullopt, true, [priority](PRLChat& c) { c.setPriority(priority); },
        std::move(completion));
}

void PRLChatStoreService::addChatObserver(const std::shared_ptr<PRLChatObserver>& o) {
    std::lock_guard<std::mutex> g(chatObsMu_);
    PRLAddWeak(chatObservers_, o);
}
void PRLChatStoreService::removeChatObserver(const std::shared_ptr<PRLChatObserver>& o) {
    if (!o) return;
    std::lock_guard<std::mutex> g(chatObsMu_);
    PRLRemoveWeak(chatObservers_, o);
}

void PRLChatStoreService::iterateChatObservers(const std::function<void(PRLChatObserver&)>& call) {
    std::vector<std::shared_ptr<PRLChatObserver>> list;
    {
        std::lock_guard<std::mutex> g(chatObsMu_);
        list = alive(chatObservers_);
    }
    for (auto& o : list) PRLExecuteOnMainQueue([o, call] { call(*o); });
}

// ---- message observers ----

void PRLChatStoreService::addMessageObserver(const std::shared_ptr<PRLChatStoreMessageObserver>& o,
                                             const PRLChatPtr& chat) {
    if (!o) return;
    std::lock_guard<std::mutex> g(msgObsMu_);
    if (!chat) return PRLAddWeak(allMessageObservers_, o);
    for (auto& [c, list] : chatToObservers_)
        if (c->isEqual(*chat)) return PRLAddWeak(list, o);
    chatToObservers_.emplace_back(chat, std::vector<std::weak_ptr<PRLChatStoreMessageObserver>>{o});
}

void PRLChatStoreService::removeMessageObserver(const std::shared_ptr<PRLChatStoreMessageObserver>& o,
                                                const PRLChatPtr& chat) {
    if (!o) return;
    std::lock_guard<std::mutex> g(msgObsMu_);
    if (!chat) return PRLRemoveWeak(allMessageObservers_, o);
    for (auto& [c, list] : chatToObservers_)
        if (c->isEqual(*chat)) PRLRemoveWeak(list, o);
}

void PRLChatStoreService::iterateMessageObservers(const PRLChatPtr& chat,
                                                  const std::function<void(PRLChatStoreMessageObserver&)>& call) {
    std::vector<std::shared_ptr<PRLChatStoreMessageObserver>> list;
    {
        std::lock_guard<std::mutex> g(msgObsMu_);
        for (auto& [c, observers] : chatToObservers_)
            if (c->isEqual(*chat)) list = alive(observers);
        auto every = alive(allMessageObservers_);
        list.insert(list.end(), every.begin(), every.end());
    }
    for (auto& o : list) PRLExecuteOnMainQueue([o, call] { call(*o); });
}

// ---- the filter ----

void PRLChatStoreService::setDelegate(const std::shared_ptr<PRLChatStoreServiceDelegate>& d) {
    if (!d) return;
    std::lock_guard<std::mutex> g(delegateMu_);
    delegate_ = d;
}

std::shared_ptr<PRLChatStoreServiceDelegate> PRLChatStoreService::delegate() {
    std::lock_guard<std::mutex> g(delegateMu_);
    auto d = delegate_.lock();
    if (!d) {
        d = defaultDelegate();
        delegate_ = d;
    }
    return d;
}

bool PRLChatStoreService::shouldIgnoreMessage(const PRLMessagePtr& m) { return !delegate()->shouldAcceptMessage(m); }

void PRLChatStoreService::setFilterWaitSeconds(float s) { filterWaitSeconds_ = s; }

std::vector<bool> PRLChatStoreService::filterAccepts(const std::vector<Event>& events) {
    struct Answers {
        std::mutex mu;
        std::condition_variable cv;
        std::vector<int> ignore;  // -1 while not answered
    };
    auto answers = std::make_shared<Answers>();
    answers->ignore.assign(events.size(), -1);
    std::vector<PRLMessagePtr> messages;
    for (auto& e : events) messages.push_back(e.message);
    auto self = shared_from_this();
    shouldIgnoreMessageHandlerQueue()->async([self, answers, messages] {
        for (std::size_t i = 0; i < messages.size(); ++i) {
            bool ignore = self->shouldIgnoreMessage(messages[i]);
            std::lock_guard<std::mutex> g(answers->mu);
            answers->ignore[i] = ignore ? 1 : 0;
            answers->cv.notify_all();
        }
    });
    const float wait = filterWaitSeconds_.load();
    std::vector<bool> accepted(events.size());
    std::unique_lock<std::mutex> lk(answers->mu);
    for (std::size_t i = 0; i < events.size(); ++i) {
        const double noted = PRLCurrentTimestamp();
        auto answered = [&] { return answers->ignore[i] != -1; };
        bool inTime = true;
        if (wait <= 0)
            answers->cv.wait(lk, answered);
        else
            inTime = answers->cv.wait_for(lk, std::chrono::duration<float>(wait), answered);
        if (!inTime) {
            PRLLogw(kTag, "[{}] shouldAcceptMessage timeout: {:f}!", events[i].op, noted * 1000);
            accepted[i] = defaultDelegate()->shouldAcceptMessage(messages[i]);
        } else {
            accepted[i] = answers->ignore[i] == 0;
        }
    }
    return accepted;
}

// ---- messages ----

bool PRLChatStoreService::insertMessage(const PRLMessagePtr& m, const PRLChatPtr& chat) {
    if (!PRLChatDAO::insertMessage(*m, *chat)) return false;
    PRLLogi(kTag, "notify didAddMessage: {}", m->description());
    iterateMessageObservers(chat, [chat, m](PRLChatStoreMessageObserver& o) { o.chatDidAddMessage(chat, m); });
    return true;
}

bool PRLChatStoreService::updateMessage(const PRLMessagePtr& m, const PRLChatPtr& chat) {
    if (!PRLChatDAO::updateMessage(*m, *chat)) {
        PRLLoge(kTag, "Update message error: {}", lastDBError());
        return false;
    }
    // The chat's time is its latest message's, also when that message comes
    // back with an earlier time (the server's time of a send).
    if (chat->latestMessage() && chat->latestMessage()->isEqual(*m)) {
        chat->setLatestMessage(m);
        chat->setTimestamp(m->timestamp());
        if (!updateChat(chat, true)) return false;
    }
    PRLLogi(kTag, "notify didUpdateMessage: {}", m->description());
    iterateMessageObservers(chat, [chat, m](PRLChatStoreMessageObserver& o) { o.chatDidUpdateMessage(chat, m); });
    return true;
}

bool PRLChatStoreService::dealWithMessage(const PRLMessagePtr& m, const PRLChatPtr& chat) {
    // A message stored before (a second delivery, a failed one sent again)
    // is rewritten and becomes the latest like any message taken in, but is
    // counted in the unread number only once. One that was removed from a
    // listed chat stays out of the chat's latest message.
    const bool listed = isCached(*chat);
    bool exists = listed;
    if (!exists) {
        // A chat that is not listed may still have rows from before its removal.
        auto q = PRLDatabase::instance().dbQueue();
        exists = q && q->database().tableExists(PRLChatDAO::messageTableNameForChat(*chat));
    }
    exists = exists && PRLChatDAO::checkMessageExists(*m, *chat);
    bool removed = false;
    if (exists && listed) {
        auto rows = PRLChatDAO::selectMessageForChat(
            *chat, PRLWhere{"primary_str = ? AND del_flag = 1", {m->primaryKeyStr()}}, std::nullopt, 1);
        removed = rows && !rows->empty();
    }
    if (!removed && !dealChatIfNeeded(chat, m, !exists)) return false;
    return exists ? updateMessage(m, chat) : insertMessage(m, chat);
}

void PRLChatStoreService::addOrUpdateMessage(const PRLMessagePtr& message, const PRLChatPtr& chat,
                                             PRLCompletionHandler completion) {
    PRLError argument;
    if (!message)
        argument = prl_errorWithCode(PRLInvalidParameterErrorCode, "Message can not be NULL.");
    else if (message->primaryKeyStr().empty())
        argument = prl_errorWithCode(PRLInvalidParameterErrorCode, "Message uuid can not be empty.");
    auto self = shared_from_this();
    run(
        "addOrUpdateMessage", chat, argument, true,
        [self, message, chat]() -> PRLError {
            bool ok = false;
            PRLDBTransaction([&](PRLDBConnection&, bool& rollback) {
                ok = self->dealWithMessage(message, chat);
                rollback = !ok;
            });
            if (!ok) return ioError("Add or Update message error: {}");
            return std::nullopt;
        },
        std::move(completion));
}

void PRLChatStoreService::fetchMessages(const char* op, const PRLChatPtr& chat, const PRLError& foundChatError,
                                        std::function<std::optional<std::vector<PRLMessagePtr>>()> select,
                                        PRLFetchMessagesCompletion completion) {
    auto result = std::make_shared<std::optional<std::vector<PRLMessagePtr>>>();
    run(
        op, chat, std::nullopt, true,
        [select = std::move(select), result, foundChatError]() -> PRLError {
            if (foundChatError) return foundChatError;
            PRLError error;
            PRLDBTransaction([&](PRLDBConnection&, bool&) {
                *result = select();
                if (!*result) error = ioError("Fetch message error: {}");
            });
            return error;
        },
        [completion, result](const PRLError& e) {
            if (completion) completion(e ? std::nullopt : *result, e);
        });
}

void PRLChatStoreService::fetchMessageFromChatByClauses(const PRLChatPtr& chat, const PRLMessageFetchClauses& clauses,
                                                        PRLFetchMessagesCompletion completion) {
    fetchMessages(
        "fetchMessageFromChat:byClauses:", chat, std::nullopt,
        [chat, clauses] { return PRLChatDAO::selectMessageByClauses(clauses, *chat); }, std::move(completion));
}

void PRLChatStoreService::fetchMessageFromChatByUuids(const PRLChatPtr& chat, const std::vector<std::string>& uuids,
                                                      PRLFetchMessagesCompletion completion) {
    // Asked of a chat that is stored: a chat that is not is refused as such
    // first.
    PRLError noUuids;
    if (uuids.empty())
        noUuids = prl_errorWithCode(PRLInvalidParameterErrorCode, PRLFormat("Invaild uuids: {}", joined(uuids)));
    // Every uuid is a bound value; removed messages are included.
    PRLWhere where{"primary_str IN (", {}};
    for (std::size_t i = 0; i < uuids.size(); ++i) {
        where.clause += i ? ", ?" : "?";
        where.args.emplace_back(uuids[i]);
    }
    where.clause += ")";
    fetchMessages(
        "fetchMessageFromChat:byUuids:", chat, noUuids,
        [chat, where] { return PRLChatDAO::selectMessageForChat(*chat, where, std::nullopt, 0); },
        std::move(completion));
}

void PRLChatStoreService::removeMessageFromChatByClauses(const PRLChatPtr& chat, const PRLMessageRemoveClauses& clauses,
                                                         PRLCompletionHandler completion) {
    auto self = shared_from_this();
    run(
        "removeMessageFromChat:byClauses:", chat, std::nullopt, true,
        [self, chat, clauses]() -> PRLError {
            const auto& set = clauses.messages();
            if (set) {
                auto list = *set;
                self->iterateMessageObservers(
                    chat, [chat, list](PRLChatStoreMessageObserver& o) { o.chatWillRemoveMessage(chat, list); });
            } else {
                self->iterateMessageObservers(chat,
                                              [chat](PRLChatStoreMessageObserver& o) { o.chatWillClearAll(chat); });
            }
            PRLError error;
            PRLDBTransaction([&](PRLDBConnection&, bool& rollback) {
                if (!PRLChatDAO::deleteMessageByClauses(clauses, *chat)) {
                    error = ioError("Remove messages error: {}");
                    rollback = true;
                    return;
                }
                if (set) {
                    const auto& latest = chat->latestMessage();
                    bool holdsLatest = latest && std::any_of(set->begin(), set->end(),
                                                             [&](auto& m) { return m && m->isEqual(*latest); });
                    if (holdsLatest) {
                        auto left = PRLChatDAO::selectLatestMessageForChat(*chat);
                        chat->setLatestMessage(left);
                        if (left)
                            chat->setTimestamp(left->timestamp());
                        else
                            chat->setUnreadNum(0);
                    }
                } else {
                    chat->setLatestMessage(nullptr);
                    chat->setUnreadNum(0);
                }
                if (!self->updateChat(chat, true)) {
                    error = ioError("Update chat latest message error: {}");
                    rollback = true;
                }
            });
            return error;
        },
        std::move(completion));
}

void PRLChatStoreService::removeMessageFromChatByUuids(const PRLChatPtr& chat, const std::vector<std::string>& uuids,
                                                       PRLCompletionHandler completion) {
    auto self = shared_from_this();
    fetchMessageFromChatByUuids(
        chat, uuids,
        [self, chat, completion](const std::optional<std::vector<PRLMessagePtr>>& found, const PRLError& e) {
            if (e) {
                if (completion) completion(e);
                return;
            }
            self->removeMessageFromChatByClauses(chat, PRLMessageRemoveClauses::clausesWithMessages(*found),
                                                 completion);
        });
}

// ---- from the chat service (main queue) ----

void PRLChatStoreService::enqueue(const char* op, EventKind kind, const PRLMessagePtr& message) {
    if (!message) return;
    if (kind == EventKind::TakeIn)
        PRLLogi(kTag, "{} message: {}", op, message->description());
    else
        PRLLogi(kTag, "[{}] message: {}", op, message->description());
    // A message is known by its uuid within its chat: without one it cannot
    // be told from any other message of the chat.
    if (message->primaryKeyStr().empty()) {
        PRLLoge(kTag, "[{}] refused a message without uuid: {}", op, message->description());
        return;
    }
    // The chat service keeps changing its own object on the main queue; the
    // store works on a copy of this moment.
    Event e{op, kind, std::make_shared<PRLMessage>(*message),
            kind == EventKind::TakeIn ? PRLMsgDelivery::current() : nullptr};
    std::lock_guard<std::mutex> g(batchMu_);
    if (!openBatch_) {
        openBatch_ = std::make_shared<Batch>();
        auto self = shared_from_this();
        PRLWorkQueue()->async([self, batch = openBatch_] { self->drain(batch); });
    }
    openBatch_->events.push_back(std::move(e));
}

void PRLChatStoreService::closeOpenBatch() {
    std::lock_guard<std::mutex> g(batchMu_);
    openBatch_.reset();
}

void PRLChatStoreService::drain(const std::shared_ptr<Batch>& batch) {
    std::vector<Event> events;
    {
        std::lock_guard<std::mutex> g(batchMu_);
        events.swap(batch->events);
        if (openBatch_ == batch) openBatch_.reset();
    }
    // One message after another, in the order they were handed over: its
    // filter answer, then its own transaction, so that the filter of the
    // next one sees the store as this one left it.
    for (auto& event : events) {
        const bool accepted = filterAccepts({event}).front();
        bool kept = true;
        const bool committed = PRLDBTransaction([&](PRLDBConnection& db, bool& rollback) {
            kept = handle(event, accepted, db);
            rollback = !kept;
        });
        if (!committed && kept)
            PRLLoge(kTag, "Storing message {} failed: {}", event.message->primaryKeyStr(), lastDBError());
        // The queue must not record a message that was not kept as taken.
        if ((!committed || !kept) && event.delivery) event.delivery->fail();
    }
}

bool PRLChatStoreService::handle(const Event& e, bool accepted, PRLDBConnection&) {
    const auto& m = e.message;
    if (!accepted || !m->target()) return true;
    if (e.kind == EventKind::TakeIn) {
        // A failure rolls the message's transaction back.
        const bool kept = dealWithMessage(m, chatForTarget(m->target()));
        if (!kept) PRLLoge(kTag, "Storing message {} failed: {}", m->primaryKeyStr(), lastDBError());
        return kept;
    }
    // Only chats in the list count: nothing is stored for the others.
    auto chat = cachedChat(PRLChat(m->target()));
    if (!chat) return true;
    if (e.kind == EventKind::Update) {
        if (PRLChatDAO::checkMessageExists(*m, *chat)) updateMessage(m, chat);
        return true;
    }
    auto rows =
        PRLChatDAO::selectMessageForChat(*chat, PRLWhere{"primary_str = ?", {m->primaryKeyStr()}}, std::nullopt, 1);
    if (!rows || rows->empty() || !rows->front()) return true;
    // The stored message is revoked; the incoming one is only a notice.
    auto stored = rows->front();
    stored->setState(PRLMessageState::make(PRLMessageStateKind::Revoked));
    updateMessage(stored, chat);
    return true;
}

void PRLChatStoreService::willSendMessage(const PRLMessagePtr& message) {
    enqueue("willSendMessage", EventKind::TakeIn, message);
}
void PRLChatStoreService::didReceiveMessage(const PRLMessagePtr& message) {
    enqueue("didReceiveMessage", EventKind::TakeIn, message);
}
void PRLChatStoreService::didUpdateMessage(const PRLMessagePtr& message) {
    enqueue("didUpdateMessage", EventKind::Update, message);
}
void PRLChatStoreService::didRevokeMessage(const PRLMessagePtr& message) {
    enqueue("didRevokeMessage", EventKind::Revoke, message);
}

// ---- service ----

void PRLChatStoreService::failPendingMessages() {
    auto chats = getChats().value_or(std::vector<PRLChatPtr>{});
    PRLDBTransaction([&](PRLDBConnection&, bool&) {
        for (auto& chat : chats) {
            auto pending = PRLChatDAO::selectPenddingMessageForChat(*chat);
            if (!pending) continue;
            for (auto& m : *pending) {
                m->setState(PRLMessageState::make(PRLMessageStateKind::Failed));
                if (!PRLChatDAO::updateMessage(*m, *chat))
                    PRLLogw(kTag, "Update pendding message to failed error, message: {}", m->description());
                if (chat->latestMessage() && chat->latestMessage()->isEqual(*m)) chat->setLatestMessage(m);
            }
        }
    });
}

void PRLChatStoreService::openServiceWithCompletionHandler(PRLCompletionHandler completion) {
    // A store whose tables cannot be made still opens with an empty list:
    // each write then fails on its own, and a message that cannot be written
    // is not taken from the server's queue.
    PRLChatDAO::createOrUpdateTables();
    auto queue = PRLDatabase::instance().dbQueue();
    // Read and cached in one turn of the database queue, the cache's lock
    // taken inside it, as a batch's drain takes them: holding the cache while
    // waiting for the queue's turn, the open would wait for a drain that
    // waits for the cache.
    if (queue) {
        queue->inDatabase([this](PRLDBConnection&) {
            std::lock_guard<std::recursive_mutex> g(cacheMu_);
            cachedChats_ = PRLChatDAO::selectAllChats().value_or(std::vector<PRLChatPtr>{});
        });
    } else {
        std::lock_guard<std::recursive_mutex> g(cacheMu_);
        cachedChats_ = std::vector<PRLChatPtr>{};
    }
    failPendingMessages();
    auto self = shared_from_this();
    PRLChatService::instance().addMessageObserver(self, nullptr);
    completion(std::nullopt);
    // The undo follows the report of the open: no service opened after the
    // store fails its open, so no close comes between the two.
    std::weak_ptr<PRLChatStoreService> weak = self;
    rollback_.push("will close conversation manager", [weak] {
        auto s = weak.lock();
        if (!s) return;
        PRLChatService::instance().removeMessageObserver(s, nullptr);
        std::lock_guard<std::recursive_mutex> g(s->cacheMu_);
        s->temporaryChats_.clear();
        s->cachedChats_.reset();
    });
}

void PRLChatStoreService::closeService() {
    rollback_.flushWithcompletionHandler(nullptr);
    PRLLogi(kTag, "did close conversation manager");
}
