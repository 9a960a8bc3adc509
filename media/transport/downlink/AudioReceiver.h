#pragma once

#include "media/transport/jitter/NumberingRestartCheck.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "media/transport/common/protocol/StreamStatusMsgs.h"
#include "media/transport/common/utils/AVframe.h"
#include "media/transport/downlink/DownlinkResendLimit.h"
#include "media/transport/downlink/IAudioResendPolicy.h"
#include "media/transport/downlink/SeqStatus.h"

class AudioPacket;
class AudioPacketHandler;
class AudioReceiver;
class IAudioPlayModuleParent;

// Whether a packet belongs to the speaker's current audio session; a
// session is reset when too many packets in a row disagree with it.
class AudioSeqChecker {
public:
    AudioSeqChecker(AudioReceiver* receiver, uint64_t streamId);
    virtual ~AudioSeqChecker() = default;

    // True: drop the packet; resetSession asks the receiver to reset.
    bool checkRecvAudioSession(uint8_t ssrc, uint32_t seq, uint32_t firstFrameIndex, uint32_t captureStamp,
                               int32_t codec, uint64_t streamId, bool fast, uint32_t frameCount, bool& resetSession);
    bool checkAudioMutePacketSeq(AudioPacket* packet, uint32_t framesPerPacket);
    void checkCorrectVadRecvStamp(AudioPacket* packet);
    void resetAudioSession();
    uint32_t getAudioPacketDuration() const { return m_codec == kNoCodec ? 0 : m_packetDuration; }
    bool isTimeToResetAudio() const;
    bool isExceptionSmallSeqnum(uint32_t seq) const;

    static constexpr int32_t kNoCodec = -1000;
    uint32_t lastSeq() const { return m_lastSeq; }
    int32_t codec() const { return m_codec; }
    uint32_t codecResetCount() const { return m_codecResetCount; }

private:
    void limits(uint32_t& reset, uint32_t& count, uint32_t& small) const;
    void adopt(uint8_t ssrc, uint32_t seq, uint32_t frameIndex, uint32_t cap, int32_t codec, uint32_t frames);
    void checkReset(uint8_t ssrc, uint32_t seq, uint32_t frameIndex, uint32_t cap, int32_t codec, bool fast,
                    bool& drop);

    AudioReceiver* m_receiver;
    uint32_t m_lastSeq = 0;
    uint32_t m_lastFrameIndex = 0;
    uint32_t m_lastCaptureStamp = 0;
    uint32_t m_resetCount = 0;
    uint32_t m_mismatchCount = 0;
    uint32_t m_exceptionCount = 0;
    uint32_t m_codecResetCount = 0;
    int32_t m_codec = kNoCodec;
    uint8_t m_ssrc = 0;
    uint32_t m_packetDuration = 0;
    uint64_t m_streamId;
    // Sequence numbers and capture stamps far from the stream's: a single
    // such packet is a stray and goes, several agreeing ones are the
    // speaker's numbering starting anew. The span: ten seconds of packets
    // of 20 ms (two sequence numbers each) and of capture clock.
    static constexpr uint32_t kSeqSpan = 1000;
    static constexpr uint32_t kStampSpanMs = 10000;
    NumberingRestartCheck m_numbering{kSeqSpan, kStampSpanMs, 4};
};

// The state of one remote audio speaker: session check, stream-status
// notices, duplicates, loss requests, and frames into his pull handle.
class AudioReceiver {
public:
    AudioReceiver(IAudioPlayModuleParent* parent, AudioPacketHandler* handler, uint32_t uid, uint32_t streamAppId,
                  uint64_t streamId);
    virtual ~AudioReceiver();
    AudioReceiver(const AudioReceiver&) = delete;
    AudioReceiver& operator=(const AudioReceiver&) = delete;
    // For a receiver kept instead of dropped (KeptAudioSpeakers): retire()
    // says and does what dropping it does, and restart() brings it back to
    // how it was made for these arguments, saying what making it says; its
    // packet table and frame list keep their room, its smaller parts are
    // made anew.
    void retire();
    void restart(IAudioPlayModuleParent* parent, AudioPacketHandler* handler, uint32_t uid, uint32_t streamAppId,
                 uint64_t streamId);

