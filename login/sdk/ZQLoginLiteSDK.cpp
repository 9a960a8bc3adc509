#include "login/sdk/ZQLoginLiteSDK.h"

#include "framework/device_identity/DeviceIdentifierKit.h"
#include "login/proto/AccountEnumValues.h"
#include "login/proto/account_common.pb.h"
#include "login/proto/account_login.pb.h"
#include "login/proto/account_qr.pb.h"
#include "login/proto/account_register.pb.h"
#include "login/proto/account_thirdlogin.pb.h"
#include "login/sdk/BaseRPC.h"
#include "login/sdk/StatvoReport.h"
#include "login/sdk/GetEmailVerifyCodeRPC.h"
#include "login/sdk/ModifyPwdByVerifyCodeRPC.h"
#include "login/sdk/RegisterByVerifyCodeRPC.h"
#include "login/sdk/VerifyEmailCodeRPC.h"
#include "login/sdk/ZQLoginLiteData.h"
#include "login/sdk/ZQLoginLiteUtil.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/keychain/Keychain.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

using namespace QarnApp::LoginServer;

namespace {

constexpr const char* kLoginServer = "QarnApp.LoginServer.LoginObj";
constexpr const char* kRegisterServer = "QarnApp.RegisterServer.RegisterObj";
constexpr const char* kThirdServer = "QarnApp.ThirdloginServer.ThirdloginObj";
constexpr const char* kQrServer = "QarnApp.QrServer.QrObj";
constexpr const char* kContext = "12345";

const std::vector<uint32_t> kRetry3x10s = {10000, 10000, 10000};
const std::vector<uint32_t> kRetry5x5s = {5000, 5000, 5000, 5000, 5000};

std::mutex gKeychainMutex;

// Credential writes run off the caller's thread, one at a time and in the
// order they were asked for: a sign-in's save followed by a logout's clear
// must not land the other way round and leave a credential the user chose
// to forget. One still under way when the process exits would be lost, or
// would race the static destructors of the store it writes to, so the first
// write registers an exit hook that waits for them (bounded). Only trivially
// destructible state is used here: the hook runs while the process is
// already tearing down.
std::atomic<int> gCreditWritesInFlight{0};

// The queue credential writes run on: a serial queue of their own unless
// one was set. Never destroyed: the exit hook may still be waiting on its
// blocks.
std::mutex gCreditQueueMutex;
std::shared_ptr<platform::DispatchQueue>* gCreditQueue = nullptr;

std::shared_ptr<platform::DispatchQueue> creditQueue() {
    std::lock_guard<std::mutex> lock(gCreditQueueMutex);
    if (!gCreditQueue)
        gCreditQueue =
            new std::shared_ptr<platform::DispatchQueue>(platform::DispatchQueue::createSerial("orvane.login.credits"));
    return *gCreditQueue;
}

void waitForCreditWritesAtExit() {
    for (int i = 0; i < 400 && gCreditWritesInFlight.load() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void beginCreditWrite() {
    static std::once_flag once;
    std::call_once(once, [] { std::atexit(waitForCreditWritesAtExit); });
    ++gCreditWritesInFlight;
}
std::shared_ptr<platform::Keychain> gKeychain;

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

platform::Error loginError(int64_t code, std::string text) {
    return platform::Error(kZQLoginErrorDomain, code, std::move(text));
}

std::string systemVersionText() {
    // "major.minor.patch" from the system's version; missing parts are 0.
    long parts[3] = {0, 0, 0};
    std::sscanf(platform::ProcessInfo::operatingSystemVersion().c_str(), "%ld.%ld.%ld", &parts[0], &parts[1],
                &parts[2]);
    return zqFormat("%ld.%ld.%ld", parts[0], parts[1], parts[2]);
}

void reportAnswered(const char* event, int64_t code, const std::string& traceId, int64_t sentMs, int32_t netOptimize) {
    ReportResponse r;
    r.rtt = nowMs() - sentMs;
    r.eventType = event;
    r.errCode = code;
    r.errType = 0;
    r.succeed = 0;
    r.netOptimize = netOptimize;
    r.traceId = traceId;
    StatvoReport::shareStatvo().report2Statvo(r);
    StatvoReport::shareStatvo().report2Metric(r);
}

void reportFailed(const char* event, int32_t channelCode, int32_t serverCode, const std::string& traceId,
                  int64_t sentMs, int32_t netOptimize) {
    ReportResponse r;
    r.rtt = nowMs() - sentMs;
    r.eventType = event;
    r.errCode = channelCode == 1 ? serverCode : channelCode;
    r.errType = channelCode == 1 ? 2 : 1;
    r.succeed = 2;
    r.netOptimize = netOptimize;
    r.traceId = traceId;
    StatvoReport::shareStatvo().report2Statvo(r);
    StatvoReport::shareStatvo().report2Metric(r);
}

// Integer and boolean value of a JSON member as a number object would give
// them (numbers, booleans and decimal texts).
int64_t jsonInteger(const nlohmann::json& object, const char* key) {
    if (!object.is_object() || !object.contains(key)) return 0;
    const auto& v = object[key];
    if (v.is_number_unsigned()) return static_cast<int64_t>(v.get<uint64_t>());
    if (v.is_number_integer()) return v.get<int64_t>();
    if (v.is_number_float()) return static_cast<int64_t>(v.get<double>());
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (v.is_string()) return BaseRPC::integerValue(v.get<std::string>());
    return 0;
}

uint64_t jsonUid(const nlohmann::json& object) {
    if (object.is_object() && object.contains("uid") && object["uid"].is_number_unsigned())
        return object["uid"].get<uint64_t>();
    if (object.is_object() && object.contains("uid") && object["uid"].is_string()) {
        const std::string s = object["uid"].get<std::string>();
        return std::strtoull(s.c_str(), nullptr, 10);
    }
    return static_cast<uint64_t>(jsonInteger(object, "uid"));
}

bool jsonBool(const nlohmann::json& object, const char* key) {
    if (!object.is_object() || !object.contains(key)) return false;
    const auto& v = object[key];
    if (v.is_string()) {
        const std::string s = v.get<std::string>();
        return !s.empty() && (s[0] == 'Y' || s[0] == 'y' || s[0] == 'T' || s[0] == 't' || (s[0] >= '1' && s[0] <= '9'));
    }
    return jsonInteger(object, key) != 0;
}

std::string prettyJson(const nlohmann::json& value) {
    try {
        return value.dump(2);
    } catch (const nlohmann::json::exception&) {
        return {};
    }
}

// A login answer that says success must carry the user it signed in.
constexpr int64_t kInvalidResponse = 100;

}  // namespace

std::shared_ptr<ZQLoginLiteSDK> ZQLoginLiteSDK::sharedInstance() {
    static std::shared_ptr<ZQLoginLiteSDK> instance = std::make_shared<ZQLoginLiteSDK>();
    return instance;
}

void ZQLoginLiteSDK::setKeychain(std::shared_ptr<platform::Keychain> keychain) {
    std::lock_guard<std::mutex> lock(gKeychainMutex);
    gKeychain = std::move(keychain);
}

void ZQLoginLiteSDK::setCreditQueue(std::shared_ptr<platform::DispatchQueue> queue) {
    std::lock_guard<std::mutex> lock(gCreditQueueMutex);
    if (!gCreditQueue) gCreditQueue = new std::shared_ptr<platform::DispatchQueue>();
    *gCreditQueue = queue ? std::move(queue) : platform::DispatchQueue::createSerial("orvane.login.credits");
}

void ZQLoginLiteSDK::initSDK(const std::string& appid, const std::string& appver, const OptText& langCode,
                             std::shared_ptr<ZQLoginLiteLogHandler> handler) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        logHandler_ = std::move(handler);
        mAppid = appid;
        mAppVer = appver;
        mAreaCode = langCode.value_or("");
    }
    std::string deviceId = DeviceIdentifierKit::deviceID();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        mDeviceId = deviceId;
        mSystemver = systemVersionText();
        mClientSys = "mac";
        std::weak_ptr<ZQLoginLiteSDK> weak = weak_from_this();
        mAuth = std::make_shared<ZQLoginAuth>(mAppid, mAppVer, mDeviceId, [weak]() -> int64_t {
            auto self = weak.lock();
            if (!self) return 0;
            std::shared_ptr<AccountRpcChannel> channel;
            {
                std::lock_guard<std::mutex> l(self->mutex_);
                channel = self->mChannel;
            }
            return channel ? channel->getServerTimeDiff() : 0;
        });
        mSessionData.clear();
        mChannel = AccountRpcChannel::getInstance();
    }
    {
        std::lock_guard<std::mutex> lock(gKeychainMutex);
        if (!gKeychain) gKeychain = std::make_shared<platform::Keychain>();
        std::lock_guard<std::mutex> l(creditMutex_);
        keychain_ = gKeychain;
    }
    loadCredits();
    auto& data = ZQLoginLiteData::shareInstance();
    data.setAppId(appid);
    data.setSdkVer(appver);
    data.setDeviceId(mDeviceId);
    data.setAreaCode(mAreaCode);
    data.setSystemVer(mSystemver);
    data.setClientSys(mClientSys);
    ZQLoginLiteLog::logFormat("initSDK, appid=%s, deviceid=%s", appid.c_str(), mDeviceId.c_str());
}

