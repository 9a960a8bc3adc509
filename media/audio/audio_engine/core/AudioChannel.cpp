#include "media/audio/audio_engine/core/AudioChannel.h"

#include "media/audio/audio_engine/base/EngineLog.h"
#include "media/audio/audio_engine/core/AudioFramePacker.h"
#include "media/audio/audio_engine/core/AudioFramePlayer.h"

IAudioChannel* IAudioChannel::Create() { return new CAudioChannel(); }

CAudioChannel::~CAudioChannel() {
    // The packer goes without a stop of its own: the channel's end is no
    // StopPacker call and logs none.
    CAudioFramePacker* packer;
    {
        CLockGuard g(packerLock_);
        packer = packer_;
        packer_ = nullptr;
    }
    delete packer;
    CLockGuard g(playerLock_);
    for (auto& [id, p] : players_) delete p;
    players_.clear();
}

void CAudioChannel::Destroy() {
    OutputDebugInfo("CAudioChannel(%u): Destroy...", LogTag(this));
    delete this;
}

bool CAudioChannel::StartPacker(IAudioFramePackerNotify* notify, int codecId, int bitrate, int samplesPerSec,
                                int channels, int profile) {
    OutputDebugInfo("CAudioChannel(%u): StartPacker, codecId: %d, bitrate: %d, samplesPerSec: %d, channels: %d",
                    LogTag(this), codecId, bitrate, samplesPerSec, channels);
    CLockGuard g(packerLock_);
    if (packer_) return false;
    packer_ = new CAudioFramePacker();
    packer_->EnableVad(vad_);
    return packer_->Start(notify, codecId, bitrate, samplesPerSec, channels, profile);
}

bool CAudioChannel::OpenCapture() {
    OutputDebugInfo("CAudioChannel(%u): OpenCapture...", LogTag(this));
    CLockGuard g(packerLock_);
    if (!packer_) {
        OutputDebugInfo("CAudioChannel(%u): open capture failed.", LogTag(this));
        return false;
    }
    packer_->OpenCapture();
    return true;
}

bool CAudioChannel::CloseCapture() {
    OutputDebugInfo("CAudioChannel(%u): CloseCapture...", LogTag(this));
    CLockGuard g(packerLock_);
    if (!packer_) {
        OutputDebugInfo("CAudioChannel(%u): close capture failed.", LogTag(this));
        return false;
    }
    packer_->CloseCapture();
    return true;
}

void CAudioChannel::StopPacker() {
    OutputDebugInfo("CAudioChannel(%u): StopPacker...", LogTag(this));
    // The packer's end joins its encoder thread under the lock: no packer call
    // runs until the encoder has stopped.
    CLockGuard g(packerLock_);
    delete packer_;
    packer_ = nullptr;
}

void CAudioChannel::EnablePackerVad(bool enable) {
    CLockGuard g(packerLock_);
    vad_ = enable;
    if (packer_) packer_->EnableVad(enable);
}

bool CAudioChannel::SetVolume(uint32_t volume) {
    CLockGuard g(packerLock_);
    return packer_ ? packer_->SetVolume(volume) : false;
}

void CAudioChannel::PushPcmData(const char* data, uint32_t bytes, uint32_t timestamp, VADResultKind vad) {
    CLockGuard g(packerLock_);
    if (packer_) packer_->PushPcmData(data, bytes, timestamp, vad);
}

void CAudioChannel::PushPcmData(uint32_t sourceId, const char* data, uint32_t bytes, uint32_t sampleRate,
                                uint32_t channels, uint32_t timestamp) {
    CLockGuard g(packerLock_);
    if (packer_) packer_->PushPcmData(sourceId, data, bytes, sampleRate, channels, timestamp);
}

bool CAudioChannel::StartPlay(IAudioFramePlayerNotify* notify, uint32_t id, uint32_t sampleRate, uint32_t channels) {
    OutputDebugInfo("CAudioChannel(%u): StartPlay, id: %u, fs: %u, ch: %u", LogTag(this), id, sampleRate, channels);
    CLockGuard g(playerLock_);
    if (players_.count(id)) return true;
    auto* p = new CAudioFramePlayer();
    players_[id] = p;
    return p->Start(notify, id, sampleRate, channels);
}

void CAudioChannel::StopPlay(uint32_t id) {
    OutputDebugInfo("CAudioChannel(%u): StopPlay, id: %u", LogTag(this), id);
    CAudioFramePlayer* p = nullptr;
    {
        CLockGuard g(playerLock_);
        auto it = players_.find(id);
        if (it == players_.end()) return;
        p = it->second;
        players_.erase(it);
    }
    delete p;
}

bool CAudioChannel::SetPlayVolume(uint32_t id, uint32_t volume) {
    CLockGuard g(playerLock_);
    auto it = players_.find(id);
    if (it == players_.end()) return false;
    it->second->SetPlayVolume(volume);
    return true;
}

bool CAudioChannel::IsPlayStarted(uint32_t id) {
    CLockGuard g(playerLock_);
    auto it = players_.find(id);
    return it != players_.end() && it->second->IsPlayStarted();
}

bool CAudioChannel::SetRemoteVoicePosition(uint32_t id, int azimuth, int second) {
    CLockGuard g(playerLock_);
    auto it = players_.find(id);
    if (it == players_.end()) return false;
    it->second->SetRemoteVoicePosition(azimuth, second);
    return true;
}

CAudioFramePlayer* CAudioChannel::player(uint32_t id) {
    CLockGuard g(playerLock_);
    auto it = players_.find(id);
    return it == players_.end() ? nullptr : it->second;
}
