#include "media/transport/statistics/AudioQosAnalyzer.h"

#include <algorithm>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/tools/PooledStrStream.h"
#include "media/transport/info/UserInfo.h"

namespace {

struct RunSums {
    uint32_t contLossTimes = 0;
    uint32_t contLossCnt = 0;
    uint32_t badAudioTimes = 0;
    uint32_t badAudioCnt = 0;
    bool severe = false;
};

RunSums sumRuns(uint32_t codec, const std::map<uint32_t, uint32_t>& runs, bool log) {
    RunSums s;
    for (const auto& [key, count] : runs) {
        if (log) Logger::m_instance.logger(2, "%s continue loss stat.(loss:%u,times:%u)", "[audioStatics]", key, count);
        const uint32_t n = key + 1;
        s.contLossTimes += AudioQosAnalyzer::calcContLossTimes(codec, n, count);
        s.contLossCnt += AudioQosAnalyzer::calcContLossCnt(codec, n, count);
        s.badAudioTimes += AudioQosAnalyzer::calcBadAudioTimes(codec, n, count);
        s.badAudioCnt += AudioQosAnalyzer::calcBadAudioCnt(codec, n, count);
        if (n >= 7 && count != 0) s.severe = true;
    }
    return s;
}

bool lowLatency() {
    UserInfo* u = UserInfo::instance();
    return u != nullptr && u->isEnableLowLatency();
}

template <size_t N>
const char* nameOf(const char* const (&names)[N], uint32_t v) {
    return v < N ? names[v] : "[--]";
}

}  // namespace

uint32_t AudioQosAnalyzer::calcContLossTimes(uint32_t codec, uint32_t n, uint32_t c) {
    return n >= (codec == 1 ? 2u : 4u) ? c : 0;
}
uint32_t AudioQosAnalyzer::calcContLossCnt(uint32_t codec, uint32_t n, uint32_t c) {
    if (codec == 1) return n >= 2 ? n * c : 0;
    return n >= 4 ? n * c / 2 : 0;
}
uint32_t AudioQosAnalyzer::calcBadAudioTimes(uint32_t codec, uint32_t n, uint32_t c) {
    return n >= (codec == 1 ? 3u : 6u) ? c : 0;
}
uint32_t AudioQosAnalyzer::calcBadAudioCnt(uint32_t codec, uint32_t n, uint32_t c) {
    if (codec == 1) return n >= 3 ? n * c : 0;
    return n >= 6 ? n * c / 2 : 0;
}

uint32_t AudioQosAnalyzer::lossRatio(const AudioQualityStatics& s) {
    const double total = static_cast<double>(s.framePlay.framePlay) + s.framePlay.frameLoss + s.framePlay.frameDiscard;
    if (total == 0) return 0;
    return static_cast<uint32_t>((static_cast<double>(s.framePlay.frameLoss) + s.framePlay.frameDiscard) * 1000.0 /
                                 total);
}

bool AudioQosAnalyzer::verifyBadAudioHappen(uint32_t codec, const AudioQualityStatics& stats) {
    const uint32_t r = lossRatio(stats);
    const RunSums s = sumRuns(codec, stats.contLoss.contLoss, true);
    const bool bad = codec == 1 ? (r > 50 || (s.badAudioTimes > 2 && s.badAudioCnt > 25))
                                : (r > 60 || (s.badAudioTimes > 2 && s.badAudioCnt > 30));
    if (!bad) return false;
    UserInfo* u = UserInfo::instance();
    Logger::m_instance.logger(2, "%s%s (uid:%u)bad audio happens in last 20s.", "[audioStatics]",
                              lowLatency() ? "[lowLatencyMode]" : "", u != nullptr ? u->getUid() : 0u);
    return true;
}

