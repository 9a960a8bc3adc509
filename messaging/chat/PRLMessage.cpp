#include "messaging/chat/PRLMessage.h"

#include <cmath>
#include <ctime>

#include "messaging/chat/PRLMediaContent.h"
#include "messaging/core/PRLLog.h"
#include "messaging/proto/PRLPB.h"

namespace {
struct Registry {
    std::mutex mu;
    std::map<std::int32_t, std::pair<std::string, PRLContent::Maker>> byType;
};
template <class C>
PRLContent::Maker makerOf() {
    return [](const PRLData& d) -> PRLContentPtr { return C::contentWithEncodeData(d); };
}
// Made on first use with the built-in contents, each registered (and its
// registration logged) as an application's class would be.
Registry& registry() {
    static Registry* r = [] {
        auto* reg = new Registry();
        const std::pair<std::int32_t, std::pair<std::string, PRLContent::Maker>> builtIns[] = {
            {0, {"PRLTextContent", makerOf<PRLTextContent>()}},
            {1, {"PRLImageContent", makerOf<PRLImageContent>()}},
            {3, {"PRLAudioContent", makerOf<PRLAudioContent>()}},
            {4, {"PRLVideoContent", makerOf<PRLVideoContent>()}},
        };
        for (const auto& [type, entry] : builtIns) {
            PRLLogv("PRLContent", "__registerContentClass class: {}, type: {}", entry.first, type);
            reg->byType[type] = entry;
        }
        return reg;
    }();
    return *r;
}
}  // namespace

std::shared_ptr<PRLTextContent> PRLTextContent::contentWithEncodeData(const PRLData& d) {
    PRLPBTextMsg m;
    if (!m.ParseFromArray(d.data(), int(d.size()))) {
        PRLLoge("PRLContent", "Parse TextMsg error, data: {}", PRLDataDescription(d));
        return nullptr;
    }
    return contentWithText(m.text());
}

std::optional<PRLData> PRLTextContent::encodeData() const {
    PRLPBTextMsg m;
    m.set_text(text_);
    PRLData out(m.ByteSizeLong());
    if (!out.empty()) m.SerializeToArray(out.data(), int(out.size()));
    return out;
}

void PRLContent::registerForContentClass(const std::string& kind, Maker maker, std::int32_t type) {
    PRLLogv("PRLContent", "__registerContentClass class: {}, type: {}", kind, type);
    auto& r = registry();
    std::string map;
    {
        std::lock_guard<std::mutex> g(r.mu);
        r.byType[type] = {kind, std::move(maker)};
        for (const auto& [t, e] : r.byType) map += (map.empty() ? "" : "; ") + std::to_string(t) + " = " + e.first;
    }
    PRLLogv("PRLContent", "after self.typeToContentClass: {}", "{" + map + "}");
}

std::int32_t PRLContent::typeForContentClass(const std::string& kind) {
    auto& r = registry();
    std::lock_guard<std::mutex> g(r.mu);
    for (auto& [t, e] : r.byType)
        if (e.first == kind) return t;
    return PRLUnknownMsgType;
}

std::int32_t PRLContent::typeForContent(const PRLContent& c) {
    if (auto a = dynamic_cast<const PRLAppContent*>(&c)) return a->type();
    return typeForContentClass(c.kind());
}

PRLContentPtr PRLContent::contentWithEncodeDataForType(const PRLData& data, std::int32_t type) {
    Maker maker;
    {
        auto& r = registry();
        std::lock_guard<std::mutex> g(r.mu);
        auto it = r.byType.find(type);
        if (it != r.byType.end()) maker = it->second.second;
    }
    if (maker) return maker(data);
    if (type < 10000) {
        PRLLoge("PRLContent", "Unrecognize the type({}) of the content, please check it.", type);
        return nullptr;
    }
    return std::make_shared<PRLAppContent>(type, data);
}

std::optional<PRLData> PRLContent::encodeDataWithContent(const PRLContent& c) {
    if (auto a = dynamic_cast<const PRLAppContent*>(&c)) return a->data();
    return c.encodeData();
}

std::optional<std::string> PRLContent::classForType(std::int32_t type) {
    auto& r = registry();
    std::lock_guard<std::mutex> g(r.mu);
    auto it = r.byType.find(type);
    if (it == r.byType.end()) return std::nullopt;
    return it->second.first;
}

