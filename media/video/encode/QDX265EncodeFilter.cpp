#include "media/video/encode/QDX265EncodeFilter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <libyuv.h>
#include <x265.h>

#include "media/video/decode/ZQVideoLibTransMediator.h"
#include "media/video/encode/EncodeUtils.h"
#include "media/video/encode/SoftEncodeSupport.h"
#include "media/video/pipeline/PipelineUtils.h"
#include "media/video/pipeline/VideoConfigKeys.h"
#include "media/video/pipeline/ZQVideolibLoger.h"

namespace x265 {
// The encoder's option string (allocated with x265_malloc) and the release
// of such a block: the library's own, which its API does not export by name.
char* x265_param2string(x265_param* param, int padx, int pady);
void x265_free(void* ptr);
}  // namespace x265

#ifdef ORVANE_X265_EXTENDED
namespace x265 {
// The extended x265's lowres block size of the lookahead (8 or 16), held by
// its open encoders.
int zqLowresCuSize();
}  // namespace x265
#endif

struct QDX265EncodeFilter::Encoder {
    x265_param* param = nullptr;
    x265_encoder* handle = nullptr;
    x265_picture* picture = nullptr;
    std::vector<std::uint8_t> i420;
};

namespace {

// The standard values of a speed-extension preset: "faster"'s own six values
// (lookahead, B decision, RD level, early skip shared by all) and the rows
// each preset overrides.
struct ExtPreset {
    const char* name;
    int ref;
    bool defaultScalingList;
    int maxMerge;
    int merange;
    int weightp;
    int fastIntra;
    double ipratio;
    double pbratio;
};
constexpr ExtPreset kExtPresets[] = {
    {"zqultrafast", 1, false, 2, 32, 0, 1, 3, 2},
    {"zqsuperfast", 1, false, 3, 32, 0, 1, 3, 2},
    {"zqsuperfast2", 1, false, 3, 32, 0, 1, 3, 2},
    {"zqveryfast-crf", 1, false, 3, 32, 0, 0, 2, 2},
    {"zqsuperfast-crf", 1, false, 2, 32, 0, 1, 1.4, 1.3},
    {"zqveryfast_old", 1, true, 3, 32, 0, 1, 3, 2},
    {"zqveryfast", 1, true, 3, 32, 0, 1, 3, 2},
    {"zqveryfast-org-ref", 1, false, 3, 32, 0, 1, 3, 2},
    {"zqfaster_ld", 2, false, 3, 57, 1, 1, 2.2, 1.3},
    {"zqfaster_old", 2, true, 3, 32, 1, 1, 3, 2},
    {"zqfaster2", 2, false, 3, 32, 1, 1, 3, 2},
    {"zqfaster", 2, false, 3, 32, 1, 1, 3, 2},
    {"zqfast", 2, true, 3, 32, 1, 1, 3, 2},
    {"zqfast-uhd", 2, false, 3, 32, 1, 1, 3, 2},
    {"zqfast-crf", 2, false, 3, 32, 1, 1, 1.4, 1.3},
};

const ExtPreset* findExtPreset(const char* name) {
    if (!name) return nullptr;
    for (const auto& p : kExtPresets) {
        if (std::string_view(p.name) == name) return &p;
    }
    return nullptr;
}

// x265's own tunes the encoder offers (x265 has others).
bool isStandardTune(const char* tune) {
    static const char* const kStandard[] = {"psnr",        "ssim",        "grain",       "fastdecode",
                                            "fast-decode", "zerolatency", "zero-latency"};
    for (const char* t : kStandard)
        if (std::strcmp(tune, t) == 0) return true;
    return false;
}

bool scalingListSet(const x265_param* p) { return p->scalingLists && *p->scalingLists; }

// The decimal strings "0" to "9" stand for the ten standard presets, as
// strtol reads them (blanks, a sign and leading zeros allowed; an empty text
// is 0); every other text is the name itself.
const char* resolvePresetName(const char* preset) {
    static const char* const kStandard[] = {"ultrafast", "superfast", "veryfast", "faster",   "fast",
                                            "medium",    "slow",      "slower",   "veryslow", "placebo"};
    if (!preset) return nullptr;
    char* end = nullptr;
    const long index = std::strtol(preset, &end, 10);
    return *end == '\0' && index >= 0 && index <= 9 ? kStandard[index] : preset;
}

}  // namespace

