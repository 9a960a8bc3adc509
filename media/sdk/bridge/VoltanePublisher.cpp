#include "media/sdk/bridge/VoltanePublisher.h"

#include <cstdio>
#include <set>

#include "media/engine/base/PlatLog.h"
#include "media/audio/audiodsp/include/ZQEffectRecords.h"
#include "media/engine/engine/ILiveEngine.h"
#include "media/engine/nimbo/INimboServiceManager.h"

namespace {

constexpr const char* kTag = "ycall";

std::set<std::string> groupSet(const std::vector<std::string>& groups, std::string& list) {
    list = "[";
    for (const auto& g : groups) list += g + ",";
    list += "]";
    return std::set<std::string>(groups.begin(), groups.end());
}

}  // namespace

std::shared_ptr<VoltanePublishVideoConfig> VoltanePublishVideoConfig::initWithPlayType(int32_t playType,
                                                                                       int32_t publishMode) {
    auto c = std::make_shared<VoltanePublishVideoConfig>();
    c->playType = playType;
    c->publishMode = publishMode;
    c->hardwareEncoder = true;
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "init publish video config with playType:%d, mode:%d", playType,
            publishMode);
    return c;
}

std::shared_ptr<VoltanePublishAudioConfig> VoltanePublishAudioConfig::initWithMode(int32_t mode) {
    auto c = std::make_shared<VoltanePublishAudioConfig>();
    c->mode = mode;
    return c;
}

uint32_t VoltanePublisher::convertPlayType(int32_t playType) {
    return playType == 2 ? 5u : static_cast<uint32_t>(playType);
}

YPublishVideoConfig VoltanePublisher::videoRecordOf(const VoltanePublishVideoConfig* c) {
    YPublishVideoConfig r;  // 24 fps, 1000 kbit/s, 960 x 544, H.264, no mode chosen
    if (!c) return r;
    r.encodeFrameRate = c->encodeFrameRate;
    r.encodeBitrate = c->encodeBitrate;
    r.encodeResolutionWidth = static_cast<uint32_t>(c->encodeResolution.width);
    r.encodeResolutionHeight = static_cast<uint32_t>(c->encodeResolution.height);
    r.encodeType = c->encodeType;
    r.bHardwareEncoder = c->hardwareEncoder;
    r.bMirrorFrontCamera = c->mirrorFrontCamera;
    r.bPubToGroupAndName = c->pubToGroupAndName;
    r.publishMode = static_cast<uint32_t>(c->publishMode);
    r.playType = static_cast<uint32_t>(c->playType);
    r.screenOrientation = static_cast<uint32_t>(c->screenOrientation);
    return r;
}

std::string VoltanePublisher::textOf(const YPublishVideoConfig& r) {
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "encW=%u, encH=%u, fps=%u, bitrate=%u, maxBitrate=%u, encType=%u, hard=%hhu, mirror=%hhu, "
                  "pubToGroupAndName=%hhu, publishMode=%d, playType=%d, screenOrientation=%u, trancodingKey=%u",
                  r.encodeResolutionWidth, r.encodeResolutionHeight, r.encodeFrameRate, r.encodeBitrate,
                  r.encodeMaxBitrate, static_cast<unsigned>(r.encodeType),
                  static_cast<unsigned char>(r.bHardwareEncoder), static_cast<unsigned char>(r.bMirrorFrontCamera),
                  static_cast<unsigned char>(r.bPubToGroupAndName), static_cast<int>(r.publishMode),
                  static_cast<int>(r.playType), r.screenOrientation, r.transcodingKey);
    // The log form keeps the first 149 characters.
    return std::string("{YPublishVideoConfig:") + std::string(buf).substr(0, 149) + "}";
}

