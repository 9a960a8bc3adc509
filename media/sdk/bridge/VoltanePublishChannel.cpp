#include "media/sdk/bridge/VoltanePublishChannel.h"

#include "media/engine/base/PlatLog.h"
#include "media/engine/engine/ILiveEngine.h"
#include "media/engine/nimbo/INimboServiceManager.h"
#include "media/sdk/bridge/VoltanePublisher.h"

namespace {
constexpr const char* kTag = "ycall";

// A pixel value of the application's layout, truncated toward zero into a
// 32-bit field of the record. A value the field cannot hold has no defined
// conversion: it is clamped to the field's range, and one that is not a
// number counts as 0.
uint32_t layoutPixels(double v) {
    if (!(v > 0)) return 0;
    if (v >= 4294967296.0) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(v);
}
}  // namespace

void VoltanePublishChannel::asyncUserInfo(uint64_t uid, int32_t) { m_uid = uid; }

void VoltanePublishChannel::attachAudioCapture(const std::shared_ptr<VoltaneAudioCaptureProtocol>& capture) {
    if (!m_publisher) return;
    m_publisher->attachAudioCapture(capture);
    // The publisher stands the default microphone in for none.
    m_audioCapture = m_publisher->audioCapture();
}

void VoltanePublishChannel::setChannel(const std::string& channelId) {
    // A publication must not outlive its room: the stop names the old one.
    if (channelId.empty() && m_isPublishing) {
        PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "inner stopPublish before leaveChannel");
        stopSinglePublish();
    }
    m_channel = channelId;
}

void VoltanePublishChannel::setAudioEnable(bool enable) {
    if (m_uid == 0 || enable == m_audio) return;
    m_audio = enable;
    convertRemoteMediaConfig();
    YPublishLayoutConfig layoutConfig;
    makeLayoutConfig(layoutConfig, std::nullopt);
    ILiveEngine* engine = ILiveEngine::instance();
    std::string channel = m_channel;
    if (enable) {
        m_audioConfig.mode = 4;
        attachDefaultMicWhenNone();
        if (m_video) {
            m_isAudioOnly = false;
            startSinglePublish(m_playType, m_mode);
        } else {
            m_isAudioOnly = true;
            m_videoConfig.encodeResolutionWidth = m_videoConfig.encodeResolutionHeight = 0;
            engine->startPublish(channel, m_videoConfig, layoutConfig, m_audioConfig);
        }
        m_isPublishing = true;
        return;
    }
    m_isAudioOnly = false;
    if (m_video) {
        engine->stopPublishAudio();
        engine->updatePublish(channel, m_videoConfig, layoutConfig, m_audioConfig);
        m_isPublishing = true;
    } else {
        engine->stopPublish(channel);
        m_isPublishing = false;
        m_audioCapture.reset();
    }
}

void VoltanePublishChannel::setVideoEnable(bool enable) {
    if (m_uid == 0 || enable == m_video) return;
    m_video = enable;
    YPublishLayoutConfig layoutConfig;
    makeLayoutConfig(layoutConfig, std::nullopt);
    convertRemoteMediaConfig();
    ILiveEngine* engine = ILiveEngine::instance();
    std::string channel = m_channel;
    if (enable) {
        m_isAudioOnly = false;
        if (m_audio) {
            startSinglePublish(m_playType, m_mode);
        } else {
            m_audioConfig.mode = 0;
            engine->startPublish(channel, m_videoConfig, layoutConfig, m_audioConfig);
        }
        m_isPublishing = true;
        return;
    }
    if (m_audio) {
        m_isAudioOnly = true;
        engine->stopPublishVideo();
        engine->updatePublish(channel, m_videoConfig, layoutConfig, m_audioConfig);
        m_isPublishing = true;
    } else {
        engine->stopPublish(channel);
        m_isPublishing = false;
    }
}

void VoltanePublishChannel::updateProfile(int32_t channelProfile, int32_t audioProfile, int32_t commutMode,
                                          int32_t scenarioMode) {
    m_channelProfile = channelProfile;
    m_audioProfile = audioProfile;
    m_commutMode = commutMode;
    m_scenarioMode = scenarioMode;
}

