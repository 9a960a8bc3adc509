#include "media/engine/engine/LiveEngine.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "media/engine/audio/LiveEngineAudioEngine.h"
#include "media/engine/base/LiveEngineData.h"
#include "media/engine/base/LiveEngineUtils.h"
#include "media/engine/base/PlatLog.h"
#include "media/engine/callback/LiveEngineEventCallBacker.h"
#include "media/engine/engine/LiveEngineSmartDns.h"
#include "media/engine/engine/VideoStreamProcessor.h"
#include "media/engine/nimbo/INimboServiceManager.h"
#include "media/engine/records/YPublishConfig.h"
#include "media/engine/service/LiveServiceChannel.h"
#include "media/transport/bridge/TransNotifyEvents.h"
#include "media/transport/engine/ITransEngine.h"
#include "media/transport/downlink/PlayModuleImp.h"
#include "media/transport/downlink/video/VideoPlayModule.h"
#include "media/transport/info/AccountInitData.h"
#include "media/transport/links/module/LinkModuleImp.h"
#include "media/transport/statistics/StatModuleImp.h"
#include "media/transport/uplink/PublishModuleImp.h"

namespace {

constexpr const char* kTag = "ysdk$$";
// The engine singleton.
std::atomic<LiveEngine*> g_engine{nullptr};

// The OS minor version: the number after the first "." (the whole text
// when there is none), read as a decimal number and truncated.
uint32_t osMinorVersion(const std::string& osVersion) {
    if (osVersion.empty()) return 0;
    const size_t dot = osVersion.find('.');
    const std::string rest = dot == std::string::npos ? osVersion : osVersion.substr(dot + 1);
    const double v = std::strtod(rest.c_str(), nullptr);
    return v > 0 ? static_cast<uint32_t>(v) : 0;
}

}  // namespace

// ---- factory and static functions ----

ILiveEngine* ILiveEngine::createLiveEngine() {
    // The first call comes before any concurrent use, so no lock is taken.
    if (!g_engine.load()) g_engine.store(new LiveEngine);
    return g_engine.load();
}

ILiveEngine* ILiveEngine::instance() { return createLiveEngine(); }

void ILiveEngine::releaseLiveEngine() {
    LiveEngine* engine = g_engine.exchange(nullptr);
    delete engine;
}

std::string ILiveEngine::getSdkVersion() {
    instance();
    char text[256];
    std::snprintf(text, sizeof text, "%s(%s)|%u|%u|%s|%s|%s", kVersionText, kBuildText, kVersionNumber,
                  ITransEngine::getTransEngineVersion(), ILiveEngineVideoEngine::getVideoEngineVersion(),
                  ILiveEngineAudioEngine::getAudioEngineVersion(), " ");
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "voltane sdkVersion: %s", text);
    return text;
}

uint32_t ILiveEngine::getSdkVersionInt() {
    instance();
    return kVersionNumber;
}

std::atomic<LiveEngineLogCallback> LiveEngine::m_pLiveEngineLogCallback{nullptr};

void ILiveEngine::setLogInfo(bool enable, LogLevel level, const std::string& path, LiveEngineLogCallback callback) {
    LiveEngine::m_pLiveEngineLogCallback.store(callback);
    ILiveEngineLogger::instance()->setLogInfo(enable, level, path.c_str(), callback);
}

void LiveEngine::logCallback(LogLevel level, LogModule module, const char* text) {
    if (LiveEngineLogCallback callback = m_pLiveEngineLogCallback.load()) callback(level, module, text);
}

void ILiveEngine::writeLog(LogLevel level, const char* tag, const char* text) {
    PlatLog(level, LOG_MODULE_RECORD, tag, "%s", text ? text : "");
}

// ---- construction ----

LiveEngine::LiveEngine() {
    // The transport's real links, downlinks, uplink and statistics; without
    // them it runs on bases that do nothing.
    LinkModuleImp::install();
    // The video downlink asks this engine for every played stream's
    // decoder through the transport's questions 3006 and 3007.
    VideoPlayModule::install();
    PublishModuleImp::install();
    StatModuleImp::install();
    LiveEngineAudioEngine::install();
    m_pSmartDns = new LiveEngineSmartDns;
    INimboServiceManager::create();
    INimboServiceManager::instance()->setEngineTarget(this);
    LiveServiceChannel::create();
    LiveServiceChannel::instance()->setSink(this);
    ITransEngine::createTransEngine();
    m_pEventCallBacker = LiveEngineEventCallBacker::instance();
    m_pEventCallBacker->setZQCallBackEventHandler(this);
    m_pEventCallBacker->setRuntimeInfoNotifier(this);
}

