#pragma once
// A device backed by ALSA: one PCM for capture and/or one for playback, 32-bit
// float interleaved at the configured rate, one period per cycle on its own
// I/O thread. On desktops ALSA's "default" device reaches PulseAudio or
// PipeWire. A configuration text (ALSA configuration syntax) may define the
// PCMs instead of the system configuration, e.g. the null and file plugins
// for a machine without sound hardware. Plugins that do not block (null,
// file) are paced by the clock when `paced` is set.

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "platform/coreaudio/HalDevice.h"

namespace coreaudio {

struct AlsaDeviceConfig {
  HalDeviceConfig device;           // name, channels, rate, frames per period
  std::string capturePcm = "default";   // empty: no capture
  std::string playbackPcm = "default";  // empty: no playback
  std::string configText;           // empty: the system configuration
  bool paced = false;
};

class AlsaAudioDevice : public HalDevice {
 public:
  // Opens both PCMs once to check them, then plugs the device into the
  // system; null (with the ALSA error in *error) when a PCM cannot be used.
  static std::shared_ptr<AlsaAudioDevice> create(const AlsaDeviceConfig& config,
                                                 std::string* error = nullptr);
  ~AlsaAudioDevice() override;
  uint64_t xruns() const { return xruns_.load(); }

 protected:
  void startIO() override;
  void stopIO() override;

 private:
  explicit AlsaAudioDevice(const AlsaDeviceConfig& config);
  void ioThread();

  AlsaDeviceConfig alsa_;
  std::atomic<bool> running_{false};
  std::atomic<uint64_t> xruns_{0};
  std::thread thread_;
};

}  // namespace coreaudio
