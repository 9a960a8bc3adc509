#pragma once

#include <cstdint>
#include <map>
#include <string>

class StrStream;

// One-line summaries of the video statistics maps for the transport log.
// Reading a key that a map lacks inserts it with 0 (the caller then sends
// the maps with those keys), except the presence test of the receiver
// line's no-video tail. The texts go to the log as arguments of "%s".
class StatisticsLogger {
public:
    using Map = std::map<uint32_t, uint32_t>;
    StatisticsLogger() = delete;

    static void printReceiverQualityStatics(const std::string& streamKey, uint32_t speakerUid, uint32_t publisherId,
                                            Map& a, Map& b, bool usingP2p);
    static StrStream& speakerQualityStaticsToStr(Map& a, Map& b, Map& ext, StrStream& out);
    // The RTMP push's upload values as one text.
    static StrStream& rtmpUpBaseStaticsToStr(Map& m, StrStream& out, uint32_t now);
    static void printP2pStatics(Map& statics, Map& ext);
    static void printViewerExtMapInfo(Map& ext, uint8_t subType);
    static void print1MinQuality(Map& ext, uint32_t secs);
    static void print5MinQuality(Map& ext, uint32_t secs);
};