std::vector<std::int32_t> PRLContent::registeredTypes() {
    auto& r = registry();
    std::lock_guard<std::mutex> g(r.mu);
    std::vector<std::int32_t> out;
    for (auto& [t, e] : r.byType) out.push_back(t);
    return out;
}

std::string PRLMessageState::name() const {
    switch (kind) {
        case PRLMessageStateKind::Init:
            return "PRLMessageStateInit";
        case PRLMessageStateKind::ContentPreparing:
            return "PRLMessageStateContentPreparing";
        case PRLMessageStateKind::Delivering:
            return "PRLMessageStateDelivering";
        case PRLMessageStateKind::Archived:
            return "PRLMessageStateArchived";
        case PRLMessageStateKind::Failed:
            return "PRLMessageStateFailed";
        default:
            return "PRLMessageStateRevoked";
    }
}

PRLMessagePtr PRLMessage::messageWithContent(PRLContentPtr content, PRLIdentifiablePtr receiver) {
    if (!receiver) return nullptr;
    auto m = std::make_shared<PRLMessage>(std::move(receiver));
    // No content is no content class: its type is the unknown one.
    m->msgType_ = content ? PRLContent::typeForContent(*content) : PRLUnknownMsgType;
    m->content_ = std::move(content);
    return m;
}

PRLIdentifiablePtr PRLMessage::target() const {
    auto su = std::dynamic_pointer_cast<PRLUser>(sender_);
    auto ru = std::dynamic_pointer_cast<PRLUser>(receiver_);
    if (su && ru) {
        auto me = PRLUser::getMe();
        if (me && me->isEqual(*su)) return receiver_;
        if (me && me->isEqual(*ru)) return sender_;
        PRLLoge("PRLMessage", "Error P2P target with sender: {}, receiver: {}, uuid: {}", su->description(),
                ru->description(), uuid_.value_or("(null)"));
        return nullptr;
    }
    return receiver_;
}

namespace {
// The time as a calendar date in UTC, "2026-01-02 03:04:05 +0000".
std::string dateText(double seconds) {
    const std::time_t t = static_cast<std::time_t>(std::floor(seconds));
    std::tm tm{};
    if (!gmtime_r(&t, &tm)) return std::to_string(seconds);
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S +0000", &tm);
    return buf;
}
}  // namespace

std::string PRLDataDescription(const PRLData& data) {
    static const char digits[] = "0123456789abcdef";
    std::string out = "<";
    for (auto b : data) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out + ">";
}

std::string PRLPushContent::description() const {
    return "PushContent{title: " + title.value_or("(null)") + ", content: " + content.value_or("(null)") +
           ", icon: " + icon.value_or("(null)") +
           ", payload: " + (payload ? PRLDataDescription(*payload) : std::string("(null)")) + "}";
}

std::string PRLMessage::description() const {
    return "Message{msgType: '" + std::to_string(msgType_) +
           "', sender: " + (sender_ ? sender_->description() : "(null)") +
           ", receiver: " + (receiver_ ? receiver_->description() : "(null)") +
           ", pushContent: " + (pushContent_ ? pushContent_->description() : "(null)") +
           ", timestamp: " + dateText(timestamp_) + ", uuid: " + uuid_.value_or("(null)") +
           ", state: " + (state_ ? state_->name() : "(null)") + ", content: '" +
           (content_ ? content_->description() : "(null)") + "'}";
}

std::pair<std::string, std::vector<std::string>> PRLMessageRemoveClauses::whereCaluseInTable(
    const std::string& key) const {
    if (!messages_) return {"1 = 1", {}};
    std::string marks;
    std::vector<std::string> args;
    for (auto& m : *messages_) {
        if (!m || !m->uuid()) continue;
        marks += (marks.empty() ? "?" : ", ?");
        args.push_back(*m->uuid());
    }
    if (args.empty()) return {"1 = 0", {}};
    return {key + " IN (" + marks + ")", args};
}

std::map<std::int32_t, std::string> PRLContent::typeToContentClass() {
    auto& r = registry();
    std::lock_guard<std::mutex> g(r.mu);
    std::map<std::int32_t, std::string> out;
    for (auto& [t, e] : r.byType) out[t] = e.first;
    return out;
}
