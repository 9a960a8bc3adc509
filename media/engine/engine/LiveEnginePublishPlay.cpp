// Publishing (both styles) and playing with the subscription lists of the
// media engine.
#include <cstdlib>

#include "media/audio/audio_engine/core/AudioEngine.h"
#include "media/engine/base/LiveEngineUtils.h"
#include "media/engine/base/PlatLog.h"
#include "media/engine/engine/LiveEngine.h"
#include "media/engine/engine/LiveEngineSmartDns.h"
#include "media/engine/nimbo/INimboServiceManager.h"
#include "media/transport/engine/ITransEngine.h"

namespace {

constexpr const char* kTag = "ysdk$$";

uint32_t localUid() {
    ITransEngine* t = ITransEngine::instance();
    return t ? t->getUid() : 0;
}

// The local user's identity in stream names: the text uid when there is
// one, else the numeric uid in decimal.
std::string localIdentity() {
    ITransEngine* t = ITransEngine::instance();
    if (!t) return "0";
    const std::string text = t->getStringUid();
    return text.empty() ? LiveEngineUtils::uint2string(t->getUid()) : text;
}

std::map<uint32_t, uint32_t> videoAttributes(const YPublishVideoConfig& v) {
    return {{kStreamAttrUid, localUid()},
            {kStreamAttrMediaKind, kStreamMediaVideo},
            {kStreamAttrCodec, static_cast<uint32_t>(v.encodeType)},
            {kStreamAttrBitrate, v.encodeMaxBitrate},
            {kStreamAttrFrameRate, v.encodeFrameRate},
            {kStreamAttrWidth, v.encodeResolutionWidth},
            {kStreamAttrHeight, v.encodeResolutionHeight}};
}

}  // namespace

// ---- publishing ----

void LiveEngine::audioSettingsFor(const YPublishAudioConfig& audio, YAudioCodecConfig& codec,
                                  YAudioPreProcConfig& preproc, uint32_t& engineMode) {
    codec = YAudioCodecConfig();
    preproc = YAudioPreProcConfig();
    engineMode = 0;
    if (!m_pAudioEngine) return;
    if (audio.bUseAudioProfile) {
        m_commutMode = static_cast<uint32_t>(audio.commutMode);
        m_pAudioEngine->convertAudioProfileToConf(audio.channelProfile, audio.audioProfile, audio.commutMode,
                                                  audio.scenarioMode, codec, preproc, engineMode);
    } else {
        uint32_t second = 0, third = 0, fourth = 0;
        m_pAudioEngine->convertPublishAudioModeToConfigInfo(audio.mode, codec.codecId, second, third, fourth,
                                                            engineMode);
        m_pAudioEngine->getAudioPreproProfileDefaultConf(audio.channelProfile, preproc);
    }
}

uint32_t LiveEngine::startAudioCapture(const YAudioCodecConfig& codec, const YAudioPreProcConfig& preproc,
                                       uint32_t engineMode) {
    if (!m_pAudioEngine) return kErrorNoAudioEngine;
    // The capture's own answer is the publish's: every caller attaches a
    // source (the default microphone when none) before it publishes.
    return static_cast<uint32_t>(m_pAudioEngine->startCapture(codec, preproc, engineMode));
}

uint32_t LiveEngine::startPublishAudio(std::string& streamName, std::set<std::string>& groups,
                                       YPublishAudioConfig& audio) {
    MutexStackLock lock(m_engineMutex);
    if (m_bAudioPublishing) {
        PlatLog(LOG_DEBUG, LOG_MODULE_SDK, kTag, "publish audio is started, streamName=%s", m_audioStreamName.c_str());
        return 0;
    }
    YAudioCodecConfig codec;
    YAudioPreProcConfig preproc;
    uint32_t engineMode = 0;
    audioSettingsFor(audio, codec, preproc, engineMode);
    const uint32_t result = startAudioCapture(codec, preproc, engineMode);
    if (result != 0) {
        PlatLog(LOG_ERROR, LOG_MODULE_SDK, kTag, "start capture err, %d", static_cast<int32_t>(result));
        return result;
    }
    m_bAudioPublishing = true;
    setConfig(105, codec.codecId);
    setConfig(106, engineMode);
    QZQSdkCallTransLiveStartAudioPublish e;
    e.appId = m_appId;
    e.streamName = streamName;
    e.publishAsStreamName = groups.empty() || audio.bPubToGroupAndName;
    e.groups = std::move(groups);
    groups.clear();
    e.configs = {
        {kStreamAttrUid, localUid()}, {kStreamAttrMediaKind, kStreamMediaAudio}, {kStreamAttrCodec, codec.codecId}};
    send(e);
    m_audioStreamName = streamName;
    QZQSdkCallOnMediaStatus status;
    status.isAudio = true;
    status.isStart = true;
    send(status);
    // The source chosen before the publish holds for it: a source without
    // the packer (10) stops the packer the capture has just started.
    if (m_audioSourceType != -1) setAudioSourceType(m_audioSourceType);
    return 0;
}

uint32_t LiveEngine::stopPublishAudio() {
    MutexStackLock lock(m_engineMutex);
    if (!m_bAudioPublishing) {
        PlatLog(LOG_DEBUG, LOG_MODULE_SDK, kTag, "publish audio is stoped");
        return 0;
    }
    m_bAudioPublishing = false;
    if (m_pAudioEngine) m_pAudioEngine->stopCapture();
    QZQSdkCallTransLiveStopAudioPublish e;
    e.appId = m_appId;
    e.streamName = m_audioStreamName;
    send(e);
    m_audioStreamName.clear();
    if (m_pAudioEngine) m_pAudioEngine->resetAudioEngineMode();
    QZQSdkCallOnMediaStatus status;
    status.isAudio = true;
    status.isStart = false;
    send(status);
    return 0;
}

