#include "messaging/relation/PRLFriendService.h"

#include "messaging/core/PRLLog.h"
#include "messaging/core/PRLUtil.h"
#include "messaging/relation/PRLRelationRPCs.h"
#include "messaging/relation/PRLRelationService.h"

namespace {
constexpr const char* kTag = "PRLFriendService";
}

PRL_REGISTER_SERVICE(PRLFriendService)

PRLFriendService& PRLFriendService::instance() { return *instancePtr(); }
std::shared_ptr<PRLFriendService> PRLFriendService::instancePtr() {
    static auto s = std::make_shared<PRLFriendService>();
    return s;
}

std::vector<PRLUserPtr> PRLFriendService::friends() const {
    std::lock_guard<std::mutex> g(mu_);
    std::vector<PRLUserPtr> out;
    for (auto& [id, u] : cachedFriends_) out.push_back(u);
    return out;
}

void PRLFriendService::listFriendsWithCompletionHandler(
    std::function<void(const std::optional<std::vector<PRLUserPtr>>&, const PRLError&)> completion) {
    if (!completion) return;
    auto e = PRLRelationReadiness();
    std::optional<std::vector<PRLUserPtr>> list;
    if (!e) list = friends();
    PRLExecuteOnMainQueue([completion, list, e] { completion(list, e); });
}

void PRLFriendService::isFriend(const PRLUserPtr& user, std::function<void(bool, const PRLError&)> completion) {
    if (!completion) return;
    auto e = PRLRelationReadiness();
    bool found = false;
    if (!e && user) {
        std::lock_guard<std::mutex> g(mu_);
        found = cachedFriends_.count(user->ID()) > 0;
    }
    PRLExecuteOnMainQueue([completion, found, e] { completion(found, e); });
}

// A friendship comes only from the server's push after the relation
// service's request was accepted: once ready, this call sends nothing and
// has nothing to answer.
void PRLFriendService::addFriend(const PRLUserPtr&, const std::optional<std::string>&,
                                 PRLCompletionHandler completion) {
    auto e = PRLRelationReadiness();
    if (e && completion) PRLExecuteOnMainQueue([completion, e] { completion(e); });
}

void PRLFriendService::removeFriend(const PRLUserPtr& user, const std::optional<std::string>& extra,
                                    PRLCompletionHandler completion) {
    auto done = [completion](const PRLError& e) {
        if (completion) PRLExecuteOnMainQueue([completion, e] { completion(e); });
    };
    if (auto e = PRLRelationReadiness()) return done(e);
    PRLRunRPC(PRLRemoveFriendRPC::rpcWithFriend(user, extra, done));
}

void PRLFriendService::addFriendObserver(const std::shared_ptr<PRLFriendObserver>& o) { observers_.add(o); }
void PRLFriendService::removeFriendObserver(const std::shared_ptr<PRLFriendObserver>& o) { observers_.remove(o); }

void PRLFriendService::parse(const PRLPBMsg& msg, const std::shared_ptr<PRLMsgQueueSource>&) {
    const bool added = msg.action() == cim::proto::KNotifyBuddyAdded;
    if (!added && msg.action() != cim::proto::KNotifyBuddyDeleted) return;
    // Both pushes carry the same fields.
    cim::proto::NotifyBuddyAddedRequest m;
    if (!m.ParseFromString(msg.content())) {
        PRLLoge(kTag, "Can't parse {} the data from the server, please check it, msg: {}",
                added ? "PRLPBNotifyBuddyAddedRequest" : "PRLPBNotifyBuddyDeletedRequest", msg.ShortDebugString());
        return;
    }
    auto user = PRLUser::userWithID(std::uint64_t(m.buddy_uid()));
    if (!user) return;
    {
        std::lock_guard<std::mutex> g(mu_);
        if (added)
            cachedFriends_[user->ID()] = user;
        else
            cachedFriends_.erase(user->ID());
    }
    auto list = friends();
    observers_.notify([added, user, list](PRLFriendObserver& o) {
        if (added)
            o.didAddFriend(user);
        else
            o.didRemoveFriend(user);
        o.didUpdateFriends(list);
    });
}

void PRLFriendService::prepareService() { PRLMsgQueueService::instance().registerMsgParser(shared_from_this()); }

void PRLFriendService::openServiceWithCompletionHandler(PRLCompletionHandler completion) {
    auto me = PRLUser::getMe();
    if (!me || me->isAnonymous()) return completion(std::nullopt);
    std::weak_ptr<PRLFriendService> weak = shared_from_this();
    PRLRunRPC(std::make_shared<PRLListFriendRPC>(
        [weak](const std::optional<std::vector<PRLUserPtr>>& users, const PRLError& e) {
            auto self = weak.lock();
            if (!self) return;
            if (e) {
                PRLLoge(kTag, "list friends error: {}", e);
                return;
            }
            PRLLogi(kTag, "List friend success: {}", PRLListDescription(*users));
            {
                std::lock_guard<std::mutex> g(self->mu_);
                for (auto& u : *users)
                    if (u) self->cachedFriends_[u->ID()] = u;
            }
            auto list = self->friends();
            self->observers_.notify([list](PRLFriendObserver& o) { o.didUpdateFriends(list); });
        }));
    completion(std::nullopt);
}

void PRLFriendService::closeService() {
    auto me = PRLUser::getMe();
    if (me && me->isAnonymous()) return;
    std::lock_guard<std::mutex> g(mu_);
    cachedFriends_.clear();
}
