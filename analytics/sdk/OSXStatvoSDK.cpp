#include "analytics/sdk/OSXStatvoSDK.h"

#include <cstdio>

#include "analytics/base/EcryptHelper.h"
#include "analytics/base/StatvoApplication.h"
#include "analytics/base/StatvoDeviceInfoHelper.h"
#include "analytics/base/StatvoLogger.h"
#include "analytics/base/StatvoSettings.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/DispatchSemaphore.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/JsonFile.h"

namespace statvo {

namespace {

std::string textOrEmpty(const nlohmann::json& v) { return v.is_string() ? v.get<std::string>() : std::string(); }
nlohmann::json dictOrEmpty(const nlohmann::json& v) { return v.is_object() ? v : nlohmann::json::object(); }

std::string formatG(double v) { return statvoNumberText(v, 6); }

// Length of a UTF-8 text in UTF-16 code units, the unit in which the
// collector's clients count a text's characters: a letter outside ASCII is
// one character, not two or three bytes.
std::size_t utf16Length(const std::string& text) {
    std::size_t n = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) != 0x80) ++n;  // a lead byte starts a character
        if (c >= 0xF0) ++n;           // beyond the basic plane: a surrogate pair
    }
    return n;
}

}  // namespace

std::shared_ptr<OSXStatvoSDK> OSXStatvoSDK::sharedObject() {
    static std::mutex& classLock = *new std::mutex;
    static std::shared_ptr<OSXStatvoSDK>& instance = *new std::shared_ptr<OSXStatvoSDK>;
    std::lock_guard<std::mutex> lock(classLock);
    if (!instance) {
        instance = create();
        instance->autoReport();
    }
    return instance;
}

std::shared_ptr<OSXStatvoSDK> OSXStatvoSDK::create() {
    auto sdk = std::shared_ptr<OSXStatvoSDK>(new OSXStatvoSDK());
    sdk->init();
    return sdk;
}

OSXStatvoSDK::OSXStatvoSDK() = default;

void OSXStatvoSDK::init() {
    std::weak_ptr<OSXStatvoSDK> weak = weak_from_this();
    auto& center = platform::NotificationCenter::defaultCenter();
    auto observe = [&](const char* name, void (OSXStatvoSDK::*step)()) {
        observers_.emplace_back(center, center.addObserver(name, [weak, step](const platform::Notification&) {
            if (auto self = weak.lock()) ((*self).*step)();
        }));
    };
    observe(kNSApplicationDidFinishLaunchingNotification, &OSXStatvoSDK::appFinishLaunch);
    observe(kNSApplicationDidBecomeActiveNotification, &OSXStatvoSDK::appEnterForeground);
    observe(kNSApplicationWillTerminateNotification, &OSXStatvoSDK::appEnterBackgroundOrExit);
    autoReport_ = false;
    uploaderInQueue = StatvoUploaderInQueue::initByappInfo(getAppInfo(), getServerInfo());
    pageChangeSequence.clear();
    isReportDoCycleStarted = false;
}

OSXStatvoSDK::~OSXStatvoSDK() { observers_.clear(); }

void OSXStatvoSDK::autoReport() { autoReport_ = true; }
bool OSXStatvoSDK::isAutoReport() const { return autoReport_.load(); }

std::shared_ptr<StatvoAppInfo> OSXStatvoSDK::getAppInfo() {
    std::lock_guard<std::mutex> lock(mu_);
    if (!StatvoAppInfo_) StatvoAppInfo_ = std::make_shared<StatvoAppInfo>();
    return StatvoAppInfo_;
}

std::shared_ptr<StatvoServerInfo> OSXStatvoSDK::getServerInfo() {
    std::lock_guard<std::mutex> lock(mu_);
    if (!serverInfo) serverInfo = std::make_shared<StatvoServerInfo>();
    return serverInfo;
}

std::shared_ptr<platform::DispatchQueue> OSXStatvoSDK::getOSXStatvoSDKQueue() {
    std::lock_guard<std::mutex> lock(mu_);
    if (!OSXStatvoSDKQueue) OSXStatvoSDKQueue = platform::DispatchQueue::createSerial("");
    return OSXStatvoSDKQueue;
}

