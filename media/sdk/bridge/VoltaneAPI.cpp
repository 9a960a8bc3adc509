#include <sys/utsname.h>

#include <atomic>
#include <cstdio>
#include <mutex>

#include "media/engine/base/LiveEngineLogger.h"
#include "media/engine/base/PlatLog.h"
#include "media/engine/engine/ILiveEngine.h"
#include "media/transport/info/UserInfo.h"
#include "media/sdk/bridge/PublishStreamStatus.h"
#include "media/sdk/bridge/VoltaneAPI.h"
#include "media/engine/nimbo/INimboServiceManager.h"
#include "media/sdk/bridge/VoltaneNotification.h"
#include "media/sdk/bridge/VoltanePlayer.h"
#include "media/sdk/bridge/VoltanePublishChannel.h"
#include "media/sdk/bridge/VoltanePublisher.h"
#include "media/sdk/bridge/ZQNetStateService.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

constexpr const char* kTag = "ycall";

std::atomic<bool> g_usable{false};
std::mutex g_instanceLock;
std::shared_ptr<VoltaneAPI> g_instance;
// Making a bridge (which makes or takes the media engine) and the newest
// bridge releasing the engine exclude each other: a bridge let go on some
// other thread never releases the engine a new bridge has just taken.
std::mutex g_engineLifeLock;
uint64_t g_generation = 0;
std::atomic<int> g_alive{0};
std::mutex g_netSourceLock;
platform::Reachability::Source g_netSource = platform::listNetworkInterfaces;
bool g_netAllowLoopback = false;

// The bridge as it is now, without making one: the engine's threads report
// through it and must not bring a destroyed bridge back. A bridge switched
// off is no one's to report through, as sharedInstance answers for it.
std::shared_ptr<VoltaneAPI> currentInstance() {
    if (!g_usable) return nullptr;
    std::lock_guard<std::mutex> lock(g_instanceLock);
    return g_instance;
}
// "major.minor.patch" of the running kernel's release text.
std::string osVersionText() {
    utsname u{};
    if (uname(&u) != 0) return "0.0.0";
    long parts[3] = {0, 0, 0};
    const char* p = u.release;
    for (int i = 0; i < 3 && *p; ++i) {
        char* end = nullptr;
        parts[i] = std::strtol(p, &end, 10);
        if (end == p) break;
        p = *end == '.' ? end + 1 : end;
        if (*end != '.') break;
    }
    return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]);
}

std::string machineText() {
    utsname u{};
    return uname(&u) == 0 ? u.machine : "";
}

}  // namespace

bool isUtf8Text(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        unsigned c = *p++;
        if (c < 0x80) continue;
        int extra = 0;
        // The first continuation byte's range rules out overlong forms,
        // surrogates and values past U+10FFFF.
        unsigned low = 0x80, high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            if (c == 0xE0) low = 0xA0;
            if (c == 0xED) high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        if (end - p < extra || *p < low || *p > high) return false;
        for (int i = 0; i < extra; ++i, ++p)
            if ((*p & 0xC0) != 0x80) return false;
    }
    return true;
}

void ZQLogCallBackHandler(LogLevel level, LogModule /*module*/, const char* text) {
    std::shared_ptr<VoltaneAPI> api = currentInstance();
    if (!api) return;
    std::shared_ptr<VoltaneLogDelegate> delegate = api->logDelegate();
    if (!delegate) return;
    delegate->onVoltaneLogWithLevel(static_cast<int64_t>(level),
                                    text && isUtf8Text(text) ? std::string(text) : std::string());
}

struct VoltaneAPI::Observers {
    platform::ObserverToken foreground;
    platform::ObserverToken background;
};

void VoltaneAPI::setUsableState(bool usable) { g_usable = usable; }

std::shared_ptr<VoltaneAPI> VoltaneAPI::sharedInstance() {
    if (!g_usable) return nullptr;
    std::lock_guard<std::mutex> lock(g_instanceLock);
    if (!g_instance) g_instance.reset(new VoltaneAPI);
    return g_instance;
}

void VoltaneAPI::destroy() {
    std::shared_ptr<VoltaneAPI> gone;
    {
        std::lock_guard<std::mutex> lock(g_instanceLock);
        gone.swap(g_instance);
    }
    if (gone) gone->deInit();
}

