#pragma once
// Adaptive digital gain control of interleaved 16-bit 10 ms blocks: one
// legacy gain-control instance of webrtc-audio-processing per channel (the
// two QMF bands at 32 kHz), created when switched on. Serves 8, 16 and
// 32 kHz and at most two channels; other formats are refused when switched on.

#include <cstdint>
#include <vector>

namespace ZQAudio {

class WebrtcAgc {
public:
    WebrtcAgc(int rate, int channels);
    ~WebrtcAgc();
    WebrtcAgc(const WebrtcAgc&) = delete;
    WebrtcAgc& operator=(const WebrtcAgc&) = delete;
    // 0; -1 when the format is not served (nothing is switched on).
    int EnableAGC(bool enable);
    bool IsEnabled() const { return enabled_; }
    int ConfigureAgc();
    // One block at the creation format, in place while on; echo is handed to
    // the gain control.
    int ProcessCapture(int16_t* samples, bool echo);
    // One far-end block for every controller; -1 when one rejects it.
    int ProcessRenderAudio(const int16_t* samples);
    int num_handles() const { return channels_; }
    bool StreamSaturated() const { return saturated_; }
    // The wrapper's modes 0, 1, 2 as the library's 1, 2, 3.
    static int MapAgcSetting(int mode);

private:
    void free();
    int split(const int16_t* interleaved, int channel, std::vector<int32_t>* analysis);

    int rate_, channels_;
    int mode_ = 1;
    int analogLevel_ = 0;
    bool enabled_ = false, saturated_ = false, analogLevelSet_ = false;
    std::vector<void*> agc_;
    std::vector<int32_t> levels_;
    // Per channel: capture analysis, capture synthesis and render analysis, two states each.
    std::vector<std::vector<int32_t>> qmf_;
    std::vector<int16_t> full_, low_, high_;
};

}  // namespace ZQAudio
