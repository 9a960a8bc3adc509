#pragma once
// Adaptive digital gain control of interleaved 16-bit 10 ms blocks: one
// legacy gain-control instance of webrtc-audio-processing per channel (the
// two QMF bands at 32 kHz), created when switched on.

#include <cstdint>
#include <vector>

namespace ZQAudio {

class WebrtcAgc {
 public:
  WebrtcAgc(int rate, int channels);
  ~WebrtcAgc();
  WebrtcAgc(const WebrtcAgc&) = delete;
  WebrtcAgc& operator=(const WebrtcAgc&) = delete;
  int EnableAGC(bool enable);
  bool IsEnabled() const { return !agc_.empty(); }
  // One block at the creation format, in place while on; echo is handed to
  // the gain control.
  int ProcessCapture(int16_t* samples, bool echo);

 private:
  void free();
  int rate_, channels_;
  std::vector<void*> agc_;
  std::vector<int32_t> levels_;
  std::vector<std::vector<int32_t>> qmf_;
};

}  // namespace ZQAudio
