// Audio, video and screen operations of the facade.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "media/engine/engine/ILiveEngine.h"
#include "media/sdk/bridge/UidMap.h"
#include "media/sdk/facade/VoltaneEngine.h"
#include "media/sdk/facade/FacadeText.h"
#include "media/sdk/facade/ZQVideoEngine.h"

using facade_text::format;
using facade_text::yesNo;

namespace {

constexpr size_t kExtraInfoLimit = 200;
constexpr size_t kExtraInfoLimitWithVideo = 2048;

}  // namespace

// ------------------------------------------------------------------ audio

std::shared_ptr<VoltaneStream> VoltaneEngine::userAudioStream(uint32_t uid) const {
    auto s = std::make_shared<VoltaneStream>();
    s->speakerUid = uid;
    s->lineSeq = 0;
    return s;
}

void VoltaneEngine::tryStopAudioPublish() {
    if (m_isVoltane) {
        if (!bAudioPublish) return;
        if (auto publisher = getPublisher()) publisher->stopPublishAudio();
        bAudioPublish = false;
        streamName.clear();
    } else if (m_isBriscaJoin) {
        if (auto channel = getPublishChannel()) channel->setAudioEnable(false);
        m_isAudioPublishing = false;
    }
}

void VoltaneEngine::tryStopAudioSubscribe() {
    if (!m_isVoltane || !bGroupSubscribe) return;
    if (auto player = getPlayer()) player->stopPlayStreams({}, {roomGroup()});
    bGroupSubscribe = false;
}

int32_t VoltaneEngine::enableAudioEngine() {
    rtcEngineLog("enableAudioEngine");
    if (m_isVoltane) {
        if (!bGroupSubscribe) return -1;
        if (bAudioPublish) return -2;
        streamName = format("a_%s_%s", m_myStrUid.c_str(), m_channelName.c_str());
        auto config = VoltanePublishAudioConfig::initWithMode(2);
        config->bUseAudioProfile = true;
        config->channelProfile = chanProfile;
        config->audioProfile = audioProfile;
        config->commutMode = commutMode;
        config->scenarioMode = scenarioMode;
        bAudioPublish = true;
        if (auto publisher = getPublisher()) publisher->startPublishAudio(streamName, {"g_" + m_channelName}, config);
        return 0;
    }
    isEnableAudio = true;
    if (!m_isBriscaJoin) return 0;
    brGroupSubscribe();
    if (!m_isAudioPublishing) {
        {
            std::lock_guard<std::recursive_mutex> g(m_streamsLock);
            if (!muteAllAudio) tryStartSubsribe(selectStreams(false));
        }
        if (auto channel = getPublishChannel())
            channel->updateProfile(chanProfile, audioProfile, commutMode, scenarioMode);
        if (auto channel = getPublishChannel()) channel->setAudioEnable(true);
        setAudioSourceType(accompanyMode);
        m_isAudioPublishing = true;
    }
    return 0;
}

int32_t VoltaneEngine::disableAudioEngine() {
    rtcEngineLog("disableAudioEngine");
    if (m_isVoltane) {
        tryStopAudioPublish();
    } else {
        if (m_isBriscaJoin) {
            brStopGroupSubscribe();
            {
                std::lock_guard<std::recursive_mutex> g(m_streamsLock);
                Streams audio;
                for (const auto& s : m_anchorStreams)
                    if (!s->bVideo) audio.push_back(s);
                tryStopSubscribe(audio);
            }
            if (m_isAudioPublishing) {
                if (auto channel = getPublishChannel()) channel->setAudioEnable(false);
                m_isAudioPublishing = false;
            }
        }
        isEnableAudio = false;
    }
    setAudioSourceType(0);
    return 0;
}

int32_t VoltaneEngine::stopLocalAudioStream(bool stop) {
    rtcEngineLog(format("stopLocalAudioStream %s", yesNo(stop)));
    if (m_isVoltane) {
        if (auto publisher = getPublisher()) publisher->setMicVolume(stop ? 0 : 80);
        return 0;
    }
    if (!isEnableAudio) return -1;
    if (!m_isBriscaJoin) return -2;
    if (stop) {
        if (auto channel = getPublishChannel()) channel->setAudioEnable(false);
        m_isAudioPublishing = false;
    } else {
        if (auto channel = getPublishChannel()) channel->setAudioEnable(true);
        setAudioSourceType(accompanyMode);
        m_isAudioPublishing = true;
    }
    return 0;
}

int32_t VoltaneEngine::stopRemoteAudioStream(const std::string& uid, bool stopped) {
    rtcEngineLog(format("stopRemoteAudioStream %s,%s", uid.c_str(), yesNo(stopped)));
    if (uid.empty()) return -1;
    if (m_isVoltane || bBrSubscribeGroup) {
        const uint32_t n = UidMap::getIntUid(uid);
        if (n != 0) return stopRemoteVoltaneAudioStream(n, uid, stopped);
        if (stopped) mIgnoreUidStrSetInVoltane.insert(uid);
        return 0;
    }
    {
        std::lock_guard<std::recursive_mutex> g(m_muteLock);
        UidMuteAudioList[uid] = stopped;
    }
    if (!isEnableAudio) return -1;
    const uint32_t n = UidMap::getIntUid(uid);
    if (m_isBriscaJoin && n != 0) {
        std::lock_guard<std::recursive_mutex> g(m_streamsLock);
        Streams mine;
        for (const auto& s : m_anchorStreams)
            if (!s->bVideo && s->speakerUid == n) mine.push_back(s);
        if (stopped)
            tryStopSubscribe(mine);
        else
            tryStartSubsribe(mine);
    }
    return 0;
}

