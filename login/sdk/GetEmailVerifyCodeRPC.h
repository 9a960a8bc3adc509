#pragma once
// Sends an e-mail verification code for a business purpose.

#include "login/sdk/BaseRPC.h"
#include "login/sdk/ZQLoginLiteSDK.h"

class GetEmailVerifyCodeRPC : public BaseRPC, public std::enable_shared_from_this<GetEmailVerifyCodeRPC> {
public:
    GetEmailVerifyCodeRPC(std::string email, std::string codeLen, std::optional<std::string> dynCode,
                          const std::string& useType, std::string otp);
    void setSuccess(std::function<void(int64_t)> s) { success = std::move(s); }
    void setFailed(Failed f) { failed = std::move(f); }
    void run();

    std::string email, codeLen;
    std::optional<std::string> dynCode;
    int64_t busiType = 0;
    std::string otp;
    std::function<void(int64_t)> success;
    Failed failed;
};
