#include "media/audio/audio_engine/core/AudioSaver.h"

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "media/audio/audio_engine/base/EngineLog.h"
#include "media/audio/audio_engine/core/utility/AudioMixer.h"
#include "media/audio/audio_engine/core/utility/AudioResamplerEx.h"
#include "media/audio/audio_engine/webrtc/system_wrappers/SystemWrappers.h"
#include "media/audio/audiocodec/local/AudioLocalCodec.h"

namespace {
constexpr size_t kEncodeBufferBytes = 10000;
constexpr size_t kQueueThreshold = 4;
constexpr int kIdlePasses = 10;

bool acceptsRecorded(AudioSaverMode m) {
    const auto u = static_cast<uint32_t>(m);
    return u == kAudioSaverCapture || u == kAudioSaverMixed || u == kAudioSaverRawCapture;
}
bool acceptsPlayback(AudioSaverMode m) {
    const auto u = static_cast<uint32_t>(m);
    return u == kAudioSaverPlayback || u == kAudioSaverMixed;
}

void resetFrame(zqwebrtc::AudioFrame& f, int rate, int channels) {
    f.sample_rate_hz_ = rate;
    f.num_channels_ = channels;
    f.samples_per_channel_ = rate / 100;
    std::memset(f.data_, 0, static_cast<size_t>(rate / 100 * channels) * 2);
}
}  // namespace

AudioSaver::AudioSaver(const char* fileName) : fileName_(fileName ? fileName : "") {
    OutputDebugInfo("AudioSaver(%u): Create, fileName: %s.", LogTag(this), fileName_.c_str());
}

AudioSaver::~AudioSaver() {
    stop_.store(true);
    if (thread_) {
        thread_->Stop();
        thread_.reset();
    }
    if (initialised_.load()) FlushMixAndEncode();
    // The encoder is not flushed: what is left in the encode buffer, less
    // than one encoder frame, goes with it.
    CloseFile();
    CloseEncoder();
    if (mixer_) mixer_->Destroy();
    mixer_ = nullptr;
    IAudioResamplerEx::Destroy(playbackConv_);
    IAudioResamplerEx::Destroy(recordedConv_);
    ClearMixedBuffer();
}

bool AudioSaver::Init(AudioSaverMode mode, AudioSaverWfMode fileMode, int encoderType) {
    if (initialised_.load()) {
        OutputDebugInfo("AudioSaver(%u): Init have been initialized.", LogTag(this));
        return true;
    }
    // The file name comes from the application and is used as given.
    file_ = std::fopen(fileName_.c_str(), fileMode != kAudioSaverAppend ? "wb+" : "ab");
    if (!file_) {
        OutputDebugInfo("AudioSaver(%u): Init Open File Failed.", LogTag(this));
        return false;
    }
    encoder_ = AudioLocalCodec::CreateAudioEncoder(encoderType);
    if (!encoder_) {
        CloseFile();
        OutputDebugInfo("AudioSaver(%u): Init Encoder Create Failed.", LogTag(this));
        return false;
    }
    if (!encoder_->Init()) {
        CloseFile();
        CloseEncoder();
        OutputDebugInfo("AudioSaver(%u): Init Encoder Init Failed.", LogTag(this));
        return false;
    }
    const AudioLocalCodec::AudioCodecParameter p = AudioLocalCodec::GetCodecParameter(encoderType);
    rate_ = p.sampleRate;
    channels_ = p.channel;
    blockSize_ = rate_ * channels_ * 20 / 1000;
    mode_ = mode;
    OutputDebugInfo("AudioSaver(%u): set saver mode is %d.", LogTag(this), static_cast<int>(mode));
    encodeBuffer_.assign(kEncodeBufferBytes, '\0');
    buffered_ = 0;
    encoderBytes_ = encoder_->GetEncoderBytes();
    if (encoderBytes_ < blockSize_ || encoderBytes_ > static_cast<int>(kEncodeBufferBytes) - blockSize_) {
        OutputDebugInfo("AudioSaver(%u): Init Encoder Init Failed.", LogTag(this));
        CloseFile();
        CloseEncoder();
        return false;
    }
    stop_.store(false);
    thread_.reset(zqwebrtc::ThreadWrapper::CreateThread(&AudioSaver::ThreadFunc, this, zqwebrtc::kHighestPriority,
                                                        "ZQ_Aud_Saver"));
    unsigned id = 0;
    if (thread_) thread_->Start(id);
    initialised_.store(true);
    OutputDebugInfo("AudioSaver(%u): Create a Thread name:ZQ_Aud_Saver", LogTag(this));
    return true;
}

