#pragma once
// The application's one bridge to the media SDK: it owns the process's media
// engine, joins and leaves the meeting's media room, switches the local
// microphone and camera, binds remote video to the tiles' render views,
// keeps the user's audio and video choices (speaker and microphone volume,
// beauty filter, preview mirror) in user defaults, chooses the camera's
// publish mode from the number of video streams in the room, renews the
// media token and turns the engine's events into the small delegate
// protocol below, which the meeting-room window implements. It also hands
// out the audio tests and puts the beauty filter on the camera path while
// the camera is in use.
//
// Everything runs on the main thread; the engine reports there too.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "app/bridge/OVVideoRenderView.h"
#include "client/room/OVVoltaneRoom.h"
#include "media/sdk/api/VoltaneEngine.h"
#include "platform/foundation/NotificationCenter.h"

class OVBeautyPreprocessor;
class OVVideoRenderView;
class OVVoltaneAudioTestHelper;
class OVVoltaneManager;

inline constexpr const char* kOVUserDefaultsKeyLoudSpeakerVolume = "kOVUserDefaultsKeyLoudSpeakerVolume";
inline constexpr const char* kOVUserDefaultsKeyMicVolume = "kOVUserDefaultsKeyMicVolume";
inline constexpr const char* kOVUserDefaultsKeyBeautyEnabled = "kOVUserDefaultsKeyBeautyEnabled";
inline constexpr const char* kOVUserDefaultsKeyMirrorEnabled = "kOVUserDefaultsKeyMirrorEnabled";

// What the bridge tells the meeting room. Uids are decimal strings; every
// call comes on the main thread.
class OVVoltaneDelegate {
public:
    virtual ~OVVoltaneDelegate() = default;
    virtual void voltaneDidJoinRoomSuccess(OVVoltaneManager& voltane) = 0;
    virtual void voltaneDidLeaveRoom(OVVoltaneManager&) {}
    virtual void voltaneRemoteUserDidChangeAudioLiveStatus(OVVoltaneManager&, const std::string& uid, bool live) {
        (void)uid, (void)live;
    }
    virtual void voltaneRemoteUserDidChangeVideoLiveStatus(OVVoltaneManager&, const std::string& uid, bool live) {
        (void)uid, (void)live;
    }
    virtual void voltaneDidRenderFirstFrameVideoForRemoteUser(OVVoltaneManager&, const std::string& uid) { (void)uid; }
    virtual void voltaneDidReceiveRemoteVolumeIndications(OVVoltaneManager&,
                                                          const std::map<std::string, unsigned>& volumes) {
        (void)volumes;
    }
    virtual void voltaneDidReceiveLocalVolumeIndication(OVVoltaneManager&, unsigned volume) { (void)volume; }
    virtual void voltaneDidReceiveNetworkQualityIndicationForUser(OVVoltaneManager&, const std::string& uid,
                                                                  unsigned upstreamQuality,
                                                                  unsigned downstreamQuality) {
        (void)uid, (void)upstreamQuality, (void)downstreamQuality;
    }
    virtual void voltaneDidLostConnection(OVVoltaneManager&) {}
};

class OVVoltaneManager : public std::enable_shared_from_this<OVVoltaneManager> {
public:
    using LevelBlock = std::function<void(unsigned volume)>;
    // Stands for an engine call that was not made, in the log lines.
    static constexpr int kNotCalled = OVVoltaneRoom::kNotCalled;

    static std::shared_ptr<OVVoltaneManager> sharedManager();
    // Tests: a fresh bridge (re-reading user defaults) for the next
    // sharedManager(); the engine it made is destroyed.
    static void resetSharedManager();
    OVVoltaneManager();
    ~OVVoltaneManager();