int32_t VoltanePublisher::startPreviewWithView(void* view, int32_t playType, int32_t publishMode) {
    auto camera = getDefaultCamera();
    camera->setCapturePosition(m_cameraPosition);
    camera->setPublishVideoOrientation(m_publishOrientation);
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "startPreviewWithView, view=%p, playType:%d, publishMode:%d", view,
            playType, publishMode);
    if (!videoCapture()) attachVideoCapture(camera);
    return ILiveEngine::instance()->startPreview(view, convertPlayType(playType), static_cast<uint32_t>(publishMode));
}

int32_t VoltanePublisher::stopPreview() {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "stopPreview");
    return ILiveEngine::instance()->stopPreview();
}

int32_t VoltanePublisher::setPreviewRenderMode(int32_t mode) {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "setPreviewRenderMode mode=%d", mode);
    return ILiveEngine::instance()->setPreviewRenderMode(static_cast<uint32_t>(mode));
}

int32_t VoltanePublisher::startPublishVideo(const std::string& streamName, const std::vector<std::string>& groups,
                                            std::shared_ptr<VoltanePublishVideoConfig> config) {
    if (!config) config = VoltanePublishVideoConfig::initWithPlayType(0, 0);
    m_publishVideoConfig = config;
    YPublishVideoConfig record = videoRecordOf(config.get());
    std::string list;
    std::set<std::string> set = groupSet(groups, list);
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "startPublishVideo streamName=%s, toGroups=(%u)%s, config=%s",
            streamName.c_str(), static_cast<unsigned>(set.size()), list.c_str(), textOf(record).c_str());
    std::string name = streamName;
    return static_cast<int32_t>(ILiveEngine::instance()->startPublishVideo(name, set, record));
}

int32_t VoltanePublisher::stopPublishVideo() {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "stopPublishVideo");
    return static_cast<int32_t>(ILiveEngine::instance()->stopPublishVideo());
}

bool VoltanePublisher::updatePublishVideoConfig(std::shared_ptr<VoltanePublishVideoConfig> config) {
    YPublishVideoConfig record = videoRecordOf(config.get());
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "updatePublishVideoConfig config=%s", textOf(record).c_str());
    const bool ok = ILiveEngine::instance()->updatePublishVideoConfig(record) != 0;
    if (ok) m_publishVideoConfig = std::move(config);
    return ok;
}

std::shared_ptr<VoltanePublishVideoConfig> VoltanePublisher::getCurPublishVideoConfig() {
    if (!m_publishVideoConfig) m_publishVideoConfig = VoltanePublishVideoConfig::initWithPlayType(0, 0);
    return m_publishVideoConfig;
}

void VoltanePublisher::setLivePublishRtmpParam(bool enable, const std::string& rtmpUrl, const std::string& playPath) {
    std::string url = rtmpUrl;
    std::string path = playPath;
    ILiveEngine::instance()->setPublishRtmpParam(enable, url, path);
}

std::map<int64_t, std::string> VoltanePublisher::getSupportPublishVideoModeWithPlayType(int32_t playType) {
    std::map<int32_t, std::string> modes;
    INimboServiceManager::instance()->getSupportPublishVideoModeWithPlayType(convertPlayType(playType), modes);
    return std::map<int64_t, std::string>(modes.begin(), modes.end());
}

int32_t VoltanePublisher::getDefaultPublishVideoMode(int32_t playType) {
    return static_cast<int32_t>(
        INimboServiceManager::instance()->getDefaultPublishVideoMode(convertPlayType(playType)));
}

std::shared_ptr<VoltanePublishVideoConfig> VoltanePublisher::getRemoteVideoConfigWithPlayType(int32_t playType,
                                                                                              int32_t publishMode) {
    YPublishVideoConfig r;
    r.publishMode = static_cast<uint32_t>(publishMode);
    r.playType = convertPlayType(playType);
    auto c = std::make_shared<VoltanePublishVideoConfig>();
    if (!INimboServiceManager::instance()->getRemotePublishvideoConfig(r)) return c;
    c->encodeFrameRate = r.encodeFrameRate;
    c->encodeBitrate = r.encodeBitrate;
    c->encodeResolution = {static_cast<double>(r.encodeResolutionWidth), static_cast<double>(r.encodeResolutionHeight)};
    c->encodeType = r.encodeType;
    c->hardwareEncoder = r.bHardwareEncoder;
    c->mirrorFrontCamera = r.bMirrorFrontCamera;
    c->pubToGroupAndName = r.bPubToGroupAndName;
    c->publishMode = static_cast<int32_t>(r.publishMode);
    c->playType = static_cast<int32_t>(r.playType);
    c->screenOrientation = static_cast<int32_t>(r.screenOrientation);
    return c;
}