int QDX265EncodeFilter::applyPreset(x265_param* param, const char* preset, const char* tune, SpeedExtParams* ext) {
    if (ext) *ext = SpeedExtParams();
    preset = resolvePresetName(preset);
    // Logged before the name is matched, so a name that matches nothing is
    // in the log too.
    if (preset) zqx265_log(nullptr, X265_LOG_INFO, "x265", "preset param: %s\n", preset);
    // x265 knows no tune of the extensions: they go on top of the preset.
    const bool extTune = zqIsExtensionTune(tune);
    // A name x265 knows beside the encoder's own tunes is no tune here: the
    // preset stays without it.
    const bool unknownTune = tune && !extTune && !isStandardTune(tune);
    const char* stockTune = extTune || unknownTune ? nullptr : tune;
    const ExtPreset* extPreset = findExtPreset(preset);
    if (!extPreset) {
        const int ret = x265_param_default_preset(param, preset, stockTune);
        if (ret < 0) return ret;
        if (unknownTune) return -1;
        return extTune ? zqApplyTune(param, ext, tune) : ret;
    }
    if (ext) zqApplyExtPresetValues(preset, *ext);
    // What the tune assigns itself wins over the preset: compare the tune
    // alone against the plain defaults. A tune x265 does not know leaves the
    // preset's values without it.
    x265_param* defaults = x265_param_alloc();
    x265_param_default(defaults);
    int ret = x265_param_default_preset(param, nullptr, stockTune);
    if (ret < 0) x265_param_default(param);
    const x265_param* t = param;
    const x265_param* d = defaults;
    auto set = [&](bool tuneAssigns, const char* key, const std::string& value) {
        if (!tuneAssigns) x265_param_parse(param, key, value.c_str());
    };
    set(t->lookaheadDepth != d->lookaheadDepth, "rc-lookahead", "15");
    set(t->bFrameAdaptive != d->bFrameAdaptive, "b-adapt", "0");
    set(t->rdLevel != d->rdLevel, "rd", "2");
    set(t->bEnableEarlySkip != d->bEnableEarlySkip, "early-skip", "1");
    set(t->maxNumReferences != d->maxNumReferences, "ref", std::to_string(extPreset->ref));
    set(t->bEnableFastIntra != d->bEnableFastIntra, "fast-intra", std::to_string(extPreset->fastIntra));
    // A preset without a scaling list leaves the block's none as it is.
    if (extPreset->defaultScalingList) set(scalingListSet(t) != scalingListSet(d), "scaling-list", "default");
    set(t->maxNumMergeCand != d->maxNumMergeCand, "max-merge", std::to_string(extPreset->maxMerge));
    set(t->searchRange != d->searchRange, "merange", std::to_string(extPreset->merange));
    set(t->bEnableWeightedPred != d->bEnableWeightedPred, "weightp", std::to_string(extPreset->weightp));
    set(t->rc.ipFactor != d->rc.ipFactor, "ipratio", std::to_string(extPreset->ipratio));
    set(t->rc.pbFactor != d->rc.pbFactor, "pbratio", std::to_string(extPreset->pbratio));
    x265_param_free(defaults);
    if (ret == 0 && extTune) ret = zqApplyTune(param, ext, tune);
    return unknownTune ? -1 : ret;
}