void LiveEngine::pushVideoSettings(const YPublishVideoConfig& video, bool withMode) {
    setConfig(312, video.encodeBitrate);
    setConfig(311, video.encodeMaxBitrate);
    setConfig(313, video.encodeMaxBitrate);
    if (withMode) setConfig(314, 1);
}

uint32_t LiveEngine::startPublishVideo(std::string& streamName, std::set<std::string>& groups,
                                       YPublishVideoConfig& video) {
    return startVideoPublish(streamName, groups, video, true);
}

uint32_t LiveEngine::startVideoPublish(std::string& streamName, std::set<std::string>& groups,
                                       YPublishVideoConfig& video, bool forgetQuality) {
    MutexStackLock lock(m_engineMutex);
    if (m_bVideoPublishing) {
        PlatLog(LOG_DEBUG, LOG_MODULE_SDK, kTag, "publish video is started, streamName=%s", m_videoStreamName.c_str());
        return 0;
    }
    m_bVideoPublishing = true;
    if (forgetQuality) m_publishQuality = 0;
    {
        MutexStackLock header(m_videoHeaderMutex);
        m_videoSeqHeader.clear();
    }
    if (m_pVideoEngine) m_pVideoEngine->startEncodeVideo(video, m_bLowLatency);
    pushVideoSettings(video, true);
    QZQSdkCallTransLiveStartVideoPublish e;
    e.appId = m_appId;
    e.streamName = streamName;
    e.publishAsStreamName = groups.empty() || video.bPubToGroupAndName;
    e.groups = std::move(groups);
    groups.clear();
    e.configs = videoAttributes(video);
    send(e);
    setVideoStreamName(streamName);
    QZQSdkCallOnMediaStatus status;
    status.isAudio = false;
    status.isStart = true;
    send(status);
    return 0;
}

void LiveEngine::setVideoStreamName(const std::string& name) {
    MutexStackLock lock(m_videoStreamNameMutex);
    m_videoStreamName = name;
}

uint32_t LiveEngine::stopPublishVideo() {
    MutexStackLock lock(m_engineMutex);
    if (!m_bVideoPublishing) {
        PlatLog(LOG_DEBUG, LOG_MODULE_SDK, kTag, "publish video is stoped");
        return 0;
    }
    m_bVideoPublishing = false;
    {
        MutexStackLock extra(m_extraInfoMutex);
        m_bExtraInfoDirty = false;
        m_videoExtraInfo.clear();
        m_mixVideoExtraInfo.clear();
    }
    {
        // The parameter sets go with the header: kept, a new publish's first
        // PPS or SPS would build a record from the other of the last publish.
        MutexStackLock header(m_videoHeaderMutex);
        m_avcSps.clear();
        m_avcPps.clear();
        m_videoSeqHeader.clear();
    }
    if (m_pVideoEngine) m_pVideoEngine->stopEncodeVideo();
    QZQSdkCallTransLiveStopVideoPublish e;
    e.appId = m_appId;
    e.streamName = m_videoStreamName;
    send(e);
    setVideoStreamName({});
    QZQSdkCallOnMediaStatus status;
    status.isAudio = false;
    status.isStart = false;
    send(status);
    return 0;
}

void LiveEngine::fillChannelPublish(QZQSdkCallTransLiveStartPublish& e, const std::string& channelId,
                                    const YPublishVideoConfig& video, const YPublishLayoutConfig& layout) {
    e.appid = m_appId;
    e.channelid = channelId;
    e.userInfos.channelId = channelId;
    e.userInfos.owner = layout.owner ? 1 : 0;
    e.userInfos.uniq = layout.uniq ? 1 : 0;
    e.userInfos.micNo = layout.micNo;
    e.userInfos.layoutX = layout.layoutx;
    e.userInfos.layoutY = layout.layouty;
    e.userInfos.layoutW = layout.layoutw;
    e.userInfos.layoutH = layout.layouth;
    e.userInfos.globalW = layout.globalw;
    e.userInfos.globalH = layout.globalh;
    e.version = layout.version;
    e.m_speakers = layout.speakers;
    INimboServiceManager* nimbo = INimboServiceManager::instance();
    const int32_t transcoding = nimbo ? nimbo->getVideoEncodeTranscoding(static_cast<int32_t>(video.playType),
                                                                         static_cast<int32_t>(video.publishMode))
                                      : 0;
    e.userInfos.quality = static_cast<uint32_t>(transcoding);
}