int32_t VoltaneEngine::stopRemoteVoltaneAudioStream(uint32_t uid, const std::string& uidStr, bool stopped) {
    auto stream = userAudioStream(uid);
    auto player = getPlayer();
    if (!player) return -3;
    if (!bUse32bitUid) player->enableMute(stopped, uidStr);
    return player->enableMute(stopped, *stream) ? 0 : -3;
}

int32_t VoltaneEngine::stopAllRemoteAudioStreams(bool stopped) {
    rtcEngineLog(format("stopAllRemoteAudioStreams %s", yesNo(stopped)));
    if (m_isVoltane || bBrSubscribeGroup) {
        if (auto player = getPlayer()) player->enableAllMute(stopped);
        if (m_isVoltane) return 0;
    }
    muteAllAudio = stopped;
    {
        std::lock_guard<std::recursive_mutex> g(m_muteLock);
        UidMuteAudioList.clear();
    }
    if (!isEnableAudio) return -1;
    if (m_isBriscaJoin) {
        std::lock_guard<std::recursive_mutex> g(m_streamsLock);
        Streams audio;
        for (const auto& s : m_anchorStreams)
            if (!s->bVideo) audio.push_back(s);
        if (stopped)
            tryStopSubscribe(audio);
        else
            tryStartSubsribe(audio);
    }
    return 0;
}

int32_t VoltaneEngine::setAudioConfig(int64_t profile, int64_t communicationMode, int64_t scenario) {
    rtcEngineLog(format("setAudioConfig, %ld,%ld,%ld", static_cast<long>(profile), static_cast<long>(communicationMode),
                        static_cast<long>(scenario)));
    // Kept for the next enableAudioEngine, which publishes with them.
    audioProfile = static_cast<int32_t>(profile);
    commutMode = static_cast<int32_t>(communicationMode);
    scenarioMode = static_cast<int32_t>(scenario);
    return 0;
}

int32_t VoltaneEngine::setPlayVolume(const std::string& uid, int64_t volume) {
    rtcEngineLog(format("setPlayVolume,%s,%ld", uid.c_str(), static_cast<long>(volume)));
    if (uid.empty()) return -1;
    if (volume < 0 || volume > 100) return -2;
    uint32_t n = UidMap::getIntUid(uid);
    if (n == 0 && !bUse32bitUid) n = convertTo32Uid(uid);
    if (n == 0) return -3;
    auto player = getPlayer();
    return player && player->setPlayVolume(static_cast<uint32_t>(volume), *userAudioStream(n)) ? 0 : -4;
}

int32_t VoltaneEngine::setRemoteUidVoicePosition(const std::string& uid, int64_t azimuth, int64_t gain) {
    rtcEngineLog(
        format("setRemoteUidVoicePosition,%s,%d,%d", uid.c_str(), static_cast<int>(azimuth), static_cast<int>(gain)));
    if (uid.empty()) return -1;
    if (azimuth < -90 || azimuth > 90 || gain < 0 || gain > 100) return -2;
    uint32_t n = UidMap::getIntUid(uid);
    if (n == 0 && !bUse32bitUid) n = convertTo32Uid(uid);
    if (n == 0) return -3;
    auto player = getPlayer();
    return player && player->setRemoteUidVoicePosition(static_cast<int32_t>(azimuth), static_cast<int32_t>(gain),
                                                       *userAudioStream(n))
               ? 0
               : -4;
}

int32_t VoltaneEngine::setLoudSpeakerVolume(int64_t volume) {
    const int64_t v = volume < 0 ? 0 : volume > 100 ? 100 : volume;
    rtcEngineLog(format("setLoudSpeakerVolume %ld", static_cast<long>(v)));
    auto player = getPlayer();
    return player && player->setSpeakerVolume(static_cast<uint32_t>(v)) ? 0 : -1;
}

int32_t VoltaneEngine::setMicVolume(int64_t volume) {
    const int64_t v = volume < 0 ? 0 : volume;
    rtcEngineLog(format("setMicVolume %ld", static_cast<long>(v)));
    auto publisher = getPublisher();
    return publisher && publisher->setMicVolume(static_cast<uint32_t>(v)) ? 0 : -1;
}

int32_t VoltaneEngine::setAudioVolumeIndication(int64_t interval, int64_t moreThanThd, int64_t lessThanThd,
                                                int64_t smooth) {
    rtcEngineLog(format("setAudioVolumeIndication %ld,%ld", static_cast<long>(interval), static_cast<long>(smooth)));
    if (auto player = getPlayer())
        player->setPlayVolumeInterval(static_cast<uint32_t>(interval), static_cast<uint32_t>(moreThanThd),
                                      static_cast<uint32_t>(lessThanThd), static_cast<uint32_t>(smooth));
    return 0;
}

int32_t VoltaneEngine::enableCaptureVolumeIndication(int64_t interval, int64_t moreThanThd, int64_t lessThanThd,
                                                     int64_t smooth) {
    rtcEngineLog(
        format("enableCaptureVolumeIndication %ld,%ld", static_cast<long>(interval), static_cast<long>(smooth)));
    if (auto publisher = getPublisher())
        publisher->setCaptureVolumeInterval(static_cast<uint32_t>(interval), static_cast<uint32_t>(moreThanThd),
                                            static_cast<uint32_t>(lessThanThd), static_cast<uint32_t>(smooth));
    return 0;
}

