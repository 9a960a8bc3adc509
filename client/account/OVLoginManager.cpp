#include "client/account/OVLoginManager.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>

#include "analytics/sdk/OSXStatvoSDK.h"
#include "client/common/OVStatistic.h"
#include "client/common/OVStringUtils.h"
#include "client/common/OVUidConvertTool.h"
#include "framework/logging/ATHLogger.h"
#include "login/sdk/ZQLoginLiteSDK.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/keychain/Keychain.h"
#include "service_middleware/middleware/CSIMidServiceImpl.h"
#include "service_middleware/middleware/CSIServiceResult.h"
#include "service_middleware/requests/OVUserGroupServices.h"
#include "signalling/service/channel/LoginRequest.h"
#include "signalling/service/channel/LogoutRequest.h"

#define LOGIN_INFO(...) ATHLogInfo("Login", __VA_ARGS__)
#define LOGIN_ERROR(...) ATHLogError("Login", __VA_ARGS__)

namespace {
std::mutex gMutex;

std::shared_ptr<OVLoginManager> gShared;
std::shared_ptr<ZQLoginLiteSDK> gSdk;
std::shared_ptr<platform::Keychain> gKeychain;
std::function<void(const std::string&, double)> gToast;
std::function<void(std::uint64_t)> gLoginReporter;

bool isLoginKitSuccess(const platform::Error& e) { return e.domain == kZQLoginErrorDomain && e.code == 0; }

void post(const char* name) { platform::NotificationCenter::defaultCenter().post(name); }
}  // namespace

std::shared_ptr<OVLoginManager> OVLoginManager::sharedInstance() {
    std::lock_guard<std::mutex> g(gMutex);
    if (!gShared) gShared = std::make_shared<OVLoginManager>();
    return gShared;
}

void OVLoginManager::resetSharedInstance() {
    std::lock_guard<std::mutex> g(gMutex);
    gShared.reset();
}

void OVLoginManager::setLoginSDK(std::shared_ptr<ZQLoginLiteSDK> sdk) {
    std::lock_guard<std::mutex> g(gMutex);
    gSdk = std::move(sdk);
}
void OVLoginManager::setKeychain(std::shared_ptr<platform::Keychain> keychain) {
    std::lock_guard<std::mutex> g(gMutex);
    gKeychain = std::move(keychain);
}
void OVLoginManager::setToastPresenter(std::function<void(const std::string&, double)> presenter) {
    std::lock_guard<std::mutex> g(gMutex);
    gToast = std::move(presenter);
}
void OVLoginManager::setLoginEventReporter(std::function<void(std::uint64_t)> reporter) {
    std::lock_guard<std::mutex> g(gMutex);
    gLoginReporter = std::move(reporter);
}

std::shared_ptr<ZQLoginLiteSDK> OVLoginManager::sdk() const {
    std::lock_guard<std::mutex> g(gMutex);
    return gSdk ? gSdk : ZQLoginLiteSDK::sharedInstance();
}

namespace {
std::shared_ptr<platform::Keychain> passwordKeychain() {
    std::lock_guard<std::mutex> g(gMutex);
    // The one keychain of the application that may prompt: its password is
    // stored when the person asks for it (记住密码).
    if (!gKeychain) gKeychain = std::make_shared<platform::Keychain>(platform::KeychainPrompts::WhenStoring);
    return gKeychain;
}
}  // namespace

void OVLoginManager::toast(const std::string& text, double seconds) {
    std::function<void(const std::string&, double)> t;
    {
        std::lock_guard<std::mutex> g(gMutex);
        t = gToast;
    }
    if (t) t(text, seconds);
}

std::string OVLoginManager::cacheKey(std::uint64_t uid) {
    return std::string(kOVLoginManagerLoginUserArchivedKey) + "_" + std::to_string(static_cast<std::int64_t>(uid));
}

std::optional<Orvane::BaseUserInfo> OVLoginManager::getUserWithUid(std::uint64_t uid) {
    auto data = platform::UserDefaults::standardUserDefaults()->dataForKey(cacheKey(uid));
    if (!data) return std::nullopt;
    Orvane::BaseUserInfo u;
    if (!u.ParseFromArray(data->data(), static_cast<int>(data->size()))) return std::nullopt;
    return u;
}

bool OVLoginManager::isNumber(const std::string& s) { return ov::isNumber(s); }

