#include "platform/coreaudio/VirtualAudioDevice.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

namespace coreaudio {

CaptureSource sineSource(double frequency, double amplitude, double sampleRate) {
    return [=](float* out, UInt32 frames, UInt32 channels, uint64_t index) {
        for (UInt32 f = 0; f < frames; ++f) {
            float v = static_cast<float>(
                amplitude * std::sin(2.0 * M_PI * frequency * static_cast<double>(index + f) / sampleRate));
            for (UInt32 c = 0; c < channels; ++c) out[f * channels + c] = v;
        }
    };
}

CaptureSource wavFileSource(const std::string& path) {
    auto samples = std::make_shared<std::vector<float>>();
    UInt32 fileChannels = 1;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char riff[12];
        if (std::fread(riff, 1, 12, f) == 12 && std::memcmp(riff, "RIFF", 4) == 0 &&
            std::memcmp(riff + 8, "WAVE", 4) == 0) {
            char id[4];
            uint32_t size = 0;
            uint16_t bits = 0;
            while (std::fread(id, 1, 4, f) == 4 && std::fread(&size, 4, 1, f) == 1) {
                if (std::memcmp(id, "fmt ", 4) == 0 && size >= 16) {
                    uint8_t fmt[16];
                    if (std::fread(fmt, 1, 16, f) != 16) break;
                    fileChannels = std::max<UInt32>(1, fmt[2] | (fmt[3] << 8));
                    bits = static_cast<uint16_t>(fmt[14] | (fmt[15] << 8));
                    std::fseek(f, static_cast<long>(size - 16), SEEK_CUR);
                } else if (std::memcmp(id, "data", 4) == 0 && bits == 16) {
                    std::vector<int16_t> pcm(size / 2);
                    size_t got = std::fread(pcm.data(), 2, pcm.size(), f);
                    samples->resize(got);
                    for (size_t i = 0; i < got; ++i) (*samples)[i] = pcm[i] / 32768.0f;
                    break;
                } else {
                    std::fseek(f, static_cast<long>(size + (size & 1)), SEEK_CUR);
                }
            }
        }
        std::fclose(f);
    }
    return [samples, fileChannels](float* out, UInt32 frames, UInt32 channels, uint64_t index) {
        const size_t fileFrames = samples->size() / fileChannels;
        for (UInt32 f = 0; f < frames; ++f) {
            for (UInt32 c = 0; c < channels; ++c) {
                float v = 0;
                if (fileFrames) {
                    size_t frame = static_cast<size_t>((index + f) % fileFrames);
                    v = (*samples)[frame * fileChannels + std::min(c, fileChannels - 1)];
                }
                out[f * channels + c] = v;
            }
        }
    };
}

std::shared_ptr<VirtualAudioDevice> VirtualAudioDevice::create(const HalDeviceConfig& config, Clock clock) {
    std::shared_ptr<VirtualAudioDevice> d(new VirtualAudioDevice(config, clock));
    addDevice(d);
    return d;
}

VirtualAudioDevice::VirtualAudioDevice(const HalDeviceConfig& config, Clock clock)
    : HalDevice(config), clock_(clock), playedLimit_(static_cast<size_t>(config.sampleRate * 60)) {}

VirtualAudioDevice::~VirtualAudioDevice() { stopIO(); }

void VirtualAudioDevice::setCaptureSource(CaptureSource source) {
    std::lock_guard<std::mutex> g(lock_);
    source_ = std::move(source);
}

void VirtualAudioDevice::setEchoPath(UInt32 delayFrames, std::vector<float> taps) {
    std::lock_guard<std::mutex> g(lock_);
    echoDelay_ = delayFrames;
    echoTaps_ = std::move(taps);
    // The taps reversed, so that each echo sample is one contiguous dot
    // product over the history (long room responses run in real time).
    std::reverse(echoTaps_.begin(), echoTaps_.end());
    echoHistory_.assign(2 * (delayFrames + echoTaps_.size() + 16384), 0.0f);
}

void VirtualAudioDevice::setCaptureNoise(float rms) {
    std::lock_guard<std::mutex> g(lock_);
    noiseRms_ = rms;
}

