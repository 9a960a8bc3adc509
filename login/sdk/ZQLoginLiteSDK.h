#pragma once
// The single entry object of the account login SDK: initialisation against
// the signalling channel, the account operations (each one RPC whose result
// arrives on the main queue), one credential per uid in the protected store,
// sign-out, and the one-time tokens computed from the stored credential.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "login/sdk/AccountRpcChannel.h"
#include "login/sdk/ZQLoginAuth.h"
#include "login/sdk/ZQLoginLiteLog.h"
#include "platform/foundation/Error.h"

namespace platform {
class DispatchQueue;
class Keychain;
}  // namespace platform
namespace QarnApp::LoginServer {
class ProtoHeader;
}

inline constexpr const char* kZQLoginErrorDomain = "com.login.zq";

struct ZQLoginUserAuthInfo {
    uint64_t uid = 0;
    bool isNewUser = false;
    std::optional<std::string> ext;
};

struct BindThirdUser {
    std::optional<std::string> secret;
    std::optional<std::string> openid;
    std::optional<std::string> url;
};

class ZQLoginLiteSDK : public std::enable_shared_from_this<ZQLoginLiteSDK> {
public:
    using OptText = std::optional<std::string>;
    using OptInfo = std::optional<ZQLoginUserAuthInfo>;
    using ChannelFailure = std::function<void(int32_t channelCode, int32_t serverCode, const platform::Error&)>;

    // The keychain item that holds the credential map.
    static constexpr const char* kCreditService = "orvane.login.credits";
    static constexpr const char* kCreditAccount = "credits";

    static std::shared_ptr<ZQLoginLiteSDK> sharedInstance();

    // The protected store the credentials live in (default: the platform's
    // per-user keychain). Takes effect at the next initSDK().
    static void setKeychain(std::shared_ptr<platform::Keychain> keychain);

    // The serial queue credential writes run on, in the order they were
    // asked for (default, or with nullptr: a queue of their own, off the
    // caller's thread). A program that drives the queue itself, as a
    // headless run drains the main queue, has them run where it waits.
    // Set it while no write is under way: writes on two queues would no
    // longer keep their order.
    static void setCreditQueue(std::shared_ptr<platform::DispatchQueue> queue);

    void initSDK(const std::string& appid, const std::string& appver, const OptText& langCode,
                 std::shared_ptr<ZQLoginLiteLogHandler> logHandler);

    std::shared_ptr<ZQLoginLiteLogHandler> logHandler() const;
    void setLogHandler(std::shared_ptr<ZQLoginLiteLogHandler> handler);

    // Credential store.
    void saveCredits(uint64_t uid, const OptText& credit);
    void clearCredits(uint64_t uid);
    // Reads the store into the map, on the calling thread.
    void loadCredits();
    // The stored credential of a uid (nullopt when none).
    OptText storedCredit(uint64_t uid) const;
    size_t storedCreditCount() const;
    // Credential updates still running in the background.
    int pendingCreditWrites() const { return pendingWrites_.load(); }

    void prepareHeader(QarnApp::LoginServer::ProtoHeader* header) const;
    static OptText handleLoginRespExt(const OptText& region, const OptText& mobilemask);
    void setlangCode(const OptText& code);

    void logout();
    void logout(bool enableAutoLoginNext);

    // Tokens.
    OptText getOpt();
    OptText getOpt(const OptText& descapp);
    OptText getServiceToken();
    OptText getOtpWithUid(uint64_t uid);
    OptText getOtpWithUid(uint64_t uid, const OptText& appId);

    // Logins.
    void getSms(const std::string& phoneNum, int64_t smstype, const OptText& smsLength, const OptText& dynCode,
                std::function<void(const platform::Error&, const OptText& dynVer)> onCallBack);
    void smsLogin(const std::string& phoneNum, const std::string& smsCode, const OptText& dynCode,
                  std::function<void(const OptInfo&, const platform::Error&, const OptText& dynVer)> onCallBack);
    void passwordLogin(
        const std::string& account, const std::string& password, const OptText& dynCode,
        std::function<void(int64_t code, const std::string& desc, const std::string& dynVer, const OptInfo&)> success,
        ChannelFailure failure);
    void creditLogin(uint64_t uid, std::function<void(const OptInfo&, const platform::Error&)> onCallBack);
    void creditLogin(uint64_t uid, const OptText& credit,
                     std::function<void(const OptInfo&, const platform::Error&)> onCallBack);
    void thirdLogin(const std::string& platformName, const std::string& token, int64_t tokenType,
                    const OptText& tokenSecret, const OptText& openid, const OptText& authUrl, bool bindMobile,
                    std::function<void(const OptInfo&, const platform::Error&)> onCallBack);

