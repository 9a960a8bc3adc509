#pragma once
// Checks an e-mail verification code.

#include "login/sdk/BaseRPC.h"
#include "login/sdk/ZQLoginLiteSDK.h"

class VerifyEmailCodeRPC : public BaseRPC, public std::enable_shared_from_this<VerifyEmailCodeRPC> {
public:
    VerifyEmailCodeRPC(std::string email, std::string verifyCode, std::optional<std::string> dynCode,
                       const std::string& useType, std::string otp);
    void setSuccess(std::function<void(int64_t)> s) { success = std::move(s); }
    void setFailed(Failed f) { failed = std::move(f); }
    void run();

    std::string email, verifyCode;
    std::optional<std::string> dynCode;
    int64_t busiType = 0;
    std::string otp;
    std::function<void(int64_t)> success;
    Failed failed;
};