int32_t VoltanePublisher::startPublishAudio(const std::string& streamName, const std::vector<std::string>& groups,
                                            std::shared_ptr<VoltanePublishAudioConfig> config) {
    // The engine publishes only what it can capture: the current source
    // again, or the default microphone.
    attachAudioCapture(audioCapture());
    if (!config) config = VoltanePublishAudioConfig::initWithMode(4);
    m_publishAudioConfig = config;
    YPublishAudioConfig record;
    record.mode = config->mode;
    record.bPubToGroupAndName = config->pubToGroupAndName;
    record.bUseAudioProfile = config->bUseAudioProfile;
    record.channelProfile = config->channelProfile;
    record.audioProfile = config->audioProfile;
    record.commutMode = config->commutMode;
    record.scenarioMode = config->scenarioMode;
    std::string list;
    std::set<std::string> set = groupSet(groups, list);
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "startPublishAudio mode=%u, pubToName=%hhu, streamName=%s, toGroups=(%u)%s",
            static_cast<unsigned>(record.mode), static_cast<unsigned char>(record.bPubToGroupAndName),
            streamName.c_str(), static_cast<unsigned>(set.size()), list.c_str());
    std::string name = streamName;
    return static_cast<int32_t>(ILiveEngine::instance()->startPublishAudio(name, set, record));
}

int32_t VoltanePublisher::stopPublishAudio() {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "stopPublishAudio");
    return static_cast<int32_t>(ILiveEngine::instance()->stopPublishAudio());
}

std::shared_ptr<VoltanePublishAudioConfig> VoltanePublisher::getCurPublishAudioConfig() {
    if (!m_publishAudioConfig) m_publishAudioConfig = VoltanePublishAudioConfig::initWithMode(4);
    return m_publishAudioConfig;
}

std::shared_ptr<VoltaneDefaultMic> VoltanePublisher::getDefaultMic() {
    if (!m_defaultMic) m_defaultMic = std::make_shared<VoltaneDefaultMic>();
    return m_defaultMic;
}

void VoltanePublisher::attachAudioCapture(const std::shared_ptr<VoltaneAudioCaptureProtocol>& capture) {
    std::shared_ptr<VoltaneAudioCaptureProtocol> source = capture;
    if (!source) source = getDefaultMic();
    m_audioCapture = source;
    // The engine keeps the address only to tell sources apart; it never
    // calls into it, so no release function is needed.
    ILiveEngine::instance()->attachAudioCapture(source.get(), nullptr);
}

std::shared_ptr<VoltaneDefaultCamera> VoltanePublisher::getDefaultCamera() {
    if (!m_defaultCamera)
        m_defaultCamera = VoltaneDefaultCamera::initWithOrientation(m_publishOrientation, m_cameraPosition);
    return m_defaultCamera;
}

void VoltanePublisher::attachVideoCapture(const std::shared_ptr<VoltaneVideoCaptureProtocol>& capture) {
    std::shared_ptr<VoltaneVideoCaptureProtocol> source = capture;
    // The engine keeps an application source while it is given a camera:
    // none must first take that source away for the camera to publish.
    if (!source) {
        ILiveEngine::instance()->attachVideoCapture(nullptr);
        source = getDefaultCamera();
    }
    m_videoCapture = source;
    ILiveEngine::instance()->attachVideoCapture(source);
}

