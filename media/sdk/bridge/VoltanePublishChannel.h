#pragma once
// Publishes the local member's audio and video into the joined room: the
// facade switches audio and video on and off, and the channel starts,
// updates or stops its room publication to match (a switch made while the
// own uid is unknown changes nothing). It publishes into the room as a whole:
// alone (a layout record that shows only this user), in a live interaction
// (video placed in a picture of several channels) or in an audio
// interaction (audio only, with a list of speakers). The records it sends
// are refreshed from the remote configuration's ladder for the play type
// and publish mode before every such publish.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/engine/records/YPublishConfig.h"
#include "media/sdk/bridge/VoltaneDefaultCamera.h"
#include "media/sdk/bridge/VoltaneDefaultMic.h"
#include "media/sdk/bridge/VoltaneLayout.h"
#include "media/sdk/bridge/VoltanePublishInfo.h"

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
    std::shared_ptr<VoltaneVideoCaptureProtocol> videoCapture() const { return m_videoCapture.lock(); }
    // The machine's camera the preview starts (made once, kept).
    const std::shared_ptr<VoltaneDefaultCamera>& defaultCamera();
    // Landscape (true) or portrait capture, for the camera and the engine.
    void setPublishOrientation(bool landscape);
    void setCameraPosition(int64_t position);
    int32_t setCaptureVolumeInterval(uint32_t interval, uint32_t moreThanThd, uint32_t lessThanThd, uint32_t smooth);
    bool setMicVolume(uint32_t volume);
    std::shared_ptr<VoltaneDefaultMic> getDefaultMic();
    int32_t startCapture();
    int32_t stopCapture();
    int32_t setWatermark(VoltaneRect rect, const std::string& imageName);
    // The own uid used for publishing (0: unknown; the audio and video
    // switches change nothing while it is).
    void asyncUserInfo(uint64_t uid, int32_t userRole);
    // No room (empty) stops what is published before it is forgotten.
    void setChannel(const std::string& channelId);
    // Start, update or stop the room publication so that it carries audio
    // and video as switched; it stops when both are off. Nothing happens
    // without the own uid or when the switch keeps its value.
    void setAudioEnable(bool enable);
    void setVideoEnable(bool enable);
    // Stored for the records' next refresh (convertRemoteMediaConfig).
    void updateProfile(int32_t channelProfile, int32_t audioProfile, int32_t commutMode, int32_t scenarioMode);
    // 0 when the pair is unchanged or taken (a video publication is updated
    // to it); -1 when the remote ladder has no modes for the play type or
    // does not list the mode (0, the ladder's choice, is always taken).
    int32_t updatePlayTypeAndPublishMode(int32_t playType, int32_t publishMode);
    int32_t startPreview(void* view, int32_t playType, int32_t publishMode);
    int32_t stopPreview();
    int32_t setPreviewRenderMode(uint32_t mode);
    // The video engine's web-SDK compatibility (no B-frames from the remote
    // ladder), applied to the video record at once: 0, or -1 when the
    // engine refuses it.
    int32_t enableWebSdkCompatibility(bool enable);

    // Publishing into the room as a whole. The engine's result is returned
    // unchanged; -1 without the own uid or the room.
    int32_t startSinglePublish(int32_t playType, int32_t publishMode);
    int32_t stopSinglePublish();
    // -1 for no layout, or one without entries or speakers.
    int32_t startLiveInteract(const std::shared_ptr<VoltaneLayout>& layout);
    int32_t stopLiveInteract();
    int32_t startAudioInteract(const std::optional<std::vector<uint64_t>>& speakers);
    int32_t stopAudioInteract();
    // A mode the remote ladder does not list for the play type is ignored.
    int32_t updatePublishMode(int32_t publishMode);
    // The remote ladder's modes (mode -> description) and its default mode
    // for an application play type.
    std::map<int64_t, std::string> getPublishMode(int32_t playType);
    int32_t getDefaultPublishMode(int32_t playType);
    std::shared_ptr<VoltanePublishInfo> getCurrentPublishInfo() const;

    // The application's play types 0, 1 and 2 are the ladder's 0, 1 and 5;
    // other values pass; an audio-only publish has play type 0.
    uint32_t convertPlayType(uint32_t playType) const;
    // Refreshes the video record from the remote ladder (unless audio-only)
    // and the audio record's profile from the stored settings.
    void convertRemoteMediaConfig();
    // The record that shows this user alone (no speakers) or with the given
    // speakers; untouched without a room.
    void makeLayoutConfig(YPublishLayoutConfig& layoutConfig, const std::optional<std::vector<uint64_t>>& speakers);
    // The record of one entry of an application layout; its speakers are
    // added to those the record holds.
    static void convertLayout(const VoltaneLayout& layout, size_t layoutIndex, YPublishLayoutConfig& layoutConfig);

    const YPublishVideoConfig& videoConfig() const { return m_videoConfig; }
    const YPublishAudioConfig& audioConfig() const { return m_audioConfig; }
    bool isPublishing() const { return m_isPublishing; }
    bool isOwner() const { return m_isOwner; }
    bool isAudioOnly() const { return m_isAudioOnly; }
    int32_t mPlayType() const { return m_playType; }
    int32_t mMode() const { return m_mode; }
    const std::string& mChannelId() const { return m_channel; }

    uint64_t uid() const { return m_uid; }
    bool audioEnabled() const { return m_audio; }
    bool videoEnabled() const { return m_video; }
    // What the running publication carries.
    bool isPublishingAudio() const { return m_isPublishing && m_audio; }
    bool isPublishingVideo() const { return m_isPublishing && m_video && !m_isAudioOnly; }

private:
    YPublishVideoConfig remoteVideoTemplate() const;
    void attachDefaultMicWhenNone();
    int32_t publishAlone();
    VoltanePublisher* m_publisher = nullptr;
    // Named, not owned: a source the application lets go ends there.
    std::weak_ptr<VoltaneVideoCaptureProtocol> m_videoCapture;
    std::shared_ptr<VoltaneDefaultCamera> m_defaultCamera;
    std::shared_ptr<VoltaneDefaultMic> m_defaultMic;
    // The attached audio source; forgotten when the last publication stops,
    // so the next one starts from the default microphone.
    std::weak_ptr<VoltaneAudioCaptureProtocol> m_audioCapture;
    uint64_t m_uid = 0;
    std::string m_channel;
    bool m_audio = false;
    bool m_video = false;
    bool m_isPublishing = false;
    bool m_isOwner = false;
    bool m_isAudioOnly = false;
    int32_t m_publishOrientation = 1;
    int32_t m_mode = -1;
    int32_t m_playType = -1;
    int64_t m_cameraPosition = 2;
    int32_t m_channelProfile = 0, m_audioProfile = 0, m_commutMode = 0, m_scenarioMode = 0;
    YPublishAudioConfig m_audioConfig;
    YPublishVideoConfig m_videoConfig;
};