std::shared_ptr<ZQLoginLiteLogHandler> ZQLoginLiteSDK::logHandler() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return logHandler_;
}

void ZQLoginLiteSDK::setLogHandler(std::shared_ptr<ZQLoginLiteLogHandler> handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    logHandler_ = std::move(handler);
}

// ---- credential store ----

void ZQLoginLiteSDK::loadCredits() {
    std::lock_guard<std::mutex> lock(creditMutex_);
    mCreditDic.clear();
    if (!keychain_) return;
    auto item = keychain_->item(kCreditService, kCreditAccount);
    if (item.status == platform::KeychainStatus::ItemNotFound) return;
    bool ok = item.ok();
    std::map<std::string, std::string> map;
    if (ok) {
        nlohmann::json j = nlohmann::json::parse(item.text(), nullptr, false);
        ok = j.is_object();
        if (ok) {
            for (auto it = j.begin(); it != j.end(); ++it) {
                if (!it.value().is_string()) {
                    ok = false;
                    break;
                }
                map[it.key()] = it.value().get<std::string>();
            }
        }
    }
    if (!ok) {
        ZQLoginLiteLog::logInfo("loadCredits failed");
        return;
    }
    mCreditDic = std::move(map);
    ZQLoginLiteLog::logFormat("loadCredits success, size=%d", static_cast<int>(mCreditDic.size()));
}

bool ZQLoginLiteSDK::storeCredits() {
    // Called with creditMutex_ held: the whole map replaces the item.
    nlohmann::json j = nlohmann::json::object();
    for (const auto& [uid, credit] : mCreditDic) j[uid] = credit;
    std::string text;
    try {
        text = j.dump();
    } catch (const nlohmann::json::exception&) {
        text.clear();
    }
    return keychain_ && !text.empty() && keychain_->setItem(kCreditService, kCreditAccount, text).ok();
}

void ZQLoginLiteSDK::persistCredits() {
    ZQLoginLiteLog::logInfo(storeCredits() ? "saveCredits success" : "saveCredits failed");
}

void ZQLoginLiteSDK::saveCredits(uint64_t uid, const OptText& credit) {
    if (!credit) {
        ZQLoginLiteLog::logInfo("saveCredits failed, credit is nil");
        return;
    }
    std::weak_ptr<ZQLoginLiteSDK> weak = weak_from_this();
    std::string value = *credit;
    ++pendingWrites_;
    beginCreditWrite();
    creditQueue()->async([weak, uid, value] {
        if (auto self = weak.lock()) {
            {
                std::lock_guard<std::mutex> lock(self->creditMutex_);
                self->mCreditDic[std::to_string(uid)] = value;
                self->persistCredits();
            }
            --self->pendingWrites_;
        }
        --gCreditWritesInFlight;
    });
}

void ZQLoginLiteSDK::clearCredits(uint64_t uid) {
    std::weak_ptr<ZQLoginLiteSDK> weak = weak_from_this();
    ++pendingWrites_;
    beginCreditWrite();
    creditQueue()->async([weak, uid] {
        auto self = weak.lock();
        if (!self) {
            --gCreditWritesInFlight;
            return;
        }
        {
            std::lock_guard<std::mutex> lock(self->creditMutex_);
            self->mCreditDic.erase(std::to_string(uid));
            if (self->storeCredits())
                ZQLoginLiteLog::logFormat("clear and saveCredits success,uid:%lld", static_cast<long long>(uid));
            else
                ZQLoginLiteLog::logFormat("clear and saveCredits failed,uid:%lld", static_cast<long long>(uid));
        }
        --self->pendingWrites_;
        --gCreditWritesInFlight;
    });
}

ZQLoginLiteSDK::OptText ZQLoginLiteSDK::storedCredit(uint64_t uid) const {
    std::lock_guard<std::mutex> lock(creditMutex_);
    auto it = mCreditDic.find(std::to_string(uid));
    if (it == mCreditDic.end()) return std::nullopt;
    return it->second;
}

size_t ZQLoginLiteSDK::storedCreditCount() const {
    std::lock_guard<std::mutex> lock(creditMutex_);
    return mCreditDic.size();
}

// ---- header, ext, language, sign-out ----