bool AudioSaver::push(CLock& lock, Queue& queue, const void* samples, int32_t bytes, int32_t rate, int32_t channels) {
    if (!samples || bytes < 0 || rate <= 0 || channels <= 0) return false;
    // A block larger than a frame holds is refused rather than cut.
    if (bytes > zqwebrtc::AudioFrame::kMaxDataSizeSamples * 2 ||
        rate / 100 * channels > zqwebrtc::AudioFrame::kMaxDataSizeSamples)
        return false;
    auto* f = new zqwebrtc::AudioFrame;
    resetFrame(*f, rate, channels);
    std::memcpy(f->data_, samples, static_cast<size_t>(bytes));
    CLockGuard g(lock);
    queue.push_back(f);
    return true;
}

bool AudioSaver::PushRecordedData(const void* samples, int32_t bytes, int32_t sampleRate, int32_t channels) {
    if (!initialised_.load() || paused_.load()) return false;
    if (!acceptsRecorded(mode_)) return true;
    return push(recordedLock_, recorded_, samples, bytes, sampleRate, channels);
}

bool AudioSaver::PushPlayBackData(const void* samples, int32_t bytes, int32_t sampleRate, int32_t channels) {
    if (!initialised_.load()) return false;
    if (!acceptsPlayback(mode_)) return true;
    return push(playbackLock_, playback_, samples, bytes, sampleRate, channels);
}

bool AudioSaver::PushRecordedData(const zqwebrtc::AudioFrame& f) {
    return PushRecordedData(f.data_, static_cast<int32_t>(f.num_channels_ * f.samples_per_channel_ * 2),
                            f.sample_rate_hz_, static_cast<int32_t>(f.num_channels_));
}

bool AudioSaver::PushPlayBackData(const zqwebrtc::AudioFrame& f) {
    return PushPlayBackData(f.data_, static_cast<int32_t>(f.num_channels_ * f.samples_per_channel_ * 2),
                            f.sample_rate_hz_, static_cast<int32_t>(f.num_channels_));
}

bool AudioSaver::PauseSaver(bool pause) {
    paused_.store(pause);
    OutputDebugInfo("AudioSaver(%u)::PauseSaver: %d", LogTag(this), pause ? 1 : 0);
    return true;
}

size_t AudioSaver::length(CLock& lock, const Queue& queue) {
    CLockGuard g(lock);
    return queue.size();
}

bool AudioSaver::ThreadFunc(void* self) {
    auto* s = static_cast<AudioSaver*>(self);
    const bool more = s->DoMixAndEncode();
    if (!more) OutputDebugInfo("AudioSaver(%u): Thread finish.", LogTag(s));
    return more;
}