int32_t VoltanePublishChannel::updatePlayTypeAndPublishMode(int32_t playType, int32_t publishMode) {
    if (playType == m_playType && publishMode == m_mode) {
        PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "updatePlayTypeAndPublishMode ignore same");
        return 0;
    }
    std::map<int32_t, std::string> modes;
    if (INimboServiceManager* remote = INimboServiceManager::instance())
        remote->getSupportPublishVideoModeWithPlayType(convertPlayType(static_cast<uint32_t>(playType)), modes);
    if (modes.empty()) {
        PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "updatePlayTypeAndPublishMode empty");
        return -1;
    }
    // Mode 0 lets the ladder choose, so it is always taken.
    const bool valid = publishMode == 0 || modes.count(publishMode) != 0;
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "updatePlayTypeAndPublishMode playType %d publishMode %d isValid %d",
            playType, publishMode, valid ? 1 : 0);
    if (!valid) return -1;
    m_playType = playType;
    m_mode = publishMode;
    convertRemoteMediaConfig();
    ILiveEngine* engine = ILiveEngine::instance();
    if (m_video) {
        if (m_channel.empty()) return -1;
        YPublishLayoutConfig layoutConfig;
        makeLayoutConfig(layoutConfig, std::nullopt);
        std::string channel = m_channel;
        engine->updatePublish(channel, m_videoConfig, layoutConfig, m_audioConfig);
    } else {
        engine->updatePublishVideoConfig(m_videoConfig);
    }
    return 0;
}

void VoltanePublishChannel::attachVideoCapture(const std::shared_ptr<VoltaneVideoCaptureProtocol>& capture) {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "attachVideoCapture external capture");
    m_videoCapture = capture;
    ILiveEngine::instance()->attachVideoCapture(capture);
}

const std::shared_ptr<VoltaneDefaultCamera>& VoltanePublishChannel::defaultCamera() {
    if (!m_defaultCamera)
        m_defaultCamera = VoltaneDefaultCamera::initWithOrientation(m_publishOrientation, m_cameraPosition);
    return m_defaultCamera;
}

void VoltanePublishChannel::setPublishOrientation(bool landscape) {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "setCaptureOrientation orientation=%d", landscape ? 1 : 0);
    m_publishOrientation = landscape ? 1 : 0;
    defaultCamera()->setPublishVideoOrientation(landscape ? 1 : 0);
    ILiveEngine::instance()->setOrientation(landscape ? 1 : 0);
}

void VoltanePublishChannel::setCameraPosition(int64_t position) {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "setCameraPosition position=%d", static_cast<int>(position));
    m_cameraPosition = position;
    defaultCamera()->setCapturePosition(position);
    ILiveEngine::instance()->setCameraPosition(static_cast<uint32_t>(position));
}

int32_t VoltanePublishChannel::setCaptureVolumeInterval(uint32_t interval, uint32_t moreThanThd, uint32_t lessThanThd,
                                                        uint32_t smooth) {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "setCaptureVolumeInterval interval=%u more=%u less=%u smooth=%u", interval,
            moreThanThd, lessThanThd, smooth);
    // The engine takes no smoothing value.
    ILiveEngine::instance()->setCaptureVolumeInterval(static_cast<int32_t>(interval), static_cast<int32_t>(moreThanThd),
                                                      static_cast<int32_t>(lessThanThd));
    return 0;
}

bool VoltanePublishChannel::setMicVolume(uint32_t volume) {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "setMicVolume volume=%u", volume);
    return ILiveEngine::instance()->setMicVolume(volume);
}

std::shared_ptr<VoltaneDefaultMic> VoltanePublishChannel::getDefaultMic() {
    // One default microphone: the publisher's, which it attaches for none.
    if (m_publisher) return m_publisher->getDefaultMic();
    if (!m_defaultMic) m_defaultMic = std::make_shared<VoltaneDefaultMic>();
    return m_defaultMic;
}