uint32_t LiveEngine::startPublish(std::string& channelId, YPublishVideoConfig& video, YPublishLayoutConfig& layout,
                                  YPublishAudioConfig& audio) {
    // No lock of its own: the calls it makes take the engine lock.
    QZQSdkCallTransLiveStartPublish e;
    bool done = false;
    if (video.encodeResolutionHeight && video.encodeResolutionWidth && video.encodeBitrate && video.encodeFrameRate) {
        const std::string name = "v_" + localIdentity() + "_" + channelId + "_0_0";
        e.m_streams[name] = videoAttributes(video);
        if (m_bVideoPublishing) {
            PlatLog(LOG_DEBUG, LOG_MODULE_SDK, kTag, "publish video is started, streamName=%s",
                    m_videoStreamName.c_str());
        } else {
            std::string streamName = name;
            std::set<std::string> none;
            // The quality measured on the channel's link stays until the
            // channel is left.
            startVideoPublish(streamName, none, video, false);
        }
        done = true;
    }
    if (audio.mode != 0) {
        YAudioCodecConfig codec;
        YAudioPreProcConfig preproc;
        uint32_t engineMode = 0;
        audioSettingsFor(audio, codec, preproc, engineMode);
        const std::string name = "a_" + localIdentity() + "_" + channelId + "_0_0";
        const uint32_t kbps = m_pAudioEngine ? m_pAudioEngine->getAudioFrameBitRate(codec.codecId) / 1000 : 0;
        e.m_streams[name] = {{kStreamAttrUid, localUid()},
                             {kStreamAttrMediaKind, kStreamMediaAudio},
                             {kStreamAttrBitrate, kbps},
                             {kStreamAttrCodec, codec.codecId}};
        if (m_bAudioPublishing) {
            PlatLog(LOG_DEBUG, LOG_MODULE_SDK, kTag, "publish audio is started, streamName=%s",
                    m_audioStreamName.c_str());
        } else {
            const uint32_t result = startAudioCapture(codec, preproc, engineMode);
            // The channel's audio is the microphone's: the packer runs.
            setAudioSourceType(0);
            if (result != 0) {
                // The video part, when started above, stays published: its
                // start has been announced on its own.
                PlatLog(LOG_ERROR, LOG_MODULE_SDK, kTag, "start capture err, %d", static_cast<int32_t>(result));
                return result;
            }
            m_bAudioPublishing = true;
            setConfig(105, codec.codecId);
            setConfig(106, engineMode);
            m_audioStreamName = name;
            m_audioCodec = codec.codecId;
            const std::string group = m_bBrPublishGroup ? "g_" + channelId : std::string();
            QZQSdkCallTransLiveStartAudioPublish a;
            a.appId = m_appId;
            a.streamName = name;
            a.publishAsStreamName = true;
            if (!group.empty()) a.groups.insert(group);
            a.configs = {{kStreamAttrUid, localUid()},
                         {kStreamAttrMediaKind, kStreamMediaAudio},
                         {kStreamAttrCodec, m_audioCodec}};
            send(a);
            QZQSdkCallOnMediaStatus status;
            status.isAudio = true;
            status.isStart = true;
            send(status);
            PlatLog(LOG_DEBUG, LOG_MODULE_SDK, kTag, "start publish audio, streamName=%s, [tbg]groupName=%s",
                    name.c_str(), group.c_str());
        }
        done = true;
    }
    if (done) {
        if (ITransEngine* t = ITransEngine::instance())
            t->setSid(static_cast<uint32_t>(std::strtoul(channelId.c_str(), nullptr, 10)));
        fillChannelPublish(e, channelId, video, layout);
        send(e);
    }
    return 0;
}

uint32_t LiveEngine::updatePublish(std::string& channelId, YPublishVideoConfig& video, YPublishLayoutConfig& layout,
                                   YPublishAudioConfig& audio) {
    QZQSdkCallTransLiveStartPublish e;
    bool applied = false;
    if (m_bVideoPublishing && video.encodeResolutionWidth && video.encodeResolutionHeight) {
        e.m_streams[m_videoStreamName] = videoAttributes(video);
        updatePublishVideoConfig(video);
        pushVideoSettings(video, false);
        applied = true;
    }
    if (m_bAudioPublishing && audio.bUseAudioProfile && audio.mode > 0) {
        const uint32_t kbps = m_pAudioEngine ? m_pAudioEngine->getAudioFrameBitRate(m_audioCodec) / 1000 : 0;
        e.m_streams[m_audioStreamName] = {{kStreamAttrUid, localUid()},
                                          {kStreamAttrMediaKind, kStreamMediaAudio},
                                          {kStreamAttrBitrate, kbps},
                                          {kStreamAttrCodec, m_audioCodec}};
        applied = true;
    }
    if (!applied) return 0;
    fillChannelPublish(e, channelId, video, layout);
    send(e);
    PlatLog(LOG_DEBUG, LOG_MODULE_SDK, kTag, "updatePublish");
    return 0;
}

uint32_t LiveEngine::stopPublish(std::string& channelId) {
    if (!m_bVideoPublishing && !m_bAudioPublishing) return 0;
    QZQSdkCallTransLiveStopPublish e;
    e.appId = m_appId;
    e.channelId = channelId;
    if (!m_videoStreamName.empty()) e.streamNames.insert(m_videoStreamName);
    if (!m_audioStreamName.empty()) e.streamNames.insert(m_audioStreamName);
    send(e);
    PlatLog(LOG_DEBUG, LOG_MODULE_SDK, kTag, "stop publish to stream mgr audio: %s, video: %s",
            m_audioStreamName.c_str(), m_videoStreamName.c_str());
    stopPublishVideo();
    stopPublishAudio();
    return 0;
}

uint32_t LiveEngine::updatePublishVideoConfig(YPublishVideoConfig& video) {
    MutexStackLock lock(m_engineMutex);
    const uint32_t result = m_pVideoEngine ? m_pVideoEngine->updatePublishVideoConfig(video, m_bLowLatency) : 0;
    if (m_bVideoPublishing) updateVideoTransParams(video);
    return result;
}

void LiveEngine::updateVideoTransParams(YPublishVideoConfig& video) {
    setConfig(311, video.encodeMaxBitrate);
    setConfig(312, video.encodeBitrate);
    setConfig(313, video.encodeMaxBitrate);
    setConfig(314, 1);
    QZQSdkCallTransLiveSetPublishConfig e;
    e.appId = m_appId;
    e.streamName = m_videoStreamName;
    e.configs = videoAttributes(video);
    send(e);
}

void LiveEngine::updatePublishStreamUrl(std::set<std::string>& urls) {
    QZQSdkCallTransUpdatePublishStreamUrl e;
    e.srcUrls = urls;
    send(e);
}

int32_t LiveEngine::startPreview(void* view, uint32_t playType, uint32_t publishMode) {
    MutexStackLock lock(m_engineMutex);
    return m_pVideoEngine ? m_pVideoEngine->startPreview(view, playType, publishMode) : -1;
}

int32_t LiveEngine::stopPreview() { return m_pVideoEngine ? m_pVideoEngine->stopPreview() : -1; }

int32_t LiveEngine::setPreviewRenderMode(uint32_t mode) {
    if (m_pVideoEngine) m_pVideoEngine->setPreviewRenderMode(mode);
    return 0;
}

int32_t LiveEngine::startCapture() {
    MutexStackLock lock(m_engineMutex);
    return m_pVideoEngine ? m_pVideoEngine->startCapture() : -1;
}