std::string QDX265EncodeFilter::x265_print_params_string(const x265_param* p, const SpeedExtParams* ext) {
    // The encoder's own option string, as it writes it into its streams.
    char* opts = x265::x265_param2string(const_cast<x265_param*>(p), 0, 0);
    if (!opts) return {};
    std::string out = opts;
    x265::x265_free(opts);
    char line[160];
    // The quantiser item of the average-rate and constant-quality modes
    // carries the extensions' QP limits.
    if (p->rc.rateControlMode == X265_RC_ABR || p->rc.rateControlMode == X265_RC_CRF) {
        std::snprintf(line, sizeof line, " qcomp=%.2f qpstep=%d", p->rc.qCompress, p->rc.qpStep);
        const std::size_t at = out.find(line);
        if (at != std::string::npos) {
            const std::size_t stockLength = std::strlen(line);
            const SpeedExtParams limits = ext ? *ext : SpeedExtParams();
            std::snprintf(line, sizeof line, " qcomp=%.2f qpmin=%d qpmax=%d qpstep=%d qpmaxI=%d qpmaxP=%d qpmaxB=%d",
                          p->rc.qCompress, limits.qpMin, limits.qpMax, p->rc.qpStep, limits.qpMaxI, limits.qpMaxP,
                          limits.qpMaxB);
            out.replace(at, stockLength, line);
        }
    }
    if (!ext) return out;
    // The speed extensions' items follow the rate-control ratios, which the
    // adaptive quantisation items come after.
    std::string items;
    auto flag = [&](bool on, const char* name) {
        items += on ? " " : " no-";
        items += name;
    };
    auto number = [&](const char* format, int value) {
        char item[96];
        std::snprintf(item, sizeof item, format, value);
        items += item;
    };
    flag(p->bEnableWeightedPred, "weightp");
    flag(p->recursionSkipMode != 0, "rskip");
    flag(ext->bFastSao, "fast-sao");
    flag(ext->bFastSubPixMe, "fast-subm");
    flag(ext->bFastSliceType, "fast-slicetype");
    number(" fastSkipInter=%d", ext->bFastSkipInter);
    number(" fastMdintra=%d", ext->bFastMDIntra);
    number(" fastMdinter=%d", ext->bFastMDInter);
    number(" slicetypeLargeCu=%d", ext->bUseLargeLowresCu);
    number(" frameThreads=%d", p->frameNumThreads);
    number(" numaPools=%d", p->numaPools ? std::atoi(p->numaPools) : 0);
    number(" ROI-Mode=%d", ext->roiMode);
    number(" ROI-Regions=%d", ext->roiRegions);
    number(" noDenoiseDct=%d", ext->bNoDenoiseDct);
    if (ext->roiMode && ext->roiRegions) {
        number(" ROI_DQP_background=%d", ext->roiDqpBackground);
        number(" ROI_DQP_ROI=%d", ext->roiDqpRoi);
        for (int i = 0; i < std::min(ext->roiRegions, 10); ++i) {
            char item[128];
            const auto* r = ext->roiLoc[i];
            std::snprintf(item, sizeof item, " region%d:RegionLocation %d,%d,%d,%d", i, r[0], r[1], r[2], r[3]);
            items += item;
        }
    }
    const std::size_t afterRatios = out.find(" aq-mode=");
    out.insert(afterRatios == std::string::npos ? out.size() : afterRatios, items);
    return out;
}

void QDX265EncodeFilter::x265_print_params_string(x265_encoder* encoder, const x265_param* param,
                                                  const SpeedExtParams* ext) {
    if (!encoder || !param) return;
    x265_param* own = x265_param_alloc();
    x265_encoder_parameters(encoder, own);
    zqx265_log(own, X265_LOG_INFO, "x265", "#options %s\n", x265_print_params_string(param, ext).c_str());
    x265_param_free(own);
}

int QDX265EncodeFilter::x265_param2string2(const x265_param* param, char* dst, int len, const SpeedExtParams* ext) {
    if (!param || !dst || len < 1) return 0;
    const std::string line = x265_print_params_string(param, ext);
    if (line.size() + 1 <= std::size_t(len)) {
        std::memcpy(dst, line.c_str(), line.size() + 1);
        return int(line.size() + 1);
    }
    std::memcpy(dst, line.data(), std::size_t(len - 1));
    dst[len - 1] = '\0';
    return 0;
}

QDX265EncodeFilter::QDX265EncodeFilter() : SoftEncodeFilterBase(kDefaultParams) { ZQV_INFO("init"); }

QDX265EncodeFilter::~QDX265EncodeFilter() {
    shutDown();
    ZQV_INFO("dealloc");
}

const x265_param* QDX265EncodeFilter::parameters() const { return enc_ ? enc_->param : nullptr; }