void ZQLoginLiteSDK::prepareHeader(ProtoHeader* header) const {
    if (!header) return;
    std::lock_guard<std::mutex> lock(mutex_);
    header->set_infver("1");
    header->set_appid(mAppid);
    header->set_appver(mAppVer);
    header->set_sysver(mSystemver);
    header->set_sys("ios");
    header->set_deviceid(mDeviceId);
    header->set_region(mAreaCode);
}

ZQLoginLiteSDK::OptText ZQLoginLiteSDK::handleLoginRespExt(const OptText& region, const OptText& mobilemask) {
    return BaseRPC::handleLoginRespExt(region, mobilemask);
}

void ZQLoginLiteSDK::setlangCode(const OptText& code) {
    if (!code) return;
    std::lock_guard<std::mutex> lock(mutex_);
    mAreaCode = *code;
}

void ZQLoginLiteSDK::logout() {
    ZQLoginLiteLog::logInfo("logout");
    if (mAuth) mAuth->setAuthInfo(0, std::string());
}

void ZQLoginLiteSDK::logout(bool enableAutoLoginNext) {
    ZQLoginLiteLog::logFormat("logout,enableAutoLoginNext:%d", enableAutoLoginNext ? 1 : 0);
    if (!mAuth) return;
    uint64_t uid = mAuth->getUid();
    mAuth->setAuthInfo(0, std::string());
    if (!enableAutoLoginNext) clearCredits(uid);
}

std::string ZQLoginLiteSDK::sessionData() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return mSessionData;
}

void ZQLoginLiteSDK::setSessionData(std::string data) {
    std::lock_guard<std::mutex> lock(mutex_);
    mSessionData = std::move(data);
}

uint64_t ZQLoginLiteSDK::currentUid() const { return mAuth ? mAuth->getUid() : 0; }

void ZQLoginLiteSDK::signIn(uint64_t uid, const std::string& credit) {
    mAuth->setAuthInfo(uid, credit);
    saveCredits(uid, credit);
}

// ---- tokens ----

ZQLoginLiteSDK::OptText ZQLoginLiteSDK::getOpt() { return getOpt(std::nullopt); }

ZQLoginLiteSDK::OptText ZQLoginLiteSDK::getOpt(const OptText& descapp) {
    return mAuth ? mAuth->getOpt(descapp) : std::nullopt;
}

ZQLoginLiteSDK::OptText ZQLoginLiteSDK::getServiceToken() { return getOpt(std::string("signap")); }

ZQLoginLiteSDK::OptText ZQLoginLiteSDK::getOtpWithUid(uint64_t uid) { return getOtpWithUid(uid, std::nullopt); }

ZQLoginLiteSDK::OptText ZQLoginLiteSDK::getOtpWithUid(uint64_t uid, const OptText& appId) {
    OptText credit = uid != 0 ? storedCredit(uid) : std::nullopt;
    if (!credit || !mAuth) {
        ZQLoginLiteLog::logInfo("get otp failed, uid or credit is nil");
        return std::nullopt;
    }
    mAuth->setAuthInfo(uid, *credit);
    return mAuth->getOpt(appId);
}

// ---- common request path ----

void ZQLoginLiteSDK::send(
    const char* server, const char* function, std::string bytes, std::vector<uint32_t> retry, bool traced,
    std::function<void(const std::string&, const std::string&, int64_t)> onAnswer,
    std::function<void(uint32_t, int32_t, int32_t, const platform::Error&, const std::string&, int64_t)> onFailure) {
    std::shared_ptr<AccountRpcChannel> channel;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        channel = mChannel;
    }
    if (!channel) return;  // not initialised, or no channel core: nothing is sent
    AccountRpcRequest request;
    request.serverName = server;
    request.functionName = function;
    request.requestData.assign(bytes.begin(), bytes.end());
    AccountCallOption option;
    option.neverBind = true;
    option.retryStrategy = std::move(retry);
    int64_t sent = nowMs();
    channel->rpcCall(
        request, option, traced,
        [onAnswer, sent](uint32_t, const std::string& traceId, const AccountRpcResponse& response) {
            onAnswer(std::string(response.responseData.begin(), response.responseData.end()), traceId, sent);
        },
        [onFailure, sent](uint32_t reqId, const std::string& traceId, int32_t channelCode, int32_t serverCode,
                          const platform::Error& error) {
            onFailure(reqId, channelCode, serverCode, error, traceId, sent);
        });
}

// ---- logins ----

void ZQLoginLiteSDK::getSms(const std::string& phoneNum, int64_t smstype, const OptText& smsLength,
                            const OptText& dynCode,
                            std::function<void(const platform::Error&, const OptText&)> onCallBack) {
    ZQLoginLiteLog::logFormat("getSms, phoneNum=%s, smstype=%d, deviceid=%s, length=%s", phoneNum.c_str(),
                              static_cast<int>(smstype), mDeviceId.c_str(), smsLength.value_or("(null)").c_str());
    SendSmsReq req;
    prepareHeader(req.mutable_prheader());
    req.set_context(kContext);
    req.set_user(phoneNum);
    req.set_smstype(zqFormat("%d", static_cast<int>(smstype)));
    if (smsLength) req.set_codelength(*smsLength);
    req.set_dyncode(dynCode.value_or(""));
    req.set_sessiondata(sessionData());
    auto self = shared_from_this();
    send(
        kLoginServer, "LoginSendSms", req.SerializeAsString(), kRetry3x10s, false,
        [self, onCallBack](const std::string& bytes, const std::string&, int64_t) {
            SendSmsRsp rsp;
            if (!rsp.ParseFromString(bytes)) {
                std::string line = "getsms, parseFromData error";
                ZQLoginLiteLog::logInfo(line);
                if (onCallBack) onCallBack(loginError(kInvalidResponse, line), std::nullopt);
                return;
            }
            int32_t code = typedValue(rsp.errcode());
            ZQLoginLiteLog::logFormat("getsms, errcode=%d, context=%s, desc=%s", code, rsp.context().c_str(),
                                      rsp.description().c_str());
            self->setSessionData(rsp.sessiondata());
            if (onCallBack) onCallBack(loginError(code, rsp.description()), rsp.dynver());
        },
        [onCallBack]([[maybe_unused]] uint32_t reqId, int32_t, int32_t, const platform::Error& error,
                     const std::string&, int64_t) {
            ZQLoginLiteLog::logFormat("getsms, recv data, error=%ld", static_cast<long>(error.code));
            if (onCallBack) onCallBack(error, std::nullopt);
        });
}