int32_t VoltanePublishChannel::startCapture() { return ILiveEngine::instance()->startCapture(); }

int32_t VoltanePublishChannel::stopCapture() { return ILiveEngine::instance()->stopCapture(); }

int32_t VoltanePublishChannel::setWatermark(VoltaneRect rect, const std::string& imageName) {
    // The publisher logs the rectangle and the image and sets the engine's
    // watermark: one way for both callers.
    if (m_publisher) return m_publisher->setWatermark(rect, imageName);
    return ILiveEngine::instance()->setPubWatermark(static_cast<float>(rect.x), static_cast<float>(rect.y),
                                                    static_cast<float>(rect.width), static_cast<float>(rect.height),
                                                    imageName);
}

int32_t VoltanePublishChannel::startPreview(void* view, int32_t playType, int32_t publishMode) {
    m_playType = playType;
    m_mode = publishMode;
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "startPreview, view=%p playType=%u mode=%u", view,
            static_cast<unsigned>(playType), static_cast<unsigned>(publishMode));
    // The front sizes the preview by the camera's orientation: it must be
    // the one the publish records carry, or the preview and the published
    // picture are turned differently.
    const std::shared_ptr<VoltaneDefaultCamera>& camera = defaultCamera();
    camera->setCapturePosition(m_cameraPosition);
    camera->setPublishVideoOrientation(m_publishOrientation);
    // An application source attached before keeps the encoder; the camera
    // is only remembered then.
    ILiveEngine::instance()->attachVideoCapture(camera);
    return ILiveEngine::instance()->startPreview(view, convertPlayType(static_cast<uint32_t>(playType)),
                                                 static_cast<uint32_t>(publishMode));
}

int32_t VoltanePublishChannel::stopPreview() {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "stopPreview");
    return ILiveEngine::instance()->stopPreview();
}

int32_t VoltanePublishChannel::setPreviewRenderMode(uint32_t mode) {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "setPreviewRenderMode %d", static_cast<int>(mode));
    return ILiveEngine::instance()->setPreviewRenderMode(mode);
}

int32_t VoltanePublishChannel::enableWebSdkCompatibility(bool enable) {
    ILiveEngine* engine = ILiveEngine::instance();
    const bool taken = engine->setWebSdkCompatibility(enable);
    convertRemoteMediaConfig();
    engine->updatePublishVideoConfig(m_videoConfig);
    return taken ? 0 : -1;
}

// ---- publishing into the room as a whole ----

uint32_t VoltanePublishChannel::convertPlayType(uint32_t playType) const {
    if (m_isAudioOnly) return 0;
    switch (playType) {
        case 0:
            return 0;
        case 1:
            return 1;
        case 2:
            return 5;
        default:
            return playType;
    }
}

// The built-in values the remote ladder's answer for the current play type
// and mode is written over; they stay when the ladder has no such step.
YPublishVideoConfig VoltanePublishChannel::remoteVideoTemplate() const {
    YPublishVideoConfig t;
    t.encodeFrameRate = 24;
    t.encodeBitrate = 1000;
    t.encodeMaxBitrate = 1000;
    t.encodeResolutionWidth = 960;
    t.encodeResolutionHeight = 544;
    t.encodeType = 1;
    t.bHardwareEncoder = false;
    t.bMirrorFrontCamera = false;
    t.bPubToGroupAndName = false;
    t.screenOrientation = 1;
    t.transcodingKey = 0;
    t.publishMode = static_cast<uint32_t>(m_mode);
    t.playType = convertPlayType(static_cast<uint32_t>(m_playType));
    INimboServiceManager* remote = INimboServiceManager::instance();
    if (!remote || !remote->getRemotePublishvideoConfig(t))
        PlatLog(LOG_WARN, LOG_MODULE_SDK, kTag, "getRemotePublishvideoConfig error");
    return t;
}