int32_t VoltaneEngine::setEnableInEarMonitor(bool enable) {
    auto publisher = getPublisher();
    return publisher && publisher->enableInEarMonitor(enable) ? 0 : -1;
}

int32_t VoltaneEngine::enableLoudspeaker(bool enable) {
    rtcEngineLog(format("enableLoudspeaker %s", yesNo(enable)));
    if (auto player = getPlayer()) player->enableLoudSpeaker(enable);
    return 0;
}

bool VoltaneEngine::isLoudspeakerEnabled() {
    auto player = getPlayer();
    return player && player->getLoudSpeakerEnabled();
}

void VoltaneEngine::enableCapturePcmDataCallBack(bool enable, int64_t sampleRate, int64_t channels) {
    if (auto api = VoltaneAPI::sharedInstance()) api->enableCapturePcmDataCallBack(enable, sampleRate, channels);
}

bool VoltaneEngine::enableRenderPcmDataCallBack(bool enable, int64_t sampleRate, int64_t channels) {
    rtcEngineLog(format("enableRenderPcmDataCallBack: enable = %d, sampleRate = %d, channel = %d", enable ? 1 : 0,
                        static_cast<int>(sampleRate), static_cast<int>(channels)));
    auto api = VoltaneAPI::sharedInstance();
    return api && api->enableRenderPcmDataCallBack(enable, sampleRate, channels);
}

int32_t VoltaneEngine::sendAudioFilePlayerInfo(int32_t info, int32_t currentMs, int32_t totalMs) {
    ILiveEngine::instance()->sendAudioFilePlayerInfo(info, currentMs, totalMs);
    return 0;
}

void VoltaneEngine::setSoundEffect(int32_t effect) {
    if (auto publisher = getPublisher()) publisher->setSoundEffect(effect);
}

void VoltaneEngine::setVoiceChanger(int32_t changer) {
    if (auto publisher = getPublisher()) publisher->setVoiceChanger(changer);
}

int32_t VoltaneEngine::setEnableEqualizer(bool enable) {
    if (auto publisher = getPublisher()) publisher->EnableEqualizer(enable);
    return 0;
}

int32_t VoltaneEngine::setEqGains(const std::array<float, 11>& gains) {
    for (float g : gains)
        if (!(g >= -12.0f && g <= 12.0f)) return -1;
    if (auto publisher = getPublisher()) publisher->SetEqGains(gains);
    return 0;
}

int32_t VoltaneEngine::setEnableReverb(bool enable) {
    if (auto publisher = getPublisher()) publisher->EnableReverb(enable);
    return 0;
}

int32_t VoltaneEngine::setReverbParam(const VoltaneReverbExParamOc& param) {
    static constexpr std::array<std::pair<double, double>, 9> kRanges = {
        {{0, 100}, {0, 200}, {0, 100}, {0, 100}, {0, 100}, {0, 100}, {-20, 10}, {-20, 10}, {0, 100}}};
    for (size_t i = 0; i < kRanges.size(); ++i)
        if (!(param.values[i] >= kRanges[i].first && param.values[i] <= kRanges[i].second)) return -1;
    if (auto publisher = getPublisher()) publisher->SetReverbParam(param);
    return 0;
}

int32_t VoltaneEngine::setEnableCompressor(bool enable) {
    if (auto publisher = getPublisher()) publisher->SetCompressorEnable(enable);
    return 0;
}

int32_t VoltaneEngine::setCompressorParam(const VoltaneCprParamOc& param) {
    const auto& v = param.values;
    if (v[0] < -40 || v[0] > 0 || v[4] < 1 || v[5] < 1) return -1;
    if (auto publisher = getPublisher()) publisher->SetCompressorParam(param);
    return 0;
}

void VoltaneEngine::enableAudioDataIndication(bool enable) {
    bEnableAudioPlayData = enable;
    if (auto api = VoltaneAPI::sharedInstance()) api->enableAudioDataIndication(enable ? 1 : 0);
}

void VoltaneEngine::enableAudioPlaySpectrum(bool enable) {
    if (auto api = VoltaneAPI::sharedInstance()) api->enableAudioPlaySpectrum(enable ? 1 : 0);
}

void VoltaneEngine::setAudioPlaySpectrumInfo(uint32_t length, uint32_t intervalMs) {
    if (auto api = VoltaneAPI::sharedInstance()) api->setAudioPlaySpectrumInfo(length, intervalMs);
}

bool VoltaneEngine::startAudioSaver(const std::string& path, int64_t saverMode, int64_t fileMode) {
    if (path.empty()) return false;
    auto api = VoltaneAPI::sharedInstance();
    return api && api->startAudioSaver(path, saverMode, fileMode);
}

bool VoltaneEngine::stopAudioSaver() {
    auto api = VoltaneAPI::sharedInstance();
    return api && api->stopAudioSaver();
}

void VoltaneEngine::setAudioSourceType(int64_t type) {
    rtcEngineLog(format("setAudioSourceType:mode(%d)", static_cast<int>(type)));
    accompanyMode = type;
    if (auto publisher = getPublisher()) publisher->setAudioSourceType(static_cast<int32_t>(type));
}

int32_t VoltaneEngine::sendUserAppMsgData(const std::vector<uint8_t>& data) {
    // Handed on as it is: the engine's own checks (room joined, size) refuse
    // and log what cannot be sent, an empty message included.
    if (auto api = VoltaneAPI::sharedInstance()) api->sendUserAppMsgData(&data);
    return 0;
}

