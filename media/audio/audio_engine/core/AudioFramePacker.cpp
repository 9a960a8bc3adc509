#include "media/audio/audio_engine/core/AudioFramePacker.h"

#include <algorithm>
#include <cstring>

#include "media/audio/audio_engine/base/EngineLog.h"
#include "media/audio/audio_engine/core/AudioCapture.h"
#include "media/audio/audio_engine/core/AudioCore.h"
#include "media/audio/audiocodec/processor/AudioProcessor.h"
#include "media/audio/audio_engine/core/AudioPushBlockList.h"
#include "media/audio/audio_engine/core/utility/Preamp.h"

namespace {
// The formats the encoders here take at most: AAC's eight channels, and
// 8 to 96 kHz.
constexpr int32_t kMaxPackerChannels = 8;
constexpr int32_t kMinPackerRate = 8000;
constexpr int32_t kMaxPackerRate = 96000;
}  // namespace

// ------------------------------------------------------------ blocks

CAudioBlock::CAudioBlock(const void* data, uint32_t size, uint32_t timestamp, uint8_t ssrc, VADResultKind vad) {
    Update(data, size, timestamp, ssrc, vad);
}

void CAudioBlock::Update(const void* data, uint32_t size, uint32_t timestamp, uint8_t ssrc, VADResultKind vad) {
    if (data_.size() != size) data_.resize(size);
    if (size > 0 && data) std::memcpy(data_.data(), data, size);
    timestamp_ = timestamp;
    ssrc_ = ssrc;
    vad_ = vad;
}

void CAudioBlock::Pop(uint32_t n) {
    if (n >= data_.size()) {
        std::vector<uint8_t>().swap(data_);
        return;
    }
    data_.erase(data_.begin(), data_.begin() + n);
}

void CAudioBlockList::Push(const void* data, uint32_t size, uint32_t timestamp, uint8_t ssrc, VADResultKind vad) {
    CLockGuard g(lock_);
    CAudioBlock* b;
    if (!free_.empty()) {
        b = free_.front();
        free_.pop_front();
        b->Update(data, size, timestamp, ssrc, vad);
    } else {
        b = new CAudioBlock(data, size, timestamp, ssrc, vad);
    }
    fifo_.push_back(b);
}

CAudioBlock* CAudioBlockList::Pop() {
    CLockGuard g(lock_);
    if (fifo_.empty()) return nullptr;
    CAudioBlock* b = fifo_.front();
    fifo_.pop_front();
    return b;
}

void CAudioBlockList::free(CAudioBlock* block) {
    if (!block) return;
    CLockGuard g(lock_);
    free_.push_back(block);
}

void CAudioBlockList::Clear() {
    CLockGuard g(lock_);
    for (CAudioBlock* b : fifo_) delete b;
    for (CAudioBlock* b : free_) delete b;
    fifo_.clear();
    free_.clear();
}

bool CAudioBlockList::Empty() {
    CLockGuard g(lock_);
    return fifo_.empty();
}

size_t CAudioBlockList::Size() {
    CLockGuard g(lock_);
    return fifo_.size();
}

// ------------------------------------------------------------ packer

std::atomic<int> CAudioFramePacker::m_packingCount{0};

IAudioFramePacker* IAudioFramePacker::Create() { return new CAudioFramePacker(); }

CAudioFramePacker::CAudioFramePacker() : preamp_(std::make_unique<CPreamp>()) {
    OutputDebugInfo("CAudioFramePacker(%u): Construct.", LogTag(this));
}

CAudioFramePacker::~CAudioFramePacker() {
    Uninit();
    blocks_.Clear();
    OutputDebugInfo("CAudioFramePacker(%u): Deconstruct.", LogTag(this));
}

void CAudioFramePacker::ResetCount() {
    const int n = m_packingCount.exchange(0);
    if (n != 0) OutputDebugInfo("CAudioFramePacker: Warning packingCount=%d.", n);
}

void CAudioFramePacker::ResetCounter() {
    statFrames_ = statEncoded_ = statPeak_ = 0;
    std::fill(std::begin(statVad_), std::end(statVad_), 0u);
    statMaxDelay_ = 0;
}

uint32_t CAudioFramePacker::QuickCalculateEnergy(const int16_t* samples, uint32_t count) {
    if (count == 0 || !samples) return 0xFFFFFFFFu;
    uint32_t peak = 0;
    for (uint32_t i = 0; i < count; i += 5) peak = std::max(peak, static_cast<uint32_t>(std::abs(int{samples[i]})));
    return peak;
}