int32_t LiveEngine::stopCapture() { return m_pVideoEngine ? m_pVideoEngine->stopCapture() : -1; }

void LiveEngine::attachAudioCapture(void* capture, void (*release)(void*)) {
    MutexStackLock lock(m_engineMutex);
    if (m_pAudioEngine) {
        m_pAudioEngine->attachCapture(capture, release);
    } else if (release) {
        release(capture);
    }
}

// ---- playing ----

uint32_t LiveEngine::startPlayStreams(std::set<YStreamInfo>& streams, std::set<YGroupInfo>& groups) {
    MutexStackLock lock(m_engineMutex);
    for (const YStreamInfo& s : streams) {
        QTransLiveStreamInfo entry;
        entry.streamName = s.streamName;
        entry.config = {{kStreamAttrUid, s.uid},
                        {kStreamAttrMediaKind, s.bVideo ? kStreamMediaVideo : kStreamMediaAudio},
                        {kStreamAttrLineSeq, s.lineSeq}};
        const bool added = m_subscribeStreams[s.appId].insert(entry).second;
        if (added && s.bVideo && m_pVideoEngine) {
            const std::string key = YStreamInfo::packStreamKey(s.streamName, s.appId, 0);
            m_pVideoEngine->startPlarIvoduStream(key.c_str(), s.toView, s.scaleMode);
        }
    }
    for (const YGroupInfo& g : groups) {
        QTransLiveGroupInfo entry;
        entry.loginGroup = g.groupName;
        m_subscribeGroups[g.appId].insert(entry);
    }
    setConfig(333, 1);
    setConfig(101, 2000);
    setConfig(201, 2000);
    m_playQuality = 0;
    m_playBitrate = 0;
    sendSubscribeStream();
    PlatLog(LOG_DEBUG, LOG_MODULE_SDK, kTag, "startPlayStreams count %u",
            static_cast<uint32_t>(m_subscribeStreams.size()));
    return 0;
}

uint32_t LiveEngine::stopPlayStreams(std::set<YStreamInfo>& streams, std::set<YGroupInfo>& groups) {
    MutexStackLock lock(m_engineMutex);
    for (const YStreamInfo& s : streams) {
        auto& set = m_subscribeStreams[s.appId];
        QTransLiveStreamInfo probe;
        probe.streamName = s.streamName;
        const auto it = set.find(probe);
        if (it != set.end()) {
            if (s.bVideo && m_pVideoEngine) {
                const std::string key = YStreamInfo::packStreamKey(s.streamName, s.appId, 0);
                m_pVideoEngine->stopPlarIvoduStream(key.c_str());
            }
            set.erase(it);
        }
        if (set.empty()) m_subscribeStreams.erase(s.appId);
    }
    for (const YGroupInfo& g : groups) {
        auto& set = m_subscribeGroups[g.appId];
        QTransLiveGroupInfo probe;
        probe.loginGroup = g.groupName;
        set.erase(probe);
        if (set.empty()) m_subscribeGroups.erase(g.appId);
    }
    sendSubscribeStream();
    PlatLog(LOG_DEBUG, LOG_MODULE_SDK, kTag, "stopPlayStreams count %u",
            static_cast<uint32_t>(m_subscribeStreams.size()));
    return 0;
}

bool LiveEngine::enableMuteStream(YStreamInfo& stream, bool mute) {
    MutexStackLock lock(m_engineMutex);
    QZQSdkCallTransSwitchMuteByUid e;
    e.uid = stream.uid;
    e.mute = mute;
    send(e);
    return true;
}

bool LiveEngine::enableMuteStringUid(bool mute, std::string& uid) {
    MutexStackLock lock(m_engineMutex);
    QZQSdkCallTransSwitchMuteByStrUid e;
    e.mute = mute;
    e.strUid = uid;
    send(e);
    return true;
}

bool LiveEngine::enableMuteAllLiveAudio(bool mute) {
    QPlayerCallTransMuteLiveAudio e;
    e.mute = mute;
    send(e);
    return true;
}

bool LiveEngine::enableHardwareDecoder(bool enable, uint32_t codecKind) {
    if (codecKind == 1) setConfig(302, enable);
    if (codecKind == 2) setConfig(316, enable);
    return true;
}

bool LiveEngine::enableAudioDataIndication(bool enable) {
    m_bAudioDataIndication = enable;
    return true;
}

void LiveEngine::enableCapturePcmDataCallBack(bool enable, int32_t sampleRate, int32_t channels) {
    if (m_pAudioEngine) m_pAudioEngine->enableCapturePcmDataCallBack(enable, sampleRate, channels);
}

void LiveEngine::enableRenderPcmDataCallBack(bool enable, int32_t sampleRate, int32_t channels) {
    if (m_pAudioEngine) m_pAudioEngine->enableRenderPcmDataCallBack(enable, sampleRate, channels);
}

bool LiveEngine::setMicVolume(uint32_t volume) {
    MutexStackLock lock(m_engineMutex);
    return m_pAudioEngine && m_pAudioEngine->setMicVolume(volume);
}

uint32_t LiveEngine::enableVad(bool enable) {
    MutexStackLock lock(m_engineMutex);
    if (enable == m_bVadEnabled) return 0;
    m_bVadEnabled = enable;
    if (!m_pAudioEngine) return 0xFFFFFFFFu;
    return m_pAudioEngine->enableVad(enable) ? 1 : 0;
}

void LiveEngine::enableInEarMonitor(bool enable) {
    MutexStackLock lock(m_engineMutex);
    if (m_pAudioEngine) m_pAudioEngine->enableInEarMonitor(enable);
}

void LiveEngine::stopAudioCapture() {
    MutexStackLock lock(m_engineMutex);
    if (m_pAudioEngine) m_pAudioEngine->stopCapture();
}

bool LiveEngine::setPlayVolume(YStreamInfo& stream, uint32_t volume) {
    MutexStackLock lock(m_engineMutex);
    if (!m_pAudioEngine) return false;
    const std::string key = YStreamInfo::packStreamKey(stream.streamName, stream.appId, 0);
    return m_pAudioEngine->setPlayVolume(key.c_str(), stream.uid, volume);
}

