#pragma once
// The HEVC speed-extension options beside x265's own: their fields, the
// option parser that takes them (and hands every other option to x265), the
// rules applied when an encoder opens, the region-of-interest map, and the
// encoder log with its callback.
//
// The extended x265 takes the options it carries out from its own parser
// (zqForwardToEncoder); on stock x265 the fields steer nothing inside the
// encoder, and they are still parsed, kept and checked so that parameter
// strings from the remote configuration behave the same.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct x265_param;

struct SpeedExtParams {
    std::int32_t bFastCuMinDepth = 0, bUseMcFastMethod = 0, bFastSliceType = 0, bFastSao = 0, bFastSubPixMe = 0,
                 bFullPixMe = 0, bFastIntra2 = 0, bEnableIntraFastCuSplit = 0, bFastChromaIntra = 0,
                 bEnableFastRecursionSkip = 0, bEnableGLFSfastSkip = 0, bFastMDInter = 0, bFastMdInterSa8d = 0,
                 bFastMDIntra = 0, bFastSkipInter = 0, bFastMDSkipMerge = 0, bFastRdo = 0, bFastZpb = 0,
                 bFastModeAndRskipBasedOnSa8d = 0, bUseLargeLowresCu = 0, bControlCtuDepthRange = 0,
                 bBPIntraCostBypass = 0, bFastSao2 = 0, bFastSao3 = 0, bOpenZQSIMD = 0, bIntrainintermode = 0,
                 bSkipaccordtopixel = 0, bSkiphafquapix = 0, bSkipqpelcand = 0, bSkipBFrameDeblock = 0,
                 bReduceDelay = 0, bSkipBFrameSaoUpdate = 0, bSkipMergeCand = 0, bUseMoreCand = 0, bNewintramode = 0,
                 bSkipZbDct = 0, bSkipZbDctLevel = 0, bSkipSad = 0, bDownUpJudge = 0, bDownUpJudgeThrd = 0,
                 bDownUpInterJudge = 0, bLowresInfoDecide = 0, bLowresDecideP = 0, bLowresDecideRecursion = 0,
                 bLowresDetectSkip = 0, bLowerInterOrIntra = 0, bSkipSaoBandOffset = 0, bFastSkipDecision2 = 0,
                 bFastMeCand = 0, bFastSliceType2 = 0, bFastModeDecision = 0, bFastIntraPicture = 0,
                 bFastIntraInInter = 0, bFastRateEst = 0, bFastTuNoZeroBlock = 0, bFastCostCoeffNxN = 0,
                 bFastEstCoeff = 0, bSixTapFilter = 0, bFastME = 0, bFastRDO2 = 0, bNoDenoiseDct = 0, bFastref = 0,
                 bFixBframe = 0, bFixPframe = 0, bUseBoundMvc = 0, bAdaptiveipbratio = 0;
    std::int32_t roiMode = 0, roiRegions = 0;
    std::int32_t roiLoc[10][4] = {};
    std::int8_t roiDqpBackground = 0, roiDqpRoi = 0;
    std::int32_t qpMax = 51, qpMin = 0, qpMaxI = 51, qpMaxP = 51, qpMaxB = 51;

    // The field of an extension integer option ("zq…"), or null.
    std::int32_t* field(const std::string& option);
    // The names of the integer options, in table order.
    static std::vector<std::string> optionNames();
};

// Parses one option: the extension options into `ext`, every other one into
// `p` through x265. 0 applied, -1 unknown name, -2 bad value (an integer
// option still keeps what was read).
int zqx265_param_parse(x265_param* p, SpeedExtParams* ext, const char* name, const char* value);

// Applies a tune on top of the current values of `p` (and, for the
// extension tunes, of `ext` when given): x265's standard tunes ("psnr",
// "ssim", "fastdecode"/"fast-decode", "zerolatency"/"zero-latency", "grain")
// with x265's own assignments, "zqgame" and "vmaf" with the extensions'.
// 0, or -1 with nothing changed for a name no tune has.
int zqApplyTune(x265_param* p, SpeedExtParams* ext, const char* tune);
// Whether `tune` names one of the extensions' own tunes.
bool zqIsExtensionTune(const char* tune);

// Sets the extension values of a speed-extension preset ("zq…") over `ext`;
// false, with nothing changed, for any other name.
bool zqApplyExtPresetValues(const char* preset, SpeedExtParams& ext);

// Hands every extension option to the encoder's own option parser, so an
// encoder with the speed extensions built in carries them out (stock x265
// knows none of the names and takes nothing); "zqUseLargeLowresCu" carries
// `lowresBlockSize` (8 or 16, what zqApplyOpenRules answered), from which
// the encoder sizes its lowres blocks. Answers how many options it took.
// An option the encoder refuses does nothing: its name goes to `refused`
// (when given, in table order) and, the first time in the process, to the
// encoder log as a warning (encoders are re-created on every rate change).
int zqForwardToEncoder(x265_param* p, const SpeedExtParams& ext, int lowresBlockSize,
                       std::vector<std::string>* refused = nullptr);

// The rules applied when an encoder opens (in order), with their warnings;
// they may also set x265's I/P and P/B ratios (cutree). Answers the
// low-resolution block size of the lookahead (8 or 16).
int zqApplyOpenRules(x265_param* p, SpeedExtParams& ext);

// The per-4x4-block QP offsets of the regions; empty (with an error logged)
// when a region lies outside the picture or is narrower than 6 pixels.
std::vector<std::int8_t> zqBuildRoiMap(const SpeedExtParams& ext, int width, int height, int* strideOut);

// The encoder log: "%-4s [level]: message" lines to the callback (when set)
// and to standard error, skipped below the parameter set's log level.
using ZQx265LogCallback = std::function<void(int level, const std::string& line)>;
void x265_set_log_callback(ZQx265LogCallback callback);
void zqx265_log(const x265_param* p, int level, const char* tag, const char* fmt, ...);
