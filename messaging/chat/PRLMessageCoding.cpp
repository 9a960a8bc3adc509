// The stored forms of messages, their states and push contents.

#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "messaging/chat/PRLMessage.h"
#include "messaging/core/PRLFoundation.h"
#include "messaging/core/PRLLog.h"
#include "messaging/core/PRLUtil.h"
#include "platform/foundation/JsonFile.h"

namespace {
using nlohmann::json;

PRLData bytesOf(const std::string& s) { return PRLData(s.begin(), s.end()); }

std::string b64(const std::optional<PRLData>& d) { return d ? platform::base64Encode(*d) : std::string(); }

// Invalid Base64 decodes to no bytes.
PRLData unb64(const std::string& s) { return platform::base64Decode(s).value_or(PRLData()); }

bool validUtf8(const PRLData& d) {
    std::size_t i = 0;
    while (i < d.size()) {
        unsigned c = d[i];
        std::size_t n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
        if (n == 9 || (n > 0 && i + n >= d.size())) return false;
        for (std::size_t k = 1; k <= n; ++k)
            if ((d[i + k] & 0xC0) != 0x80) return false;
        i += n + 1;
    }
    return true;
}

std::optional<std::uint64_t> u64Of(const json& v) {
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    if (v.is_number_integer()) return std::uint64_t(v.get<std::int64_t>());
    if (v.is_number_float()) {
        double d = v.get<double>();
        if (!(d >= 0) || d >= 18446744073709551616.0) return std::nullopt;
        return std::uint64_t(d);
    }
    return std::nullopt;
}

std::optional<std::string> strOf(const json& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// The state column: JSON bytes (row form, stored as text or blob) or an
// object (JSON form).
std::optional<json> stateObject(const json& v) {
    if (v.is_object()) return v;
    if (v.is_string()) {
        auto j = prl_dicWithJSONData(bytesOf(v.get<std::string>()));
        if (j && j->is_object()) return j;
        return std::nullopt;
    }
    if (v.is_binary()) {
        auto& b = v.get_binary();
        auto j = prl_dicWithJSONData(PRLData(b.begin(), b.end()));
        if (j && j->is_object()) return j;
    }
    return std::nullopt;
}

// Stored JSON text. Application texts need not be UTF-8; their bad bytes are
// replaced so the write still gives a form that reads back (a strict writer
// would give nothing, dropping the message or its extras).
PRLData jsonBytes(const json& j) {
    const std::string text = j.dump(2, ' ', false, json::error_handler_t::replace);
    return PRLData(text.begin(), text.end());
}
std::string jsonText(const json& j) { return j.dump(2, ' ', false, json::error_handler_t::replace); }

json stateJson(const PRLMessageState& s) { return json{{"stateCls", s.name()}, {"stateStr", b64(s.encodeData())}}; }
}  // namespace

std::optional<PRLData> PRLMessageState::encodeData() const {
    json j = json::object();
    if (kind == PRLMessageStateKind::Failed) {
        j["errorCode"] = error ? error->code : 0;
        if (error && !error->domain.empty()) j["errorDomain"] = error->domain;
        if (error && !error->message.empty()) j["errorDescription"] = error->message;
    }
    return jsonBytes(j);
}

PRLMessageStatePtr PRLMessageState::stateWithClassName(const std::string& clsIn, const std::optional<PRLData>& data) {
    std::string cls = clsIn;
    for (std::size_t at; (at = cls.find("ChatMessage")) != std::string::npos;) cls.replace(at, 11, "Message");
    static const std::pair<const char*, PRLMessageStateKind> kinds[] = {
        {"PRLMessageStateInit", PRLMessageStateKind::Init},
        {"PRLMessageStateContentPreparing", PRLMessageStateKind::ContentPreparing},
        {"PRLMessageStateDelivering", PRLMessageStateKind::Delivering},
        {"PRLMessageStateArchived", PRLMessageStateKind::Archived},
        {"PRLMessageStateFailed", PRLMessageStateKind::Failed},
        {"PRLMessageStateRevoked", PRLMessageStateKind::Revoked},
    };
    for (auto& [name, kind] : kinds) {
        if (cls != name) continue;
        if (kind != PRLMessageStateKind::Failed) return make(kind);
        auto j = prl_dicWithJSONData(data);
        if (!j || !j->is_object()) {
            PRLLoge("PRLMessageState", "Decode data from db error.");
            return nullptr;
        }
        auto desc = strOf(*j, "errorDescription");
        if (!desc) return make(kind);
        std::int64_t code = 0;
        // Read as an integer, a fraction truncated; a float from a damaged
        // store beyond 64 bits has no integer value (converting it is
        // undefined), so it reads as no code.
        if (auto it = j->find("errorCode"); it != j->end() && it->is_number_integer()) {
            code = it->get<std::int64_t>();
        } else if (it != j->end() && it->is_number_float()) {
            const double d = it->get<double>();
            if (d > -9223372036854775808.0 && d < 9223372036854775808.0) code = std::int64_t(d);
        }
        return make(kind, platform::Error(strOf(*j, "errorDomain").value_or(""), code, *desc));
    }
    return nullptr;
}

PRLData PRLPushContent::encodeData() const {
    json j = json::object();
    if (title) j["title"] = *title;
    if (content) j["content"] = *content;
    if (icon) j["icon"] = *icon;
    if (payload && validUtf8(*payload)) j["payload"] = std::string(payload->begin(), payload->end());
    return jsonBytes(j);
}

std::optional<PRLPushContent> PRLPushContent::initWithEncodeData(const std::optional<PRLData>& data) {
    auto j = prl_dicWithJSONData(data);
    if (!j || !j->is_object()) {
        PRLLoge("PRLPushContent", "Decode data from db error.");
        return std::nullopt;
    }
    PRLPushContent p;
    p.title = strOf(*j, "title");
    p.content = strOf(*j, "content");
    p.icon = strOf(*j, "icon");
    if (auto s = strOf(*j, "payload")) p.payload = bytesOf(*s);
    return p;
}

std::string PRLMessage::createMsgIdWithTimestamp(double seconds, const std::optional<std::string>& uuid) {
    double ms = std::trunc(seconds * 1000.0);
    std::uint64_t v = (ms > 0 && ms < 18446744073709551616.0) ? std::uint64_t(ms) : 0;
    char buf[48];
    if (!uuid || uuid->empty()) {
        std::snprintf(buf, sizeof buf, "%014" PRIu64 "000000", v);
    } else {
        std::snprintf(buf, sizeof buf, "%014" PRIu64 "%06u", v, unsigned(DJBHash(*uuid) % 999999u));
    }
    return buf;
}

json PRLMessage::jsonDic() const {
    json j = json::object();
    j["receiverId"] = receiver_ ? receiver_->ID() : 0;
    j["receiverCls"] = receiver_ ? receiver_->clsString() : std::string();
    j["timestamp"] = timestamp_;
    j["uuid"] = uuid_.value_or("");
    j["msgType"] = msgType_;
    j["contentCls"] = content_ ? content_->kind() : std::string();
    j["contentStr"] = content_ ? b64(PRLContent::encodeDataWithContent(*content_)) : std::string();
    j["extra"] = extra_.value_or("");
    if (sender_) {
        j["senderId"] = sender_->ID();
        j["senderCls"] = sender_->clsString();
    }
    if (pushContent_) j["pushContentStr"] = platform::base64Encode(pushContent_->encodeData());
    if (state_) j["state"] = stateJson(*state_);
    return j;
}

PRLData PRLMessage::encodeData() const { return jsonBytes(jsonDic()); }

json PRLMessage::dbDic() const {
    json j = json::object();
    j["receiverId"] = receiver_ ? receiver_->ID() : 0;
    j["receiverCls"] = receiver_ ? receiver_->clsString() : std::string();
    // A message without a sender is stored with sender 0 of no class: it
    // never matches a chat through its sender.
    j["senderId"] = sender_ ? sender_->ID() : 0;
    j["senderCls"] = sender_ ? sender_->clsString() : std::string();
    j["timestamp"] = timestamp_;
    j["uuid"] = uuid_.value_or("");
    j["msgType"] = msgType_;
    j["contentCls"] = content_ ? content_->kind() : std::string();
    j["contentStr"] = content_ ? b64(PRLContent::encodeDataWithContent(*content_)) : std::string();
    j["pushContentStr"] = pushContent_ ? platform::base64Encode(pushContent_->encodeData()) : std::string();
    j["state"] = jsonText(state_ ? stateJson(*state_) : json::object());
    j["extra"] = extra_.value_or("");
    j["kv_extra"] = hasKvExtra_ ? jsonText(json(kvExtra_)) : std::string();
    j["msg_id"] = msgId();
    return j;
}

std::shared_ptr<PRLMessage> PRLMessage::initWithEncodeData(const std::optional<PRLData>& data) {
    auto j = prl_dicWithJSONData(data && !data->empty() ? data : std::optional<PRLData>(bytesOf("{}")));
    if (!j) {
        PRLLoge("PRLMessage", "Decode data from db error.");
        return nullptr;
    }
    return initWithDictionary(*j);
}

std::shared_ptr<PRLMessage> PRLMessage::initWithDictionary(const json& d) {
    if (!d.is_object() || d.empty()) {
        PRLLoge("PRLMessage", "Decode data from db error.");
        return nullptr;
    }
    auto contentIt = d.find("contentStr");
    if (contentIt == d.end() || !contentIt->is_string()) {
        PRLLoge("PRLMessage", "Content is not correct.");
        return nullptr;
    }
    std::string rcvCls = strOf(d, "receiverCls").value_or("");
    PRLIdentifiablePtr receiver;
    if (auto it = d.find("receiverId"); it != d.end())
        if (auto id = u64Of(*it)) receiver = PRLIDFactory::makeID(rcvCls, *id);
    if (!receiver) {
        PRLLoge("PRLMessage", "Decode data from db failure, the receiverCls({}) is not correct.", rcvCls);
        return nullptr;
    }
    auto m = std::make_shared<PRLMessage>(receiver);
    std::int32_t type = PRLUnknownMsgType;
    if (auto it = d.find("msgType"); it != d.end() && it->is_number_integer())
        type = std::int32_t(it->get<std::int64_t>());
    if (auto cls = strOf(d, "contentCls"); cls && !cls->empty()) {
        std::int32_t t = PRLContent::typeForContentClass(*cls);
        if (t != PRLUnknownMsgType && t != type) {
            PRLLoge("PRLMessage", "msgType != contentCls, using contentCls.");
            type = t;
        }
    }
    m->setMsgType(type);
    PRLData body = unb64(contentIt->get<std::string>());
    auto content = PRLContent::contentWithEncodeDataForType(body, type);
    if (!content) {
        PRLLoge("PRLMessage", "Content data is not correct, data: {}", PRLDataDescription(body));
        return nullptr;
    }
    m->setContent(content);
    if (auto it = d.find("senderId"); it != d.end())
        if (auto id = u64Of(*it)) m->setSender(PRLIDFactory::makeID(strOf(d, "senderCls").value_or("PRLUser"), *id));
    if (auto it = d.find("timestamp"); it != d.end() && it->is_number()) m->setTimestamp(it->get<double>());
    m->setUuid(strOf(d, "uuid"));
    if (auto p = strOf(d, "pushContentStr"); p && !p->empty())
        m->setPushContent(PRLPushContent::initWithEncodeData(unb64(*p)));
    m->setExtra(strOf(d, "extra"));
    if (auto it = d.find("kv_extra"); it == d.end()) {
        m->setKvExtra({});
    } else {
        m->clearKvExtra();
        std::optional<json> kv;
        if (it->is_string() && !it->get<std::string>().empty())
            kv = prl_dicWithJSONData(bytesOf(it->get<std::string>()));
        if (kv && kv->is_object()) {
            std::map<std::string, std::string> out;
            for (auto& [k, v] : kv->items())
                if (v.is_string()) out[k] = v.get<std::string>();
            m->setKvExtra(std::move(out));
        }
    }
    if (auto it = d.find("state"); it != d.end()) {
        if (auto so = stateObject(*it)) {
            // Absent data (no "stateStr") reads as an empty object, so a
            // failed state without it stays failed.
            auto cls = strOf(*so, "stateCls");
            auto str = strOf(*so, "stateStr");
            if (cls)
                m->setState(PRLMessageState::stateWithClassName(
                    *cls, str ? std::optional<PRLData>(unb64(*str)) : std::optional<PRLData>()));
        }
    }
    return m;
}
