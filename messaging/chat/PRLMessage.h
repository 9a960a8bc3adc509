#pragma once
// Chat messages: the message object, its contents and content registry, the
// delivery states, and the push text for offline receivers.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "messaging/core/PRLError.h"
#include "messaging/core/PRLIdentifiable.h"

using PRLData = std::vector<std::uint8_t>;

// Bytes in log lines: hexadecimal digits in angle brackets ("<0a05>"), since
// they need not be text.
std::string PRLDataDescription(const PRLData& data);

inline constexpr std::int32_t PRLUnknownMsgType = 2147483647;

// The body of a message. A content kind is found by its type number in the
// registry, which maps numbers to makers of contents from encoded bodies.
class PRLContent {
public:
    virtual ~PRLContent() = default;
    // The serialized body, or none.
    virtual std::optional<PRLData> encodeData() const = 0;
    // The kind's name, which the registry maps to its number.
    virtual std::string kind() const = 0;
    virtual std::string description() const = 0;
    // The content's own type number, for a kind that knows it; the registry
    // answers for the others.
    virtual std::optional<std::int32_t> msgType() const { return std::nullopt; }

    // The registry: type numbers to the kinds of content, each known by its
    // name and a maker of contents from encoded bodies. A later registration
    // under a number replaces the earlier one.
    using Maker = std::function<std::shared_ptr<PRLContent>(const PRLData&)>;
    static void registerForContentClass(const std::string& kind, Maker maker, std::int32_t type);
    // Every registered kind by its type number.
    static std::map<std::int32_t, std::string> typeToContentClass();
    // The kind registered under the number, if any.
    static std::optional<std::string> classForType(std::int32_t type);
    static std::int32_t typeForContentClass(const std::string& kind);
    static std::int32_t typeForContent(const PRLContent& content);
    static std::shared_ptr<PRLContent> contentWithEncodeDataForType(const PRLData& data, std::int32_t type);
    static std::optional<PRLData> encodeDataWithContent(const PRLContent& content);
    static std::vector<std::int32_t> registeredTypes();
};
using PRLContentPtr = std::shared_ptr<PRLContent>;

class PRLTextContent : public PRLContent {
public:
    explicit PRLTextContent(std::string text) : text_(std::move(text)) {}
    static std::shared_ptr<PRLTextContent> contentWithText(std::string t) {
        return std::make_shared<PRLTextContent>(std::move(t));
    }
    static std::shared_ptr<PRLTextContent> contentWithEncodeData(const PRLData& d);
    const std::string& text() const { return text_; }
    void setText(std::string t) { text_ = std::move(t); }
    std::optional<PRLData> encodeData() const override;
    std::string kind() const override { return "PRLTextContent"; }
    std::string description() const override { return "TextContent{text: '" + text_ + "'}"; }
    std::optional<std::int32_t> msgType() const override { return 0; }

private:
    std::string text_;
};

class PRLAppContent : public PRLContent {
public:
    PRLAppContent(std::int32_t type, PRLData data) : type_(type), data_(std::move(data)) {}
    static std::shared_ptr<PRLAppContent> contentWithType(std::int32_t type, PRLData data) {
        return std::make_shared<PRLAppContent>(type, std::move(data));
    }
    std::int32_t type() const { return type_; }
    void setType(std::int32_t type) { type_ = type; }
    const PRLData& data() const { return data_; }
    void setData(PRLData data) { data_ = std::move(data); }
    std::optional<PRLData> encodeData() const override { return std::nullopt; }
    std::string kind() const override { return "PRLAppContent"; }
    std::string description() const override { return "AppContent{type: '" + std::to_string(type_) + "'}"; }
    std::optional<std::int32_t> msgType() const override { return type_; }

private:
    std::int32_t type_;
    PRLData data_;
};

