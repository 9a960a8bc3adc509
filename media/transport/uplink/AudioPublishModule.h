#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "media/transport/bridge/TransRequests.h"
#include "media/transport/common/streaminfo/LiveGroupInfo.h"
#include "media/transport/config/ConfigHelper.h"

class IPublishModuleParent;
class AudioUploader;
class AudioForwardManager;
class PublishStreamInfo;
namespace protocol::media {
struct PLiveAudioSAck;
struct PLiveAudioSimpSAck;
}  // namespace protocol::media

// The audio half of the uplink: the audio stream's id, its announcement to
// the proxy (start, a status notice every 5 s, stop), its registration and
// heart-beat at the stream-manager gateway, publish-status answers, the
// audio quality switch asked by the server, and the uplink parameters
// passed on to the uploader. Owns the uploader, the publish stream record
// and the forward manager, and creates the pools of the audio uplink.
class AudioPublishModule {
public:
    explicit AudioPublishModule(IPublishModuleParent* parent);
    virtual ~AudioPublishModule();
    AudioPublishModule(const AudioPublishModule&) = delete;
    AudioPublishModule& operator=(const AudioPublishModule&) = delete;

    virtual void init() {}
    virtual void resetAudioPublishModule();
    virtual void destroy();
    virtual void onTimeout(uint32_t tick, uint32_t now);
    virtual void onTaskRun(uint32_t now);
    virtual void onLeaveChannel();
    virtual void onAudioUploadData(QAudioUploadData* frame);
    virtual void onCanSpeak(bool on);
    virtual void onLiveRecvPublishStatus(const std::string& key, uint32_t status, uint8_t authStatus, bool fromStart,
                                         uint32_t streamIndex);
    virtual void onLiveStartAudioPublish(const QLiveStartAudioPublish& request);
    virtual void onAudioConfigChange(const ConfigChangeMap& changes);
    virtual void onLiveVoiceAck(protocol::media::PLiveAudioSAck& ack);
    virtual void onLiveVoiceSimpAck(protocol::media::PLiveAudioSimpSAck& ack);
    virtual void onCanForwardSpeak(uint32_t subSid, uint32_t result, uint8_t flag);
    virtual void onLoginProxySuccess();
    virtual void startAudioUpload() {}
    virtual void stopAudioUpload(bool keepFecParams);
    virtual void startPublishAudioInLive();
    virtual void stopPublishAudioInLive();
    virtual void regetBigDataCycleStaticsTime(uint32_t& start, uint32_t& last);
    virtual void setEnableCheckSum(bool on);
    virtual void setEnableKeyFlag(bool on);
    virtual void setRsFecParam(uint32_t mAndLoss, uint32_t mAndN, uint32_t rttThreshold);
    virtual void checkEnableSendMute();
    virtual void checkAudioFlowMode();
    virtual void enableVad(bool on);
    virtual void setFramesPerPkt(uint8_t lowQuality, uint8_t normal, uint8_t transferMode);
    virtual void setMergeLinkMediaParamInLive(const std::map<uint32_t, uint32_t>& params);
    virtual void setStreamId(uint32_t mode);
    virtual void sendForwardCfgToProxy(bool stop);
    virtual void sendNotifyStream(uint32_t now);
    virtual void sendStopPublishToAvp();
    virtual void notifyStartPublish(uint32_t now);
    virtual void notifyForwardConfig();
    virtual bool isEnableCheckSum() const;
    virtual bool isRsFecEnable() const;
    virtual bool isCanSpeak() const;
    virtual bool isUploadAudioRecently() const;
    virtual bool isAudioPublishing() const { return m_publishing != 0; }
    // True when the low byte of the last status code is 200.
    virtual bool isPublishAudioStatusSucc() const { return m_lastStatus == 200; }
    virtual uint32_t getLastUploadAudioStamp() const;
    virtual uint32_t getLastUploadAudioCapStamp() const;
    virtual uint32_t getFrameDuration() const;
    virtual uint32_t getAudioCodeoType() const;
    virtual uint8_t getAudioFramesPerPacket() const;
    virtual uint64_t getStreamId() const;
    virtual void getAudioPublishGroupInfo(std::string& name, std::map<std::string, LiveGroupInfo>& groups);
    virtual void getLastAudioPublishInfo(uint64_t& id, std::string& name, std::map<std::string, LiveGroupInfo>& groups);
    virtual bool setForward(uint32_t appId, uint32_t sid, uint32_t subSid, uint32_t isAudio);
    virtual bool delForward(uint32_t appId, uint32_t sid, uint32_t subSid);
    virtual bool isNeedDel(uint32_t appId, uint32_t sid, uint32_t subSid, uint32_t kind);
    virtual bool isEnableSidForward(uint32_t isAudio);
    virtual bool isNeedForward();
    virtual void getSidForwardCount(uint32_t& confirmed, uint32_t& others);
    virtual void getUserMsgData(std::map<uint16_t, uint32_t>& values);
    virtual void getNetworkQualityStatics(uint32_t& loss, uint32_t& rtt, uint32_t& rttVar);
    virtual PublishStreamInfo* getPublishStreamInfo() { return m_streamInfo.get(); }

    IPublishModuleParent* parent() const { return m_parent; }
    AudioUploader* getAudioUploader() const { return m_uploader.get(); }
    AudioForwardManager* getAudioForwardManager() const { return m_forwardManager.get(); }
    void onStreamHeartBeat(uint32_t tick);
    void sendRegisterPublishReq();
    void sendSpeakerStreamConfigInLive();
    void sendStartPublish();
    void sendStopPublish();
    void checkAudioQualitySwitch(const ConfigChangeMap& changes);
    static bool isNewAudioQualityChanged(const ConfigChangeMap& changes);
    static bool isOldAudioQualityChanged(const ConfigChangeMap& changes);
    static bool canChangeToServerConfigAudioQuality(uint32_t proxyQuality, uint32_t current, uint32_t appQuality);
    void checkRsFecParam(const ConfigChangeMap& changes);
    void checkFramesPerPkt(const ConfigChangeMap& changes);
    uint64_t generateStreamId() const;
    // Members kept for callers that have not come yet: a notify cycle under
    // the 5-s rule without the uploading condition, the publishing flag, and
    // the configuration checks of single key-16 bits.
    void cycleSendNotifyStream(uint32_t now);
    bool isPublishingAudio() const { return m_publishing != 0; }
    void setPublishingFlag(bool on) { m_publishing = on ? 1 : 0; }
    void checkAudioFlowMode(const ConfigChangeMap& changes);
    void checkEnableSidForward(const ConfigChangeMap& changes);
    void checkEnableCheckSum(const ConfigChangeMap& changes);

    void setStreamIndex(uint32_t index);
    bool isStatusOk() const { return m_statusOk != 0; }
    uint8_t lastStatus() const { return m_lastStatus; }

private:
    void sendGatewayMessage(uint32_t uri);

    IPublishModuleParent* m_parent;
    std::unique_ptr<AudioUploader> m_uploader;
    std::unique_ptr<PublishStreamInfo> m_streamInfo;
    std::unique_ptr<AudioForwardManager> m_forwardManager;
    uint8_t m_publishing = 0;
    uint8_t m_statusOk = 0;
    uint8_t m_firstOkPending = 1;
    uint8_t m_lastStatus = 0;
    uint32_t m_lastNotifyStamp = 0;
};
