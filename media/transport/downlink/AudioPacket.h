#pragma once

#include <cstdint>
#include <vector>

#include "media/transport/common/protocol/AudioStreamMsgs.h"
#include "media/transport/common/protocol/StreamStatusMsgs.h"

// The receive-side record of one audio packet of one speaker: the message's
// header values, the values of its voice payload and the payload bytes.
class AudioPacket {
public:
    static constexpr uint32_t kUriStreamData = 0x756B08;
    static constexpr uint32_t kUriSimpStreamData = 0x75FB08;
    static constexpr uint32_t kUriFastAccess = 0x756C08;
    static constexpr uint32_t kUriSimpFastAccess = 0x75FC08;
    static constexpr uint32_t kUriBroadcast = 0x758108;

    AudioPacket() = default;
    virtual ~AudioPacket() { reset(); }
    AudioPacket(const AudioPacket&) = delete;
    AudioPacket& operator=(const AudioPacket&) = delete;

    // Back to the fresh state; frees the payload.
    void reset();

    bool copyLiveAudioStreamData(const protocol::media::PLiveAudioStreamData& msg, bool checkSum);
    bool copyLiveAudioSimpStreamData(const protocol::media::PLiveAudioSimpStreamData& msg, bool checkSum);
    bool copyLiveAudioFastAccess(const protocol::media::PLiveAudioFastAccess& msg, bool checkSum);
    bool copyLiveAudioSimpFastAccess(const protocol::media::PLiveAudioSimpFastAccess& msg, bool checkSum);
    bool copyLiveBroadcastVoice(const protocol::media::PLiveBroadcastAudio& msg);

    uint32_t uri = 0;
    uint32_t uid = 0;
    uint32_t sid = 0;
    uint32_t seqNum = 0;
    uint32_t captureStamp = 0;
    uint32_t recvStamp = 0;
    uint32_t frameIndex = 0;
    uint32_t frameNum = 0;
    uint32_t length = 0;
    uint32_t fastAccessStamp1 = 0;
    uint32_t fastAccessStamp2 = 0;
    uint32_t streamAppId = 0;
    uint32_t frameDuration = 0;
    uint64_t streamId = 0;
    uint32_t codec = 0;
    uint32_t payloadFormat = 0;
    uint8_t ssrc = 0;
    uint8_t* data = nullptr;
    uint8_t isFastAccess = 0;
    uint8_t voiceActive = 1;
    uint8_t spareFlag = 0;
    uint8_t recoveredByFec = 0;
    uint8_t isMute = 0;
    uint8_t fromPacketSet = 0;
    uint8_t recvStampCorrected = 0;
    std::vector<uint32_t> actualUids;

private:
    // The common copy of the four stream-data forms.
    bool copyChat(const char* op, uint32_t uriValue, const std::string& chat, uint32_t seq, uint32_t cap,
                  uint32_t msgUid, uint32_t appId, uint64_t id, bool testSum, uint32_t sum, bool simple, bool fast,
                  const std::vector<uint32_t>& uids);
};