void VoltanePublishChannel::convertRemoteMediaConfig() {
    if (!m_isAudioOnly) {
        const YPublishVideoConfig t = remoteVideoTemplate();
        m_videoConfig.encodeFrameRate = t.encodeFrameRate;
        m_videoConfig.encodeBitrate = t.encodeBitrate;
        m_videoConfig.encodeMaxBitrate = t.encodeMaxBitrate;
        m_videoConfig.encodeResolutionWidth = t.encodeResolutionWidth;
        m_videoConfig.encodeResolutionHeight = t.encodeResolutionHeight;
        m_videoConfig.encodeType = t.encodeType;
        m_videoConfig.bHardwareEncoder = t.bHardwareEncoder;
        m_videoConfig.publishMode = t.publishMode;
        m_videoConfig.playType = t.playType;
        m_videoConfig.screenOrientation = static_cast<uint32_t>(m_publishOrientation);
    }
    m_audioConfig.bUseAudioProfile = true;
    m_audioConfig.channelProfile = m_channelProfile;
    if (m_audioProfile != 0 || m_commutMode != 0 || m_scenarioMode != 0) {
        m_audioConfig.audioProfile = m_audioProfile;
        m_audioConfig.commutMode = m_commutMode;
        m_audioConfig.scenarioMode = m_scenarioMode;
    } else if (m_playType == 0 || m_playType == 2) {
        m_audioConfig.audioProfile = 3, m_audioConfig.commutMode = 2, m_audioConfig.scenarioMode = 2;
    } else if (m_playType == 1) {
        m_audioConfig.audioProfile = 3, m_audioConfig.commutMode = 1, m_audioConfig.scenarioMode = 1;
    }
}

void VoltanePublishChannel::makeLayoutConfig(YPublishLayoutConfig& layoutConfig,
                                             const std::optional<std::vector<uint64_t>>& speakers) {
    if (m_channel.empty()) return;
    const YPublishVideoConfig t = remoteVideoTemplate();
    layoutConfig.channelId = m_channel;
    layoutConfig.micNo = 0;
    layoutConfig.layoutx = layoutConfig.layouty = 0;
    layoutConfig.globalw = layoutConfig.globalh = 0;
    layoutConfig.layoutw = t.encodeResolutionWidth;
    layoutConfig.layouth = t.encodeResolutionHeight;
    if (speakers && !speakers->empty()) {
        layoutConfig.owner = m_isPublishing;
        for (uint64_t s : *speakers) layoutConfig.speakers.insert(static_cast<uint32_t>(s));
    } else {
        layoutConfig.owner = true;
        layoutConfig.speakers = {static_cast<uint32_t>(m_uid)};
    }
}

void VoltanePublishChannel::convertLayout(const VoltaneLayout& layout, size_t layoutIndex,
                                          YPublishLayoutConfig& layoutConfig) {
    const VoltaneChannelLayout& entry = *layout.layouts().at(layoutIndex);
    layoutConfig.channelId = entry.channelId();
    layoutConfig.owner = entry.owner();
    layoutConfig.micNo = entry.layerNo();
    const VoltaneRect r = entry.layout();
    layoutConfig.layoutx = layoutPixels(r.x);
    layoutConfig.layouty = layoutPixels(r.y);
    layoutConfig.layoutw = layoutPixels(r.width);
    layoutConfig.layouth = layoutPixels(r.height);
    layoutConfig.globalw = layoutPixels(layout.outputSize().width);
    layoutConfig.globalh = layoutPixels(layout.outputSize().height);
    for (uint64_t s : layout.speakers()) layoutConfig.speakers.insert(static_cast<uint32_t>(s));
}

void VoltanePublishChannel::attachDefaultMicWhenNone() {
    if (!m_audioCapture.lock()) attachAudioCapture(nullptr);
}