bool CAudioFramePacker::CreatePackerEncoder(int codecId, int bitrate, int sampleRate, int channels, int profile) {
    codecId_ = codecId;
    AudioStreamFormat coded = FormatFromRawCodecId(codecId);
    const char* failLog = "CAudioFramePacker(%u): Create encoder failed, %u";
    if (codecId == 55) {
        coded.sampleRate = sampleRate;
        coded.channel = channels;
        coded.bitRate = bitrate;
        int frame = 1024;
        if (profile == 2) {
            frame = 1024;
        } else if (profile == 5 || profile == 29) {
            frame = 2048;
        } else {
            OutputDebugInfo("CAudioFramePacker(%u): error, profile %d is not supported when aac universal.",
                            LogTag(this), profile);
            profile = 2;
        }
        coded.profile = profile;
        coded.frameSize = frame;
        failLog = "CAudioFramePacker(%u): Create aac universal encoder failed, %u";
    } else if (codecId == 52 || codecId == 54) {
        coded.sampleRate = sampleRate;
        coded.channel = channels;
        coded.bitRate = bitrate;
        coded.frameSize = sampleRate / 1000 * 20;
        failLog = "CAudioFramePacker(%u): Create opus encoder failed, %u";
    }
    // The caller's rate and channel count reach here from the remote
    // configuration's codec presets: a format no encoder here takes (beyond
    // eight channels or outside 8 to 96 kHz) is refused before the frame size
    // is derived from it, where its product would not even fit.
    if (coded.channel < 1 || coded.channel > kMaxPackerChannels || coded.sampleRate < kMinPackerRate ||
        coded.sampleRate > kMaxPackerRate) {
        OutputDebugInfo("CAudioFramePacker(%u): no encoder takes %d Hz with %d channels.", LogTag(this),
                        static_cast<int>(coded.sampleRate), static_cast<int>(coded.channel));
        return false;
    }
    AudioStreamFormat pcm = FormatFromRawCodecId(-1);
    pcm.sampleRate = coded.sampleRate;
    pcm.channel = coded.channel;
    sampleRate_ = static_cast<uint32_t>(coded.sampleRate);
    channels_ = static_cast<uint32_t>(coded.channel);
    if (codecId == 55 || codecId == 52 || codecId == 54) bitrate_ = static_cast<uint32_t>(bitrate);
    pcmFrameSize_ = static_cast<uint32_t>(coded.channel * coded.frameSize * 2);
    // A start without a notify leaves its encoder behind for the next start.
    AudioProcessor::Release(encoder_);
    const int rc = AudioProcessor::Create(pcm, coded, encoder_);
    if (rc != 0 || !encoder_) {
        OutputDebugInfo(failLog, LogTag(this), static_cast<unsigned>(rc));
        AudioProcessor::Release(encoder_);
        return false;
    }
    return true;
}

bool CAudioFramePacker::Start(IAudioFramePackerNotify* notify, int codecId, int bitrate, int sampleRate, int channels,
                              int profile) {
    if (notify_.load()) return false;
    if (!event_) event_.reset(zqwebrtc::EventWrapper::Create());
    ssrc_ = static_cast<uint8_t>(ssrc_ + 1);
    ResetCounter();
    statStart_ = 0;
    // Without an encoder the packer has nothing to do with its blocks: the
    // start fails and the caller learns it.
    if (!CreatePackerEncoder(codecId, bitrate, sampleRate, channels, profile) || pcmFrameSize_ == 0) {
        AudioProcessor::Release(encoder_);
        return false;
    }
    notify_ = notify;
    if (!thread_) {
        quit_ = false;
        exited_ = false;
        thread_.reset(zqwebrtc::ThreadWrapper::CreateThread(&CAudioFramePacker::threadFunc, this,
                                                            zqwebrtc::kRealtimePriority, "ZQ_Aud_FramePac"));
        unsigned id = 0;
        thread_->Start(id);
        OutputDebugInfo("CAudioFramePacker(%u): Create a Thread name:ZQ_Aud_FramePac", LogTag(this));
    }
    preamp_->SetEnable(true);
    OutputDebugInfo("CAudioFramePacker(%u): Start ssrc=%d, codecId=%d(%s), fs=%d, ch=%d, bitrate=%d, delay=%d.",
                    LogTag(this), static_cast<int>(ssrc_.load()), codecId, StringFromRawCodecId(codecId),
                    static_cast<int>(sampleRate_), static_cast<int>(channels_), static_cast<int>(bitrate_),
                    encoder_ ? encoder_->CodecDelay() : -1);
    return true;
}