VoltaneAPI::VoltaneAPI()
    : m_observers(std::make_unique<Observers>()), m_coreAudioProcessor(std::make_unique<CExternalAudioProcessor>()) {
    ++g_alive;
    {
        std::lock_guard<std::mutex> life(g_engineLifeLock);
        m_generation = ++g_generation;
        ILiveEngine::createLiveEngine();
    }
    ILiveEngine::instance()->setNotificationCallBack(&ZQNotificationCallBackHandler);
    m_player = std::make_shared<VoltanePlayer>();
    m_publisher = std::make_shared<VoltanePublisher>();
    {
        std::lock_guard<std::mutex> n(g_netSourceLock);
        m_netStateService = std::make_shared<ZQNetStateService>(g_netSource, g_netAllowLoopback);
    }
    m_publishChannel = std::make_shared<VoltanePublishChannel>();
    // The channel's publications capture from the publisher's sources.
    m_publishChannel->setPublisher(m_publisher.get());
}

void VoltaneAPI::setNetworkSource(platform::Reachability::Source source, bool allowLoopback) {
    std::lock_guard<std::mutex> n(g_netSourceLock);
    g_netSource = source ? std::move(source) : platform::listNetworkInterfaces;
    g_netAllowLoopback = allowLoopback;
}

VoltaneAPI::~VoltaneAPI() {
    deInit();
    m_netStateService->stop();
    {
        std::lock_guard<std::mutex> life(g_engineLifeLock);
        if (m_generation == g_generation) ILiveEngine::releaseLiveEngine();
    }
    --g_alive;
}

int VoltaneAPI::aliveCount() { return g_alive.load(); }

std::string VoltaneAPI::getVersion() { return ILiveEngine::getSdkVersion(); }

uint32_t VoltaneAPI::getVersionInt() { return ILiveEngine::getSdkVersionInt(); }

std::string VoltaneAPI::deviceVersion(const std::string& machine) {
    static const std::pair<const char*, const char*> kNames[] = {
        {"iPhone6,1", "iPhone5s"},    {"iPhone6,2", "iPhone5s"},     {"iPhone7,2", "iPhone6"},
        {"iPhone7,1", "iPhone6Plus"}, {"iPhone8,1", "iPhone6s"},     {"iPhone8,2", "iPhone6sPlus"},
        {"iPhone8,4", "iPhoneSE"},    {"iPhone9,1", "iPhone7"},      {"iPhone9,3", "iPhone7"},
        {"iPhone9,2", "iPhone7Plus"}, {"iPhone9,4", "iPhone7Plus"},  {"iPhone10,1", "iPhone8"},
        {"iPhone10,4", "iPhone8"},    {"iPhone10,2", "iPhone8Plus"}, {"iPhone10,5", "iPhone8Plus"},
        {"iPhone10,3", "iPhoneX"},    {"iPhone10,6", "iPhoneX"},
    };
    for (const auto& [id, name] : kNames)
        if (machine == id) return name;
    return "Apple";
}

std::shared_ptr<VoltaneLogDelegate> VoltaneAPI::logDelegate() const {
    std::lock_guard<std::mutex> lock(m_logDelegateLock);
    return m_logDelegate.lock();
}

void VoltaneAPI::setLogDelegate(std::shared_ptr<VoltaneLogDelegate> delegate) {
    std::lock_guard<std::mutex> lock(m_logDelegateLock);
    m_logDelegate = delegate;
}

void VoltaneAPI::enableLog(bool enable, int level, const char* logPath,
                           std::shared_ptr<VoltaneLogDelegate> logDelegate) {
    if (auto api = sharedInstance()) api->setLogDelegate(logDelegate);
    const std::string path =
        logPath ? std::string(logPath) : (platform::Bundle::cachesDirectory() / "zqlivelogs").string();
    // A console line: the media engine's log is set up only below, so a
    // line there would be dropped at the first set-up.
    std::fprintf(stderr, "%s enableLog: enable=%u, level=%u, delegate=%p, path=%s\n", kTag,
                 static_cast<unsigned>(enable), static_cast<unsigned>(level), static_cast<void*>(logDelegate.get()),
                 path.c_str());
    ILiveEngineLogger::instance()->setLogInfo(enable, static_cast<LogLevel>(level), path.c_str(),
                                              logDelegate ? &ZQLogCallBackHandler : nullptr);
}

