#pragma once
// A software audio device for tests and headless runs. Its capture comes from
// a source (generator, WAV file or a script of the test), optionally with an
// echo of what it played (delayed, filtered, scaled); what it plays is kept
// in a sink that tests read. Its clock is real time (an I/O thread paced by
// the monotonic clock) or manual (the test runs cycles). Faults can be
// injected: stalled callbacks, jittered periods, odd frame counts,
// unplugging and plugging in again, format changes and hogging.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/coreaudio/HalDevice.h"

namespace coreaudio {

// Fills frames x channels interleaved samples in [-1, 1]; the sample index
// counts frames since the device was created.
using CaptureSource = std::function<void(float* out, UInt32 frames, UInt32 channels, uint64_t sampleIndex)>;

CaptureSource sineSource(double frequency, double amplitude, double sampleRate);
// Reads a 16-bit PCM WAV file (mono or stereo) and loops it; silence when it
// cannot be read.
CaptureSource wavFileSource(const std::string& path);

class VirtualAudioDevice : public HalDevice {
public:
    enum class Clock { RealTime, Manual };

    // Creates the device and plugs it into the system.
    static std::shared_ptr<VirtualAudioDevice> create(const HalDeviceConfig& config, Clock clock = Clock::RealTime);
    ~VirtualAudioDevice() override;

    void setCaptureSource(CaptureSource source);
    // Adds the played signal to the capture: delayed by delayFrames, run
    // through the FIR taps (the first output channel, into every input channel).
    void setEchoPath(UInt32 delayFrames, std::vector<float> taps);
    // Adds white noise of this RMS to the capture.
    void setCaptureNoise(float rms);

    // What the device played, interleaved (kept up to maxSeconds, oldest
    // dropped); at most the last `lastFrames` frames of it. Readers copy
    // outside the lock of the I/O cycle: a test that polls seconds of audio
    // every few milliseconds would otherwise keep the device from its periods.
    std::vector<float> played(size_t lastFrames = SIZE_MAX);
    // The same, with when it went out: the moment the device asked for the
    // block that ends it, and that block's frames (frame f of the block went
    // out f frame periods after that moment). A reader that took the time of
    // its own reading instead would put every frame later by the time the
    // copy took, which grows with what the device has kept.
    struct PlayedSpan {
        std::vector<float> samples;
        std::chrono::steady_clock::time_point lastBlockAt;
        UInt32 lastBlockFrames = 0;
    };
    PlayedSpan playedWithTime(size_t lastFrames = SIZE_MAX);
    void clearPlayed();
    // What the device captured (source, echo and noise), interleaved, under the
    // same limit.
    std::vector<float> captured(size_t lastFrames = SIZE_MAX);
    void setPlayedLimitSeconds(double seconds);

    // Faults.
    void stall(bool stalled);              // no cycles while stalled
    void setJitterMs(UInt32 maxJitterMs);  // random lateness of each period
    // Frames of successive cycles, repeated (odd counts); empty: bufferFrames.
    void setCycleFrames(std::vector<UInt32> frames);
    void unplug();  // taken away from the system (its procedures stop)
    void plug();    // plugged in again, under a new id
    void changeFormat(bool input, Float64 sampleRate, UInt32 channels) {
        changeStreamFormat(input, sampleRate, channels);
    }
    void hog(pid_type owner) { setHogOwner(owner); }

    // Manual clock: runs n cycles on the caller's thread (while something runs).
    void runCycles(int n);

protected:
    void startIO() override;
    void stopIO() override;

private:
    explicit VirtualAudioDevice(const HalDeviceConfig& config, Clock clock);
    void ioThread();
    void cycle(UInt32 frames);

    // Interleaved samples kept in chunks of a fixed size. Only the last chunk
    // is still written to, and only past what a reader has taken, so a reader
    // holds the lock just to take the chunks (and how much of the last one is
    // filled), and copies the samples after letting go of it.
    class Recording {
    public:
        void append(const float* x, size_t n, size_t limit);  // under the lock
        void clear() { chunks_.clear(), total_ = 0; }
        struct Taken {
            std::vector<std::shared_ptr<const float[]>> chunks;
            size_t skip = 0, count = 0;  // samples skipped in the first chunk, samples taken
        };
        // The last `samples` samples at most (and no more than `limit`).
        Taken take(size_t samples, size_t limit) const;
        static std::vector<float> copy(const Taken& t);

    private:
        static constexpr size_t kChunk = 16384;
        std::vector<std::shared_ptr<float[]>> chunks_;  // all full but the last
        size_t total_ = 0;                              // samples in the chunks
    };
    // The last frames of a recording, frames of the input's or the output's format.
    std::vector<float> lastOf(const Recording& r, bool input, size_t lastFrames);

    Clock clock_;
    std::mutex lock_;
    CaptureSource source_;
    UInt32 echoDelay_ = 0;
    std::vector<float> echoTaps_;
    std::vector<float> echoHistory_;  // played first channel, ring
    size_t echoPos_ = 0;
    float noiseRms_ = 0;
    uint32_t noiseState_ = 22222;
    Recording played_;
    Recording captured_;
    size_t playedLimit_;  // samples
    std::vector<UInt32> cycleFrames_;
    size_t cycleIndex_ = 0;
    uint64_t sampleIndex_ = 0;
    std::chrono::steady_clock::time_point lastBlockAt_;  // when the last cycle asked for its block
    UInt32 lastBlockFrames_ = 0;
    std::vector<float> in_, out_;

    std::atomic<bool> stalled_{false};
    std::atomic<UInt32> jitterMs_{0};
    std::mutex threadLock_;
    std::condition_variable wake_;
    std::thread thread_;
    bool running_ = false;
};

}  // namespace coreaudio