bool LiveEngine::setRemoteUidVoicePosition(YStreamInfo& stream, int32_t azimuth, int32_t gain) {
    MutexStackLock lock(m_engineMutex);
    if (!m_pAudioEngine) return false;
    const std::string key = YStreamInfo::packStreamKey(stream.streamName, stream.appId, 0);
    return m_pAudioEngine->setRemoteUidVoicePosition(key.c_str(), stream.uid, azimuth, gain);
}

bool LiveEngine::setSpeakerVolume(uint32_t volume) {
    MutexStackLock lock(m_engineMutex);
    return m_pAudioEngine && m_pAudioEngine->setSpeakerVolume(volume);
}

void LiveEngine::enableLoudSpeaker(bool enable) {
    MutexStackLock lock(m_engineMutex);
    if (m_pAudioEngine) m_pAudioEngine->enableLoudSpeaker(enable);
}

bool LiveEngine::getLoudSpeakerEnabled() {
    MutexStackLock lock(m_engineMutex);
    return m_pAudioEngine && m_pAudioEngine->getLoudSpeakerEnabled();
}

void LiveEngine::enableVoicePosition(bool enable) {
    if (m_pAudioEngine) m_pAudioEngine->enableVoicePosition(enable);
}

void LiveEngine::enableDebugLoopDelay(bool enable) {
    if (m_pAudioEngine) m_pAudioEngine->enableDebugLoopDelay(enable);
}

void LiveEngine::enableAudioPlaySpectrum(bool enable) {
    if (m_pAudioEngine) m_pAudioEngine->EnableRenderSpectrum(enable);
}

void LiveEngine::setAudioPlaySpectrumInfo(uint32_t length, uint32_t intervalMs) {
    if (!m_pAudioEngine) return;
    m_pAudioEngine->SetRenderSpectrumLen(length);
    m_pAudioEngine->SetRenderSpectrumUpdateIntervalMS(intervalMs);
}

void LiveEngine::setPlayerMixerCompValue(int32_t ms) {
    if (m_pAudioEngine) m_pAudioEngine->setPlayerMixerCompValue(ms);
}

void LiveEngine::setAudioSourceType(int32_t type) {
    MutexStackLock lock(m_engineMutex);
    m_audioSourceType = type;
    if (!m_pAudioEngine) return;
    if (type == 10) {
        m_pAudioEngine->stopPacker();
        return;
    }
    m_pAudioEngine->startPacker();
    m_pAudioEngine->setAudioSourceType(type);
}

uint32_t LiveEngine::brPublishGroup(bool enable) {
    m_bBrPublishGroup = enable;
    return 0;
}

ILiveEngineDnsDelegate* LiveEngine::dnsDelegate() const { return m_pSmartDns ? m_pSmartDns->dnsDelegate() : nullptr; }

void LiveEngine::setSoundEffect(int32_t effect) {
    if (m_pAudioEngine) m_pAudioEngine->setSoundEffect(effect);
}

void LiveEngine::setVoiceChanger(int32_t changer) {
    if (m_pAudioEngine) m_pAudioEngine->setVoiceChanger(changer);
}

bool LiveEngine::startAudioSaver(std::string& path, int32_t saverMode, int32_t fileMode) {
    return m_pAudioEngine && m_pAudioEngine->startAudioSaver(path, saverMode, fileMode);
}

bool LiveEngine::stopAudioSaver() { return m_pAudioEngine && m_pAudioEngine->stopAudioSaver(); }

ILiveEngineAudioFilePlayer* LiveEngine::createAudioFilePlayer(void* context,
                                                              ILiveEngineAudioFilePlayer::StateCallback state,
                                                              ILiveEngineAudioFilePlayer::VolumeCallback volume) {
    MutexStackLock lock(m_engineMutex);
    if (!m_pAudioEngine) {
        PlatLog(LOG_ERROR, LOG_MODULE_SDK, kTag, "ZQAudioFilePlayer m_pAudioEngine is null");
        return nullptr;
    }
    return m_pAudioEngine->createAudioFilePlayer(context, state, volume);
}

void LiveEngine::destroyAudioFilePlayer(ILiveEngineAudioFilePlayer* player) {
    if (!player) return;
    // Under the lock deInitSDK deletes the wrapper with: a player queue that
    // releases its player beside it either finds the wrapper whole or none.
    MutexStackLock lock(m_engineMutex);
    if (m_pAudioEngine) {
        m_pAudioEngine->destroyAudioFilePlayer(player);
    } else {
        delete player;
    }
}

void LiveEngine::setQuerySubscribeStream(std::set<std::string>& streamNames) {
    MutexStackLock lock(m_engineMutex);
    QZQSdkCallTransSetQuerySubscribeStream e;
    auto& set = e.streams[m_appId];
    for (const std::string& name : streamNames) {
        for (const ZQNotificationStreamsNotify& n : m_channelStreamsNotifies) {
            const auto it = n.streams.find(name);
            if (it == n.streams.end()) continue;
            QTransLiveStreamInfo entry;
            entry.channelId = n.channelId;
            entry.streamName = name;
            entry.config = it->second;
            set.insert(entry);
        }
    }
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "setQuerySubscribeStream, streamSize=%d", static_cast<int>(set.size()));
    send(e);
}