void VoltanePublisher::setCameraPosition(int64_t position) {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "setCameraPosition position=%d", static_cast<int>(position));
    m_cameraPosition = position;
    getDefaultCamera()->setCapturePosition(position);
    ILiveEngine::instance()->setCameraPosition(static_cast<uint32_t>(position));
}

void VoltanePublisher::setPublishOrientation(int32_t orientation) {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "setCaptureOrientation orientation=%d", orientation);
    m_publishOrientation = orientation;
    getDefaultCamera()->setPublishVideoOrientation(orientation);
    ILiveEngine::instance()->setOrientation(static_cast<uint32_t>(orientation));
}

void VoltanePublisher::SetCaptureTorchMode(int32_t mode) {
    const YPlubishCaptureTorchMode torch = mode == 2   ? YPlubishCaptureTorchModeAuto
                                           : mode == 1 ? YPlubishCaptureTorchModeOn
                                                       : YPlubishCaptureTorchModeOff;
    ILiveEngine::instance()->setCaptureTorchMode(torch);
}

int32_t VoltanePublisher::setWatermark(VoltaneRect rect, const std::string& imageName) {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "setWatermark position={{%g, %g}, {%g, %g}}, image=%s", rect.x, rect.y,
            rect.width, rect.height, imageName.c_str());
    return ILiveEngine::instance()->setPubWatermark(static_cast<float>(rect.x), static_cast<float>(rect.y),
                                                    static_cast<float>(rect.width), static_cast<float>(rect.height),
                                                    imageName);
}

void VoltanePublisher::EnableEqualizer(bool enable) { ILiveEngine::instance()->EnableEqualizer(enable); }

void VoltanePublisher::SetEqGains(const std::array<float, 11>& gains) {
    std::array<float, 11> copy = gains;
    ILiveEngine::instance()->SetEqGains(copy.data(), true);
}

void VoltanePublisher::SetCompressorEnable(bool enable) { ILiveEngine::instance()->EnableCompressor(enable); }

void VoltanePublisher::SetCompressorParam(const VoltaneCprParamOc& param) {
    const auto& v = param.values;
    ZQCprParam record{v[0], v[1], v[2], v[3], v[4], v[5]};
    ILiveEngine::instance()->SetCompressorParam(record);
}

void VoltanePublisher::EnableReverb(bool enable) { ILiveEngine::instance()->EnableReverb(enable); }

void VoltanePublisher::SetReverbParam(const VoltaneReverbExParamOc& param) {
    const auto& v = param.values;
    ZQReverbExParam record{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]};
    ILiveEngine::instance()->SetReverbParam(record);
}

bool VoltanePublisher::setMicVolume(uint32_t volume) {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "setMicVolume volume=%u", volume);
    return ILiveEngine::instance()->setMicVolume(volume);
}

int32_t VoltanePublisher::setCaptureVolumeInterval(uint32_t interval, uint32_t moreThanThd, uint32_t lessThanThd,
                                                   uint32_t smooth) {
    (void)smooth;  // the engine takes no smoothing value; the caller logs the call
    ILiveEngine::instance()->setCaptureVolumeInterval(static_cast<int32_t>(interval), static_cast<int32_t>(moreThanThd),
                                                      static_cast<int32_t>(lessThanThd));
    return 0;
}

void VoltanePublisher::enableVad(bool enable) {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "enableVad enable=%d", enable ? 1 : 0);
    ILiveEngine::instance()->enableVad(enable);
}

bool VoltanePublisher::enableInEarMonitor(bool enable) {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "enableInEarMonitor enable=%d", enable ? 1 : 0);
    ILiveEngine::instance()->enableInEarMonitor(enable);
    return true;
}

void VoltanePublisher::setAudioSourceType(int32_t type) { ILiveEngine::instance()->setAudioSourceType(type); }

void VoltanePublisher::setSoundEffect(int32_t effect) { ILiveEngine::instance()->setSoundEffect(effect); }

void VoltanePublisher::setVoiceChanger(int32_t changer) {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "setVoiceChanger: %d", changer);
    ILiveEngine::instance()->setVoiceChanger(changer);
}