std::uint64_t OVLoginManager::subUid() const { return OVUidConvertTool::subUidFromMainUid(uid_); }

std::optional<std::string> OVLoginManager::token() const {
    auto s = sdk();
    if (!s || s->currentUid() == 0) return std::nullopt;
    return s->getServiceToken();
}

std::optional<std::string> OVLoginManager::opt() const {
    auto s = sdk();
    if (!s || s->currentUid() == 0) return std::nullopt;
    return s->getOpt();
}

std::optional<std::string> OVLoginManager::requestTokenForUid(const std::string&) { return token(); }

// ---- common paths ----

void OVLoginManager::loginSuccessUid(std::uint64_t uid, const std::optional<std::string>& account,
                                     const std::string& password, unsigned loginType) {
    // The user information held may be the last signed-in user's: another
    // user starts with his own cached one (or none), so that no window
    // shows him, or offers his name to a meeting, as the last user while
    // his own is fetched, or when it cannot be.
    if (user_ && user_->uid() != uid) user_ = getUserWithUid(uid);
    uid_ = uid;
    loginType_ = loginType;
    account_ = account;
    password_ = password;
    LOGIN_INFO("%s uid:%llu loginType:%u", __func__, static_cast<unsigned long long>(uid), loginType);
}

void OVLoginManager::bindServiceWithLoginDynUrl(const std::string& dynUrl, SmsCallback callback) {
    auto params = std::make_shared<LoginRequest>();
    params->setMUid(uid_);
    params->setMTokenType(0);
    auto mid = CSIMidServiceImpl::registered();
    auto self = shared_from_this();
    const std::uint64_t uid = uid_;
    auto failed = [self, uid, dynUrl, callback](std::shared_ptr<CSIBindResult> r) {
        LOGIN_INFO("%s Bind Service failed. Uid:%llu result:%s", "bindServiceWithLoginDynUrl",
                   static_cast<unsigned long long>(uid), r ? r->csi_descDictionary().dump().c_str() : "{}");
        std::int64_t code = 0;
        std::optional<platform::Error> error;
        if (r && r->error) {
            code = r->error->code;
            error = r->error;
        } else if (r) {
            code = r->sdkResCode;
        }
        self->loginErrorDidFinishWithErrorCode(code);
        if (callback) callback(error, dynUrl);
    };
    if (!mid) {
        failed(nullptr);
        return;
    }
    mid->bindServiceWithParams(
        params, self, nullptr,
        [self, uid, dynUrl, callback](std::shared_ptr<CSIBindResult>) {
            LOGIN_INFO("%s Bind Service success. Uid:%llu", "bindServiceWithLoginDynUrl",
                       static_cast<unsigned long long>(uid));
            self->loginSuccessDidFinish();
            if (callback) callback(std::nullopt, dynUrl);
        },
        failed);
}

void OVLoginManager::unBindService() {
    auto params = std::make_shared<LogoutRequest>();
    params->setMUid(uid_);
    auto mid = CSIMidServiceImpl::registered();
    if (!mid) return;
    const auto uid = static_cast<unsigned long long>(uid_);
    mid->unBindServiceWithParams(
        params, nullptr,
        [uid](std::shared_ptr<CSIBindResult>) {
            LOGIN_INFO("%s unBind Service success. Uid:%llu", "unBindService", uid);
        },
        [uid](std::shared_ptr<CSIBindResult> r) {
            LOGIN_INFO("%s unBind Service failed. Uid:%llu result:%s", "unBindService", uid,
                       r ? r->csi_descDictionary().dump().c_str() : "{}");
        });
}

void OVLoginManager::loginSuccessDidFinish() {
    LOGIN_INFO("%s Login completed", __func__);
    post(OVLoginSuccessNotification);
    getLoginUserInfo(nullptr);
    std::function<void(std::uint64_t)> reporter;
    {
        std::lock_guard<std::mutex> g(gMutex);
        reporter = gLoginReporter;
    }
    if (reporter)
        reporter(uid_);
    else
        statvo::OSXStatvoSDK::sharedObject()->reportLoginEvent(uid_);
    statisticLoginResult(true, std::nullopt);
}

void OVLoginManager::loginErrorDidFinishWithErrorCode(std::int64_t code) {
    LOGIN_INFO("%s Login Error completed", __func__);
    post(OVLoginErrorNotification);
    statisticLoginResult(false, code);
}

