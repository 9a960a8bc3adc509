#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "media/transport/common/utils/AVframe.h"

class AudioPacket;

// One frame's slice of a voice payload.
struct FrameEx {
    uint32_t frameIndex = 0;
    uint32_t offset = 0;
    uint32_t length = 0;
};

// Cuts a received audio packet into frames. What a codec's frames look like
// is the media engine's knowledge, asked for through its synchronous
// answers (is the codec decodable, how long is a coded frame, how long does
// it last). Audio frames carry: mediaKind 1 (valid audio), flag1 the
// voice-activity mark, frameUnits the duration in ms.
class AudioParser {
public:
    static void Parse(AudioPacket* packet, uint64_t streamId, std::deque<AVframe>& frames);
    static void ParseFramesFromChatQualityExPayload(AudioPacket* packet, std::vector<FrameEx>& slices);
};
