#pragma once
// Publishes the local member's audio and video into the joined room: the
// facade switches audio and video on and off, and the channel starts, keeps
// or stops the engine's publications to match once the own uid is known.

#include <cstdint>
#include <string>

#include "media/engine/records/YPublishConfig.h"
#include "media/sdk/facade/VoltaneDefaultCamera.h"
#include "media/sdk/facade/VoltaneDefaultMic.h"

class VoltanePublisher;

class VoltanePublishChannel {
public:
    // The publisher whose audio sources the channel's publications capture.
    void setPublisher(VoltanePublisher* publisher) { m_publisher = publisher; }
    // Attaches the source at the engine; none attaches the default microphone.
    void attachAudioCapture(const std::shared_ptr<VoltaneAudioCaptureProtocol>& capture);
    // Records the application's video source and attaches it at the engine
    // (none: back to the default camera). The engine's video front starts
    // it with its publish session.
    void attachVideoCapture(const std::shared_ptr<VoltaneVideoCaptureProtocol>& capture);
    std::shared_ptr<VoltaneVideoCaptureProtocol> videoCapture() const { return m_videoCapture; }
    // The machine's camera the preview starts (made once, kept).
    const std::shared_ptr<VoltaneDefaultCamera>& defaultCamera();
    // Landscape (true) or portrait capture, for the camera and the engine.
    void setPublishOrientation(bool landscape);
    int32_t setWatermark(VoltaneRect rect, const std::string& imageName);
    // The own uid used for publishing (0: unknown; nothing is published).
    void asyncUserInfo(uint64_t uid, int32_t userRole);
    void setChannel(const std::string& channelId) { m_channel = channelId; }
    // Forgets the room and the user and stops what is published.
    void reset();
    void setAudioEnable(bool enable);
    void setVideoEnable(bool enable);
    void updateProfile(int32_t channelProfile, int32_t audioProfile, int32_t commutMode, int32_t scenarioMode);
    // 0 when the pair is unchanged or taken.
    int32_t updatePlayTypeAndPublishMode(int32_t playType, int32_t publishMode);
    int32_t startPreview(void* view, int32_t playType, int32_t publishMode);
    int32_t stopPreview();
    int32_t setPreviewRenderMode(uint32_t mode);

    uint64_t uid() const { return m_uid; }
    bool audioEnabled() const { return m_audio; }
    bool videoEnabled() const { return m_video; }
    bool isPublishingAudio() const { return m_publishingAudio; }
    bool isPublishingVideo() const { return m_publishingVideo; }
    std::string audioStreamName() const;
    std::string videoStreamName() const;

private:
    void apply();
    VoltanePublisher* m_publisher = nullptr;
    std::shared_ptr<VoltaneVideoCaptureProtocol> m_videoCapture;
    std::shared_ptr<VoltaneDefaultCamera> m_defaultCamera;
    uint64_t m_uid = 0;
    int32_t m_role = 0;
    std::string m_channel;
    bool m_audio = false;
    bool m_video = false;
    bool m_publishingAudio = false;
    bool m_publishingVideo = false;
    YPublishAudioConfig m_audioConfig;
    YPublishVideoConfig m_videoConfig;
};
