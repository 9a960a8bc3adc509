#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

#include "media/transport/common/memory/MemPacketPool.h"
#include "media/transport/common/protocol/AudioStreamMsgs.h"
#include "media/transport/common/protocol/StreamStatusMsgs.h"
#include "media/transport/downlink/AudioPacket.h"
#include "media/transport/downlink/RsFECReceiver.h"
#include "media/transport/downlink/SeqStatus.h"

class AudioReceiver;
class IAudioPlayModuleParent;

// The entry of every received audio message: each becomes a pooled packet
// record, goes past the FEC receiver (which may rebuild lost packets) and
// reaches the receiver of its speaker, made on the speaker's first packet.
class AudioPacketHandler {
public:
    static constexpr uint32_t kPoolMin = 200;
    static constexpr uint32_t kPoolMax = 600;

    explicit AudioPacketHandler(IAudioPlayModuleParent* parent);
    virtual ~AudioPacketHandler();
    AudioPacketHandler(const AudioPacketHandler&) = delete;
    AudioPacketHandler& operator=(const AudioPacketHandler&) = delete;

    void onLiveAudioStreamDataDown(protocol::media::PLiveAudioStreamDataDown& msg, uint32_t now);
    void onLiveAudioSimpStreamDataDown(protocol::media::PLiveAudioSimpStreamDataDown& msg, uint32_t now, bool fromSet);
    void onLiveAudioFastAccess(protocol::media::PLiveAudioFastAccess& msg, uint32_t now);
    void onLiveAudioSimpFastAccess(protocol::media::PLiveAudioSimpFastAccess& msg, uint32_t now);
    void onLiveAudioPacketSet(protocol::media::PLiveAudioPacketSet& msg, uint32_t now);
    void onLiveAudioSimpPacketSet(protocol::media::PLiveAudioSimpPacketSet& msg, uint32_t now);
    void onLiveAudioFastAccessSet(protocol::media::PLiveAudioFastAccessSet& msg, uint32_t now);
    void onLiveAudioSimpFastAccessSet(protocol::media::PLiveAudioSimpFastAccessSet& msg, uint32_t now);
    void onLiveAudioRSFecData(protocol::media::PLiveAudioRSFecData& msg, uint32_t now);
    void onLiveAudioSimpRSFecData(protocol::media::PLiveAudioSimpRSFecData& msg, uint32_t now);
    void onLiveBroadcastVoice(protocol::media::PLiveBroadcastAudio& msg, uint32_t now);

    void handleAudioPacket(AudioPacket* packet, uint32_t now);
    void onTaskRun(uint32_t now);
    void onTimeout(uint32_t count, uint32_t now);
    void addAudioReceiverByStreamId(uint64_t streamId, uint32_t appId);
    void deleteAudioReceiverByStreamid(uint64_t streamId);
    void updateAudioReceiverStreamIndex();
    void recvSpkStringUid(uint32_t uid, const std::string& strUid);
    void setMergeLinkMediaParamInLive(const protocol::media::PLiveMediaConfig& cfg);
    void setEnableCheckSum(bool on);
    bool isEnableCheckSum() const { return m_checkSumEnabled; }
    void getAudioSpeakerList(std::set<uint32_t>& out);
    uint32_t getAudioReceiverSize();
    AudioStreamIds* getStreamIds() { return m_streamIds.get(); }
    RsFECReceiver* fecReceiver() { return m_fecReceiver.get(); }
    void resetAudioPacketHandler();
    void deleteAllAudioReceiver();
    // Runs f on the speaker's receiver under the read lock; false without one.
    template <class F>
    bool withReceiver(uint32_t uid, F f) {
        std::shared_lock lock(m_lock);
        auto it = m_receivers.find(uid);
        if (it == m_receivers.end()) return false;
        f(*it->second);
        return true;
    }

    // The highest sequence number of the last stream-data set, 0 when none.
    uint32_t lastSetMaxSeq() const { return m_setMaxSeq; }

private:
    AudioPacket* takePacket();
    void givePacket(AudioPacket* p);
    AudioReceiver* createAudioReceiver(uint32_t uid, uint32_t now, uint32_t streamAppId, uint64_t streamId);
    void announceSpeaker(uint32_t uid, uint32_t now);
    void deleteAudioSpeaker(uint32_t uid);
    void removeOutdateReceiver(uint32_t now);
    bool resolveIndex(uint32_t index, uint32_t& appId, uint32_t& uid, uint64_t& streamId);
    void handleRecovered(std::vector<std::string*>& recovered, bool simple, uint32_t now);
    void fecData(const protocol::media::PRSFecData& fec, bool simple, uint32_t now);
    bool checkDiscardBroadcastAudio(const std::vector<uint32_t>& subSids, uint32_t roleFlags);
    template <class Msg, class F>
    void walkSet(const std::vector<std::string>& voices, uint32_t uri, const char* line, bool trackMax, uint32_t now,
                 F single);

    std::shared_mutex m_lock;
    IAudioPlayModuleParent* m_parent;
    std::map<uint32_t, AudioReceiver*> m_receivers;
    std::unique_ptr<RsFECReceiver> m_fecReceiver;
    std::unique_ptr<AudioStreamIds> m_streamIds;
    bool m_checkSumEnabled = false;
    bool m_inBroadcastList = false;
    uint32_t m_lastBroadcastListTick = 0;
    bool m_ownsPool = false;
    // Largest sequence number and last speaker of the stream-data set being walked.
    uint32_t m_setMaxSeq = 0;
    uint32_t m_setLastUid = 0;
};
