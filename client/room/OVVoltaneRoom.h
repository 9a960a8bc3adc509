#pragma once
// A meeting's media room as the application's media bridge joins it, with
// no view: the engine's modes, the camera's publish mode for the number of
// video streams in the room (and the lowest tier while a member shares his
// screen), the join with the member's uid and media token, the local
// microphone and camera switched on the engine, and the leave. The bridge
// (OVVoltaneManager) puts the tiles' views, the beauty filter and the audio
// tests around it; every other client of the product (the loopback world's
// meeting bot) joins and leaves through this same class, so a change to the
// product's media join reaches it too.
//
// Main thread only, like the engine's reports. Every engine call's result is
// logged under the bridge's tag and otherwise ignored.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class VoltaneEngine;
class VoltaneEventDelegate;

class OVVoltaneRoom {
public:
    // Stands for an engine call that was not made, in the log lines.
    static constexpr int kNotCalled = 999;

    // The application's id at the media service (tests use their peer's).
    static std::string appId();
    static void setAppId(std::string appId);
    // The process's one engine as the application makes it: with the video
    // front, the application's id and scene 0, the area, remote and local
    // volume reports every 500 ms and its log files in `logDirectory`.
    static std::shared_ptr<VoltaneEngine> createEngine(const std::shared_ptr<VoltaneEventDelegate>& delegate,
                                                       const std::string& logDirectory);

    // The camera's publish mode for a number of video streams: 3 up to two,
    // 2 up to five, 1 up to nine, and 3 again from ten on.
    static std::int32_t publishModeForStreamCount(unsigned count);

    // The engine the room's calls go to (none: nothing is called).
    void setEngine(std::shared_ptr<VoltaneEngine> engine) { engine_ = std::move(engine); }
    const std::shared_ptr<VoltaneEngine>& engine() const { return engine_; }

    // The modes, one stream's publish mode, then the engine's join; its
    // outcome comes later as the engine's join report.
    void joinRoom(const std::string& roomId, const std::string& token, const std::string& uid);
    // The engine's leave (its result returned; the room is kept when it
    // refuses); whatever it says the local media flags and a received share
    // are cleared and every remote stream is received again in the next room.
    int leaveRoom();
    const std::string& currentRoomId() const { return currentRoomId_; }

    // The local microphone: the audio engine on, then its stream.
    void enableLocalAudio(bool on);
    // The local camera: on, the video engine, the preview, then the stream;
    // off, the preview stopped, then the stream. The steps let the caller put
    // its own parts on the camera path where they belong: `engineOn` once
    // the video engine runs (a source of its own), `previewOn` once the
    // camera's session exists (the tile's pictures, the beauty filter),
    // `previewOff` once it has stopped.
    struct CameraSteps {
        std::function<void()> engineOn, previewOn, previewOff;
    };
    void enableLocalVideo(bool on, const CameraSteps& steps = {});
    bool hasEnabledLocalAudio() const { return hasEnabledLocalAudio_; }
    bool hasEnabledLocalVideo() const { return hasEnabledLocalVideo_; }

    // The room's video streams: 1 for the local camera plus one per remote
    // video playing. A change of tier is applied unless a share pins it.
    void setStreamCount(unsigned count);
    unsigned streamCount() const { return streamCount_; }
    std::int32_t publishMode() const { return publishMode_; }
    const std::string& currentSharingUid() const { return currentSharingUid_; }
    // A member's video started or stopped: a sub-uid's video is a share,
    // which pins the camera to the lowest tier until it stops. False for the
    // user's own share (his capture helper's sub-uid): neither a stream of
    // the room nor a member to report; true when it was counted.
    bool remoteVideoStopped(bool stopped, const std::string& uid, std::uint64_t ownSubUid);

    void disableAllRemoteAudioStreams(bool disabled);
    void disableAllRemoteVideoStreams(bool disabled);

private:
    void setupPublishMode();

    std::shared_ptr<VoltaneEngine> engine_;
    std::string currentRoomId_, currentSharingUid_;
    bool hasEnabledLocalAudio_ = false, hasEnabledLocalVideo_ = false;
    std::int32_t publishMode_ = 3;
    unsigned streamCount_ = 0;
};
