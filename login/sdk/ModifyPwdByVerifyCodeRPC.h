#pragma once
// Sets a new password with a received verification code.

#include "login/sdk/BaseRPC.h"
#include "login/sdk/ZQLoginLiteSDK.h"

class ModifyPwdByVerifyCodeRPC : public BaseRPC, public std::enable_shared_from_this<ModifyPwdByVerifyCodeRPC> {
public:
    ModifyPwdByVerifyCodeRPC(std::string account, std::string verifyCode, std::optional<std::string> password,
                             std::optional<std::string> dynCode, std::string otp);
    void setSuccess(std::function<void(int64_t)> s) { success = std::move(s); }
    void setFailed(Failed f) { failed = std::move(f); }
    void run();

    std::string account, verifyCode;
    std::optional<std::string> password, dynCode;
    std::string otp;
    std::function<void(int64_t)> success;
    Failed failed;
};