bool QDX265EncodeFilter::createEncoder(int width, int height, int frameRate, int bitrate) {
    ZQV_INFO("X265 width:%d height:%d frameRate:%d bitrate:%d", width, height, frameRate, bitrate);
    vps_.clear();
    sps_.clear();
    pps_.clear();
    auto enc = std::make_unique<Encoder>();
    enc->param = x265_param_alloc();
    x265_param_default(enc->param);
    x265_param* p = enc->param;
    const auto split = SoftEncodeSupport::splitParams(configParam());
    if (!split.hasPreset) {
        if (applyPreset(p, "veryfast", "zerolatency") < 0) ZQV_INFO("error to set qdx265 preset %s", "veryfast");
    } else if (applyPreset(p, split.preset.c_str(), "zerolatency") < 0) {
        x265_param_default(p);
        ZQV_INFO("error to set qdx265 preset %s", split.preset.c_str());
    }
    p->sourceWidth = width;
    p->sourceHeight = height;
    p->internalCsp = X265_CSP_I420;
    p->rc.bitrate = bitrate;
    p->rc.rateControlMode = X265_RC_ABR;
    int vbv = 2 * bitrate;
    if (bitrate <= 249) {
        vbv = int(1.5 * bitrate);
        ZQV_INFO("bitrate=%d,vbvMaxBitrate=%d", bitrate, vbv);
    }
    p->rc.vbvMaxBitrate = vbv;
    p->rc.vbvBufferSize = vbv;
    ext_ = SpeedExtParams();
    zqApplyExtPresetValues(split.hasPreset ? split.preset.c_str() : "veryfast", ext_);
    ext_.bLowresDecideP = width <= 199 ? 0 : 1;
    if (width <= 199) ZQV_INFO("265enc bFastSliceType2=%d", 0);
    p->fpsNum = std::uint32_t(frameRate);
    p->fpsDenom = 1;
    p->keyframeMax = 3 * frameRate;
    p->keyframeMin = 3 * frameRate;
    p->bRepeatHeaders = 0;
    p->bAnnexB = 1;
    p->bOpenGOP = 0;
    // The stream's VUI always says: no sample aspect ratio given, the picture
    // may be shown with overscan and cropped, and a video signal type follows
    // (the encoder takes any non-zero flag as set; the option list may still
    // change them).
    p->vui.sarWidth = 0;
    p->vui.bEnableOverscanInfoPresentFlag = 5;
    p->vui.bEnableOverscanAppropriateFlag = 5;
    p->vui.bEnableVideoSignalTypePresentFlag = 5;
    bgraBuf_.assign(std::size_t(width) * std::size_t(height) * 4, 0);
    ZQV_INFO("h265 enc pCsConfig:=%s", split.options.c_str());
    for (const auto& [key, value] : SoftEncodeSupport::parseOptionItems(split.options)) {
        zqx265_param_parse(p, &ext_, key.c_str(), value.c_str());
    }
    lowresBlockSize_ = zqApplyOpenRules(p, ext_);
#ifdef ORVANE_X265_EXTENDED
    // The extended encoder carries the options out and sizes its lowres
    // blocks from them.
    const int taken = zqForwardToEncoder(p, ext_, lowresBlockSize_);
#endif
    willOpenEncoder(p);
    enc->handle = x265_encoder_open(p);
    if (!enc->handle) {
        ZQV_ERROR("Open qdx265 encoder with params: %s", split.options.c_str());
        x265_param_free(p);
        return false;
    }
#ifdef ORVANE_X265_EXTENDED
    // The lowres block size is the process's, held by the open encoders: one
    // opened while others run takes theirs.
    const int held = x265::zqLowresCuSize();
    if (held != lowresBlockSize_) ZQV_INFO("lowres block %d as the open encoders hold, not %d", held, lowresBlockSize_);
    lowresBlockSize_ = held;
    ZQV_INFO("speed extensions: %d options to the encoder, lowres block %d", taken, lowresBlockSize_);
#endif
    ++openCount_;
    x265_print_params_string(enc->handle, p, &ext_);
    enc->picture = x265_picture_alloc();
    x265_picture_init(p, enc->picture);
    const std::size_t luma = std::size_t(width) * std::size_t(height);
    enc->i420.assign(luma * 3 / 2, 0);
    enc->picture->planes[0] = enc->i420.data();
    enc->picture->planes[1] = enc->i420.data() + luma;
    enc->picture->planes[2] = enc->i420.data() + luma * 5 / 4;
    enc->picture->stride[0] = width;
    enc->picture->stride[1] = enc->picture->stride[2] = width / 2;
    enc_ = std::move(enc);
    x265_nal* nals = nullptr;
    std::uint32_t count = 0;
    if (x265_encoder_headers(enc_->handle, &nals, &count) < 0) return false;
    updateExtraData(nals, count);
    extraData_.clear();
    for (const auto* set : {&vps_, &sps_, &pps_}) {
        extraData_.insert(extraData_.end(), {0, 0, 0, 1});
        extraData_.insert(extraData_.end(), set->begin(), set->end());
    }
    return true;
}

