#include "media/transport/downlink/AudioPacket.h"

#include <cstring>

#include "media/transport/common/log/Logger.h"
#include "media/transport/downlink/DownlinkSupport.h"
#include "media/transport/records/VoiceChatEx.h"

namespace {
constexpr const char* kTag = "[audioRecv]";

uint8_t* copyBytes(const void* src, uint32_t n) {
    if (n == 0) return nullptr;
    uint8_t* b = downlink::allocBuffer(n);
    std::memcpy(b, src, n);
    return b;
}
}  // namespace

void AudioPacket::reset() {
    downlink::freeBuffer(data);
    uri = uid = sid = seqNum = captureStamp = recvStamp = frameIndex = frameNum = length = 0;
    fastAccessStamp1 = fastAccessStamp2 = streamAppId = frameDuration = 0;
    streamId = 0;
    codec = payloadFormat = 0;
    ssrc = 0;
    data = nullptr;
    isFastAccess = 0;
    voiceActive = 1;
    spareFlag = recoveredByFec = isMute = fromPacketSet = recvStampCorrected = 0;
    actualUids.clear();
}

bool AudioPacket::copyChat(const char* op, uint32_t uriValue, const std::string& chat, uint32_t seq, uint32_t cap,
                           uint32_t msgUid, uint32_t appId, uint64_t id, bool testSum, uint32_t sum, bool simple,
                           bool fast, const std::vector<uint32_t>& uids) {
    const uint32_t n = static_cast<uint32_t>(chat.size());
    uri = uriValue;
    seqNum = seq;
    captureStamp = cap;
    uid = msgUid;
    streamAppId = appId;
    streamId = id;
    sid = 0;
    if (n == 0) {
        payloadFormat = 1;
        isFastAccess = 0;
        voiceActive = 0;
        length = 0;
        isMute = 1;
        return true;
    }
    if (n <= 9) {
        Logger::m_instance.logger(2, "%s %s size is invalid %u", kTag, op, n);
        return false;
    }
    if (testSum) {
        uint32_t v = protocol::media::audioChatCheckSum(chat);
        if (v != sum) {
            if (simple)
                Logger::m_instance.logger(4,
                                          "%s %s invalid packet since mismatch checksum. (uid:%u chatsize:%u "
                                          "seqnum:%u captime:%u checkSum %u)",
                                          kTag, op, msgUid, n, seq, cap, sum);
            else
                Logger::m_instance.logger(
                    4, "%s %s invalid packet since mismatch checksum. (uid:%u chatsize:%u seqnum:%u captime:%u)", kTag,
                    op, msgUid, n, seq, cap);
            return false;
        }
    }
    protocol::media::VoiceChatEx voice;
    mediaSox::Unpack up(chat.data(), chat.size());
    voice.unmarshal(up);  // a short record gives what was read
    frameIndex = voice.frameSeq;
    ssrc = voice.segmentSeq;
    codec = voice.codecType;
    frameNum = voice.frameCount;
    payloadFormat = voice.variant;
    voiceActive = voice.keyFlag & 1;
    isFastAccess = fast ? 1 : 0;
    length = static_cast<uint32_t>(voice.payload.size());
    data = copyBytes(voice.payload.data(), length);
    actualUids = uids;
    return true;
}

bool AudioPacket::copyLiveAudioStreamData(const protocol::media::PLiveAudioStreamData& m, bool checkSum) {
    bool test = checkSum && (m.flag & protocol::media::PLiveAudioStreamData::kFlagCheckSum) != 0;
    return copyChat("copyLiveAudioStreamData", kUriStreamData, m.chat, m.seq, m.capTimeStamp, m.uid, m.appid,
                    m.streamId, test, m.checkSum, false, false, m.fromUids);
}

bool AudioPacket::copyLiveAudioSimpStreamData(const protocol::media::PLiveAudioSimpStreamData& m, bool checkSum) {
    return copyChat("copyLiveAudioSimpStreamData", kUriSimpStreamData, m.chat, m.seq, m.capTimeStamp, m.uid, m.appid,
                    m.streamId, checkSum && m.checkSum != 0, m.checkSum, true, false, m.fromUids);
}

bool AudioPacket::copyLiveAudioFastAccess(const protocol::media::PLiveAudioFastAccess& m, bool checkSum) {
    bool test = checkSum && (m.flag & protocol::media::PLiveAudioStreamData::kFlagCheckSum) != 0;
    bool ok = copyChat("copyLiveAudioFastAccess", kUriFastAccess, m.chat, m.seq, m.capTimeStamp, m.uid, m.appid,
                       m.streamId, test, m.checkSum, false, true, m.fromUids);
    // A mute packet is no fast-access packet: the player is given no stamps
    // of it.
    if (ok && isMute == 0) {
        fastAccessStamp1 = m.firstFastStamp;
        fastAccessStamp2 = m.lastFastStamp;
    }
    return ok;
}

bool AudioPacket::copyLiveAudioSimpFastAccess(const protocol::media::PLiveAudioSimpFastAccess& m, bool checkSum) {
    bool ok = copyChat("copyLiveAudioSimpFastAccess", kUriSimpFastAccess, m.chat, m.seq, m.capTimeStamp, m.uid, m.appid,
                       m.streamId, checkSum && m.checkSum != 0, m.checkSum, true, true, m.fromUids);
    fastAccessStamp1 = fastAccessStamp2 = 0;
    return ok;
}

bool AudioPacket::copyLiveBroadcastVoice(const protocol::media::PLiveBroadcastAudio& m) {
    const std::string& chat = m.chat;
    const uint32_t n = static_cast<uint32_t>(chat.size());
    if (n <= 5) {
        Logger::m_instance.logger(4, "%s %s size is invalid %u", kTag, "copyLiveBroadcastVoice", n);
        return false;
    }
    auto u16 = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(chat[at]) | (static_cast<uint8_t>(chat[at + 1]) << 8));
    };
    uint32_t len = u16(4);
    if (len + 6 != n) {
        Logger::m_instance.logger(4, "%s %s size is invalid %u %u", kTag, "copyLiveBroadcastVoice", n, len);
        return false;
    }
    uri = kUriBroadcast;
    uid = m.uid;
    seqNum = m.seq;
    captureStamp = m.capTimeStamp;
    streamAppId = m.appid;
    streamId = m.streamId;
    sid = 0;
    frameIndex = seqNum / 2;
    frameNum = 1;
    length = len;
    codec = u16(2);
    isFastAccess = 0;
    voiceActive = 1;
    data = copyBytes(chat.data() + 6, len);
    return true;
}