std::string OSXStatvoSDK::getServerUrlByMode(int) { return StatvoSettings::shared().reportUrl; }
std::vector<std::string> OSXStatvoSDK::getIpArrayByMode(int) { return StatvoSettings::shared().fallbackIps; }

std::string OSXStatvoSDK::gen_uuid() { return platform::makeUuidString(); }
std::string OSXStatvoSDK::getNewSessionID() { return EcryptHelper::md5String(gen_uuid()); }

double OSXStatvoSDK::nowSeconds() { return static_cast<double>(platform::nowWallMs()) / 1000.0; }

std::uint64_t OSXStatvoSDK::currentUid() {
    std::shared_ptr<OSXStatvoSDKDelegate> d;
    {
        std::lock_guard<std::mutex> lock(mu_);
        d = delegate_;
    }
    return d ? d->getCurrentUid() : 0;
}

bool OSXStatvoSDK::flush(std::chrono::milliseconds bound) {
    auto sem = platform::DispatchSemaphore::create(0);
    getOSXStatvoSDKQueue()->async([sem] { sem->signal(); });
    return sem->wait(bound) && uploaderInQueue->getTransport()->flush(bound);
}

// ---- start ----

void OSXStatvoSDK::appStartLaunchWithServerUrl(const std::string& serverUrl,
                                               const std::optional<std::vector<std::string>>& fallbackIpArray,
                                               const nlohmann::json& appKey, const nlohmann::json& appId,
                                               const nlohmann::json& version, const nlohmann::json& from,
                                               bool useOpenDeviceId, std::shared_ptr<OSXStatvoSDKDelegate> delegate) {
    std::string key = textOrEmpty(appKey), id = textOrEmpty(appId), ver = textOrEmpty(version),
                channel = textOrEmpty(from);
    (void)StatvoDeviceInfoHelper::openDeviceIdentifier();
    std::int64_t t = platform::nowWallMs();
    auto self = shared_from_this();
    getOSXStatvoSDKQueue()->async(
        [self, serverUrl, fallbackIpArray, key, id, ver, channel, useOpenDeviceId, delegate, t] {
            {
                std::lock_guard<std::mutex> lock(self->mu_);
                self->delegate_ = delegate;
            }
            auto server = self->getServerInfo();
            server->setServerUrl(serverUrl);
            server->setFallbackIpArray(fallbackIpArray);
            auto app = self->getAppInfo();
            app->setAppKey(key);
            app->setAppId(id);
            app->setAppVersion(ver);
            app->setFrom(channel);
            app->setUseOpenDeviceId(useOpenDeviceId);
            app->setSessionid(getNewSessionID());
            self->appStartLaunch(t);
        });
}

void OSXStatvoSDK::appStartLaunchWithServerUrl(const std::string& serverUrl,
                                               const std::optional<std::vector<std::string>>& fallbackIpArray,
                                               const nlohmann::json& appKey, const nlohmann::json& appId,
                                               const nlohmann::json& version, const nlohmann::json& from,
                                               std::shared_ptr<OSXStatvoSDKDelegate> delegate) {
    appStartLaunchWithServerUrl(serverUrl, fallbackIpArray, appKey, appId, version, from, true, std::move(delegate));
}

void OSXStatvoSDK::appStartLaunchWithAppKey(const nlohmann::json& appKey, const nlohmann::json& appId,
                                            const nlohmann::json& version, const nlohmann::json& from,
                                            bool useOpenDeviceId, std::shared_ptr<OSXStatvoSDKDelegate> delegate) {
    appStartLaunchWithServerUrl(getServerUrlByMode(0), getIpArrayByMode(0), appKey, appId, version, from,
                                useOpenDeviceId, std::move(delegate));
    setSendMode(false);
}

void OSXStatvoSDK::appStartLaunchWithAppKey(const nlohmann::json& appKey, const nlohmann::json& appId,
                                            const nlohmann::json& version, const nlohmann::json& from,
                                            std::shared_ptr<OSXStatvoSDKDelegate> delegate) {
    appStartLaunchWithAppKey(appKey, appId, version, from, true, std::move(delegate));
}

