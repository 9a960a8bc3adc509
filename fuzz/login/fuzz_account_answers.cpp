// Every account answer the login SDK reads, fed through the SDK's own
// handlers: the first byte picks the operation, the rest is the answer's
// bytes. A successful login also turns the answer's credential into tokens,
// so the credential record parser runs on it too.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "framework/device_identity/DeviceIdentifierKit.h"
#include "login/sdk/AccountRpcChannel.h"
#include "login/sdk/GetEmailVerifyCodeRPC.h"
#include "login/sdk/ModifyPwdByVerifyCodeRPC.h"
#include "login/sdk/RegisterByVerifyCodeRPC.h"
#include "login/sdk/VerifyEmailCodeRPC.h"
#include "login/sdk/ZQLoginLiteSDK.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/keychain/Keychain.h"

namespace {

// Answers each call at once with the current input.
class AnsweringChannel : public AccountRpcChannel {
public:
    std::string answer;
    uint32_t rpcCall(const AccountRpcRequest&, const AccountCallOption&, bool, Success success, Failure) override {
        AccountRpcResponse response;
        response.resCode = 200;
        response.responseData.assign(answer.begin(), answer.end());
        if (success) success(1, "trace", response);
        return 1;
    }
    int64_t getServerTimeDiff() override { return 0; }
    int32_t getNetOptimizeSwitch() override { return 0; }
};

std::shared_ptr<AnsweringChannel> gChannel;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char tmpl[] = "/tmp/fuzz-login-XXXXXX";
    std::filesystem::path dir = mkdtemp(tmpl);
    platform::UserDefaults::setRootDirectory(dir / "defaults");
    DeviceIdentifierKit::setKeychain(std::make_shared<platform::Keychain>(dir / "device"));
    ZQLoginLiteSDK::setKeychain(std::make_shared<platform::Keychain>(dir / "keychain"));
    gChannel = std::make_shared<AnsweringChannel>();
    AccountRpcChannel::setInstance(gChannel);
    ZQLoginLiteSDK::sharedInstance()->initSDK("10086", "1.0", std::string("zh-cn"), nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    auto sdk = ZQLoginLiteSDK::sharedInstance();
    gChannel->answer.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
    auto ignore = [](auto&&...) {};
    switch (data[0] % 17) {
        case 0:
            sdk->getSms("1", 0, std::nullopt, std::nullopt, ignore);
            break;
        case 1:
            sdk->smsLogin("1", "2", std::nullopt, ignore);
            break;
        case 2:
            sdk->passwordLogin("1", "2", std::nullopt, ignore, ignore);
            break;
        case 3:
            sdk->creditLogin(1, std::string("00"), ignore);
            break;
        case 4:
            sdk->thirdLogin("p", "t", 1, std::nullopt, std::nullopt, std::nullopt, false, ignore);
            break;
        case 5:
            sdk->getSmsWithBusiType("1", 0, std::nullopt, "1", "", std::nullopt, ignore, ignore);
            break;
        case 6:
            sdk->verifySMSCode("1", "2", "1", "", std::nullopt, ignore, ignore);
            break;
        case 7:
            sdk->smsRegister("1", "2", "3", ignore, ignore);
            break;
        case 8:
            sdk->smsModifyPwd("1", "2", "3", ignore, ignore);
            break;
        case 9:
            sdk->bindMobile("1", "u", "2", ignore);
            break;
        case 10:
            sdk->bindThirdUserByUid("p", "t", 1, "1", "o", std::nullopt, ignore, ignore);
            break;
        case 11:
            sdk->qrScanReq("u", "q", ignore, ignore);
            break;
        case 12:
            sdk->qrcodeConfirmReq("u", "q", "o", ignore, ignore);
            break;
        case 13:
            sdk->qrcodeCancelReq("u", "q", ignore, ignore);
            break;
        case 14:
            sdk->getEmailVerifyCode("e", "6", "1", "", std::nullopt, ignore, ignore);
            break;
        case 15:
            sdk->verifyEmailCode("e", "1", "1", "", std::nullopt, ignore, ignore);
            break;
        case 16:
            sdk->registerByVerifyCode("e", "1", std::string("p"), std::nullopt, ignore, ignore);
            sdk->modifyPwdByVerifyCode("e", "1", std::string("p"), "", std::nullopt, ignore, ignore);
            break;
    }
    // Tokens from whatever credential the answer left signed in.
    sdk->getOpt();
    sdk->getServiceToken();
    sdk->logout();
    // Let credential writes finish before the next input (and before exit).
    while (sdk->pendingCreditWrites() > 0) std::this_thread::yield();
    return 0;
}