class PRLNotificationContent : public PRLContent {
public:
    explicit PRLNotificationContent(PRLData data) : data_(std::move(data)) {}
    static std::shared_ptr<PRLNotificationContent> notificationWithData(PRLData data) {
        return std::make_shared<PRLNotificationContent>(std::move(data));
    }
    const PRLData& data() const { return data_; }
    std::optional<PRLData> encodeData() const override { return std::nullopt; }
    std::string kind() const override { return "PRLNotificationContent"; }
    std::string description() const override { return "NotiicationContent{data: " + PRLDataDescription(data_) + "}"; }
    std::optional<std::int32_t> msgType() const override { return PRLUnknownMsgType; }

private:
    PRLData data_;
};

struct PRLPushContent {
    std::optional<std::string> title, content, icon;
    std::optional<PRLData> payload;

    // JSON object of the present fields; a payload that is not UTF-8 text is
    // left out.
    PRLData encodeData() const;
    // None when the bytes are not JSON (absent bytes read as an empty object).
    static std::optional<PRLPushContent> initWithEncodeData(const std::optional<PRLData>& data);
    // "PushContent{title: …, content: …, icon: …, payload: …}".
    std::string description() const;
};

// Delivery states. Pending: init, content-preparing, delivering.
enum class PRLMessageStateKind { Init, ContentPreparing, Delivering, Archived, Failed, Revoked };

struct PRLMessageState {
    PRLMessageStateKind kind = PRLMessageStateKind::Init;
    float progress = 0;  // content-preparing
    PRLError error;      // failed
    static std::shared_ptr<PRLMessageState> make(PRLMessageStateKind k, PRLError e = std::nullopt) {
        auto s = std::make_shared<PRLMessageState>();
        s->kind = k;
        s->error = std::move(e);
        return s;
    }
    bool isPending() const {
        return kind == PRLMessageStateKind::Init || kind == PRLMessageStateKind::ContentPreparing ||
               kind == PRLMessageStateKind::Delivering;
    }
    std::string name() const;

    // Stored forms: the class text names the kind; the JSON body keeps only a
    // failure's error. None when the class text names no state or the body of
    // a failed state is not JSON.
    std::optional<PRLData> encodeData() const;
    static std::shared_ptr<PRLMessageState> stateWithClassName(const std::string& cls,
                                                               const std::optional<PRLData>& data);
};
using PRLMessageStatePtr = std::shared_ptr<PRLMessageState>;

class PRLMessage {
public:
    explicit PRLMessage(PRLIdentifiablePtr receiver) : receiver_(std::move(receiver)) {}
    // None when no receiver is given.
    static std::shared_ptr<PRLMessage> messageWithContent(PRLContentPtr content, PRLIdentifiablePtr receiver);

    // The conversation: between two users the party that is not the signed-in
    // user; otherwise the receiver.
    PRLIdentifiablePtr target() const;
    bool isEqual(const PRLMessage& o) const { return this == &o || (uuid_ && o.uuid_ && *uuid_ == *o.uuid_); }
    // As its uuid, so that equal messages hash alike; 0 without one.
    std::size_t hash() const { return uuid_ ? std::hash<std::string>{}(*uuid_) : 0; }
    std::string description() const;

