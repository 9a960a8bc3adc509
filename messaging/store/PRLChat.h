#pragma once
// A chat of the local store: its target, latest message, unread count, time,
// tags, priority, extra text and the layout version of its message rows.
// Equal and hashed by target.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "messaging/chat/PRLMessage.h"
#include "messaging/core/PRLDatabase.h"

// A stored object rebuilt from its row and written back as columns.
class PRLDBRowMapping {
public:
    virtual ~PRLDBRowMapping() = default;
    virtual PRLDBColumns mappingValues() const = 0;
};

class PRLChat : public PRLDBRowMapping {
public:
    explicit PRLChat(PRLIdentifiablePtr target) : target_(std::move(target)) {}
    PRLChat(PRLIdentifiablePtr target, PRLMessagePtr latestMessage, std::uint64_t unreadNum, double timestamp,
            std::optional<std::vector<std::string>> tags, std::int64_t priority, std::optional<std::string> extra)
        : target_(std::move(target)),
          latestMessage_(std::move(latestMessage)),
          unreadNum_(unreadNum),
          timestamp_(timestamp),
          tags_(std::move(tags)),
          priority_(priority),
          extra_(std::move(extra)) {}

    // Row of "conversation" to chat; none (logged) when the class text names
    // no target kind.
    static std::shared_ptr<PRLChat> initWithDBDic(const PRLDBRow& row);
    PRLDBColumns mappingValues() const override;

    bool isEqual(const PRLChat& o) const { return this == &o || PRLIsEqual(target_, o.target_); }
    std::size_t hash() const { return target_ ? target_->hash() : 0; }
    std::string description() const { return "Chat{target: " + (target_ ? target_->description() : "(null)") + "}"; }
    // Clears everything but the target and the message layout version.
    void reset();

    const PRLIdentifiablePtr& target() const { return target_; }
    const PRLMessagePtr& latestMessage() const { return latestMessage_; }
    void setLatestMessage(PRLMessagePtr m) { latestMessage_ = std::move(m); }
    std::uint64_t unreadNum() const { return unreadNum_; }
    void setUnreadNum(std::uint64_t n) { unreadNum_ = n; }
    double timestamp() const { return timestamp_; }
    void setTimestamp(double t) { timestamp_ = t; }
    const std::optional<std::vector<std::string>>& tags() const { return tags_; }
    void setTags(std::optional<std::vector<std::string>> t) { tags_ = std::move(t); }
    std::int64_t priority() const { return priority_; }
    void setPriority(std::int64_t p) { priority_ = p; }
    const std::optional<std::string>& extra() const { return extra_; }
    void setExtra(std::optional<std::string> e) { extra_ = std::move(e); }
    std::uint64_t dbVersion() const { return dbVersion_; }
    void setDbVersion(std::uint64_t v) { dbVersion_ = v; }

private:
    PRLIdentifiablePtr target_;
    PRLMessagePtr latestMessage_;
    std::uint64_t unreadNum_ = 0;
    double timestamp_ = 0;
    std::optional<std::vector<std::string>> tags_;
    std::int64_t priority_ = 0;
    std::optional<std::string> extra_;
    std::uint64_t dbVersion_ = 0;
};
using PRLChatPtr = std::shared_ptr<PRLChat>;

// Which messages of a chat a page shows: those before an anchor (a message,
// its uuid, or a time), of some types, at most `limit` of them (0: all).
// Time bounds after the anchor and senders only describe remote fetches.
// A selection of rows of one table: condition, order and count.
class PRLDBFetchClauses {
public:
    virtual ~PRLDBFetchClauses() = default;
    virtual PRLWhere whereCaluseInTable(const std::string& table) const = 0;
    // The same with anchor lookups kept to the rows of `scope` (one chat's
    // rows of a table that several chats share).
    virtual PRLWhere whereCaluseInTable(const std::string& table, const PRLWhere& scope) const {
        (void)scope;
        return whereCaluseInTable(table);
    }
    virtual std::string orderByCaluse() const = 0;
    virtual std::uint32_t fetchLimit() const = 0;
};

// Rows not marked removed.
inline constexpr const char* PRLMessageNotDelWhereCaluse = "del_flag <> 1";
// The value a time written with two decimals stands for.
double PRLRoundedToHundredths(double x);
// " AND msgType in (1, 2)" for a non-empty list, else "".
std::string PRLMessageTypesWhereCaluse(const std::vector<std::int32_t>& types);

class PRLMessageFetchClauses : public PRLDBFetchClauses {
public:
    PRLMessagePtr beforeMessage;
    std::optional<std::string> beforeMessageUUID;
    double beforeTimeInterval = 0;
    double afterTimeInterval = 0;
    std::vector<std::int32_t> msgTypes;
    std::vector<PRLIdentifiablePtr> senders;
    std::uint32_t limit = 0;

    // Conditions on table `table` with the anchor uuid and time bound.
    PRLWhere whereCaluseInTable(const std::string& table) const override;
    PRLWhere whereCaluseInTable(const std::string& table, const PRLWhere& scope) const override;
    std::string orderByCaluse() const override { return "rowId DESC"; }
    std::uint32_t fetchLimit() const override { return limit; }
};
