#include "media/sdk/facade/VoltaneEngine.h"

#include "media/sdk/facade/VoltaneAudioFilePlayer.h"

#include "media/sdk/facade/FacadeText.h"
#include "media/sdk/facade/ZQAudioCaptureProxy.h"
#include "media/sdk/facade/ZQVideoEngine.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "media/engine/base/LiveEngineLogger.h"
#include "media/engine/base/LiveEngineUtils.h"
#include "media/engine/base/PlatLog.h"
#include "media/engine/engine/ILiveEngine.h"
#include "media/sdk/bridge/UidMap.h"
#include "media/sdk/bridge/ZQLiveHttpsRequestHandler.h"
#include "platform/dispatch/DispatchQueue.h"

using facade_text::format;
using facade_text::yesNo;

namespace {

// Serialises creation and destruction; made on the first creation call and
// never freed, so a destruction racing process exit still finds it.
std::mutex* staticGlobalLock = nullptr;
std::mutex g_lockOfLock;

std::mutex& globalLock() {
    std::lock_guard<std::mutex> g(g_lockOfLock);
    if (!staticGlobalLock) staticGlobalLock = new std::mutex;
    return *staticGlobalLock;
}

std::shared_ptr<VoltaneEngine> s_instance;
bool s_onceToken = false;
uint32_t s_myAppId = 0;
uint32_t s_sceneId = 0;
std::mutex s_delegateLock;
std::shared_ptr<VoltaneEventDelegate> s_delegate;
std::unique_ptr<ZQLiveHttpsRequestHandler> m_httpsHandler;
std::atomic<int64_t> g_connectionLostDelayMs{VoltaneEngine::kConnectionLostDelay.count()};

// The observed notification names, in the order the dispatcher compares.
const char* const g_NotificationNameArray[] = {
    kVoltaneAPINotification_PublishStatus,
    kVoltaneAPINotification_PublishRunTimeInfo,
    kVoltaneAPINotification_PlayStatus,
    kVoltaneAPINotification_PlayRunTimeInfo,
    kVoltaneAPINotification_BizAuthRes,
    kVoltaneAPINotification_SdkAuthRes,
    kVoltaneAPINotification_AudioCaptureVolume,
    kVoltaneAPINotification_AudioPlayVolume,
    kVoltaneAPINotification_StringUid,
    kVoltaneAPINotification_AudioPlayData,
    kVoltaneAPINotification_AudioPlaySpectrumData,
    kVoltaneAPINotification_AudioCapturePcmData,
    kVoltaneAPINotification_UserAppMsgData,
    kVoltaneAPINotification_AppMsgDataFailedStatus,
    kVoltaneAPINotification_AudioRenderPcmData,
    kVoltaneAPINotification_InitiateHttpsRequest,
    kVoltaneAPINotification_PublishChannelStreamInfo,
    kVoltaneAPINotification_StreamsNotify,
    kVoltaneAPINotification_ResolutionChangeInfo,
    kVoltaneAPINotification_TransLinkStatus,
    kVoltaneAPINotification_ServiceLinkStatus,
    kVoltaneAPINotification_RoomStatsNotify,
    kVoltaneAPINotification_NetworkStatusChangedNotify,
    kVoltaneAPINotification_RTMPStreamsStatusNotify,
    kVoltaneAPINotification_UserMuteAudio,
    kVoltaneAPINotification_UserJoined,
    kVoltaneAPINotification_UserOffline,
    kVoltaneAPINotification_NetworkQuality,
    kVoltaneAPINotification_AudioExtraInfo,
    kVoltaneAPINotification_SendAudioExtraInfoFailedStatus,
    kVoltaneAPINotification_VideoExtraInfo,
    kVoltaneAPINotification_MixVideoExtraInfo,
    kVoltaneAPINotification_MixAudioExtraInfo,
};
constexpr int kNameCount = static_cast<int>(sizeof g_NotificationNameArray / sizeof g_NotificationNameArray[0]);
static_assert(kNameCount == 33);

enum Case {
    kPublishStatus,
    kPublishRunTimeInfo,
    kPlayStatus,
    kPlayRunTimeInfo,
    kBizAuthRes,
    kSdkAuthRes,
    kAudioCaptureVolume,
    kAudioPlayVolume,
    kStringUid,
    kAudioPlayData,
    kAudioPlaySpectrumData,
    kAudioCapturePcmData,
    kUserAppMsgData,
    kAppMsgDataFailedStatus,
    kAudioRenderPcmData,
    kInitiateHttpsRequest,
    kPublishChannelStreamInfo,
    kStreamsNotify,
    kResolutionChangeInfo,
    kTransLinkStatus,
    kServiceLinkStatus,
    kRoomStatsNotify,
    kNetworkStatusChangedNotify,
    kRTMPStreamsStatusNotify,
    kUserMuteAudio,
    kUserJoined,
    kUserOffline,
    kNetworkQuality,
    kAudioExtraInfo,
    kSendAudioExtraInfoFailedStatus,
    kVideoExtraInfo,
    kMixVideoExtraInfo,
    kMixAudioExtraInfo,
};

int caseOf(const std::string& name) {
    static const std::unordered_map<std::string, int> table = [] {
        std::unordered_map<std::string, int> t;
        for (int i = 0; i < kNameCount; ++i) t.emplace(g_NotificationNameArray[i], i);
        return t;
    }();
    auto it = table.find(name);
    return it == table.end() ? -1 : it->second;
}

// Length in UTF-16 units of UTF-8 text (four-byte sequences count twice).
size_t utf16Length(const std::string& text) {
    size_t n = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) == 0x80) continue;
        n += c >= 0xF0 ? 2 : 1;
    }
    return n;
}

