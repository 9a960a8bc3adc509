#include "testing/account_peer/AccountPeerRoutes.h"

#include "testing/account_peer/AccountPeer.h"
#include "testing/signalling_peer/ServicePeer.h"

#include <utility>
#include <vector>

namespace orvane::testing {

void routeAccountRpcs(ServicePeer& service, std::shared_ptr<AccountPeer> accounts) {
    const std::pair<const char*, std::vector<const char*>> routes[] = {
        {"QarnApp.LoginServer.LoginObj", {"LoginSendSms", "LoginBySms", "LoginByPwd", "LoginByCredit"}},
        {"QarnApp.RegisterServer.RegisterObj",
         {"SendSMS", "VerifySMSCode", "RegisterBySms", "ModifyPwdBySms", "BindMobile", "SendEmail", "VerifyEmailCode",
          "RegisterByCode", "ModifyPwdByCode"}},
        {"QarnApp.ThirdloginServer.ThirdloginObj", {"Thirdlogin", "BindThirdUserByUid"}},
        {"QarnApp.QrServer.QrObj", {"QrScan", "QrConfirm", "QrCancel"}},
    };
    for (const auto& [server, functions] : routes) {
        for (const char* function : functions) {
            service.setRpcHandler(server, function, [accounts](const RpcCall& call) {
                RpcAnswer answer;
                auto data = accounts->handle(call.serverName, call.functionName, call.requestData);
                if (!data) {
                    answer.resCode = 404;
                    answer.resMsg = "no such function";
                    return answer;
                }
                answer.data = std::move(*data);
                return answer;
            });
        }
    }
}

}  // namespace orvane::testing