void ZQLoginLiteSDK::smsLogin(const std::string& phoneNum, const std::string& smsCode, const OptText& dynCode,
                              std::function<void(const OptInfo&, const platform::Error&, const OptText&)> onCallBack) {
    ZQLoginLiteLog::logFormat("smsLogin, phoneNum=%s", phoneNum.c_str());
    SmsLoginReq req;
    prepareHeader(req.mutable_prheader());
    req.set_context(kContext);
    req.set_user(phoneNum);
    req.set_smscode(smsCode);
    req.set_dyncode(dynCode.value_or(""));
    req.set_sessiondata(sessionData());
    auto self = shared_from_this();
    send(
        kLoginServer, "LoginBySms", req.SerializeAsString(), kRetry5x5s, true,
        [self, onCallBack](const std::string& bytes, const std::string& traceId, int64_t sent) {
            SmsLoginRsp rsp;
            if (!rsp.ParseFromString(bytes)) {
                std::string line = "smslogin, parseFromData error";
                ZQLoginLiteLog::logInfo(line);
                if (onCallBack) onCallBack(std::nullopt, loginError(kInvalidResponse, line), std::nullopt);
                return;
            }
            int32_t code = typedValue(rsp.errcode());
            ZQLoginLiteLog::logFormat("smslogin, errcode=%d, context=%s, desc=%s", code, rsp.context().c_str(),
                                      rsp.description().c_str());
            self->setSessionData(rsp.sessiondata());
            ZQLoginUserAuthInfo info;
            info.uid = rsp.userdata().uid();
            info.isNewUser = rsp.isnewuser() == 1;
            info.ext = handleLoginRespExt(rsp.userdata().regregion(), rsp.userdata().mobilemask());
            platform::Error error = loginError(code, rsp.description());
            if (code == 0) {
                if (info.uid == 0 || rsp.userdata().credit().empty()) {
                    error = loginError(kInvalidResponse, "smslogin, response lacks user data");
                    ZQLoginLiteLog::logInfo(error.message);
                } else {
                    ZQLoginLiteLog::logFormat("smslogin, uid=%lld", static_cast<long long>(info.uid));
                    self->signIn(info.uid, rsp.userdata().credit());
                }
            }
            reportAnswered("smsLogin", code, traceId, sent, self->netOptimize());
            if (onCallBack) onCallBack(info, error, rsp.dynver());
        },
        [self, onCallBack]([[maybe_unused]] uint32_t reqId, int32_t channelCode, int32_t serverCode,
                           const platform::Error& error, const std::string& traceId, int64_t sent) {
            ZQLoginLiteLog::logFormat("smslogin, recv data, error=%ld", static_cast<long>(error.code));
            if (onCallBack) onCallBack(std::nullopt, error, std::nullopt);
            reportFailed("smsLogin", channelCode, serverCode, traceId, sent, self->netOptimize());
        });
}

int32_t ZQLoginLiteSDK::netOptimize() const {
    // The channel is asked without the kit's lock held: the signalling core
    // takes its own lock to answer, and its thread, holding that lock, asks
    // the kit for a token and logs through it (which takes the kit's lock).
    std::shared_ptr<AccountRpcChannel> channel;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        channel = mChannel;
    }
    return channel ? channel->getNetOptimizeSwitch() : 0;
}

void ZQLoginLiteSDK::passwordLogin(
    const std::string& account, const std::string& password, const OptText& dynCode,
    std::function<void(int64_t, const std::string&, const std::string&, const OptInfo&)> success,
    ChannelFailure failure) {
    ZQLoginLiteLog::logFormat("passwordLogin, account=%s", account.c_str());
    PwdLoginReq req;
    prepareHeader(req.mutable_prheader());
    req.set_context(kContext);
    req.set_user(account);
    req.set_password(ZQLoginLiteUtil::qarnSHA1(password).value_or(""));
    req.set_dyncode(dynCode.value_or(""));
    req.set_sessiondata(sessionData());
    auto self = shared_from_this();
    send(
        kLoginServer, "LoginByPwd", req.SerializeAsString(), kRetry5x5s, true,
        [self, success](const std::string& bytes, const std::string& traceId, int64_t sent) {
            PwdLoginRsp rsp;
            if (!rsp.ParseFromString(bytes)) {
                std::string line = "passwordLogin, parseFromData error";
                ZQLoginLiteLog::logInfo(line);
                if (success) success(kInvalidResponse, line, std::string(), std::nullopt);
                return;
            }
            int32_t code = typedValue(rsp.errcode());
            ZQLoginLiteLog::logFormat("passwordLogin response, errcode=%d, context=%s, desc=%s", code,
                                      rsp.context().c_str(), rsp.description().c_str());
            self->setSessionData(rsp.sessiondata());
            OptInfo info;
            int64_t resultCode = code;
            std::string desc = rsp.description();
            if (code == 0) {
                if (rsp.userdata().uid() == 0 || rsp.userdata().credit().empty()) {
                    resultCode = kInvalidResponse;
                    desc = "passwordLogin, response lacks user data";
                    ZQLoginLiteLog::logInfo(desc);
                } else {
                    ZQLoginUserAuthInfo record;
                    record.uid = rsp.userdata().uid();
                    record.isNewUser = false;
                    record.ext = handleLoginRespExt(rsp.userdata().regregion(), rsp.userdata().mobilemask());
                    info = record;
                    ZQLoginLiteLog::logFormat("passwordLogin, uid=%lld, strategy=%u",
                                              static_cast<long long>(record.uid), rsp.strategy());
                    self->signIn(record.uid, rsp.userdata().credit());
                }
            }
            reportAnswered("passwordLogin", code, traceId, sent, self->netOptimize());
            if (success) success(resultCode, desc, rsp.dynver(), info);
        },
        [self, failure]([[maybe_unused]] uint32_t reqId, int32_t channelCode, int32_t serverCode,
                        const platform::Error& error, const std::string& traceId, int64_t sent) {
            ZQLoginLiteLog::logFormat("passwordLogin, recv data, reqId=%u, sdkResCode=%d, srvResCode=%d", reqId,
                                      channelCode, serverCode);
            if (failure) failure(channelCode, serverCode, error);
            reportFailed("passwordLogin", channelCode, serverCode, traceId, sent, self->netOptimize());
        });
}

void ZQLoginLiteSDK::creditLogin(uint64_t uid, std::function<void(const OptInfo&, const platform::Error&)> onCallBack) {
    creditLogin(uid, std::nullopt, std::move(onCallBack));
}