void LiveEngine::updateTranscodingParams(std::map<std::string, YTranscodingParams>& tasks) {
    // The transport's task record: the configuration as its layout, the
    // output urls as its streams, each user placed in its room with all of
    // its picture settings (base line, crop and opacity).
    QZQSdkCallTransUpdateTranscodingParams e;
    for (const auto& [id, task] : tasks) {
        TranscodingParams& out = e.transcodingParams[id];
        out.avConfig = task.cfg;
        out.streamUrls = task.urls;
        out.extendInfo = task.extendInfo;
        for (const YTranscodingUser& u : task.users) {
            TranscodingUser t;
            t.uid = u.uid;
            t.channelId = u.roomId;
            t.layoutX = static_cast<uint32_t>(u.layoutX);
            t.layoutY = static_cast<uint32_t>(u.layoutY);
            t.layoutW = static_cast<uint32_t>(u.layoutW);
            t.layoutH = static_cast<uint32_t>(u.layoutH);
            t.zOrder = static_cast<uint32_t>(u.zOrder);
            t.bStandard = u.bStandard;
            t.bCrop = u.bCrop;
            t.cropX = static_cast<uint32_t>(u.cropX);
            t.cropY = static_cast<uint32_t>(u.cropY);
            t.cropW = static_cast<uint32_t>(u.cropW);
            t.cropH = static_cast<uint32_t>(u.cropH);
            t.alpha = u.alpha;
            out.users.insert(t);
        }
    }
    send(e);
}

void LiveEngine::queryTranscodingChannelStream(std::set<std::string>& channelIds) {
    QZQSdkCallTransQueryChannelStreams e;
    e.channels = std::move(channelIds);
    channelIds.clear();
    send(e);
}

void LiveEngine::onDuplicatedUid(uint32_t /*uid*/, const std::string& strUid) {
    MutexStackLock lock(m_engineMutex);
    ITransEngine* t = ITransEngine::instance();
    if (!t || strUid == t->getStringUid()) return;
    QZQSdkCallTransDuplicatedUidFromStreamMgr e;
    e.strUid = strUid;
    send(e);
}

void LiveEngine::updateQuerySubscribeStreamNotify(ZQNotificationStreamsNotify& notify) {
    MutexStackLock lock(m_engineMutex);
    for (auto it = m_channelStreamsNotifies.begin(); it != m_channelStreamsNotifies.end();) {
        it = it->channelId == notify.channelId ? m_channelStreamsNotifies.erase(it) : std::next(it);
    }
    m_channelStreamsNotifies.insert(notify);
}

void LiveEngine::updateUidMapToTrans(ZQNotificationStreamsNotify& notify) {
    QZQSdkCallTransUpdateChannelUidMapping e;
    auto& map = e.channelUidMap[notify.channelId];
    for (const auto& [name, attrs] : notify.streams) {
        const uint32_t uid = LiveEngineUtils::getMapValue(attrs, kStreamAttrUid, 0);
        const auto text = notify.uids.find(name);
        map[uid] = text != notify.uids.end() ? text->second : LiveEngineUtils::uint2string(uid);
    }
    send(e);
}

void LiveEngine::getVideoEncodeType(const std::map<std::string, std::map<uint32_t, uint32_t>>& streams) {
    for (const auto& [name, attrs] : streams) {
        if (LiveEngineUtils::getMapValue(attrs, kStreamAttrMediaKind, 0) != kStreamMediaVideo) continue;
        if (m_remoteVideoEncodeType == 0) {
            m_remoteVideoEncodeType = LiveEngineUtils::getMapValue(attrs, kStreamAttrCodec, 0);
            PlatLog(LOG_DEBUG, LOG_MODULE_SDK, kTag, "getVideoEncodeType %u", m_remoteVideoEncodeType.load());
        }
        break;
    }
}

uint32_t LiveEngine::hardwareDecodeSettingKey(uint32_t codecType) {
    // Codec type 1 is H.264 and keys its switch 302; every other type is
    // taken for HEVC's 316, as the application's switch keys them.
    return codecType == 1 ? 302 : 316;
}

void LiveEngine::notifrIvoduDecoderChange(uint64_t streamId, uint32_t codecType, bool hardware) {
    std::string key;
    {
        MutexStackLock lock(m_engineMutex);
        const auto it = m_subscribeStreams.find(m_appId);
        if (it != m_subscribeStreams.end()) {
            for (const QTransLiveStreamInfo& s : it->second) {
                if (LiveEngineUtils::getMapValue(s.config, kStreamAttrMediaKind, 0) != kStreamMediaVideo) continue;
                const uint32_t uid = LiveEngineUtils::getMapValue(s.config, kStreamAttrUid, 0);
                if (uid == uidOfStreamId(streamId)) key = YStreamInfo::packStreamKey(s.streamName, m_appId, uid);
            }
        }
    }
    const int32_t wanted =
        m_pVideoEngine ? m_pVideoEngine->updatePlarIvoduStream(key.c_str(), streamId, codecType, hardware) : -1;
    const uint32_t settingKey = hardwareDecodeSettingKey(codecType);
    ITransEngine* t = ITransEngine::instance();
    const uint32_t old = t ? t->getAppConfigValue(settingKey, 0) : 0;
    if (wanted != -1 && static_cast<uint32_t>(wanted) != old) {
        setConfig(settingKey, static_cast<uint32_t>(wanted));
        PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "update enable hardwre decode key %u, value %u to %u", settingKey, old,
                static_cast<uint32_t>(wanted));
    }
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "notifrIvoduDecoderChange streamKey %s, streamId %llu, codecType %u",
            key.c_str(), static_cast<unsigned long long>(streamId), codecType);
}

