#pragma once
// Publishes the local member's audio and video: keeps the current publish
// configurations and turns each call into one call of the media engine,
// translating the configuration objects into the engine's records. Runs on
// the caller's thread and takes no lock of its own.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "media/engine/records/YPublishConfig.h"
#include "media/sdk/bridge/VoltaneNotification.h"
#include "media/sdk/bridge/VoltaneDefaultCamera.h"
#include "media/sdk/bridge/VoltaneDefaultMic.h"

// The camera's torch.
enum YPlubishCaptureTorchMode : int64_t {
    YPlubishCaptureTorchModeOff = 0,
    YPlubishCaptureTorchModeOn = 1,
    YPlubishCaptureTorchModeAuto = 2,
};

struct VoltanePublishVideoConfig {
    int32_t publishMode = 0;
    uint32_t encodeFrameRate = 0;
    uint32_t encodeBitrate = 0;
    VoltaneSize encodeResolution;
    int32_t encodeType = 0;
    bool hardwareEncoder = false;
    bool mirrorFrontCamera = false;
    bool pubToGroupAndName = false;
    int32_t playType = 0;
    int32_t screenOrientation = 0;

    static std::shared_ptr<VoltanePublishVideoConfig> initWithPlayType(int32_t playType, int32_t publishMode);
};

struct VoltanePublishAudioConfig {
    int32_t mode = 0;
    bool pubToGroupAndName = false;
    bool bUseAudioProfile = false;
    int32_t channelProfile = 0;
    int32_t audioProfile = 0;
    int32_t commutMode = 0;
    int32_t scenarioMode = 0;

    static std::shared_ptr<VoltanePublishAudioConfig> initWithMode(int32_t mode);
};

// The capture chain's compressor and reverb settings, in the audio engine's order.
struct VoltaneCprParamOc {
    std::array<int32_t, 6> values{};
};
struct VoltaneReverbExParamOc {
    std::array<double, 9> values{};
};

struct VoltaneVideoCaptureConfig {
    std::string capturePreset;
    uint32_t captureFrameRate = 0;
};

class VoltanePublisher {
public:
    // 0 and 1 stay, 2 becomes 5, larger values pass.
    static uint32_t convertPlayType(int32_t playType);
    // The engine record with the publisher's defaults, filled from a
    // configuration.
    static YPublishVideoConfig videoRecordOf(const VoltanePublishVideoConfig* config);
    // "{YPublishVideoConfig:...}" as the log lines show it (cut at 149
    // characters).
    static std::string textOf(const YPublishVideoConfig& record);

    int32_t startPreviewWithView(void* view, int32_t playType, int32_t publishMode);
    int32_t stopPreview();
    int32_t setPreviewRenderMode(int32_t mode);
    int32_t startPublishVideo(const std::string& streamName, const std::vector<std::string>& groups,
                              std::shared_ptr<VoltanePublishVideoConfig> config);
    int32_t stopPublishVideo();
    bool updatePublishVideoConfig(std::shared_ptr<VoltanePublishVideoConfig> config);
    std::shared_ptr<VoltanePublishVideoConfig> getCurPublishVideoConfig();
    // The configurations last published with (none before the first
    // publication; the getCur forms make the defaults).
    std::shared_ptr<VoltanePublishVideoConfig> publishVideoConfig() const { return m_publishVideoConfig; }
    std::shared_ptr<VoltanePublishAudioConfig> publishAudioConfig() const { return m_publishAudioConfig; }
    // The RTMP push of the published stream: switched and addressed in the
    // transport through the engine.
    void setLivePublishRtmpParam(bool enable, const std::string& rtmpUrl, const std::string& playPath);
    std::map<int64_t, std::string> getSupportPublishVideoModeWithPlayType(int32_t playType);
    int32_t getDefaultPublishVideoMode(int32_t playType);
    std::shared_ptr<VoltanePublishVideoConfig> getRemoteVideoConfigWithPlayType(int32_t playType, int32_t publishMode);

    int32_t startPublishAudio(const std::string& streamName, const std::vector<std::string>& groups,
                              std::shared_ptr<VoltanePublishAudioConfig> config);
    int32_t stopPublishAudio();
    std::shared_ptr<VoltanePublishAudioConfig> getCurPublishAudioConfig();

    // Audio sources. The publisher holds the attached source weakly: one its
    // owner released counts as none, and none means the default microphone.
    std::shared_ptr<VoltaneDefaultMic> getDefaultMic();
    void attachAudioCapture(const std::shared_ptr<VoltaneAudioCaptureProtocol>& capture);
    std::shared_ptr<VoltaneAudioCaptureProtocol> audioCapture() const { return m_audioCapture.lock(); }

    // Video sources, held weakly as the audio ones; none means the default
    // camera, made on first use with the publisher's orientation and position.
    std::shared_ptr<VoltaneDefaultCamera> getDefaultCamera();
    void attachVideoCapture(const std::shared_ptr<VoltaneVideoCaptureProtocol>& capture);
    std::shared_ptr<VoltaneVideoCaptureProtocol> videoCapture() const { return m_videoCapture.lock(); }
    // Mixing local sources is not offered: both do nothing.
    void setLocalMixAudioCapture(const std::vector<std::shared_ptr<VoltaneAudioCaptureProtocol>>&) {}
    void setLocalMixVideoCapture(const std::vector<std::shared_ptr<VoltaneVideoCaptureProtocol>>&) {}
    void setCameraPosition(int64_t position);
    int64_t cameraPosition() const { return m_cameraPosition; }
    void setPublishOrientation(int32_t orientation);
    int32_t publishOrientation() const { return m_publishOrientation; }
    // 1 and 2 pass, everything else switches the torch off.
    void SetCaptureTorchMode(int32_t mode);
    int32_t setWatermark(VoltaneRect rect, const std::string& imageName);

    // The capture chain's effect stages, passed to the engine as they are.
    void EnableEqualizer(bool enable);
    void SetEqGains(const std::array<float, 11>& gains);
    void SetCompressorEnable(bool enable);
    void SetCompressorParam(const VoltaneCprParamOc& param);
    void EnableReverb(bool enable);
    void SetReverbParam(const VoltaneReverbExParamOc& param);

    bool setMicVolume(uint32_t volume);
    int32_t setCaptureVolumeInterval(uint32_t interval, uint32_t moreThanThd, uint32_t lessThanThd, uint32_t smooth);
    void enableVad(bool enable);
    bool enableInEarMonitor(bool enable);
    void setAudioSourceType(int32_t type);
    void setSoundEffect(int32_t effect);
    void setVoiceChanger(int32_t changer);

private:
    std::shared_ptr<VoltanePublishVideoConfig> m_publishVideoConfig;
    std::shared_ptr<VoltanePublishAudioConfig> m_publishAudioConfig;
    std::shared_ptr<VoltaneDefaultMic> m_defaultMic;
    std::weak_ptr<VoltaneAudioCaptureProtocol> m_audioCapture;
    std::shared_ptr<VoltaneDefaultCamera> m_defaultCamera;
    std::weak_ptr<VoltaneVideoCaptureProtocol> m_videoCapture;
    int64_t m_cameraPosition = 2;
    int32_t m_publishOrientation = 0;
};