int32_t VoltaneEngine::sendMediaExtraInfo(const std::vector<uint8_t>* data) {
    if (!data) return -1;
    const size_t limit = m_isVideoPublishing ? kExtraInfoLimitWithVideo : kExtraInfoLimit;
    if (data->size() > limit) {
        auto failed = std::make_shared<VoltaneNotificationSendAudioExtraInfoFailedStatus>();
        failed->status = 2;
        platform::NotificationCenter::defaultCenter().post(platform::Notification{
            kVoltaneAPINotification_SendAudioExtraInfoFailedStatus, failed, nlohmann::json::object()});
        return -1;
    }
    std::string bytes(data->begin(), data->end());
    if (m_isVideoPublishing)
        ILiveEngine::instance()->sendVideoExtraInfoData(bytes);
    else
        ILiveEngine::instance()->sendAudioExtraInfoData(bytes);
    return 0;
}

int32_t VoltaneEngine::setMediaExtraInfoDelegate(std::shared_ptr<VoltaneMediaExtraInfoDelegate> delegate) {
    m_mediaExtraInfoDelegate = std::move(delegate);
    return 0;
}

int32_t VoltaneEngine::enableVoicePosition(bool enable) {
    rtcEngineLog(format("enableVoicePosition %s", yesNo(enable)));
    if (bGroupSubscribe || m_isBriscaJoin) return -1;
    rtcEngineLog("rtcEngine, enableVoicePosition work...");
    if (auto api = VoltaneAPI::sharedInstance()) api->enableVoicePosition(enable);
    return 0;
}

std::shared_ptr<VoltaneAudioFilePlayer> VoltaneEngine::createAudioFilePlayer() {
    rtcEngineLog("createAudioFilePlayer");
    auto player = VoltaneAudioFilePlayer::create();
    filePlayArray.push_back(player);
    return player;
}

void VoltaneEngine::destroyAudioFilePlayer(const std::shared_ptr<VoltaneAudioFilePlayer>& player) {
    rtcEngineLog(format("destroyAudioFilePlayer %p", static_cast<void*>(player.get())));
    if (!player) return;
    player->close();
    filePlayArray.erase(std::remove(filePlayArray.begin(), filePlayArray.end(), player), filePlayArray.end());
}

void VoltaneEngine::cleanAllAudioFilePlayer() {
    for (const auto& p : filePlayArray) p->close();
    filePlayArray.clear();
}

void VoltaneEngine::tryStopAudioFilePlay() { cleanAllAudioFilePlayer(); }

// ------------------------------------------------------------------ video

int32_t VoltaneEngine::enableVideoEngine() {
    rtcEngineLog("rtcEngine, enableVideoEngine");
    if (m_isVoltane) return -4;
    const bool wasOn = isEnableVideo;
    isEnableVideo = true;
    if (m_isBriscaJoin) {
        if (!wasOn) {
            std::lock_guard<std::recursive_mutex> g(m_streamsLock);
            tryStartSubsribe(selectStreams(true));
        }
        if (isPreviewOpen || m_isSetExternalCapture || m_isScreenRecordOpen) stopLocalVideoStream(false);
    }
    return 0;
}

int32_t VoltaneEngine::disableVideoEngine() {
    rtcEngineLog("rtcEngine, disableVideoEngine");
    if (m_isVoltane) return -4;
    if (m_isSetExternalCapture) setCustomVideoSource(nullptr);
    if (m_isBriscaJoin) {
        {
            std::lock_guard<std::recursive_mutex> g(m_streamsLock);
            Streams video;
            for (const auto& s : m_anchorStreams)
                if (s->bVideo) video.push_back(s);
            if (!m_anchorStreams.empty()) tryStopSubscribe(video);
        }
        if (auto channel = getPublishChannel()) channel->setVideoEnable(false);
        m_isVideoPublishing = false;
    }
    stopVideoPreview();
    setVideoCaptureOrientation(0);
    registerVideoCaptureFrameObserver(nullptr);
    isEnableVideo = false;
    return 0;
}

int32_t VoltaneEngine::setVideoEncoderConfig(const VoltaneVideoEncoderConfiguration& config) {
    rtcEngineLog(format("rtcEngine, isEnableVideo, %d, setVideoEncoderConfig playType:%d, publishMode:%d",
                        isEnableVideo ? 1 : 0, config.playType, config.publishMode));
    if (m_isVoltane) return -4;
    if (!isEnableVideo) return -1;
    auto channel = getPublishChannel();
    const int32_t r = channel ? channel->updatePlayTypeAndPublishMode(config.playType, config.publishMode) : 0;
    if (r == 0) zqVideoEncoderConfiguration = config;
    return r;
}

int32_t VoltaneEngine::setLocalVideoCanvas(const std::shared_ptr<VoltaneVideoCanvas>& canvas) {
    rtcEngineLog(format("rtcEngine, isEnableVideo, %d, setLocalVideoCanvas, %s", isEnableVideo ? 1 : 0,
                        canvas ? canvas->uid.c_str() : "(null)"));
    if (m_isVoltane) return -4;
    if (!isEnableVideo) return -1;
    localCanvas = canvas;
    if (!canvas) return 0;
    parentView = canvas->view;
    m_myStrUid = canvas->uid;
    m_myUid = static_cast<uint32_t>(std::strtoull(canvas->uid.c_str(), nullptr, 10));
    m_childView->removeFromSuperview();
    if (canvas->view) {
        canvas->view->addSubview(m_childView);
        m_childView->setFillsSuperview(true);
        m_childView->setFrame({0, 0, canvas->view->frame().width, canvas->view->frame().height});
    }
    return 0;
}

