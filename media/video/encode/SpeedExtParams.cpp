#include "media/video/encode/SpeedExtParams.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include <x265.h>

namespace {

struct Option {
    const char* name;
    std::int32_t SpeedExtParams::*field;
};

#define ZQOPT(n, f) \
    { n, &SpeedExtParams::f }
constexpr Option kOptions[] = {
    ZQOPT("zqFastCuMinDepth", bFastCuMinDepth),
    ZQOPT("zqUseMcFastMethod", bUseMcFastMethod),
    ZQOPT("zqFastSliceType", bFastSliceType),
    ZQOPT("zqFastSao", bFastSao),
    ZQOPT("zqFastSubPixMe", bFastSubPixMe),
    ZQOPT("zqFullPixMe", bFullPixMe),
    ZQOPT("zqFastIntra2", bFastIntra2),
    ZQOPT("zqEnableIntraFastCuSplit", bEnableIntraFastCuSplit),
    ZQOPT("zqFastChromaIntra", bFastChromaIntra),
    ZQOPT("zqEnableFastRecursionSkip", bEnableFastRecursionSkip),
    ZQOPT("zqEnableGLFSfastSkip", bEnableGLFSfastSkip),
    ZQOPT("zqFastMDInter", bFastMDInter),
    ZQOPT("zqFastMdInterSa8d", bFastMdInterSa8d),
    ZQOPT("zqFastMDIntra", bFastMDIntra),
    ZQOPT("zqFastSkipInter", bFastSkipInter),
    ZQOPT("zqFastMDSkipMerge", bFastMDSkipMerge),
    ZQOPT("zqFastRdo", bFastRdo),
    ZQOPT("zqFastZpb", bFastZpb),
    ZQOPT("zqFastModeAndRskipBasedOnSa8d", bFastModeAndRskipBasedOnSa8d),
    ZQOPT("zqUseLargeLowresCu", bUseLargeLowresCu),
    ZQOPT("zqControlCtuDepthRange", bControlCtuDepthRange),
    ZQOPT("zqBPIntraCostBypass", bBPIntraCostBypass),
    ZQOPT("zqFastSao2", bFastSao2),
    ZQOPT("zqFastSao3", bFastSao3),
    ZQOPT("zqOpenZQSIMD", bOpenZQSIMD),
    ZQOPT("zqintrainintermode", bIntrainintermode),
    ZQOPT("zqSkipaccordtopixel", bSkipaccordtopixel),
    ZQOPT("zqSkiphafquapix", bSkiphafquapix),
    ZQOPT("zqSkipqpelcand", bSkipqpelcand),
    ZQOPT("zqSkipBFrameDeblock", bSkipBFrameDeblock),
    ZQOPT("zqReduceDelay", bReduceDelay),
    ZQOPT("zqSkipBFrameSaoUpdate", bSkipBFrameSaoUpdate),
    ZQOPT("zqSkipMergeCand", bSkipMergeCand),
    ZQOPT("zqUseMoreCand", bUseMoreCand),
    ZQOPT("zqnewintramode", bNewintramode),
    ZQOPT("zqSkipZbDct", bSkipZbDct),
    ZQOPT("zqskipZbDctLevel", bSkipZbDctLevel),
    ZQOPT("zqskipSad", bSkipSad),
    ZQOPT("zqdownUpJudge", bDownUpJudge),
    ZQOPT("zqdownUpJudgeThrd", bDownUpJudgeThrd),
    ZQOPT("zqdownUpInterJudge", bDownUpInterJudge),
    ZQOPT("zqlowresInfoDecide", bLowresInfoDecide),
    ZQOPT("zqlowresDecideP", bLowresDecideP),
    ZQOPT("zqlowresDecideRecursion", bLowresDecideRecursion),
    ZQOPT("zqlowresDetectSkip", bLowresDetectSkip),
    ZQOPT("zqlowerInterOrIntra", bLowerInterOrIntra),
    ZQOPT("zqFastSkipDecision2", bFastSkipDecision2),
    ZQOPT("zqFastMeCand", bFastMeCand),
    ZQOPT("zqFastSliceType2", bFastSliceType2),
    ZQOPT("zqFastModeDecision", bFastModeDecision),
    ZQOPT("zqFastIntraPicture", bFastIntraPicture),
    ZQOPT("zqFastIntraInInter", bFastIntraInInter),
    ZQOPT("zqFastRateEst", bFastRateEst),
    ZQOPT("zqfastTuNoZeroBlock", bFastTuNoZeroBlock),
    ZQOPT("zqFastCostCoeffNxN", bFastCostCoeffNxN),
    ZQOPT("zqFastEstCoeff", bFastEstCoeff),
    ZQOPT("zqSixTapFilter", bSixTapFilter),
    ZQOPT("zqFastME", bFastME),
    ZQOPT("zqFastRDO2", bFastRDO2),
    ZQOPT("zqnoDenoiseDct", bNoDenoiseDct),
    ZQOPT("zqFastref", bFastref),
    ZQOPT("zqFixBframe", bFixBframe),
    ZQOPT("zqFixPframe", bFixPframe),
    ZQOPT("zquseBoundMvc", bUseBoundMvc),
    ZQOPT("zqadaptiveipbratio", bAdaptiveipbratio),
    ZQOPT("zqROI-Mode", roiMode),
    ZQOPT("zqROI-Regions", roiRegions),
    ZQOPT("qpMax", qpMax),
    ZQOPT("qpMin", qpMin),
    ZQOPT("qpMaxI", qpMaxI),
    ZQOPT("qpMaxP", qpMaxP),
    ZQOPT("qpMaxB", qpMaxB),
};
#undef ZQOPT

// The extension values of the fifteen speed-extension presets, one row per
// option, one column per preset (in kExtPresetNames' order). Every field
// without a row stays 0.
constexpr const char* kExtPresetNames[] = {
    "zqultrafast", "zqsuperfast",        "zqsuperfast2", "zqveryfast-crf", "zqsuperfast-crf", "zqveryfast_old",
    "zqveryfast",  "zqveryfast-org-ref", "zqfaster_ld",  "zqfaster_old",   "zqfaster2",       "zqfaster",
    "zqfast",      "zqfast-uhd",         "zqfast-crf",
};
constexpr int kExtPresetCount = int(sizeof kExtPresetNames / sizeof kExtPresetNames[0]);

struct PresetRow {
    const char* option;  // or the field name where the field has no option
    std::int32_t values[kExtPresetCount];
};
constexpr PresetRow kExtPresetRows[] = {
    {"zqFastCuMinDepth", {1, 1, 1, 2, 1, 4, 4, 4, 0, 1, 4, 2, 0, 0, 0}},
    {"zqUseMcFastMethod", {0, 0, 0, 1, 1, 0, 1, 0, 0, 1, 1, 1, 0, 1, 0}},
    {"zqFastSliceType", {1, 1, 1, 0, 0, 1, 1, 1, 0, 1, 1, 1, 1, 1, 0}},
    {"zqFastSao", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
    {"zqFastSubPixMe", {3, 3, 3, 3, 1, 3, 3, 3, 1, 2, 3, 3, 2, 1, 1}},
    {"zqFullPixMe", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
    {"zqFastIntra2", {2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2}},
    {"zqEnableIntraFastCuSplit", {2, 2, 2, 2, 1, 2, 1, 2, 1, 1, 1, 2, 1, 2, 1}},
    {"zqFastChromaIntra", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
    {"zqEnableFastRecursionSkip", {2, 2, 2, 1, 0, 2, 2, 2, 1, 2, 2, 1, 2, 2, 0}},
    {"zqEnableGLFSfastSkip", {2, 2, 2, 2, 0, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0}},
    {"zqFastMDInter", {2, 2, 2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"zqFastMdInterSa8d", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
    {"zqFastMDIntra", {2, 2, 2, 2, 2, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1}},
    {"zqFastSkipInter", {2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0}},
    {"zqFastMDSkipMerge", {3, 3, 3, 1, 0, 3, 3, 3, 3, 2, 2, 3, 2, 3, 0}},
    {"zqFastRdo", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
    {"zqFastModeAndRskipBasedOnSa8d", {1, 1, 2, 2, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0}},
    {"zqUseLargeLowresCu", {1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}},
    {"zqControlCtuDepthRange", {2, 1, 1, 4, 2, 3, 3, 3, 0, 2, 2, 4, 0, 2, 0}},
    {"zqBPIntraCostBypass", {1, 1, 1, 0, 0, 1, 1, 1, 0, 1, 1, 1, 1, 1, 0}},
    {"zqFastSao2", {1, 1, 1, 0, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 0}},
    {"zqFastSao3", {1, 1, 1, 0, 0, 1, 1, 1, 0, 1, 1, 1, 0, 0, 0}},
    {"zqOpenZQSIMD", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
    {"zqSkiphafquapix", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}},
    {"zqSkipqpelcand", {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"zqSkipBFrameDeblock", {1, 1, 1, 1, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0}},
    {"zqReduceDelay", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
    {"zqSkipBFrameSaoUpdate", {1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"zqSkipMergeCand", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
    {"zqnewintramode", {0, 0, 0, 1, 1, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1}},
    {"zqSkipZbDct", {1, 1, 1, 0, 0, 1, 1, 1, 0, 1, 1, 0, 1, 1, 0}},
    {"zqskipZbDctLevel", {3, 3, 3, 0, 0, 3, 3, 3, 0, 1, 1, 0, 1, 3, 0}},
    {"zqskipSad", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}},
    {"zqdownUpJudge", {1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}},
    {"zqdownUpJudgeThrd", {1, 1, 1, 1, 0, 2, 2, 2, 2, 1, 2, 2, 2, 1, 0}},
    {"zqdownUpInterJudge", {1, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 0, 0}},
    {"zqlowresInfoDecide", {1, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 1, 0, 0}},
    {"zqlowresDecideP", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}},
    {"zqlowresDecideRecursion", {1, 1, 1, 0, 0, 1, 1, 1, 0, 1, 1, 1, 0, 0, 0}},
    {"zqlowerInterOrIntra", {1, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 1, 0, 0}},
    {"bSkipSaoBandOffset", {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0}},
    {"zqFastSkipDecision2", {0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0}},
    {"zqFastMeCand", {0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0}},
    {"zqFastSliceType2", {31, 31, 31, 109, 0, 15, 31, 15, 127, 31, 15, 31, 0, 31, 0}},
    {"zqFastModeDecision", {1, 1, 2, 2, 0, 1, 2, 1, 1, 1, 1, 2, 1, 1, 0}},
    {"zqFastIntraPicture", {1, 1, 2, 0, 0, 1, 2, 1, 1, 0, 0, 2, 1, 1, 0}},
    {"zqFastIntraInInter", {1, 1, 2, 0, 0, 1, 2, 1, 0, 0, 0, 2, 0, 0, 0}},
    {"zqFastRateEst", {1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}},
    {"zqFastCostCoeffNxN", {1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 0, 0, 0}},
    {"zqFastEstCoeff", {1, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 0, 0}},
    {"zqSixTapFilter", {2, 2, 2, 2, 0, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0}},
    {"zqFastME", {11, 27, 27, 27, 0, 27, 27, 11, 0, 0, 11, 11, 0, 11, 0}},
    {"zqFastref", {0, 1, 1, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"zqFixBframe", {0, 1, 1, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"zquseBoundMvc", {0, 0, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 1, 0, 0}},
};

// The standard options the parser knows, by the name x265 matches (after
// its "no" and "no-" prefixes are gone); any other standard name is one the
// parser does not know, whatever x265 itself would make of it.
// clang-format off
constexpr const char* kStandardOptions[] = {
    "asm", "fps", "frame-threads", "pmode", "pme", "level-idc", "level", "high-tier", "allow-non-conformance",
    "log-level", "log", "cu-stats", "total-frames", "annexb", "repeat-headers", "wpp", "ctu", "min-cu-size",
    "tu-intra-depth", "tu-inter-depth", "max-tu-size", "subme", "merange", "rect", "amp", "max-merge",
    "temporal-mvp", "early-skip", "rskip", "rdpenalty", "tskip", "tskip-fast", "strong-intra-smoothing", "lossless",
    "cu-lossless", "constrained-intra", "cip", "fast-intra", "open-gop", "intra-refresh", "lookahead-slices",
    "scenecut", "temporal-layers", "keyint", "min-keyint", "rc-lookahead", "bframes", "bframe-bias", "b-adapt",
    "interlace", "ref", "limit-refs", "limit-modes", "weightp", "weightb", "cbqpoffs", "crqpoffs", "rd", "rdoq",
    "rdoq-level", "psy-rd", "psy-rdoq", "rd-refine", "signhide", "b-intra", "lft", "deblock", "sao",
    "sao-non-deblock", "ssim", "psnr", "hash", "aud", "info", "b-pyramid", "hrd", "ipratio", "ip-factor", "pbratio",
    "pb-factor", "qcomp", "qpstep", "cplxblur", "qblur", "aq-mode", "aq-strength", "vbv-maxrate", "vbv-bufsize",
    "vbv-init", "crf-max", "crf-min", "crf", "bitrate", "qp", "rc-grain", "zones", "input-res", "input-csp", "me",
    "cutree", "slow-firstpass", "strict-cbr", "analysis-mode", "sar", "overscan", "videoformat", "range",
    "colorprim", "transfer", "colormatrix", "chromaloc", "display-window", "crop-rect", "nr-intra", "nr-inter",
    "pass", "stats", "scaling-list", "pools", "numa-pools", "lambda-file", "analysis-file", "qg-size",
    "master-display", "max-cll", "min-luma", "max-luma", "uhd-bd"
};
// clang-format on

bool isStandardOption(const std::string& name) {
    std::string n = name;
    if (n.rfind("no-", 0) == 0)
        n = n.substr(3);
    else if (n.rfind("no", 0) == 0)
        n = n.substr(2);
    for (const char* o : kStandardOptions)
        if (n == o) return true;
    return false;
}

// strtol in base 0; false when nothing was read or characters are left over.
bool readInt(const char* text, std::int32_t* out) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text ? text : "", &end, 0);
    *out = std::int32_t(v);
    return text && end != text && *end == '\0';
}

// One integer of a comma-separated list, from `s` on: false, with `out`
// untouched, when no digit reads there.
bool readItem(const char* s, std::int32_t* out, int base = 0) {
    char* end = nullptr;
    const long v = std::strtol(s, &end, base);
    if (end == s) return false;
    *out = std::int32_t(v);
    return true;
}

std::mutex gLogMutex;
ZQx265LogCallback& logCallback() {
    static ZQx265LogCallback callback;
    return callback;
}

// The names of the refused options already in the log.
std::set<std::string>& refusalsLogged() {
    static std::set<std::string> names;
    return names;
}

}  // namespace

std::int32_t* SpeedExtParams::field(const std::string& option) {
    for (const auto& o : kOptions)
        if (option == o.name) return &(this->*o.field);
    return nullptr;
}

std::vector<std::string> SpeedExtParams::optionNames() {
    std::vector<std::string> names;
    for (const auto& o : kOptions) names.emplace_back(o.name);
    return names;
}

int zqx265_param_parse(x265_param* p, SpeedExtParams* ext, const char* name, const char* value) {
    if (!name) return -1;
    std::string n = name;
    if (n.rfind("--", 0) == 0) n = n.substr(2);
    if (n.size() < 63)
        for (char& c : n)
            if (c == '_') c = '-';
    std::string v;
    bool hasValue = value != nullptr;
    if (n.rfind("no-", 0) == 0 || n.rfind("no", 0) == 0) {
        const std::string stripped = n.substr(n.rfind("no-", 0) == 0 ? 3 : 2);
        // Only our own names are negated here; x265 negates its own.
        if (ext->field(stripped) || stripped.rfind("zqROI", 0) == 0 || stripped == "strict-rate" ||
            stripped == "tune" || stripped == "qualitylevel") {
            n = stripped;
            const bool truthy =
                !value || !std::strcmp(value, "1") || !std::strcmp(value, "true") || !std::strcmp(value, "yes");
            v = truthy ? "false" : "true";
            hasValue = true;
        }
    }
    if (!hasValue)
        v = "true";
    else if (v.empty())
        v = value[0] == '=' ? value + 1 : value;
    if (std::int32_t* f = ext->field(n)) {
        // A bare name reads "true": not a number, so 0 is stored and it is a bad value.
        return readInt(v.c_str(), f) && value ? 0 : -2;
    }
    // The region lists never read as a bad value: an item that is no integer
    // leaves its field as it was, and the next item still goes to the next
    // field. Without a value at all (a bare name) they, like "tune", read
    // nothing and it is a bad value.
    const int valueResult = value ? 0 : -2;
    if (n == "zqROI-Loc") {
        std::int32_t* flat = &ext->roiLoc[0][0];
        // A count past the ten regions there is room for reads as ten, one
        // below 1 as none (the list's first item alone is read then).
        const int items = std::max(1, 4 * std::clamp(ext->roiRegions, 0, 10));
        const char* s = v.c_str();
        for (int count = 0; count < items; ++count) {
            readItem(s, &flat[count]);
            s = std::strchr(s, ',');
            if (!s) break;
            ++s;
        }
        return valueResult;
    }
    if (n == "zqROI-DQP") {
        std::int32_t offset = 0;
        const char* s = v.c_str();
        if (readItem(s, &offset, 10)) ext->roiDqpBackground = std::int8_t(offset);
        s = std::strchr(s, ',');
        if (s && readItem(s + 1, &offset, 10)) ext->roiDqpRoi = std::int8_t(offset);
        return valueResult;
    }
    // x265 reads the value as its own constant quality, a bare name included.
    if (n == "qualitylevel") return x265_param_parse(p, "crf", hasValue ? v.c_str() : nullptr);
    if (n == "strict-rate") {
        const bool isBool = v == "1" || v == "0" || v == "true" || v == "false" || v == "yes" || v == "no";
        p->rc.pbFactor = 1.0;
        return isBool ? 0 : -2;
    }
    // A tune named here goes on top of what the string set so far; a name
    // no tune has changes nothing.
    if (n == "tune") {
        zqApplyTune(p, ext, v.c_str());
        return valueResult;
    }
    if (!isStandardOption(n)) return -1;
    return x265_param_parse(p, name, value);
}

int zqApplyTune(x265_param* p, SpeedExtParams* ext, const char* tune) {
    if (!tune) return -1;
    const std::string t = tune;
    // The standard tunes assign what x265's own do; they are written out
    // here because x265 applies a tune only to a block it resets first.
    if (t == "psnr") {
        p->rc.aqStrength = 0.0;
        p->psyRd = 0.0;
        p->psyRdoq = 0.0;
    } else if (t == "ssim") {
        p->rc.aqMode = X265_AQ_AUTO_VARIANCE;
        p->psyRd = 0.0;
        p->psyRdoq = 0.0;
    } else if (t == "fastdecode" || t == "fast-decode") {
        p->bEnableLoopFilter = 0;
        p->bEnableSAO = 0;
        p->bEnableWeightedPred = 0;
        p->bEnableWeightedBiPred = 0;
        p->bIntraInBFrames = 0;
    } else if (t == "zerolatency" || t == "zero-latency") {
        p->bFrameAdaptive = 0;
        p->bframes = 0;
        p->lookaheadDepth = 0;
        p->scenecutThreshold = 0;
        p->bHistBasedSceneCut = 0;
        p->rc.cuTree = 0;
        p->frameNumThreads = 1;
    } else if (t == "grain") {
        p->rc.ipFactor = 1.1;
        p->rc.pbFactor = 1.0;
        p->rc.cuTree = 0;
        p->rc.aqMode = 0;
        p->rc.hevcAq = 0;
        p->rc.qpStep = 1;
        p->rc.bEnableGrain = 1;
        p->recursionSkipMode = 0;
        p->psyRd = 4.0;
        p->psyRdoq = 10.0;
        p->bEnableSAO = 0;
        p->rc.bEnableConstVbv = 1;
    } else if (t == "zqgame") {
        if (ext) ext->bUseBoundMvc = 2;
    } else if (t == "vmaf") {
        p->bEnableSAO = 0;
        // A fresh copy: the list a preset named before is the block's own.
        std::free(const_cast<char*>(p->scalingLists));
        p->scalingLists = nullptr;
        x265_param_parse(p, "scaling-list", "default");
        if (ext) ext->bAdaptiveipbratio = 1;
    } else {
        return -1;
    }
    return 0;
}

bool zqIsExtensionTune(const char* tune) {
    return tune && (!std::strcmp(tune, "zqgame") || !std::strcmp(tune, "vmaf"));
}

bool zqApplyExtPresetValues(const char* preset, SpeedExtParams& ext) {
    if (!preset) return false;
    int column = -1;
    for (int i = 0; i < kExtPresetCount; ++i)
        if (std::strcmp(preset, kExtPresetNames[i]) == 0) column = i;
    if (column < 0) return false;
    for (const auto& row : kExtPresetRows) {
        std::int32_t* f =
            std::strcmp(row.option, "bSkipSaoBandOffset") == 0 ? &ext.bSkipSaoBandOffset : ext.field(row.option);
        if (f) *f = row.values[column];
    }
    return true;
}

int zqForwardToEncoder(x265_param* p, const SpeedExtParams& ext, int lowresBlockSize,
                       std::vector<std::string>* refused) {
    // The encoder sizes its lowres blocks from "zqUseLargeLowresCu": it gets
    // the size the open rules chose, which the minimum-depth rule no longer
    // changes even where it turns the field on.
    SpeedExtParams sent = ext;
    sent.bUseLargeLowresCu = lowresBlockSize == 16 ? 1 : 0;
    int taken = 0;
    for (const auto& o : kOptions) {
        const std::string value = std::to_string(sent.*o.field);
        const int rc = x265_param_parse(p, o.name, value.c_str());
        // A value whose bits the encoder gives no meaning (the presets'
        // "zqFastME" bits 3 and 4, "zqFastSliceType2" bits 4 and up) is
        // taken as it is: the open rules alone warn.
        if (rc == 0) {
            ++taken;
            continue;
        }
        if (refused) refused->emplace_back(o.name);
        bool first = false;
        {
            std::lock_guard<std::mutex> lock(gLogMutex);
            first = refusalsLogged().insert(o.name).second;
        }
        if (!first) continue;
        if (rc == X265_PARAM_BAD_VALUE)
            zqx265_log(nullptr, X265_LOG_WARNING, "x265",
                       "speed extension option %s=%s refused by the encoder: bad value\n", o.name, value.c_str());
        else
            zqx265_log(nullptr, X265_LOG_WARNING, "x265",
                       "speed extension option %s refused by the encoder: not carried out, it does nothing\n", o.name);
    }
    return taken;
}

int zqApplyOpenRules(x265_param* p, SpeedExtParams& e) {
    const bool aqOrCutree = p->rc.aqMode != 0 || p->rc.cuTree != 0;
    // Adaptive quantisation and cutree work on the costs of 8x8 lowres
    // blocks. Both warnings name what the quantisation closes, asked for or
    // not.
    if (aqOrCutree) {
        e.bUseLargeLowresCu = 0;
        zqx265_log(p, X265_LOG_WARNING, "x265", "large lowres cu  no longer supports aq or cutree \n");
    }
    // A 16x16 lowres block covers 32x32 pixels: smaller CTUs hold none.
    if (e.bUseLargeLowresCu && p->maxCUSize < 32) {
        e.bUseLargeLowresCu = 0;
        zqx265_log(p, X265_LOG_WARNING, "x265", "large lowres cu needs CTUs of 32x32 or more\n");
    }
    if (p->maxNumReferences >= 2) e.bSkipBFrameSaoUpdate = 0;
    const int lowresSize = e.bUseLargeLowresCu ? 16 : 8;
    if (aqOrCutree) {
        e.bFastMDSkipMerge = 0;
        e.bSkipZbDct = 0;
        zqx265_log(
            p, X265_LOG_WARNING, "x265",
            "if aqMode or cuTree on, not support bSkipZbDct&bFastMDSkipMerge any more. so close this two param \n");
    }
    if (e.bLowerInterOrIntra || e.bLowresDecideP || e.bLowresDecideRecursion || e.bLowresDetectSkip ||
        e.bFastModeDecision || e.bFastSliceType2 || e.bFastCuMinDepth >= 3)
        e.bLowresInfoDecide = 1;
    if ((e.bControlCtuDepthRange == 1 && e.bFastCuMinDepth >= 3) ||
        (e.bControlCtuDepthRange == 3 && e.bFastCuMinDepth < 3))
        zqx265_log(p, X265_LOG_WARNING, "x265",
                   "NOT supported setting of bFastCuMinDepth and bControlCtuDepthRange \n");
    // The deep minimum depth takes its decisions from the lowres blocks; the
    // block size stays as chosen above.
    if (e.bFastCuMinDepth >= 3) {
        e.bLowresInfoDecide = 1;
        e.bFastSliceType2 &= 15;
        e.bFastModeAndRskipBasedOnSa8d = 0;
        e.bUseLargeLowresCu = 1;
    }
    if (p->rc.cuTree) {
        p->rc.ipFactor = 1.4;
        p->rc.pbFactor = 1.3;
    }
    // The decisions by the lowres block costs need both the costs and the
    // large blocks.
    if (!(e.bLowresInfoDecide && e.bUseLargeLowresCu)) {
        e.bLowresDecideP = e.bLowresDecideRecursion = e.bLowresDetectSkip = e.bLowerInterOrIntra = 0;
    }
    return lowresSize;
}

std::vector<std::int8_t> zqBuildRoiMap(const SpeedExtParams& e, int width, int height, int* strideOut) {
    const int regions = std::min(e.roiRegions, 10);
    for (int i = 0; i < regions; ++i) {
        const auto* r = e.roiLoc[i];
        if (r[0] < 0 || r[0] > r[2] - 6 || r[2] > width) {
            zqx265_log(nullptr, X265_LOG_ERROR, "x265", "ROI ERROE: left or right outside boundary");
            return {};
        }
        if (r[1] < 0 || r[1] > r[3] - 6 || r[3] > height) {
            zqx265_log(nullptr, X265_LOG_ERROR, "x265", "ROI ERROE: top or bottom outside boundary");
            return {};
        }
    }
    const int stride = ((width + 63) / 4) & ~15;
    const int rows = ((height + 63) / 4) & ~15;
    std::vector<std::int8_t> map(std::size_t(stride) * std::size_t(rows), e.roiDqpBackground);
    for (int i = 0; i < regions; ++i) {
        const auto* r = e.roiLoc[i];
        for (int y = (r[1] + 3) / 4; y < (r[3] + 1) / 4; ++y)
            for (int x = (r[0] + 3) / 4; x < (r[2] + 1) / 4; ++x)
                map[std::size_t(y) * std::size_t(stride) + x] = e.roiDqpRoi;
    }
    if (strideOut) *strideOut = stride;
    return map;
}

#ifdef ORVANE_X265_EXTENDED
namespace x265 {
void zqSetLogSink(void (*sink)(int level, const char* line));
}  // namespace x265

namespace {
// The extended library's own lines, finished by its log routine (which
// writes them to standard error itself), go to the callback as well.
void forwardLibraryLine(int level, const char* line) {
    ZQx265LogCallback callback;
    {
        std::lock_guard<std::mutex> lock(gLogMutex);
        callback = logCallback();
    }
    if (callback) callback(level, line);
}
}  // namespace
#endif

void x265_set_log_callback(ZQx265LogCallback callback) {
    const bool installed = bool(callback);
    {
        std::lock_guard<std::mutex> lock(gLogMutex);
        logCallback() = std::move(callback);
    }
#ifdef ORVANE_X265_EXTENDED
    x265::zqSetLogSink(installed ? forwardLibraryLine : nullptr);
#else
    (void)installed;
#endif
}

void zqx265_log(const x265_param* p, int level, const char* tag, const char* fmt, ...) {
    if (p && p->logLevel < level) return;
    static const char* const names[] = {"error", "warning", "info", "debug", "full"};
    char line[4096];
    int used = 0;
    if (tag)
        used =
            std::snprintf(line, sizeof line, "%-4s [%s]: ", tag, level >= 0 && level <= 4 ? names[level] : "unknown");
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(line + used, sizeof line - std::size_t(used), fmt, args);
    va_end(args);
    ZQx265LogCallback callback;
    {
        std::lock_guard<std::mutex> lock(gLogMutex);
        callback = logCallback();
    }
    if (callback) callback(level, line);
    std::fputs(line, stderr);
}
