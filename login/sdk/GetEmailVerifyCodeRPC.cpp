#include "login/sdk/GetEmailVerifyCodeRPC.h"

#include "login/sdk/VerifyCodeSupport.h"

using namespace QarnApp::LoginServer;
using namespace verify_code;

GetEmailVerifyCodeRPC::GetEmailVerifyCodeRPC(std::string email_, std::string codeLen_,
                                             std::optional<std::string> dynCode_, const std::string& useType,
                                             std::string otp_)
    : email(std::move(email_)),
      codeLen(std::move(codeLen_)),
      dynCode(std::move(dynCode_)),
      busiType(integerValue(useType)),
      otp(std::move(otp_)) {}

void GetEmailVerifyCodeRPC::run() {
    ZQLoginLiteLog::logFormat("GetEmailVerifyCodeRPC, email=%s, busiType=%lld", email.c_str(),
                              static_cast<long long>(busiType));
    if (!checkBusiType(busiType, "GetEmailVerifyCodeRPC", failed)) return;
    SendEmailReq req;
    prepareHeader(req.mutable_prheader());
    req.set_context("GetEmailVerifyCodeRPC");
    req.set_email(email);
    req.set_codelen(static_cast<uint32_t>(integerValue(codeLen)));
    req.set_type(static_cast<BusiType>(busiType));
    req.set_otp(otp);
    req.set_dyncode(dynCode.value_or(""));
    req.set_sessiondata(sessionText());
    auto self = shared_from_this();
    sendRegisterRpc(
        self, "GetEmailVerifyCodeRPC", "SendEmail", req.SerializeAsString(),
        parserFor(std::make_shared<SendEmailRsp>()),
        [self](const Answer& a) {
            if (self->success) self->success(a.errcode);
        },
        failed);
}