bool CAudioFramePacker::SetVolume(uint32_t volume) {
    volumeScale_ = static_cast<float>(volume / 100.0);
    OutputDebugInfo("CAudioFramePacker(%u): set volume %d", LogTag(this), static_cast<int>(volume));
    return true;
}

void CAudioFramePacker::OpenCapture() {
    if (capture_) return;
    capture_ = CAudioCore::Instance()->CreateAudioCapture();
    capture_->Open(sampleRate_, channels_, 16);
    capture_->Start(this);
    ++m_packingCount;
    OutputDebugInfo("CAudioFramePacker(%u): open capture.", LogTag(this));
}

void CAudioFramePacker::CloseCapture() {
    if (!capture_) return;
    delete capture_;
    capture_ = nullptr;
    --m_packingCount;
}

void CAudioFramePacker::Stop() {
    Uninit();
    OutputDebugInfo("CAudioFramePacker(%u): Stop, packCnt=%d.", LogTag(this), m_packingCount.load());
}

void CAudioFramePacker::EnableVad(bool enable) {
    if (vadOn_.exchange(enable) == enable) return;
    OutputDebugInfo("CAudioFramePacker(%u): enable vad %d.", LogTag(this), enable ? 1 : 0);
}

void CAudioFramePacker::Uninit() {
    if (capture_) {
        capture_->Stop();
        delete capture_;
        capture_ = nullptr;
        --m_packingCount;
    }
    if (thread_) {
        quit_ = true;
        if (event_) event_->Set();
        // Stop joins the thread (and returns at once for one that never ran),
        // so this cannot wait for an exit flag that nobody will set.
        thread_->Stop();
        thread_.reset();
    }
    event_.reset();
    notify_ = nullptr;
    accumulation_.clear();
    lastVad_ = kVadPassive;
    AudioProcessor::Release(encoder_);
    preamp_->SetEnable(false);
    pushScratch_.clear();
    pushList_.reset();
}

void CAudioFramePacker::OnCaptureAudioData(const void* data, uint32_t bytes, uint8_t, VADResultKind vad,
                                           uint32_t timestamp) {
    deliver(data, bytes, timestamp, vad);
}

void CAudioFramePacker::PushPcmData(const char* data, uint32_t bytes, uint32_t timestamp, VADResultKind vad) {
    deliver(data, bytes, timestamp, vad);
}

bool CAudioFramePacker::OnCaptureVolumeVisual(const uint32_t& level) {
    if (IAudioFramePackerNotify* n = notify_.load()) n->OnAudioCaptureVolume(level);
    return true;
}

void CAudioFramePacker::deliver(const void* data, uint32_t bytes, uint32_t timestamp, VADResultKind vad) {
    if (!notify_.load() || pcmFrameSize_ == 0 || !data) return;
    if (vadOn_ && vad == kVadActive && lastVad_ == kVadPassive) {
        ssrc_ = static_cast<uint8_t>(ssrc_ + 1);
        accumulation_.clear();
        blocks_.Clear();
    }
    accumulation_.append(static_cast<const char*>(data), bytes);
    if (accumulation_.size() < pcmFrameSize_) {
        lastVad_ = vad;
        return;
    }
    // One block per delivery: capture delivers 10 ms, shorter than any codec
    // frame, so whatever is left over waits for the next delivery.
    blocks_.Push(accumulation_.data(), pcmFrameSize_, timestamp, ssrc_.load(), vad);
    accumulation_.erase(0, pcmFrameSize_);
    if (event_) event_->Set();
    lastVad_ = vad;
}

void CAudioFramePacker::PushPcmData(uint32_t sourceId, const char* data, uint32_t bytes, uint32_t sampleRate,
                                    uint32_t channels, uint32_t timestamp) {
    if (!notify_.load() || pcmFrameSize_ == 0 || !data || sampleRate == 0 || channels == 0) return;
    if (!pushList_) pushList_ = std::make_unique<CAudioPushBlockList>(sampleRate_, channels_, pcmFrameSize_);
    pushList_->PushPcm(sourceId, data, bytes, sampleRate, channels, timestamp);
    const uint32_t duration =
        static_cast<uint32_t>(static_cast<double>(pcmFrameSize_) * 1000 * 0.5 / sampleRate_ / channels_);
    if (duration == 0) return;
    const size_t threshold = static_cast<size_t>(600.0 / duration + 0.5);
    if (pushList_->MaxFrameSize() <= threshold) return;
    if (pushScratch_.size() != pcmFrameSize_) pushScratch_.assign(pcmFrameSize_, 0);
    while (pushList_->MaxFrameSize() > threshold) {
        uint32_t ts = 0;
        if (!pushList_->Get(pushScratch_.data(), pcmFrameSize_, sampleRate_, channels_, ts)) break;
        if (ts < lastPushTs_)
            OutputDebugInfo("____ m_lastTickcount %d > ts %d", static_cast<int>(lastPushTs_), static_cast<int>(ts));
        lastPushTs_ = ts;
        blocks_.Push(pushScratch_.data(), pcmFrameSize_, ts, ssrc_.load(), kVadActive);
    }
    if (event_) event_->Set();
}