int32_t VoltaneEngine::setLocalCanvasScaleMode(int64_t mode) {
    rtcEngineLog(format("rtcEngine, isEnableVideo, %d, setLocalCanvasScaleMode, %ld", isEnableVideo ? 1 : 0,
                        static_cast<long>(mode)));
    if (m_isVoltane) return -4;
    if (!isEnableVideo) return -1;
    if (localCanvas) {
        localCanvas->renderMode = mode;
        auto channel = getPublishChannel();
        if (isPreviewOpen && channel) channel->setPreviewRenderMode(static_cast<uint32_t>(mode));
    }
    return 0;
}

int32_t VoltaneEngine::setRemoteVideoCanvas(const std::shared_ptr<VoltaneVideoCanvas>& given) {
    // Held here: the caller's reference may be the map's own entry, which
    // the first step removes.
    const std::shared_ptr<VoltaneVideoCanvas> canvas = given;
    rtcEngineLog(format("rtcEngine, isEnableVideo, %d, setRemoteVideoCanvas, %p, uid %s", isEnableVideo ? 1 : 0,
                        static_cast<void*>(canvas ? canvas->view.get() : nullptr), canvas ? canvas->uid.c_str() : ""));
    if (m_isVoltane) return -4;
    if (!isEnableVideo) return -1;
    if (!canvas) return 0;
    // One view shows one user at a time (the canvas's own user counts as
    // moved too; his video streams take the view again below).
    std::vector<std::string> moved;
    const auto keys = remoteVideoCanvasDic;
    for (const auto& [uid, c] : keys) {
        if (c && c->view == canvas->view) {
            remoteVideoCanvasDic.erase(uid);
            moved.push_back(uid);
        }
    }
    remoteVideoCanvasDic[canvas->uid] = canvas;
    const uint32_t n = UidMap::getIntUid(canvas->uid);
    auto d = delegate();
    std::lock_guard<std::recursive_mutex> g(m_streamsLock);
    for (const auto& s : m_subscribeStreams) {
        if (s->bVideo && s->speakerUid == n) {
            const bool changed = s->toView != std::static_pointer_cast<void>(canvas->view);
            if (changed) s->toView = canvas->view;
            if (s->scaleMode != static_cast<uint32_t>(canvas->renderMode))
                s->scaleMode = static_cast<uint32_t>(canvas->renderMode);
            if (auto player = getPlayer())
                player->updatePlarIvoduView(s->toView.get(), static_cast<int32_t>(s->scaleMode), *s);
            auto size = remoteVideoResolution.find(canvas->uid);
            if (changed && size != remoteVideoResolution.end()) {
                const uint32_t start =
                    videoStreamFirstRenderTimeSet.count(canvas->uid) ? videoStreamFirstRenderTimeSet[canvas->uid] : 0;
                if (d)
                    d->voltaneEngineOnRemoteVideoPlay(*this, canvas->uid, size->second,
                                                      static_cast<uint32_t>(tick() - start));
                rtcEngineLog("rtcEngine, callback onRemoteVideoPlay when set up remote canvas of uid : " + canvas->uid +
                             " ");
            }
        } else {
            for (const auto& uid : moved) {
                if (UidMap::getIntUid(uid) != s->speakerUid) continue;
                s->toView.reset();
                if (auto player = getPlayer())
                    player->updatePlarIvoduView(nullptr, static_cast<int32_t>(s->scaleMode), *s);
            }
        }
    }
    return 0;
}

int32_t VoltaneEngine::setRemoteCanvasScaleMode(const std::string& uid, int64_t mode) {
    rtcEngineLog(format("rtcEngine, isEnableVideo, %d, setRemoteCanvasScaleMode, uid:%s, renderMode:%ld",
                        isEnableVideo ? 1 : 0, uid.c_str(), static_cast<long>(mode)));
    if (m_isVoltane) return -4;
    if (!isEnableVideo) return -1;
    auto it = remoteVideoCanvasDic.find(uid);
    if (it == remoteVideoCanvasDic.end() || !it->second) return 0;
    it->second->renderMode = mode;
    return setRemoteVideoCanvas(it->second);
}

int32_t VoltaneEngine::startVideoPreview() {
    rtcEngineLog(format("rtcEngine, isEnableVideo, %d, startVideoPreview(%d, %d)", isEnableVideo ? 1 : 0,
                        zqVideoEncoderConfiguration.playType, zqVideoEncoderConfiguration.publishMode));
    if (m_isVoltane) return -4;
    if (!isEnableVideo || !isEnableLocalVideo) return -1;
    if (auto channel = getPublishChannel())
        channel->startPreview(VoltaneView::hostOf(m_childView.get()), zqVideoEncoderConfiguration.playType,
                              zqVideoEncoderConfiguration.publishMode);
    isPreviewOpen = true;
    if (localCanvas) setLocalCanvasScaleMode(localCanvas->renderMode);
    return 0;
}

int32_t VoltaneEngine::stopVideoPreview() {
    rtcEngineLog(format("rtcEngine, isEnableVideo, %d, stopVideoPreview", isEnableVideo ? 1 : 0));
    if (m_isVoltane) return -4;
    if (!isEnableVideo || !isEnableLocalVideo) return -1;
    if (auto channel = getPublishChannel()) channel->stopPreview();
    isPreviewOpen = false;
    return 0;
}