bool AudioQosAnalyzer::analyzeAudioQualityOneMinute(uint32_t codec, const AudioQualityStatics& minute,
                                                    uint32_t& level) {
    const uint32_t r = lossRatio(minute);
    const RunSums s = sumRuns(codec, minute.contLoss.contLoss, false);
    uint32_t mine = 2;
    if (codec == 1) {
        if (s.contLossTimes == 0 && r <= 20)
            mine = 0;
        else if (s.contLossCnt <= 10 && r <= 20 && !s.severe)
            mine = 1;
        else if ((s.badAudioTimes >= 3 && s.badAudioCnt >= 26) || r > 50)
            mine = 3;
    } else {
        if (s.contLossTimes == 0 && r <= 30)
            mine = 0;
        else if (s.contLossCnt <= 11 && r <= 30 && !s.severe)
            mine = 1;
        else if (r > 60 || (s.badAudioTimes >= 3 && s.badAudioCnt >= 31))
            mine = 3;
    }
    if (level == 65535 || level < mine) level = mine;
    const bool bad = s.badAudioTimes > 2 && s.badAudioCnt > (codec == 1 ? 15u : 20u);
    PooledStrStream t;
    *t << "one minute kpi info:(play " << minute.framePlay.framePlay << " loss " << minute.framePlay.frameLoss
       << " discard " << minute.framePlay.frameDiscard << " lossRate " << r << " contLossTimes " << s.contLossTimes
       << " contLossCnt " << s.contLossCnt << " badAudioTimes " << s.badAudioTimes << " badAudioCnt " << s.badAudioCnt
       << " " << parseAudioQualityName(mine) << ") "
       << " ret " << parseAudioQualityName(level) << " " << (bad ? 1u : 0u);
    Logger::m_instance.logger(10, "%s", t->str());
    return bad;
}

uint32_t AudioQosAnalyzer::analyzeAudioQuality(uint32_t codec, const std::vector<AudioQualityStatics>& minutes) {
    uint32_t level = 65535;
    const size_t n = std::min<size_t>(minutes.size(), 5);
    bool allBad = n != 0;
    for (size_t i = 0; i < n; ++i) allBad = analyzeAudioQualityOneMinute(codec, minutes[i], level) && allBad;
    const bool forced = allBad && level != 65535;
    if (forced) level = 3;
    PooledStrStream t;
    *t << "[audioStatics]" << (lowLatency() ? "[lowLatencyMode]" : "") << " audio 5min quality "
       << (forced ? "E_AKPI_LV3_BAD" : "") << " ret " << parseAudioQualityName(level);
    Logger::m_instance.logger(10, "%s", t->str());
    return level;
}

const char* AudioQosAnalyzer::parseAudioQualityName(uint32_t level) {
    switch (level) {
        case 0:
            return "E_AKPI_LV0_FLAWLESS";
        case 1:
            return "E_AKPI_LV1_GOOD";
        case 2:
            return "E_AKPI_LV2_NORMAL";
        case 3:
            return "E_AKPI_LV3_BAD";
        case 65535:
            return "E_AKPI_UNKNOWN";
        default:
            return "default";
    }
}

const char* AudioQosAnalyzer::parseDiagnName(int32_t kind) {
    static const char* const kNames[] = {"[no audio]", "[bad audio]", "[noiseecho]"};
    return kind < 0 ? "[--]" : nameOf(kNames, static_cast<uint32_t>(kind));
}

const char* AudioQosAnalyzer::parseNoAudioReason(uint32_t reason) {
    static const char* const kNames[] = {
        "[ok]",
        "[no speaking]",
        "[peer netloss]",
        "[mute]",
        "[dev not start]",
        "[dev start fail]",
        "[netloss]",
        "'[none play]",
        "[volume 0]",
        "[disconnect]",
        "[no fetch mp]",
        "[no recv packet]",
        "[no recv frame]",
        "[play none]",
        "[play no voice]",
        "[speaker ignored]",
    };
    return nameOf(kNames, reason);
}

const char* AudioQosAnalyzer::parseBadAudioReason(uint32_t reason) {
    static const char* const kNames[] = {"[ok]",      "[peer netloss]", "[peer high rtt]", "[lack play]",
                                         "[netloss]", "[high rtt]",     "[discard]"};
    return nameOf(kNames, reason);
}

const char* AudioQosAnalyzer::paraDiagnReason(int32_t kind, uint32_t reason) {
    switch (kind) {
        case 2:
            return "[echovoice]";
        case 1:
            return parseBadAudioReason(reason);
        case 0:
            return parseNoAudioReason(reason);
        default:
            return "[--]";
    }
}

const char* AudioQosAnalyzer::parseUploadDiagnResult(uint32_t result) {
    static const char* const kNames[] = {"[ok]", "[no capture]", "[cant speak]"};
    return nameOf(kNames, result);
}

const char* AudioQosAnalyzer::parseDnloadDiagnResult(uint32_t result) {
    static const char* const kNames[] = {"[ok]", "[no recv]", "[none play]", "[play none]"};
    return nameOf(kNames, result);
}

const char* AudioQosAnalyzer::parseLinkDiagnResult(uint32_t result) {
    static const char* const kNames[] = {"[ok]", "[disconnect]", "[netloss]", "[high rtt]"};
    return nameOf(kNames, result);
}