    void handleAudioPacket(AudioPacket* packet, uint32_t now);
    void onTaskRun(uint32_t now);
    void onTimeout(uint32_t count, uint32_t now);
    bool isTimeout(uint32_t now);
    void stopAudioReceiver();
    void resetAudioReceiver();
    void selectResendPolicy(uint32_t type);
    void updateStreamIndex();
    void setAudioStreamId(uint64_t streamId);
    void setMergeLinkMediaParamInLive(const protocol::media::PLiveMediaConfig& cfg);
    void recvSpkStringUid(const std::string& strUid);
    void addFecLossCount(uint32_t n);
    void onLiveDeleteReceiver();

    SeqStatus* getSeqStatus() { return m_seqStatus.get(); }
    IAudioResendPolicy* getAudioDownlinkResender() { return m_resendPolicy.get(); }
    DownlinkResendLimit* getDownlinkResendLimit() { return m_resendLimit.get(); }
    uint32_t getUid() const { return m_uid; }
    int32_t getCodecType() const { return m_codecType; }
    uint32_t getNumFrameInPacket() const { return m_framesPerPacket; }
    uint32_t getFrameDuration() const { return m_frameDuration; }
    uint64_t getStreamId() const { return m_streamId; }
    uint64_t getVideoStreamId() const { return m_videoStreamId; }
    void setVideoStreamId(uint64_t id) { m_videoStreamId = id; }
    uint32_t getStreamIndex() const { return m_streamIndex; }
    const std::string& getStreamOrGroupKey() const { return m_streamOrGroupKey; }
    void setStreamOrGroupKey(const std::string& key) { m_streamOrGroupKey = key; }
    const std::vector<uint32_t>& getActualUids() const { return m_actualUids; }
    void setActualUids(const std::vector<uint32_t>& uids) { m_actualUids = uids; }
    uint32_t getAudioPacketDuration() const { return m_seqChecker->getAudioPacketDuration(); }
    uint32_t getMaxPlayPacketId();
    uint32_t getStreamStatus() const { return m_streamStatus; }
    AudioSeqChecker* getSeqChecker() { return m_seqChecker.get(); }

private:
    void start(uint32_t uid, uint64_t streamId);
    void checkStreamStatus(const AudioPacket* packet);
    void announce(uint32_t status, const std::vector<uint32_t>& uids);

    IAudioPlayModuleParent* m_parent;
    AudioPacketHandler* m_handler;
    std::unique_ptr<DownlinkResendLimit> m_resendLimit;
    std::unique_ptr<IAudioResendPolicy> m_resendPolicy;
    uint32_t m_policyType = 2;
    std::unique_ptr<AudioResendChecker> m_resendChecker;
    std::unique_ptr<SeqStatus> m_seqStatus;
    std::unique_ptr<SeqStatics> m_fastSeqStatics;
    std::unique_ptr<SeqStatics> m_seqStatics;
    std::unique_ptr<AudioSeqChecker> m_seqChecker;
    int32_t m_codecType = 0;
    uint32_t m_frameDuration = 20;
    uint32_t m_framesPerPacket = 1;
    uint32_t m_uid;
    uint32_t m_lastRecvTick = 0;
    uint64_t m_streamId;
    uint64_t m_videoStreamId = 0;
    std::vector<uint32_t> m_actualUids;
    std::string m_streamOrGroupKey;
    std::string m_spkStrUid;
    uint32_t m_streamStatus = 0;
    uint32_t m_streamIndex = 0;
    uint32_t m_streamAppId;
    // The frames cut from the packet in hand, emptied after each packet: a
    // deque made for every packet took two blocks and gave them back.
    std::deque<AVframe> m_frames;
    // Retired and not made again: dropped later, it says nothing more.
    bool m_retired = false;
};
