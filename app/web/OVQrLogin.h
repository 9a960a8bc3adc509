#pragma once
// The decisions of the QR login and the binding page, apart from the web
// view: which navigation carries a WeChat code, which script message starts
// the credential login, and the profile update that follows it.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "service_middleware/proto/orvane_usergroup.pb.h"

namespace ovqr {

// The "code" of a navigation to the callback page (an address that begins
// with `callbackUrl`'s scheme, host and path), or nullopt for any other
// navigation or an empty code.
std::optional<std::string> wechatCodeFromNavigation(const std::string& url, const std::string& callbackUrl);

// The script messages the binding page may post, in registration order.
inline constexpr const char* kBindMessageNames[] = {"lgnBindMobileSuccess", "Test", "onOsBindMobileSuccess"};

struct BindSuccess {
    std::int64_t uid = 0;
    std::string credit;
};
// A success message with a dictionary body and a non-empty credit; the uid
// may be a number or decimal text (text keeps every digit of a large uid).
std::optional<BindSuccess> bindSuccessFromMessage(const std::string& name, const nlohmann::json& body);

// The nickname request after a binding: only for "user_status" 0 (or
// absent) and a "thirdData" dictionary; nick and avatar only when not empty.
std::optional<orvane::usergroup::SetUserNickReq> setUserNickRequest(const nlohmann::json& body, std::uint64_t uid);

// Same origin: scheme, host and port.
bool sameOrigin(const std::string& a, const std::string& b);

}  // namespace ovqr
