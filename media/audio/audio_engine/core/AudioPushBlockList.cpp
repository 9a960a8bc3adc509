#include "media/audio/audio_engine/core/AudioPushBlockList.h"

#include <algorithm>
#include <cstring>

#include "media/audio/audio_engine/base/EngineLog.h"
#include "media/audio/audio_engine/core/AudioFramePacker.h"
#include "media/audio/audio_engine/core/SpeexConvert.h"
#include "media/audio/audio_engine/core/utility/AudioMixer.h"

CAudioPushBlock::CAudioPushBlock(uint32_t sourceId, uint32_t sampleRate, uint32_t channels, uint32_t blockSize)
    : id_(sourceId), rate_(sampleRate), channels_(channels), blockSize_(blockSize), duration_(0) {
    duration_ = durationOf(blockSize);
}

CAudioPushBlock::~CAudioPushBlock() { Clear(); }

uint32_t CAudioPushBlock::durationOf(size_t bytes) const {
    if (rate_ == 0 || channels_ == 0) return 0;
    return static_cast<uint32_t>(static_cast<double>(bytes) * 1000 * 0.5 / channels_ / rate_);
}

uint32_t CAudioPushBlock::Push(const void* bytes, uint32_t length, uint32_t t, uint8_t flag, VADResultKind kind) {
    if (!pending_.empty()) {
        const uint32_t p = durationOf(pending_.size());
        const uint32_t d = durationOf(length);
        if (p <= t) t = t - d - p;
    }
    pending_.append(static_cast<const char*>(bytes), length);
    while (blockSize_ > 0 && pending_.size() >= blockSize_) {
        blocks_.push_back(new CAudioBlock(pending_.data(), blockSize_, t, flag, kind));
        pending_.erase(0, blockSize_);
        t += duration_;
    }
    return static_cast<uint32_t>(pending_.size());
}

bool CAudioPushBlock::Get(void* destination, uint32_t capacity, uint32_t, uint32_t& timestamp) {
    timestamp = 0;
    if (blocks_.empty()) return false;
    CAudioBlock* b = blocks_.front();
    blocks_.pop_front();
    std::memcpy(destination, b->GetMem(), std::min(capacity, b->GetSize()));
    timestamp = b->GetTimeStamp();
    delete b;
    return true;
}

void CAudioPushBlock::Clear() {
    for (CAudioBlock* b : blocks_) delete b;
    blocks_.clear();
    pending_.clear();
}

CAudioPushBlockList::CAudioPushBlockList(uint32_t sampleRate, uint32_t channels, uint32_t blockSize)
    : rate_(sampleRate), channels_(channels), blockSize_(blockSize) {}

CAudioPushBlockList::~CAudioPushBlockList() { Clear(); }

void CAudioPushBlockList::PushPcm(uint32_t id, const void* bytes, uint32_t length, uint32_t srcRate,
                                  uint32_t srcChannels, uint32_t t) {
    CLockGuard g(lock_);
    auto& source = sources_[id];
    if (!source) source = std::make_unique<CAudioPushBlock>(id, rate_, channels_, blockSize_);
    ISpeexConvert*& conv = converters_[id];
    if (!conv || conv->IsFormatChange(srcRate, srcChannels)) {
        if (conv) conv->Destroy();
        conv = ISpeexConvert::Create(static_cast<int>(srcRate), static_cast<int>(rate_), static_cast<int>(srcChannels),
                                     static_cast<int>(channels_));
    }
    std::string converted;
    if (!conv->Process(bytes, static_cast<int>(length), converted)) return;
    source->Push(converted.data(), static_cast<uint32_t>(converted.size()), t, 0, kVadActive);
}

bool CAudioPushBlockList::Get(void* destination, uint32_t length, uint32_t rate, uint32_t channels,
                              uint32_t& timestamp) {
    CLockGuard g(lock_);
    // The frame packer, the one drawer, asks in the encoder's format, which
    // has at least one channel.
    const int spc = static_cast<int>(length / channels / 2);
    if (!mixer_ || mixer_->IsFormatChange(static_cast<int>(rate), static_cast<int>(channels)))
        mixer_ = std::make_unique<CAudioMixer>(static_cast<int>(rate), spc, static_cast<int>(channels));
    timestamp = 0;
    if (sources_.empty()) return false;
    const uint32_t capacity = std::min<uint32_t>(length, zqwebrtc::AudioFrame::kMaxDataSizeSamples * 2);
    bool any = false;
    for (auto& [id, source] : sources_) {
        zqwebrtc::AudioFrame* f = mixer_->NewMixFrame();
        uint32_t t = 0;
        bool got = source->Get(f->data_, capacity, 0, t);
        while (got && t != 0 && lastTs_ > t && lastTs_ - t <= 599) {
            OutputDebugInfo("m_lastTs %d > ts %d", static_cast<int>(lastTs_), static_cast<int>(t));
            got = source->Get(f->data_, capacity, 0, t);
        }
        if (got)
            any = true;
        else
            mixer_->DeleteMixFrame(f);
        if (timestamp == 0) timestamp = got ? t : 0;
    }
    if (timestamp != 0) lastTs_ = timestamp;
    if (!any) return false;
    zqwebrtc::AudioFrame out;
    mixer_->GetMixedFrame(&out);
    std::memcpy(destination, out.data_, capacity);
    mixer_->Clear();
    return true;
}

size_t CAudioPushBlockList::MaxFrameSize() {
    CLockGuard g(lock_);
    size_t m = 0;
    for (auto& [id, s] : sources_) m = std::max(m, s->FrameSize());
    return m;
}

size_t CAudioPushBlockList::ConverterCount() {
    CLockGuard g(lock_);
    return converters_.size();
}

void CAudioPushBlockList::Clear() {
    CLockGuard g(lock_);
    sources_.clear();
    for (auto& [id, c] : converters_)
        if (c) c->Destroy();
    converters_.clear();
    mixer_.reset();
}
