#include "media/audio/audio_engine/core/AudioPreview.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "media/audio/audio_engine/base/EngineLog.h"
#include "media/audio/audio_engine/core/AudioCapture.h"
#include "media/audio/audio_engine/core/AudioCore.h"
#include "media/audio/audio_engine/core/AudioEngine.h"
#include "media/audio/audio_engine/core/AudioRender.h"
#include "media/audio/audio_engine/karaoke/VoiceStage.h"
#include "media/audio/audio_engine/core/utility/AudioResamplerEx.h"
#include "media/audio/audio_engine/core/utility/CycBuffer.h"
#include "media/audio/audio_engine/webrtc/system_wrappers/SystemWrappers.h"

namespace audiotest_engine {

// The engine object is a handle on the one shared core: its profile and its
// enabling act on the core, whoever else holds it. Making an engine object
// sets the process's engine log folder, so the folder in force is handed on:
// a meeting's echo-debug recordings and log recorder keep theirs.
IAudioEngine* Open(AudioEngineFeature_t profile) {
    IAudioEngine* e = CreateAudioEngine(nullptr, 0, GetEngineLogPath() ? GetEngineLogPath() : "", nullptr);
    if (!e) return nullptr;
    e->SetAudioProfile(profile);
    e->EnableEngine();
    return e;
}

void Close(IAudioEngine*& e) {
    if (!e) return;
    e->DisableEngine();
    e->Destroy();
    e = nullptr;
}

IAudioRender* CreateRender(IAudioEngine* e) { return e ? e->CreateAudioRender() : nullptr; }
IAudioCapture* CreateCapture(IAudioEngine* e) { return e ? e->CreateAudioCapture() : nullptr; }
void EnableAutoGainControl(IAudioEngine* e, bool on) {
    if (e) e->EnableAutoGainControl(on);
}

}  // namespace audiotest_engine

namespace {
constexpr uint32_t kRingBytes = 352800;  // 2 s of 44.1 kHz stereo
}

CAudioPreview::CAudioPreview()
    : in_(std::make_unique<CCycBuffer>(kRingBytes)),
      out_(std::make_unique<CCycBuffer>(kRingBytes)),
      block_(kBlockBytes / 2),
      voice_(std::make_unique<CVoiceStage>("CAudioPreview", this)) {
    OutputDebugInfo("CAudioPreview(%u): Create.", LogTag(this));
}