void ZQLoginLiteSDK::creditLogin(uint64_t uid, const OptText& given,
                                 std::function<void(const OptInfo&, const platform::Error&)> onCallBack) {
    ZQLoginLiteLog::logFormat("creditLogin, uid=%lld", static_cast<long long>(uid));
    {
        // Before initSDK (or without a channel core) there is no channel:
        // nothing is sent and the block is not called, as for every call.
        std::lock_guard<std::mutex> lock(mutex_);
        if (!mChannel) return;
    }
    // A stored credential wins over the one given; without either the call
    // fails at once.
    OptText credit = storedCredit(uid);
    if (!credit) credit = given;
    if (!credit) {
        if (onCallBack) onCallBack(std::nullopt, loginError(CreditErr, ""));
        return;
    }
    ZQLoginLiteLog::logFormat("creditLogin, uid=%lld, credit size=%d", static_cast<long long>(uid),
                              static_cast<int>(credit->size()));
    CreditLoginReq req;
    prepareHeader(req.mutable_prheader());
    req.set_context(kContext);
    req.set_user(zqFormat("%lld", static_cast<long long>(uid)));
    req.set_credit(*credit);
    auto self = shared_from_this();
    send(
        kLoginServer, "LoginByCredit", req.SerializeAsString(), kRetry5x5s, true,
        [self, onCallBack](const std::string& bytes, const std::string& traceId, int64_t sent) {
            CreditLoginRsp rsp;
            if (!rsp.ParseFromString(bytes)) {
                std::string line = "creditLogin, parseFromData error";
                ZQLoginLiteLog::logInfo(line);
                if (onCallBack) onCallBack(std::nullopt, loginError(kInvalidResponse, line));
                return;
            }
            int32_t code = typedValue(rsp.errcode());
            ZQLoginLiteLog::logFormat("creditLogin, errcode=%d, context=%s, desc=%s", code, rsp.context().c_str(),
                                      rsp.description().c_str());
            ZQLoginUserAuthInfo info;
            info.uid = rsp.userdata().uid();
            info.isNewUser = false;
            info.ext = handleLoginRespExt(rsp.userdata().regregion(), rsp.userdata().mobilemask());
            platform::Error error = loginError(code, rsp.description());
            if (code == 0) {
                if (info.uid == 0 || rsp.userdata().credit().empty()) {
                    error = loginError(kInvalidResponse, "creditLogin, response lacks user data");
                    ZQLoginLiteLog::logInfo(error.message);
                } else {
                    ZQLoginLiteLog::logFormat("creditLogin, uid=%lld", static_cast<long long>(info.uid));
                    self->signIn(info.uid, rsp.userdata().credit());
                }
            }
            reportAnswered("creditLogin", code, traceId, sent, self->netOptimize());
            if (onCallBack) onCallBack(info, error);
        },
        [self, onCallBack]([[maybe_unused]] uint32_t reqId, int32_t channelCode, int32_t serverCode,
                           const platform::Error& error, const std::string& traceId, int64_t sent) {
            ZQLoginLiteLog::logFormat("creditLogin, recv data, error=%ld", static_cast<long>(error.code));
            if (onCallBack) onCallBack(std::nullopt, error);
            reportFailed("creditLogin", channelCode, serverCode, traceId, sent, self->netOptimize());
        });
}

void ZQLoginLiteSDK::thirdLogin(const std::string& platformName, const std::string& token, int64_t tokenType,
                                const OptText& tokenSecret, const OptText& openid, const OptText& authUrl,
                                bool bindMobile,
                                std::function<void(const OptInfo&, const platform::Error&)> onCallBack) {
    ZQLoginLiteLog::logFormat("thirdLogin, channel=%s, tokenType=%lld, bindMobile=%d", platformName.c_str(),
                              static_cast<long long>(tokenType), bindMobile ? 1 : 0);
    ThirdloginReq req;
    req.set_version(1);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        req.set_appid(mAppid);
        req.set_deviceid(mDeviceId);
        req.set_clientsys(mClientSys);
        req.set_region(mAreaCode);
    }
    req.set_channel(platformName);
    req.set_token(token);
    req.set_tokentype(static_cast<int32_t>(tokenType));
    req.set_authurl(authUrl.value_or(""));
    req.set_clientip("127.0.0.1");
    req.set_openid(openid.value_or(""));
    req.set_context(kContext);
    nlohmann::json ext = nlohmann::json::object();
    ext["bind_mobile"] = bindMobile ? "true" : "false";
    if (tokenSecret && !tokenSecret->empty()) ext["oauth_token_secret"] = *tokenSecret;
    std::string extText = prettyJson(ext);
    if (!extText.empty()) req.set_extinfo(extText);
    auto self = shared_from_this();
    send(
        kThirdServer, "Thirdlogin", req.SerializeAsString(), kRetry5x5s, true,
        [self, onCallBack](const std::string& bytes, const std::string& traceId, int64_t sent) {
            ThirdloginRsp rsp;
            if (!rsp.ParseFromString(bytes)) {
                std::string line = "thirdLogin, parseFromData error";
                ZQLoginLiteLog::logInfo(line);
                if (onCallBack) onCallBack(std::nullopt, loginError(kInvalidResponse, line));
                return;
            }
            int64_t code = BaseRPC::integerValue(rsp.rescode());
            // Never the data text: it carries the new credential.
            ZQLoginLiteLog::logFormat("thirdLogin, rescode=%lld, context=%s, message=%s", static_cast<long long>(code),
                                      rsp.context().c_str(), rsp.message().c_str());
            nlohmann::json data = nlohmann::json::parse(rsp.data(), nullptr, false);
            if (data.is_discarded()) data = nullptr;
            ZQLoginUserAuthInfo info;
            info.uid = jsonUid(data);
            info.isNewUser = jsonBool(data, "newUser");
            if (data.is_object() && data.contains("thirdUser")) {
                std::string text = prettyJson(data["thirdUser"]);
                if (!text.empty()) info.ext = text;
            }
            platform::Error error = loginError(code, rsp.message());
            if (code == 0) {
                std::string credit;
                if (data.is_object() && data.contains("loginToken") && data["loginToken"].is_string())
                    credit = data["loginToken"].get<std::string>();
                if (info.uid == 0 || credit.empty()) {
                    error = loginError(kInvalidResponse, "thirdLogin, response lacks user data");
                    ZQLoginLiteLog::logInfo(error.message);
                } else {
                    ZQLoginLiteLog::logFormat("thirdLogin, uid=%lld", static_cast<long long>(info.uid));
                    self->signIn(info.uid, credit);
                }
            }
            if (onCallBack) onCallBack(info, error);
            reportAnswered("thirdLogin", code, traceId, sent, self->netOptimize());
        },
        [self, onCallBack]([[maybe_unused]] uint32_t reqId, int32_t channelCode, int32_t serverCode,
                           const platform::Error& error, const std::string& traceId, int64_t sent) {
            ZQLoginLiteLog::logFormat("thirdLogin, recv data, error=%ld", static_cast<long>(error.code));
            if (onCallBack) onCallBack(std::nullopt, error);
            reportFailed("thirdLogin", channelCode, serverCode, traceId, sent, self->netOptimize());
        });
}

// ---- registration, verification, binding, QR ----

