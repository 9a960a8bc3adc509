#include "messaging/relation/PRLBlacklistService.h"

#include "messaging/core/PRLLog.h"
#include "messaging/core/PRLUtil.h"
#include "messaging/relation/PRLRelationRPCs.h"
#include "messaging/relation/PRLRelationService.h"

namespace {
constexpr const char* kTag = "PRLBlacklistService";
}

PRL_REGISTER_SERVICE(PRLBlacklistService)

PRLBlacklistService& PRLBlacklistService::instance() { return *instancePtr(); }
std::shared_ptr<PRLBlacklistService> PRLBlacklistService::instancePtr() {
    static auto s = std::make_shared<PRLBlacklistService>();
    return s;
}

std::vector<PRLUserPtr> PRLBlacklistService::blacklist() const {
    std::lock_guard<std::mutex> g(mu_);
    std::vector<PRLUserPtr> out;
    for (auto& [id, u] : cachedBlacklist_) out.push_back(u);
    return out;
}

std::optional<std::vector<PRLUserPtr>> PRLBlacklistService::getBlacklist() const {
    if (PRLRelationReadiness()) {
        PRLLoge(kTag, "Get black list before open or it's anonymous");
        return std::nullopt;
    }
    return blacklist();
}

bool PRLBlacklistService::isBlocked(const PRLUserPtr& user) const {
    if (PRLRelationReadiness()) {
        PRLLoge(kTag, "Check black list for user before open or it's anonymous");
        return false;
    }
    std::lock_guard<std::mutex> g(mu_);
    return user && cachedBlacklist_.count(user->ID()) > 0;
}

void PRLBlacklistService::change(const PRLUserPtr& user, bool block, PRLCompletionHandler completion) {
    auto done = [completion](const PRLError& e) {
        if (completion) PRLExecuteOnMainQueue([completion, e] { completion(e); });
    };
    if (auto e = PRLRelationReadiness()) return done(e);
    auto self = shared_from_this();
    // The list changes when the server confirms, whether or not the caller
    // waits for the answer.
    auto confirmed = [self, user, block, done](const PRLError& e) {
        if (!e && user) {
            {
                std::lock_guard<std::mutex> g(self->mu_);
                if (block)
                    self->cachedBlacklist_[user->ID()] = user;
                else
                    self->cachedBlacklist_.erase(user->ID());
            }
            self->notifyBlacklistUpdate();
        }
        done(e);
    };
    PRLRunRPC(block ? PRLBlockUserRPC::rpcWithUser(user, confirmed) : PRLUnblockUserRPC::rpcWithUser(user, confirmed));
}

void PRLBlacklistService::blockUser(const PRLUserPtr& user, PRLCompletionHandler completion) {
    change(user, true, std::move(completion));
}
void PRLBlacklistService::unblockUser(const PRLUserPtr& user, PRLCompletionHandler completion) {
    change(user, false, std::move(completion));
}

void PRLBlacklistService::addObserver(const std::shared_ptr<PRLBlacklistObserver>& o) { observers_.add(o); }
void PRLBlacklistService::removeObserver(const std::shared_ptr<PRLBlacklistObserver>& o) { observers_.remove(o); }

void PRLBlacklistService::notifyBlacklistUpdate() {
    auto list = blacklist();
    observers_.notify([list](PRLBlacklistObserver& o) { o.didUpdateBlacklist(list); });
}

void PRLBlacklistService::parse(const PRLPBMsg& msg, const std::shared_ptr<PRLMsgQueueSource>&) {
    const bool added = msg.action() == cim::proto::KNotifyBlacklistAddedRequest;
    if (!added && msg.action() != cim::proto::KNotifyBlacklistRemovedRequest) return;
    // Both pushes: initiator at 3, target at 4.
    cim::proto::NotifyBlacklistAddedRequest m;
    if (!m.ParseFromString(msg.content())) {
        PRLLoge(kTag, "Can't parse {} the data from the server, please check it, msg: {}",
                added ? "NotifyBlacklistAddedRequest" : "NotifyBlacklistRemovedRequest", msg.ShortDebugString());
        return;
    }
    // With nobody signed in neither side is the user's: the push is logged
    // as not belonging here.
    auto me = PRLUser::getMe();
    auto initiator = PRLUser::userWithID(std::uint64_t(m.initiate_uid()));
    auto target = PRLUser::userWithID(std::uint64_t(m.added_uid()));
    if (me && target && target->ID() == me->ID()) {
        observers_.notify([added, initiator](PRLBlacklistObserver& o) {
            if (added)
                o.didBlockByUser(initiator);
            else
                o.didUnblockByUser(initiator);
        });
    } else if (me && initiator && initiator->ID() == me->ID()) {
        observers_.notify([added, target](PRLBlacklistObserver& o) {
            if (added)
                o.didBlockUser(target);
            else
                o.didUnblockUser(target);
        });
    } else {
        PRLLoge(kTag, added ? "Receive error block message which is not belong to me."
                            : "Receive error unblock message which is not belong to me.");
    }
}

void PRLBlacklistService::prepareService() { PRLMsgQueueService::instance().registerMsgParser(shared_from_this()); }

void PRLBlacklistService::openServiceWithCompletionHandler(PRLCompletionHandler completion) {
    auto me = PRLUser::getMe();
    if (!me || me->isAnonymous()) return completion(std::nullopt);
    std::weak_ptr<PRLBlacklistService> weak = shared_from_this();
    PRLRunRPC(std::make_shared<PRLFetchBlacklistRPC>(
        [weak](const std::optional<std::vector<PRLUserPtr>>& users, const PRLError& e) {
            auto self = weak.lock();
            if (!self) return;
            if (e) {
                PRLLoge(kTag, "fetch blacklist error: {}", e);
                return;
            }
            {
                std::lock_guard<std::mutex> g(self->mu_);
                for (auto& u : *users)
                    if (u) self->cachedBlacklist_[u->ID()] = u;
            }
            self->notifyBlacklistUpdate();
        }));
    completion(std::nullopt);
}

void PRLBlacklistService::closeService() {
    auto me = PRLUser::getMe();
    if (me && me->isAnonymous()) return;
    {
        std::lock_guard<std::mutex> g(mu_);
        cachedBlacklist_.clear();
    }
    notifyBlacklistUpdate();
}
