#include "media/transport/uplink/AudioRawPacket.h"

#include <cstring>

#include "media/transport/common/protocol/Pack.h"
#include "media/transport/common/utils/AVUtils.h"
#include "media/transport/common/utils/FrameUtils.h"
#include "media/transport/records/VoiceChatEx.h"

namespace {
void freeFrameBuffer(uint8_t* data) {
    if (data == nullptr) return;
    if (FrameUtils* f = FrameUtils::instance())
        f->freeBuffer(data, false, true);
    else
        AVUtils::freeBuffer(data);
}
}  // namespace

AudioRawPacket::~AudioRawPacket() {
    reset();
    std::vector<AudioRawFrameData>().swap(frames);
}

void AudioRawPacket::AddFrame(void* data, uint32_t length) { frames.push_back({static_cast<uint8_t*>(data), length}); }

void AudioRawPacket::reset() {
    for (AudioRawFrameData& f : frames) freeFrameBuffer(f.data);
    frames.clear();
    keyFlag = 0;
    muteFlag = 1;
    segmentSeq = 0;
    packetKind = captureStamp = encodeStamp = packetSeq = codecType = frameSeq = 0;
}

uint32_t AudioRawPacket::payloadSize() const {
    uint64_t n = frames.size();
    for (const AudioRawFrameData& f : frames) n += f.length;
    return n > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(n);
}

void AudioRawPacket::fill(uint8_t* buffer) const {
    uint32_t pos = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        buffer[pos++] = static_cast<uint8_t>(i);
        if (frames[i].length != 0) std::memcpy(buffer + pos, frames[i].data, frames[i].length);
        pos += frames[i].length;
    }
}

bool AudioRawPacket::packAudioFrames(uint8_t* buffer, uint32_t bufferSize, std::string& out) const {
    uint32_t size = payloadSize();
    if (size > bufferSize) return false;
    fill(buffer);
    out.assign(reinterpret_cast<const char*>(buffer), size);
    return true;
}

bool AudioRawPacket::getChatVoice(bool withKeyFlag, uint8_t* buffer, uint32_t bufferSize, std::string& out) const {
    uint32_t size = payloadSize();
    if (size > bufferSize) return false;
    fill(buffer);
    protocol::media::VoiceChatEx voice;
    voice.segmentSeq = segmentSeq;
    voice.frameCount = static_cast<uint8_t>(frames.size());
    voice.codecType = static_cast<uint16_t>(codecType);
    voice.frameSeq = frameSeq;
    voice.extFlag7 = false;
    voice.extFlag6 = false;
    voice.variant = 1;
    voice.keyFlag = keyFlag;
    voice.withKeyFlag = withKeyFlag;
    voice.payload.reserve(256);
    voice.payload.assign(reinterpret_cast<const char*>(buffer), size);
    out = voice.toString();
    return true;
}