namespace {

// The use type goes out as its integer, as the caller gave it, for the
// service to judge a value it does not know; the message's field holds its
// low 32 bits.
BusiType useTypeField(int64_t type) { return static_cast<BusiType>(static_cast<int32_t>(type)); }

// The two SMS-code operations of the register server share one pattern.
template <typename Rsp>
void handleCodeAnswer(const std::shared_ptr<ZQLoginLiteSDK>& self, const char* prefix, const std::string& bytes,
                      const ZQLoginLiteSDK::CodeSuccess& success, const ZQLoginLiteSDK::CodeFailed& failed,
                      const std::function<void(std::string)>& setSession) {
    (void)self;
    Rsp rsp;
    if (!rsp.ParseFromString(bytes)) {
        std::string line = std::string(prefix) + ", parseFromData error";
        ZQLoginLiteLog::logInfo(line);
        if (failed) failed(kInvalidResponse, line, std::nullopt);
        return;
    }
    int32_t code = typedValue(rsp.errcode());
    ZQLoginLiteLog::logFormat("%s, errcode=%d, context=%s, desc=%s", prefix, code, rsp.context().c_str(),
                              rsp.description().c_str());
    setSession(rsp.sessiondata());
    if (code == 0) {
        if (success) success(0);
    } else if (failed) {
        failed(code, rsp.description(), loginError(code, rsp.description()));
    }
}

}  // namespace

void ZQLoginLiteSDK::getSmsWithBusiType(const std::string& phoneNum, int64_t smstype, const OptText& smsLength,
                                        const std::string& useType, const std::string& otp, const OptText& dynCode,
                                        CodeSuccess success, CodeFailed failed) {
    int64_t type = BaseRPC::integerValue(useType);
    ZQLoginLiteLog::logFormat("getSmsWithBusiTypeRPC, phoneNum=%s, smstype=%lld, deviceid=%s, length=%s, useType=%lld",
                              phoneNum.c_str(), static_cast<long long>(smstype), mDeviceId.c_str(),
                              smsLength.value_or("(null)").c_str(), static_cast<long long>(type));
    SendSMSReq req;
    prepareHeader(req.mutable_prheader());
    req.set_context(kContext);
    req.set_mobile(phoneNum);
    req.set_smstype(static_cast<uint32_t>(smstype));
    if (smsLength) req.set_ext(*smsLength);
    req.set_dyncode(dynCode.value_or(""));
    req.set_type(useTypeField(type));
    req.set_otp(otp);
    req.set_sessiondata(sessionData());
    auto self = shared_from_this();
    send(
        kRegisterServer, "SendSMS", req.SerializeAsString(), kRetry3x10s, false,
        [self, success, failed](const std::string& bytes, const std::string&, int64_t) {
            handleCodeAnswer<SendSMSRsp>(self, "getSmsWithBusiTypeRPC", bytes, success, failed,
                                         [self](std::string s) { self->setSessionData(std::move(s)); });
        },
        [failed]([[maybe_unused]] uint32_t reqId, int32_t channelCode, int32_t, const platform::Error& error,
                 const std::string&, int64_t) {
            std::string line = zqFormat("getSmsWithBusiTypeRPC, recv data, error=%ld", static_cast<long>(error.code));
            ZQLoginLiteLog::logInfo(line);
            if (failed) failed(channelCode, line, error);
        });
}

void ZQLoginLiteSDK::verifySMSCode(const std::string& phoneNum, const std::string& verifyCode,
                                   const std::string& useType, const std::string& otp, const OptText& dynCode,
                                   CodeSuccess success, CodeFailed failed) {
    int64_t type = BaseRPC::integerValue(useType);
    ZQLoginLiteLog::logFormat("verifySMSCodeRPC, phoneNum=%s, useType=%lld", phoneNum.c_str(),
                              static_cast<long long>(type));
    VerifySMSCodeReq req;
    prepareHeader(req.mutable_prheader());
    req.set_context(kContext);
    req.set_mobile(phoneNum);
    req.set_code(verifyCode);
    req.set_dyncode(dynCode.value_or(""));
    req.set_sessiondata(sessionData());
    req.set_type(useTypeField(type));
    req.set_otp(otp);
    auto self = shared_from_this();
    send(
        kRegisterServer, "VerifySMSCode", req.SerializeAsString(), kRetry5x5s, false,
        [self, success, failed](const std::string& bytes, const std::string&, int64_t) {
            handleCodeAnswer<VerifySMSCodeRsp>(self, "verifySMSCodeRPC", bytes, success, failed,
                                               [self](std::string s) { self->setSessionData(std::move(s)); });
        },
        [failed]([[maybe_unused]] uint32_t reqId, int32_t channelCode, int32_t, const platform::Error& error,
                 const std::string&, int64_t) {
            std::string line = zqFormat("verifySMSCodeRPC, recv data, error=%ld", static_cast<long>(error.code));
            ZQLoginLiteLog::logInfo(line);
            if (failed) failed(channelCode, line, error);
        });
}

void ZQLoginLiteSDK::smsRegister(const std::string& phoneNum, const std::string& smsCode, const std::string& password,
                                 std::function<void(const ZQLoginUserAuthInfo&, int64_t, const std::string&)> success,
                                 ChannelFailure failure) {
    ZQLoginLiteLog::logFormat("smsRegister, phoneNum=%s", phoneNum.c_str());
    SmsRegisterReq req;
    prepareHeader(req.mutable_prheader());
    req.set_context(kContext);
    req.set_user(phoneNum);
    req.set_smscode(smsCode);
    req.set_sha1pwd(ZQLoginLiteUtil::qarnSHA1(password).value_or(""));
    auto self = shared_from_this();
    send(
        kRegisterServer, "RegisterBySms", req.SerializeAsString(), kRetry3x10s, true,
        [self, success](const std::string& bytes, const std::string& traceId, int64_t sent) {
            SmsRegisterRsp rsp;
            if (!rsp.ParseFromString(bytes)) {
                ZQLoginLiteLog::logInfo("smsRegister, parseFromData error");
                return;
            }
            int32_t code = typedValue(rsp.errcode());
            ZQLoginLiteLog::logFormat("smsRegister response, errcode=%d, context=%s, desc=%s", code,
                                      rsp.context().c_str(), rsp.description().c_str());
            ZQLoginUserAuthInfo info;
            info.uid = rsp.userdata().uid();
            info.isNewUser = false;
            info.ext = handleLoginRespExt(rsp.userdata().regregion(), rsp.userdata().mobilemask());
            reportAnswered("smsRegister", code, traceId, sent, self->netOptimize());
            if (success) success(info, code, rsp.description());
        },
        [self, failure]([[maybe_unused]] uint32_t reqId, int32_t channelCode, int32_t serverCode,
                        const platform::Error& error, const std::string& traceId, int64_t sent) {
            ZQLoginLiteLog::logFormat("smsRegister response error, reqId=%u, sdkResCode:%d, srvResCode:%d", reqId,
                                      channelCode, serverCode);
            if (failure) failure(channelCode, serverCode, error);
            reportFailed("smsRegister", channelCode, serverCode, traceId, sent, self->netOptimize());
        });
}

