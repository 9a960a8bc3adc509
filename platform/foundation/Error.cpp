#include "platform/foundation/Error.h"

namespace platform {

std::string Error::localizedDescription() const {
    if (!message.empty()) return message;
    return domain + " error " + std::to_string(code);
}

std::string Error::description() const {
    std::string s = "Error Domain=" + domain + " Code=" + std::to_string(code) + " \"" + localizedDescription() + "\"";
    if (userInfo.is_object() && !userInfo.empty()) s += " UserInfo=" + userInfo.dump();
    return s;
}

nlohmann::json Error::toJson() const {
    return {{"domain", domain}, {"code", code}, {"message", message}, {"userInfo", userInfo}};
}

std::optional<Error> Error::fromJson(const nlohmann::json& j) {
    if (!j.is_object()) return std::nullopt;
    auto domainIt = j.find("domain");
    auto codeIt = j.find("code");
    if (domainIt == j.end() || !domainIt->is_string() || codeIt == j.end() || !codeIt->is_number_integer())
        return std::nullopt;
    Error e;
    e.domain = domainIt->get<std::string>();
    e.code = codeIt->get<std::int64_t>();
    if (auto m = j.find("message"); m != j.end() && m->is_string()) e.message = m->get<std::string>();
    if (auto u = j.find("userInfo"); u != j.end() && u->is_object()) e.userInfo = *u;
    return e;
}

}  // namespace platform