CAudioPreview::~CAudioPreview() {
    stop_.store(true);
    if (thread_) {
        while (!exited_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        thread_->Stop();
        thread_.reset();
    }
    if (capture_) capture_->Destroy();
    if (render_) render_->Destroy();
    capture_ = nullptr;
    render_ = nullptr;
    audiotest_engine::Close(engine_);
    IAudioResamplerEx::Destroy(upConv_);
    OutputDebugInfo("CAudioPreview(%u): Destroy.", LogTag(this));
}

bool CAudioPreview::Init() {
    if (!engine_) {
        engine_ = audiotest_engine::Open(kAudioEngineFeatureVOIP);
        if (!engine_) return false;
    }
    if (!render_) render_ = audiotest_engine::CreateRender(engine_);
    if (!capture_) capture_ = audiotest_engine::CreateCapture(engine_);
    stop_.store(false);
    if (!thread_) {
        exited_.store(false);
        thread_.reset(zqwebrtc::ThreadWrapper::CreateThread(&CAudioPreview::ProcessData, this,
                                                            zqwebrtc::kNormalPriority, "ZQ_Aud_Preview"));
        unsigned id = 0;
        if (thread_) thread_->Start(id);
        OutputDebugInfo("Create a Thread name:ZQ_Aud_Preview");
    }
    OutputDebugInfo("CAudioPreview(%u): Init.", LogTag(this));
    return true;
}

bool CAudioPreview::StartPreview() {
    if (!render_ || !capture_) return false;
    render_->Open(44100, 2, 16, 0);
    render_->Start(this);
    render_->SetVolume(50);
    capture_->Open(44100, 2, 16);
    capture_->Start(this);
    OutputDebugInfo("CAudioPreview(%u): StartPreview.", LogTag(this));
    return true;
}

void CAudioPreview::StopPreview() {
    if (capture_) capture_->Stop();
    if (render_) render_->Stop();
    OutputDebugInfo("CAudioPreview(%u): StopPreview.", LogTag(this));
}

// The voice changer and the beautifier exclude each other here: switching
// one on removes the other. The setters take the preview lock, so no block
// is processed by an effect while it is replaced.
void CAudioPreview::SetVoiceEffectOption(int32_t option) {
    CLockGuard g(lock_);
    voice_->SetVeoMode(option);
    if (option != 0) voice_->RemoveBeautifier();
    OutputDebugInfo("CAudioAudioPreview(%u): SetVoiceEffectOption mode = %d", LogTag(this), static_cast<int>(option));
}

void CAudioPreview::SetVoiceBeauify(int32_t option, float pitch, float reverb) {
    CLockGuard g(lock_);
    if (voice_->SetVoiceBeauify(static_cast<VoiceBeautifyOption>(option), pitch, reverb))
        OutputDebugInfo("CAudioAudioPreview(%u): SetVoiceBeauify option = %d, pitch = %f, reverb = %f", LogTag(this),
                        static_cast<int>(option), double(pitch), double(reverb));
}

void CAudioPreview::SetVoiceBeauifyEnable(bool enable) {
    CLockGuard g(lock_);
    if (voice_->SetVoiceBeauifyEnable(enable) && enable) voice_->RemoveVoiceChanger();
    OutputDebugInfo("CAudioAudioPreview(%u): SetVoiceBeautifyEnable: enable = %d", LogTag(this), enable ? 1 : 0);
}

bool CAudioPreview::IsVoiceBeauifyEnabled() {
    CLockGuard g(lock_);
    return voice_->IsVoiceBeauifyEnabled();
}

bool CAudioPreview::HasVoiceChanger() {
    CLockGuard g(lock_);
    return voice_->HasVoiceChanger();
}

void CAudioPreview::GetCaptureAudioData(const zqwebrtc::AudioFrame& f) {
    CLockGuard g(lock_);
    const auto rate = static_cast<unsigned>(f.sample_rate_hz_), ch = static_cast<unsigned>(f.num_channels_);
    if (rate == 0 || ch == 0) return;
    if (!upConv_ || upConv_->IsFormatChange(rate, ch, 44100, 2)) {
        IAudioResamplerEx::Destroy(upConv_);
        const std::string tag = GetPlaceString("GetCaptureAudioData", __FILE__, __LINE__);
        upConv_ = IAudioResamplerEx::Create(rate / 100, rate, ch, 441, 44100, 2, tag.c_str());
    }
    std::vector<int16_t> block(kBlockBytes / 2, 0);
    if (!upConv_ || !upConv_->Convert(f.data_, ch * rate / 100, block.data(), 882))
        OutputDebugInfo("CAudioPreview(%u): rate converter failed in UpSample.", LogTag(this));
    const uint32_t bytes = static_cast<uint32_t>(static_cast<uint64_t>(f.samples_per_channel_) * 44100 * 2 * 2 / rate);
    in_->Write(block.data(), std::min<uint32_t>(bytes, kBlockBytes));
}

bool CAudioPreview::ProcessData(void* self) {
    auto* p = static_cast<CAudioPreview*>(self);
    if (p->stop_.load()) {
        p->exited_.store(true);
        return false;
    }
    {
        CLockGuard g(p->lock_);
        p->exited_.store(false);
        while (p->in_->GetUsedSize() > kBlockBytes && p->out_->GetFreeSize() > kBlockBytes) {
            p->in_->Read(p->block_.data(), kBlockBytes);
            p->Process(p->block_.data());
            p->out_->Write(p->block_.data(), kBlockBytes);
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return true;
}

// A voice changer that gave fewer than its 160 samples, or a beautifier
// fewer than half its 441, has not filled the block yet: the whole block is
// silenced rather than played half old and half new.
void CAudioPreview::Process(int16_t* block) {
    CLockGuard g(lock_);
    const bool changer = voice_->HasVoiceChanger();
    const int produced = voice_->Process(block, 441, 44100, 2);
    if (produced < 0) return;
    if (produced < (changer ? 160 : 221)) std::memset(block, 0, kBlockBytes);
}

bool CAudioPreview::OnRenderAudioData(void* buffer, unsigned bytes, uint8_t, uint16_t) {
    CLockGuard g(lock_);
    if (!buffer || out_->GetUsedSize() <= bytes) return false;
    out_->Read(buffer, bytes);
    return true;
}

void CAudioPreview::OnCaptureAudioData(const void*, uint32_t, uint8_t, VADResultKind, uint32_t) { CLockGuard g(lock_); }