LiveEngine::~LiveEngine() {
    // A player's pull on the render thread goes through the transport: the
    // audio engine's calls are cut off before the transport goes.
    if (m_pAudioEngine) {
        m_pAudioEngine->setAudioEngineCallBack(nullptr);
        m_pAudioEngine->waitForCallBacks();
    }
    // So do the video engine's encoded frames and render notices.
    if (m_pVideoEngine) {
        m_pVideoEngine->setVideoEngineCallBack(nullptr);
        m_pVideoEngine->waitForCallBacks();
    }
    // The transport's threads call back into the engine and its audio and
    // video engines (the codec questions asked of every received audio
    // packet, decoders, stream status): they end before those go.
    ITransEngine::releaseTransEngine();
    // An event the transport queued before it ended may still be on its way
    // into the audio engine (a stream's stop stops its player) on the
    // callback thread: that thread ends before the engines go.
    m_pEventCallBacker->stopThread();
    delete m_pAudioEngine;
    m_pAudioEngine = nullptr;
    delete m_pVideoEngine;
    m_pVideoEngine = nullptr;
    delete m_pSmartDns;
    m_pSmartDns = nullptr;
    if (INimboServiceManager* nimbo = INimboServiceManager::instance()) nimbo->setEngineTarget(nullptr);
    INimboServiceManager::destory();
    m_pEventCallBacker->setZQCallBackEventHandler(nullptr);
    m_pEventCallBacker->setRuntimeInfoNotifier(nullptr);
    LiveEngineEventCallBacker::releaseLiveEngineEventCallBacker();
    m_pEventCallBacker = nullptr;
    if (LiveServiceChannel* channel = LiveServiceChannel::instance()) channel->setSink(nullptr);
    LiveServiceChannel::destory();
}

// ---- sending and raising ----

void LiveEngine::send(IMediaEvent& event) {
    if (ITransEngine* trans = ITransEngine::instance()) trans->call(&event);
}

void LiveEngine::raise(ZQNotification& record) {
    if (ZQNotificationCallBack cb = m_pNotifyCallBack.load()) cb(&record);
}

// ---- lifecycle ----

void LiveEngine::initSDK(uint32_t appId, uint32_t sceneId, ZQDeviceInfo& info) {
    LiveEngineData* data = LiveEngineData::instance();
    data->setAppid(appId);
    data->setSceneId(sceneId);
    data->setAppVer(info.appVersion);
    data->setOsVer(info.osVersion);
    data->setModel(info.machine);

    MutexStackLock lock(m_engineMutex);
    m_appId = appId;
    INimboServiceManager::instance()->startNimboService();
    LiveServiceChannel::instance()->startServiceChannel(appId);

    delete m_pAudioEngine;
    m_pAudioEngine = ILiveEngineAudioEngine::createAudioEngine();
    if (m_pAudioEngine) {
        m_pAudioEngine->enableVad(m_bVadEnabled);
        m_pAudioEngine->setPlayVolumeInterval(m_playVolumeInterval[0], m_playVolumeInterval[1],
                                              m_playVolumeInterval[2]);
        m_pAudioEngine->setCaptureVolumeInterval(m_captureVolumeInterval[0], m_captureVolumeInterval[1],
                                                 m_captureVolumeInterval[2]);
    }
    delete m_pVideoEngine;
    m_pVideoEngine = ILiveEngineVideoEngine::createVideoEngine();

    m_pEventCallBacker->startThread();

    AccountInitData account;
    account.startTick = static_cast<uint32_t>(LiveEngineUtils::getTickCount());
    account.netState = 127;
    account.sdkVersion = kVersionNumber;
    account.osMinorVersion = osMinorVersion(info.osVersion);
    account.deviceVersion = info.deviceName;
    account.deviceModel = info.machine;
    account.deviceId = info.deviceExtra;
    account.osVersion = info.osVersion;
    account.appVersion = info.appVersion;
    account.deviceFlag = info.deviceFlag ? 1 : 0;
    account.smartDns = m_pSmartDns;
    ITransEngine::instance()->startTransEngine(false, account, m_pEventCallBacker);

    if (m_pAudioEngine) m_pAudioEngine->setAudioEngineCallBack(this);
    if (m_pVideoEngine) m_pVideoEngine->setVideoEngineCallBack(this);

    QZQSdkCallTransLiveSetAppInfo appInfo;
    appInfo.appId = appId;
    appInfo.sceneId = sceneId;
    send(appInfo);

    INimboServiceManager* nimbo = INimboServiceManager::instance();
    nimbo->queryNimboConfigs();
    nimbo->setH264SupportMode(1);
    nimbo->setAppCpuSupportMode(0);
    setConfig(302, 1);
    if (m_pVideoEngine) m_pVideoEngine->init();
}

