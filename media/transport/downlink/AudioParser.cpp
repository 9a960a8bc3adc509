#include "media/transport/downlink/AudioParser.h"

#include <cstring>

#include "media/transport/downlink/AudioPacket.h"
#include "media/transport/downlink/DownlinkSupport.h"

namespace {

constexpr uint32_t kUriQualityVoiceRes = 2;
constexpr uint32_t kUriChatVoice = 38u << 8 | 2;

AVframe frameOf(const AudioPacket& p, uint64_t streamId) {
    AVframe f;
    f.mediaKind = 1;
    f.packetId = p.seqNum;
    f.codecType = p.codec;
    f.recvStamp = p.recvStamp;
    f.ssrc = p.ssrc;
    f.isFastAccess = p.isFastAccess;
    f.flag1 = p.voiceActive;
    f.streamId = streamId;
    return f;
}

uint8_t* copyOf(const uint8_t* src, uint32_t n) {
    if (n == 0) return nullptr;
    uint8_t* b = downlink::allocBuffer(n);
    std::memcpy(b, src, n);
    return b;
}

// The three slicing failures: the first names what is left "length", the
// other two "inlen" (what was offered to the engine), the last with the
// length the engine gave.
enum class SliceFailure { kNoRoom, kNoLength, kTooLong };

void logSliceFailure(SliceFailure kind, uint32_t i, const AudioPacket* p, uint32_t rest, uint32_t len) {
    if (kind == SliceFailure::kNoRoom)
        Logger::m_instance.logger(4,
                                  "audio parser failed since invalid length.(%u/%u length:%u)(uri:0x%08X uid:%u sid:%u "
                                  "seqnum:%u captime:%u frameidx:%u nums:%u len:%u codec:%u)",
                                  i, p->frameNum, rest, p->uri, p->uid, p->sid, p->seqNum, p->captureStamp,
                                  p->frameIndex, p->frameNum, p->length, p->codec);
    else if (kind == SliceFailure::kTooLong)
        Logger::m_instance.logger(4,
                                  "Invalid frame data len parsed.(%u/%u inlen:%u len:%u)(uri:0x%08X uid:%u sid:%u "
                                  "seqnum:%u captime:%u frameidx:%u nums:%u len:%u codec:%u)",
                                  i, p->frameNum, rest, len, p->uri, p->uid, p->sid, p->seqNum, p->captureStamp,
                                  p->frameIndex, p->frameNum, p->length, p->codec);
    else
        Logger::m_instance.logger(4,
                                  "Failed to parse frame data len.(%u/%u inlen:%u)(uri:0x%08X uid:%u sid:%u "
                                  "seqnum:%u captime:%u frameidx:%u nums:%u len:%u codec:%u)",
                                  i, p->frameNum, rest, p->uri, p->uid, p->sid, p->seqNum, p->captureStamp,
                                  p->frameIndex, p->frameNum, p->length, p->codec);
}

}  // namespace

void AudioParser::Parse(AudioPacket* packet, uint64_t streamId, std::deque<AVframe>& frames) {
    InvokeSDK* sdk = downlink::engineCodecs();
    const uint32_t uri = packet->uri;
    const int32_t codec = static_cast<int32_t>(packet->codec);
    if (uri == kUriQualityVoiceRes) {
        Logger::m_instance.logger(2, "audio parser uid =%d ignored kPPackChatQualityVoiceExResUri", packet->uid);
        return;
    }
    if (uri == kUriChatVoice || uri == AudioPacket::kUriBroadcast) {
        if (sdk == nullptr || !sdk->checkAudioProcessorByNetCodec(codec)) return;
        uint32_t d = sdk->getFrameDurationByNetCodec(codec, packet->data, packet->length);
        if (d == 0) return;
        AVframe f = frameOf(*packet, streamId);
        f.data = copyOf(packet->data, packet->length);
        f.dataSize = packet->length;
        f.frameId = packet->seqNum >> 1;
        f.captureStamp = packet->captureStamp;
        f.frameUnits = d;
        frames.push_back(f);
        return;
    }
    if (uri != AudioPacket::kUriStreamData && uri != AudioPacket::kUriFastAccess &&
        uri != AudioPacket::kUriSimpStreamData && uri != AudioPacket::kUriSimpFastAccess) {
        Logger::m_instance.logger(4, "audio parser failed to parse audio packet since unknown uri.(0x%08X)", uri);
        return;
    }
    if (sdk == nullptr || !sdk->checkAudioProcessorByNetCodec(codec)) return;
    const bool low = downlink::isLowLatency();
    uint32_t stamp = packet->captureStamp;
    if (packet->isMute != 0) {
        for (uint32_t i = 0; i < packet->frameNum; ++i) {
            AVframe f = frameOf(*packet, streamId);
            f.isFastAccess = 0;
            f.flag1 = 0;
            f.frameId = packet->frameIndex + i;
            f.captureStamp = stamp;
            f.frameUnits = packet->frameDuration;
            frames.push_back(f);
            if (!low) stamp += packet->frameDuration;
        }
        return;
    }
    // Kept from packet to packet (the parse emptying it first): a list made
    // for every packet took a block and gave it back.
    static thread_local std::vector<FrameEx> slices;
    ParseFramesFromChatQualityExPayload(packet, slices);
    if (slices.empty()) {
        Logger::m_instance.logger(4, "audio parser failed to parse audio packet to frames.");
        return;
    }
    for (const FrameEx& s : slices) {
        const uint8_t* bytes = packet->data + s.offset;
        uint32_t d = sdk->getFrameDurationByNetCodec(codec, bytes, s.length);
        if (d == 0) continue;  // a frame the engine cannot time is left out alone
        AVframe f = frameOf(*packet, streamId);
        f.data = copyOf(bytes, s.length);
        f.dataSize = s.length;
        f.frameId = s.frameIndex;
        // A receive stamp the receiver corrected (a late packet of the
        // previous talk spurt) is taken as it is, not scaled as jitter.
        f.jitterAsIs = packet->recvStampCorrected;
        f.captureStamp = stamp;
        f.frameUnits = d;
        frames.push_back(f);
        if (!low) stamp += d;
    }
}

void AudioParser::ParseFramesFromChatQualityExPayload(AudioPacket* p, std::vector<FrameEx>& slices) {
    slices.clear();
    InvokeSDK* sdk = downlink::engineCodecs();
    const int32_t codec = static_cast<int32_t>(p->codec);
    if (sdk == nullptr || !sdk->isSupportNetCodec(codec)) {
        if (p->seqNum % 200 == 0)
            Logger::m_instance.logger(2, "AudioParser GetStreamFormatByNetCodec failed,codec:%u,seq:%u", p->codec,
                                      p->seqNum);
        return;
    }
    slices.reserve(p->frameNum);
    uint32_t rest = p->length, pos = 0;
    for (uint32_t i = 0; i < p->frameNum; ++i) {
        if (rest <= 1) {
            logSliceFailure(SliceFailure::kNoRoom, i, p, rest, 0);
            slices.clear();
            return;
        }
        uint8_t header = p->data[pos];
        ++pos;
        uint32_t len = rest - 1;
        if (!sdk->getDataFrameLength(codec, p->data + pos, &len) || len == 0) {
            logSliceFailure(SliceFailure::kNoLength, i, p, rest, 0);
            slices.clear();
            return;
        }
        if (len > rest - 1) {
            logSliceFailure(SliceFailure::kTooLong, i, p, rest, len);
            slices.clear();
            return;
        }
        slices.push_back(FrameEx{(header & 0x0Fu) + p->frameIndex, pos, len});
        rest -= len + 1;
        pos += len;
    }
}
