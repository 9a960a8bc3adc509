#include "client/room/OVVoltaneRoom.h"

#include <cstdlib>
#include <mutex>

#include "shared/OVLoggerSetup.h"
#include "client/common/OVUidConvertTool.h"
#include "media/sdk/api/VoltaneEngine.h"
#include "media/sdk/api/ZQVideoEngine.h"

namespace {
constexpr const char* kTag = "VoltaneManager";
std::string text(int v) { return std::to_string(v); }

std::mutex gMu;
std::string gAppId = "1032837259";
}  // namespace

std::string OVVoltaneRoom::appId() {
    std::lock_guard<std::mutex> lock(gMu);
    return gAppId;
}

void OVVoltaneRoom::setAppId(std::string appId) {
    std::lock_guard<std::mutex> lock(gMu);
    gAppId = std::move(appId);
}

std::shared_ptr<VoltaneEngine> OVVoltaneRoom::createEngine(const std::shared_ptr<VoltaneEventDelegate>& delegate,
                                                           const std::string& logDirectory) {
    ZQVideoEngine::installDefaultFactoryUnlessInstalled();
    auto engine = VoltaneEngine::createEngine(appId(), 0, delegate);
    if (!engine) return nullptr;
    const int area = engine->setArea(0);
    const int play = engine->setAudioVolumeIndication(500, 0, 0, 0);
    const int capture = engine->enableCaptureVolumeIndication(500, 0, 0, 0);
    const int log = engine->setLogFilePath(logDirectory);
    OVLogInfo(kTag, "setup result: setArea: " + text(area) + ", setAudioVolumeIndication: " + text(play) +
                        ", enableCaptureVolumeIndication: " + text(capture) + ", setLogFilePath: " + text(log));
    return engine;
}

std::int32_t OVVoltaneRoom::publishModeForStreamCount(unsigned count) {
    if (count <= 2) return 3;
    if (count <= 5) return 2;
    if (count <= 9) return 1;
    // With ten streams or more the highest tier again, as the service
    // expects (not the lowest one might assume).
    return 3;
}

void OVVoltaneRoom::joinRoom(const std::string& roomId, const std::string& token, const std::string& uid) {
    currentRoomId_ = roomId;
    if (!engine_) {
        OVLogInfo(kTag, "roomId: " + roomId + ", no engine");
        return;
    }
    const int media = engine_->setMediaMode(1);
    const int room = engine_->setRoomMode(1);
    const int audio = engine_->setAudioConfig(0, 1, 0);
    streamCount_ = 1;
    publishMode_ = publishModeForStreamCount(1);
    setupPublishMode();
    const int join = engine_->joinRoom(token, roomId, uid);
    OVLogInfo(kTag, "roomId: " + roomId + ", uid: " + uid + ", setMediaMode: " + text(media) + ", setRoomMode: " +
                        text(room) + ", setAudioConfig: " + text(audio) + ", joinRoom: " + text(join));
}

int OVVoltaneRoom::leaveRoom() {
    const int r = engine_ ? engine_->leaveRoom() : -1;
    OVLogInfo(kTag, "result: " + text(r));
    if (r == 0) currentRoomId_.clear();
    hasEnabledLocalAudio_ = false;
    hasEnabledLocalVideo_ = false;
    // A share received in this room ends with it: the engine reports no stop
    // for what it drops on leaving, and a share kept here would pin the next
    // room's camera to the lowest tier and stop it following its streams.
    currentSharingUid_.clear();
    disableAllRemoteAudioStreams(false);
    disableAllRemoteVideoStreams(false);
    return r;
}

void OVVoltaneRoom::setupPublishMode() {
    VoltaneVideoEncoderConfiguration config;
    config.playType = 1;
    config.publishMode = publishMode_;
    const int r = engine_ ? engine_->setVideoEncoderConfig(config) : -1;
    OVLogInfo(kTag, "setVideoEncoderConfig result: " + text(r) + ", streamCount: " + std::to_string(streamCount_) +
                        ", publishMode: " + text(publishMode_) + ", currentSharingUid: " + currentSharingUid_);
}

void OVVoltaneRoom::setStreamCount(unsigned count) {
    streamCount_ = count;
    OVLogInfo(kTag, "setStreamCount: " + std::to_string(count));
    if (!currentSharingUid_.empty()) return;
    const std::int32_t mode = publishModeForStreamCount(streamCount_);
    if (mode == publishMode_) return;
    publishMode_ = mode;
    setupPublishMode();
}

bool OVVoltaneRoom::remoteVideoStopped(bool stopped, const std::string& uid, std::uint64_t ownSubUid) {
    const std::uint64_t n = std::strtoull(uid.c_str(), nullptr, 10);
    if (!stopped && OVUidConvertTool::isSubUid(n)) {
        // A member shares his screen: the camera steps down to the lowest tier.
        currentSharingUid_ = uid;
        OVLogInfo(kTag, "currentSharingUid " + uid);
        publishMode_ = 1;
        setupPublishMode();
    } else if (stopped && uid == currentSharingUid_) {
        currentSharingUid_.clear();
        OVLogInfo(kTag, "remove currentSharingUid");
        publishMode_ = publishModeForStreamCount(streamCount_);
        setupPublishMode();
    }
    if (n == ownSubUid) return false;
    setStreamCount(stopped ? (streamCount_ > 0 ? streamCount_ - 1 : 0) : streamCount_ + 1);
    return true;
}

void OVVoltaneRoom::enableLocalAudio(bool on) {
    int engine = kNotCalled, stream = kNotCalled;
    if (engine_) {
        if (on) engine = engine_->enableAudioEngine();
        stream = engine_->stopLocalAudioStream(!on);
    }
    hasEnabledLocalAudio_ = on;
    OVLogInfo(kTag, "enableLocalAudio(enabled: " + text(on) + ") result: enableAudioEngine: " + text(engine) +
                        ", stopLocalAudioStream: " + text(stream));
}

void OVVoltaneRoom::enableLocalVideo(bool on, const CameraSteps& steps) {
    int preview = kNotCalled, engine = kNotCalled, stopPreview = kNotCalled, stream = kNotCalled;
    if (engine_) {
        if (on) {
            engine = engine_->enableVideoEngine();
            if (steps.engineOn) steps.engineOn();
            preview = engine_->startVideoPreview();
            if (steps.previewOn) steps.previewOn();
        } else {
            stopPreview = engine_->stopVideoPreview();
            if (steps.previewOff) steps.previewOff();
        }
        stream = engine_->stopLocalVideoStream(!on);
    }
    hasEnabledLocalVideo_ = on;
    OVLogInfo(kTag, "enableLocalVideo(enabled: " + text(on) + ") result: startVideoPreview: " + text(preview) +
                        ", enableVideoEngine: " + text(engine) + ", stopVideoPreview: " + text(stopPreview) +
                        ", stopLocalVideoStream: " + text(stream));
}

void OVVoltaneRoom::disableAllRemoteAudioStreams(bool disabled) {
    const int r = engine_ ? engine_->stopAllRemoteAudioStreams(disabled) : -1;
    OVLogInfo(kTag, "stopAllRemoteAudioStreams(enabled: " + text(disabled) + ") result: " + text(r));
}

void OVVoltaneRoom::disableAllRemoteVideoStreams(bool disabled) {
    const int r = engine_ ? engine_->stopAllRemoteVideoStreams(disabled) : -1;
    OVLogInfo(kTag, "stopAllRemoteVideoStreams(enabled: " + text(disabled) + ") result: " + text(r));
}