void LiveEngine::deInitSDK() {
    {
        MutexStackLock lock(m_engineMutex);
        INimboServiceManager::instance()->stopNimboService();
        LiveServiceChannel::instance()->stopServiceChannel();
        if (m_pAudioEngine) {
            m_pAudioEngine->stopCapture();
            m_pAudioEngine->stopAudioEngine();
            m_pAudioEngine->setAudioEngineCallBack(nullptr);
        }
        if (m_pVideoEngine) {
            m_pVideoEngine->stopEncodeVideo();
            m_pVideoEngine->stopPreview();
            m_pVideoEngine->stopVideoEngine();
            m_pVideoEngine->setVideoEngineCallBack(nullptr);
        }
    }
    // Without the lock: handlers on the transport's and the callback
    // thread's threads may take it while those threads end.
    if (ITransEngine* trans = ITransEngine::instance()) {
        PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "deInit TransMod");
        trans->stopTransEngine();
    }
    m_pEventCallBacker->stopThread();
    {
        MutexStackLock lock(m_engineMutex);
        delete m_pAudioEngine;
        m_pAudioEngine = nullptr;
        delete m_pVideoEngine;
        m_pVideoEngine = nullptr;
    }
    resetLiveEngine();
}

void LiveEngine::resetLiveEngine() {
    m_commutMode = 0;
    m_playQuality = 0;
    m_bAnchor = false;
    m_bLowLatency = false;
    m_bVideoPublishing = false;
    m_bAudioPublishing = false;
    m_bInterruptMuted = false;
    m_bVadEnabled = false;
    m_bAudioDataIndication = false;
    m_bBrPublishGroup = false;
    m_appId = 0;
    m_lastRuntimeInfoTick = 0;
    m_publishQuality = 0;
    for (int i = 0; i < 3; ++i) m_playVolumeInterval[i] = m_captureVolumeInterval[i] = 0;
    m_audioSourceType = 0;
    m_audioStreamName.clear();
    setVideoStreamName({});
    m_audioCodec = 0;
    m_subscribeStreams.clear();
    m_subscribeGroups.clear();
    {
        MutexStackLock header(m_videoHeaderMutex);
        m_avcSps.clear();
        m_avcPps.clear();
        m_videoSeqHeader.clear();
    }
    m_linkStatus = 0;
    m_publishRealBitrate = 0;
    m_remoteVideoEncodeType = 0;
    m_channelStreamsNotifies.clear();
    m_playBitrate = 0;
    m_linkRtt = 0;
    m_linkLossRate = 0;
}

// ---- small calls ----

void LiveEngine::setNotificationCallBack(ZQNotificationCallBack callback) { m_pNotifyCallBack.store(callback); }

void LiveEngine::setRecordingConfig(const ZQRecordingConfig& /*config*/) {}

void LiveEngine::setChannelProfile(uint32_t profile) {
    QZQSdkCallTransLiveSetChannelProfile e;
    e.channelProfile = profile;
    send(e);
}

void LiveEngine::setAreaType(uint32_t area) {
    MutexStackLock lock(m_engineMutex);
    QZQSdkCallTransLiveSetAreaType e;
    e.areaType = area;
    send(e);
}

void LiveEngine::setSceneId(uint32_t sceneId) {
    MutexStackLock lock(m_engineMutex);
    LiveEngineData::instance()->setSceneId(sceneId);
    INimboServiceManager::instance()->queryNimboConfigs();
    QZQSdkCallTransLiveSetAppInfo e;
    e.appId = m_appId;
    e.sceneId = sceneId;
    send(e);
}

void LiveEngine::setChannelName(const std::string& name) {
    MutexStackLock lock(m_engineMutex);
    LiveEngineData::instance()->setChannelName(name);
    QZQSdkCallTransLiveSetChannelName e;
    e.channelName = name;
    send(e);
}