int32_t VoltanePublishChannel::startSinglePublish(int32_t playType, int32_t publishMode) {
    if (m_uid == 0) return -1;
    if (m_channel.empty()) {
        PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "startPublish error channelId nil");
        return -1;
    }
    m_playType = playType;
    m_mode = publishMode;
    m_isPublishing = true;
    m_isAudioOnly = false;
    m_isOwner = true;
    attachDefaultMicWhenNone();
    convertRemoteMediaConfig();
    YPublishLayoutConfig layoutConfig;
    makeLayoutConfig(layoutConfig, std::nullopt);
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "startPublish channelId=%s, layout=%s", m_channel.c_str(),
            layoutConfig.toString().c_str());
    std::string channel = m_channel;
    return static_cast<int32_t>(
        ILiveEngine::instance()->startPublish(channel, m_videoConfig, layoutConfig, m_audioConfig));
}

int32_t VoltanePublishChannel::stopSinglePublish() {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "stopPublish channelId=%s", m_channel.c_str());
    if (m_channel.empty()) return 0;
    m_isPublishing = m_isAudioOnly = m_isOwner = false;
    std::string channel = m_channel;
    return static_cast<int32_t>(ILiveEngine::instance()->stopPublish(channel));
}

int32_t VoltanePublishChannel::startLiveInteract(const std::shared_ptr<VoltaneLayout>& layout) {
    if (!layout) {
        PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "startLiveInteract error layout");
        return -1;
    }
    if (layout->layouts().empty() || layout->speakers().empty()) {
        PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "startLiveInteract error param");
        return -1;
    }
    for (const auto& entry : layout->layouts())
        if (!entry) {
            PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "startLiveInteract error param");
            return -1;
        }
    m_isAudioOnly = false;
    m_playType = 1;
    convertRemoteMediaConfig();
    ILiveEngine* engine = ILiveEngine::instance();
    if (layout->layouts().size() == 1) {
        YPublishLayoutConfig layoutConfig;
        convertLayout(*layout, 0, layoutConfig);
        layoutConfig.uniq = true;
        std::string channel = layoutConfig.channelId;
        if (m_isPublishing) {
            engine->updatePublish(channel, m_videoConfig, layoutConfig, m_audioConfig);
        } else {
            m_isPublishing = true;
            attachDefaultMicWhenNone();
            engine->startPublish(channel, m_videoConfig, layoutConfig, m_audioConfig);
        }
        m_isOwner = layoutConfig.owner;
        PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "startLiveInteract layout=%s", layoutConfig.toString().c_str());
    } else {
        // One record for all entries: each update carries the speakers of
        // the entries before it too.
        YPublishLayoutConfig layoutConfig;
        for (size_t i = 0; i < layout->layouts().size(); ++i) {
            convertLayout(*layout, i, layoutConfig);
            std::string channel = layoutConfig.channelId;
            engine->updatePublish(channel, m_videoConfig, layoutConfig, m_audioConfig);
            PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "startLiveInteract layout=%s", layoutConfig.toString().c_str());
        }
        m_isOwner = true;
    }
    return 0;
}

int32_t VoltanePublishChannel::startAudioInteract(const std::optional<std::vector<uint64_t>>& speakers) {
    m_isAudioOnly = true;
    m_playType = 1;
    YPublishLayoutConfig layoutConfig;
    makeLayoutConfig(layoutConfig, speakers);
    convertRemoteMediaConfig();
    layoutConfig.uniq = true;
    ILiveEngine* engine = ILiveEngine::instance();
    std::string channel = layoutConfig.channelId;
    if (m_isPublishing) {
        engine->updatePublish(channel, m_videoConfig, layoutConfig, m_audioConfig);
    } else {
        m_isPublishing = true;
        attachDefaultMicWhenNone();
        m_videoConfig.encodeResolutionWidth = m_videoConfig.encodeResolutionHeight = 0;
        engine->startPublish(channel, m_videoConfig, layoutConfig, m_audioConfig);
    }
    m_isOwner = layoutConfig.owner;
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "startAudioInteract layout=%s", layoutConfig.toString().c_str());
    return 0;
}

