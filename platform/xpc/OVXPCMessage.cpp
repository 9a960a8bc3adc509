#include "platform/xpc/OVXPCMessage.h"

#include <cmath>
#include <cstring>
#include <sstream>

#include <nlohmann/json.hpp>

namespace {

enum : std::uint8_t { kTypeBool = 1, kTypeString = 2, kTypeRect = 3 };

void putU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void putDouble(std::vector<std::uint8_t>& out, double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

class Cursor {
public:
    Cursor(const std::uint8_t* p, std::size_t n) : p_(p), n_(n) {}
    bool done() const { return pos_ == n_; }
    bool u8(std::uint8_t& v) {
        if (n_ - pos_ < 1) return false;
        v = p_[pos_++];
        return true;
    }
    bool u16(std::uint16_t& v) {
        if (n_ - pos_ < 2) return false;
        v = static_cast<std::uint16_t>(p_[pos_] | p_[pos_ + 1] << 8);
        pos_ += 2;
        return true;
    }
    bool u32(std::uint32_t& v) {
        if (n_ - pos_ < 4) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) v |= std::uint32_t{p_[pos_ + i]} << (8 * i);
        pos_ += 4;
        return true;
    }
    bool real(double& d) {
        if (n_ - pos_ < 8) return false;
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits |= std::uint64_t{p_[pos_ + i]} << (8 * i);
        pos_ += 8;
        std::memcpy(&d, &bits, sizeof d);
        return true;
    }
    bool bytes(std::size_t len, std::string& s) {
        if (n_ - pos_ < len) return false;
        s.assign(reinterpret_cast<const char*>(p_ + pos_), len);
        pos_ += len;
        return true;
    }

private:
    const std::uint8_t* p_;
    std::size_t n_;
    std::size_t pos_ = 0;
};

std::string number(double d) {
    std::ostringstream s;
    s.precision(17);
    s << d;
    return s.str();
}

}  // namespace

std::string OVXPCRect::description() const {
    return "{{" + number(x) + ", " + number(y) + "}, {" + number(width) + ", " + number(height) + "}}";
}

