#pragma once

#include <cstdint>
#include <string>

// One video or audio frame from assembly through the jitter buffer, the
// pending list, the decoder and the play tracer. The frame helpers were
// written against shorter names (mediaType, payloadLen, payload, capStamp);
// those name the same storage as mediaKind, dataSize, data and captureStamp,
// so either spelling reads and writes the one field.
struct AVframe {
    uint8_t flag1 = 0;         // carried into the jitter buffer's record, not interpreted
    uint8_t isFastAccess = 0;  // part of the fast-access burst
    uint8_t jitterAsIs = 0;    // arrived as a resend answer: jitter used unscaled
    uint8_t discardFlag = 0;   // discarded instead of decoded
    uint8_t ssrc = 0;          // sender source tag
    union {
        uint32_t mediaKind = 0;  // 2 network video, 4 decoded video; 1 and 3 audio
        uint32_t mediaType;
    };
    uint32_t frameType = 255;  // FrameUtils frame-type numbers; 255 until set
    uint32_t packType = 0;     // packet type word: 2 bits per preceding frame
    uint32_t codecType = 0;
    uint32_t packetId = 0;               // sequence number of the frame's last packet
    uint32_t frameId = 0;                // decode order
    uint32_t keyFrameIdx = 0xFFFFFFFFu;  // key frame an SEI frame belongs to; all ones: none
    union {
        uint32_t captureStamp = 0;  // sender clock, ms
        uint32_t capStamp;
    };
    uint32_t recvStamp = 0;  // local tick, ms
    uint32_t frameUnits = 0;
    uint32_t pendingStamp = 0;
    uint32_t prepareDecodeStamp = 0;
    uint32_t decodedStamp = 0;
    uint32_t playStamp = 0;  // while pending: due decode time; once played: play time
    uint32_t decodeReportA = 0;
    uint32_t decodeReportB = 0;
    union {
        uint32_t dataSize = 0;
        uint32_t payloadLen;
    };
    uint32_t playFrameId = 0;  // the decoder's number of a played frame
    uint32_t pts = 0;
    uint32_t extCaptureStamp = 0;
    uint64_t streamId = 0;
    union {
        uint8_t* data = nullptr;  // heap, owned by whoever holds the record
        uint8_t* payload;
    };
    uint8_t svcTid = 0;
    uint8_t svcPrevTids = 0;
    std::string seiData;
};