void LiveEngine::updateToken(const std::string& token, const std::string& extra) {
    MutexStackLock lock(m_engineMutex);
    QZQSdkCallTransLiveUpdateToken e;
    e.token = token;
    e.extra = extra;
    send(e);
}

void LiveEngine::setVoiceOnlySdk(bool voiceOnly) {
    MutexStackLock lock(m_engineMutex);
    if (ITransEngine* trans = ITransEngine::instance()) trans->setVoiceOnlySdk(voiceOnly);
}

void LiveEngine::setUserRole(int32_t role) {
    MutexStackLock lock(m_engineMutex);
    const bool anchor = role == 1;
    if (anchor != m_bAnchor) {
        PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "user role change, bAnchor:%hhu->%hhu, stop all play streams",
                static_cast<unsigned char>(m_bAnchor.load()), static_cast<unsigned char>(anchor));
        stopAllPlayStreams();
        m_subscribeStreams.clear();
        m_subscribeGroups.clear();
        sendSubscribeStream();
        m_bAnchor = anchor;
    }
    QZQSdkCallTransLiveSwitchAnchorSys e;
    e.isAnchor = anchor;
    send(e);
}

void LiveEngine::stopAllPlayStreams() {
    for (const auto& [appId, streams] : m_subscribeStreams) {
        for (const QTransLiveStreamInfo& s : streams) {
            if (LiveEngineUtils::getMapValue(s.config, kStreamAttrMediaKind, 0) != kStreamMediaVideo) continue;
            if (m_pVideoEngine) {
                const std::string key = YStreamInfo::packStreamKey(s.streamName, appId, 0);
                m_pVideoEngine->stopPlarIvoduStream(key.c_str());
            }
            PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "stopPlayStreams video");
        }
    }
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "stopAllPlayStreams %u", static_cast<uint32_t>(m_subscribeStreams.size()));
}

void LiveEngine::sendSubscribeStream() {
    QZQSdkCallTransLiveSetSubscribeInfo e;
    if (m_bAnchor) {
        e.anchorStreams = m_subscribeStreams;
        e.anchorGroups = m_subscribeGroups;
    } else {
        e.audienceStreams = m_subscribeStreams;
        e.audienceGroups = m_subscribeGroups;
    }
    send(e);
}

void LiveEngine::setPlayVolumeInterval(int32_t interval, int32_t smooth, int32_t count) {
    m_playVolumeInterval[0] = interval;
    m_playVolumeInterval[1] = smooth;
    m_playVolumeInterval[2] = count;
    if (m_pAudioEngine) m_pAudioEngine->setPlayVolumeInterval(interval, smooth, count);
}

void LiveEngine::setCaptureVolumeInterval(int32_t interval, int32_t smooth, int32_t count) {
    m_captureVolumeInterval[0] = interval;
    m_captureVolumeInterval[1] = smooth;
    m_captureVolumeInterval[2] = count;
    if (m_pAudioEngine) m_pAudioEngine->setCaptureVolumeInterval(interval, smooth, count);
}

void LiveEngine::enableLowLatency(bool enable) {
    MutexStackLock lock(m_engineMutex);
    if (enable != m_bLowLatency) {
        PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "change lowlatency, %hhu->%hhu",
                static_cast<unsigned char>(m_bLowLatency.load()), static_cast<unsigned char>(enable));
    }
    m_bLowLatency = enable;
    setConfig(344, enable);
    setConfig(307, enable);
}

void LiveEngine::setConfig(uint32_t key, uint32_t value) {
    QZQSdkCallTransSetAppConfig e;
    e.configKey = key;
    e.configValue = value;
    send(e);
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "setConfig key:%u value:%u", key, value);
}

void LiveEngine::setNimboConfig(int32_t kind, std::map<uint32_t, uint32_t>& items) {
    MutexStackLock lock(m_engineMutex);
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "set nimbo config items, type: %u count: %u", static_cast<uint32_t>(kind),
            static_cast<uint32_t>(items.size()));
    QZQSdkCallTransLiveSetNimboConfig e;
    e.configType = static_cast<uint32_t>(kind);
    e.configs = items;
    send(e);
}

void LiveEngine::switchMute(int32_t kind, bool mute) {
    MutexStackLock lock(m_engineMutex);
    if (kind == 1) {
        PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "audio device interruption switch mute state: %u->%u",
                static_cast<uint32_t>(m_bInterruptMuted), static_cast<uint32_t>(mute));
        m_bInterruptMuted = mute;
    }
    QZQSdkCallTransSwitchMute e;
    e.reason = kind;
    e.mute = mute;
    send(e);
}