void OSXStatvoSDK::setSendMode(bool usePost) {
    auto self = shared_from_this();
    getOSXStatvoSDKQueue()->async([self, usePost] {
        auto server = self->getServerInfo();
        server->setServerUrl(getServerUrlByMode(0));
        server->setFallbackIpArray(getIpArrayByMode(0));
        self->uploaderInQueue->setSendMode(usePost);
    });
}

void OSXStatvoSDK::setAddition(const std::string& key, const nlohmann::json& content) {
    getAppInfo()->setAdditionPair(key, content);
}

void OSXStatvoSDK::setAdditionDelegate(std::weak_ptr<OSXStatvoSDKAddtionDelegate> delegate) {
    auto self = shared_from_this();
    getOSXStatvoSDKQueue()->async([self, delegate] { self->getAppInfo()->setAddtiondelegate(delegate); });
}

// ---- reports ----

void OSXStatvoSDK::addEvent(std::shared_ptr<StatvoBaseEvent> event, bool first) {
    auto self = shared_from_this();
    getOSXStatvoSDKQueue()->async([self, event, first] { self->uploaderInQueue->addEventIntoQueue(*event, first); });
}

void OSXStatvoSDK::reportLoginEvent(std::uint64_t uid) {
    auto e = std::make_shared<StatvoLoginEvent>();
    e->uid = uid;
    addEvent(e);
}

void OSXStatvoSDK::reportRunEvent(std::uint64_t uid) {
    auto e = std::make_shared<StatvoRunEvent>();
    e->uid = uid;
    addEvent(e);
}

void OSXStatvoSDK::reportInstall(bool isNewInstall) {
    auto e = std::make_shared<StatvoInstallEvent>();
    e->isNewInstall = isNewInstall ? "1" : "0";
    addEvent(e);
}

void OSXStatvoSDK::reportCountEvent(std::uint64_t uid, const nlohmann::json& eventId, double eventValue,
                                    const nlohmann::json& customParm, const std::optional<nlohmann::json>& property) {
    auto e = std::make_shared<StatvoEvenEvent>();
    e->uid = uid;
    e->cid = textOrEmpty(eventId);
    e->cvalue = formatG(eventValue);
    e->parm = textOrEmpty(customParm);
    e->ctype = "0";
    e->property = property;
    addEvent(e);
}

void OSXStatvoSDK::reportCountEvent(std::uint64_t uid, const nlohmann::json& eventId, double eventValue,
                                    const nlohmann::json& customParm) {
    reportCountEvent(uid, eventId, eventValue, customParm, std::nullopt);
}

void OSXStatvoSDK::reportTimesEvent(std::uint64_t uid, const nlohmann::json& eventId, const nlohmann::json& timesParm,
                                    const std::optional<nlohmann::json>& property) {
    auto e = std::make_shared<StatvoEvenEvent>();
    e->uid = uid;
    e->cid = textOrEmpty(eventId);
    e->cvalue = "1";
    e->parm = textOrEmpty(timesParm);
    e->ctype = "1";
    e->property = property;
    addEvent(e);
}

void OSXStatvoSDK::reportTimesEvent(std::uint64_t uid, const nlohmann::json& eventId, const nlohmann::json& timesParm) {
    reportTimesEvent(uid, eventId, timesParm, std::nullopt);
}

void OSXStatvoSDK::reportErrorEvent(std::uint64_t uid, const nlohmann::json& errorId,
                                    const nlohmann::json& errorMessage, const nlohmann::json& errorParm) {
    auto e = std::make_shared<StatvoErrorEvent>();
    e->uid = uid;
    e->eid = textOrEmpty(errorId);
    e->emsg = textOrEmpty(errorMessage);
    e->parm = textOrEmpty(errorParm);
    addEvent(e);
}

void OSXStatvoSDK::reportStatisticContent(const nlohmann::json& contentName, const nlohmann::json& dict) {
    auto e = std::make_shared<StatvoStasticContentEvent>();
    e->act = textOrEmpty(contentName);
    e->dict = dictOrEmpty(dict);
    addEvent(e);
}