namespace {
// Length of the start code in front of a unit (3 or 4 bytes).
std::uint32_t startCodeLength(const x265_nal& nal) { return nal.sizeBytes >= 4 && nal.payload[2] == 1 ? 3 : 4; }
}  // namespace

void QDX265EncodeFilter::updateExtraData(const void* list, std::uint32_t count) {
    const auto* nals = static_cast<const x265_nal*>(list);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t sc = startCodeLength(nals[i]);
        if (nals[i].sizeBytes <= sc) continue;
        std::vector<std::uint8_t> bytes(nals[i].payload + sc, nals[i].payload + nals[i].sizeBytes);
        if (nals[i].type == 32)
            vps_ = std::move(bytes);
        else if (nals[i].type == 33)
            sps_ = std::move(bytes);
        else if (nals[i].type == 34)
            pps_ = std::move(bytes);
    }
}

bool QDX265EncodeFilter::reconfigEncoder(int frameRate, int bitrate) {
    if (!enc_) return false;
    x265_param* p = enc_->param;
    p->rc.bitrate = bitrate;
    p->rc.vbvMaxBitrate = bitrate;
    p->rc.vbvBufferSize = 3 * bitrate;
    p->rc.rateControlMode = X265_RC_ABR;
    p->fpsNum = std::uint32_t(frameRate);
    p->fpsDenom = 1;
    p->keyframeMax = p->keyframeMin = 3 * frameRate;
    ZQV_INFO("_frameRate:%d _bitrate:%d", frameRate, bitrate);
    if (x265_encoder_reconfig(enc_->handle, p) < 0) {
        ZQV_INFO(" error to reconfig qdx265 encoder.");
        return false;
    }
    return true;
}

void QDX265EncodeFilter::destroyEncoder() {
    ZQV_INFO("destroyEncoder");
    bgraBuf_.clear();
    bgraBuf_.shrink_to_fit();
    if (enc_) {
        // Pictures the encoder still holds carry attribute records: free them.
        if (enc_->handle) {
            x265_nal* nals = nullptr;
            std::uint32_t count = 0;
            x265_picture out;
            x265_picture_init(enc_->param, &out);
            while (x265_encoder_encode(enc_->handle, &nals, &count, nullptr, &out) > 0) {
                ZQMediaSample::releaseAttributes(static_cast<ZQSampleAttributes*>(out.userData));
                out.userData = nullptr;
            }
        }
        if (enc_->picture) x265_picture_free(enc_->picture);
        if (enc_->handle) x265_encoder_close(enc_->handle);
        if (enc_->param) x265_param_free(enc_->param);
        enc_.reset();
    }
    vps_.clear();
    sps_.clear();
    pps_.clear();
    requestKeyFrame_ = false;
}

void QDX265EncodeFilter::report(const char* text, int value) {
    ZQVideoLibTransMediator::shareInstance().reportErrorStatisticItem(false, 0, 2, value, 11111, text);
}