bool VoltaneAPI::initWithAppId(uint32_t appId, uint32_t sceneId) {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "initWithAppId appid=%u, sceneId=%u, sdkver=%s, isInited=%d", appId,
            sceneId, getVersion().c_str(), m_isInited ? 1 : 0);
    if (m_isInited) return true;
    ZQDeviceInfo info;
    info.osVersion = osVersionText();
    info.machine = machineText();
    info.deviceName = deviceVersion(info.machine);
    // The name the user sees, when the bundle gives one.
    const nlohmann::json displayName = platform::Bundle::infoValue("CFBundleDisplayName");
    std::string name = displayName.is_string() ? displayName.get<std::string>() : std::string();
    if (name.empty()) name = platform::Bundle::name();
    info.appVersion = name + "-" + platform::Bundle::shortVersion() + "." + platform::Bundle::buildNumber();
    info.imsi = ZQNetStateService::getIMSI();
    info.deviceFlag = true;
    ILiveEngine::instance()->initSDK(appId, sceneId, info);

    // The background handler is tied to the launch notice, not to the
    // application leaving the foreground: a desktop meeting goes on while
    // another window is in front, and the handler stops the video encoder.
    // The launch notice is posted once, before the media is set up.
    auto& center = platform::NotificationCenter::defaultCenter();
    m_observers->foreground = center.addObserver(
        kApplicationWillBecomeActive, [this](const platform::Notification&) { onApplicationWillEnterForeground(); });
    m_observers->background = center.addObserver(
        kApplicationDidFinishLaunching, [this](const platform::Notification&) { onApplicationDidEnterBackground(); });
    m_netStateService->start();
    ILiveEngine::instance()->notifyNetworkState(m_netStateService->getNetState());
    m_isInited = true;
    return true;
}

void VoltaneAPI::deInit() {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "deInit, isInited=%d", m_isInited ? 1 : 0);
    if (!m_isInited) return;
    ILiveEngine::instance()->deInitSDK();
    m_netStateService->stop();
    auto& center = platform::NotificationCenter::defaultCenter();
    center.removeObserver(m_observers->foreground);
    center.removeObserver(m_observers->background);
    m_isInited = false;
}

int32_t VoltaneAPI::setDecodeFrameCallback(const std::shared_ptr<VoltaneVideoDecodeFrameObserver>& observer,
                                           const std::string& uid) {
    ILiveEngine* engine = ILiveEngine::instance();
    return engine ? engine->setDecodeFrameCallback(observer, uid) : -1;
}

int32_t VoltaneAPI::setVideoPreProcessCallback(const std::shared_ptr<VoltaneVideoCaptureFrameObserver>& observer) {
    ILiveEngine* engine = ILiveEngine::instance();
    return engine ? engine->setVideoPreProcessCallback(observer) : -1;
}

bool VoltaneAPI::isMediaJoined() const { return UserInfo::instance() && UserInfo::instance()->isMediaJoined(); }

void VoltaneAPI::joinMedia(uint32_t uid) {
    PlatLog(LOG_RELEASE, LOG_MODULE_SDK, kTag, "joinMediaWithUid uid=%u", uid);
    ILiveEngine::instance()->joinMedia(uid, 0, 0);
}

void VoltaneAPI::joinMedia(uint32_t uid, uint32_t sid, uint32_t subSid) {
    PlatLog(LOG_RELEASE, LOG_MODULE_SDK, kTag, "joinMediaWithUid uid=%u sid=%u subSid=%u", uid, sid, subSid);
    ILiveEngine::instance()->joinMedia(uid, sid, subSid);
}

void VoltaneAPI::joinMedia(uint32_t sid, uint32_t subSid, const std::string& uid) {
    PlatLog(LOG_RELEASE, LOG_MODULE_SDK, kTag, "joinMediaWithUid sid=%u subSid=%u, uid=%s", sid, subSid, uid.c_str());
    ILiveEngine::instance()->joinMedia(uid, sid, subSid);
}

void VoltaneAPI::leaveMedia() {
    PlatLog(LOG_RELEASE, LOG_MODULE_SDK, kTag, "leaveMedia");
    ILiveEngine::instance()->leaveMedia();
}

