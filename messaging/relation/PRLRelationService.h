#pragma once
// Friend-request notifications of the signed-in user: requests to him and
// from him and the answers to either, one notification per (owner,
// applicant) pair, kept in memory and in the table "relation_notification".
// Requests and answers arrive as queued pushes; accepting and rejecting are
// calls whose outcome comes back as a push.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "messaging/core/PRLDatabase.h"
#include "messaging/core/PRLIdentifiable.h"
#include "messaging/core/PRLService.h"
#include "messaging/queue/PRLMsgQueue.h"

// Who is asked (owner) and who asks (user).
class PRLRelation {
public:
    static PRLRelation relationWithOwner(PRLUserPtr owner, PRLUserPtr user) {
        return PRLRelation(std::move(owner), std::move(user));
    }
    const PRLUserPtr& owner() const { return owner_; }
    const PRLUserPtr& user() const { return user_; }
    bool isEqual(const PRLRelation& o) const { return key() == o.key(); }
    std::pair<std::uint64_t, std::uint64_t> key() const { return {owner_->ID(), user_->ID()}; }
    std::string description() const;

private:
    PRLRelation(PRLUserPtr owner, PRLUserPtr user) : owner_(std::move(owner)), user_(std::move(user)) {}
    PRLUserPtr owner_, user_;
};

struct PRLRelationRequest {
    PRLUserPtr requester;
    std::optional<std::string> extra;
    std::optional<PRLBytes> token;
    // Names the requester and the extra text; never shows the token.
    std::string description() const;
};

enum PRLRelationAction : std::uint64_t { PRLRelationActionAccept = 0, PRLRelationActionReject = 1 };

struct PRLRelationResponse {
    std::uint64_t action = PRLRelationActionAccept;
    PRLUserPtr responser;
    std::optional<std::string> extra;
    std::string description() const;
};

enum PRLEstablishmentState : unsigned {
    PRLEstablishmentStateWaiting = 0,
    PRLEstablishmentStateAccepted = 1,
    PRLEstablishmentStateRejected = 2,
};

// The establishment of a friend relation: its request and its answer.
class PRLEstablishmentNotification {
public:
    explicit PRLEstablishmentNotification(PRLRelation relation) : relation_(std::move(relation)) {}
    // None (logged) when the row's owner kind is not a user kind.
    static std::shared_ptr<PRLEstablishmentNotification> initWithDBDic(const PRLDBRow& row);
    // Sets the update time to now.
    PRLDBColumns mappingValues();

    const PRLRelation& relation() const { return relation_; }
    double updateTime() const { return updateTime_; }
    const std::optional<PRLRelationRequest>& request() const { return request_; }
    void setRequest(std::optional<PRLRelationRequest> r) { request_ = std::move(r); }
    const std::optional<PRLRelationResponse>& response() const { return response_; }
    void setResponse(std::optional<PRLRelationResponse> r) { response_ = std::move(r); }
    PRLEstablishmentState state() const;
    std::string description() const;

    // The stored JSON of the two parts (each a JSON text inside a string).
    std::string contentText() const;
    void readContentText(const std::string& text);

private:
    PRLRelation relation_;
    double updateTime_ = 0;
    std::optional<PRLRelationRequest> request_;
    std::optional<PRLRelationResponse> response_;
};
using PRLEstablishmentNotificationPtr = std::shared_ptr<PRLEstablishmentNotification>;

struct PRLRelationNotificationDAO {
    static constexpr const char* kTable = "relation_notification";
    static std::string relationDBVersionKey();
    static void createOrUpdateTables();
    static bool createRelationNotificationTable();
    static std::optional<std::vector<PRLEstablishmentNotificationPtr>> selectAllRelationNotifications();
    static bool checkRelationNotification(const PRLEstablishmentNotification& n);
    static bool insertRelationNotification(PRLEstablishmentNotification& n);
    static bool updateRelationNotification(PRLEstablishmentNotification& n);
    static bool removeRelationNotification(const PRLEstablishmentNotification& n);
    // The row of the notification's relation, with its values bound.
    static PRLWhere uniqueWhereClauseForRelationNotification(const PRLEstablishmentNotification& n);
};

class PRLRelationObserver {
public:
    virtual ~PRLRelationObserver() = default;
    virtual void didAddNotification(const PRLEstablishmentNotificationPtr&) {}
    virtual void didUpdateNotification(const PRLEstablishmentNotificationPtr&) {}
    virtual void didUpdateNotifications(const std::vector<PRLEstablishmentNotificationPtr>&) {}
    virtual void didRemoveNotification(const PRLEstablishmentNotificationPtr&) {}
};

class PRLRelationService : public PRLService,
                           public PRLMsgParser,
                           public std::enable_shared_from_this<PRLRelationService> {
public:
    static PRLRelationService& instance();
    static std::shared_ptr<PRLRelationService> instancePtr();

    // Newest first.
    void listNotifications(
        std::function<void(const std::optional<std::vector<PRLEstablishmentNotificationPtr>>&, const PRLError&)>
            completion);
    void respondRelationNotification(const PRLEstablishmentNotificationPtr& notification, std::uint64_t action,
                                     const std::optional<std::string>& extra, PRLCompletionHandler completion);
    void removeNotification(const PRLEstablishmentNotificationPtr& notification, PRLCompletionHandler completion);
    void addRelationObserver(const std::shared_ptr<PRLRelationObserver>& o);
    void removeRelationObserver(const std::shared_ptr<PRLRelationObserver>& o);

    void parse(const PRLPBMsg& msg, const std::shared_ptr<PRLMsgQueueSource>& source) override;

    void prepareService() override;
    void openServiceWithCompletionHandler(PRLCompletionHandler completion) override;
    void closeService() override;
    std::set<std::string> staticDependencies() const override { return {"PRLMsgQueueService"}; }
    std::set<std::string> inherentDynamicDependencies() const override { return {PRLChannelServiceKey, "PRLDatabase"}; }
    std::set<std::string> plantingDynamicDependencies() const override { return {"PRLMsgQueueService"}; }
    std::string serviceName() const override { return "PRLRelationService"; }

private:
    PRLEstablishmentNotificationPtr notificationFor(const PRLUserPtr& owner, const PRLUserPtr& applicant);
    void receiveRequestMessage(const PRLUserPtr& owner, const PRLUserPtr& applicant, const std::string& extra,
                               const std::optional<PRLBytes>& token);
    void receiveDecision(const PRLUserPtr& owner, const PRLUserPtr& applicant, std::uint64_t decision,
                         const std::string& extra);
    void insertOrUpdate(const PRLEstablishmentNotificationPtr& n);
    std::vector<PRLEstablishmentNotificationPtr> all() const;

    mutable std::recursive_mutex mu_;
    std::map<std::pair<std::uint64_t, std::uint64_t>, PRLEstablishmentNotificationPtr> relationToNotification_;
    PRLWeakObservers<PRLRelationObserver> observers_;
};

// Ready for the relation calls: the SDK is open for a named user.
PRLError PRLRelationReadiness();
