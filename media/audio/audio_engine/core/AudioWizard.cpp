#include <cstring>

#include "media/audio/audio_engine/base/EngineLog.h"
#include "media/audio/audio_engine/core/AudioCapture.h"
#include "media/audio/audio_engine/core/AudioPreview.h"
#include "media/audio/audio_engine/core/AudioRender.h"
#include "media/audio/tools/file_player/IAudioFilePlayer.h"

CAudioWizard::~CAudioWizard() = default;

bool CAudioWizard::Init() {
    if (!engine_) {
        engine_ = audiotest_engine::Open(kAudioEngineFeatureLiveBroadcast);
        if (!engine_) return false;
    }
    if (!render_) render_ = audiotest_engine::CreateRender(engine_);
    if (!capture_) capture_ = audiotest_engine::CreateCapture(engine_);
    InitBufferSetting();
    return true;
}

void CAudioWizard::InitBufferSetting() {
    CLockGuard g(lock_);
    slots_.assign(kSlots, std::vector<uint8_t>(kSlotBytes, 0));
    write_ = read_ = pending_ = 0;
}

void CAudioWizard::FreeBuffer() {
    CLockGuard g(lock_);
    slots_.clear();
    write_ = read_ = pending_ = 0;
}

void CAudioWizard::Uninit() {
    StopSpeakerWizard();
    if (capture_) capture_->Destroy();
    if (render_) render_->Destroy();
    capture_ = nullptr;
    render_ = nullptr;
    audiotest_engine::Close(engine_);
    FreeBuffer();
}

bool CAudioWizard::StartSpeakerWizard(const char* path) {
    if (!player_) player_ = IAudioFilePlayer::Create();
    if (!path || !player_) return true;
    if (player_->Open(path) != 0) return false;
    player_->SetPlayerVolume(100);
    player_->Play();
    return true;
}

void CAudioWizard::StopSpeakerWizard() {
    if (!player_) return;
    player_->Stop();
    player_->Destroy();
    player_ = nullptr;
}

bool CAudioWizard::StartMicrophoneWizard() {
    if (!render_ || !capture_) return false;
    render_->Open(44100, 2, 16, 0);
    render_->Start(this);
    audiotest_engine::EnableAutoGainControl(engine_, true);
    capture_->Open(44100, 2, 16);
    capture_->Start(this);
    return true;
}

void CAudioWizard::StopMicrophoneWizard() {
    if (capture_) capture_->Stop();
    if (render_) render_->Stop();
}

int CAudioWizard::Pending() {
    CLockGuard g(lock_);
    return pending_;
}

void CAudioWizard::OnCaptureAudioData(const void* data, uint32_t bytes, uint8_t, VADResultKind, uint32_t) {
    CLockGuard g(lock_);
    // A block longer than a slot is refused rather than copied past it.
    if (slots_.empty() || !data || bytes > kSlotBytes) return;
    if (pending_ == 0) read_ = write_;
    const int i = write_;
    // No overrun test: while the render stalls, unread slots are taken over
    // by newer blocks and the count goes on growing, so the render drains
    // every block it was owed from the ring as it stands.
    ++pending_;
    write_ = (write_ + 1) % kSlots;
    std::memcpy(slots_[static_cast<size_t>(i)].data(), data, bytes);
}

bool CAudioWizard::OnRenderAudioData(void* buffer, unsigned bytes, uint8_t, uint16_t) {
    CLockGuard g(lock_);
    if (!buffer) return true;
    if (pending_ <= 0 || slots_.empty()) {
        std::memset(buffer, 0, bytes);
        return true;
    }
    const unsigned n = std::min<unsigned>(bytes, kSlotBytes);
    std::memcpy(buffer, slots_[static_cast<size_t>(read_)].data(), n);
    if (n < bytes) std::memset(static_cast<uint8_t*>(buffer) + n, 0, bytes - n);
    read_ = (read_ + 1) % kSlots;
    --pending_;
    return true;
}