bool CAudioFramePacker::threadFunc(void* obj) { return static_cast<CAudioFramePacker*>(obj)->encodeLoop(); }

bool CAudioFramePacker::encodeLoop() {
    if (quit_) {
        exited_ = true;
        return false;
    }
    event_->Wait(10000);
    while (CAudioBlock* b = blocks_.Pop()) {
        encodeBlock(b);
        blocks_.free(b);
        if (quit_) {
            OutputDebugInfo("CAudioFramePacker(%u): m_quitThread is true, break it. m_audioBlockList size: %u",
                            LogTag(this), static_cast<unsigned>(blocks_.Size()));
            blocks_.Clear();
            exited_ = true;
            return false;
        }
    }
    if (quit_) {
        exited_ = true;
        return false;
    }
    return true;
}

void CAudioFramePacker::encodeBlock(CAudioBlock* b) {
    IAudioFramePackerNotify* notify = notify_.load();
    if (!encoder_ || !notify) return;
    const uint8_t* pcm = b->GetMem();
    int inLen = static_cast<int>(pcmFrameSize_);
    const float scale = volumeScale_.load();
    if (scale != 1.0f) {
        // The packer's own volume applies to what it encodes.
        scaled_.assign(reinterpret_cast<const int16_t*>(pcm), reinterpret_cast<const int16_t*>(pcm) + inLen / 2);
        preamp_->SetScale(scale);
        preamp_->Process(scaled_.data(), static_cast<int>(scaled_.size()));
        pcm = reinterpret_cast<const uint8_t*>(scaled_.data());
    }
    int outLen = static_cast<int>(kEncodeBufferBytes);
    const int delay = encoder_->CodecDelay();
    encoder_->ProcessData(pcm, inLen, encoded_, outLen, 0, 0);
    if (outLen < 0 || outLen > static_cast<int>(kEncodeBufferBytes)) outLen = 0;
    const uint32_t samples = static_cast<uint32_t>(std::max(inLen, 0)) / 2;
    const uint32_t peak = QuickCalculateEnergy(reinterpret_cast<const int16_t*>(pcm), samples);
    const uint32_t tick = GetExactTickCount();
    if (statStart_ == 0) statStart_ = tick;
    const int32_t lateness = static_cast<int32_t>(tick - b->GetTimeStamp());
    uint32_t ts = b->GetTimeStamp();
    if (delay > 0 && static_cast<uint32_t>(delay) <= ts) ts -= static_cast<uint32_t>(delay);
    notify->OnPackAudioFrame(encoded_, static_cast<uint32_t>(outLen), b->GetVadResultKind(), ts, b->GetSSRC());
    ++statFrames_;
    const int v = static_cast<int>(b->GetVadResultKind());
    if (v >= 0 && v < 4) ++statVad_[v];
    ++statEncoded_;
    statPeak_ = std::max(statPeak_, peak);
    statMaxDelay_ = std::max(statMaxDelay_, lateness);
    if (tick - statStart_ > 2000) {
        OutputDebugInfo(
            "CAudioFramePacker(%u): capture_time=%u, ssrc=%d, log_cnt=%d, max_eng=%d, active_cnt=%d, passive_cnt=%d, "
            "active_fade_cnt=%d, unknown_cnt=%d, encoded_cnt=%d, maxDeltaTick=%d, codecId=%s",
            LogTag(this), ts, static_cast<int>(b->GetSSRC()), static_cast<int>(statFrames_),
            static_cast<int>(statPeak_), static_cast<int>(statVad_[0]), static_cast<int>(statVad_[1]),
            static_cast<int>(statVad_[3]), static_cast<int>(statVad_[2]), static_cast<int>(statEncoded_), statMaxDelay_,
            StringFromRawCodecId(codecId_));
        ResetCounter();
        statStart_ = tick;
    }
}
