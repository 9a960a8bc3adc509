#include "messaging/relation/PRLRelationService.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "messaging/core/PRLFoundation.h"
#include "messaging/core/PRLLog.h"
#include "messaging/core/PRLUtil.h"
#include "messaging/core/Parlen.h"
#include "messaging/relation/PRLRelationRPCs.h"
#include "platform/foundation/UserDefaults.h"

namespace {
constexpr const char* kTag = "PRLRelationService";
constexpr const char* kDAOTag = "PRLRelationNotificationDAO";
constexpr const char* kKind = "PRLEstablishmentNotification";

std::string ownerKind(const PRLUserPtr& owner) {
    auto me = PRLUser::getMe();
    return me && owner && owner->ID() == me->ID() ? "PRLMe" : "PRLUser";
}
std::string describe(const PRLUserPtr& u) { return u ? u->description() : std::string("(null)"); }

template <class T>
std::optional<T> field(const PRLDBRow& row, const char* name) {
    auto it = row.find(name);
    if (it == row.end()) return std::nullopt;
    if (auto v = std::get_if<T>(&it->second)) return *v;
    if constexpr (std::is_same_v<T, double>)
        if (auto i = std::get_if<std::int64_t>(&it->second)) return double(*i);
    return std::nullopt;
}
}  // namespace

// ---- values ----

std::string PRLRelation::description() const {
    return PRLFormat("Relation{owner: {}, user: {}}", describe(owner_), describe(user_));
}
std::string PRLRelationRequest::description() const {
    // The token is the server's and goes back only in an answer: its
    // presence is shown, never its bytes.
    return PRLFormat("RelationRequest{requester: {}, extra: '{}', token: {}}", describe(requester),
                     extra.value_or("(null)"), token ? "present" : "none");
}
std::string PRLRelationResponse::description() const {
    return PRLFormat("RelationResponse{action: {}, responser: {}, extra: '{}'}", action, describe(responser),
                     extra.value_or("(null)"));
}

PRLEstablishmentState PRLEstablishmentNotification::state() const {
    if (!response_) return PRLEstablishmentStateWaiting;
    return response_->action == PRLRelationActionAccept ? PRLEstablishmentStateAccepted : PRLEstablishmentStateRejected;
}

std::string PRLEstablishmentNotification::description() const {
    return PRLFormat("PRLEstablishmentNotification{relation: {}, request: {}, response: {}, updateTime: {:.2f}}",
                     relation_.description(), request_ ? request_->description() : "(null)",
                     response_ ? response_->description() : "(null)", updateTime_);
}