void OSXStatvoSDK::reportStatisticContent(const nlohmann::json& contentName, const PairedNSStringDict& pairedDict) {
    reportStatisticContent(contentName, pairedDict.toJson());
}

void OSXStatvoSDK::reportStatisticContentWithNoComm(const nlohmann::json& contentName, const nlohmann::json& dict) {
    auto e = std::make_shared<StatvoStasticContentEvent>();
    e->act = textOrEmpty(contentName);
    e->dict = dictOrEmpty(dict);
    e->wkMode = "1";
    addEvent(e);
}

void OSXStatvoSDK::reportAppList(const nlohmann::json& act, const std::string& uid, const std::string& appList) {
    auto e = std::make_shared<StatvoAppListEvent>();
    e->act = textOrEmpty(act);
    e->uid = uid;
    e->appList = appList;
    addEvent(e);
}

void OSXStatvoSDK::reportList(const nlohmann::json& act, const std::string& uid, const std::string& appList) {
    auto e = std::make_shared<StatvoListEvent>();
    e->act = textOrEmpty(act);
    e->uid = uid;
    e->appList = appList;
    addEvent(e);
}

void OSXStatvoSDK::reportPushToken(const std::optional<std::string>& token) {
    if (!token || utf16Length(*token) < 2) return;
    PairedNSStringDict d;
    d.setString(*token, "pushtoken");
    reportStatisticContent("mbsdkpush", d);
}

void OSXStatvoSDK::reportCustomContent(std::uint64_t uid, const nlohmann::json& type, const nlohmann::json& content) {
    PairedNSStringDict d;
    d.setString(std::to_string(uid), "uid");
    d.setString(type, "type");
    d.setString(content, "content");
    reportStatisticContent("mbsdkreport", d);
}

void OSXStatvoSDK::reportCrash(std::uint64_t uid, const nlohmann::json& crashMessage) {
    PairedNSStringDict d;
    d.setString(std::to_string(uid), "uid");
    d.setString(crashMessage, "crashmsg");
    reportStatisticContent("mbsdkcrash", d);
}

void OSXStatvoSDK::reportSuccess(std::uint64_t uid, const nlohmann::json& actionId, const nlohmann::json& actionType,
                                 std::uint32_t duration, const nlohmann::json& parm) {
    PairedNSStringDict d;
    d.setString(std::to_string(uid), "uid");
    d.setString(actionId, "actionid");
    d.setString(actionType, "type");
    d.setString(std::to_string(duration), "duration");
    d.setString(parm, "parm");
    reportStatisticContent("mbsdksuccess", d);
}

void OSXStatvoSDK::reportFailure(std::uint64_t uid, const nlohmann::json& actionId, const nlohmann::json& actionType,
                                 const nlohmann::json& failCode, const nlohmann::json& failMessage,
                                 const nlohmann::json& parm) {
    PairedNSStringDict d;
    d.setString(std::to_string(uid), "uid");
    d.setString(actionId, "actionid");
    d.setString(actionType, "type");
    d.setString(failCode, "failcode");
    d.setString(failMessage, "failmsg");
    d.setString(parm, "parm");
    reportStatisticContent("mbsdkfailure", d);
}

std::optional<StatvoTotal> OSXStatvoSDK::getTotal() {
    auto j = platform::JsonFile::read(platform::Bundle::documentsDirectory() / "totalreported");
    if (!j) return std::nullopt;
    return StatvoTotal::decode(*j);
}

// ---- crashes ----

void OSXStatvoSDK::setCrashReportingEnabled(bool enabled) {
    auto handler = CrashHandler::sharedObject();
    handler->setDelegate(std::weak_ptr<CrashHandlerDelegate>(shared_from_this()));
    handler->enableCrashHandler(enabled);
}

void OSXStatvoSDK::onCrashMessagesReceived(const std::optional<std::vector<std::string>>& messages) {
    if (!messages) {
        STATVO_LOG_ERROR("crashmessages is nil");
        return;
    }
    std::uint64_t uid = currentUid();
    for (const auto& text : *messages) reportCrash(uid, text);
}

}  // namespace statvo