bool VoltaneAPI::joinChannel(const std::string& channelId, const std::string& uid, int userRole) {
    PlatLog(LOG_RELEASE, LOG_MODULE_SDK, kTag, "joinChannel channelId=%s uid=%s userRole=%u", channelId.c_str(),
            uid.c_str(), static_cast<unsigned>(userRole));
    if (channelId.empty() || uid.empty()) {
        PlatLog(LOG_RELEASE, LOG_MODULE_SDK, kTag, "joinChannel param error");
        return false;
    }
    m_publishChannel->setChannel(channelId);
    ILiveEngine::instance()->joinChannel(channelId, uid, m_is32BitUid, static_cast<uint32_t>(userRole));
    return true;
}

void VoltaneAPI::leaveChannel() {
    PlatLog(LOG_RELEASE, LOG_MODULE_SDK, kTag, "leaveChannels");
    // Without a channel the running publication is stopped while the engine
    // is still in the room it names.
    m_publishChannel->setChannel("");
    m_publishChannel->asyncUserInfo(0, 0);
    ILiveEngine::instance()->leaveChannel();
    PublishStreamStatus::locked([&] {
        mTranscodingParamsMap.clear();
        mSrcStreamUrlSet.clear();
        PublishStreamStatus::clear();
    });
    mTranscodingStreamNotify.clear();
}

void VoltaneAPI::updateToken(const std::vector<uint8_t>* token) {
    if (!token) return;
    // The token itself is a secret: only its length is logged.
    PlatLog(LOG_RELEASE, LOG_MODULE_SDK, kTag, "updateToken length=%u", static_cast<unsigned>(token->size()));
    ILiveEngine::instance()->updateToken(std::string(token->begin(), token->end()), std::string());
}

void VoltaneAPI::setAreaType(int area) {
    PlatLog(LOG_RELEASE, LOG_MODULE_SDK, kTag, "setAreaType area=%u", static_cast<unsigned>(area));
    ILiveEngine::instance()->setAreaType(static_cast<uint32_t>(area));
}

void VoltaneAPI::setSceneId(uint32_t sceneId) {
    PlatLog(LOG_RELEASE, LOG_MODULE_SDK, kTag, "setSceneId sceneId=%u", sceneId);
    ILiveEngine::instance()->setSceneId(sceneId);
}

void VoltaneAPI::setUserRole(int role) {
    PlatLog(LOG_RELEASE, LOG_MODULE_SDK, kTag, "setUserRole role=%d(anchor=%s)", role, role == 1 ? "true" : "false");
    ILiveEngine::instance()->setUserRole(role);
}

void VoltaneAPI::enableLowLatency(bool enable) {
    PlatLog(LOG_RELEASE, LOG_MODULE_SDK, kTag, "enableLowLatency enable=%hhu", static_cast<unsigned char>(enable));
    ILiveEngine::instance()->enableLowLatency(enable);
}

void VoltaneAPI::setChannelProfile(int profile) {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "setChannelProfile profile=%d", profile);
    ILiveEngine::instance()->setChannelProfile(static_cast<uint32_t>(profile));
}

void VoltaneAPI::enableAudioDataIndication(unsigned char enable) {
    ILiveEngine::instance()->enableAudioDataIndication(enable != 0);
}

void VoltaneAPI::enableAudioPlaySpectrum(unsigned char enable) {
    ILiveEngine::instance()->enableAudioPlaySpectrum(enable != 0);
}

void VoltaneAPI::setAudioPlaySpectrumInfo(uint32_t length, uint32_t intervalMs) {
    ILiveEngine::instance()->setAudioPlaySpectrumInfo(length, intervalMs);
}

void VoltaneAPI::enableVoicePosition(bool enable) { ILiveEngine::instance()->enableVoicePosition(enable); }

void VoltaneAPI::enableCapturePcmDataCallBack(bool enable, int64_t sampleRate, int64_t channels) {
    ILiveEngine::instance()->enableCapturePcmDataCallBack(enable, static_cast<int32_t>(sampleRate),
                                                          static_cast<int32_t>(channels));
}

void VoltaneAPI::sendUserAppMsgData(const std::vector<uint8_t>* data) {
    if (!data) return;
    std::string bytes(data->begin(), data->end());
    ILiveEngine::instance()->sendUserAppMsgData(bytes);
}

