#include "media/audio/audio_engine/core/detectors/WebrtcAgc.h"

#include "media/audio/audio_engine/base/EngineLog.h"
#include "media/audio/audio_engine/webrtc/modules/audio_processing/WebRtcCoreApi.h"

namespace ZQAudio {

namespace {
constexpr int16_t kTargetLevelDbfs = 3;
constexpr int16_t kCompressionGainDb = 0;
}  // namespace

WebrtcAgc::WebrtcAgc(int rate, int channels) : rate_(rate), channels_(channels) {
    OutputDebugInfo("WebrtcAgc(%u): Create agc %d, %d.", LogTag(this), rate, channels);
}

WebrtcAgc::~WebrtcAgc() { free(); }

int WebrtcAgc::MapAgcSetting(int mode) {
    switch (mode) {
        case 0:
            return kWebRtcAgcModeAdaptiveAnalog;
        case 2:
            return kWebRtcAgcModeFixedDigital;
        default:
            return kWebRtcAgcModeAdaptiveDigital;
    }
}

void WebrtcAgc::free() {
    for (void* a : agc_)
        if (a) WebRtcAgc_Free(a);
    agc_.clear();
    qmf_.clear();
}

int WebrtcAgc::ConfigureAgc() {
    WebRtcAgcConfig config{kTargetLevelDbfs, kCompressionGainDb, 1};
    for (size_t c = 0; c < agc_.size(); ++c)
        if (!agc_[c] || WebRtcAgc_set_config(agc_[c], config) != 0)
            OutputDebugInfo("WebrtcAgc(%u): configure agc failed %d.", LogTag(this), static_cast<int>(c));
    return 0;
}

int WebrtcAgc::EnableAGC(bool enable) {
    if (enable == enabled_) return 0;
    if (enable) {
        // A band holds at most 160 frames and there are two band-split states.
        if ((rate_ != 8000 && rate_ != 16000 && rate_ != 32000) || channels_ < 1 || channels_ > 2) {
            OutputDebugInfo("WebrtcAgc(%u): format not served %d, %d.", LogTag(this), rate_, channels_);
            return -1;
        }
        qmf_.assign(static_cast<size_t>(channels_) * 6, std::vector<int32_t>(6, 0));
        for (int c = 0; c < channels_; ++c) {
            void* a = WebRtcAgc_Create();
            if (!a || WebRtcAgc_Init(a, 0, 255, static_cast<int16_t>(MapAgcSetting(mode_)),
                                     static_cast<uint32_t>(rate_)) != 0)
                OutputDebugInfo("WebrtcAgc(%u): Init failed %d", LogTag(this), channels_);
            agc_.push_back(a);
        }
        levels_.assign(static_cast<size_t>(channels_), analogLevel_);
        ConfigureAgc();
    } else {
        free();
    }
    enabled_ = enable;
    OutputDebugInfo("WebrtcAgc(%u): enable agc %d.", LogTag(this), enable ? 1 : 0);
    return 0;
}

// Deinterleaves one channel; at 32 kHz splits it into the low and high band.
int WebrtcAgc::split(const int16_t* s, int c, std::vector<int32_t>* analysis) {
    const int frame = rate_ / 100;
    full_.resize(static_cast<size_t>(frame));
    for (int i = 0; i < frame; ++i) full_[static_cast<size_t>(i)] = s[i * channels_ + c];
    if (rate_ != 32000) return frame;
    const int n = frame / 2;
    low_.resize(static_cast<size_t>(n));
    high_.resize(static_cast<size_t>(n));
    WebRtcSpl_AnalysisQMF(full_.data(), static_cast<size_t>(frame), low_.data(), high_.data(), analysis[0].data(),
                          analysis[1].data());
    return n;
}

int WebrtcAgc::ProcessCapture(int16_t* s, bool echo) {
    if (!enabled_ || !s) return 0;
    const int frame = rate_ / 100;
    saturated_ = false;
    for (int c = 0; c < channels_; ++c) {
        void* a = agc_[static_cast<size_t>(c)];
        std::vector<int32_t>* states = &qmf_[static_cast<size_t>(c) * 6];
        const int n = split(s, c, states);
        const bool banded = rate_ == 32000;
        int16_t* bands[2] = {banded ? low_.data() : full_.data(), banded ? high_.data() : nullptr};
        const size_t numBands = banded ? 2 : 1;
        if (a) {
            int32_t level = 0;
            if (WebRtcAgc_VirtualMic(a, bands, numBands, static_cast<size_t>(n), analogLevel_, &level) == 0) {
                levels_[static_cast<size_t>(c)] = level;
                int32_t out = 0;
                uint8_t warning = 0;
                if (WebRtcAgc_Process(a, bands, numBands, static_cast<size_t>(n), bands,
                                      levels_[static_cast<size_t>(c)], &out, echo ? 1 : 0, &warning) == 0) {
                    levels_[static_cast<size_t>(c)] = out;
                    if (warning == 1) saturated_ = true;
                }
            }
        }
        if (banded) {
            WebRtcSpl_SynthesisQMF(low_.data(), high_.data(), static_cast<size_t>(n), full_.data(), states[2].data(),
                                   states[3].data());
        }
        for (int i = 0; i < frame; ++i) s[i * channels_ + c] = full_[static_cast<size_t>(i)];
    }
    analogLevelSet_ = false;
    return 0;
}

int WebrtcAgc::ProcessRenderAudio(const int16_t* s) {
    if (!enabled_ || !s) return 0;
    // Every controller hears the same far end: the low band averaged over
    // the channels, each channel split with its own filter state.
    std::vector<int32_t> sum;
    int n = 0;
    for (int c = 0; c < channels_; ++c) {
        n = split(s, c, rate_ == 32000 ? &qmf_[static_cast<size_t>(c) * 6 + 4] : nullptr);
        const std::vector<int16_t>& low = rate_ == 32000 ? low_ : full_;
        sum.resize(static_cast<size_t>(n), 0);
        for (int i = 0; i < n; ++i) sum[static_cast<size_t>(i)] += low[static_cast<size_t>(i)];
    }
    std::vector<int16_t> mixed(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        mixed[static_cast<size_t>(i)] = static_cast<int16_t>(sum[static_cast<size_t>(i)] / channels_);
    for (int c = 0; c < channels_; ++c) {
        void* a = agc_[static_cast<size_t>(c)];
        if (!a || WebRtcAgc_AddFarend(a, mixed.data(), static_cast<size_t>(n)) != 0) return -1;
    }
    return 0;
}

}  // namespace ZQAudio