    // Registration, verification, binding, QR codes.
    using CodeSuccess = std::function<void(int64_t code)>;
    using CodeFailed =
        std::function<void(int64_t code, const std::string& message, const std::optional<platform::Error>&)>;
    void getSmsWithBusiType(const std::string& phoneNum, int64_t smstype, const OptText& smsLength,
                            const std::string& useType, const std::string& otp, const OptText& dynCode,
                            CodeSuccess success, CodeFailed failed);
    void verifySMSCode(const std::string& phoneNum, const std::string& verifyCode, const std::string& useType,
                       const std::string& otp, const OptText& dynCode, CodeSuccess success, CodeFailed failed);
    void smsRegister(const std::string& phoneNum, const std::string& smsCode, const std::string& password,
                     std::function<void(const ZQLoginUserAuthInfo&, int64_t code, const std::string& desc)> success,
                     ChannelFailure failure);
    void smsModifyPwd(const std::string& phoneNum, const std::string& smsCode, const std::string& password,
                      std::function<void(int64_t code, const std::string& desc)> success, ChannelFailure failure);
    void bindMobile(const std::string& phoneNum, const std::string& user, const std::string& smsCode,
                    std::function<void(const platform::Error&)> onCallBack);
    void bindThirdUserByUid(const std::string& platformName, const std::string& token, int64_t tokenType,
                            const std::string& uid, const std::string& optToken,
                            const std::optional<BindThirdUser>& externInfo,
                            std::function<void(const ZQLoginUserAuthInfo&, int64_t)> success,
                            std::function<void(const platform::Error&, std::optional<int32_t> channelCode,
                                               std::optional<int32_t> serverCode)>
                                failure);
    using QrFailed = std::function<void(int32_t code, int32_t secondCode, const platform::Error&)>;
    void qrScanReq(const std::string& user, const std::string& qrcodeId,
                   std::function<void(int32_t code, const std::string& desc, const std::string& appinfo)> success,
                   QrFailed failed);
    void qrcodeConfirmReq(const std::string& user, const std::string& qrcodeId, const std::string& opt,
                          std::function<void(int32_t code, const std::string& desc)> success, QrFailed failed);
    void qrcodeCancelReq(const std::string& user, const std::string& qrcodeId,
                         std::function<void(int32_t code, const std::string& desc)> success, QrFailed failed);

    // Hand-overs to the verify-code request objects.
    void getEmailVerifyCode(const std::string& email, const std::string& codeLen, const std::string& useType,
                            const std::string& otp, const OptText& dynCode, CodeSuccess success, CodeFailed failed);
    void verifyEmailCode(const std::string& email, const std::string& verifyCode, const std::string& useType,
                         const std::string& otp, const OptText& dynCode, CodeSuccess success, CodeFailed failed);
    void registerByVerifyCode(const std::string& account, const std::string& verifyCode, const OptText& password,
                              const OptText& dynCode,
                              std::function<void(const ZQLoginUserAuthInfo&, int64_t code)> success, CodeFailed failed);
    void modifyPwdByVerifyCode(const std::string& account, const std::string& verifyCode, const OptText& password,
                               const std::string& otp, const OptText& dynCode, CodeSuccess success, CodeFailed failed);

    // State read by tests and the application.
    std::string sessionData() const;
    std::string appId() const { return mAppid; }
    std::string deviceId() const { return mDeviceId; }
    std::string areaCode() const { return mAreaCode; }
    uint64_t currentUid() const;

private:
    struct Call;
    void send(const char* server, const char* function, std::string bytes, std::vector<uint32_t> retry, bool traced,
              std::function<void(const std::string& bytes, const std::string& traceId, int64_t sentMs)> onAnswer,
              std::function<void(uint32_t reqId, int32_t, int32_t, const platform::Error&, const std::string& traceId,
                                 int64_t sentMs)>
                  onFailure);
    bool storeCredits();  // writes the whole map; creditMutex_ held
    void persistCredits();
    void signIn(uint64_t uid, const std::string& credit);
    void setSessionData(std::string data);
    int32_t netOptimize() const;

    std::string mAppid;
    std::string mAppVer;
    std::string mDeviceId;
    std::string mAreaCode;
    std::string mSystemver;
    std::string mSessionData;
    std::string mClientSys;
    std::shared_ptr<ZQLoginAuth> mAuth;
    std::map<std::string, std::string> mCreditDic;
    std::shared_ptr<AccountRpcChannel> mChannel;
    std::shared_ptr<ZQLoginLiteLogHandler> logHandler_;
    std::shared_ptr<platform::Keychain> keychain_;

    std::atomic<int> pendingWrites_{0};
    mutable std::mutex mutex_;        // fields other than the credential map
    mutable std::mutex creditMutex_;  // the credential map and its persistence
};