void ZQLoginLiteSDK::smsModifyPwd(const std::string& phoneNum, const std::string& smsCode, const std::string& password,
                                  std::function<void(int64_t, const std::string&)> success, ChannelFailure failure) {
    ZQLoginLiteLog::logFormat("smsModifyPwd, phoneNum=%s", phoneNum.c_str());
    SmsModifyPwdReq req;
    prepareHeader(req.mutable_prheader());
    req.set_context(kContext);
    req.set_user(phoneNum);
    req.set_smscode(smsCode);
    // Sent as given: the caller hands the value the service expects here.
    req.set_sha1pwd(password);
    send(
        kRegisterServer, "ModifyPwdBySms", req.SerializeAsString(), kRetry3x10s, false,
        [success](const std::string& bytes, const std::string&, int64_t) {
            SmsModifyPwdRsp rsp;
            if (!rsp.ParseFromString(bytes)) {
                ZQLoginLiteLog::logInfo("smsModifyPwd, parseFromData error");
                return;
            }
            int32_t code = typedValue(rsp.errcode());
            ZQLoginLiteLog::logFormat("smsModifyPwd response, errcode=%d, context=%s, desc=%s", code,
                                      rsp.context().c_str(), rsp.description().c_str());
            if (success) success(code, rsp.description());
        },
        [failure]([[maybe_unused]] uint32_t reqId, int32_t channelCode, int32_t serverCode,
                  const platform::Error& error, const std::string&, int64_t) {
            ZQLoginLiteLog::logFormat("smsModifyPwd response error, reqId=%u, sdkResCode:%d, srvResCode:%d", reqId,
                                      channelCode, serverCode);
            if (failure) failure(channelCode, serverCode, error);
        });
}

void ZQLoginLiteSDK::bindMobile(const std::string& phoneNum, const std::string& user, const std::string& smsCode,
                                std::function<void(const platform::Error&)> onCallBack) {
    ZQLoginLiteLog::logFormat("bindMobile, phoneNum=%s, user=%s", phoneNum.c_str(), user.c_str());
    BindMobileReq req;
    prepareHeader(req.mutable_prheader());
    req.set_context(kContext);
    req.set_mobile(phoneNum);
    req.set_user(user);
    req.set_smscode(smsCode);
    if (auto otp = getOpt()) req.set_otp(*otp);
    send(
        kRegisterServer, "BindMobile", req.SerializeAsString(), kRetry5x5s, false,
        [onCallBack](const std::string& bytes, const std::string&, int64_t) {
            BindMobileRsp rsp;
            if (!rsp.ParseFromString(bytes)) {
                ZQLoginLiteLog::logInfo("bind mobile, parseFromData error");
                return;
            }
            int32_t code = typedValue(rsp.errcode());
            ZQLoginLiteLog::logFormat("bind mobile, errcode=%d, context=%s, desc=%s", code, rsp.context().c_str(),
                                      rsp.description().c_str());
            if (onCallBack) onCallBack(loginError(code, rsp.description()));
        },
        [onCallBack]([[maybe_unused]] uint32_t reqId, int32_t, int32_t, const platform::Error& error,
                     const std::string&, int64_t) {
            ZQLoginLiteLog::logFormat("bind mobile, recv data, error=%ld", static_cast<long>(error.code));
            if (onCallBack) onCallBack(error);
        });
}

void ZQLoginLiteSDK::bindThirdUserByUid(
    const std::string& platformName, const std::string& token, int64_t tokenType, const std::string& uid,
    const std::string& optToken, const std::optional<BindThirdUser>& externInfo,
    std::function<void(const ZQLoginUserAuthInfo&, int64_t)> success,
    std::function<void(const platform::Error&, std::optional<int32_t>, std::optional<int32_t>)> failure) {
    ZQLoginLiteLog::logFormat("bindThirdUserByUid, channel=%s, tokenType=%lld, uid=%s", platformName.c_str(),
                              static_cast<long long>(tokenType), uid.c_str());
    ThirdloginReq req;
    req.set_version(1);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        req.set_appid(mAppid);
        req.set_deviceid(mDeviceId);
        req.set_region(mAreaCode);
    }
    req.set_channel(platformName);
    req.set_token(token);
    req.set_tokentype(static_cast<int32_t>(tokenType));
    req.set_clientip("127.0.0.1");
    req.set_clientsys("mac");
    req.set_context(kContext);
    req.set_uid(uid);
    req.set_opttoken(optToken);
    if (externInfo) {
        req.set_authurl(externInfo->url.value_or(""));
        req.set_openid(externInfo->openid.value_or(""));
        if (externInfo->secret && !externInfo->secret->empty()) {
            nlohmann::json ext = nlohmann::json::object();
            ext["oauth_token_secret"] = *externInfo->secret;
            std::string text = prettyJson(ext);
            if (!text.empty()) req.set_extinfo(text);
        }
    }
    auto self = shared_from_this();
    send(
        kThirdServer, "BindThirdUserByUid", req.SerializeAsString(), kRetry5x5s, true,
        [self, success, failure](const std::string& bytes, const std::string& traceId, int64_t sent) {
            ThirdloginRsp rsp;
            if (!rsp.ParseFromString(bytes)) {
                ZQLoginLiteLog::logInfo("bindThirdUserByUid, parseFromData error");
                return;
            }
            int64_t code = BaseRPC::integerValue(rsp.rescode());
            ZQLoginLiteLog::logFormat("bindThirdUserByUid, rescode=%lld, context=%s, message=%s",
                                      static_cast<long long>(code), rsp.context().c_str(), rsp.message().c_str());
            nlohmann::json data = nlohmann::json::parse(rsp.data(), nullptr, false);
            if (data.is_discarded()) data = nullptr;
            ZQLoginUserAuthInfo info;
            info.uid = jsonUid(data);
            info.isNewUser = jsonBool(data, "newUser");
            if (data.is_object() && data.contains("ext") && data["ext"].is_string())
                info.ext = data["ext"].get<std::string>();
            if (code != 0) {
                if (failure) failure(loginError(code, rsp.message()), std::nullopt, std::nullopt);
            } else if (success) {
                success(info, 0);
            }
            reportAnswered("bindThirdUserByUid", code, traceId, sent, self->netOptimize());
        },
        [self, failure]([[maybe_unused]] uint32_t reqId, int32_t channelCode, int32_t serverCode,
                        const platform::Error& error, const std::string& traceId, int64_t sent) {
            ZQLoginLiteLog::logFormat("bindThirdUserByUid, recv data, error=%ld", static_cast<long>(error.code));
            if (failure) failure(error, channelCode, serverCode);
            reportFailed("bindThirdUserByUid", channelCode, serverCode, traceId, sent, self->netOptimize());
        });
}

