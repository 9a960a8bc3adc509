#pragma once
// A device backed by ALSA: one PCM for capture and/or one for playback, 32-bit
// float interleaved at the configured rate, one period per cycle on its own
// I/O thread. On desktops ALSA's "default" device reaches PulseAudio or
// PipeWire. A configuration text (ALSA configuration syntax) may define the
// PCMs instead of the system configuration, e.g. the null and file plugins
// for a machine without sound hardware.
//
// Plugins that never block (null, file over null) take whatever they are
// given at once; such a device is paced by the clock instead. Whether a PCM
// blocks is found when the device is made: a full buffer written (or a
// period read) leaves a real device busy and such a plugin idle. `paced`
// forces clock pacing.
//
// Each PCM is asked for a period of the configured cycle and a buffer of
// three periods; the period the playback PCM grants becomes the device's
// cycle (what the HAL reports as its buffer size, which the engine sizes its
// playout ring from), whatever the configuration said.
//
// The latency the device reports per side is measured: what waits in the
// PCM's buffer (snd_pcm_delay) plus the period the I/O thread holds, averaged
// over the cycles that ran.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/coreaudio/HalDevice.h"

namespace coreaudio {

struct AlsaDeviceConfig {
    HalDeviceConfig device;               // name, channels, rate, frames per period
    std::string capturePcm = "default";   // empty: no capture
    std::string playbackPcm = "default";  // empty: no playback
    std::string configText;               // empty: the system configuration
    bool paced = false;
    // Called on the I/O thread once a PCM has failed beyond recovery.
    std::function<void()> onFailure;
};

class AlsaAudioDevice : public HalDevice {
public:
    // Opens both PCMs once to check and measure them, then plugs the device
    // into the system; null (with the ALSA error in *error) when a PCM cannot
    // be used.
    static std::shared_ptr<AlsaAudioDevice> create(const AlsaDeviceConfig& config, std::string* error = nullptr);
    ~AlsaAudioDevice() override;
    uint64_t xruns() const { return xruns_.load(); }
    const AlsaDeviceConfig& alsaConfig() const { return alsa_; }
    // The clock paces the I/O thread (the PCMs do not block).
    bool paced() const { return paced_; }
    // A PCM failed beyond recovery (the device went away); the I/O thread
    // has ended.
    bool failed() const { return failed_.load(); }
    UInt32 latencyFrames(bool input) const override;
    // The buffer (frames) each PCM granted when the device was made; the
    // period it granted is the device's cycle (config().bufferFrames).
    UInt32 pcmBufferFrames(bool input) const { return input ? inBuffer_ : outBuffer_; }
    // Whether the PCMs still open (an idle device; a running one tells by
    // failed()).
    bool opens() const;

protected:
    void startIO() override;
    void stopIO() override;

private:
    explicit AlsaAudioDevice(const AlsaDeviceConfig& config);
    void ioThread();

    AlsaDeviceConfig alsa_;
    bool paced_ = false;
    std::atomic<bool> running_{false};
    std::atomic<bool> failed_{false};
    std::atomic<uint64_t> xruns_{0};
    std::atomic<UInt32> inLatency_{0}, outLatency_{0};
    UInt32 inBuffer_ = 0, outBuffer_ = 0;
    std::thread thread_;
};

}  // namespace coreaudio
