#pragma once
// The two method sets of the engine facade: switching and setting the local
// and remote audio, and the local and remote video with their canvases.
// VoltaneEngine implements both; code that needs only one of them can hold
// the engine by that face.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/sdk/bridge/VoltaneAPI.h"
#include "media/sdk/facade/VoltaneAudioFilePlayer.h"
#include "media/sdk/bridge/VoltaneDefaultMic.h"
#include "media/sdk/facade/VoltaneEventDelegate.h"
#include "media/sdk/bridge/VoltanePublisher.h"
#include "media/sdk/bridge/VoltaneValues.h"
#include "media/sdk/facade/ZQLiveExternalCamera.h"

class VoltaneVideoDecodeFrameObserver;
class VoltaneVideoCaptureFrameObserver;

class IVoltaneRtcAudioEngineKit {
public:
    virtual ~IVoltaneRtcAudioEngineKit() = default;
    virtual int32_t enableAudioEngine() = 0;
    virtual int32_t disableAudioEngine() = 0;
    virtual int32_t stopLocalAudioStream(bool stop) = 0;
    virtual int32_t stopRemoteAudioStream(const std::string& uid, bool stopped) = 0;
    virtual int32_t stopAllRemoteAudioStreams(bool stopped) = 0;
    virtual int32_t stopRemoteVoltaneAudioStream(uint32_t uid, const std::string& uidStr, bool stopped) = 0;
    virtual int32_t setAudioConfig(int64_t audioProfile, int64_t commutMode, int64_t scenarioMode) = 0;
    virtual int32_t setPlayVolume(const std::string& uid, int64_t volume) = 0;
    virtual int32_t setRemoteUidVoicePosition(const std::string& uid, int64_t azimuth, int64_t gain) = 0;
    virtual int32_t setLoudSpeakerVolume(int64_t volume) = 0;
    virtual int32_t setMicVolume(int64_t volume) = 0;
    virtual int32_t setAudioVolumeIndication(int64_t interval, int64_t moreThanThd, int64_t lessThanThd,
                                             int64_t smooth) = 0;
    virtual int32_t enableCaptureVolumeIndication(int64_t interval, int64_t moreThanThd, int64_t lessThanThd,
                                                  int64_t smooth) = 0;
    virtual int32_t setEnableInEarMonitor(bool enable) = 0;
    virtual int32_t enableLoudspeaker(bool enable) = 0;
    virtual bool isLoudspeakerEnabled() = 0;
    virtual void setSoundEffect(int32_t effect) = 0;
    virtual void enableCapturePcmDataCallBack(bool enable, int64_t sampleRate, int64_t channels) = 0;
    virtual bool enableRenderPcmDataCallBack(bool enable, int64_t sampleRate, int64_t channels) = 0;
    virtual int32_t sendAudioFilePlayerInfo(int32_t info, int32_t currentMs, int32_t totalMs) = 0;
    virtual void setVoiceChanger(int32_t changer) = 0;
    virtual int32_t setExternalAudioProcessor(const std::shared_ptr<VoltaneExternalAudioProcessor>& processor) = 0;
    virtual int32_t setRecordingAudioFrameParametersWithSampleRate(int64_t sampleRate, int64_t channel, int64_t mode,
                                                                   int64_t samplesPerCall) = 0;
    virtual int32_t setPlaybackAudioFrameParametersWithSampleRate(int64_t sampleRate, int64_t channel, int64_t mode,
                                                                  int64_t samplesPerCall) = 0;
    virtual void enableCustomAudioSource(int64_t sampleRate, int64_t channelsPerFrame) = 0;
    virtual void disableCustomAudioSource() = 0;
    virtual bool pushCustomAudioRawData(const int16_t* samples, int64_t samplesCount, double timestamp) = 0;
    virtual bool pushCustomAudioSampleBuffer(const VoltaneAudioSampleBuffer& sampleBuffer) = 0;
    virtual int32_t setEnableEqualizer(bool enable) = 0;
    virtual int32_t setEqGains(const std::array<float, 11>& gains) = 0;
    virtual int32_t setEnableReverb(bool enable) = 0;
    virtual int32_t setReverbParam(const VoltaneReverbExParamOc& param) = 0;
    virtual int32_t setEnableCompressor(bool enable) = 0;
    virtual int32_t setCompressorParam(const VoltaneCprParamOc& param) = 0;
    virtual void enableAudioDataIndication(bool enable) = 0;
    virtual void enableAudioPlaySpectrum(bool enable) = 0;
    virtual void setAudioPlaySpectrumInfo(uint32_t length, uint32_t intervalMs) = 0;
    // Records the audio into the file at `path`: false for an empty path or
    // when the engine's saver does not start.
    virtual bool startAudioSaver(const std::string& path, int64_t saverMode, int64_t fileMode) = 0;
    virtual bool stopAudioSaver() = 0;
    virtual void setAudioSourceType(int64_t type) = 0;
    virtual int32_t sendUserAppMsgData(const std::vector<uint8_t>& data) = 0;
    virtual int32_t sendMediaExtraInfo(const std::vector<uint8_t>* data) = 0;
    virtual int32_t setMediaExtraInfoDelegate(std::shared_ptr<VoltaneMediaExtraInfoDelegate> delegate) = 0;
    virtual int32_t enableVoicePosition(bool enable) = 0;
    virtual std::shared_ptr<VoltaneAudioFilePlayer> createAudioFilePlayer() = 0;
    virtual void destroyAudioFilePlayer(const std::shared_ptr<VoltaneAudioFilePlayer>& player) = 0;
};

class IVoltaneRtcVideoEngineKit {
public:
    virtual ~IVoltaneRtcVideoEngineKit() = default;
    virtual int32_t enableVideoEngine() = 0;
    virtual int32_t disableVideoEngine() = 0;
    virtual int32_t setVideoEncoderConfig(const VoltaneVideoEncoderConfiguration& config) = 0;
    virtual int32_t setLocalVideoCanvas(const std::shared_ptr<VoltaneVideoCanvas>& canvas) = 0;
    virtual int32_t setRemoteVideoCanvas(const std::shared_ptr<VoltaneVideoCanvas>& canvas) = 0;
    virtual int32_t setLocalCanvasScaleMode(int64_t mode) = 0;
    virtual int32_t setRemoteCanvasScaleMode(const std::string& uid, int64_t mode) = 0;
    virtual int32_t startVideoPreview() = 0;
    virtual int32_t stopVideoPreview() = 0;
    virtual int32_t enableLocalVideoCapture(bool enable) = 0;
    virtual int32_t stopLocalVideoStream(bool stop) = 0;
    virtual int32_t stopAllRemoteVideoStreams(bool stopped) = 0;
    virtual int32_t stopRemoteVideoStream(const std::string& uid, bool stopped) = 0;
    virtual int32_t setLocalVideoMirrorMode(int64_t mode) = 0;
    virtual int32_t setVideoCaptureOrientation(int64_t orientation) = 0;
    virtual int32_t setVideoWatermark(const std::optional<VoltaneImage>& image) = 0;
    virtual int32_t registerVideoDecodeFrameObserver(const std::shared_ptr<VoltaneVideoDecodeFrameObserver>& observer,
                                                     const std::string& uid) = 0;
    virtual int32_t registerVideoCaptureFrameObserver(
        const std::shared_ptr<VoltaneVideoCaptureFrameObserver>& observer) = 0;
    virtual int32_t setCustomVideoSource(const std::shared_ptr<VoltaneCustomVideoSourceProtocol>& source) = 0;
};