void VirtualAudioDevice::Recording::append(const float* x, size_t n, size_t limit) {
    while (n > 0) {
        const size_t used = total_ % kChunk;
        if (used == 0) chunks_.push_back(std::shared_ptr<float[]>(new float[kChunk]));
        const size_t m = std::min(n, kChunk - used);
        std::copy(x, x + m, chunks_.back().get() + used);
        x += m, n -= m, total_ += m;
    }
    // Whole chunks go once the rest still holds the limit; readers skip the
    // part of the first one beyond it.
    while (chunks_.size() > 1 && total_ - kChunk >= limit) {
        chunks_.erase(chunks_.begin());
        total_ -= kChunk;
    }
}

VirtualAudioDevice::Recording::Taken VirtualAudioDevice::Recording::take(size_t samples, size_t limit) const {
    Taken t;
    t.count = std::min({samples, limit, total_});
    if (t.count == 0) return t;
    const size_t from = total_ - t.count;  // first sample taken, counted from the first chunk
    t.skip = from % kChunk;
    t.chunks.assign(chunks_.begin() + static_cast<std::ptrdiff_t>(from / kChunk), chunks_.end());
    return t;
}

std::vector<float> VirtualAudioDevice::Recording::copy(const Taken& t) {
    std::vector<float> out(t.count);
    size_t at = 0, skip = t.skip;
    for (const auto& c : t.chunks) {
        const size_t m = std::min(kChunk - skip, t.count - at);
        std::copy(c.get() + skip, c.get() + skip + m, out.data() + at);
        at += m, skip = 0;
    }
    return out;
}

std::vector<float> VirtualAudioDevice::lastOf(const Recording& r, bool input, size_t lastFrames) {
    Recording::Taken t;
    {
        std::lock_guard<std::mutex> g(lock_);
        const size_t ch = std::max<UInt32>(1, streamFormat(input).mChannelsPerFrame);
        t = r.take(lastFrames > SIZE_MAX / ch ? SIZE_MAX : lastFrames * ch, playedLimit_);
    }
    return Recording::copy(t);
}

std::vector<float> VirtualAudioDevice::played(size_t lastFrames) { return lastOf(played_, false, lastFrames); }

VirtualAudioDevice::PlayedSpan VirtualAudioDevice::playedWithTime(size_t lastFrames) {
    PlayedSpan span;
    Recording::Taken t;
    {
        std::lock_guard<std::mutex> g(lock_);
        const size_t ch = std::max<UInt32>(1, streamFormat(false).mChannelsPerFrame);
        t = played_.take(lastFrames > SIZE_MAX / ch ? SIZE_MAX : lastFrames * ch, playedLimit_);
        span.lastBlockAt = lastBlockAt_;
        span.lastBlockFrames = lastBlockFrames_;
    }
    span.samples = Recording::copy(t);
    return span;
}

void VirtualAudioDevice::clearPlayed() {
    std::lock_guard<std::mutex> g(lock_);
    played_.clear();
    captured_.clear();
}

std::vector<float> VirtualAudioDevice::captured(size_t lastFrames) { return lastOf(captured_, true, lastFrames); }

void VirtualAudioDevice::setPlayedLimitSeconds(double seconds) {
    std::lock_guard<std::mutex> g(lock_);
    playedLimit_ = static_cast<size_t>(seconds * config_.sampleRate * config_.outputChannels);
}

void VirtualAudioDevice::stall(bool stalled) { stalled_.store(stalled); }
void VirtualAudioDevice::setJitterMs(UInt32 ms) { jitterMs_.store(ms); }

void VirtualAudioDevice::setCycleFrames(std::vector<UInt32> frames) {
    std::lock_guard<std::mutex> g(lock_);
    cycleFrames_ = std::move(frames);
    cycleIndex_ = 0;
}

void VirtualAudioDevice::unplug() { removeDevice(id()); }

void VirtualAudioDevice::plug() { addDevice(shared_from_this()); }