void OVLoginManager::sendLoginExceptionNotification() { post(OVLoginExceptionNotification); }

bool OVLoginManager::tellAccountException(std::int64_t code) {
    if (code != 6 && code != -14) return false;
    sendLoginExceptionNotification();
    return true;
}

void OVLoginManager::statisticLoginResult(bool success, const std::optional<std::int64_t>& errorCode) {
    if (!statLoginType_) return;
    std::string pageType = loginType_ == Sms ? "2" : loginType_ == Account ? "1" : "";
    nlohmann::json p = {{OVStatKeyPageType, pageType},
                        {OVStatKeyLoginType, *statLoginType_},
                        {OVStatKeyLoginResult, success ? "1" : "2"}};
    if (!success) p[OVStatKeyErrCode] = std::to_string(errorCode.value_or(0));
    OVStatistic::reportWithEventId(OVStatEventIdRegisterAndLogin, OVStatActLoginResult, p);
    statLoginType_.reset();
}

// ---- the kinds of login ----

void OVLoginManager::getLoginSmsWithCountryCode(const std::string& countryCode, const std::string& phone,
                                                const std::optional<std::string>& twice, SmsCallback onCallBack) {
    const std::string target = "00" + countryCode + phone;
    sdk()->getSms(target, 0, std::string("6"), twice.value_or(""),
                  [onCallBack](const platform::Error& e, const std::optional<std::string>& dynVer) {
                      std::string dynUrl = dynVer.value_or("");
                      ATHLogInfo("getLoginSms", "errorCode: %lld, errorMsg: %s, dynUrl: %s",
                                 static_cast<long long>(e.code), e.message.c_str(), dynUrl.c_str());
                      if (isLoginKitSuccess(e)) {
                          LOGIN_INFO("getLoginSms Success");
                          if (onCallBack) onCallBack(std::nullopt, dynUrl);
                      } else {
                          LOGIN_ERROR("getLoginSms Error %s", e.message.c_str());
                          if (onCallBack) onCallBack(e, dynUrl);
                      }
                  });
}

void OVLoginManager::smsLoginWithCountryCode(const std::string& countryCode, const std::string& phone,
                                             const std::string& verifyCode, const std::optional<std::string>& twice,
                                             SmsCallback onCallBack) {
    statLoginType_ = "2";
    const std::string target = "00" + countryCode + phone;
    LOGIN_INFO("手机验证码登录： %s", target.c_str());
    loginType_ = Sms;
    auto self = shared_from_this();
    sdk()->smsLogin(target, verifyCode, twice.value_or(""),
                    [self, phone, onCallBack](const std::optional<ZQLoginUserAuthInfo>& info, const platform::Error& e,
                                              const std::optional<std::string>& dynVer) {
                        std::string dynUrl = dynVer.value_or("");
                        if (isLoginKitSuccess(e) && info && info->uid != 0) {
                            self->loginSuccessUid(info->uid, phone, "", Sms);
                            self->bindServiceWithLoginDynUrl(dynUrl, onCallBack);
                            return;
                        }
                        LOGIN_ERROR("sms Login Error code %lld, description: %s", static_cast<long long>(e.code),
                                    e.message.c_str());
                        self->loginErrorDidFinishWithErrorCode(e.code);
                        if (onCallBack) onCallBack(e, dynUrl);
                        if (!self->tellAccountException(e.code)) self->toast(e.message);
                    });
}

void OVLoginManager::accountLogin(const std::string& account, const std::string& password) {
    statLoginType_ = ov::isValidEmail(account) ? "1" : ov::isMobilePhoneNumber(account) ? "2" : "";
    const std::string loginName = isNumber(account) ? "0086" + account : account;
    LOGIN_INFO("账号登录： %s", account.c_str());
    loginType_ = Account;
    auto self = shared_from_this();
    sdk()->passwordLogin(
        loginName, password, std::string(""),
        [self, account, password](std::int64_t code, const std::string& desc, const std::string& dynVer,
                                  const std::optional<ZQLoginUserAuthInfo>& info) {
            if (info && info->uid != 0) {
                self->loginSuccessUid(info->uid, account, password, Account);
                self->bindServiceWithLoginDynUrl(dynVer, nullptr);
                return;
            }
            LOGIN_ERROR("account Login Error code:%lld, description: %s", static_cast<long long>(code), desc.c_str());
            self->loginErrorDidFinishWithErrorCode(code);
            if (!self->tellAccountException(code)) self->toast(desc);
        },
        [self](std::int32_t, std::int32_t serverCode, const platform::Error& e) {
            LOGIN_ERROR("account Login Error %s", e.message.c_str());
            self->loginErrorDidFinishWithErrorCode(e.code);
            if (serverCode < 0)
                self->toast(kOVNetworkUnavailableText, 3.0);
            else
                self->toast(e.message);
        });
}

