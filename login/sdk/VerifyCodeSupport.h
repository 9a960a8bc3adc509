#pragma once
// Steps shared by the verify-code request objects.

#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "login/proto/AccountEnumValues.h"
#include "login/proto/account_register.pb.h"
#include "login/sdk/BaseRPC.h"
#include "login/sdk/ZQLoginLiteData.h"
#include "login/sdk/ZQLoginLiteLog.h"
#include "login/sdk/ZQLoginLiteSDK.h"
#include "login/sdk/ZQLoginLiteUtil.h"

namespace verify_code {

using namespace QarnApp::LoginServer;

template <typename Rsp>
inline BaseRPC::Parser parserFor(std::shared_ptr<Rsp> holder) {
    return [holder](const std::string& bytes, auto& answer) {
        if (!holder->ParseFromString(bytes)) return false;
        answer.errcode = typedValue(holder->errcode());
        answer.context = holder->context();
        answer.description = holder->description();
        answer.sessiondata = holder->sessiondata();
        if constexpr (std::is_same_v<Rsp, RegisterByCodeRsp>) answer.userData = &holder->userdata();
        return true;
    };
}

inline std::string sessionText() { return ZQLoginLiteData::shareInstance().sessionData(); }

inline std::string sha1Pwd(const std::optional<std::string>& password) {
    return password ? ZQLoginLiteUtil::qarnSHA1(password).value_or("") : std::string();
}

// Business types outside the enumeration are refused before anything is sent.
inline bool checkBusiType(int64_t busiType, const char* className, const BaseRPC::Failed& failed) {
    if (busiType >= INT32_MIN && busiType <= INT32_MAX && BusiType_IsValidValue(static_cast<int32_t>(busiType)))
        return true;
    std::string line = std::string(className) + ", invalid business type";
    ZQLoginLiteLog::logInfo(line);
    if (failed) failed(CerrParam, line, platform::Error(kZQLoginErrorDomain, CerrParam, line));
    return false;
}

}  // namespace verify_code
