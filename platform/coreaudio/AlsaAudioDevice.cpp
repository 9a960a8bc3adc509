#include "platform/coreaudio/AlsaAudioDevice.h"

#include <alsa/asoundlib.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace coreaudio {

namespace {

// The PCM's buffer, in periods: the one the device plays, the one the I/O
// thread fills while the engine runs its cycle, and one of slack for that
// thread being late. Everything in it is heard that much later, so it is
// no larger (a fixed 40 ms before).
constexpr snd_pcm_uframes_t kBufferPeriods = 3;

struct Pcm {
    snd_pcm_t* handle = nullptr;
    snd_config_t* config = nullptr;
    snd_pcm_uframes_t bufferFrames = 0, periodFrames = 0;
    ~Pcm() {
        if (handle) snd_pcm_close(handle);
        if (config) snd_config_delete(config);
    }
};

int openPcm(Pcm& pcm, const std::string& name, const std::string& configText, bool capture,
            const HalDeviceConfig& dev) {
    const snd_pcm_stream_t stream = capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK;
    // Opened without blocking: a hardware PCM that another program holds
    // would otherwise wait until it is let go.
    int err;
    if (!configText.empty()) {
        snd_input_t* in = nullptr;
        if ((err = snd_config_top(&pcm.config)) < 0) return err;
        if ((err = snd_input_buffer_open(&in, configText.data(), static_cast<ssize_t>(configText.size()))) < 0)
            return err;
        err = snd_config_load(pcm.config, in);
        snd_input_close(in);
        if (err < 0) return err;
        err = snd_pcm_open_lconf(&pcm.handle, name.c_str(), stream, SND_PCM_NONBLOCK, pcm.config);
    } else {
        err = snd_pcm_open(&pcm.handle, name.c_str(), stream, SND_PCM_NONBLOCK);
    }
    if (err < 0) return err;
    if ((err = snd_pcm_nonblock(pcm.handle, 0)) < 0) return err;
    const UInt32 channels = capture ? dev.inputChannels : dev.outputChannels;
    // A period near the wanted cycle and a buffer of kBufferPeriods of them,
    // as near as the device allows: what it grants is the device's cycle.
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    if ((err = snd_pcm_hw_params_any(pcm.handle, hw)) < 0) return err;
    if ((err = snd_pcm_hw_params_set_access(pcm.handle, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0) return err;
    if ((err = snd_pcm_hw_params_set_format(pcm.handle, hw, SND_PCM_FORMAT_FLOAT_LE)) < 0) return err;
    if ((err = snd_pcm_hw_params_set_channels(pcm.handle, hw, channels)) < 0) return err;
    if ((err = snd_pcm_hw_params_set_rate_resample(pcm.handle, hw, 1)) < 0) return err;
    if ((err = snd_pcm_hw_params_set_rate(pcm.handle, hw, static_cast<unsigned>(dev.sampleRate), 0)) < 0) return err;
    snd_pcm_uframes_t period = dev.bufferFrames;
    int dir = 0;
    if ((err = snd_pcm_hw_params_set_period_size_near(pcm.handle, hw, &period, &dir)) < 0) return err;
    snd_pcm_uframes_t buffer = period * kBufferPeriods;
    if ((err = snd_pcm_hw_params_set_buffer_size_near(pcm.handle, hw, &buffer)) < 0) return err;
    if ((err = snd_pcm_hw_params(pcm.handle, hw)) < 0) return err;
    if ((err = snd_pcm_get_params(pcm.handle, &pcm.bufferFrames, &pcm.periodFrames)) < 0) return err;
    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    if ((err = snd_pcm_sw_params_current(pcm.handle, sw)) < 0) return err;
    const snd_pcm_uframes_t whole = pcm.bufferFrames / pcm.periodFrames * pcm.periodFrames;
    if ((err = snd_pcm_sw_params_set_start_threshold(pcm.handle, sw, whole)) < 0) return err;
    if ((err = snd_pcm_sw_params_set_avail_min(pcm.handle, sw, pcm.periodFrames)) < 0) return err;
    return snd_pcm_sw_params(pcm.handle, sw);
}

snd_pcm_sframes_t delayOf(snd_pcm_t* pcm) {
    snd_pcm_sframes_t d = 0;
    return snd_pcm_delay(pcm, &d) == 0 && d > 0 ? d : 0;
}

// The latency of one side in frames: for capture, what still waits in the
// PCM after a read plus the period just read; for playback, what the PCM
// holds after a write (at least the period written).
UInt32 latencyOf(bool capture, snd_pcm_t* pcm, UInt32 period) {
    const snd_pcm_sframes_t d = delayOf(pcm);
    return capture ? static_cast<UInt32>(d) + period : std::max(static_cast<UInt32>(d), period);
}

struct Probe {
    bool blocks = true;
    UInt32 latency = 0;
};

// Runs a fresh PCM for a moment: a real device is busy after a full buffer
// written or a period read (little room, little to read); a plugin that
// takes everything at once has its whole buffer free again.
Probe probe(Pcm& pcm, bool capture, const HalDeviceConfig& dev) {
    Probe p;
    const UInt32 channels = capture ? dev.inputChannels : dev.outputChannels;
    const snd_pcm_uframes_t period = pcm.periodFrames;
    std::vector<float> block(period * channels, 0.0f);
    if (capture) {
        snd_pcm_start(pcm.handle);
        if (snd_pcm_readi(pcm.handle, block.data(), period) < 0) return p;
    } else {
        for (snd_pcm_uframes_t done = 0; done + period <= pcm.bufferFrames; done += period)
            if (snd_pcm_writei(pcm.handle, block.data(), period) < 0) return p;
    }
    const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm.handle);
    p.blocks = !(avail >= 0 && static_cast<snd_pcm_uframes_t>(avail) * 4 >= pcm.bufferFrames * 3);
    p.latency = latencyOf(capture, pcm.handle, static_cast<UInt32>(period));
    snd_pcm_drop(pcm.handle);
    return p;
}

}  // namespace

std::shared_ptr<AlsaAudioDevice> AlsaAudioDevice::create(const AlsaDeviceConfig& config, std::string* error) {
    AlsaDeviceConfig c = config;
    if (c.capturePcm.empty()) c.device.inputChannels = 0;
    if (c.playbackPcm.empty()) c.device.outputChannels = 0;
    bool anyBlocks = false;
    UInt32 latency[2] = {0, 0}, buffer[2] = {0, 0};
    // Playback first: the period it grants becomes the device's cycle, and
    // capture is asked for the same.
    for (int capture = 0; capture < 2; ++capture) {
        const std::string& name = capture ? c.capturePcm : c.playbackPcm;
        if (name.empty()) continue;
        Pcm pcm;
        int err = openPcm(pcm, name, c.configText, capture != 0, c.device);
        if (err < 0) {
            if (error) *error = name + ": " + snd_strerror(err);
            return nullptr;
        }
        const Probe p = probe(pcm, capture != 0, c.device);
        anyBlocks = anyBlocks || p.blocks;
        latency[capture] = p.latency;
        buffer[capture] = static_cast<UInt32>(pcm.bufferFrames);
        if (pcm.periodFrames > 0 && (capture == 0 || c.playbackPcm.empty()))
            c.device.bufferFrames = static_cast<UInt32>(pcm.periodFrames);
    }
    std::shared_ptr<AlsaAudioDevice> d(new AlsaAudioDevice(c));
    d->outBuffer_ = buffer[0];
    d->inBuffer_ = buffer[1];
    d->paced_ = c.paced || !anyBlocks;
    d->outLatency_ = latency[0];
    d->inLatency_ = latency[1];
    addDevice(d);
    return d;
}

AlsaAudioDevice::AlsaAudioDevice(const AlsaDeviceConfig& config) : HalDevice(config.device), alsa_(config) {}

AlsaAudioDevice::~AlsaAudioDevice() { stopIO(); }

bool AlsaAudioDevice::opens() const {
    for (int capture = 0; capture < 2; ++capture) {
        const std::string& name = capture ? alsa_.capturePcm : alsa_.playbackPcm;
        Pcm pcm;
        if (!name.empty() && openPcm(pcm, name, alsa_.configText, capture != 0, alsa_.device) < 0) return false;
    }
    return true;
}

UInt32 AlsaAudioDevice::latencyFrames(bool input) const { return input ? inLatency_.load() : outLatency_.load(); }

void AlsaAudioDevice::startIO() {
    if (running_.exchange(true)) return;
    if (thread_.joinable()) thread_.join();  // a thread that ended on a failed PCM
    thread_ = std::thread([this] { ioThread(); });
}

void AlsaAudioDevice::stopIO() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
}