std::string OVXPCVoltaneRequiredInfo::description() const {
    nlohmann::json j = nlohmann::json::object();
    j["subUid"] = subUid.value_or("");
    j["roomId"] = roomId.value_or("");
    // Texts come from the other process: bytes that are no UTF-8 show as
    // replacement characters rather than failing the log line.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

const char* OVXPCMethodName(OVXPCMethod method) {
    switch (method) {
        case OVXPCMethod::StartScreenRecord:
            return "startScreenRecordWithRequiredInfo";
        case OVXPCMethod::CloseScreenRecord:
            return "closeScreenRecordWithReply";
        case OVXPCMethod::StopScreenRecord:
            return "stopScreenRecordWithReply";
        case OVXPCMethod::PauseScreenRecord:
            return "pauseScreenRecordWithReply";
        case OVXPCMethod::ResumeScreenRecord:
            return "resumeScreenRecordWithReply";
        case OVXPCMethod::UpdateScreenRecordRegion:
            return "updateScreenRecordRegion";
        case OVXPCMethod::GetLogDirectory:
            return "getLogDirectoryWithReply";
        case OVXPCMethod::UpperCaseString:
            return "upperCaseString";
        case OVXPCMethod::GetToken:
            return "getTokenWithReply";
    }
    return "unknown";
}

bool OVXPCMethodIsKnown(std::uint16_t method) { return method >= 1 && method <= 9; }

std::optional<bool> OVXPCMessage::boolField(const std::string& key) const {
    auto it = fields.find(key);
    if (it == fields.end() || !std::holds_alternative<bool>(it->second)) return std::nullopt;
    return std::get<bool>(it->second);
}

std::optional<std::string> OVXPCMessage::stringField(const std::string& key) const {
    auto it = fields.find(key);
    if (it == fields.end() || !std::holds_alternative<std::string>(it->second)) return std::nullopt;
    return std::get<std::string>(it->second);
}

std::optional<OVXPCRect> OVXPCMessage::rectField(const std::string& key) const {
    auto it = fields.find(key);
    if (it == fields.end() || !std::holds_alternative<OVXPCRect>(it->second)) return std::nullopt;
    return std::get<OVXPCRect>(it->second);
}

void OVXPCMessage::setInfo(const OVXPCVoltaneRequiredInfo& info) {
    if (info.token) fields["token"] = *info.token;
    if (info.subUid) fields["subUid"] = *info.subUid;
    if (info.roomId) fields["roomId"] = *info.roomId;
}

OVXPCVoltaneRequiredInfo OVXPCMessage::info() const {
    return {stringField("token"), stringField("subUid"), stringField("roomId")};
}

std::vector<std::uint8_t> OVXPCMessage::encode() const {
    std::vector<std::uint8_t> out;
    putU32(out, 0);  // the length, filled in at the end
    putU32(out, callId);
    out.push_back(static_cast<std::uint8_t>(kind));
    putU16(out, static_cast<std::uint16_t>(method));
    for (const auto& [key, value] : fields) {
        if (key.size() > 255) return {};
        out.push_back(static_cast<std::uint8_t>(key.size()));
        out.insert(out.end(), key.begin(), key.end());
        if (const bool* b = std::get_if<bool>(&value)) {
            out.push_back(kTypeBool);
            out.push_back(*b ? 1 : 0);
        } else if (const std::string* s = std::get_if<std::string>(&value)) {
            if (s->size() > kMaxFrameBytes) return {};
            out.push_back(kTypeString);
            putU32(out, static_cast<std::uint32_t>(s->size()));
            out.insert(out.end(), s->begin(), s->end());
        } else {
            const OVXPCRect& r = std::get<OVXPCRect>(value);
            // The other side refuses a region with a value that is no number,
            // and the whole stream with it: such a message is never sent.
            for (double d : {r.x, r.y, r.width, r.height})
                if (!std::isfinite(d)) return {};
            out.push_back(kTypeRect);
            for (double d : {r.x, r.y, r.width, r.height}) putDouble(out, d);
        }
        if (out.size() - 4 > kMaxFrameBytes) return {};
    }
    const auto length = static_cast<std::uint32_t>(out.size() - 4);
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(length >> (8 * i));
    return out;
}

std::optional<OVXPCMessage> OVXPCMessage::decodeBody(const std::uint8_t* data, std::size_t size) {
    if (size < kHeaderBytes - 4 || size > kMaxFrameBytes) return std::nullopt;
    Cursor c(data, size);
    OVXPCMessage m;
    std::uint8_t kind = 0;
    std::uint16_t method = 0;
    c.u32(m.callId);
    c.u8(kind);
    c.u16(method);
    if (kind != static_cast<std::uint8_t>(OVXPCKind::Request) && kind != static_cast<std::uint8_t>(OVXPCKind::Reply))
        return std::nullopt;
    if (!OVXPCMethodIsKnown(method)) return std::nullopt;
    m.kind = static_cast<OVXPCKind>(kind);
    m.method = static_cast<OVXPCMethod>(method);
    while (!c.done()) {
        std::uint8_t keyLength = 0, type = 0;
        std::string key;
        if (!c.u8(keyLength) || keyLength == 0 || !c.bytes(keyLength, key) || !c.u8(type)) return std::nullopt;
        if (m.fields.count(key)) return std::nullopt;
        switch (type) {
            case kTypeBool: {
                std::uint8_t b = 0;
                if (!c.u8(b) || b > 1) return std::nullopt;
                m.fields[key] = b == 1;
                break;
            }
            case kTypeString: {
                std::uint32_t length = 0;
                std::string s;
                if (!c.u32(length) || !c.bytes(length, s)) return std::nullopt;
                m.fields[key] = std::move(s);
                break;
            }
            case kTypeRect: {
                OVXPCRect r;
                if (!c.real(r.x) || !c.real(r.y) || !c.real(r.width) || !c.real(r.height)) return std::nullopt;
                // Regions end up as pixel counts; a value with no number in it
                // has no place there.
                for (double d : {r.x, r.y, r.width, r.height})
                    if (!std::isfinite(d)) return std::nullopt;
                m.fields[key] = r;
                break;
            }
            default:
                return std::nullopt;
        }
    }
    return m;
}

std::string OVXPCMessage::description() const {
    std::string out = kind == OVXPCKind::Request ? "request " : "reply ";
    out += OVXPCMethodName(method);
    out += " #" + std::to_string(callId) + " {";
    bool first = true;
    for (const auto& [key, value] : fields) {
        out += (first ? "" : ", ") + key + ": ";
        first = false;
        if (const bool* b = std::get_if<bool>(&value)) {
            out += *b ? "true" : "false";
        } else if (const std::string* s = std::get_if<std::string>(&value)) {
            if (key == "token")
                out += "<token>";
            else if (s->size() > 64)
                out += "<" + std::to_string(s->size()) + " bytes>";
            else
                out += nlohmann::json(*s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        } else {
            out += std::get<OVXPCRect>(value).description();
        }
    }
    return out + "}";
}

void OVXPCFrameReader::append(const std::uint8_t* data, std::size_t size) {
    if (failed_) return;
    if (offset_ > 0 && offset_ == buffer_.size()) {
        buffer_.clear();
        offset_ = 0;
    }
    buffer_.insert(buffer_.end(), data, data + size);
}

std::optional<OVXPCMessage> OVXPCFrameReader::next() {
    if (failed_ || buffered() < 4) return std::nullopt;
    const std::uint8_t* p = buffer_.data() + offset_;
    const std::uint32_t length =
        std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
    if (length < OVXPCMessage::kHeaderBytes - 4 || length > OVXPCMessage::kMaxFrameBytes) {
        failed_ = true;
        return std::nullopt;
    }
    if (buffered() - 4 < length) return std::nullopt;
    auto m = OVXPCMessage::decodeBody(p + 4, length);
    if (!m) {
        failed_ = true;
        return std::nullopt;
    }
    offset_ += 4 + length;
    if (offset_ > 4096 && offset_ * 2 > buffer_.size()) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(offset_));
        offset_ = 0;
    }
    return m;
}
