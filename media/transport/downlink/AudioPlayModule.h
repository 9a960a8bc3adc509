#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "media/transport/common/protocol/AudioStreamMsgs.h"
#include "media/transport/common/protocol/StreamStatusMsgs.h"
#include "media/transport/common/utils/AVframe.h"
#include "media/transport/config/ConfigHelper.h"
#include "media/transport/downlink/AudioPacketHandler.h"
#include "media/transport/downlink/AudioPullPlayer.h"
#include "media/transport/downlink/AudioStreamHandler.h"
#include "media/transport/downlink/IAudioPlayModuleParent.h"
#include "media/transport/subscribe/IPlayModuleParent.h"

class AudioDiagnosis;
class AudioStreamHandler;

// The audio half of the downlink: owns the packet intake and the pull
// player, and is their switchboard to the other downlink modules.
class AudioPlayModule : public IAudioDownlink, public IAudioPlayModuleParent {
public:
    explicit AudioPlayModule(IPlayModuleParent* parent);
    ~AudioPlayModule() override;

    void startPlayModule(bool flag, uint32_t reason);
    void stopPlayModule();
    void onTimeout(uint32_t count, uint32_t now);
    void onTaskRun(uint32_t now);
    void onAppMuteAudioByUid(uint32_t uid, bool mute);
    void onAppMuteAudioByStringUid(const std::string& strUid, bool mute);
    void onMuteAudio(bool mute, bool byApp) { m_player->onMuteAudio(mute, byApp); }
    void onAppMuteAllAudio(bool all);
    void onPullOneAudioFrame(uint32_t uid, bool forcePull, uint32_t playDelayMs, bool& accelerate, double accelerateMs,
                             AVframe& frame) {
        m_player->PullOneAudioFrame(uid, forcePull, playDelayMs, accelerate, accelerateMs, frame);
    }
    void onJoinMedia() { startPlayModule(true, 1); }
    void onLeaveMedia();
    void onAudioConfigChange(const std::map<uint32_t, ConfigValPair>& changes);
    void onMediaDelete();
    void onSwitchAppLowLate(bool on);
    void onLiveAnchorSystemSwitch(bool toAnchor);
    void onAppBackground(bool background);
    // Asks why audio is not heard (or sounds bad): arms this module's own
    // diagnosis, which judges from local state while no speaker is
    // received, and every speaker's. May come from any thread.
    void onAudioDiagnose(int32_t kind);
    void onRecvUserMsgData(uint32_t uid, const std::map<uint16_t, uint32_t>& info,
                           const std::map<uint32_t, std::string>& strings);
    void checkInvalidDownlinkRtt(uint32_t rttMs, uint32_t nowMs);
    uint32_t getAudioDownlinkRTO();
    bool isEnableAudioPacketCheckSum() const { return m_intake->isEnableCheckSum(); }
    uint32_t getAudioAccelerateDuration(uint32_t uid);
    uint64_t getAudioStreamId(uint32_t uid) { return m_intake->getStreamIds()->getAudioStreamId(uid); }
    bool isIgnoreSpeakerVoice(uint32_t uid);
    void getAudioSpeakerList(std::set<uint32_t>& out) override { m_intake->getAudioSpeakerList(out); }
    bool hasSyncVideo(uint32_t uid) { return m_player->hasSyncVideo(uid); }
    void setSpeakerRtt(uint32_t uid, uint32_t rtt) { m_player->setSpeakerRtt(uid, rtt); }
    void setViewerRtt(uint32_t rtt) { m_player->setViewerRtt(rtt); }
    void setPacketLossStatus(bool flag, uint32_t value) { m_player->setPacketLossStatus(flag, value); }
    void setMergeLinkMediaParamInLive(const protocol::media::PLiveMediaConfig& cfg) {
        m_intake->setMergeLinkMediaParamInLive(cfg);
    }
    void setEnableCheckSum(bool on) { m_intake->setEnableCheckSum(on); }
    void notifyPullAccelerateChanged() { m_player->notifyAccelerateModeChanged(); }
    void checkNotifyAudioChatting(bool chatting, bool switchOn);
    // Switching the mode on also marks the first-audio measurement.
    void enableMediaFastHighQualityMode(bool on);
    void setAudioExtraInfoWithStamp(uint32_t stamp, uint32_t uid, const std::string& info) {
        m_player->setAudioExtraInfoWithStamp(stamp, uid, info);
    }
    AudioStreamHandler* getOneAudioStreamHandler();
    AudioStreamHandler* getSyncAudioStreamHandler(uint64_t videoStreamId) override;

    // IAudioDownlink.
    void updateAudioReceiverStreamIndex() override { m_intake->updateAudioReceiverStreamIndex(); }
    void deleteAudioReceiverByStreamid(uint64_t streamId) override {
        m_intake->deleteAudioReceiverByStreamid(streamId);
    }
    void addAudioReceiverByStreamId(uint64_t streamId, uint32_t appId) override {
        m_intake->addAudioReceiverByStreamId(streamId, appId);
    }
    AudioStreamHandler* getAudioStreamHandler(uint32_t uid) override;

    // IAudioPlayModuleParent.
    void checkChattingStateOnDownload(bool a, bool b) override;
    bool parseStreamIndexMappingInfo(uint32_t index, uint32_t& appId, uint32_t& uid, uint64_t& streamId) override;
    bool getAudioStreamKeyByStreamId(uint64_t streamId, std::string& key) override;
    uint32_t getStatus(uint64_t streamId, uint16_t key, uint32_t defaultValue) override;
    void onAddAudioSpeaker(uint32_t uid) override;
    void updatePartnerJitterBufferInfo(uint32_t appId, uint64_t streamId, uint32_t now) override;
    void setAVSync(uint32_t appId, uint64_t streamId, bool on) override;
    void accelerateUpdataExtJitter(uint32_t now, uint32_t appId, uint64_t streamId) override;
    AudioPullPlayer* frameHandler() override { return m_player.get(); }
    IPlayModuleParent* parent() override { return m_parent; }
    bool isValidStreamId(uint64_t streamId) override;

    AudioPacketHandler* intake() { return m_intake.get(); }

private:
    AudioStreamHandler* wrap(comptr<AudioPullRecvHandle> h);
    void sendLeaveStatics();
    void diagnoseWithoutSpeakers(uint32_t now);

    IPlayModuleParent* m_parent;
    std::unique_ptr<AudioPullPlayer> m_player;
    std::unique_ptr<AudioPacketHandler> m_intake;
    // Made by the statistics in place when the module is built; none
    // without them.
    std::unique_ptr<AudioDiagnosis> m_diagnose;
};
