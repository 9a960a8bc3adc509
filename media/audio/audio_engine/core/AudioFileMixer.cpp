#include "media/audio/audio_engine/core/AudioFileMixer.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "media/audio/audio_engine/base/AudioFrame.h"
#include "media/audio/audio_engine/base/EngineLog.h"
#include "media/audio/audio_engine/core/FileMixerPoint.h"
#include "media/audio/audio_engine/core/utility/AudioMixer.h"
#include "media/audio/audio_engine/core/utility/CycBuffer.h"
#include "media/audio/audio_engine/webrtc/system_wrappers/SystemWrappers.h"
#include "media/audio/audiocodec/local/AudioLocalCodec.h"

namespace {
constexpr size_t kEncoderInputBytes = 16384;
}

IFileMixer* IFileMixer::Create() { return new AudioFileMixer; }

AudioFileMixer::AudioFileMixer() : encoderInput_(kEncoderInputBytes, '\0') {}

AudioFileMixer::~AudioFileMixer() {
    Stop();
    CLockGuard g(listLock_);
    points_.clear();
}

IFileMixerPoint* AudioFileMixer::CreateMixerPoint() { return new CFileMixerPoint(this); }

void AudioFileMixer::AddMixerPoint(CFileMixerPoint* p) {
    CLockGuard g(listLock_);
    points_.push_back(p);
}

void AudioFileMixer::RemoveMixerPoint(CFileMixerPoint* p) {
    CLockGuard g(listLock_);
    auto it = std::find(points_.begin(), points_.end(), p);
    if (it != points_.end()) points_.erase(it);
}

int AudioFileMixer::GetMixerPointSize() {
    CLockGuard g(listLock_);
    return static_cast<int>(points_.size());
}

uint32_t AudioFileMixer::GetMixerTime() {
    CLockGuard g(listLock_);
    uint32_t shortest = 0;
    bool first = true;
    for (CFileMixerPoint* p : points_) {
        const uint32_t t = p->GetFileTimeMs();
        shortest = first ? t : std::min(shortest, t);
        first = false;
    }
    mixTime_ = shortest;
    return shortest;
}

bool AudioFileMixer::Start(const char* path) {
    const int count = GetMixerPointSize();
    OutputDebugInfo("AudioFileMixer(%u): outputFileName: %s ,m_mixerPoints.size(): %d", LogTag(this), path ? path : "",
                    count);
    if (count == 0) return false;
    if (!output_) {
        // The output path comes from the application and is used as given.
        output_ = path ? std::fopen(path, "wb") : nullptr;
        if (!output_) {
            OutputDebugInfo("AudioFileMixer(%u): open output file %s failed.", LogTag(this), path ? path : "");
            return false;
        }
    }
    GetMixerTime();
    if (!encoder_) {
        const AudioLocalCodec::AudioCodecParameter p = AudioLocalCodec::GetCodecParameter(encoderType_);
        rate_ = p.sampleRate;
        channels_ = p.channel;
        encoder_ = AudioLocalCodec::CreateAudioEncoder(encoderType_);
        encoder_->Init();
    }
    if (!mixer_) mixer_ = std::make_unique<CAudioMixer>(rate_, rate_ / 100, channels_);
    if (!queue_) queue_ = std::make_unique<CCycBuffer>(static_cast<uint32_t>(2 * channels_ * (rate_ / 1000) * 10000));
    if (!dataEvent_) dataEvent_.reset(zqwebrtc::EventWrapper::Create());
    encodedTime_ = 0;
    lastPercent_ = 0;
    finished_ = false;
    tailWritten_ = false;
    startTick_ = GetExactTickCount();
    unsigned id = 0;
    if (!mixThread_) {
        mixStop_ = false;
        mixExited_ = false;
        mixThread_.reset(zqwebrtc::ThreadWrapper::CreateThread(&AudioFileMixer::MixThreadFunc, this,
                                                               zqwebrtc::kRealtimePriority, "ZQ_Aud_Effect"));
        mixStartTick_ = GetExactTickCount();
        if (mixThread_) mixThread_->Start(id);
        OutputDebugInfo("AudioFileMixer(%u): Create a Thread name:ZQ_Aud_Effect", LogTag(this));
    }
    if (!encodeThread_) {
        encodeStop_ = false;
        encodeExited_ = false;
        encodeThread_.reset(zqwebrtc::ThreadWrapper::CreateThread(&AudioFileMixer::EncodeThreadFunc, this,
                                                                  zqwebrtc::kRealtimePriority, "ZQ_Aud_FileMix"));
        encodeStartTick_ = GetExactTickCount();
        if (encodeThread_) encodeThread_->Start(id);
        OutputDebugInfo("AudioFileMixer(%u): Create a Thread name:ZQ_Aud_FileMix", LogTag(this));
    }
    OutputDebugInfo("AudioFileMixer(%u): Start points_size = %d, mix_time = %d.", LogTag(this), count,
                    static_cast<int>(mixTime_.load()));
    return true;
}

bool AudioFileMixer::MixThreadFunc(void* self) {
    auto* m = static_cast<AudioFileMixer*>(self);
    if (!m->mixStop_.load() && m->mixOnce()) return true;
    m->mixExited_ = true;
    OutputDebugInfo("AudioFileMixer(%u): effect Process thread take %d ms.", LogTag(m),
                    static_cast<int>(GetExactTickCount() - m->mixStartTick_));
    return false;
}