void VirtualAudioDevice::cycle(UInt32 frames) {
    std::unique_lock<std::mutex> g(lock_);
    const UInt32 inCh = streamFormat(true).mChannelsPerFrame;
    const UInt32 outCh = streamFormat(false).mChannelsPerFrame;
    in_.assign(static_cast<size_t>(frames) * inCh, 0.0f);
    out_.assign(static_cast<size_t>(frames) * outCh, 0.0f);
    if (inCh) {
        if (source_) source_(in_.data(), frames, inCh, sampleIndex_);
        if (!echoTaps_.empty()) {
            // The history holds every played sample twice (at i and i + n), so
            // any span of up to n samples ending at the newest is contiguous.
            const size_t n = echoHistory_.size() / 2, taps = echoTaps_.size();
            for (UInt32 f = 0; f < frames; ++f) {
                const uint64_t t = sampleIndex_ + f;
                // Played samples t - delay - k for k < taps, reversed taps[taps-1-k];
                // only what was played before this cycle (and at or after time 0).
                if (t < echoDelay_) continue;
                const uint64_t newest = t - echoDelay_;  // k = 0
                if (sampleIndex_ == 0) continue;
                const uint64_t lastPlayed = sampleIndex_ - 1;
                const uint64_t hi = std::min(newest, lastPlayed);  // newest usable time
                const uint64_t kFirst = newest - hi;               // taps skipped at the new end
                if (kFirst >= taps) continue;
                const uint64_t span = std::min<uint64_t>(taps - kFirst, hi + 1);
                const uint64_t lo = hi + 1 - span;
                const float* x = echoHistory_.data() + (lo % n);
                const float* h = echoTaps_.data() + (taps - kFirst - span);
                float e = 0;
                for (uint64_t k = 0; k < span; ++k) e += h[k] * x[k];
                for (UInt32 c = 0; c < inCh; ++c) in_[f * inCh + c] += e;
            }
        }
        if (noiseRms_ > 0) {
            std::mt19937 rng(noiseState_++);
            std::normal_distribution<float> noise(0.0f, noiseRms_);
            for (auto& v : in_) v += noise(rng);
        }
    }
    g.unlock();
    const auto askedAt = std::chrono::steady_clock::now();
    runCycle(inCh ? in_.data() : nullptr, frames, outCh ? out_.data() : nullptr, frames);
    g.lock();
    lastBlockAt_ = askedAt;
    lastBlockFrames_ = frames;
    if (inCh) captured_.append(in_.data(), in_.size(), playedLimit_);
    if (outCh) {
        played_.append(out_.data(), out_.size(), playedLimit_);
        if (!echoHistory_.empty()) {
            const size_t n = echoHistory_.size() / 2;
            for (UInt32 f = 0; f < frames; ++f) {
                const size_t at = (sampleIndex_ + f) % n;
                echoHistory_[at] = echoHistory_[at + n] = out_[f * outCh];
            }
        }
    }
    sampleIndex_ += frames;
}

void VirtualAudioDevice::runCycles(int n) {
    markIOThread();
    for (int i = 0; i < n; ++i) {
        if (!running() || !alive()) return;
        UInt32 frames = config_.bufferFrames;
        {
            std::lock_guard<std::mutex> g(lock_);
            if (!cycleFrames_.empty()) frames = cycleFrames_[cycleIndex_++ % cycleFrames_.size()];
        }
        cycle(frames);
    }
}

void VirtualAudioDevice::startIO() {
    if (clock_ == Clock::Manual) return;
    std::lock_guard<std::mutex> g(threadLock_);
    if (running_) return;
    running_ = true;
    thread_ = std::thread([this] { ioThread(); });
}

void VirtualAudioDevice::stopIO() {
    std::thread t;
    {
        std::lock_guard<std::mutex> g(threadLock_);
        if (!running_) return;
        running_ = false;
        t = std::move(thread_);
    }
    wake_.notify_all();
    if (t.joinable()) t.join();
}

void VirtualAudioDevice::ioThread() {
    pthread_setname_np(pthread_self(), "virtual-audio");
    markIOThread();
    std::mt19937 rng(7);
    auto next = std::chrono::steady_clock::now();
    for (;;) {
        UInt32 frames = config_.bufferFrames;
        {
            std::lock_guard<std::mutex> g(lock_);
            if (!cycleFrames_.empty()) frames = cycleFrames_[cycleIndex_++ % cycleFrames_.size()];
        }
        next += std::chrono::microseconds(static_cast<int64_t>(frames * 1e6 / config_.sampleRate));
        auto due = next;
        if (UInt32 j = jitterMs_.load())
            due += std::chrono::microseconds(std::uniform_int_distribution<int>(0, static_cast<int>(j) * 1000)(rng));
        {
            std::unique_lock<std::mutex> g(threadLock_);
            if (wake_.wait_until(g, due, [this] { return !running_; })) return;
        }
        if (stalled_.load() || !running()) continue;  // a stalled device skips its periods
        cycle(frames);
    }
}

}  // namespace coreaudio