bool isNameChar(char c) {
    return c == '-' || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The truth value of a text as the platform reads it: leading blanks, then
// an optional sign followed by zeros are skipped; what comes next is true
// when it is Y, T (either case) or a digit 1 to 9. Trailing text is ignored.
bool textTruth(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < text.size() && text[i] == '0') ++i;
    if (i == text.size()) return false;
    const char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

template <class T>
std::shared_ptr<T> payload(const platform::Notification& n) {
    if (const auto* p = std::any_cast<std::shared_ptr<T>>(&n.object)) return *p;
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------- creation

VoltaneEngine::VoltaneEngine() = default;

VoltaneEngine::~VoltaneEngine() {
    unRegisterNotify();
    cancelLinkCheck();
}

void VoltaneEngine::setConnectionLostDelayForTesting(std::chrono::milliseconds delay) {
    g_connectionLostDelayMs = delay.count();
}

std::shared_ptr<VoltaneEngine> VoltaneEngine::createEngine(const std::string& appId, uint32_t sceneId,
                                                           std::shared_ptr<VoltaneEventDelegate> delegate) {
    std::mutex& lock = globalLock();
    s_myAppId = static_cast<uint32_t>(std::strtoll(appId.c_str(), nullptr, 10));
    s_sceneId = sceneId;
    {
        std::lock_guard<std::mutex> g(s_delegateLock);
        s_delegate = std::move(delegate);
    }
    std::lock_guard<std::mutex> g(lock);
    if (!s_onceToken) {
        s_onceToken = true;
        // The media engine makes its video engine when the bridge starts it.
        ZQVideoEngine::installDefaultFactoryUnlessInstalled();
        // Its audio engine asks the SDK about the attached capture sources.
        ZQAudioCaptureProxy::install();
        s_instance = std::shared_ptr<VoltaneEngine>(new VoltaneEngine);
        s_instance->initialise();
        VoltaneAPI::enableLog(true, 2, nullptr, nullptr);
        VoltaneAPI::setUsableState(true);
        s_instance->registerNotify();
        if (auto api = VoltaneAPI::sharedInstance()) api->initWithAppId(s_myAppId, s_sceneId);
        m_httpsHandler = std::make_unique<ZQLiveHttpsRequestHandler>();
        m_httpsHandler->init();
        s_instance->setArea(0);
    }
    return s_instance;
}

void VoltaneEngine::destroyEngine() {
    std::mutex& lock = globalLock();
    std::lock_guard<std::mutex> g(lock);
    if (s_instance) {
        s_instance->leaveRoom();
        s_instance->unRegisterNotify();
        s_instance->cancelLinkCheck();
    }
    if (m_httpsHandler) {
        m_httpsHandler->deInit();
        m_httpsHandler.reset();
    }
    VoltaneAPI::setUsableState(false);
    // A file player let go just before (a speaker test, then quitting)
    // destroys its engine-side player on its own queue: that must happen
    // before the engine goes. The bound keeps a stuck queue from holding
    // the application's exit.
    VoltaneAudioFilePlayer::awaitDestroyedPlayers(std::chrono::seconds(5));
    VoltaneAPI::destroy();
    s_onceToken = false;
    s_instance.reset();
    {
        std::lock_guard<std::mutex> d(s_delegateLock);
        s_delegate.reset();
    }
    s_myAppId = 0;
    s_sceneId = 0;
}

void VoltaneEngine::setNetworkSourceForTesting(platform::Reachability::Source source, bool allowLoopback) {
    VoltaneAPI::setNetworkSource(std::move(source), allowLoopback);
}

std::shared_ptr<VoltanePlayer> VoltaneEngine::getPlayer() {
    auto api = VoltaneAPI::sharedInstance();
    return api ? api->getPlayer() : nullptr;
}

std::shared_ptr<VoltanePublishChannel> VoltaneEngine::getPublishChannel() {
    auto api = VoltaneAPI::sharedInstance();
    return api ? api->getPublishChannel() : nullptr;
}

std::shared_ptr<VoltanePublisher> VoltaneEngine::getPublisher() {
    auto api = VoltaneAPI::sharedInstance();
    return api ? api->getPublisher() : nullptr;
}

std::string VoltaneEngine::getVersion() { return VoltaneAPI::getVersion(); }

std::shared_ptr<VoltaneEngine> VoltaneEngine::allocWithZone() {
    return createEngine(format("%u", s_myAppId), s_sceneId, [] {
        std::lock_guard<std::mutex> d(s_delegateLock);
        return s_delegate;
    }());
}

std::shared_ptr<VoltaneEventDelegate> VoltaneEngine::delegate() const {
    std::lock_guard<std::mutex> d(s_delegateLock);
    return s_delegate;
}

void VoltaneEngine::initialise() {
    setLogLevel(0);
    m_childView = VoltaneView::create({0, 0, 2, 2});
    zqVideoEncoderConfiguration = VoltaneVideoEncoderConfiguration{0, 3};
}

uint32_t VoltaneEngine::tick() const { return static_cast<uint32_t>(LiveEngineUtils::getTickCount()); }

std::string VoltaneEngine::uidText(uint32_t uid) const { return UidMap::getStringUid(uid); }

void VoltaneEngine::rtcEngineLog(const std::string& text) {
    ILiveEngineLogger::instance()->putLog(LOG_RELEASE, LOG_MODULE_OTHER, "zrtc", text.c_str(), true);
}

// ------------------------------------------------------- room configuration

void VoltaneEngine::setSceneId(int64_t sceneId) {
    rtcEngineLog(format("setSceneId, %ld", static_cast<long>(sceneId)));
    s_sceneId = static_cast<uint32_t>(sceneId);
    if (auto api = VoltaneAPI::sharedInstance()) api->setSceneId(s_sceneId);
}

int32_t VoltaneEngine::setMediaMode(int64_t mediaMode) {
    rtcEngineLog(format("setMediaMode, %ld", static_cast<long>(mediaMode)));
    if (bGroupSubscribe || m_isBriscaJoin || m_briscaJoinPending) return -1;
    m_isVoltane = mediaMode == 2;
    return 0;
}

namespace {
bool lowLatencyOf(int64_t profile) { return profile == 1 || profile == 3 || profile == 4; }
}  // namespace

int32_t VoltaneEngine::setRoomConfig(int64_t mediaMode, int64_t roomConfig) {
    rtcEngineLog(format("setChannelProfile, %ld, %ld", static_cast<long>(mediaMode), static_cast<long>(roomConfig)));
    if (bGroupSubscribe || m_isBriscaJoin || m_briscaJoinPending) return -1;
    m_isVoltane = mediaMode == 2;
    chanProfile = static_cast<int32_t>(roomConfig);
    if (auto api = VoltaneAPI::sharedInstance()) {
        api->setChannelProfile(chanProfile);
        api->enableLowLatency(lowLatencyOf(roomConfig));
    }
    return 0;
}

int32_t VoltaneEngine::setRoomMode(int64_t profile) {
    chanProfile = static_cast<int32_t>(profile);
    rtcEngineLog(format("setRoomMode, %ld", static_cast<long>(profile)));
    if (auto api = VoltaneAPI::sharedInstance()) {
        api->setChannelProfile(chanProfile);
        api->enableLowLatency(lowLatencyOf(profile));
    }
    return 0;
}

int32_t VoltaneEngine::setArea(int64_t area) {
    rtcEngineLog(format("setArera %ld", static_cast<long>(area)));
    int32_t mapped = static_cast<int32_t>(area);
    int32_t result = 0;
    switch (area) {
        case 0:
            mapped = 0;
            break;
        case 1:
            mapped = 100;
            break;
        case 2:
            mapped = 101;
            break;
        default:
            result = -1;
            break;
    }
    ILiveEngine::instance()->setAreaType(static_cast<uint32_t>(mapped));
    return result;
}

int32_t VoltaneEngine::setParameters(const std::string& json) {
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(json);
    } catch (const nlohmann::json::exception& e) {
        rtcEngineLog(std::string("setParameters error: ") + e.what());
        return -1;
    }
    // A document that is not an object names no parameter: both clear.
    auto truth = [&](const char* key) {
        if (!doc.is_object() || !doc.contains(key)) return false;
        const auto& v = doc[key];
        if (v.is_boolean()) return v.get<bool>();
        if (v.is_number()) return v.get<double>() != 0;
        if (v.is_string()) return textTruth(v.get<std::string>());
        return false;
    };
    bBrSubscribeGroup = truth("JoinWithSubscribeGroup");
    bBrPublishGroup = truth("PublishAudioToGroup");
    ILiveEngine::instance()->brPublishGroup(bBrPublishGroup);
    return 0;
}

int32_t VoltaneEngine::setUse64bitUid(bool use64) {
    bUse32bitUid = !use64;
    if (auto api = VoltaneAPI::sharedInstance()) api->set32BitUid(bUse32bitUid);
    return 0;
}

bool VoltaneEngine::isValidChannelStream(const std::string& name) {
    if (name.empty()) return false;
    if (utf16Length(name) > 64) return false;
    for (char c : name) {
        if (!isNameChar(c)) {
            rtcEngineLog("isValidChannelStream found invalid char in channelName");
            return false;
        }
    }
    return true;
}

bool VoltaneEngine::isValidUid(const std::string& uid) {
    if (uid.empty()) return false;
    if (bUse32bitUid) {
        for (char c : uid) {
            if (c < '0' || c > '9') {
                rtcEngineLog("isValidUid, uid32 has invalid characters");
                return false;
            }
        }
        const size_t first = std::min(uid.find_first_not_of('0'), uid.size());
        if (uid.size() - first > 10) return false;
        return std::strtoull(uid.c_str(), nullptr, 10) <= 4294967295ull;
    }
    if (utf16Length(uid) > 64) {
        rtcEngineLog("isValidUid, uid more than 64 character");
        return false;
    }
    for (char c : uid) {
        if (!isNameChar(c)) {
            rtcEngineLog("isValidUid found invalid character in uid");
            return false;
        }
    }
    return true;
}

// ------------------------------------------------------------ join / leave

int32_t VoltaneEngine::joinRoom(const std::string& roomToken, const std::string& roomName, const std::string& uid) {
    joinChannelTimestamp = tick();
    return localJoinChannelByToken(roomToken, roomName, std::string(), uid, bUse32bitUid);
}

int32_t VoltaneEngine::localJoinChannelByToken(const std::string& roomToken, const std::string& roomName,
                                               const std::string& info, const std::string& uid, bool is32bitUid) {
    // The token is a secret and never reaches the log.
    rtcEngineLog(format("joinChannelByToken, channelId:%s, info:%s, uid:%s, is32bitUid:%s", roomName.c_str(),
                        info.c_str(), uid.c_str(), yesNo(is32bitUid)));
    // A Brisca join still waiting for its first streams notification is a
    // room too: a second join would join the engine twice.
    if ((m_isVoltane && bGroupSubscribe) || m_isBriscaJoin || m_briscaJoinPending) return -3;
    if (!isValidChannelStream(roomName)) return -1;
    if (!isValidUid(uid)) return -2;
    auto api = VoltaneAPI::sharedInstance();
    if (!api) return -3;
    registerNotify();
    m_myStrUid = uid;
    bUse32bitUid = is32bitUid;
    api->set32BitUid(is32bitUid);
    if (is32bitUid) m_myUid = static_cast<uint32_t>(std::strtoull(uid.c_str(), nullptr, 10));
    channelAppid = s_myAppId;
    m_channelName = roomName;
    ILiveEngine::instance()->setChannelName(roomName);
    token = roomToken;
    const std::vector<uint8_t> bytes(token.begin(), token.end());
    api->updateToken(&bytes);
    if (is32bitUid) {
        if (auto channel = getPublishChannel()) channel->asyncUserInfo(m_myUid, 1);
    }
    ILiveEngine::instance()->setVoiceOnlySdk(m_isVoltane);
    api->setUserRole(1);
    bool ok;
    if (m_isVoltane) {
        if (is32bitUid)
            api->joinMedia(m_myUid);
        else
            api->joinMedia(0, 0, m_myStrUid);
        ok = joinChannelVoltane();
    } else {
        ok = joinChannelBrisca();
    }
    if (!ok) return -3;
    if (m_voltaneLinkStatus != 1) scheduleLinkCheck();
    needNotify = true;
    hasLeaveRoomBeCalledByUser = false;
    return 0;
}

std::shared_ptr<VoltaneGroup> VoltaneEngine::roomGroup() const {
    auto g = std::make_shared<VoltaneGroup>();
    g->appId = channelAppid;
    g->groupName = "g_" + m_channelName;
    return g;
}

bool VoltaneEngine::joinChannelVoltane() {
    if (bGroupSubscribe) return false;
    if (auto player = getPlayer()) player->startPlayStreams({}, {roomGroup()});
    bGroupSubscribe = true;
    needNotify = false;
    return true;
}

bool VoltaneEngine::joinChannelBrisca() {
    auto api = VoltaneAPI::sharedInstance();
    if (!api || !api->joinChannel(m_channelName, m_myStrUid, 1)) return false;
    joinChannleElapsed = tick();
    m_briscaJoinPending = true;
    return true;
}

int32_t VoltaneEngine::leaveRoom() {
    rtcEngineLog("leaveChannel");
    tryStopAudioFilePlay();
    int32_t result;
    if (m_isVoltane) {
        result = leaveChannelVoltane();
    } else if (m_isBriscaJoin || m_briscaJoinPending) {
        // Also a join whose first streams notification has not come: the
        // engine is in the channel and must leave it.
        result = leaveChannelBrisca();
    } else {
        return -2;
    }
    {
        std::lock_guard<std::recursive_mutex> g(m_streamsLock);
        m_anchorStreams.clear();
    }
    mChannelStreamsList.clear();
    mChannelUidsListCross.clear();
    UidMap::removeAllUid2String();
    muteAllVideo = false;
    muteAllAudio = false;
    hasLeaveRoomBeCalledByUser = true;
    return result;
}

int32_t VoltaneEngine::leaveChannelVoltane() {
    if (!bGroupSubscribe) return -1;
    tryStopAudioPublish();
    tryStopAudioSubscribe();
    if (auto api = VoltaneAPI::sharedInstance()) api->leaveMedia();
    resetRtcEngine();
    if (auto d = delegate()) d->voltaneEngineOnLeaveRoomWithStats(*this, VoltaneRtcRoomStats{});
    return 0;
}

int32_t VoltaneEngine::leaveChannelBrisca() {
    brStopGroupSubscribe();
    {
        std::lock_guard<std::recursive_mutex> g(m_streamsLock);
        if (!m_subscribeStreams.empty()) {
            if (auto player = getPlayer()) player->stopPlayStreams(m_subscribeStreams, {});
            m_subscribeStreams.clear();
        }
    }
    stopLocalAudioStream(true);
    stopLocalVideoStream(true);
    setCustomVideoSource(nullptr);
    stopVideoPreview();
    if (auto api = VoltaneAPI::sharedInstance()) api->leaveChannel();
    resetRtcEngine();
    if (auto d = delegate()) d->voltaneEngineOnLeaveRoomWithStats(*this, VoltaneRtcRoomStats{});
    return 0;
}

void VoltaneEngine::resetRtcEngine() {
    m_myUid = 0;
    channelAppid = 0;
    bGroupSubscribe = bStartStreamSubscribe = bAudioPublish = bEnableAudioPlayData = bUse32bitUid = false;
    // The next join maps its own uid afresh: a flag kept from this room
    // would report that join before the own uid is numeric.
    bRecv64UidMap = false;
    m_briscaJoinPending = false;
    chanProfile = audioProfile = commutMode = scenarioMode = 0;
    m_myStrUid.clear();
    m_channelName.clear();
    {
        std::lock_guard<std::recursive_mutex> g(m_streamsLock);
        m_anchorStreams.clear();
    }
    remoteVideoCanvasDic.clear();
    if (m_childView) m_childView->removeFromSuperview();
    m_childView = VoltaneView::create({0, 0, 2, 2});
    zqVideoEncoderConfiguration = VoltaneVideoEncoderConfiguration{0, 0};
    m_isBriscaJoin = false;
    isEnableVideo = isEnableLocalVideo = isEnableAudio = isFrontCamera = true;
    muteAllVideo = muteAllAudio = m_isVideoPublishing = m_isAudioPublishing = false;
    accompanyMode = 0;
    joinChannleElapsed = 0;
    videoStreamFirstRenderTimeSet.clear();
    remoteVideoResolution.clear();
    cancelLinkCheck();
    hasLeaveRoomBeCalledByUser = false;
}

// ------------------------------------------------------------ token and log

int32_t VoltaneEngine::updateToken(const std::string& newToken) {
    rtcEngineLog(format("updateToken, length %zu", newToken.size()));
    token = newToken;
    const std::vector<uint8_t> bytes(token.begin(), token.end());
    if (auto api = VoltaneAPI::sharedInstance()) api->updateToken(&bytes);
    return 0;
}

void VoltaneEngine::setLogLevel(int64_t level) {
    rtcEngineLog(format("setLogLevel %ld", static_cast<long>(level)));
    logLevel = level;
}

int32_t VoltaneEngine::setLogFilePath(const std::string& path) {
    rtcEngineLog("setLogFilePath " + path);
    logPath = path;
    VoltaneAPI::enableLog(!path.empty(), static_cast<int>(logLevel), path.c_str(), nullptr);
    return 0;
}

int32_t VoltaneEngine::setLogCallback(std::shared_ptr<VoltaneRtcLogDelegate> delegate) {
    rtcEngineLog("setLogCallback");
    {
        std::lock_guard<std::mutex> g(s_delegateLock);
        m_logDelegate = delegate;
    }
    VoltaneAPI::enableLog(true, static_cast<int>(logLevel), logPath.empty() ? nullptr : logPath.c_str(),
                          delegate ? shared_from_this() : nullptr);
    return 0;
}

void VoltaneEngine::onVoltaneLogWithLevel(int64_t level, const std::string& message) {
    std::shared_ptr<VoltaneRtcLogDelegate> d;
    {
        std::lock_guard<std::mutex> g(s_delegateLock);
        d = m_logDelegate;
    }
    if (d) d->onVoltaneRtcLogWithLevel(level, message);
}

// ------------------------------------------------------------ notifications

void VoltaneEngine::registerNotify() {
    unRegisterNotify();
    auto& center = platform::NotificationCenter::defaultCenter();
    // The observers hold the engine weakly: a notification still queued when
    // the engine is destroyed finds nobody.
    std::weak_ptr<VoltaneEngine> weak = weak_from_this();
    for (const char* name : g_NotificationNameArray) {
        m_observers.push_back(center.addObserver(name, [weak](const platform::Notification& n) {
            if (auto self = weak.lock()) self->onZQLiveAPINotify(n);
        }));
    }
}

void VoltaneEngine::unRegisterNotify() {
    auto& center = platform::NotificationCenter::defaultCenter();
    for (const auto& t : m_observers) center.removeObserver(t);
    m_observers.clear();
}

void VoltaneEngine::onZQLiveAPINotify(const platform::Notification& n) {
    const int which = caseOf(n.name);
    auto d = delegate();
    switch (which) {
        case kPublishStatus: {
            auto p = payload<VoltaneNotificationPublishStatusInfo>(n);
            if (!p) return;
            rtcEngineLog(
                format("VoltaneAPINotification_PublishStatus, stream=%s, status=%d", p->streamName.c_str(), p->status));
            if (!d) return;
            const int64_t elapsed = static_cast<uint32_t>(tick() - joinChannelTimestamp);
            if (p->bVideo)
                d->voltaneEngineOnFirstLocalVideoFrameSent(*this, elapsed);
            else
                d->voltaneEngineOnFirstLocalAudioFrameSent(*this, elapsed);
            return;
        }
        case kPublishRunTimeInfo:
        case kPlayRunTimeInfo:
        case kPublishChannelStreamInfo:
            return;
        case kPlayStatus:
            if (auto p = payload<VoltaneNotificationPlayStatusInfo>(n)) onPlayStatus(*p);
            return;
        case kBizAuthRes: {
            auto p = payload<VoltaneNotificationBizAuthResInfo>(n);
            if (!p) return;
            rtcEngineLog(format("VoltaneNotificationBizAuthResInfo, stream=%s, result=%d",
                                p->stream ? p->stream->streamName.c_str() : "", static_cast<int>(p->bizAuthResult)));
            if (d) d->voltaneEngineBPublish(*this, p->bPublish, p->bizAuthResult);
            return;
        }
        case kSdkAuthRes: {
            auto p = payload<VoltaneNotificationSdkAuthResInfo>(n);
            if (!p) return;
            const int32_t result = static_cast<int32_t>(p->sdkAuthResult);
            rtcEngineLog(
                format("VoltaneNotificationSdkAuthResInfo, uid=%d, result=%d", static_cast<int>(p->uid), result));
            if (d) d->voltaneEngineSdkAuthResult(*this, result);
            switch (result) {
                case 0:
                    if (bIsUserBanned) {
                        bIsUserBanned = false;
                        if (d) d->voltaneEngineOnUserBanned(*this, false);
                    }
                    break;
                case 10005:
                    if (d) d->voltaneEngineTokenRequest(*this);
                    break;
                case 10007:
                    if (d) d->voltaneEngineOnTokenWillExpire(*this, token);
                    break;
                case 10008:
                    bIsUserBanned = true;
                    if (d) d->voltaneEngineOnUserBanned(*this, true);
                    break;
                default:
                    break;
            }
            return;
        }
        case kAudioCaptureVolume: {
            auto p = payload<VoltaneNotificationAudioVolumeInfo>(n);
            if (p && d) d->voltaneEngineOnCaptureVolumeIndication(*this, p->volume, p->pts, p->micVolume);
            return;
        }
        case kAudioPlayVolume:
            if (auto p = payload<VoltaneAudioVolumeInfoArray>(n)) onPlayVolume(*p);
            return;
        case kStringUid: {
            auto p = payload<VoltaneNotificationStringUidInfo>(n);
            if (!p) return;
            rtcEngineLog(format("notification StringUid, %u, %s", p->uid, p->strUid.c_str()));
            if (p->bAdd)
                addUid2String(p->uid, p->strUid);
            else
                UidMap::removeUid2String(p->uid);
            if (mIgnoreUidStrSetInVoltane.count(p->strUid)) {
                stopRemoteVoltaneAudioStream(p->uid, p->strUid, true);
                mIgnoreUidStrSetInVoltane.erase(p->strUid);
            }
            return;
        }
        case kAudioPlayData: {
            auto p = payload<VoltaneNotificationAudioPlayDataInfo>(n);
            if (p && d && bEnableAudioPlayData)
                d->voltaneEngineOnAudioPlayData(*this, uidText(p->uid), p->duration, p->cpt, p->pts, p->data);
            return;
        }
        case kAudioPlaySpectrumData: {
            auto p = payload<VoltaneNotificationAudioPlaySpectrumDataInfo>(n);
            if (p && d) d->voltaneEngineOnAudioPlaySpectrumData(*this, p->data);
            return;
        }
        case kAudioCapturePcmData: {
            auto p = payload<VoltaneNotificationAudioCapturePcmDataInfo>(n);
            if (p && d) d->voltaneEngineOnAudioCapturePcmData(*this, p->data, p->sampleRate, p->channel);
            return;
        }
        case kUserAppMsgData: {
            auto p = payload<VoltaneNotificationUserAppMsgDataInfo>(n);
            if (p && d) d->voltaneEngineOnRecvUserAppMsgData(*this, p->msgData, p->strUid);
            return;
        }
        case kAppMsgDataFailedStatus: {
            auto p = payload<VoltaneNotificationAppMsgDataFailedStatusInfo>(n);
            if (!p) return;
            rtcEngineLog(format("kVoltaneAPINotification_AppMsgDataFailedStatus,status %u", p->failedStatus));
            if (d) d->voltaneEngineOnSendAppMsgDataFailedStatus(*this, p->failedStatus);
            return;
        }
        case kAudioRenderPcmData: {
            auto p = payload<VoltaneNotificationAudioRenderPcmDataInfo>(n);
            if (p && d) d->voltaneEngineOnAudioRenderPcmData(*this, p->data, p->duration, p->sampleRate, p->channel);
            return;
        }
        case kInitiateHttpsRequest: {
            auto p = payload<VoltaneNotificationInitiateHttpsRequest>(n);
            if (p && m_httpsHandler) m_httpsHandler->send(p->reqUrl, p->target);
            return;
        }
        case kStreamsNotify:
            if (auto p = payload<VoltaneNotificationStreamNotify>(n)) onNotifyAnchorStreamsInfo(*p);
            return;
        case kResolutionChangeInfo: {
            auto p = payload<VoltaneNotificationResolutionChangeInfo>(n);
            if (!p || !p->stream) return;
            const std::string uid = uidText(p->stream->speakerUid);
            if (d) d->voltaneEngineOnVideoSizeChangedOfUid(*this, uid, p->resolution, 0);
            remoteVideoResolution[uid] = p->resolution;
            rtcEngineLog(format("kVoltaneAPINotification_ResolutionChangeInfo , uid:%s, size:{%g, %g}", uid.c_str(),
                                p->resolution.width, p->resolution.height));
            return;
        }
        case kTransLinkStatus:
            if (auto p = payload<VoltaneNotificationTransLinkStatus>(n))
                onNotifyTransLinkStatus(static_cast<int32_t>(p->status));
            return;
        case kServiceLinkStatus:
            if (auto p = payload<VoltaneNotificationServiceLinkStatus>(n))
                onNotifyServiceLinkStatus(static_cast<int32_t>(p->status));
            return;
        case kRoomStatsNotify: {
            auto p = payload<VoltaneNotificationRoomStatsNotify>(n);
            if (p && p->stats && d) d->voltaneEngineOnRoomStats(*this, *p->stats);
            return;
        }
        case kNetworkStatusChangedNotify: {
            auto p = payload<VoltaneNotificationNetworkStateChangedNotify>(n);
            if (!p) return;
            static const int64_t kTypes[] = {3, 4, 1, 5, 6, 7};
            const int64_t type = p->status < 6 ? kTypes[p->status] : 0;
            rtcEngineLog(
                format(" kVoltaneAPINotification_NetworkStatusChangedNotify , status:%ld", static_cast<long>(type)));
            if (d) d->voltaneEngineOnNetworkTypeChanged(*this, type);
            return;
        }
        case kRTMPStreamsStatusNotify: {
            auto p = payload<VoltaneNotificationRTMPStreamsStatusNotify>(n);
            if (!p) return;
            rtcEngineLog(format(
                " kVoltaneAPINotification_RTMPStreamsStatusNotify , r chanid= %s, uid = %lld, taskName = %s, "
                "action = %u, url = %s.",
                p->channelId.c_str(), static_cast<long long>(p->uid), p->taskName.c_str(), p->action, p->url.c_str()));
            if (d) d->voltaneEngineOnPublishStreamToCDNStatusWithUrl(*this, p->url, p->action);
            return;
        }
        case kUserMuteAudio: {
            auto p = payload<VoltaneNotificationUserMuteAudio>(n);
            if (!p || !m_isVoltane) return;
            rtcEngineLog(format("UserMuteAudio, uid=%s, muted=%u", p->uid.c_str(), p->muted));
            if (d) d->voltaneEngineOnRemoteAudioStopped(*this, p->muted != 0, p->uid);
            return;
        }
        case kUserJoined: {
            auto p = payload<VoltaneNotificationUserJoined>(n);
            if (p && m_isVoltane && d)
                d->voltaneEngineOnUserJoined(*this, p->uid, static_cast<uint32_t>(tick() - joinChannelTimestamp));
            return;
        }
        case kUserOffline: {
            auto p = payload<VoltaneNotificationUserOffline>(n);
            if (p && m_isVoltane && d) d->voltaneEngineOnUserOffline(*this, p->uid, p->reason);
            return;
        }
        case kNetworkQuality: {
            auto p = payload<VoltaneNotificationNetworkQuality>(n);
            if (p && d) d->voltaneEngineOnNetworkQuality(*this, p->uid, p->txQuality, p->rxQuality);
            return;
        }
        case kAudioExtraInfo: {
            auto p = payload<VoltaneNotificationAudioExtraInfo>(n);
            if (p && m_mediaExtraInfoDelegate)
                m_mediaExtraInfoDelegate->onRecvMediaExtraInfo(p->extraInfo, uidText(p->uid));
            return;
        }
        case kSendAudioExtraInfoFailedStatus: {
            auto p = payload<VoltaneNotificationSendAudioExtraInfoFailedStatus>(n);
            if (p && m_mediaExtraInfoDelegate) m_mediaExtraInfoDelegate->onSendMediaExtraInfoFailedStatus(p->status);
            return;
        }
        case kVideoExtraInfo: {
            auto p = payload<VoltaneNotificationVideoExtraInfo>(n);
            if (p && m_mediaExtraInfoDelegate)
                m_mediaExtraInfoDelegate->onRecvMediaExtraInfo(p->extraInfo,
                                                               p->strUid.empty() ? uidText(p->uid) : p->strUid);
            return;
        }
        case kMixVideoExtraInfo: {
            auto p = payload<VoltaneNotificationMixVideoExtraInfo>(n);
            if (p && m_mediaExtraInfoDelegate) m_mediaExtraInfoDelegate->onRecvMixVideoInfo(p->infos, uidText(p->uid));
            return;
        }
        case kMixAudioExtraInfo: {
            auto p = payload<VoltaneNotificationMixAudioExtraInfo>(n);
            if (p && m_mediaExtraInfoDelegate) m_mediaExtraInfoDelegate->onRecvMixAudioInfo(p->infos, uidText(p->uid));
            return;
        }
        default:
            return;
    }
}

void VoltaneEngine::onPlayStatus(const VoltaneNotificationPlayStatusInfo& info) {
    const std::string name = info.stream ? info.stream->streamName : std::string();
    const int32_t status = static_cast<int32_t>(info.status);
    rtcEngineLog(format("VoltaneNotificationPlayStatusInfo, stream=%s, status=%d", name.c_str(), status));
    static const char* const kNames[] = {"PARAM_ERROR",   "SUBSCRIBE_SUCCUSS", "SUBSCRIBE_FAILED", "SUBSCRIBE_CANCEL",
                                         "STREAM_ARRIVE", "STREAM_RENDERED",   "STREAM_STOP"};
    if (status >= -1 && status <= 5) {
        const std::string line = std::string("VoltaneEngine, ZQLIVE_PLAYSTATUS_") + kNames[status + 1];
        if (status == 5)
            rtcEngineLog(line);
        else
            std::fprintf(stderr, "%s\n", line.c_str());
    }
    auto d = delegate();
    const std::string uid = info.stream ? uidText(info.stream->speakerUid) : std::string();
    switch (status) {
        case 0:
            if (m_isVoltane && d) d->voltaneEngineOnJoinRoomSuccess(*this, m_channelName, m_myStrUid, 0);
            break;
        case 2:
            if (m_isVoltane) {
                if (hasLeaveRoomBeCalledByUser && d) d->voltaneEngineOnLeaveRoomWithStats(*this, VoltaneRtcRoomStats{});
                if (!bGroupSubscribe) unRegisterNotify();
            } else {
                remoteVideoResolution.erase(uid);
                rtcEngineLog("rtcEngine, subscribe cancel ,remove remote video resolution info of uid : " + uid);
            }
            break;
        case 4: {
            auto size = remoteVideoResolution.find(uid);
            auto canvas = remoteVideoCanvasDic.find(uid);
            if (size == remoteVideoResolution.end() || canvas == remoteVideoCanvasDic.end() || !canvas->second ||
                !canvas->second->view)
                break;
            if (d) {
                const uint32_t start =
                    videoStreamFirstRenderTimeSet.count(uid) ? videoStreamFirstRenderTimeSet[uid] : 0;
                d->voltaneEngineOnRemoteVideoPlay(*this, uid, size->second, static_cast<uint32_t>(tick() - start));
            }
            rtcEngineLog("rtcEngine, callback of onRemoteVideoPlay when receive RENDERED Message of uid : " + uid);
            break;
        }
        case 5:
            remoteVideoResolution.erase(uid);
            rtcEngineLog("rtcEngine, stream may stop ,remove remote video resolution info of uid : " + uid);
            break;
        default:
            break;
    }
}

void VoltaneEngine::onPlayVolume(const VoltaneAudioVolumeInfoArray& infos) {
    uint32_t total = 0;
    std::vector<VoltaneRtcAudioVolumeInfo> out;
    for (const auto& e : infos) {
        if (!e) continue;
        total = std::max(total, e->volume);
        for (uint32_t uid : e->actualSpeakerUidList) {
            if (auto s = UidMap::getStringUidFromMap(uid)) out.push_back({*s, e->volume, e->pts});
        }
    }
    if (out.empty()) return;
    if (auto d = delegate()) d->voltaneEngineOnPlayVolumeIndication(*this, out, total);
}

// ---------------------------------------------------------------- link state

void VoltaneEngine::reportConnection(int32_t status) {
    m_voltaneLinkStatus = status;
    if (auto d = delegate()) d->voltaneEngineOnConnectionStatus(*this, status);
}

void VoltaneEngine::scheduleLinkCheck() {
    // A replaced check is cancelled: a stale one would still report the
    // connection lost after a reconnection.
    cancelLinkCheck();
    auto timer = platform::DispatchTimer::create(platform::DispatchQueue::main());
    std::weak_ptr<VoltaneEngine> weak = weak_from_this();
    std::weak_ptr<platform::DispatchTimer> weakTimer = timer;
    timer->setEventHandler([weak, weakTimer] {
        auto self = weak.lock();
        auto t = weakTimer.lock();
        if (self && t && self->linkStatusCheckTimer == t) self->onLinkStatusCheckTimer();
    });
    timer->schedule(std::chrono::milliseconds(g_connectionLostDelayMs.load()));
    linkStatusCheckTimer = timer;
    timer->resume();
}

void VoltaneEngine::cancelLinkCheck() {
    if (!linkStatusCheckTimer) return;
    linkStatusCheckTimer->cancel();
    linkStatusCheckTimer.reset();
}

void VoltaneEngine::onLinkStatusCheckTimer() {
    if (auto d = delegate()) d->voltaneEngineConnectionLost(*this);
    cancelLinkCheck();
}

void VoltaneEngine::onNotifyTransLinkStatus(int32_t s) {
    transLinkStatus = s;
    rtcEngineLog(format("onNotifyTransLinkStatus: %d", s));
    switch (s) {
        case 0:
            if (m_isVoltane || serviceLinkStatus != 1) reportConnection(0);
            break;
        case 1:
            if (m_isVoltane || serviceLinkStatus == 1) reportConnection(1);
            if (m_voltaneLinkStatus == 1) cancelLinkCheck();
            break;
        case 2:
            if (m_voltaneLinkStatus == 1) scheduleLinkCheck();
            reportConnection(2);
            break;
        default:
            break;
    }
}

void VoltaneEngine::onNotifyServiceLinkStatus(int32_t s) {
    serviceLinkStatus = s;
    rtcEngineLog(format("onNotifyServiceLinkStatus: %d", s));
    switch (s) {
        case 0:
            reportConnection(0);
            break;
        case 1: {
            const bool busy =
                bGroupSubscribe || bStartStreamSubscribe || bAudioPublish || m_isAudioPublishing || m_isVideoPublishing;
            if (!busy || transLinkStatus == 1) reportConnection(1);
            if (m_voltaneLinkStatus == 1) cancelLinkCheck();
            break;
        }
        case 2:
            if (m_voltaneLinkStatus == 1) scheduleLinkCheck();
            reportConnection(2);
            break;
        default:
            break;
    }
}

void VoltaneEngine::notifyJoinSuccess() {
    if (!m_isBriscaJoin || !needNotify || !(bRecv64UidMap || bUse32bitUid)) return;
    needNotify = false;
    const int64_t elapsed = static_cast<uint32_t>(tick() - joinChannleElapsed);
    rtcEngineLog(format("rtcEngine, notifyJoinSuccess: %s-%u, elapsed %ld", m_myStrUid.c_str(),
                        UidMap::getIntUid(m_myStrUid), static_cast<long>(elapsed)));
    brGroupSubscribe();
    if (auto d = delegate()) d->voltaneEngineOnJoinRoomSuccess(*this, m_channelName, m_myStrUid, elapsed);
}