void AlsaAudioDevice::ioThread() {
    pthread_setname_np(pthread_self(), "alsa-audio");
    markIOThread();
    const HalDeviceConfig& dev = alsa_.device;
    Pcm capture, playback;
    if ((!alsa_.capturePcm.empty() && openPcm(capture, alsa_.capturePcm, alsa_.configText, true, dev) < 0) ||
        (!alsa_.playbackPcm.empty() && openPcm(playback, alsa_.playbackPcm, alsa_.configText, false, dev) < 0)) {
        failed_ = true;
        if (alsa_.onFailure) alsa_.onFailure();
        return;
    }
    const snd_pcm_uframes_t frames = dev.bufferFrames;
    const UInt32 period = static_cast<UInt32>(frames);
    std::vector<float> in(frames * dev.inputChannels), out(frames * dev.outputChannels);
    if (capture.handle) snd_pcm_start(capture.handle);
    // The measured latencies, averaged over the last second or so.
    double inAverage = inLatency_.load(), outAverage = outLatency_.load();
    constexpr double kWeight = 1.0 / 64;
    auto next = std::chrono::steady_clock::now();
    while (running_.load()) {
        if (capture.handle) {
            snd_pcm_sframes_t got = snd_pcm_readi(capture.handle, in.data(), frames);
            if (got < 0) {
                ++xruns_;
                if (snd_pcm_recover(capture.handle, static_cast<int>(got), 1) < 0) {
                    failed_ = true;
                    break;
                }
                snd_pcm_start(capture.handle);
                continue;
            }
            if (static_cast<snd_pcm_uframes_t>(got) < frames)
                std::fill(in.begin() + got * dev.inputChannels, in.end(), 0.0f);
            inAverage += (latencyOf(true, capture.handle, period) - inAverage) * kWeight;
            inLatency_ = static_cast<UInt32>(inAverage + 0.5);
        }
        if (running()) {
            runCycle(capture.handle ? in.data() : nullptr, static_cast<UInt32>(frames),
                     playback.handle ? out.data() : nullptr, static_cast<UInt32>(frames));
        } else {
            std::fill(out.begin(), out.end(), 0.0f);
        }
        if (playback.handle) {
            snd_pcm_sframes_t put = snd_pcm_writei(playback.handle, out.data(), frames);
            if (put < 0) {
                ++xruns_;
                if (snd_pcm_recover(playback.handle, static_cast<int>(put), 1) < 0) {
                    failed_ = true;
                    break;
                }
            } else {
                outAverage += (latencyOf(false, playback.handle, period) - outAverage) * kWeight;
                outLatency_ = static_cast<UInt32>(outAverage + 0.5);
            }
        }
        if (paced_) {
            next += std::chrono::microseconds(static_cast<int64_t>(frames * 1e6 / dev.sampleRate));
            std::this_thread::sleep_until(next);
        }
    }
    if (playback.handle && !failed_) snd_pcm_drain(playback.handle);
    if (failed_ && alsa_.onFailure) alsa_.onFailure();
}

}  // namespace coreaudio
