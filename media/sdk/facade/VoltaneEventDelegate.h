#pragma once
// What the media SDK reports to the application. Every method has an empty
// default body: a delegate that does not override one misses that event.
// All calls arrive on the main thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/sdk/bridge/VoltaneNotification.h"
#include "media/sdk/bridge/VoltaneValues.h"

class VoltaneEngine;

class VoltaneEventDelegate {
public:
    virtual ~VoltaneEventDelegate() = default;
    virtual void voltaneEngineOnJoinRoomSuccess(VoltaneEngine&, const std::string& roomName, const std::string& uid,
                                                int64_t elapsed) {
        (void)roomName, (void)uid, (void)elapsed;
    }
    virtual void voltaneEngineOnLeaveRoomWithStats(VoltaneEngine&, const VoltaneRtcRoomStats&) {}
    virtual void voltaneEngineSdkAuthResult(VoltaneEngine&, int64_t result) { (void)result; }
    virtual void voltaneEngineBPublish(VoltaneEngine&, bool publish, int64_t bizAuthResult) {
        (void)publish, (void)bizAuthResult;
    }
    virtual void voltaneEngineOnPlayVolumeIndication(VoltaneEngine&,
                                                     const std::vector<VoltaneRtcAudioVolumeInfo>& infos,
                                                     int64_t totalVolume) {
        (void)infos, (void)totalVolume;
    }
    virtual void voltaneEngineOnCaptureVolumeIndication(VoltaneEngine&, int64_t volume, uint64_t cpt,
                                                        int64_t micVolume) {
        (void)volume, (void)cpt, (void)micVolume;
    }
    virtual void voltaneEngineOnAudioPlayData(VoltaneEngine&, const std::string& uid, uint64_t duration, uint64_t cpt,
                                              uint64_t pts, const std::vector<uint8_t>& data) {
        (void)uid, (void)duration, (void)cpt, (void)pts, (void)data;
    }
    virtual void voltaneEngineOnAudioPlaySpectrumData(VoltaneEngine&, const std::vector<uint8_t>& data) { (void)data; }
    virtual void voltaneEngineOnAudioCapturePcmData(VoltaneEngine&, const std::vector<uint8_t>& data,
                                                    uint64_t sampleRate, uint64_t channel) {
        (void)data, (void)sampleRate, (void)channel;
    }
    virtual void voltaneEngineOnAudioRenderPcmData(VoltaneEngine&, const std::vector<uint8_t>& data, uint64_t duration,
                                                   uint64_t sampleRate, uint64_t channel) {
        (void)data, (void)duration, (void)sampleRate, (void)channel;
    }
    virtual void voltaneEngineOnRecvUserAppMsgData(VoltaneEngine&, const std::vector<uint8_t>& data,
                                                   const std::string& uid) {
        (void)data, (void)uid;
    }
    virtual void voltaneEngineOnSendAppMsgDataFailedStatus(VoltaneEngine&, uint64_t status) { (void)status; }
    virtual void voltaneEngineOnRemoteAudioStopped(VoltaneEngine&, bool stopped, const std::string& uid) {
        (void)stopped, (void)uid;
    }
    virtual void voltaneEngineOnRemoteVideoStopped(VoltaneEngine&, bool stopped, const std::string& uid) {
        (void)stopped, (void)uid;
    }
    virtual void voltaneEngineOnRemoteVideoPlay(VoltaneEngine&, const std::string& uid, VoltaneSize size,
                                                int64_t elapsed) {
        (void)uid, (void)size, (void)elapsed;
    }
    virtual void voltaneEngineOnVideoSizeChangedOfUid(VoltaneEngine&, const std::string& uid, VoltaneSize size,
                                                      int64_t rotation) {
        (void)uid, (void)size, (void)rotation;
    }
    virtual void voltaneEngineOnConnectionStatus(VoltaneEngine&, int64_t status) { (void)status; }
    virtual void voltaneEngineOnRoomStats(VoltaneEngine&, const RoomStats& stats) { (void)stats; }
    virtual void voltaneEngineOnFirstLocalAudioFrameSent(VoltaneEngine&, int64_t elapsed) { (void)elapsed; }
    virtual void voltaneEngineOnFirstLocalVideoFrameSent(VoltaneEngine&, int64_t elapsed) { (void)elapsed; }
    virtual void voltaneEngineOnPublishStreamToCDNStatusWithUrl(VoltaneEngine&, const std::string& url,
                                                                int64_t errorCode) {
        (void)url, (void)errorCode;
    }
    virtual void voltaneEngineOnNetworkTypeChanged(VoltaneEngine&, int64_t type) { (void)type; }
    virtual void voltaneEngineConnectionLost(VoltaneEngine&) {}
    virtual void voltaneEngineOnTokenWillExpire(VoltaneEngine&, const std::string& token) { (void)token; }
    virtual void voltaneEngineTokenRequest(VoltaneEngine&) {}
    virtual void voltaneEngineOnUserBanned(VoltaneEngine&, bool banned) { (void)banned; }
    virtual void voltaneEngineOnUserJoined(VoltaneEngine&, const std::string& uid, int64_t elapsed) {
        (void)uid, (void)elapsed;
    }
    virtual void voltaneEngineOnUserOffline(VoltaneEngine&, const std::string& uid, uint64_t reason) {
        (void)uid, (void)reason;
    }
    virtual void voltaneEngineOnNetworkQuality(VoltaneEngine&, const std::string& uid, uint64_t txQuality,
                                               uint64_t rxQuality) {
        (void)uid, (void)txQuality, (void)rxQuality;
    }
};

// Receives media extra information (set with setMediaExtraInfoDelegate).
class VoltaneMediaExtraInfoDelegate {
public:
    virtual ~VoltaneMediaExtraInfoDelegate() = default;
    virtual void onRecvMediaExtraInfo(const std::vector<uint8_t>& data, const std::string& uid) {
        (void)data, (void)uid;
    }
    virtual void onSendMediaExtraInfoFailedStatus(int64_t status) { (void)status; }
    virtual void onRecvMixVideoInfo(const std::vector<std::shared_ptr<VoltaneMixVideoInfo>>& infos,
                                    const std::string& uid) {
        (void)infos, (void)uid;
    }
    virtual void onRecvMixAudioInfo(const std::vector<std::shared_ptr<VoltaneMixAudioInfo>>& infos,
                                    const std::string& uid) {
        (void)infos, (void)uid;
    }
};

// Receives the media engine's log lines when the application asks for them.
class VoltaneRtcLogDelegate {
public:
    virtual ~VoltaneRtcLogDelegate() = default;
    virtual void onVoltaneRtcLogWithLevel(int64_t level, const std::string& message) { (void)level, (void)message; }
};