    std::int32_t msgType() const { return msgType_; }
    void setMsgType(std::int32_t v) { msgType_ = v; }
    const PRLIdentifiablePtr& sender() const { return sender_; }
    void setSender(PRLIdentifiablePtr s) { sender_ = std::move(s); }
    const PRLIdentifiablePtr& receiver() const { return receiver_; }
    double timestamp() const { return timestamp_; }
    void setTimestamp(double t) { timestamp_ = t; }
    const std::optional<std::string>& uuid() const { return uuid_; }
    void setUuid(std::optional<std::string> u) { uuid_ = std::move(u); }
    const PRLContentPtr& content() const { return content_; }
    void setContent(PRLContentPtr c) { content_ = std::move(c); }
    const PRLMessageStatePtr& state() const { return state_; }
    void setState(PRLMessageStatePtr s) { state_ = std::move(s); }
    const std::optional<PRLPushContent>& pushContent() const { return pushContent_; }
    void setPushContent(std::optional<PRLPushContent> p) { pushContent_ = std::move(p); }
    const std::optional<std::string>& extra() const { return extra_; }
    void setExtra(std::optional<std::string> e) { extra_ = std::move(e); }
    const std::map<std::string, std::string>& kvExtra() const { return kvExtra_; }
    void setKvExtra(std::map<std::string, std::string> m) {
        kvExtra_ = std::move(m);
        hasKvExtra_ = true;
    }
    // None: never set (a composed message, or a request kind that carries
    // none), or the stored extras were not readable. An absent map is written
    // as the empty text, which reads back as none.
    bool hasKvExtra() const { return hasKvExtra_; }
    void clearKvExtra() {
        kvExtra_.clear();
        hasKvExtra_ = false;
    }

    // Stored forms. The JSON form (a chat's latest message) and the row form
    // (one row of a message table) are both read by initWithDictionary.
    PRLData encodeData() const;
    nlohmann::json jsonDic() const;
    nlohmann::json dbDic() const;
    static std::shared_ptr<PRLMessage> initWithEncodeData(const std::optional<PRLData>& data);
    static std::shared_ptr<PRLMessage> initWithDictionary(const nlohmann::json& dic);
    // 14 digits of milliseconds and 6 of the uuid's hash: sorts by time as text.
    std::string msgId() const { return createMsgIdWithTimestamp(timestamp_, uuid_); }
    static std::string createMsgIdWithTimestamp(double seconds, const std::optional<std::string>& uuid);
    std::string primaryKeyStr() const { return uuid_.value_or(std::string()); }

private:
    std::int32_t msgType_ = 0;
    PRLIdentifiablePtr sender_, receiver_;
    double timestamp_ = 0;
    std::optional<std::string> uuid_;
    PRLContentPtr content_;
    PRLMessageStatePtr state_;
    std::optional<PRLPushContent> pushContent_;
    std::optional<std::string> extra_;
    std::map<std::string, std::string> kvExtra_;
    bool hasKvExtra_ = false;
};
using PRLMessagePtr = std::shared_ptr<PRLMessage>;

// Which messages the local store removes: a set, or all (none).
class PRLMessageRemoveClauses {
public:
    static PRLMessageRemoveClauses clausesWithMessages(std::vector<PRLMessagePtr> m) {
        return PRLMessageRemoveClauses(std::move(m));
    }
    static PRLMessageRemoveClauses clausesWithMessage(PRLMessagePtr m) {
        return PRLMessageRemoveClauses(std::vector<PRLMessagePtr>{std::move(m)});
    }
    static PRLMessageRemoveClauses clausesWithAllMessage() { return PRLMessageRemoveClauses(std::nullopt); }
    const std::optional<std::vector<PRLMessagePtr>>& messages() const { return messages_; }
    // "1 = 1" for all; else "<key> IN (?, ...)" with the uuids bound.
    std::pair<std::string, std::vector<std::string>> whereCaluseInTable(const std::string& keyColumn) const;

    // A set: a message given more than once, or equal to one given before
    // (the same uuid), is held once (the first place it was given keeps the
    // clause's order). None: every message.
    explicit PRLMessageRemoveClauses(std::optional<std::vector<PRLMessagePtr>> m) : messages_(std::move(m)) {
        if (!messages_) return;
        std::vector<PRLMessagePtr> unique;
        for (auto& message : *messages_) {
            const auto same = [&](const PRLMessagePtr& held) {
                return held == message || (held && message && held->isEqual(*message));
            };
            if (std::find_if(unique.begin(), unique.end(), same) == unique.end()) unique.push_back(message);
        }
        messages_ = std::move(unique);
    }

private:
    std::optional<std::vector<PRLMessagePtr>> messages_;
};
