#include "media/audio/audio_engine/core/detectors/WebrtcAgc.h"

#include "media/audio/audio_engine/base/EngineLog.h"
#include "media/audio/audio_engine/webrtc/modules/audio_processing/WebRtcCoreApi.h"

namespace ZQAudio {

WebrtcAgc::WebrtcAgc(int rate, int channels) : rate_(rate), channels_(channels) {
  OutputDebugInfo("WebrtcAgc(%u): Create agc %d, %d.", LogTag(this), rate, channels);
}

WebrtcAgc::~WebrtcAgc() { free(); }

void WebrtcAgc::free() {
  for (void* a : agc_) WebRtcAgc_Free(a);
  agc_.clear();
}

int WebrtcAgc::EnableAGC(bool enable) {
  if (enable == IsEnabled()) return 0;
  if (enable) {
    for (int c = 0; c < channels_; ++c) {
      void* a = WebRtcAgc_Create();
      if (!a || WebRtcAgc_Init(a, 0, 255, kWebRtcAgcModeAdaptiveDigital, static_cast<uint32_t>(rate_)) != 0) {
        if (a) WebRtcAgc_Free(a);
        free();
        return -1;
      }
      agc_.push_back(a);
    }
    levels_.assign(channels_, 0);
    qmf_.assign(static_cast<size_t>(channels_) * 4, std::vector<int32_t>(6, 0));
  } else {
    free();
  }
  OutputDebugInfo("WebrtcAgc(%u): enable agc %d.", LogTag(this), enable ? 1 : 0);
  return 0;
}

int WebrtcAgc::ProcessCapture(int16_t* s, bool echo) {
  if (!IsEnabled() || !s) return 0;
  const int frame = rate_ / 100;
  const bool split = rate_ == 32000;
  const int n = split ? frame / 2 : frame;
  std::vector<int16_t> ch(frame), low(n), high(n);
  for (int c = 0; c < channels_; ++c) {
    for (int i = 0; i < frame; ++i) ch[i] = s[i * channels_ + c];
    int16_t* bands[2] = {split ? low.data() : ch.data(), high.data()};
    if (split)
      WebRtcSpl_AnalysisQMF(ch.data(), static_cast<size_t>(frame), low.data(), high.data(), qmf_[4 * c].data(),
                            qmf_[4 * c + 1].data());
    const size_t numBands = split ? 2 : 1;
    int32_t level = levels_[c];
    WebRtcAgc_VirtualMic(agc_[c], bands, numBands, static_cast<size_t>(n), level, &level);
    uint8_t saturated = 0;
    int32_t out = 0;
    WebRtcAgc_Process(agc_[c], bands, numBands, static_cast<size_t>(n), bands, level, &out, echo ? 1 : 0,
                      &saturated);
    levels_[c] = out;
    if (split)
      WebRtcSpl_SynthesisQMF(low.data(), high.data(), static_cast<size_t>(n), ch.data(), qmf_[4 * c + 2].data(),
                             qmf_[4 * c + 3].data());
    for (int i = 0; i < frame; ++i) s[i * channels_ + c] = ch[i];
  }
  return 0;
}

}  // namespace ZQAudio
