#include "messaging/core/PRLFoundation.h"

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