void LiveEngine::setHttpsResponse(const std::string& url, const std::string& content, uint32_t httpStatus,
                                  int32_t errorCode, uint32_t target) {
    MutexStackLock lock(m_engineMutex);
    QZQSdkCallTransLiveSetHttpsResponse e;
    e.reqUrl = url;
    e.response = content;
    e.statusCode = httpStatus;
    e.errCode = errorCode;
    e.target = target;
    send(e);
}

void LiveEngine::notifyNetworkState(uint32_t state) {
    MutexStackLock lock(m_engineMutex);
    ITransEngine* trans = ITransEngine::instance();
    if (!trans) return;
    const uint32_t old = trans->getNetState();
    if (state == old) return;
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "onNetStateChanged %u->%u", old, state);
    trans->setNetState(state);
    QZQSdkCallTransNetworkStateChange e;
    e.netState = state;
    send(e);
    ZQNotificationStatus record(kZQNotifyNetworkStateChanged);
    record.status = state;
    raise(record);
}

void LiveEngine::appEnterForeground() {
    MutexStackLock lock(m_engineMutex);
    if (m_pVideoEngine) m_pVideoEngine->stopAndRecoverVideoEncode(false);
    QZQSdkCallTransAppBackground e;
    e.inBackground = false;
    send(e);
}

void LiveEngine::appEnterBackground() {
    MutexStackLock lock(m_engineMutex);
    if (m_pVideoEngine) m_pVideoEngine->stopAndRecoverVideoEncode(true);
    QZQSdkCallTransAppBackground e;
    e.inBackground = true;
    send(e);
}

// ---- joining and leaving ----

void LiveEngine::startMediaSession() {
    INimboServiceManager::instance()->queryNimboConfigs();
    if (m_pAudioEngine) m_pAudioEngine->startAudioEngine();
    if (m_pVideoEngine) m_pVideoEngine->startVideoEngine();
    m_pEventCallBacker->active();
}

void LiveEngine::joinMedia(uint32_t uid, uint32_t sid, uint32_t subSid) {
    MutexStackLock lock(m_engineMutex);
    LiveEngineData::instance()->setUid(LiveEngineUtils::uint2string(uid));
    LiveEngineData::instance()->setChannelId(subSid);
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "joinMedia, uid=%u", uid);
    startMediaSession();
    if (ITransEngine* trans = ITransEngine::instance()) {
        trans->setUid(uid);
        trans->setUseStringUid(false);
        trans->setSid(sid);
        trans->setSubSid(subSid);
    }
    QZQSdkCallTransNofiyJoinMeidaStatus e;
    e.joined = true;
    send(e);
}

void LiveEngine::joinMedia(const std::string& uid, uint32_t /*sid*/, uint32_t subSid) {
    MutexStackLock lock(m_engineMutex);
    LiveEngineData::instance()->setUid(uid);
    LiveEngineData::instance()->setChannelId(subSid);
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "joinMedia, uid=%s", uid.c_str());
    startMediaSession();
    if (ITransEngine* trans = ITransEngine::instance()) {
        trans->setUid(uid);
        trans->setUseStringUid(true);
        trans->setSubSid(subSid);
    }
    QZQSdkCallTransNofiyJoinMeidaStatus e;
    e.joined = true;
    send(e);
}

void LiveEngine::leaveMedia() {
    MutexStackLock lock(m_engineMutex);
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "leaveMedia, stop all publishing and playing streams");
    LiveServiceChannel::instance()->unSubscribeAllBroadcast();
    if (m_pAudioEngine) m_pAudioEngine->stopAudioEngine();
    if (m_pVideoEngine) m_pVideoEngine->stopVideoEngine();
    m_pEventCallBacker->deActive();
    if (!m_audioStreamName.empty()) stopPublishAudio();
    if (!m_videoStreamName.empty()) stopPublishVideo();
    if (!m_subscribeStreams.empty() || !m_subscribeGroups.empty()) {
        m_subscribeStreams.clear();
        m_subscribeGroups.clear();
        sendSubscribeStream();
    }
    QZQSdkCallTransNofiyJoinMeidaStatus e;
    e.joined = false;
    send(e);
}