// One pass of the saver thread.
bool AudioSaver::DoMixAndEncode() {
    if (stop_.load()) return false;
    const size_t recorded = length(recordedLock_, recorded_);
    const size_t playback = length(playbackLock_, playback_);
    if (recorded > kQueueThreshold || playback > kQueueThreshold) {
        MixAndEncodeInner();
        idle_ = 0;
        return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (idle_ >= kIdlePasses) {
        idle_ = 0;
        // Blocks left below the threshold once the devices went quiet are the
        // end of the recording: encode them rather than drop them.
        if (recorded || playback) FlushMixAndEncode();
    } else {
        ++idle_;
    }
    return !stop_.load();
}

void AudioSaver::Resample(CLock& lock, Queue& queue, IAudioResamplerEx*& conv, zqwebrtc::AudioFrame& into,
                          const char* place) {
    zqwebrtc::AudioFrame* taken = nullptr;
    {
        CLockGuard g(lock);
        if (!queue.empty()) {
            taken = queue.front();
            queue.pop_front();
        }
    }
    zqwebrtc::AudioFrame silent;
    if (!taken) resetFrame(silent, rate_, channels_);
    const zqwebrtc::AudioFrame& src = taken ? *taken : silent;
    const auto sr = static_cast<unsigned>(src.sample_rate_hz_), sc = static_cast<unsigned>(src.num_channels_);
    const auto dr = static_cast<unsigned>(rate_), dc = static_cast<unsigned>(channels_);
    if (!conv || conv->IsFormatChange(sr, sc, dr, dc)) {
        IAudioResamplerEx::Destroy(conv);
        const std::string label = GetPlaceString(place, __FILE__, __LINE__);
        conv = IAudioResamplerEx::Create(sr / 100, sr, sc, dr / 100, dr, dc, label.c_str());
    }
    if (!conv || !conv->Convert(src.data_, sc * sr / 100, into.data_, dc * dr / 100))
        OutputDebugInfo("AudioSaver(%u): rate converter failed in %s.", LogTag(this), place);
    delete taken;
}

void AudioSaver::MixRecordAndPlaybackData(zqwebrtc::AudioFrame& playback, const zqwebrtc::AudioFrame& recorded) {
    const int spc = rate_ / 100;
    if (!mixer_ || mixer_->IsFormatChange(spc, channels_)) {
        if (mixer_) mixer_->Destroy();
        mixer_ = CreateAudioBlockMixer(spc, channels_);
    }
    const size_t bytes = static_cast<size_t>(spc * channels_) * 2;
    const std::string a(reinterpret_cast<const char*>(recorded.data_), bytes);
    const std::string b(reinterpret_cast<const char*>(playback.data_), bytes);
    std::string out;
    if (mixer_ && mixer_->Process({&a, &b}, out) && out.size() >= bytes) std::memcpy(playback.data_, out.data(), bytes);
}

void AudioSaver::MixAndEncodeInner() {
    zqwebrtc::AudioFrame play, rec;
    resetFrame(play, rate_, channels_);
    resetFrame(rec, rate_, channels_);
    Resample(playbackLock_, playback_, playbackConv_, play, "ResamplePlayBackData");
    Resample(recordedLock_, recorded_, recordedConv_, rec, "ResampleRecordedData");
    MixRecordAndPlaybackData(play, rec);
    EncodeMixeredData(play);
}

void AudioSaver::EncodeMixeredData(const zqwebrtc::AudioFrame& mixed) {
    if (!encoder_ || buffered_ + static_cast<size_t>(blockSize_) > encodeBuffer_.size()) return;
    std::memcpy(&encodeBuffer_[buffered_], mixed.data_, static_cast<size_t>(blockSize_));
    buffered_ += static_cast<size_t>(blockSize_);
    if (buffered_ >= static_cast<size_t>(encoderBytes_)) encodeFrame();
}

// Exactly one encoder frame from the start of the buffer.
void AudioSaver::encodeFrame() {
    std::string out;
    encoder_->Encode(reinterpret_cast<const uint8_t*>(encodeBuffer_.data()), encoderBytes_, out);
    if (!out.empty() && file_) {
        if (std::fwrite(out.data(), 1, out.size(), file_) != out.size())
            OutputDebugInfo("AudioSaver(%u): EncodeMixeredData: Write Encoded Data Failed.", LogTag(this));
        std::fflush(file_);
    }
    std::memmove(&encodeBuffer_[0], &encodeBuffer_[static_cast<size_t>(encoderBytes_)],
                 buffered_ - static_cast<size_t>(encoderBytes_));
    buffered_ -= static_cast<size_t>(encoderBytes_);
}

void AudioSaver::FlushMixAndEncode() {
    while (length(recordedLock_, recorded_) > 0 || length(playbackLock_, playback_) > 0) MixAndEncodeInner();
}

void AudioSaver::ClearAudioFrames(CLock& lock, Queue& queue) {
    CLockGuard g(lock);
    for (auto* f : queue) delete f;
    queue.clear();
}

void AudioSaver::ClearMixedBuffer() {
    ClearAudioFrames(recordedLock_, recorded_);
    ClearAudioFrames(playbackLock_, playback_);
}

void AudioSaver::CloseFile() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

void AudioSaver::CloseEncoder() {
    if (encoder_) encoder_->Destroy();
    encoder_ = nullptr;
}