void OVLoginManager::wechtLoginCode(const std::string& code,
                                    std::function<void(const std::string&)> completedBindPhone) {
    LOGIN_INFO("%s", __func__);
    statLoginType_ = "3";
    loginType_ = Wechat;
    auto self = shared_from_this();
    sdk()->thirdLogin(
        "wechat", code, 0, std::nullopt, std::string(""), std::string(""), true,
        [self, completedBindPhone](const std::optional<ZQLoginUserAuthInfo>& info, const platform::Error& e) {
            if (info && info->uid != 0 && e.code == 0) {
                LOGIN_INFO("wechat Login success: %llu, ext: %s", static_cast<unsigned long long>(info->uid),
                           info->ext.value_or("").c_str());
                self->loginSuccessUid(info->uid, std::string(), "", Wechat);
                self->bindServiceWithLoginDynUrl("", nullptr);
                return;
            }
            LOGIN_ERROR("wechat Login Error: %s", e.description().c_str());
            if (e.code == -16) {
                if (completedBindPhone) completedBindPhone(e.message);
                return;
            }
            self->loginErrorDidFinishWithErrorCode(e.code);
            if (self->tellAccountException(e.code)) return;
            self->toast(e.code == -3 ? std::string("微信认证失败") : e.message);
        });
}

void OVLoginManager::creditLogin(std::int64_t uid, const std::string& credit, SmsCallback completed) {
    LOGIN_INFO("%s uid: %lld", __func__, static_cast<long long>(uid));
    statLoginType_ = "3";
    auto self = shared_from_this();
    sdk()->creditLogin(static_cast<std::uint64_t>(uid), credit,
                       [self, completed](const std::optional<ZQLoginUserAuthInfo>& info, const platform::Error& e) {
                           if (info && info->uid != 0 && e.code == 0) {
                               LOGIN_INFO("creditLogin Login success: %llu, ext: %s",
                                          static_cast<unsigned long long>(info->uid), info->ext.value_or("").c_str());
                               self->loginSuccessUid(info->uid, std::string(), "", self->loginType_);
                               self->bindServiceWithLoginDynUrl("", completed);
                               return;
                           }
                           LOGIN_ERROR("creditLogin Error %s", e.message.c_str());
                           self->loginErrorDidFinishWithErrorCode(e.code);
                           if (!self->tellAccountException(e.code)) self->toast(e.message);
                       });
}

namespace {
// The login type as this program stores it: a small whole number. Any other
// value (negative, fractional, past the type's range, such as 1e30, whose
// conversion would be undefined) names no way of signing in.
unsigned storedLoginType(const nlohmann::json& v) {
    constexpr auto kMax = std::numeric_limits<unsigned>::max();
    if (v.is_number_unsigned()) {
        const auto n = v.get<std::uint64_t>();
        return n <= kMax ? static_cast<unsigned>(n) : OVLoginManager::None;
    }
    if (v.is_number_integer()) {
        const auto n = v.get<std::int64_t>();
        return n >= 0 && static_cast<std::uint64_t>(n) <= kMax ? static_cast<unsigned>(n) : OVLoginManager::None;
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        return d >= 0 && d <= kMax && d == std::floor(d) ? static_cast<unsigned>(d) : OVLoginManager::None;
    }
    return OVLoginManager::None;
}
}  // namespace