void LiveEngine::notifyStreamRuntimeInfo(uint32_t now) {
    if (m_lastRuntimeInfoTick == 0) {
        m_lastRuntimeInfoTick = now;
        return;
    }
    if (LiveEngineUtils::isBiggerUint32(m_lastRuntimeInfoTick + 1000, now)) return;
    const uint32_t interval = now - m_lastRuntimeInfoTick;
    m_lastRuntimeInfoTick = now;
    MutexStackLock lock(m_engineMutex);
    ZQNotificationPublishRunTimeInfo publish;
    if (m_pVideoEngine && !m_videoStreamName.empty() && m_pVideoEngine->getPublishRuntimeInfo(publish, interval)) {
        publish.streamName = m_videoStreamName;
        publish.bVideo = true;
        publish.info.quality = m_publishQuality;
        publish.info.rtt = m_linkRtt;
        publish.info.lossRate = m_linkLossRate;
        publish.info.linkStatus = m_linkStatus;
        publish.info.realBitrate = m_publishRealBitrate;
        raise(publish);
    }
    if (m_pAudioEngine && !m_audioStreamName.empty() && m_pAudioEngine->getPublishRuntimeInfo(publish, interval)) {
        publish.streamName = m_audioStreamName;
        publish.bVideo = false;
        publish.info.quality = 0;
        raise(publish);
    }
    std::vector<ZQNotificationPlayRunTimeInfo> play;
    if (m_pVideoEngine && m_pVideoEngine->getPlayRuntimeInfo(play, interval)) {
        for (ZQNotificationPlayRunTimeInfo& r : play) {
            r.info.quality = m_playQuality;
            r.info.bitrate = m_playBitrate;
            raise(r);
        }
    }
    play.clear();
    if (m_pAudioEngine && m_pAudioEngine->getPlayRuntimeInfo(play, interval)) {
        for (ZQNotificationPlayRunTimeInfo& r : play) raise(r);
    }
}

bool LiveEngine::notifyStreamResolutinChange(uint64_t streamId, uint32_t width, uint32_t height) {
    ZQNotificationResolutionChange r;
    r.stream.lineSeq = 0xFFFFFFFFu;
    if (streamId == 0) {
        r.width = width;
        r.height = height;
        raise(r);
    }
    if (m_pVideoEngine && m_pVideoEngine->getPlayStreamResolutionInfo(r, streamId)) {
        r.width = width;
        r.height = height;
        raise(r);
        return true;
    }
    PlatLog(LOG_WARN, LOG_MODULE_SDK, kTag, "notifyStreamResolutinChange not found %lu %u %u",
            static_cast<unsigned long>(streamId), width, height);
    return false;
}

// Video capture, view and screen operations: the video engine does the work.

void LiveEngine::setCaptureTorchMode(int64_t mode) {
    MutexStackLock lock(m_engineMutex);
    if (m_pVideoEngine) m_pVideoEngine->setCaptureTorchMode(mode);
}

int32_t LiveEngine::setCameraPosition(uint32_t position) {
    MutexStackLock lock(m_engineMutex);
    return m_pVideoEngine ? m_pVideoEngine->setCameraPosition(position) : -1;
}

int32_t LiveEngine::setPubWatermark(float x, float y, float width, float height, const std::string& imageName) {
    MutexStackLock lock(m_engineMutex);
    return m_pVideoEngine ? m_pVideoEngine->setPubWatermark(x, y, width, height, imageName.c_str(),
                                                            static_cast<uint32_t>(imageName.size()))
                          : -1;
}

bool LiveEngine::enableAnimation(bool on, float duration) {
    MutexStackLock lock(m_engineMutex);
    return m_pVideoEngine && m_pVideoEngine->enableAnimation(on, duration);
}

void LiveEngine::attachVideoCapture(const std::shared_ptr<VoltaneVideoCaptureProtocol>& capture) {
    MutexStackLock lock(m_engineMutex);
    if (m_pVideoEngine) m_pVideoEngine->attachCapture(capture);
}

void LiveEngine::liveSetVideoZoomFactor(float factor) {
    if (m_pVideoEngine) m_pVideoEngine->liveSetVideoZoomFactor(factor);
}

float LiveEngine::liveGetVideoZoomFactor() { return m_pVideoEngine ? m_pVideoEngine->liveGetVideoZoomFactor() : 0; }

void LiveEngine::liveFocusAndExposeTap(float x, float y) {
    if (m_pVideoEngine) m_pVideoEngine->liveFocusAndExposeTap(x, y);
}

bool LiveEngine::setWebSdkCompatibility(bool on) {
    if (m_pVideoEngine) m_pVideoEngine->setWebSdkCompatibility(on);
    return true;
}

int32_t LiveEngine::updatePlarIvoduView(void* view, uint32_t scaleMode, YStreamInfo& stream) {
    MutexStackLock lock(m_engineMutex);
    if (!m_pVideoEngine) return 0;
    const std::string key = YStreamInfo::packStreamKey(stream.streamName, stream.appId, 0);
    return m_pVideoEngine->updatePlarIvoduView(key.c_str(), view, scaleMode);
}

int32_t LiveEngine::setDecodeFrameCallback(const std::shared_ptr<VoltaneVideoDecodeFrameObserver>& observer,
                                           const std::string& uid) {
    MutexStackLock lock(m_engineMutex);
    return m_pVideoEngine ? m_pVideoEngine->setDecodeFrameCallback(observer, uid) : -1;
}

int32_t LiveEngine::setVideoPreProcessCallback(const std::shared_ptr<VoltaneVideoCaptureFrameObserver>& observer) {
    MutexStackLock lock(m_engineMutex);
    return m_pVideoEngine ? m_pVideoEngine->setVideoPreProcessCallback(observer) : -1;
}

int32_t LiveEngine::enablePreviewMirror(bool on) {
    MutexStackLock lock(m_engineMutex);
    return m_pVideoEngine ? m_pVideoEngine->enablePreviewMirror(on) : -1;
}

int32_t LiveEngine::enableEncodeMirror(bool on) {
    MutexStackLock lock(m_engineMutex);
    return m_pVideoEngine ? m_pVideoEngine->enableEncodeMirror(on) : -1;
}

uint32_t LiveEngine::startScreenRecord(float x, float y, float width, float height, uint32_t playType,
                                       uint32_t publishMode) {
    MutexStackLock lock(m_engineMutex);
    return m_pVideoEngine && m_pVideoEngine->startScreenRecord(x, y, width, height, playType, publishMode) ? 1 : 0;
}

void LiveEngine::stopScreenRecord() {
    MutexStackLock lock(m_engineMutex);
    if (m_pVideoEngine) m_pVideoEngine->stopScreenRecord();
}

