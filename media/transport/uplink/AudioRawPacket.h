#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/transport/common/protocol/BlockBuffer.h"

// One encoded frame of a packet; the buffer comes from the frame utility's
// allocator and is owned by the packet.
struct AudioRawFrameData {
    uint8_t* data = nullptr;
    uint32_t length = 0;
};

// The encoded audio frames that travel together in one uplink packet, with
// the header values the preparer stamps. Pooled; reset() frees the frame
// buffers and brings the packet back to its fresh state.
class AudioRawPacket {
public:
    AudioRawPacket() = default;
    virtual ~AudioRawPacket();
    AudioRawPacket(const AudioRawPacket&) = delete;
    AudioRawPacket& operator=(const AudioRawPacket&) = delete;

    // Takes the buffer over.
    void AddFrame(void* data, uint32_t length);
    void reset();

    // The payload: per frame its index byte, then its bytes. False, with out
    // untouched, when it would not fit into bufferSize bytes.
    bool packAudioFrames(uint8_t* buffer, uint32_t bufferSize, std::string& out) const;
    // The marshalled voice record of the packet; false as above.
    bool getChatVoice(bool withKeyFlag, uint8_t* buffer, uint32_t bufferSize, std::string& out) const;
    uint32_t payloadSize() const;
    // The voice record carries the frame count in four bits (modulo 16); the
    // preparer never gathers more frames than this into one packet.
    static constexpr size_t kMaxFramesPerPacket = 15;

    std::vector<AudioRawFrameData> frames;
    uint8_t keyFlag = 0;
    uint8_t muteFlag = 1;
    uint8_t segmentSeq = 0;
    uint32_t packetKind = 0;
    uint32_t captureStamp = 0;
    uint32_t encodeStamp = 0;
    uint32_t packetSeq = 0;
    uint32_t codecType = 0;
    uint32_t frameSeq = 0;

private:
    void fill(uint8_t* buffer) const;
};