bool OVLoginManager::canAutoLogin() {
    auto saved = platform::UserDefaults::standardUserDefaults()->objectForKey(kOVLoginManagerLoginStatusUserDefaults);
    uid_ = 0;
    loginType_ = None;
    account_.reset();
    password_.clear();
    if (saved.is_object()) {
        if (saved.contains("uid") && saved["uid"].is_number_unsigned())
            uid_ = saved["uid"].get<std::uint64_t>();
        else if (saved.contains("uid") && saved["uid"].is_number_integer())
            uid_ = static_cast<std::uint64_t>(saved["uid"].get<std::int64_t>());
        if (saved.contains("loginType")) loginType_ = storedLoginType(saved["loginType"]);
        if (saved.contains("account") && saved["account"].is_string()) account_ = saved["account"].get<std::string>();
    }
    if (account_) {
        auto item = passwordKeychain()->item(kOVLoginPasswordKeychainService, *account_);
        if (item.ok()) password_ = item.text();
    }
    return loginType_ != None && uid_ != 0;
}

void OVLoginManager::autoLogin() {
    statLoginType_ = "1";
    LOGIN_INFO("自动登录： %llu", static_cast<unsigned long long>(uid_));
    user_ = getUserWithUid(uid_);
    auto self = shared_from_this();
    const std::uint64_t uid = uid_;
    sdk()->creditLogin(uid, [self, uid](const std::optional<ZQLoginUserAuthInfo>& info, const platform::Error& e) {
        if (isLoginKitSuccess(e) && info && info->uid != 0) {
            self->loginSuccessUid(info->uid, self->account_, self->password_, self->loginType_);
            self->bindServiceWithLoginDynUrl("", nullptr);
            return;
        }
        LOGIN_ERROR("autoLogin Error %s， uid: %llu", e.message.c_str(), static_cast<unsigned long long>(uid));
        self->loginErrorDidFinishWithErrorCode(e.code);
        if (self->tellAccountException(e.code)) return;
        if (e.code < 0)
            self->toast(kOVNetworkUnavailableText, 3.0);
        else
            self->toast(e.message);
    });
}

void OVLoginManager::writeSavedLogin(std::uint64_t uid) {
    nlohmann::json saved = {{"uid", uid}, {"loginType", loginType_}};
    if (account_) saved["account"] = *account_;
    platform::UserDefaults::standardUserDefaults()->setObject(saved, kOVLoginManagerLoginStatusUserDefaults);
}

void OVLoginManager::saveLoginAccount(bool rememberPassword, bool autoLogin) {
    writeSavedLogin(autoLogin ? uid_ : 0);
    if (account_) {
        if (rememberPassword && !password_.empty())
            passwordKeychain()->setItem(kOVLoginPasswordKeychainService, *account_, password_);
        else
            passwordKeychain()->removeItem(kOVLoginPasswordKeychainService, *account_);
    }
    platform::UserDefaults::standardUserDefaults()->synchronize();
}

void OVLoginManager::logout() {
    sdk()->logout();
    unBindService();
    LOGIN_INFO("Login logout uid: %llu", static_cast<unsigned long long>(uid_));
    if (platform::DispatchQueue::isMainThread())
        post(OVLoginLogoutNotification);
    else
        platform::DispatchQueue::main()->async([] { post(OVLoginLogoutNotification); });
    writeSavedLogin(0);
    if (account_) passwordKeychain()->removeItem(kOVLoginPasswordKeychainService, *account_);
    platform::UserDefaults::standardUserDefaults()->synchronize();
}

void OVLoginManager::getLoginUserInfo(UserInfoCallback callback) {
    auto self = shared_from_this();
    OVGetUserInfoService::getBaseUserWithUid(
        static_cast<std::int64_t>(uid_),
        [self, callback](std::shared_ptr<CSIService> service, std::optional<Orvane::BaseUserInfo> user,
                         std::optional<platform::Error> error) {
            if (error || !user) {
                LOGIN_INFO("getLoginUserInfo error: %s", service && service->message()
                                                             ? service->message()->c_str()
                                                             : (error ? error->message.c_str() : ""));
                if (callback) callback(std::nullopt, error);
                return;
            }
            LOGIN_INFO("getLoginUserInfo success: %s", csi_messageText(*user).c_str());
            self->user_ = user;
            self->saveUser(*user);
            if (callback) callback(user, std::nullopt);
            post(OVLoginUserInfoNotification);
        });
}

void OVLoginManager::saveUser(const Orvane::BaseUserInfo& user) {
    std::string bytes = user.SerializeAsString();
    platform::UserDefaults::standardUserDefaults()->setData(std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
                                                            cacheKey(user.uid()));
}