int32_t VoltaneEngine::enableLocalVideoCapture(bool enable) {
    rtcEngineLog(
        format("rtcEngine, isEnableVideo, %d, enableLocalVideoCapture, %d", isEnableVideo ? 1 : 0, enable ? 1 : 0));
    if (m_isVoltane) return -4;
    if (!isEnableVideo) return -1;
    if (!enable) {
        if (m_isBriscaJoin) {
            if (auto channel = getPublishChannel()) channel->setVideoEnable(false);
            m_isVideoPublishing = false;
        }
        stopVideoPreview();
    }
    isEnableLocalVideo = enable;
    return 0;
}

int32_t VoltaneEngine::stopLocalVideoStream(bool stop) {
    rtcEngineLog(format("rtcEngine, isEnableVideo, %d, stopLocalVideoStream, %d", isEnableVideo ? 1 : 0, stop ? 1 : 0));
    if (m_isVoltane) return -4;
    if (!isEnableVideo || !isEnableLocalVideo) return -1;
    if (!m_isBriscaJoin) return -2;
    if (stop) {
        if (auto channel = getPublishChannel()) channel->setVideoEnable(false);
        m_isVideoPublishing = false;
    } else if (isPreviewOpen || m_isSetExternalCapture || m_isScreenRecordOpen) {
        if (auto channel = getPublishChannel()) channel->setVideoEnable(true);
        m_isVideoPublishing = true;
    }
    return 0;
}

int32_t VoltaneEngine::stopAllRemoteVideoStreams(bool stopped) {
    rtcEngineLog(
        format("rtcEngine, isEnableVideo, %d, stopAllRemoteVideoStreams, %d", isEnableVideo ? 1 : 0, stopped ? 1 : 0));
    if (m_isVoltane) return -4;
    {
        std::lock_guard<std::recursive_mutex> g(m_muteLock);
        UidMuteVideoList.clear();
    }
    muteAllVideo = stopped;
    if (!isEnableVideo) return -1;
    if (m_isBriscaJoin) {
        // The users' audio choices are theirs: switching all video leaves
        // them as they are.
        std::lock_guard<std::recursive_mutex> g(m_streamsLock);
        Streams video;
        for (const auto& s : m_anchorStreams)
            if (s->bVideo) video.push_back(s);
        if (!m_anchorStreams.empty()) {
            if (stopped)
                tryStopSubscribe(video);
            else
                tryStartSubsribe(video);
        }
    }
    return 0;
}

int32_t VoltaneEngine::stopRemoteVideoStream(const std::string& uid, bool stopped) {
    rtcEngineLog(format("rtcEngine, isEnableVideo, %d, stopRemoteVideoStream, uid:%s, mute:%d", isEnableVideo ? 1 : 0,
                        uid.c_str(), stopped ? 1 : 0));
    if (m_isVoltane) return -4;
    {
        std::lock_guard<std::recursive_mutex> g(m_muteLock);
        UidMuteVideoList[uid] = stopped;
    }
    if (!isEnableVideo) return -1;
    if (m_isBriscaJoin) {
        std::lock_guard<std::recursive_mutex> g(m_streamsLock);
        const uint32_t n = UidMap::getIntUid(uid);
        for (const auto& s : m_anchorStreams) {
            if (!s->bVideo || s->speakerUid != n) continue;
            if (stopped)
                tryStopSubscribe({s});
            else
                tryStartSubsribe({s});
            break;
        }
    }
    return 0;
}

int32_t VoltaneEngine::setLocalVideoMirrorMode(int64_t mode) {
    rtcEngineLog(format("rtcEngine, setLocalVideoMirrorMode:%d.", static_cast<int>(mode)));
    if (m_isVoltane) return -4;
    if (!isEnableVideo || !isFrontCamera) return -1;
    if (mode < 0 || mode > 3) {
        rtcEngineLog("invalid mirror mode");
        return -1;
    }
    // Mode: preview mirrored (0, 1), encoded video mirrored (1, 3).
    ILiveEngine* engine = ILiveEngine::instance();
    engine->enablePreviewMirror(mode == 0 || mode == 1);
    engine->enableEncodeMirror(mode == 1 || mode == 3);
    return 0;
}

int32_t VoltaneEngine::setCustomVideoSource(const std::shared_ptr<VoltaneCustomVideoSourceProtocol>& source) {
    rtcEngineLog(format("rtcEngine, isEnableVideo:%d, isEnableLocalVideo:%d, setVideoSource(%d, %d)",
                        isEnableVideo ? 1 : 0, isEnableLocalVideo ? 1 : 0, zqVideoEncoderConfiguration.playType,
                        zqVideoEncoderConfiguration.publishMode));
    if (m_isVoltane) return -4;
    if (!isEnableVideo || !isEnableLocalVideo) return -1;
    if (!mExternalCamera) mExternalCamera = std::make_shared<ZQLiveExternalCamera>();
    mExternalCamera->setVideoSource(source);
    if (source) {
        m_isSetExternalCapture = true;
        if (auto channel = getPublishChannel())
            channel->updatePlayTypeAndPublishMode(zqVideoEncoderConfiguration.playType,
                                                  zqVideoEncoderConfiguration.publishMode);
        if (auto channel = getPublishChannel()) channel->attachVideoCapture(mExternalCamera);
    } else {
        m_isSetExternalCapture = false;
        if (auto channel = getPublishChannel()) channel->attachVideoCapture(nullptr);
    }
    return 0;
}

