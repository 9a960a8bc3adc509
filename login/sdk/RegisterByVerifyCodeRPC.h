#pragma once
// Registers an account with a received verification code and keeps the
// credential the service returns.

#include "login/sdk/BaseRPC.h"
#include "login/sdk/ZQLoginLiteSDK.h"

class RegisterByVerifyCodeRPC : public BaseRPC, public std::enable_shared_from_this<RegisterByVerifyCodeRPC> {
public:
    RegisterByVerifyCodeRPC(std::string account, std::string verifyCode, std::optional<std::string> password,
                            std::optional<std::string> dynCode);
    void setSuccess(std::function<void(const ZQLoginUserAuthInfo&, int64_t)> s) { success = std::move(s); }
    void setFailed(Failed f) { failed = std::move(f); }
    void run();

    std::string account, verifyCode;
    std::optional<std::string> password, dynCode;
    std::function<void(const ZQLoginUserAuthInfo&, int64_t)> success;
    Failed failed;
};
