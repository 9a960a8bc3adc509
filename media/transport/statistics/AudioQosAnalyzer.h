#pragma once

#include <cstdint>
#include <vector>

#include "media/transport/statistics/AudioStatMsgs.h"

// The quality of one speaker's minute, as the minute step keeps it.
struct AudioQualityOneMinute {
    uint8_t badMinute = 1;
    uint32_t level = 65535;  // not rated
    void reset() {
        badMinute = 1;
        level = 65535;
    }
};

// Judges audio from its frame counts and its runs of consecutive lost
// frames (histogram: run length - 1 to number of runs): the 20-second
// bad-audio test, the one-minute rating (levels 0 flawless to 3 bad) and a
// rating over up to five minutes, plus the names of levels and diagnosis
// codes. Stateless.
class AudioQosAnalyzer {
public:
    static bool verifyBadAudioHappen(uint32_t codecType, const AudioQualityStatics& stats);
    // Raises level to the minute's level; true for a bad minute.
    static bool analyzeAudioQualityOneMinute(uint32_t codecType, const AudioQualityStatics& minute, uint32_t& level);
    static uint32_t analyzeAudioQuality(uint32_t codecType, const std::vector<AudioQualityStatics>& minutes);

    static uint32_t calcContLossTimes(uint32_t codecType, uint32_t runLength, uint32_t runs);
    static uint32_t calcContLossCnt(uint32_t codecType, uint32_t runLength, uint32_t runs);
    static uint32_t calcBadAudioTimes(uint32_t codecType, uint32_t runLength, uint32_t runs);
    static uint32_t calcBadAudioCnt(uint32_t codecType, uint32_t runLength, uint32_t runs);
    // Lost and discarded frames per thousand of all frames; 0 without frames.
    static uint32_t lossRatio(const AudioQualityStatics& stats);

    static const char* parseAudioQualityName(uint32_t level);
    static const char* parseDiagnName(int32_t kind);
    static const char* paraDiagnReason(int32_t kind, uint32_t reason);
    static const char* parseNoAudioReason(uint32_t reason);
    static const char* parseBadAudioReason(uint32_t reason);
    static const char* parseUploadDiagnResult(uint32_t result);
    static const char* parseDnloadDiagnResult(uint32_t result);
    static const char* parseLinkDiagnResult(uint32_t result);
};