int32_t VoltaneEngine::setVideoCaptureOrientation(int64_t orientation) {
    rtcEngineLog(format("rtcEngine, setVideoCaptureOrientation:%d.", static_cast<int>(orientation)));
    if (m_isVoltane) return -4;
    if (auto channel = getPublishChannel()) channel->setPublishOrientation(orientation == 1);
    return 0;
}

int32_t VoltaneEngine::setVideoWatermark(const std::optional<VoltaneImage>& image) {
    rtcEngineLog("rtcEngine, setVideoWatermark");
    if (m_isVoltane) return -4;
    if (!image) {
        if (auto channel = getPublishChannel()) channel->setWatermark(VoltaneRect{}, "");
        return 0;
    }
    const std::string& url = image->url;
    const size_t end = url.find_last_not_of('/');
    std::string name;
    if (end != std::string::npos) {
        const size_t slash = url.find_last_of('/', end);
        name = url.substr(slash == std::string::npos ? 0 : slash + 1,
                          end - (slash == std::string::npos ? 0 : slash + 1) + 1);
    }
    if (auto channel = getPublishChannel()) channel->setWatermark(image->rect, name);
    return 0;
}

int32_t VoltaneEngine::registerVideoDecodeFrameObserver(
    const std::shared_ptr<VoltaneVideoDecodeFrameObserver>& observer, const std::string& uid) {
    rtcEngineLog(format("rtcEngine, isEnableVideo, %d, isVoltane, %d, setDecodeFrameCallback %p, uid %s",
                        isEnableVideo ? 1 : 0, m_isVoltane ? 1 : 0, static_cast<void*>(observer.get()), uid.c_str()));
    if (m_isVoltane) return -4;
    if (!isEnableVideo || uid.empty()) return -1;
    auto api = VoltaneAPI::sharedInstance();
    return api ? api->setDecodeFrameCallback(observer, uid) : -1;
}

int32_t VoltaneEngine::registerVideoCaptureFrameObserver(
    const std::shared_ptr<VoltaneVideoCaptureFrameObserver>& observer) {
    rtcEngineLog(format("rtcEngine, isEnableVideo, %d, isVoltane, %d, setVideoPreProcessCallback %p",
                        isEnableVideo ? 1 : 0, m_isVoltane ? 1 : 0, static_cast<void*>(observer.get())));
    if (m_isVoltane) return -4;
    if (!isEnableVideo) return -1;
    auto api = VoltaneAPI::sharedInstance();
    return api ? api->setVideoPreProcessCallback(observer) : -1;
}

// ------------------------------------------------------------------ screen

int32_t VoltaneEngine::startScreenRecord(VoltaneRect r) {
    rtcEngineLog(format("rtcEngine, screenRegion (x:%f y:%f w:%f h:%f)", r.x, r.y, r.width, r.height));
    if (m_isVoltane) return -4;
    if (!isEnableVideo) return -1;
    m_isScreenRecordOpen = true;  // also when the engine refuses
    const bool started = ILiveEngine::instance()->startScreenRecord(
                             static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.width),
                             static_cast<float>(r.height), static_cast<uint32_t>(zqVideoEncoderConfiguration.playType),
                             static_cast<uint32_t>(zqVideoEncoderConfiguration.publishMode)) != 0;
    return started ? 0 : 1;
}

int32_t VoltaneEngine::stopScreenRecord() {
    rtcEngineLog("rtcEngine, stopScreenRecord");
    if (m_isVoltane) return -4;
    if (!isEnableVideo) return -1;
    m_isScreenRecordOpen = false;
    ILiveEngine::instance()->stopScreenRecord();
    return 0;
}

int32_t VoltaneEngine::pauseScreenRecord() {
    rtcEngineLog("rtcEngine, pauseScreenRecord");
    if (m_isVoltane) return -4;
    if (!isEnableVideo) return -1;
    ILiveEngine::instance()->pauseScreenRecord();
    return 0;
}

int32_t VoltaneEngine::resumeScreenRecord() {
    rtcEngineLog("rtcEngine, resumeScreenRecord");
    if (m_isVoltane) return -4;
    if (!isEnableVideo) return -1;
    ILiveEngine::instance()->resumeScreenRecord();
    return 0;
}

int32_t VoltaneEngine::updateScreenRecordRegion(VoltaneRect r) {
    rtcEngineLog(format("rtcEngine, screenRegion screenRegion (x:%f y:%f w:%f h:%f)", r.x, r.y, r.width, r.height));
    if (m_isVoltane) return -4;
    if (!isEnableVideo) return -1;
    ILiveEngine::instance()->updateScreenRecordRegion(static_cast<float>(r.x), static_cast<float>(r.y),
                                                      static_cast<float>(r.width), static_cast<float>(r.height));
    return 0;
}

int32_t VoltaneEngine::getActiveWindows(nlohmann::json& windows) {
    rtcEngineLog("rtcEngine, getActiveWindowsInfo");
    if (m_isVoltane) return -4;
    if (!isEnableVideo) return -1;
    std::vector<std::string> names;
    std::vector<ZQRect> rects;
    std::vector<bool> fullScreen;
    ILiveEngine::instance()->getActiveWindowsInfo(names, rects, fullScreen);
    nlohmann::json out = nlohmann::json::array();
    const size_t n = std::min({names.size(), rects.size(), fullScreen.size()});
    for (size_t i = 0; i < n; ++i) {
        const ZQRect& r = rects[i];
        out.push_back(
            {{"name", names[i]},
             {"region", format("{{%g, %g}, {%g, %g}}", double(r.x), double(r.y), double(r.width), double(r.height))},
             {"isFullScreen", bool(fullScreen[i])}});
    }
    windows = std::move(out);
    return 0;
}