// Back to publishing alone in the own room, as the owner of its layout.
int32_t VoltanePublishChannel::publishAlone() {
    m_isAudioOnly = false;
    m_playType = 0;
    YPublishLayoutConfig layoutConfig;
    makeLayoutConfig(layoutConfig, std::nullopt);
    convertRemoteMediaConfig();
    std::string channel = m_channel;
    return static_cast<int32_t>(
        ILiveEngine::instance()->updatePublish(channel, m_videoConfig, layoutConfig, m_audioConfig));
}

int32_t VoltanePublishChannel::stopLiveInteract() {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "stopLiveInteract owner=%hhu", static_cast<unsigned char>(m_isOwner));
    if (!m_isOwner) return stopSinglePublish();
    if (m_channel.empty()) {
        PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "stopLiveInteract error channelId nil");
        return -1;
    }
    return publishAlone();
}

int32_t VoltanePublishChannel::stopAudioInteract() {
    if (m_channel.empty()) {
        PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "stopAudioInteract error channelId nil");
        return -1;
    }
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "stopAudioInteract owner=%hhu", static_cast<unsigned char>(m_isOwner));
    if (!m_isOwner) return stopSinglePublish();
    return publishAlone();
}

int32_t VoltanePublishChannel::updatePublishMode(int32_t publishMode) {
    if (publishMode == m_mode) {
        PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "updatePublishMode discard same %u",
                static_cast<unsigned>(publishMode));
        return 0;
    }
    if (!m_isPublishing) {
        m_mode = publishMode;
        PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "updatePublishMode not publishing");
        return 0;
    }
    std::map<int32_t, std::string> modes;
    if (INimboServiceManager* remote = INimboServiceManager::instance())
        remote->getSupportPublishVideoModeWithPlayType(convertPlayType(static_cast<uint32_t>(m_playType)), modes);
    if (modes.count(publishMode) == 0) {
        PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "updatePublishMode %u %hhu", static_cast<unsigned>(publishMode),
                static_cast<unsigned char>(0));
        return 0;
    }
    m_mode = publishMode;
    convertRemoteMediaConfig();
    ILiveEngine* engine = ILiveEngine::instance();
    if (m_playType == 1) {
        engine->updatePublishVideoConfig(m_videoConfig);
        return 0;
    }
    if (m_channel.empty()) return -1;
    YPublishLayoutConfig layoutConfig;
    makeLayoutConfig(layoutConfig, std::nullopt);
    std::string channel = m_channel;
    engine->updatePublish(channel, m_videoConfig, layoutConfig, m_audioConfig);
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "updatePublishMode %u %hhu", static_cast<unsigned>(publishMode),
            static_cast<unsigned char>(1));
    return 0;
}

std::map<int64_t, std::string> VoltanePublishChannel::getPublishMode(int32_t playType) {
    std::map<int32_t, std::string> modes;
    if (INimboServiceManager* remote = INimboServiceManager::instance())
        remote->getSupportPublishVideoModeWithPlayType(convertPlayType(static_cast<uint32_t>(playType)), modes);
    return {modes.begin(), modes.end()};
}

int32_t VoltanePublishChannel::getDefaultPublishMode(int32_t playType) {
    INimboServiceManager* remote = INimboServiceManager::instance();
    return remote ? static_cast<int32_t>(
                        remote->getDefaultPublishVideoMode(convertPlayType(static_cast<uint32_t>(playType))))
                  : -1;
}

std::shared_ptr<VoltanePublishInfo> VoltanePublishChannel::getCurrentPublishInfo() const {
    auto info = std::make_shared<VoltanePublishInfo>();
    info->setFrameRate(m_videoConfig.encodeFrameRate);
    info->setBitrate(m_videoConfig.encodeBitrate);
    info->setEncodeSize({static_cast<double>(m_videoConfig.encodeResolutionWidth),
                         static_cast<double>(m_videoConfig.encodeResolutionHeight)});
    info->setEncodeType(m_videoConfig.encodeType);
    info->setHardwareEncoder(m_videoConfig.bHardwareEncoder);
    info->setPlayType(m_playType);
    info->setPublishMode(m_mode);
    info->setPublishOrientation(m_publishOrientation);
    info->setCameraPosition(m_cameraPosition);
    return info;
}