void LiveEngine::pauseScreenRecord() {
    MutexStackLock lock(m_engineMutex);
    if (m_pVideoEngine) m_pVideoEngine->pauseScreenRecord();
}

void LiveEngine::resumeScreenRecord() {
    MutexStackLock lock(m_engineMutex);
    if (m_pVideoEngine) m_pVideoEngine->resumeScreenRecord();
}

void LiveEngine::updateScreenRecordRegion(float x, float y, float width, float height) {
    MutexStackLock lock(m_engineMutex);
    if (m_pVideoEngine) m_pVideoEngine->updateScreenRecordRegion(x, y, width, height);
}

void LiveEngine::getActiveWindowsInfo(std::vector<std::string>& names, std::vector<ZQRect>& rects,
                                      std::vector<bool>& fullScreen) {
    MutexStackLock lock(m_engineMutex);
    if (m_pVideoEngine) m_pVideoEngine->getActiveWindowsInfo(names, rects, fullScreen);
}

uint32_t LiveEngine::setOrientation(uint32_t orientation) {
    MutexStackLock lock(m_engineMutex);
    YPublishVideoConfig video;
    if (m_pVideoEngine) m_pVideoEngine->setOrientation(orientation, video);
    if (m_bVideoPublishing) updateVideoTransParams(video);
    return 0;
}

void LiveEngine::setPubFaceBeautyLevel(float level) {
    MutexStackLock lock(m_engineMutex);
    if (m_pVideoEngine) m_pVideoEngine->setPubFaceBeautyLevel(level);
}

void LiveEngine::stopAndRecoverVideoEncode(bool stop) {
    if (m_pVideoEngine) m_pVideoEngine->stopAndRecoverVideoEncode(stop);
}

void LiveEngine::changeScreenLiveMode(bool on, void* view) {
    if (m_pVideoEngine) m_pVideoEngine->changeScreenLiveMode(on, view);
}

void LiveEngine::setLocalVideoMirrorMode(uint32_t mode) {
    if (m_pVideoEngine) m_pVideoEngine->setLocalVideoMirrorMode(mode);
}

int32_t LiveEngine::setLocalVideoView(void* view) {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "startPreview");
    return m_pVideoEngine ? m_pVideoEngine->setLocalVideoView(view) : -1;
}

int32_t LiveEngine::setPlayerViewScaleMode(void* view, uint32_t mode) {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "setPlayerViewScaleMode");
    if (m_pVideoEngine) m_pVideoEngine->setPlarIvoduViewScaleMode(view, mode);
    return 0;
}

bool LiveEngine::setVideoFrameObserver(const std::string& key,
                                       const std::shared_ptr<VoltaneVideoDecodeFrameObserver>& observer) {
    if (m_pVideoEngine) m_pVideoEngine->setVideoFrameObserver(key, observer);
    return true;
}

// Effect stages, frame observer and external processor: the audio engine
// wrapper does the work; before initSDK there is none and nothing happens.

void LiveEngine::EnableEqualizer(bool enable) {
    MutexStackLock lock(m_engineMutex);
    if (m_pAudioEngine) m_pAudioEngine->EnableEqualizer(enable);
}

void LiveEngine::SetEqGains(float* gains, bool withPreamp) {
    MutexStackLock lock(m_engineMutex);
    if (m_pAudioEngine) m_pAudioEngine->SetEqGains(gains, withPreamp);
}

void LiveEngine::EnableCompressor(bool enable) {
    MutexStackLock lock(m_engineMutex);
    if (m_pAudioEngine) m_pAudioEngine->EnableCompressor(enable);
}

void LiveEngine::SetCompressorParam(ZQCprParam param) {
    MutexStackLock lock(m_engineMutex);
    if (m_pAudioEngine) m_pAudioEngine->SetCompressorParam(param);
}

void LiveEngine::EnableReverb(bool enable) {
    MutexStackLock lock(m_engineMutex);
    if (m_pAudioEngine) m_pAudioEngine->EnableReverb(enable);
}

void LiveEngine::SetReverbParam(ZQReverbExParam param) {
    MutexStackLock lock(m_engineMutex);
    if (m_pAudioEngine) m_pAudioEngine->SetReverbParam(param);
}

void LiveEngine::SetLimitParam(LimiterParam param) {
    if (m_pAudioEngine) m_pAudioEngine->SetLimitParam(param);
}

void LiveEngine::EnableLimiter(bool enable) {
    if (m_pAudioEngine) m_pAudioEngine->EnableLimiter(enable);
}

bool LiveEngine::registerAudioFrameObserver(void* observer) {
    return m_pAudioEngine && m_pAudioEngine->registerAudioFrameObserver(observer);
}

void LiveEngine::setRecordingAudioFrameParameters(uint32_t sampleRate, uint32_t channels, uint32_t mode,
                                                  uint32_t samplesPerCall) {
    if (m_pAudioEngine) m_pAudioEngine->setRecordingAudioFrameParameters(sampleRate, channels, mode, samplesPerCall);
}

void LiveEngine::setPlaybackAudioFrameParameters(uint32_t sampleRate, uint32_t channels, uint32_t mode,
                                                 uint32_t samplesPerCall) {
    if (m_pAudioEngine) m_pAudioEngine->setPlaybackAudioFrameParameters(sampleRate, channels, mode, samplesPerCall);
}

void LiveEngine::setExternalAudioProcessor(void** processor) {
    if (m_pAudioEngine) m_pAudioEngine->setExternalAudioProcessor(processor);
}

void LiveEngine::setExternalAudioProcessor(void* processor) {
    if (m_pAudioEngine) m_pAudioEngine->setExternalAudioProcessor(processor);
}

void LiveEngine::setPublishRtmpParam(bool enable, std::string& url, std::string& playPath) {
    QZQSdkCallTransSetPublishRtmpParam e;
    e.enable = enable;
    e.url = url;
    e.playPath = playPath;
    send(e);
}
