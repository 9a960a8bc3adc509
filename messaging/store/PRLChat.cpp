#include "messaging/store/PRLChat.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "messaging/core/PRLFoundation.h"
#include "messaging/core/PRLLog.h"
#include "messaging/core/PRLUtil.h"

namespace {
template <class T>
const T* get(const PRLDBRow& row, const char* col) {
    auto it = row.find(col);
    return it == row.end() ? nullptr : std::get_if<T>(&it->second);
}

std::optional<double> number(const PRLDBRow& row, const char* col) {
    if (auto i = get<std::int64_t>(row, col)) return double(*i);
    if (auto d = get<double>(row, col)) return *d;
    return std::nullopt;
}

std::optional<std::int64_t> integer(const PRLDBRow& row, const char* col) {
    if (auto i = get<std::int64_t>(row, col)) return *i;
    if (auto d = get<double>(row, col)) {
        // A float that no 64-bit integer holds (a damaged row) has no value
        // here: converting it is undefined.
        if (!(*d >= -9223372036854775808.0 && *d < 9223372036854775808.0)) return std::nullopt;
        return std::int64_t(*d);
    }
    return std::nullopt;
}

// A table name as a name in a statement: a chat's own table is named after
// its target, whose app-session type is outside text.
std::string quotedName(const std::string& name) {
    std::string out = "\"";
    for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

std::optional<std::string> text(const PRLDBRow& row, const char* col) {
    if (auto s = get<std::string>(row, col)) return *s;
    if (auto b = get<std::vector<std::uint8_t>>(row, col)) return std::string(b->begin(), b->end());
    return std::nullopt;
}
}  // namespace

std::shared_ptr<PRLChat> PRLChat::initWithDBDic(const PRLDBRow& row) {
    std::string cls = text(row, "target_cls_name").value_or("");
    auto id = integer(row, "target_id");
    PRLIdentifiablePtr target = id ? PRLIDFactory::makeID(cls, std::uint64_t(*id)) : nullptr;
    if (!target) {
        PRLLoge("PRLChatDAO", "Database data error, the target_cls_name({}) is not correct class name.", cls);
        return nullptr;
    }
    auto chat = std::make_shared<PRLChat>(target);
    // Upgraded tables declare latest_msg as text; both hold the same bytes.
    if (auto latest = text(row, "latest_msg"))
        chat->latestMessage_ = PRLMessage::initWithEncodeData(PRLData(latest->begin(), latest->end()));
    if (auto t = number(row, "timestamp")) chat->timestamp_ = *t;
    if (auto n = integer(row, "unread_num")) chat->unreadNum_ = std::uint64_t(*n);
    if (auto p = integer(row, "priority")) chat->priority_ = *p;
    if (auto tags = prl_arrayWithJSONString(text(row, "tags")); tags && tags->is_array()) {
        std::vector<std::string> list;
        for (auto& t : *tags)
            if (t.is_string()) list.push_back(t.get<std::string>());
        chat->tags_ = std::move(list);
    }
    chat->extra_ = text(row, "extra");
    if (auto v = integer(row, "msg_db_ver")) chat->dbVersion_ = std::uint64_t(*v);
    return chat;
}

PRLDBColumns PRLChat::mappingValues() const {
    PRLData latest = latestMessage_ ? latestMessage_->encodeData() : PRLData{'{', '}'};
    return {
        {"target_id", std::int64_t(target_ ? target_->ID() : 0)},
        {"target_cls_name", target_ ? PRLIDFactory::makeClsString(*target_) : std::string()},
        {"unread_num", std::int64_t(unreadNum_)},
        {"timestamp", timestamp_},
        {"tags", tags_ ? prl_JSONStringWithPrettyPrint(nlohmann::json(*tags_)) : std::string()},
        {"priority", priority_},
        {"msg_db_ver", std::int64_t(dbVersion_)},
        {"latest_msg", std::move(latest)},
        {"extra", extra_.value_or("")},
    };
}

void PRLChat::reset() {
    latestMessage_.reset();
    unreadNum_ = 0;
    timestamp_ = 0;
    tags_.reset();
    priority_ = 0;
    extra_.reset();
}

PRLWhere PRLMessageFetchClauses::whereCaluseInTable(const std::string& table) const {
    return whereCaluseInTable(table, PRLWhere{});
}

PRLWhere PRLMessageFetchClauses::whereCaluseInTable(const std::string& table, const PRLWhere& scope) const {
    PRLWhere w{PRLMessageNotDelWhereCaluse, {}};
    double x = beforeTimeInterval;
    if (x == 0) x = beforeMessage ? beforeMessage->timestamp() : 0;
    std::optional<std::string> u = beforeMessageUUID;
    if (!u && beforeMessage) u = beforeMessage->uuid();
    if (PRLIsValidTimeInterval(x)) {
        if (u && !u->empty()) {
            // Another chat of the shard may hold a message with this uuid.
            w.clause += " AND rowId < (SELECT rowId FROM " + quotedName(table) + " WHERE uuid = ?";
            w.args.push_back(*u);
            if (!scope.clause.empty()) {
                w.clause += " AND (" + scope.clause + ")";
                w.args.insert(w.args.end(), scope.args.begin(), scope.args.end());
            }
            w.clause += ")";
        } else {
            // The anchor counts to two decimals; it is a bound value, so no
            // locale's decimal comma reaches the statement.
            w.clause += " AND timestamp <= ?";
            w.args.emplace_back(std::in_place_type<double>, PRLRoundedToHundredths(x));
        }
    }
    w.clause += PRLMessageTypesWhereCaluse(msgTypes);
    return w;
}

double PRLRoundedToHundredths(double x) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 2);
    if (ec != std::errc()) return x;
    double rounded = x;
    std::from_chars(buf, end, rounded);
    return rounded;
}

std::string PRLMessageTypesWhereCaluse(const std::vector<std::int32_t>& types) {
    if (types.empty()) return {};
    std::string list;
    for (auto t : types) list += (list.empty() ? "" : ", ") + std::to_string(t);
    return " AND msgType in (" + list + ")";
}
