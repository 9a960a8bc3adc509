#include "login/sdk/VerifyEmailCodeRPC.h"

#include "login/sdk/VerifyCodeSupport.h"

using namespace QarnApp::LoginServer;
using namespace verify_code;

VerifyEmailCodeRPC::VerifyEmailCodeRPC(std::string email_, std::string verifyCode_, std::optional<std::string> dynCode_,
                                       const std::string& useType, std::string otp_)
    : email(std::move(email_)),
      verifyCode(std::move(verifyCode_)),
      dynCode(std::move(dynCode_)),
      busiType(integerValue(useType)),
      otp(std::move(otp_)) {}

void VerifyEmailCodeRPC::run() {
    ZQLoginLiteLog::logFormat("VerifyEmailCodeRPC, email=%s, busiType=%lld", email.c_str(),
                              static_cast<long long>(busiType));
    if (!checkBusiType(busiType, "VerifyEmailCodeRPC", failed)) return;
    VerifyEmailCodeReq req;
    prepareHeader(req.mutable_prheader());
    req.set_context("VerifyEmailCodeRPC");
    req.set_email(email);
    req.set_code(verifyCode);
    req.set_type(static_cast<BusiType>(busiType));
    req.set_otp(otp);
    req.set_dyncode(dynCode.value_or(""));
    req.set_sessiondata(sessionText());
    auto self = shared_from_this();
    sendRegisterRpc(
        self, "VerifyEmailCodeRPC", "VerifyEmailCode", req.SerializeAsString(),
        parserFor(std::make_shared<VerifyEmailCodeRsp>()),
        [self](const Answer& a) {
            if (self->success) self->success(a.errcode);
        },
        failed);
}
