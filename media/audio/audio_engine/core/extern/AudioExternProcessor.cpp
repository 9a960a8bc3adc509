#include "media/audio/audio_engine/core/extern/AudioExternProcessor.h"

#include <algorithm>
#include <cstring>

#include "media/audio/audio_engine/base/EngineLog.h"
#include "media/audio/audio_engine/core/SpeexConvert.h"
#include "media/audio/audio_engine/core/utility/CycBuffer.h"

namespace ZQAudio {

namespace {
bool receives(AUDIO_EXTERNAL_PROCESS_MODE m) { return (static_cast<int>(m) & 1) != 0; }
bool replaces(AUDIO_EXTERNAL_PROCESS_MODE m) { return (static_cast<int>(m) & 2) != 0; }
}  // namespace

// ---- one direction ----

CAudioExternalProcessBuffer::CAudioExternalProcessBuffer(uint32_t sampleRate, uint32_t channels,
                                                         uint32_t samplesPerCall, AUDIO_EXTERNAL_PROCESS_MODE mode,
                                                         IExternProcessor* observer)
    : rate_(sampleRate),
      channels_(channels),
      samplesPerCall_(samplesPerCall),
      mode_(mode),
      observer_(observer),
      blockSize_(channels * samplesPerCall * 2) {
    // A ring needs room; a block size of 0 is settled by the first frame.
    in_ = std::make_unique<CCycBuffer>(std::max<uint32_t>(blockSize_, 2), false);
    out_ = std::make_unique<CCycBuffer>(std::max<uint32_t>(blockSize_, 2), false);
    scratch_.assign(blockSize_, '\0');
}

CAudioExternalProcessBuffer::~CAudioExternalProcessBuffer() { destroyConverters(); }

void CAudioExternalProcessBuffer::destroyConverters() {
    if (toTarget_) toTarget_->Destroy();
    if (toSource_) toSource_->Destroy();
    toTarget_ = toSource_ = nullptr;
}

bool CAudioExternalProcessBuffer::IsFormatChange(uint32_t sampleRate, uint32_t channels,
                                                 AUDIO_EXTERNAL_PROCESS_MODE mode, uint32_t samplesPerCall) const {
    return sampleRate != rate_ || channels != channels_ || mode != mode_ || samplesPerCall != samplesPerCall_;
}

void CAudioExternalProcessBuffer::call(void* block, uint32_t bytes, int flag, uint32_t channels, uint32_t rate) {
    if (!observer_) return;
    if (flag == 0)
        observer_->OnCaptureProcessData(block, bytes / 2, 2, channels, rate);
    else
        observer_->OnRenderProcessData(block, bytes / 2, 2, channels, rate);
}

void CAudioExternalProcessBuffer::ExtProcess(void* data, uint32_t bytes, uint32_t sampleRate, uint32_t channels,
                                             int flag) {
    call(data, bytes, flag, channels, sampleRate);
}

void CAudioExternalProcessBuffer::Process(void* data, uint32_t bytes, uint32_t sampleRate, uint32_t channels,
                                          int flag) {
    if (!data || bytes == 0 || sampleRate == 0 || channels == 0) return;
    if (sampleRate != lastRate_ || channels != lastChannels_) {
        destroyConverters();
        lastRate_ = sampleRate;
        lastChannels_ = channels;
        in_->Flush();
        out_->Flush();
    }
    const bool sameFormat = sampleRate == rate_ && channels == channels_;
    const char* feedData = static_cast<const char*>(data);
    uint32_t feedBytes = bytes;
    if (receives(mode_)) {
        if (!sameFormat) {
            if (!toTarget_)
                toTarget_ = ISpeexConvert::Create(static_cast<int>(sampleRate), static_cast<int>(rate_),
                                                  static_cast<int>(channels), static_cast<int>(channels_));
            toTargetOut_.clear();
            if (!toTarget_ || !toTarget_->Process(data, static_cast<int>(bytes), toTargetOut_)) return;
            feedData = toTargetOut_.data();
            feedBytes = static_cast<uint32_t>(toTargetOut_.size());
        }
    } else {
        feedBytes = static_cast<uint32_t>(static_cast<uint64_t>(bytes) * rate_ * channels_ /
                                          (static_cast<uint64_t>(channels) * sampleRate));
        if (scratch_.size() < feedBytes) scratch_.assign(feedBytes, '\0');
        feedData = scratch_.data();
    }
    if (blockSize_ == 0 && feedBytes > 0) {
        blockSize_ = feedBytes;
        in_->Resize(blockSize_);
        if (scratch_.size() < blockSize_) scratch_.assign(blockSize_, '\0');
    }
    if (blockSize_ > 0) feed(feedData, feedBytes, flag);
    if (replaces(mode_)) {
        if (out_->GetUsedSize() >= bytes)
            out_->Read(data, bytes);
        else
            std::memset(data, 0, bytes);
    }
}

void CAudioExternalProcessBuffer::feed(const char* data, uint32_t bytes, int flag) {
    block_.resize(blockSize_);
    while (bytes > 0) {
        const uint32_t n = std::min(bytes, in_->GetFreeSize());
        if (n > 0) in_->Write(data, n);
        data += n;
        bytes -= n;
        if (in_->GetUsedSize() < blockSize_) continue;
        in_->Read(block_.data(), blockSize_);
        call(block_.data(), blockSize_, flag, channels_, rate_);
        if (!replaces(mode_)) continue;
        const char* back = block_.data();
        uint32_t backBytes = blockSize_;
        if (lastRate_ != rate_ || lastChannels_ != channels_) {
            if (!toSource_)
                toSource_ = ISpeexConvert::Create(static_cast<int>(rate_), static_cast<int>(lastRate_),
                                                  static_cast<int>(channels_), static_cast<int>(lastChannels_));
            toSourceOut_.clear();
            if (!toSource_ || !toSource_->Process(block_.data(), static_cast<int>(blockSize_), toSourceOut_)) continue;
            back = toSourceOut_.data();
            backBytes = static_cast<uint32_t>(toSourceOut_.size());
        }
        if (backBytes == 0) continue;
        if (out_->GetFreeSize() < backBytes) out_->Resize(out_->GetUsedSize() + backBytes);
        out_->Write(back, backBytes);
    }
}

// ---- the processor ----

CAudioExternProcessor::CAudioExternProcessor() = default;
CAudioExternProcessor::~CAudioExternProcessor() = default;

bool CAudioExternProcessor::CheckParameter(uint32_t sampleRate, uint32_t channels, AUDIO_EXTERNAL_PROCESS_MODE mode,
                                           uint32_t) {
    const bool rateOk =
        sampleRate == 8000 || sampleRate == 16000 || sampleRate == 32000 || sampleRate == 44100 || sampleRate == 48000;
    return rateOk && (channels == 1 || channels == 2) && static_cast<int>(mode) >= 1 && static_cast<int>(mode) <= 3;
}

bool CAudioExternProcessor::set(Params& p, uint32_t rate, uint32_t channels, AUDIO_EXTERNAL_PROCESS_MODE mode,
                                uint32_t spc, const char* name) {
    if (!CheckParameter(rate, channels, mode, spc)) {
        OutputDebugInfo("CAudioExternProcessor(%u): %s input parameter wrong %d, %d, %d, %d.", LogTag(this), name,
                        static_cast<int>(rate), static_cast<int>(channels), static_cast<int>(mode),
                        static_cast<int>(spc));
        return false;
    }
    CLockGuard g(lock_);
    if (p.rate == rate && p.channels == channels && p.mode == mode && p.samplesPerCall == spc) return true;
    p.rate = rate;
    p.channels = channels;
    p.mode = mode;
    p.samplesPerCall = spc;
    OutputDebugInfo("CAudioExternProcessor(%u): %s input parameter right %d, %d, %d, %d.", LogTag(this), name,
                    static_cast<int>(rate), static_cast<int>(channels), static_cast<int>(mode), static_cast<int>(spc));
    return true;
}

bool CAudioExternProcessor::SetExternCaptureParameter(uint32_t sampleRate, uint32_t channels,
                                                      AUDIO_EXTERNAL_PROCESS_MODE mode, uint32_t samplesPerCall) {
    return set(capture_, sampleRate, channels, mode, samplesPerCall, "SetExternCaptureParameter");
}

bool CAudioExternProcessor::SetExternRenderParameter(uint32_t sampleRate, uint32_t channels,
                                                     AUDIO_EXTERNAL_PROCESS_MODE mode, uint32_t samplesPerCall) {
    return set(render_, sampleRate, channels, mode, samplesPerCall, "SetExternRenderParameter");
}

void CAudioExternProcessor::SetExternProcessor(IExternProcessor* observer) {
    CLockGuard g(lock_);
    if (observer_.load() == observer) return;
    observer_.store(observer);
    // The buffers hold the observer they were made for.
    captureBuffer_.reset();
    renderBuffer_.reset();
    OutputDebugInfo("CAudioExternProcessor(%u): SetExternProcessor %u.", LogTag(this), LogTag(observer));
}

void CAudioExternProcessor::process(Params& p, std::unique_ptr<CAudioExternalProcessBuffer>& buffer, void* data,
                                    uint32_t bytes, uint32_t rate, uint32_t channels, int flag) {
    if (!observer_.load()) return;
    CLockGuard g(lock_);
    IExternProcessor* observer = observer_.load();
    if (!observer) return;
    if (CheckParameter(p.rate, p.channels, p.mode, p.samplesPerCall)) {
        if (!buffer || buffer->IsFormatChange(p.rate, p.channels, p.mode, p.samplesPerCall)) {
            buffer =
                std::make_unique<CAudioExternalProcessBuffer>(p.rate, p.channels, p.samplesPerCall, p.mode, observer);
            if (flag == 0)
                OutputDebugInfo("CAudioExternProcessor(%u): new extern process buffer %d,%d,%d,%d,%d.", LogTag(this),
                                static_cast<int>(p.rate), static_cast<int>(p.channels),
                                static_cast<int>(p.samplesPerCall), static_cast<int>(p.mode),
                                static_cast<int>(LogTag(observer)));
        }
    }
    if (buffer) buffer->Process(data, bytes, rate, channels, flag);
}

void CAudioExternProcessor::ExternCaptureProcess(void* data, uint32_t bytes, uint32_t sampleRate, uint32_t channels) {
    process(capture_, captureBuffer_, data, bytes, sampleRate, channels, 0);
}

void CAudioExternProcessor::ExternRenderProcess(void* data, uint32_t bytes, uint32_t sampleRate, uint32_t channels) {
    process(render_, renderBuffer_, data, bytes, sampleRate, channels, 1);
}

}  // namespace ZQAudio
