#pragma once
// Adaptive digital gain control of interleaved 16-bit 10 ms blocks: one
// legacy gain-control instance of webrtc-audio-processing per channel (the
// two QMF bands at 32 kHz), created when switched on, with a capture and a
// render buffer of that library (deinterleaving, band split and merge, the
// mixed low band). Serves 8, 16 and 32 kHz and at most two channels; other
// formats are refused when switched on.

#include <cstdint>
#include <memory>
#include <vector>

namespace webrtc {
class AudioBuffer;
class AudioFrame;
}  // namespace webrtc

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
    // Takes one interleaved block into the buffer, split at 32 kHz.
    void take(const int16_t* interleaved, webrtc::AudioBuffer& buffer);

    int rate_, channels_;
    int mode_ = 1;
    int analogLevel_ = 0;
    bool enabled_ = false, saturated_ = false, analogLevelSet_ = false;
    std::vector<void*> agc_;
    std::vector<int32_t> levels_;
    std::unique_ptr<webrtc::AudioBuffer> capture_, render_;
    std::unique_ptr<webrtc::AudioFrame> frame_;
};

}  // namespace ZQAudio