bool VoltaneAPI::startAudioSaver(const std::string& path, int64_t saverMode, int64_t fileMode) {
    std::string file = path;
    return ILiveEngine::instance()->startAudioSaver(file, static_cast<int32_t>(saverMode),
                                                    static_cast<int32_t>(fileMode));
}

bool VoltaneAPI::stopAudioSaver() { return ILiveEngine::instance()->stopAudioSaver(); }

bool VoltaneAPI::enableRenderPcmDataCallBack(bool enable, int64_t sampleRate, int64_t channels) {
    // The admitted rates: any (-1), 8, 16, 44.1 and 48 kHz.
    const int32_t rate = static_cast<int32_t>(sampleRate);
    const int32_t ch = static_cast<int32_t>(channels);
    const bool rateOk = rate == -1 || rate == 8000 || rate == 16000 || rate == 44100 || rate == 48000;
    const bool channelsOk = ch == -1 || ch == 1 || ch == 2;
    if (!rateOk || !channelsOk) return false;
    ILiveEngine::instance()->enableRenderPcmDataCallBack(enable, rate, ch);
    return true;
}

bool VoltaneAPI::isValidTranscoingTaskId(const std::string& taskId) {
    if (taskId.empty() || taskId.size() > 20) return false;
    for (char c : taskId) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !digit) return false;
    }
    return true;
}

int32_t VoltaneAPI::updateTranscodingStreamUrlMap(const std::string& taskId, bool add, const std::string& url) {
    if (!isValidTranscoingTaskId(taskId)) return -2;
    int32_t result = 0;
    PublishStreamStatus::locked([&] {
        auto it = mTranscodingParamsMap.find(taskId);
        if (add) {
            if (it == mTranscodingParamsMap.end()) {
                mTranscodingParamsMap[taskId].urls.insert(url);
            } else if (!it->second.urls.insert(url).second) {
                result = -2;
                return;
            }
            PublishStreamStatus::add(url);
        } else {
            if (it == mTranscodingParamsMap.end()) {
                PlatLog(LOG_RELEASE, LOG_MODULE_SDK, kTag, "you should do add url=%s for this taskId =%s .",
                        url.c_str(), taskId.c_str());
                result = -1;
                return;
            }
            if (it->second.urls.erase(url) == 0) {
                result = -2;
                return;
            }
            PublishStreamStatus::remove(url);
        }
        PlatLog(LOG_RELEASE, LOG_MODULE_SDK, kTag,
                "chorus: updateTranscodingMap  %s streamUrl for this taskId =%s url=%s.\n params:%s.",
                add ? "add" : "remove", taskId.c_str(), url.c_str(), mTranscodingParamsMap[taskId].toString().c_str());
        ILiveEngine::instance()->updateTranscodingParams(mTranscodingParamsMap);
    });
    return result;
}

int32_t VoltaneAPI::updateSrcStreamUrlSet(bool add, const std::string& url) {
    int32_t result = 0;
    PublishStreamStatus::locked([&] {
        if (add) {
            if (!mSrcStreamUrlSet.insert(url).second) {
                result = -2;
                return;
            }
            PublishStreamStatus::add(url);
        } else {
            if (mSrcStreamUrlSet.erase(url) == 0) {
                result = -2;
                return;
            }
            PublishStreamStatus::remove(url);
        }
        std::set<std::string> urls = mSrcStreamUrlSet;
        ILiveEngine::instance()->updatePublishStreamUrl(urls);
    });
    return result;
}

void VoltaneAPI::onApplicationWillEnterForeground() {
    PlatLog(LOG_RELEASE, LOG_MODULE_SDK, kTag, "onApplicationWillEnterForeground");
    ILiveEngine::instance()->appEnterForeground();
}

void VoltaneAPI::onApplicationDidEnterBackground() {
    PlatLog(LOG_RELEASE, LOG_MODULE_SDK, kTag, "onApplicationDidEnterBackground");
    ILiveEngine::instance()->appEnterBackground();
}

// ---- transcoding tasks and query subscriptions ----

