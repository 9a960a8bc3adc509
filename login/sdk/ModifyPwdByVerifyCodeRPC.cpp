#include "login/sdk/ModifyPwdByVerifyCodeRPC.h"

#include "login/sdk/VerifyCodeSupport.h"

using namespace QarnApp::LoginServer;
using namespace verify_code;

ModifyPwdByVerifyCodeRPC::ModifyPwdByVerifyCodeRPC(std::string account_, std::string verifyCode_,
                                                   std::optional<std::string> password_,
                                                   std::optional<std::string> dynCode_, std::string otp_)
    : account(std::move(account_)),
      verifyCode(std::move(verifyCode_)),
      password(std::move(password_)),
      dynCode(std::move(dynCode_)),
      otp(std::move(otp_)) {}

void ModifyPwdByVerifyCodeRPC::run() {
    ZQLoginLiteLog::logFormat("ModifyPwdByVerifyCodeRPC, account=%s", account.c_str());
    ModifyPwdByCodeReq req;
    prepareHeader(req.mutable_prheader());
    req.set_context("ModifyPwdByVerifyCodeRPC");
    req.set_user(account);
    req.set_code(verifyCode);
    req.set_sha1pwd(sha1Pwd(password));
    req.set_dyncode(dynCode.value_or(""));
    req.set_otp(otp);
    req.set_sessiondata(sessionText());
    auto self = shared_from_this();
    sendRegisterRpc(
        self, "ModifyPwdByVerifyCodeRPC", "ModifyPwdByCode", req.SerializeAsString(),
        parserFor(std::make_shared<ModifyPwdByCodeRsp>()),
        [self](const Answer& a) {
            if (self->success) self->success(a.errcode);
        },
        failed);
}
