#include "app/web/OVQrLogin.h"

#include <cmath>

#include "shared/OVSettings.h"
#include "client/common/OVStringUtils.h"

namespace ovqr {

bool sameOrigin(const std::string& a, const std::string& b) {
    auto x = OVUrlParts::parse(a), y = OVUrlParts::parse(b);
    return x && y && x->scheme == y->scheme && x->host == y->host && x->effectivePort() == y->effectivePort();
}

std::optional<std::string> wechatCodeFromNavigation(const std::string& url, const std::string& callbackUrl) {
    // The callback page's address without its query or fragment; every
    // address that begins with it lies on the same site.
    const std::string page = callbackUrl.substr(0, callbackUrl.find_first_of("?#"));
    auto u = OVUrlParts::parse(url);
    if (!u || page.empty() || url.compare(0, page.size(), page) != 0) return std::nullopt;
    auto params = ov::paramtersWithURLString(u->query.empty() ? std::string() : "?" + u->query);
    auto it = params.find("code");
    if (it == params.end() || it->second.empty()) return std::nullopt;
    return it->second;
}

namespace {
// Whether a float converts to a 64-bit integer (beyond, the conversion is
// undefined): the page's numbers are floats in JavaScript.
bool fitsInt64(double v) { return v >= -0x1p63 && v < 0x1p63; }
}  // namespace

std::optional<BindSuccess> bindSuccessFromMessage(const std::string& name, const nlohmann::json& body) {
    if (name != "lgnBindMobileSuccess" && name != "onOsBindMobileSuccess") return std::nullopt;
    if (!body.is_object()) return std::nullopt;
    std::string credit = OVSafeString(body.value("credit", nlohmann::json()));
    if (credit.empty()) return std::nullopt;
    BindSuccess s;
    s.credit = credit;
    const auto uid = body.value("uid", nlohmann::json());
    if (uid.is_number_integer())
        s.uid = uid.get<std::int64_t>();
    else if (uid.is_number_float() && fitsInt64(uid.get<double>()))
        s.uid = static_cast<std::int64_t>(uid.get<double>());
    else if (uid.is_string())
        s.uid = std::strtoll(uid.get<std::string>().c_str(), nullptr, 10);
    return s;
}

std::optional<orvane::usergroup::SetUserNickReq> setUserNickRequest(const nlohmann::json& body, std::uint64_t uid) {
    if (!body.is_object()) return std::nullopt;
    const auto status = body.value("user_status", nlohmann::json(0));
    // A float status counts by its integer value, cut toward 0, as a text
    // does (converting one beyond 64 bits would be undefined: it is not 0);
    // a boolean is the number it stands for, true 1.
    long long statusValue = status.is_number_integer() ? status.get<long long>()
                            : status.is_number_float() ? (std::fabs(status.get<double>()) < 1 ? 0 : 1)
                            : status.is_string()       ? std::atoll(status.get<std::string>().c_str())
                            : status.is_boolean()      ? (status.get<bool>() ? 1 : 0)
                                                       : 0;
    if (statusValue != 0) return std::nullopt;
    const auto third = body.value("thirdData", nlohmann::json());
    if (!third.is_object()) return std::nullopt;
    orvane::usergroup::SetUserNickReq req;
    req.set_uid(uid);
    std::string nick = OVSafeString(third.value("nickname", nlohmann::json()));
    std::string avatar = OVSafeString(third.value("avatar", nlohmann::json()));
    if (!nick.empty()) req.set_nick(nick);
    if (!avatar.empty()) req.set_images(avatar);
    return req;
}

}  // namespace ovqr