std::string PRLEstablishmentNotification::contentText() const {
    nlohmann::json content = nlohmann::json::object();
    if (request_) {
        nlohmann::json r{{"requester_id", request_->requester ? request_->requester->ID() : 0},
                         {"extra", request_->extra.value_or("")},
                         {"token", request_->token ? PRLBase64Encode(*request_->token, 64) : std::string()}};
        content["request_info"] = r.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    if (response_) {
        nlohmann::json r{{"action", response_->action},
                         {"responser_id", response_->responser ? response_->responser->ID() : 0},
                         {"extra", response_->extra.value_or("")}};
        content["response_info"] = r.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    return content.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void PRLEstablishmentNotification::readContentText(const std::string& stored) {
    request_.reset();
    response_.reset();
    auto content = nlohmann::json::parse(stored, nullptr, false);
    if (!content.is_object()) return;
    auto inner = [&](const char* key) -> nlohmann::json {
        if (!content.contains(key) || !content[key].is_string()) return nullptr;
        auto j = nlohmann::json::parse(content[key].get<std::string>(), nullptr, false);
        return j.is_object() ? j : nlohmann::json(nullptr);
    };
    // Ids and actions are written as unsigned integers; another number (a
    // damaged store) reads as absent: a float beyond 64 bits does not even
    // convert.
    auto u64 = [](const nlohmann::json& j, const char* k) {
        return j.contains(k) && j[k].is_number_unsigned() ? j[k].get<std::uint64_t>() : std::uint64_t(0);
    };
    auto text = [](const nlohmann::json& j, const char* k) {
        return j.contains(k) && j[k].is_string() ? j[k].get<std::string>() : std::string();
    };
    if (auto r = inner("request_info"); r.is_object()) {
        PRLRelationRequest q{PRLUser::userWithID(u64(r, "requester_id")), text(r, "extra"), std::nullopt};
        auto token = PRLBase64Decode(text(r, "token"));
        if (!token.empty()) q.token = token;
        request_ = q;
    }
    if (auto r = inner("response_info"); r.is_object())
        response_ =
            PRLRelationResponse{u64(r, "action"), PRLUser::userWithID(u64(r, "responser_id")), text(r, "extra")};
}

std::shared_ptr<PRLEstablishmentNotification> PRLEstablishmentNotification::initWithDBDic(const PRLDBRow& row) {
    auto ownerCls = field<std::string>(row, "owner_cls_name").value_or("");
    if (ownerCls != "PRLUser" && ownerCls != "PRLMe") {
        PRLLoge(kDAOTag, "Database data error, the target_cls_name({}) is not correct class name.", ownerCls);
        return nullptr;
    }
    auto owner = std::make_shared<PRLUser>(std::uint64_t(field<std::int64_t>(row, "owner_id").value_or(0)));
    auto user = PRLUser::userWithID(std::uint64_t(field<std::int64_t>(row, "user_id").value_or(0)));
    if (!user) user = std::make_shared<PRLUser>(std::uint64_t(field<std::int64_t>(row, "user_id").value_or(0)));
    auto n = std::make_shared<PRLEstablishmentNotification>(PRLRelation::relationWithOwner(owner, user));
    n->readContentText(field<std::string>(row, "notification_content").value_or(""));
    n->updateTime_ = field<double>(row, "update_time").value_or(0);
    return n;
}

PRLDBColumns PRLEstablishmentNotification::mappingValues() {
    updateTime_ = PRLCurrentTimestamp();
    return {{"cls_name", std::string(kKind)},
            {"user_id", std::int64_t(relation_.user()->ID())},
            {"owner_cls_name", ownerKind(relation_.owner())},
            {"owner_id", std::int64_t(relation_.owner()->ID())},
            {"notification_content", contentText()},
            {"update_time", updateTime_}};
}

// ---- table ----

std::string PRLRelationNotificationDAO::relationDBVersionKey() {
    return std::string("prl_relation_notification_default_key") + "_" + PRLUserContextString();
}

bool PRLRelationNotificationDAO::createRelationNotificationTable() {
    return PRLDatabase::executeSQL(
        "CREATE TABLE IF NOT EXISTS relation_notification (cls_name TEXT NOT NULL,user_id INTEGER NOT NULL,"
        "owner_cls_name TEXT NOT NULL,owner_id INTEGER NOT NULL,notification_content TEXT NOT NULL,"
        "update_time REAL NOT NULL,UNIQUE(user_id, owner_cls_name, owner_id))");
}

void PRLRelationNotificationDAO::createOrUpdateTables() {
    // The version is kept outside the file: a store file set aside (damaged)
    // or removed leaves a new one without the table.
    auto queue = PRLDatabase::instance().dbQueue();
    if (platform::UserDefaults::standardUserDefaults()->integerForKey(relationDBVersionKey()) != 0 &&
        (!queue || queue->database().tableExists(kTable)))
        return;
    if (createRelationNotificationTable())
        prl_syncObject(1, relationDBVersionKey());
    else
        PRLLoge(kDAOTag, "Create table {} failed", kTable);
}

std::optional<std::vector<PRLEstablishmentNotificationPtr>>
PRLRelationNotificationDAO::selectAllRelationNotifications() {
    auto rows = PRLDatabase::selectFromTable(kTable, std::nullopt, "update_time DESC", 0, 0);
    if (!rows || rows->empty()) return std::nullopt;
    std::vector<PRLEstablishmentNotificationPtr> out;
    for (auto& row : *rows) {
        if (field<std::string>(row, "cls_name").value_or("") != kKind) continue;
        if (auto n = PRLEstablishmentNotification::initWithDBDic(row)) out.push_back(n);
    }
    return out;
}

PRLWhere PRLRelationNotificationDAO::uniqueWhereClauseForRelationNotification(const PRLEstablishmentNotification& n) {
    return {"user_id = ? AND owner_cls_name = ? AND owner_id = ?",
            {std::int64_t(n.relation().user()->ID()), ownerKind(n.relation().owner()),
             std::int64_t(n.relation().owner()->ID())}};
}

bool PRLRelationNotificationDAO::checkRelationNotification(const PRLEstablishmentNotification& n) {
    auto rows = PRLDatabase::selectFromTable(kTable, uniqueWhereClauseForRelationNotification(n), std::nullopt, 1, 0);
    return rows && !rows->empty();
}
bool PRLRelationNotificationDAO::insertRelationNotification(PRLEstablishmentNotification& n) {
    return PRLDatabase::insertOrReplaceWithTable(kTable, n.mappingValues());
}
bool PRLRelationNotificationDAO::updateRelationNotification(PRLEstablishmentNotification& n) {
    return PRLDatabase::updateTable(kTable, n.mappingValues(), uniqueWhereClauseForRelationNotification(n));
}
bool PRLRelationNotificationDAO::removeRelationNotification(const PRLEstablishmentNotification& n) {
    return PRLDatabase::deleteFromTable(kTable, uniqueWhereClauseForRelationNotification(n));
}

// ---- service ----

PRLError PRLRelationReadiness() {
    auto me = PRLUser::getMe();
    if (Parlen::state() != PRLStateOpened || !me || me->isAnonymous())
        return prl_errorWithCode(PRLBadUserErrorCode, "User not login or using anonymous mode.");
    return std::nullopt;
}

PRL_REGISTER_SERVICE(PRLRelationService)

PRLRelationService& PRLRelationService::instance() { return *instancePtr(); }
std::shared_ptr<PRLRelationService> PRLRelationService::instancePtr() {
    static auto s = std::make_shared<PRLRelationService>();
    return s;
}

std::vector<PRLEstablishmentNotificationPtr> PRLRelationService::all() const {
    std::lock_guard<std::recursive_mutex> g(mu_);
    std::vector<PRLEstablishmentNotificationPtr> out;
    for (auto& [k, n] : relationToNotification_) out.push_back(n);
    return out;
}

void PRLRelationService::listNotifications(
    std::function<void(const std::optional<std::vector<PRLEstablishmentNotificationPtr>>&, const PRLError&)>
        completion) {
    using List = std::optional<std::vector<PRLEstablishmentNotificationPtr>>;
    auto deliver = [completion](const List& l, const PRLError& e) {
        if (completion) PRLExecuteOnMainQueue([completion, l, e] { completion(l, e); });
    };
    if (auto e = PRLRelationReadiness()) return deliver(std::nullopt, e);
    auto self = shared_from_this();
    PRLWorkQueue()->async([self, deliver] {
        // The list holds the map's own notifications, which a store changes
        // under the lock: their times and texts are read under it too.
        std::vector<PRLEstablishmentNotificationPtr> list;
        std::string text;
        {
            std::lock_guard<std::recursive_mutex> g(self->mu_);
            list = self->all();
            std::stable_sort(list.begin(), list.end(),
                             [](auto& a, auto& b) { return a->updateTime() > b->updateTime(); });
            text = PRLListDescription(list);
        }
        PRLLogi(kTag, "list notifications result: {}", text);
        deliver(list, std::nullopt);
    });
}

void PRLRelationService::respondRelationNotification(const PRLEstablishmentNotificationPtr& n, std::uint64_t action,
                                                     const std::optional<std::string>& extra,
                                                     PRLCompletionHandler completion) {
    auto done = [completion](const PRLError& e) {
        if (completion) PRLExecuteOnMainQueue([completion, e] { completion(e); });
    };
    if (auto e = PRLRelationReadiness()) return done(e);
    auto invalid = [&](const char* log, const char* text) {
        PRLLoge(kTag, log, n ? n->description() : std::string("(null)"));
        done(prl_errorWithCode(PRLValidationErrorCode, text));
    };
    if (!n || n->state() != PRLEstablishmentStateWaiting)
        return invalid("The notification has been responed, notification: {}",
                       "The notification has been responed, please check it.");
    if (!n->request())
        return invalid("The notification does not contain request info, notification: {}",
                       "The notification does not contain request info, please check it.");
    auto me = PRLUser::getMe();
    if (!n->relation().owner() || n->relation().owner()->ID() != me->ID())
        return invalid("The notification target is not corrort, notification: {}",
                       "The notification target is not corrort, please check it.");
    PRLLogi(kTag, "action: {}, respondRelationNotification: {}", action, n->description());
    // Only accepting and rejecting exist; any other action is refused rather
    // than left without an answer.
    if (action != PRLRelationActionAccept && action != PRLRelationActionReject) {
        done(prl_errorWithCode(PRLInvalidParameterErrorCode, PRLFormat("Unknown relation action: {}", action)));
        return;
    }
    const auto& req = *n->request();
    PRLRunRPC(action == PRLRelationActionAccept
                  ? PRLAcceptFriendRequestRPC::rpcWithUser(req.requester, req.token, extra, done)
                  : PRLRejectFriendRequestRPC::rpcWithUser(req.requester, req.token, extra, done));
}

void PRLRelationService::removeNotification(const PRLEstablishmentNotificationPtr& n, PRLCompletionHandler completion) {
    auto done = [completion](const PRLError& e) {
        if (completion) PRLExecuteOnMainQueue([completion, e] { completion(e); });
    };
    if (auto e = PRLRelationReadiness()) return done(e);
    if (!n) return done(prl_errorWithCode(PRLInvalidParameterErrorCode, "The notification can not be nil."));
    // The map and the observers follow the table only once the transaction
    // has committed: a store that cannot run it, or fails to commit, keeps
    // the notification and says so.
    PRLError result;
    enum class Outcome { NotRun, NotFound, Failed, Removed } outcome = Outcome::NotRun;
    const bool committed = PRLDBTransaction([&](PRLDBConnection& db, bool& rollback) {
        if (!PRLRelationNotificationDAO::checkRelationNotification(*n)) {
            result = prl_errorWithCode(PRLResourceNotFoundErrorCode,
                                       PRLFormat("Can not find the notification: {}", n->description()));
            outcome = Outcome::NotFound;
            rollback = true;
            return;
        }
        if (!PRLRelationNotificationDAO::removeRelationNotification(*n)) {
            result = prl_errorWithCode(PRLIOErrorCode,
                                       PRLFormat("Remove notification from DB error: {}", db.lastErrorMessage()));
            outcome = Outcome::Failed;
            rollback = true;
            return;
        }
        outcome = Outcome::Removed;
    });
    bool removed = false;
    if (outcome == Outcome::NotFound || (outcome == Outcome::Removed && committed)) {
        std::lock_guard<std::recursive_mutex> g(mu_);
        relationToNotification_.erase(n->relation().key());
        removed = outcome == Outcome::Removed;
    } else if (outcome != Outcome::Failed) {
        auto q = PRLDatabase::instance().dbQueue();
        std::string why = q ? q->database().lastErrorMessage() : std::string("the database is not open");
        result = prl_errorWithCode(PRLIOErrorCode, PRLFormat("Remove notification from DB error: {}", why));
    }
    if (removed) observers_.notify([n](PRLRelationObserver& o) { o.didRemoveNotification(n); });
    done(result);
}

void PRLRelationService::addRelationObserver(const std::shared_ptr<PRLRelationObserver>& o) { observers_.add(o); }
void PRLRelationService::removeRelationObserver(const std::shared_ptr<PRLRelationObserver>& o) { observers_.remove(o); }

PRLEstablishmentNotificationPtr PRLRelationService::notificationFor(const PRLUserPtr& owner,
                                                                    const PRLUserPtr& applicant) {
    auto relation = PRLRelation::relationWithOwner(owner, applicant);
    std::lock_guard<std::recursive_mutex> g(mu_);
    auto& slot = relationToNotification_[relation.key()];
    if (!slot) slot = std::make_shared<PRLEstablishmentNotification>(relation);
    return slot;
}

void PRLRelationService::receiveRequestMessage(const PRLUserPtr& owner, const PRLUserPtr& applicant,
                                               const std::string& extra, const std::optional<PRLBytes>& token) {
    auto n = notificationFor(owner, applicant);
    {
        std::lock_guard<std::recursive_mutex> g(mu_);
        n->setRequest(PRLRelationRequest{applicant, extra, token});
        n->setResponse(std::nullopt);
    }
    insertOrUpdate(n);
}

void PRLRelationService::receiveDecision(const PRLUserPtr& owner, const PRLUserPtr& applicant, std::uint64_t decision,
                                         const std::string& extra) {
    auto n = notificationFor(owner, applicant);
    {
        std::lock_guard<std::recursive_mutex> g(mu_);
        n->setResponse(PRLRelationResponse{decision, owner, extra});
    }
    insertOrUpdate(n);
}

void PRLRelationService::insertOrUpdate(const PRLEstablishmentNotificationPtr& n) {
    bool existed = false, ok = false;
    // Observers hear of a store only once it has committed: a commit the
    // database refuses leaves the row as it was, like a failed statement.
    const bool committed = PRLDBTransaction([&](PRLDBConnection&, bool& rollback) {
        std::lock_guard<std::recursive_mutex> g(mu_);
        existed = PRLRelationNotificationDAO::checkRelationNotification(*n);
        ok = existed ? PRLRelationNotificationDAO::updateRelationNotification(*n)
                     : PRLRelationNotificationDAO::insertRelationNotification(*n);
        rollback = !ok;
    });
    if (!ok || !committed) return;
    PRLLogi(kTag, "{} {}", existed ? "didUpdateNotification" : "didAddNotification", n->description());
    auto list = all();
    observers_.notify([n, existed, list](PRLRelationObserver& o) {
        if (existed)
            o.didUpdateNotification(n);
        else
            o.didAddNotification(n);
        o.didUpdateNotifications(list);
    });
}

void PRLRelationService::parse(const PRLPBMsg& msg, const std::shared_ptr<PRLMsgQueueSource>&) {
    auto me = PRLUser::getMe();
    if (!me) return;
    auto decode = [&](auto& m, const char* name) {
        if (m.ParseFromString(msg.content())) return true;
        PRLLoge(kTag, "Can't parse {} the data from the server, please check it, msg: {}", name,
                msg.ShortDebugString());
        return false;
    };
    auto buddy = [](std::int64_t id) { return std::make_shared<PRLUser>(std::uint64_t(id)); };
    auto token = [](const std::string& t) {
        return t.empty() ? std::optional<PRLBytes>() : PRLBytes(t.begin(), t.end());
    };
    std::shared_ptr<PRLUser> self = me;
    switch (msg.action()) {
        case cim::proto::KAddBuddy: {
            cim::proto::AddBuddyRequest m;
            if (decode(m, "PRLPBAddBuddyRequest"))
                receiveRequestMessage(buddy(m.buddy_uid()), self, m.extension(), std::nullopt);
            break;
        }
        case cim::proto::KAcceptAddBuddy: {
            cim::proto::AcceptAddBuddyRequest m;
            if (decode(m, "PRLPBAcceptAddBuddyRequest"))
                receiveDecision(self, buddy(m.buddy_uid()), PRLRelationActionAccept, m.extension());
            break;
        }
        case cim::proto::KRejectAddBuddy: {
            cim::proto::RejectAddBuddyRequest m;
            if (decode(m, "PRLPBRejectAddBuddyRequest"))
                receiveDecision(self, buddy(m.buddy_uid()), PRLRelationActionReject, m.extension());
            break;
        }
        case cim::proto::KNotifyAddBuddy: {
            cim::proto::NotifyAddBuddyRequest m;
            if (decode(m, "PRLPBNotifyAddBuddyRequest"))
                receiveRequestMessage(self, buddy(m.buddy_uid()), m.extension(), token(m.token()));
            break;
        }
        case cim::proto::KNotifyAcceptAddBuddy: {
            cim::proto::NotifyAcceptAddBuddyRequest m;
            if (decode(m, "PRLPBNotifyAcceptAddBuddyRequest"))
                receiveDecision(buddy(m.buddy_uid()), self, PRLRelationActionAccept, m.extension());
            break;
        }
        case cim::proto::KNotifyRejectAddBuddy: {
            cim::proto::NotifyRejectAddBuddyRequest m;
            if (decode(m, "PRLPBNotifyRejectAddBuddyRequest"))
                receiveDecision(buddy(m.buddy_uid()), self, PRLRelationActionReject, m.extension());
            break;
        }
        default:
            break;
    }
}

void PRLRelationService::prepareService() { PRLMsgQueueService::instance().registerMsgParser(shared_from_this()); }

void PRLRelationService::openServiceWithCompletionHandler(PRLCompletionHandler completion) {
    PRLRelationNotificationDAO::createOrUpdateTables();
    auto loaded = PRLRelationNotificationDAO::selectAllRelationNotifications();
    {
        std::lock_guard<std::recursive_mutex> g(mu_);
        if (loaded)
            for (auto& n : *loaded) relationToNotification_[n->relation().key()] = n;
    }
    completion(std::nullopt);
}

void PRLRelationService::closeService() {
    std::lock_guard<std::recursive_mutex> g(mu_);
    relationToNotification_.clear();
}
