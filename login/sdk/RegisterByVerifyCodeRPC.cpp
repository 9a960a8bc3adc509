#include "login/sdk/RegisterByVerifyCodeRPC.h"

#include "login/sdk/VerifyCodeSupport.h"

using namespace QarnApp::LoginServer;
using namespace verify_code;

RegisterByVerifyCodeRPC::RegisterByVerifyCodeRPC(std::string account_, std::string verifyCode_,
                                                 std::optional<std::string> password_,
                                                 std::optional<std::string> dynCode_)
    : account(std::move(account_)),
      verifyCode(std::move(verifyCode_)),
      password(std::move(password_)),
      dynCode(std::move(dynCode_)) {}

void RegisterByVerifyCodeRPC::run() {
    ZQLoginLiteLog::logFormat("RegisterByVerifyCodeRPC, account=%s", account.c_str());
    RegisterByCodeReq req;
    prepareHeader(req.mutable_prheader());
    req.set_context("RegisterByVerifyCodeRPC");
    req.set_user(account);
    req.set_code(verifyCode);
    req.set_sha1pwd(sha1Pwd(password));
    req.set_dyncode(dynCode.value_or(""));
    req.set_sessiondata(sessionText());
    auto self = shared_from_this();
    sendRegisterRpc(
        self, "RegisterByVerifyCodeRPC", "RegisterByCode", req.SerializeAsString(),
        parserFor(std::make_shared<RegisterByCodeRsp>()),
        [self](const Answer& a) {
            if (!self->success) return;
            ZQLoginUserAuthInfo info;
            info.uid = a.userData->uid();
            info.isNewUser = true;
            info.ext = handleLoginRespExt(a.userData->regregion(), a.userData->mobilemask());
            self->success(info, a.errcode);
            ZQLoginLiteSDK::sharedInstance()->saveCredits(info.uid, a.userData->credit());
        },
        failed);
}
