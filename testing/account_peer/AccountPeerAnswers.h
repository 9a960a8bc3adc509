#pragma once
// Prepared answers of the account service for the outcomes the application
// handles besides plain success: a WeChat account that must first bind a
// mobile number (code -16, the binding page's address as message), WeChat
// authorisation refused (-3), an abnormal account (6 or -14) on password,
// SMS and credential logins. Hand them to AccountPeer::setNextAnswer.

#include <cstdint>
#include <string>

namespace orvane::testing {

inline constexpr const char* kAccountFnThirdLogin = "Thirdlogin";
inline constexpr const char* kAccountFnPasswordLogin = "LoginByPwd";
inline constexpr const char* kAccountFnSmsLogin = "LoginBySms";
inline constexpr const char* kAccountFnCreditLogin = "LoginByCredit";

// A third-party login answer with this result code and message.
std::string thirdLoginAnswer(std::int32_t rescode, const std::string& message);
// The account must bind a mobile number first; `bindUrl` is the binding page.
inline std::string thirdLoginNeedsMobile(const std::string& bindUrl) { return thirdLoginAnswer(-16, bindUrl); }
// Password, SMS and credential login answers refused with `errcode`.
std::string passwordLoginRefused(std::int32_t errcode, const std::string& description);
std::string smsLoginRefused(std::int32_t errcode, const std::string& description);
std::string creditLoginRefused(std::int32_t errcode, const std::string& description);

}  // namespace orvane::testing
