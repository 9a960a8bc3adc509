#include "media/sdk/facade/VoltanePublishChannel.h"

#include <set>

#include "media/engine/base/PlatLog.h"
#include "media/engine/engine/ILiveEngine.h"
#include "media/sdk/facade/VoltanePublisher.h"

namespace {
constexpr const char* kTag = "ycall";
}

std::string VoltanePublishChannel::audioStreamName() const {
    return "a_" + std::to_string(m_uid) + "_" + m_channel;
}

std::string VoltanePublishChannel::videoStreamName() const {
    return "v_" + std::to_string(m_uid) + "_" + m_channel;
}

void VoltanePublishChannel::asyncUserInfo(uint64_t uid, int32_t userRole) {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "publish channel user uid=%llu role=%d", static_cast<unsigned long long>(uid),
            userRole);
    if (uid != m_uid && (m_publishingAudio || m_publishingVideo)) {
        // The publications carry the old uid in their names.
        const bool a = m_audio, v = m_video;
        m_audio = m_video = false;
        apply();
        m_audio = a, m_video = v;
    }
    m_uid = uid;
    m_role = userRole;
    apply();
}

void VoltanePublishChannel::attachAudioCapture(const std::shared_ptr<VoltaneAudioCaptureProtocol>& capture) {
    if (m_publisher) m_publisher->attachAudioCapture(capture);
}

void VoltanePublishChannel::reset() {
    m_audio = m_video = false;
    apply();
    m_uid = 0;
    m_channel.clear();
}

void VoltanePublishChannel::setAudioEnable(bool enable) {
    m_audio = enable;
    apply();
}

void VoltanePublishChannel::setVideoEnable(bool enable) {
    m_video = enable;
    apply();
}

void VoltanePublishChannel::updateProfile(int32_t channelProfile, int32_t audioProfile, int32_t commutMode,
                                          int32_t scenarioMode) {
    m_audioConfig.bUseAudioProfile = true;
    m_audioConfig.channelProfile = channelProfile;
    m_audioConfig.audioProfile = audioProfile;
    m_audioConfig.commutMode = commutMode;
    m_audioConfig.scenarioMode = scenarioMode;
}

int32_t VoltanePublishChannel::updatePlayTypeAndPublishMode(int32_t playType, int32_t publishMode) {
    const uint32_t t = static_cast<uint32_t>(playType), m = static_cast<uint32_t>(publishMode);
    if (m_videoConfig.playType == t && m_videoConfig.publishMode == m) return 0;
    m_videoConfig.playType = t;
    m_videoConfig.publishMode = m;
    if (m_publishingVideo) ILiveEngine::instance()->updatePublishVideoConfig(m_videoConfig);
    return 0;
}

void VoltanePublishChannel::attachVideoCapture(const std::shared_ptr<VoltaneVideoCaptureProtocol>& capture) {
    m_videoCapture = capture;
    ILiveEngine::instance()->attachVideoCapture(std::static_pointer_cast<void>(capture));
}

const std::shared_ptr<VoltaneDefaultCamera>& VoltanePublishChannel::defaultCamera() {
    if (!m_defaultCamera) m_defaultCamera = VoltaneDefaultCamera::initWithOrientation(0, 2);
    return m_defaultCamera;
}

void VoltanePublishChannel::setPublishOrientation(bool landscape) {
    defaultCamera()->setPublishVideoOrientation(landscape ? 1 : 0);
    ILiveEngine::instance()->setOrientation(landscape ? 1 : 0);
}

int32_t VoltanePublishChannel::setWatermark(VoltaneRect rect, const std::string& imageName) {
    return ILiveEngine::instance()->setPubWatermark(static_cast<float>(rect.x), static_cast<float>(rect.y),
                                                    static_cast<float>(rect.width), static_cast<float>(rect.height),
                                                    imageName);
}

int32_t VoltanePublishChannel::startPreview(void* view, int32_t playType, int32_t publishMode) {
    updatePlayTypeAndPublishMode(playType, publishMode);
    // An application source attached before keeps the encoder; the camera
    // is only remembered then.
    ILiveEngine::instance()->attachVideoCapture(std::static_pointer_cast<void>(defaultCamera()));
    return ILiveEngine::instance()->startPreview(view, static_cast<uint32_t>(playType), static_cast<uint32_t>(publishMode));
}

int32_t VoltanePublishChannel::stopPreview() { return ILiveEngine::instance()->stopPreview(); }

int32_t VoltanePublishChannel::setPreviewRenderMode(uint32_t mode) {
    return ILiveEngine::instance()->setPreviewRenderMode(mode);
}

void VoltanePublishChannel::apply() {
    ILiveEngine* engine = ILiveEngine::instance();
    const bool known = m_uid != 0 && !m_channel.empty();
    std::set<std::string> groups;
    if (!m_channel.empty()) groups.insert(m_channel);
    if (m_publishingAudio && (!m_audio || !known)) {
        engine->stopPublishAudio();
        m_publishingAudio = false;
    } else if (!m_publishingAudio && m_audio && known) {
        // Without an attached source the engine refuses the publication.
        if (m_publisher) attachAudioCapture(m_publisher->audioCapture());
        std::string name = audioStreamName();
        YPublishAudioConfig config = m_audioConfig;
        if (config.mode == 0) config.mode = 2;
        const uint32_t err = engine->startPublishAudio(name, groups, config);
        m_publishingAudio = err == 0;
        if (err != 0) PlatLog(LOG_WARN, LOG_MODULE_SDK, kTag, "publish channel audio start failed, %u", err);
    }
    if (m_publishingVideo && (!m_video || !known)) {
        engine->stopPublishVideo();
        m_publishingVideo = false;
    } else if (!m_publishingVideo && m_video && known) {
        std::string name = videoStreamName();
        YPublishVideoConfig config = m_videoConfig;
        engine->startPublishVideo(name, groups, config);
        m_publishingVideo = true;
    }
}
