#pragma once

#include <cstdint>
#include <vector>

#include "media/transport/jitter/JitterTypes.h"

// Repairs a jump of the sender's capture clock in a buffer's frame set: finds
// the consistent run of frames at one end and re-stamps the frames outside it
// by the run's capture interval per frame id. Stateless.
class CaptureStampCorrector {
public:
    using List = std::vector<FrameBufferInfo>;

    static bool modifyStamp(uint32_t mediaType, FrameBufferSet& set);
    static bool checkFrameStamp(uint32_t mediaType, const FrameBufferSet& set, List& corrected, List& stale);
    static bool checkStampFromBackward(uint32_t mediaType, const FrameBufferSet& set, List& corrected, List& stale);
    static bool checkStampFromForward(uint32_t mediaType, const FrameBufferSet& set, List& corrected, List& stale);
    static uint32_t getBackwardValidBufferSize(const FrameBufferSet& set);
    static uint32_t getForwardValidBufferSize(const FrameBufferSet& set);
    static void modifyStampFromBackward(uint32_t mediaType, const FrameBufferSet& set, List& corrected, List& stale);
    static void modifyStampFromForward(uint32_t mediaType, const FrameBufferSet& set, List& corrected, List& stale);
    static void modifyStamp(FrameBufferSet& set, const List& corrected, const List& stale);

    // Neighbours e (earlier) and l (later) do not belong to one run.
    static bool isBroken(const FrameBufferInfo& e, const FrameBufferInfo& l);
};
