#include "messaging/core/PRLFoundation.h"

#include <cstring>

#include "platform/foundation/UserDefaults.h"
#include "signalling/service/channel/ChannelTypes.h"

std::optional<nlohmann::json> prl_dicWithJSONData(const std::optional<std::vector<std::uint8_t>>& data) {
    if (!data) return nlohmann::json::object();
    auto j = nlohmann::json::parse(data->begin(), data->end(), nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    return j;
}

std::string prl_JSONStringWithPrettyPrint(const nlohmann::json& value, bool) {
    auto d = prl_JSONData(value);
    return d ? std::string(d->begin(), d->end()) : std::string("{}");
}

nlohmann::json prl_dictionaryWithMap(const PRLStringMap& map) {
    auto out = nlohmann::json::object();
    for (const auto& [key, value] : map)
        if (channel_text::isValidUtf8(key) && channel_text::isValidUtf8(value)) out[key] = value;
    return out;
}

PRLStringMap prl_convertToMap(const nlohmann::json& dictionary) {
    PRLStringMap out;
    if (!dictionary.is_object()) return out;
    for (auto it = dictionary.begin(); it != dictionary.end(); ++it) {
        const auto& v = it.value();
        out[it.key()] = v.is_string() ? v.get<std::string>() : v.is_null() ? std::string() : v.dump();
    }
    return out;
}

std::set<std::string> prl_converToCSet(const nlohmann::json& set) {
    std::set<std::string> out;
    if (!set.is_array()) return out;
    for (const auto& member : set)
        if (member.is_string()) out.insert(member.get<std::string>());
    return out;
}

std::optional<std::vector<PRLUserPtr>> prl_setWithStdSet(const std::set<std::uint64_t>& ids) {
    if (ids.empty()) return std::nullopt;
    std::vector<PRLUserPtr> out;
    for (auto id : ids) out.push_back(PRLUser::userWithID(id));
    return out;
}

std::optional<std::vector<std::uint8_t>> prl_JSONData(const nlohmann::json& value) {
    // A JSON document is an object or an array; a bare value is not written.
    if (!value.is_object() && !value.is_array()) return std::nullopt;
    try {
        auto text = value.dump(2);
        return std::vector<std::uint8_t>(text.begin(), text.end());
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

std::string prl_JSONString(const nlohmann::json& value) {
    auto d = prl_JSONData(value);
    return d ? std::string(d->begin(), d->end()) : std::string();
}

std::optional<nlohmann::json> prl_arrayWithJSONData(const std::optional<std::vector<std::uint8_t>>& data) {
    if (!data || data->empty()) return std::nullopt;
    auto j = nlohmann::json::parse(data->begin(), data->end(), nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    return j;
}

std::optional<nlohmann::json> prl_arrayWithJSONString(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    return prl_arrayWithJSONData(std::vector<std::uint8_t>(text->begin(), text->end()));
}

void prl_syncObject(platform::UserDefaults& defaults, const nlohmann::json& value, const std::string& key) {
    defaults.setObject(value, key);
    defaults.synchronize();
}

void prl_syncObject(const nlohmann::json& value, const std::string& key) {
    prl_syncObject(*platform::UserDefaults::standardUserDefaults(), value, key);
}

namespace {
constexpr const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

std::string PRLBase64Encode(const std::vector<std::uint8_t>& b, std::size_t lineLength) {
    std::string flat;
    for (std::size_t i = 0; i < b.size(); i += 3) {
        std::uint32_t v = std::uint32_t(b[i]) << 16;
        if (i + 1 < b.size()) v |= std::uint32_t(b[i + 1]) << 8;
        if (i + 2 < b.size()) v |= b[i + 2];
        flat += kAlphabet[(v >> 18) & 63];
        flat += kAlphabet[(v >> 12) & 63];
        flat += i + 1 < b.size() ? kAlphabet[(v >> 6) & 63] : '=';
        flat += i + 2 < b.size() ? kAlphabet[v & 63] : '=';
    }
    if (lineLength == 0) return flat;
    std::string out;
    for (std::size_t i = 0; i < flat.size(); i += lineLength) out += (i ? "\r\n" : "") + flat.substr(i, lineLength);
    return out;
}

std::vector<std::uint8_t> PRLBase64Decode(const std::string& text) {
    std::vector<std::uint8_t> out;
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        const char* p = c ? std::strchr(kAlphabet, c) : nullptr;
        if (!p) continue;  // line breaks, padding and anything else
        acc = (acc << 6) | std::uint32_t(p - kAlphabet);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(std::uint8_t((acc >> bits) & 0xFF));
        }
    }
    return out;
}