// One 10 ms mix; false when the mixing thread is done.
bool AudioFileMixer::mixOnce() {
    zqwebrtc::AudioFrame mixed;
    bool got = false;
    // The list is walked without its lock: points are added before Start and
    // removed after Stop, never while this thread runs.
    for (CFileMixerPoint* p : points_) {
        zqwebrtc::AudioFrame* f = mixer_->NewMixFrame();
        const int n = p->GetPcmData(f->data_, static_cast<int>(f->samples_per_channel_), f->sample_rate_hz_,
                                    static_cast<int>(f->num_channels_));
        if (n != static_cast<int>(f->samples_per_channel_ * f->num_channels_)) {
            mixer_->DeleteMixFrame(f);
            finished_ = true;
        }
    }
    if (!finished_) got = mixer_->GetMixedFrame(&mixed);
    mixer_->Clear();
    if (finished_ || !got) {
        finished_ = true;
        dataEvent_->Set();
        if (IFileMixerNotify* n = notify_.load()) {
            n->OnFinishMixer();
            OutputDebugInfo("AudioFileMixer(%u): mix file take time %d.", LogTag(this),
                            static_cast<int>(GetExactTickCount() - startTick_));
        }
        mixStop_ = true;
        return false;
    }
    const uint32_t bytes = static_cast<uint32_t>(rate_ * channels_ * 2 / 100);
    while (queue_->Write(mixed.data_, bytes) == 0) {
        OutputDebugInfo("AudioFileMixer(%u): Warning, buffer write %d size failed, writen %d.........", LogTag(this),
                        static_cast<int>(bytes), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (mixStop_.load()) return false;
    }
    if (queue_->GetUsedSize() >= static_cast<uint32_t>(encoder_->GetEncoderBytes())) dataEvent_->Set();
    return true;
}

bool AudioFileMixer::EncodeThreadFunc(void* self) {
    auto* m = static_cast<AudioFileMixer*>(self);
    if (!m->encodeStop_.load() && m->encodeOnce()) return true;
    m->encodeExited_ = true;
    OutputDebugInfo("AudioFileMixer(%u): encode Process thread take %d ms.", LogTag(m),
                    static_cast<int>(GetExactTickCount() - m->encodeStartTick_));
    return false;
}

void AudioFileMixer::encodeFrame(uint32_t frameBytes) {
    std::string out;
    encoder_->Encode(reinterpret_cast<const uint8_t*>(encoderInput_.data()), static_cast<int>(frameBytes), out);
    if (!output_ || out.empty()) return;
    std::fwrite(out.data(), 1, out.size(), output_);
    std::fflush(output_);
    encodedTime_ += static_cast<uint32_t>(static_cast<uint64_t>(frameBytes) * 1000 / 2 / channels_ / rate_);
    IFileMixerNotify* n = notify_.load();
    const uint32_t mixTime = mixTime_.load();
    if (!n || mixTime == 0) return;
    const uint32_t percent = static_cast<uint32_t>(static_cast<uint64_t>(encodedTime_.load()) * 100 / mixTime);
    if (percent == lastPercent_.exchange(percent)) return;
    n->OnFileMixerState(encodedTime_.load(), mixTime);
}

bool AudioFileMixer::encodeOnce() {
    dataEvent_->Wait(100000);
    // A pass encodes every whole frame queued, a stop that comes meanwhile
    // included: the thread looks at its stop flag only between passes, so a
    // stop (which wakes it) still gets what was mixed into the file. The
    // file ends with the last whole frame; a final part of a frame is not
    // encoded.
    const auto frameBytes = static_cast<uint32_t>(encoder_->GetEncoderBytes());
    // Read before the queue: once the mix is over nothing more is queued, so
    // this pass takes the mix to its end.
    const bool mixOver = finished_.load();
    while (queue_->GetUsedSize() >= frameBytes) {
        queue_->Read(encoderInput_.data(), frameBytes);
        encodeFrame(frameBytes);
    }
    if (mixOver) tailWritten_ = true;
    return true;
}

void AudioFileMixer::Stop() {
    OutputDebugInfo("AudioFileMixer(%u): Stop...", LogTag(this));
    if (encodeThread_) {
        // Once the mix is over (OnFinishMixer has come) a pass that began
        // after its end runs before the encoder is told to stop: a thread
        // that had not started a pass yet, or had ended one before the last
        // blocks came, would otherwise see the stop first and leave the
        // queued end of the mix out of the file, as a caller that stops on
        // completion does.
        while (finished_.load() && !tailWritten_.load() && !encodeExited_.load()) {
            if (dataEvent_) dataEvent_->Set();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        encodeStop_ = true;
        while (!encodeExited_.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (dataEvent_) dataEvent_->Set();
        }
        encodeThread_->Stop();
        encodeThread_.reset();
    }
    if (mixThread_) {
        mixStop_ = true;
        while (!mixExited_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        mixThread_->Stop();
        mixThread_.reset();
    }
    dataEvent_.reset();
    if (output_) std::fclose(output_);
    output_ = nullptr;
    if (encoder_) encoder_->Destroy();
    encoder_ = nullptr;
    mixer_.reset();
    queue_.reset();
}