    // ---- set-up ----
    // Makes the engine (with the video front) and applies the stored
    // choices to it; runs once the application has finished launching.
    void setupVoltane();
    void destroyVoltane();
    const std::shared_ptr<VoltaneEngine>& voltane() const { return voltane_; }
    // Who identifies the local user at the media service (default: the
    // login manager's uid and media token); tests give their own.
    struct Identity {
        std::function<std::string()> localUid;
        std::function<std::string()> token;
        std::function<std::uint64_t()> subUid;
    };
    static void setIdentity(Identity identity);
    // The application's id at the media service (tests use their peer's).
    static void setAppId(std::string appId);
    // What ends a screen share when the room is left (the capture helper's
    // client installs it).
    static void setCaptureServiceDisabler(std::function<void()> disable);

    // ---- room ----
    void joinRoom(const std::string& roomId);
    void leaveRoom();
    std::string token() const;
    std::string localUid() const;
    bool hasJoinRoom() const { return hasJoinRoom_; }
    void setHasJoinRoom(bool on);
    const std::string& currentRoomId() const { return room_.currentRoomId(); }
    const std::string& currentSharingUid() const { return room_.currentSharingUid(); }
    unsigned streamCount() const { return room_.streamCount(); }
    void setStreamCount(unsigned count) { room_.setStreamCount(count); }
    std::int32_t publishMode() const { return room_.publishMode(); }
    static std::int32_t publishModeForStreamCount(unsigned count) {
        return OVVoltaneRoom::publishModeForStreamCount(count);
    }

    // ---- canvases ----
    // The canvas's view is a VoltaneView whose native handle is the render
    // view; the render view receives the member's decoded pictures.
    std::shared_ptr<VoltaneVideoCanvas> createLocalVideoCanvasWithCanvasView(OVVideoRenderView* view);
    std::shared_ptr<VoltaneVideoCanvas> createRemoteVideoCanvasWithUid(const std::string& uid, OVVideoRenderView* view);
    // The remote pictures stop reaching the member's render view.
    void removeRemoteVideoCanvasWithUid(const std::string& uid);
    // The render view of the last local canvas: the camera's pictures go to
    // it while the camera runs, mirrored as the user chose.
    OVVideoRenderView* localRenderView() const { return localRenderView_; }
    const std::shared_ptr<class OVLocalVideoTap>& localVideoTap() const { return localVideoTap_; }

    // ---- local and remote media ----
    void enableLocalAudio(bool on);
    void enableLocalVideo(bool on);
    void enableLive();
    bool hasEnabledLive() const { return hasEnabledLocalAudio_ && hasEnabledLocalVideo_; }
    bool hasEnabledLocalAudio() const { return hasEnabledLocalAudio_; }
    bool hasEnabledLocalVideo() const { return hasEnabledLocalVideo_; }
    void disableRemoteAudioForUid(const std::string& uid, bool disabled);
    void disableRemoteVideoForUid(const std::string& uid, bool disabled);
    void disableAllRemoteAudioStreams(bool disabled);
    void disableAllRemoteVideoStreams(bool disabled);

    // ---- preferences ----
    unsigned micVolume() const { return micVolume_; }
    unsigned speakerVolume() const { return speakerVolume_; }
    void setMicVolume(unsigned volume) { p_setMicVolume(volume, true); }
    void setSpeakerVolume(unsigned volume) { p_setSpeakerVolume(volume, true); }
    bool beautyEnabled() const { return beautyEnabled_; }
    void setBeautyEnabled(bool on) { p_setBeautyEnabled(on, true); }
    bool localPreviewMirrorEnabled() const { return mirrorEnabled_; }
    void setLocalPreviewMirrorEnabled(bool on) { p_setLocalPreviewMirrorEnabled(on, true); }
    bool needBeautyPrprocess() const { return needBeautyPrprocess_; }
    void setNeedBeautyPrprocess(bool on);
    const std::shared_ptr<OVBeautyPreprocessor>& beautyPreprocessor() const { return beautyPreprocessor_; }

    // ---- audio tests ----
    bool testMic();
    void testSpeaker();
    void setTestSpeakerVolume(unsigned volume);
    unsigned testSpeakerVolume() const;
    void disableAudioTest();
    void monitorTestSpeakerVolumeWithIndicationBlock(LevelBlock block);
    void monitorTestMicVolumeWithIndicationBlock(LevelBlock block);
    bool isMicTesting() const;
    bool isSpeakerTesting() const;
    const std::shared_ptr<OVVoltaneAudioTestHelper>& audioTestHelper() const { return audioTestHelper_; }

