#include "messaging/core/PRLFoundation.h"

#include "platform/foundation/UserDefaults.h"

std::optional<nlohmann::json> prl_dicWithJSONData(const std::optional<std::vector<std::uint8_t>>& data) {
    if (!data) return nlohmann::json::object();
    auto j = nlohmann::json::parse(data->begin(), data->end(), nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    return j;
}

std::string prl_JSONStringWithPrettyPrint(const nlohmann::json& value) {
    try {
        return value.dump(2);
    } catch (const nlohmann::json::exception&) {
        return "{}";
    }
}

std::optional<std::vector<PRLUserPtr>> prl_setWithStdSet(const std::set<std::uint64_t>& ids) {
    if (ids.empty()) return std::nullopt;
    std::vector<PRLUserPtr> out;
    for (auto id : ids) out.push_back(PRLUser::userWithID(id));
    return out;
}

std::optional<std::vector<std::uint8_t>> prl_JSONData(const nlohmann::json& value) {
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

void prl_syncObject(const nlohmann::json& value, const std::string& key) {
    auto d = platform::UserDefaults::standardUserDefaults();
    d->setObject(value, key);
    d->synchronize();
}