namespace {

template <typename Rsp>
void handleQrAnswer(const char* name, const std::string& bytes,
                    const std::function<void(const Rsp&, int32_t)>& onSuccess, const ZQLoginLiteSDK::QrFailed& failed) {
    Rsp rsp;
    if (!rsp.ParseFromString(bytes)) {
        ZQLoginLiteLog::logFormat("%s, parseFromData error", name);
        return;
    }
    int32_t code = typedValue(rsp.errcode());
    if constexpr (std::is_same_v<Rsp, QrScanRsp>) {
        ZQLoginLiteLog::logFormat("%s response, errcode:%d, context:%s, desc:%s, appinfo:%s", name, code,
                                  rsp.context().c_str(), rsp.description().c_str(), rsp.appinfo().c_str());
    } else {
        ZQLoginLiteLog::logFormat("%s response, errcode:%d, context:%s, desc:%s", name, code, rsp.context().c_str(),
                                  rsp.description().c_str());
    }
    // 1 counts as success too.
    if (code == 0 || code == 1) {
        onSuccess(rsp, code);
    } else if (failed) {
        failed(code, 0, loginError(code, rsp.description()));
    }
}

std::function<void(uint32_t, int32_t, int32_t, const platform::Error&, const std::string&, int64_t)> qrFailure(
    const char* name, ZQLoginLiteSDK::QrFailed failed) {
    std::string n = name;
    return [n, failed]([[maybe_unused]] uint32_t reqId, int32_t channelCode, int32_t serverCode,
                       const platform::Error& error, const std::string&, int64_t) {
        ZQLoginLiteLog::logFormat("%s response failed, sdkResCode:%d, srvResCode:%d", n.c_str(), channelCode,
                                  serverCode);
        if (failed) failed(channelCode, serverCode, error);
    };
}

}  // namespace

void ZQLoginLiteSDK::qrScanReq(const std::string& user, const std::string& qrcodeId,
                               std::function<void(int32_t, const std::string&, const std::string&)> success,
                               QrFailed failed) {
    static constexpr const char* kName = "qrScanReq:qrcodeId:success:failed:";
    ZQLoginLiteLog::logFormat("%s, user:%s, qrcodeId:%s", kName, user.c_str(), qrcodeId.c_str());
    QrScanReq req;
    prepareHeader(req.mutable_prheader());
    req.set_context(kContext);
    req.set_user(user);
    req.set_qrcodeid(qrcodeId);
    send(
        kQrServer, "QrScan", req.SerializeAsString(), {}, false,
        [success, failed](const std::string& bytes, const std::string&, int64_t) {
            handleQrAnswer<QrScanRsp>(
                kName, bytes,
                [success](const QrScanRsp& rsp, int32_t code) {
                    if (success) success(code, rsp.description(), rsp.appinfo());
                },
                failed);
        },
        qrFailure(kName, failed));
}

void ZQLoginLiteSDK::qrcodeConfirmReq(const std::string& user, const std::string& qrcodeId, const std::string& opt,
                                      std::function<void(int32_t, const std::string&)> success, QrFailed failed) {
    static constexpr const char* kName = "qrcodeConfirmReq:qrcodeId:opt:success:failed:";
    ZQLoginLiteLog::logFormat("%s, user:%s, qrcodeId:%s", kName, user.c_str(), qrcodeId.c_str());
    QrConfirmReq req;
    prepareHeader(req.mutable_prheader());
    req.set_context(kContext);
    req.set_user(user);
    req.set_qrcodeid(qrcodeId);
    req.set_otp(opt);
    send(
        kQrServer, "QrConfirm", req.SerializeAsString(), {}, false,
        [success, failed](const std::string& bytes, const std::string&, int64_t) {
            handleQrAnswer<QrConfirmRsp>(
                kName, bytes,
                [success](const QrConfirmRsp& rsp, int32_t code) {
                    if (success) success(code, rsp.description());
                },
                failed);
        },
        qrFailure(kName, failed));
}

void ZQLoginLiteSDK::qrcodeCancelReq(const std::string& user, const std::string& qrcodeId,
                                     std::function<void(int32_t, const std::string&)> success, QrFailed failed) {
    static constexpr const char* kName = "qrcodeCancelReq:qrcodeId:success:failed:";
    ZQLoginLiteLog::logFormat("%s, user:%s, qrcodeId:%s", kName, user.c_str(), qrcodeId.c_str());
    QrCancelReq req;
    prepareHeader(req.mutable_prheader());
    req.set_context(kContext);
    req.set_user(user);
    req.set_qrcodeid(qrcodeId);
    send(
        kQrServer, "QrCancel", req.SerializeAsString(), {}, false,
        [success, failed](const std::string& bytes, const std::string&, int64_t) {
            handleQrAnswer<QrCancelRsp>(
                kName, bytes,
                [success](const QrCancelRsp& rsp, int32_t code) {
                    if (success) success(code, rsp.description());
                },
                failed);
        },
        qrFailure(kName, failed));
}

// ---- hand-overs to the verify-code request objects ----

void ZQLoginLiteSDK::getEmailVerifyCode(const std::string& email, const std::string& codeLen,
                                        const std::string& useType, const std::string& otp, const OptText& dynCode,
                                        CodeSuccess success, CodeFailed failed) {
    auto rpc = std::make_shared<GetEmailVerifyCodeRPC>(email, codeLen, dynCode, useType, otp);
    rpc->setSuccess(std::move(success));
    rpc->setFailed(std::move(failed));
    rpc->run();
}

void ZQLoginLiteSDK::verifyEmailCode(const std::string& email, const std::string& verifyCode,
                                     const std::string& useType, const std::string& otp, const OptText& dynCode,
                                     CodeSuccess success, CodeFailed failed) {
    auto rpc = std::make_shared<VerifyEmailCodeRPC>(email, verifyCode, dynCode, useType, otp);
    rpc->setSuccess(std::move(success));
    rpc->setFailed(std::move(failed));
    rpc->run();
}

void ZQLoginLiteSDK::registerByVerifyCode(const std::string& account, const std::string& verifyCode,
                                          const OptText& password, const OptText& dynCode,
                                          std::function<void(const ZQLoginUserAuthInfo&, int64_t)> success,
                                          CodeFailed failed) {
    auto rpc = std::make_shared<RegisterByVerifyCodeRPC>(account, verifyCode, password, dynCode);
    rpc->setSuccess(std::move(success));
    rpc->setFailed(std::move(failed));
    rpc->run();
}

void ZQLoginLiteSDK::modifyPwdByVerifyCode(const std::string& account, const std::string& verifyCode,
                                           const OptText& password, const std::string& otp, const OptText& dynCode,
                                           CodeSuccess success, CodeFailed failed) {
    auto rpc = std::make_shared<ModifyPwdByVerifyCodeRPC>(account, verifyCode, password, dynCode, otp);
    rpc->setSuccess(std::move(success));
    rpc->setFailed(std::move(failed));
    rpc->run();
}