    // ---- preview ----
    void enableVideoPreviewWithContentView(QWidget* view);
    void closeVideoPreview();
    QWidget* previewView() const { return previewContentView_; }

    // ---- screen sources ----
    nlohmann::json activeWindows();

    // Where the media engine writes its log files.
    std::string logDirectory() const { return logDirectory_; }
    void setLogDirectory(std::string dir) { logDirectory_ = std::move(dir); }

    std::shared_ptr<OVVoltaneDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<OVVoltaneDelegate>& d) { delegate_ = d; }

    // Meeting state for the preferences pages without an engine room (the
    // pages' own tests).
    void setInMediaRoom(bool in, bool localAudioEnabled) {
        hasJoinRoom_ = in;
        hasEnabledLocalAudio_ = localAudioEnabled;
    }
    // Levels as the engine reports them during the tests.
    void reportTestLevels(unsigned speaker, unsigned mic);

    // ---- engine events ----
    struct Events;
    void onJoinRoomSuccess(const std::string& room, const std::string& uid);
    void onLeaveRoom();
    void onPlayVolumeIndication(const std::vector<VoltaneRtcAudioVolumeInfo>& infos);
    void onCaptureVolumeIndication(std::int64_t micVolume);
    void onRemoteAudioStopped(bool stopped, const std::string& uid);
    void onRemoteVideoStopped(bool stopped, const std::string& uid);
    void onRemoteVideoPlay(const std::string& uid);
    void onConnectionLost();
    void onNetworkQuality(const std::string& uid, std::uint64_t tx, std::uint64_t rx);
    void p_updateToken();

private:
    void p_setup();
    void p_setupSettings();
    std::shared_ptr<VoltaneVideoCanvas> p_createVideoCanvasWithUid(const std::string& uid, OVVideoRenderView* view,
                                                                   bool isLocalCanvas);
    void p_enableBeautyPreprocessor(bool on);
    // The camera's frames reach the local render view (and the beauty
    // filter, when installed) through the tap; the engine is told of it
    // once the camera's session exists.
    int p_registerCaptureFrameObserver();
    // The camera stopped: its last picture is not left in the tile.
    void p_stopLocalPictures();
    void p_giveBackMeetingMemory();
    void p_setSpeakerVolume(unsigned volume, bool needStorage);
    void p_setMicVolume(unsigned volume, bool needStorage);
    void p_setBeautyEnabled(bool on, bool needStorage);
    void p_setLocalPreviewMirrorEnabled(bool on, bool needStorage);
    OVVoltaneAudioTestHelper& helper();
    std::uint64_t ownSubUid() const;

    std::shared_ptr<VoltaneEngine> voltane_;
    // The room's engine calls, shared with every client of the product.
    OVVoltaneRoom room_;
    std::shared_ptr<Events> events_;
    std::weak_ptr<OVVoltaneDelegate> delegate_;
    bool hasJoinRoom_ = false;
    bool hasEnabledLocalAudio_ = false, hasEnabledLocalVideo_ = false;
    bool beautyEnabled_ = true, mirrorEnabled_ = true;
    bool needBeautyPrprocess_ = false;
    unsigned micVolume_ = 50, speakerVolume_ = 50;
    std::string logDirectory_;
    std::shared_ptr<OVBeautyPreprocessor> beautyPreprocessor_;
    std::shared_ptr<class OVLocalVideoTap> localVideoTap_;
    QPointer<OVVideoRenderView> localRenderView_;
    std::shared_ptr<OVVoltaneAudioTestHelper> audioTestHelper_;
    QPointer<QWidget> previewContentView_;
    // The render views that receive each member's pictures.
    std::map<std::string, QPointer<OVVideoRenderView>> renderViews_;
    std::vector<platform::ScopedObserver> observers_;
};