std::string VoltaneAPI::getTranscodingConfigJsonFromNimbo(int64_t mode) {
    INimboServiceManager* nimbo = INimboServiceManager::instance();
    return nimbo ? nimbo->getTranscodingConfigWithMode(static_cast<int32_t>(mode)) : std::string();
}

namespace {
std::string queryKey(const YTranscodingUser& user) { return user.uid + "@" + user.roomId; }

// A user as the transcoding user object describes itself.
std::string userText(const YTranscodingUser& u) {
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  " layoutX:%d layoutY:%d layoutW:%d layoutH:%d zOrder:%d bCrop:%d cropX:%d cropY:%d cropW:%d cropH:%d "
                  "alpha:%f",
                  u.layoutX, u.layoutY, u.layoutW, u.layoutH, u.zOrder, u.bCrop ? 1 : 0, u.cropX, u.cropY, u.cropW,
                  u.cropH, static_cast<double>(u.alpha));
    return "uid:" + u.uid + " roomId:" + u.roomId + buf;
}
}  // namespace

int32_t VoltaneAPI::updateTranscodingMap(const std::string& taskId, bool remove, const VoltaneTranscodingTask* task) {
    if (!isValidTranscoingTaskId(taskId)) return -2;
    int32_t result = 0;
    PublishStreamStatus::locked([&] {
        auto it = mTranscodingParamsMap.find(taskId);
        if (!remove) {
            YTranscodingParams value;
            std::vector<YTranscodingUser> users;
            if (task) {
                value.cfg = getTranscodingConfigJsonFromNimbo(task->transCodingMode);
                for (const YTranscodingUser& u : task->users) {
                    value.users.insert(u);  // a later user with the same uid is dropped
                    PlatLog(LOG_RELEASE, LOG_MODULE_SDK, kTag, "chorus: taskId:%s, updateTranscodingMap =%s .",
                            taskId.c_str(), userText(u).c_str());
                }
                users = task->users;
                ILiveEngine::instance()->enableMixVideoExtraInfo(task->enableMixVideoExtraInfo);
            }
            if (it != mTranscodingParamsMap.end()) {
                value.urls = it->second.urls;
                std::vector<YTranscodingUser> gone;
                for (const YTranscodingUser& old : it->second.users) {
                    bool kept = false;
                    for (const YTranscodingUser& now : value.users)
                        if (now.uid == old.uid && now.roomId == old.roomId) kept = true;
                    if (!kept) gone.push_back(old);
                }
                if (!gone.empty()) updateTranscodingQuerySubScribe(true, gone);
            }
            updateTranscodingQuerySubScribe(false, users);
            mTranscodingParamsMap[taskId] = value;
        } else {
            if (it == mTranscodingParamsMap.end()) {
                PlatLog(LOG_RELEASE, LOG_MODULE_SDK, kTag, "chorus: can not find taskId =%s .", taskId.c_str());
                result = -3;
                return;
            }
            std::vector<YTranscodingUser> gone(it->second.users.begin(), it->second.users.end());
            it->second.users.clear();
            updateTranscodingQuerySubScribe(true, gone);
        }
        YTranscodingParams& stored = mTranscodingParamsMap[taskId];
        // The task as stored, then with the extra pairs merged in.
        auto logStored = [&] {
            PlatLog(LOG_RELEASE, LOG_MODULE_SDK, kTag,
                    "chorus: updateTranscodingMap %s for this taskId =%s.\n params:%s.", remove ? "remove" : "add",
                    taskId.c_str(), stored.toString().c_str());
        };
        logStored();
        if (task)
            for (const auto& [key, text] : task->extendInfo)
                stored.extendInfo.emplace(key, text);  // present keys keep theirs
        logStored();
        ILiveEngine::instance()->updateTranscodingParams(mTranscodingParamsMap);
    });
    return result;
}

void VoltaneAPI::updateTranscodingQuerySubScribe(bool remove, const std::vector<YTranscodingUser>& users) {
    for (const YTranscodingUser& u : users) {
        if (remove)
            mTranscodingStreamNotify.erase(queryKey(u));
        else
            mTranscodingStreamNotify.emplace(queryKey(u), std::set<std::string>());
    }
}

