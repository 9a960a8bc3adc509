#pragma once
// Test support for the engine core: an in-memory loop standing in for the
// network between a packer and stream players (with per-stream loss, frames
// without payload and discards), a jitter-buffer double fed with real
// encoded frames, and signal measures.

#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "media/audio/audio_engine/base/EngineLog.h"
#include "media/audio/audio_engine/core/AudioEngineDefines.h"
#include "media/audio/audiocodec/processor/AudioProcessor.h"

namespace enginetest {

struct EncodedFrame {
    std::vector<uint8_t> bytes;
    uint32_t captureTs = 0;
    uint8_t ssrc = 0;
    uint32_t index = 0;
    uint8_t codec = 52;
    bool noPayload = false;
    bool discard = false;
};

// The packer's sink fans every frame out to the subscribed streams; the
// players' pulls take from their stream's queue.
class LoopNetwork : public IAudioFramePackerNotify, public IAudioFramePlayerNotify {
public:
    explicit LoopNetwork(uint8_t codec = 52) : codec_(codec) {}
    void Subscribe(unsigned streamId) {
        std::lock_guard<std::mutex> g(lock_);
        queues_[streamId];
    }
    // Frame indexes this stream never receives.
    void Drop(unsigned streamId, std::set<uint32_t> indexes) {
        std::lock_guard<std::mutex> g(lock_);
        drops_[streamId] = std::move(indexes);
    }
    void Push(unsigned streamId, EncodedFrame f) {
        std::lock_guard<std::mutex> g(lock_);
        queues_[streamId].push_back(std::move(f));
    }
    void OnPackAudioFrame(const uint8_t* data, uint32_t bytes, VADResultKind, uint32_t ts, uint8_t ssrc) override {
        std::lock_guard<std::mutex> g(lock_);
        EncodedFrame f;
        f.bytes.assign(data, data + bytes);
        f.captureTs = ts;
        f.ssrc = ssrc;
        f.index = ++index_;
        f.codec = codec_;
        packed_.push_back(bytes);
        for (auto& [id, q] : queues_)
            if (!drops_[id].count(f.index)) q.push_back(f);
    }
    bool OnPullAudioFrame(unsigned streamId, AudioFrameData& frame, bool forcePull,
                          FramePlayerFeedbackInfo& feedback) override {
        std::lock_guard<std::mutex> g(lock_);
        ++pulls_;
        if (forcePull) ++forced_;
        auto& q = queues_[streamId];
        feedback.acceleratePlay = accelerate_ && q.size() > accelerateAbove_;
        if (q.empty()) return false;
        EncodedFrame f = std::move(q.front());
        q.pop_front();
        // As the media engine's pull: a frame larger than the record is
        // dropped there and not delivered.
        if (f.bytes.size() > sizeof frame.data) return false;
        feedback.noPayload = f.noPayload || f.bytes.empty();
        frame.length = static_cast<uint16_t>(f.bytes.size());
        if (!f.bytes.empty()) std::memcpy(frame.data, f.bytes.data(), f.bytes.size());
        frame.captureTs = f.captureTs;
        frame.ssrc = f.ssrc;
        frame.index = f.index;
        frame.codec = f.codec;
        frame.discard = f.discard ? 1 : 0;
        lastPlayDelay_ = feedback.playDelayMS;
        lastAccelerateMs_ = std::max(lastAccelerateMs_, feedback.accelerateMS);
        return true;
    }
    void OnAudioRenderPTS(unsigned, unsigned pts) override {
        std::lock_guard<std::mutex> g(lock_);
        latencies_.push_back(static_cast<int>(GetExactTickCount() - pts));
    }
    void OnAudioVolume(unsigned streamId, unsigned level) override {
        std::lock_guard<std::mutex> g(lock_);
        levels_[streamId] = level;
    }
    void SetAccelerate(bool on, size_t above) {
        std::lock_guard<std::mutex> g(lock_);
        accelerate_ = on;
        accelerateAbove_ = above;
    }
    // The stream's jitter buffer runs dry.
    void Clear(unsigned streamId) {
        std::lock_guard<std::mutex> g(lock_);
        queues_[streamId].clear();
    }
    size_t Queued(unsigned streamId) {
        std::lock_guard<std::mutex> g(lock_);
        return queues_[streamId].size();
    }
    size_t Packed() {
        std::lock_guard<std::mutex> g(lock_);
        return packed_.size();
    }
    std::vector<int> Latencies() {
        std::lock_guard<std::mutex> g(lock_);
        return latencies_;
    }
    int Forced() {
        std::lock_guard<std::mutex> g(lock_);
        return forced_;
    }
    double AcceleratedMs() {
        std::lock_guard<std::mutex> g(lock_);
        return lastAccelerateMs_;
    }

private:
    std::mutex lock_;
    uint8_t codec_;
    uint32_t index_ = 0;
    std::map<unsigned, std::deque<EncodedFrame>> queues_;
    std::map<unsigned, std::set<uint32_t>> drops_;
    std::vector<uint32_t> packed_;
    std::vector<int> latencies_;
    std::map<unsigned, unsigned> levels_;
    int pulls_ = 0, forced_ = 0;
    bool accelerate_ = false;
    size_t accelerateAbove_ = 0;
    double lastPlayDelay_ = 0, lastAccelerateMs_ = 0;
};

// Opus frames of a tone, made with the real encoder (20 ms, 48 kHz).
inline std::vector<EncodedFrame> EncodeTone(int codecId, int frames, double freq, double amplitude,
                                            uint32_t firstTs = 1000, uint32_t firstIndex = 1) {
    AudioStreamFormat coded = FormatFromRawCodecId(codecId);
    AudioStreamFormat pcm = FormatFromRawCodecId(-1);
    pcm.sampleRate = coded.sampleRate;
    pcm.channel = coded.channel;
    AudioProcessor* enc = nullptr;
    std::vector<EncodedFrame> out;
    if (AudioProcessor::Create(pcm, coded, enc) != 0 || !enc) return out;
    const int spc = coded.frameSize, ch = coded.channel;
    std::vector<int16_t> block(static_cast<size_t>(spc * ch));
    uint8_t buf[8192];
    for (int f = 0; f < frames; ++f) {
        for (int i = 0; i < spc; ++i) {
            const double t = static_cast<double>(f * spc + i) / coded.sampleRate;
            const auto v = static_cast<int16_t>(amplitude * 32767 * std::sin(2 * M_PI * freq * t));
            for (int c = 0; c < ch; ++c) block[static_cast<size_t>(i * ch + c)] = v;
        }
        int inLen = static_cast<int>(block.size() * 2), outLen = sizeof buf;
        enc->ProcessData(reinterpret_cast<const uint8_t*>(block.data()), inLen, buf, outLen, 0, 0);
        EncodedFrame e;
        e.bytes.assign(buf, buf + std::max(outLen, 0));
        e.captureTs = firstTs + static_cast<uint32_t>(f * spc * 1000 / coded.sampleRate);
        e.index = firstIndex + static_cast<uint32_t>(f);
        e.ssrc = 1;
        e.codec = static_cast<uint8_t>(codecId);
        out.push_back(std::move(e));
    }
    AudioProcessor::Release(enc);
    return out;
}

// Power of one frequency relative to the block's total power (Goertzel).
inline double ToneShare(const std::vector<double>& x, double freq, double rate) {
    if (x.empty()) return 0;
    const double w = 2 * M_PI * freq / rate, c = 2 * std::cos(w);
    double s1 = 0, s2 = 0, total = 0;
    for (double v : x) {
        const double s0 = v + c * s1 - s2;
        s2 = s1;
        s1 = s0;
        total += v * v;
    }
    const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    return total > 0 ? 2 * power / (x.size() * total) : 0;
}

inline double Rms(const std::vector<double>& x) {
    double s = 0;
    for (double v : x) s += v * v;
    return x.empty() ? 0 : std::sqrt(s / x.size());
}

}  // namespace enginetest
