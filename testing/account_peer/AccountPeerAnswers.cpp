#include "testing/account_peer/AccountPeerAnswers.h"

#include "login/proto/account_login.pb.h"
#include "login/proto/account_thirdlogin.pb.h"

namespace orvane::testing {

using namespace QarnApp::LoginServer;

std::string thirdLoginAnswer(std::int32_t rescode, const std::string& message) {
    ThirdloginRsp rsp;
    rsp.set_version(1);
    rsp.set_rescode(std::to_string(rescode));
    rsp.set_message(message);
    return rsp.SerializeAsString();
}

template <class Rsp>
static std::string refused(std::int32_t errcode, const std::string& description) {
    Rsp rsp;
    rsp.set_errcode(static_cast<decltype(rsp.errcode())>(errcode));
    rsp.set_description(description);
    return rsp.SerializeAsString();
}

std::string passwordLoginRefused(std::int32_t errcode, const std::string& d) {
    return refused<PwdLoginRsp>(errcode, d);
}
std::string smsLoginRefused(std::int32_t errcode, const std::string& d) { return refused<SmsLoginRsp>(errcode, d); }
std::string creditLoginRefused(std::int32_t errcode, const std::string& d) {
    return refused<CreditLoginRsp>(errcode, d);
}

}  // namespace orvane::testing