void LiveEngine::joinChannel(const std::string& channelId, const std::string& uid, bool is32Bit, uint32_t userRole) {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "joinChannel, channelId=%s uid=%s is32Bit=%hhu", channelId.c_str(),
            uid.c_str(), static_cast<unsigned char>(is32Bit));
    const uint32_t sid = static_cast<uint32_t>(std::strtoul(channelId.c_str(), nullptr, 10));
    setVoiceOnlySdk(false);
    LiveServiceChannel::instance()->subscribeBroadcast(channelId, uid);
    setUserRole(static_cast<int32_t>(userRole));
    if (is32Bit) {
        joinMedia(static_cast<uint32_t>(std::strtoul(uid.c_str(), nullptr, 10)), sid, sid);
    } else {
        joinMedia(uid, sid, sid);
    }
    QZQSdkCallTransLiveJoinChannel e;
    e.join = true;
    e.channelId = channelId;
    send(e);
}

void LiveEngine::leaveChannel() {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "leaveChannel");
    if (!m_bAnchor) {
        QZQSdkCallTransLiveJoinChannel e;
        e.join = false;
        send(e);
    }
    leaveMedia();
    m_playQuality = 0;
    m_playBitrate = 0;
    m_publishQuality = 0;
    m_linkRtt = 0;
    m_linkLossRate = 0;
}

// ---- the audio engine's data paths ----

int32_t LiveEngine::onAudioEncodedData(const uint8_t* data, uint32_t length, uint32_t codecId, uint32_t ssrc,
                                       uint32_t tick, uint32_t captureTimestamp, bool notSilent, uint32_t bitRate) {
    if (!m_bAudioPublishing) {
        PlatLog(LOG_WARN, LOG_MODULE_SDK, kTag, "publish audio is stoped");
        return 0;
    }
    const uint32_t count = m_encodedAudioCount.fetch_add(1);
    const uint32_t now = static_cast<uint32_t>(LiveEngineUtils::getTickCount());
    if (count % 250 == 0) {
        PlatLog(LOG_DEBUG, LOG_MODULE_SDK, kTag,
                "onAudioEncodedData: ets=%u, cts=%u, len=%u, codec=%u, active=%hhu, bitrate=%u, count=%u, now=%u", tick,
                captureTimestamp, length, codecId, static_cast<unsigned char>(notSilent), bitRate, count, now);
    }
    QZQSdkCallTransUploadAudioData e;
    e.data = data;
    e.codecType = codecId;
    e.ssrc = ssrc;
    e.length = length;
    e.encodeTick = now;
    e.captureStamp = captureTimestamp;
    e.active = notSilent;
    e.bitrate = bitRate;
    send(e);
    return 0;
}

int32_t LiveEngine::onPullAudioFrameToFillPlayBuffer(AVframe* frame, bool forcePull, bool& accelerate,
                                                     double accelerateMs, double playDelayMs, uint32_t uid) {
    if (m_bInterruptMuted) {
        switchMute(1, false);
        PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "AudioPullInterrupt unmute in onPullAudioFrameToFillPlayBuffer");
    }
    QZQSdkCallTransPullOneAudioFrame e;
    e.pullFlag = forcePull;
    e.uid = uid;
    e.pullParam = static_cast<uint32_t>(playDelayMs);
    e.accelerateDoneMs = accelerateMs;
    e.frame = frame;
    send(e);
    if (frame && frame->mediaKind == 1 && m_bAudioDataIndication) {
        ZQNotificationAudioPlayData r;
        r.uid = uid;
        r.duration = frame->frameUnits;
        r.cpt = frame->captureStamp;
        r.pts = frame->captureStamp;
        r.codec = frame->dataSize >= 2 ? (static_cast<uint32_t>(frame->data[0]) << 8 | frame->data[1]) : 0;
        r.length = frame->dataSize;
        r.data = frame->data;
        raise(r);
    }
    accelerate = e.accelerate;
    return 0;
}

int32_t LiveEngine::onAudioCaptureVolume(uint32_t volume, uint32_t captureTimestamp, uint32_t pcmVolume) {
    ZQNotificationCaptureVolume r;
    r.volume = volume;
    r.pts = captureTimestamp;
    r.micVolume = pcmVolume;
    raise(r);
    QZQSdkCallTransCalcVolume e;
    e.volume = volume;
    send(e);
    return 0;
}

int32_t LiveEngine::onAudioPlayVolume(std::map<uint32_t, ZQVolumeInfo>& volumes) {
    ZQNotificationPlayVolume r;
    r.volumes = volumes;
    raise(r);
    return 0;
}
