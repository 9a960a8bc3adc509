#pragma once

#include <cstdint>

// The frame record as the transport sees it: the media engine owns the full
// record; these are the fields the transport reads and writes.
struct AVframe {
    uint32_t mediaType = 0;  // 2 and 4 video, 1 and 3 audio
    uint32_t frameType = 0;  // FrameUtils frame-type numbers for video
    uint32_t payloadLen = 0;
    uint8_t* payload = nullptr;  // heap, owned by the frame
    uint32_t capStamp = 0;
    uint32_t pts = 0;
    uint32_t playStamp = 0;
};
