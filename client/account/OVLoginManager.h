#pragma once
// The signed-in state of the application: every kind of login through the
// login kit (SMS code, account and password, automatic with the stored
// credential, WeChat code, credential handed over by the binding page), the
// bind of the service channel that completes a login, the notifications that
// announce the result, the saved login for the next start (password in the
// keychain only) and the user-information cache. Main thread only, except
// logout().

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/foundation/Error.h"
#include "service_middleware/middleware/CSIMidServiceProtocols.h"
#include "service_middleware/proto/orvane_common.pb.h"

namespace platform {
class Keychain;
}
class ZQLoginLiteSDK;

inline constexpr const char* OVLoginSuccessNotification = "OVLoginSuccessNotification";
inline constexpr const char* OVLoginErrorNotification = "OVLoginErrorNotification";
inline constexpr const char* OVLoginExceptionNotification = "OVLoginExceptionNotification";
inline constexpr const char* OVLoginLogoutNotification = "OVLoginLogoutNotification";
inline constexpr const char* OVLoginUserInfoNotification = "OVLoginUserInfoNotification";

inline constexpr const char* kOVLoginManagerLoginStatusUserDefaults = "kOVLoginManagerLoginStatusUserDefaults";
inline constexpr const char* kOVLoginManagerLoginUserArchivedKey = "OVOVLoginManagerLoginUserArchivedKey";
// The keychain service of the remembered password (account = the saved account).
inline constexpr const char* kOVLoginPasswordKeychainService = "orvane.login.password";
inline constexpr const char* kOVNetworkUnavailableText = "当前网络不可用，请检查您的网络设置";

class OVLoginManager : public CSIMidServiceTokenDelegate, public std::enable_shared_from_this<OVLoginManager> {
public:
    enum LoginType : unsigned { None = 0, Sms = 1, Account = 2, Wechat = 4 };
    using SmsCallback = std::function<void(const std::optional<platform::Error>&, const std::string& dynUrl)>;
    using UserInfoCallback =
        std::function<void(const std::optional<Orvane::BaseUserInfo>&, const std::optional<platform::Error>&)>;

    static std::shared_ptr<OVLoginManager> sharedInstance();
    // Tests: a fresh manager for the next sharedInstance().
    static void resetSharedInstance();

    // Collaborators (defaults: the process's login kit, the per-user keychain,
    // the shell's toast, the analytics SDK's login event).
    static void setLoginSDK(std::shared_ptr<ZQLoginLiteSDK> sdk);
    static void setKeychain(std::shared_ptr<platform::Keychain> keychain);
    static void setToastPresenter(std::function<void(const std::string& text, double seconds)> presenter);
    static void setLoginEventReporter(std::function<void(std::uint64_t uid)> reporter);

    static std::optional<Orvane::BaseUserInfo> getUserWithUid(std::uint64_t uid);
    static std::string cacheKey(std::uint64_t uid);
    static bool isNumber(const std::string& s);

    // ---- state ----
    std::uint64_t uid() const { return uid_; }
    std::string stringUid() const { return std::to_string(uid_); }
    std::uint64_t subUid() const;
    std::string stringSubUid() const { return std::to_string(subUid()); }
    const std::optional<std::string>& account() const { return account_; }
    const std::string& password() const { return password_; }
    unsigned loginType() const { return loginType_; }
    const std::optional<std::string>& statLoginType() const { return statLoginType_; }
    const std::optional<Orvane::BaseUserInfo>& user() const { return user_; }
    void setUser(std::optional<Orvane::BaseUserInfo> u) { user_ = std::move(u); }
    // Fresh one-time tokens; nullopt while the login kit holds no user.
    std::optional<std::string> token() const;
    std::optional<std::string> opt() const;

    // ---- logins ----
    void getLoginSmsWithCountryCode(const std::string& countryCode, const std::string& phone,
                                    const std::optional<std::string>& twiceVerifyCode, SmsCallback onCallBack);
    void smsLoginWithCountryCode(const std::string& countryCode, const std::string& phone,
                                 const std::string& verifyCode, const std::optional<std::string>& twiceVerifyCode,
                                 SmsCallback onCallBack);
    void accountLogin(const std::string& account, const std::string& password);
    void wechtLoginCode(const std::string& code, std::function<void(const std::string& bindUrl)> completedBindPhone);
    void creditLogin(std::int64_t uid, const std::string& credit, SmsCallback completed);
    // Loads the saved login, the remembered password from the keychain.
    bool canAutoLogin();
    void autoLogin();

    void loginSuccessUid(std::uint64_t uid, const std::optional<std::string>& account, const std::string& password,
                         unsigned loginType);
    void saveLoginAccount(bool rememberPassword, bool autoLogin);
    void logout();
    void bindServiceWithLoginDynUrl(const std::string& dynUrl, SmsCallback callback);
    void unBindService();
    void loginSuccessDidFinish();
    void loginErrorDidFinishWithErrorCode(std::int64_t code);
    void sendLoginExceptionNotification();
    void statisticLoginResult(bool success, const std::optional<std::int64_t>& errorCode);
    void getLoginUserInfo(UserInfoCallback callback);
    void saveUser(const Orvane::BaseUserInfo& user);

    // CSIMidServiceTokenDelegate (called on the signalling core's thread).
    std::optional<std::string> requestTokenForUid(const std::string& uid) override;

private:
    std::shared_ptr<ZQLoginLiteSDK> sdk() const;
    void toast(const std::string& text, double seconds = 2.0);
    // Codes 6 and -14: the account-exception notification; true when handled.
    bool tellAccountException(std::int64_t code);
    void writeSavedLogin(std::uint64_t uid);

    std::uint64_t uid_ = 0;
    std::optional<std::string> account_;
    std::string password_;
    unsigned loginType_ = None;
    std::optional<std::string> statLoginType_;
    std::optional<Orvane::BaseUserInfo> user_;
};