bool QDX265EncodeFilter::processMediaSample(const ZQMediaSample::Ref& sample, ZQMediaFilter*) {
    if (!beginEncode()) return true;
    bool result = false;
    [&] {
        auto buffer = SoftEncodeSupport::pixelBufferOf(*sample);
        if (!buffer) return;
        const int w = buffer->width(), h = buffer->height();
        if (w != width_ || h != height_) destroyEncoderLocked();
        const auto rates = SoftEncodeSupport::readRates(*sample, w, h);
        if (rates.frameRate != frameRate_ || rates.bitrate != bitrate_) {
            ZQV_INFO("X265 old frameRate:%d new frameRate:%d", frameRate_, rates.frameRate);
            destroyEncoderLocked();
        }
        takeParamChange(*sample, "x265");
        if (!enc_ && !createEncoder(w, h, rates.frameRate, rates.bitrate)) {
            report("CreateError", 2);
            return;
        }
        width_ = w;
        height_ = h;
        frameRate_ = rates.frameRate;
        bitrate_ = rates.bitrate;
        x265_picture* pic = enc_->picture;
        if (!SoftEncodeSupport::retrieveDataFromPixelBuffer(*buffer, static_cast<std::uint8_t*>(pic->planes[0]),
                                                            static_cast<std::uint8_t*>(pic->planes[1]),
                                                            static_cast<std::uint8_t*>(pic->planes[2]))) {
            report("RetrieveError", 2);
            return;
        }
#ifdef ORVANE_X265_EXTENDED
        // In ROI mode every picture carries the map of the regions; one with
        // a region outside the picture fails as a picture the encoder cannot
        // set up, which is a failed encode call: dropped without a report.
        pic->zqRoiMap = nullptr;
        pic->zqRoiMapStride = 0;
        if (ext_.roiMode) {
            int stride = 0;
            roiMap_ = zqBuildRoiMap(ext_, w, h, &stride);
            if (roiMap_.empty()) return;
            pic->zqRoiMap = roiMap_.data();
            pic->zqRoiMapStride = stride;
        }
#endif
        pic->sliceType = requestKeyFrame_.exchange(false) ? X265_TYPE_IDR : X265_TYPE_AUTO;
        pic->pts = std::int64_t(sample->pts());
        pic->userData = sample->getAttributes();
        x265_nal* nals = nullptr;
        std::uint32_t count = 0;
        x265_picture out;
        x265_picture_init(enc_->param, &out);
        const int ret = x265_encoder_encode(enc_->handle, &nals, &count, pic, &out);
        // No output yet (the encoder's look-ahead and B-frame delay) is
        // reported; a failed call drops the sample without a report.
        if (ret == 0) {
            report("ProcessError", 1);
            return;
        }
        if (ret < 0) return;
        auto* attributes = static_cast<ZQSampleAttributes*>(out.userData);
        if (attributes) {
            attributes->pts = out.pts;
            attributes->dts = out.dts;
        }
        // Every unit of the access unit, each as a 4-byte big-endian length
        // and the unit without its start code; the frame's code comes from
        // its first picture unit, so an SEI ahead of or behind a slice does
        // not decide it.
        auto data = std::make_shared<std::vector<std::uint8_t>>();
        int pictureType = -1;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t sc = startCodeLength(nals[i]);
            if (nals[i].sizeBytes <= sc) continue;
            const std::uint32_t len = nals[i].sizeBytes - sc;
            data->insert(data->end(),
                         {std::uint8_t(len >> 24), std::uint8_t(len >> 16), std::uint8_t(len >> 8), std::uint8_t(len)});
            data->insert(data->end(), nals[i].payload + sc, nals[i].payload + nals[i].sizeBytes);
            if (pictureType < 0 && nals[i].type <= 31) pictureType = int(nals[i].type);
        }
        if (!data->empty() && !extraData_.empty()) {
            ZQVideoFrameDescription desc;
            desc.iDts = std::uint64_t(out.dts);
            desc.iPts = std::uint64_t(out.pts);
            desc.iWidth = std::uint32_t(width_);
            desc.iHeight = std::uint32_t(height_);
            auto encoded = ZQMediaSample::initWithData(data, desc);
            encoded->setPts(std::uint64_t(out.pts));
            encoded->setDts(std::uint64_t(out.dts));
            encoded->setExtraData(std::make_shared<const std::vector<std::uint8_t>>(extraData_));
            encoded->setNaluType(
                EncodeUtils::paserNaluTypeFromHevcNALByte(std::uint8_t(pictureType < 0 ? 39 : pictureType)));
            if (attributes) encoded->copyAttributes(attributes);
            deliverEncoded(encoded);
            result = true;
        }
        ZQMediaSample::releaseAttributes(attributes);
    }();
    endEncode();
    return result;
}

void QDX265EncodeFilter::saveEncYuvData(bool save) { ZQV_INFO("saveYuvData = %d", int(save)); }