void VoltaneAPI::handleTrancodingQuerySubscribeStream(const VoltaneNotificationStreamNotify& notify) {
    std::set<std::string> added;
    for (auto& [key, names] : mTranscodingStreamNotify) {
        const size_t first = key.find('@'), last = key.rfind('@');
        if (first == std::string::npos) continue;
        const std::string uid = key.substr(0, first);
        const std::string room = key.substr(last + 1);
        if (notify.channelId != room) continue;
        for (const auto& stream : notify.streams) {
            if (!stream) continue;
            const std::string streamUid = stream->strUid.empty() ? std::to_string(stream->speakerUid) : stream->strUid;
            if (streamUid == uid && names.insert(stream->streamName).second) added.insert(stream->streamName);
        }
    }
    if (!added.empty()) ILiveEngine::instance()->setQuerySubscribeStream(added);
}

const std::set<std::string>* VoltaneAPI::querySubscribedStreams(const std::string& key) const {
    auto it = mTranscodingStreamNotify.find(key);
    return it == mTranscodingStreamNotify.end() ? nullptr : &it->second;
}

int32_t VoltaneAPI::addSubscribeByChannelId(const std::string& channelId, const std::string& uid) {
    ILiveEngine::instance()->subscribeBroadcast(channelId, uid, true);
    std::set<std::string> channels{channelId};
    ILiveEngine::instance()->queryTranscodingChannelStream(channels);
    return 0;
}

int32_t VoltaneAPI::removeSubscribeByChannelId(const std::string& channelId, const std::string& uid) {
    ILiveEngine::instance()->subscribeBroadcast(channelId, uid, false);
    return 0;
}

// ---- external audio processing ----

int32_t VoltaneAPI::setExternalAudioProcessor(std::shared_ptr<VoltaneExternalAudioProcessor> processor) {
    ILiveEngine* engine = ILiveEngine::instance();
    if (!processor) {
        engine->setExternalAudioProcessor(static_cast<void*>(nullptr));
        m_coreAudioProcessor->setObject(nullptr);
    } else if (processor != m_coreAudioProcessor->object()) {
        // Detached while the object changes: no audio callback sees it half set.
        engine->setExternalAudioProcessor(static_cast<void*>(nullptr));
        m_coreAudioProcessor->setObject(std::move(processor));
        engine->setExternalAudioProcessor(
            static_cast<void*>(static_cast<liveengine::IExternalAudioProcessor*>(m_coreAudioProcessor.get())));
    }
    return 0;
}

int32_t VoltaneAPI::setRecordingAudioFrameParametersWithSampleRate(int sampleRate, int channel, int mode,
                                                                   int samplesPerCall) {
    ILiveEngine::instance()->setRecordingAudioFrameParameters(
        static_cast<uint32_t>(sampleRate), static_cast<uint32_t>(channel), static_cast<uint32_t>(mode),
        static_cast<uint32_t>(samplesPerCall));
    return 0;
}

int32_t VoltaneAPI::setPlaybackAudioFrameParametersWithSampleRate(int sampleRate, int channel, int mode,
                                                                  int samplesPerCall) {
    ILiveEngine::instance()->setPlaybackAudioFrameParameters(
        static_cast<uint32_t>(sampleRate), static_cast<uint32_t>(channel), static_cast<uint32_t>(mode),
        static_cast<uint32_t>(samplesPerCall));
    return 0;
}

void CExternalAudioProcessor::onAudioCaptureStart() {
    if (m_object) m_object->audioCaptureStart();
}
void CExternalAudioProcessor::onAudioCaptureData(void* data, uint32_t length, uint32_t sampleRate, uint32_t channels,
                                                 uint32_t bitsPerSample) {
    if (m_object) m_object->audioCaptureData(data, length, sampleRate, channels, bitsPerSample);
}
void CExternalAudioProcessor::onAudioCaptureStop() {
    if (m_object) m_object->audioCaptureStop();
}
void CExternalAudioProcessor::onAudioRenderStart() {
    if (m_object) m_object->audioRenderStart();
}
void CExternalAudioProcessor::onAudioRenderData(void* data, uint32_t length, uint32_t sampleRate, uint32_t channels,
                                                uint32_t bitsPerSample) {
    if (m_object) m_object->audioRenderData(data, length, sampleRate, channels, bitsPerSample);
}
void CExternalAudioProcessor::onAudioRenderStop() {
    if (m_object) m_object->audioRenderStop();
}
