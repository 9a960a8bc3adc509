#include "analytics/sdk/PairedNSStringDict.h"

#include "analytics/base/StatvoLogger.h"

namespace statvo {

void PairedNSStringDict::setString(const nlohmann::json& value, const nlohmann::json& key) {
    if (!key.is_string()) {
        STATVO_LOG_ERROR("ParedNSStringDict key not string");
        return;
    }
    if (value.is_null()) {
        dict_[key.get<std::string>()] = "";
        return;
    }
    if (!value.is_string()) {
        STATVO_LOG_ERROR("ParedNSStringDict value not string");
        return;
    }
    dict_[key.get<std::string>()] = value.get<std::string>();
}

nlohmann::json PairedNSStringDict::toJson() const {
    nlohmann::json j = nlohmann::json::object();
    for (const auto& [k, v] : dict_) j[k] = v;
    return j;
}

std::optional<StatvoTotal> StatvoTotal::decode(const nlohmann::json& archive) {
    if (!archive.is_object()) return std::nullopt;
    StatvoTotal t;
    auto read = [&](const char* key, std::int32_t& out) {
        auto it = archive.find(key);
        if (it != archive.end() && it->is_number_integer()) out = it->get<std::int32_t>();
    };
    read("gentotal", t.gentotal_);
    read("sendtotal", t.sendtotal_);
    read("failedtotal", t.failedtotal_);
    return t;
}

}  // namespace statvo