int32_t VoltaneEngine::addPublishOriginStreamUrl(const std::string& url) {
    auto api = VoltaneAPI::sharedInstance();
    return api ? api->updateSrcStreamUrlSet(true, url) : -1;
}

int32_t VoltaneEngine::removePublishOriginStreamUrl(const std::string& url) {
    auto api = VoltaneAPI::sharedInstance();
    return api ? api->updateSrcStreamUrlSet(false, url) : -1;
}

int32_t VoltaneEngine::addPublishTranscodingStreamUrl(const std::string& taskId, const std::string& url) {
    auto api = VoltaneAPI::sharedInstance();
    return api ? api->updateTranscodingStreamUrlMap(taskId, true, url) : -1;
}

int32_t VoltaneEngine::removePublishTranscodingStreamUrl(const std::string& taskId, const std::string& url) {
    auto api = VoltaneAPI::sharedInstance();
    return api ? api->updateTranscodingStreamUrlMap(taskId, false, url) : -1;
}

// ---- the application's own audio ----

int32_t VoltaneEngine::setExternalAudioProcessor(const std::shared_ptr<VoltaneExternalAudioProcessor>& processor) {
    auto api = VoltaneAPI::sharedInstance();
    return api ? api->setExternalAudioProcessor(processor) : -1;
}

int32_t VoltaneEngine::setRecordingAudioFrameParametersWithSampleRate(int64_t sampleRate, int64_t channel, int64_t mode,
                                                                      int64_t samplesPerCall) {
    auto api = VoltaneAPI::sharedInstance();
    return api ? api->setRecordingAudioFrameParametersWithSampleRate(static_cast<int>(sampleRate),
                                                                     static_cast<int>(channel), static_cast<int>(mode),
                                                                     static_cast<int>(samplesPerCall))
               : -1;
}

int32_t VoltaneEngine::setPlaybackAudioFrameParametersWithSampleRate(int64_t sampleRate, int64_t channel, int64_t mode,
                                                                     int64_t samplesPerCall) {
    auto api = VoltaneAPI::sharedInstance();
    return api ? api->setPlaybackAudioFrameParametersWithSampleRate(static_cast<int>(sampleRate),
                                                                    static_cast<int>(channel), static_cast<int>(mode),
                                                                    static_cast<int>(samplesPerCall))
               : -1;
}

void VoltaneEngine::enableCustomAudioSource(int64_t sampleRate, int64_t channelsPerFrame) {
    if (mExtAudio) mReplacedExtAudio.push_back(mExtAudio);
    mExtAudio = std::make_shared<VoltaneExtAudio>();
    mExtAudio->setSampleRate(static_cast<uint64_t>(sampleRate));
    mExtAudio->setChannelsPerFrame(static_cast<uint64_t>(channelsPerFrame));
    if (auto channel = getPublishChannel()) channel->attachAudioCapture(mExtAudio);
}

// The microphone becomes the source again: the publisher attaches it in
// place of the custom source, so the next publication does not pick the
// custom source up again (with nothing attached the engine would refuse it).
void VoltaneEngine::disableCustomAudioSource() {
    if (auto channel = getPublishChannel()) channel->attachAudioCapture(nullptr);
}

bool VoltaneEngine::pushCustomAudioRawData(const int16_t* samples, int64_t samplesCount, double timestamp) {
    if (!mExtAudio || !samples || samplesCount <= 0) return true;
    const auto* bytes = reinterpret_cast<const uint8_t*>(samples);
    std::vector<uint8_t> data(bytes, bytes + static_cast<size_t>(samplesCount) * 2);
    mExtAudio->pushCaptureData(data, static_cast<uint32_t>(timestamp));
    return true;
}

bool VoltaneEngine::pushCustomAudioSampleBuffer(const VoltaneAudioSampleBuffer& sampleBuffer) {
    if (mExtAudio) mExtAudio->pushPcmData(0, sampleBuffer);
    return true;
}

// ---- server-side mixes ----

int32_t VoltaneEngine::setLiveTranscodingTask(const std::string& taskId, const LiveTranscoding& transcoding) {
    auto api = VoltaneAPI::sharedInstance();
    if (!api) return -1;
    VoltaneTranscodingTask task;
    task.transCodingMode = transcoding.getTransCodingMode();
    for (const auto& user : transcoding.getUsers()) {
        if (!user) continue;
        YTranscodingUser u;
        u.uid = user->uid;
        u.roomId = user->roomId;
        u.bStandard = user->bStandard;
        u.layoutX = user->layoutX;
        u.layoutY = user->layoutY;
        u.layoutW = user->layoutW;
        u.layoutH = user->layoutH;
        u.zOrder = user->zOrder;
        u.bCrop = user->bCrop;
        u.cropX = user->cropX;
        u.cropY = user->cropY;
        u.cropW = user->cropW;
        u.cropH = user->cropH;
        u.alpha = user->alpha;
        task.users.push_back(std::move(u));
    }
    task.enableMixVideoExtraInfo = transcoding.isEnableMixVideoExtraInfo();
    task.extendInfo = transcoding.mExtendInfo();
    return api->updateTranscodingMap(taskId, false, &task);
}

int32_t VoltaneEngine::removeLiveTranscodingTask(const std::string& taskId) {
    auto api = VoltaneAPI::sharedInstance();
    return api ? api->updateTranscodingMap(taskId, true, nullptr) : -1;
}
