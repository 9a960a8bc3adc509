#include "media/audio/tools/file_player/AudioFilePlayerMgr.h"

#include <algorithm>
#include <cstring>

#include "media/audio/audio_engine/base/EngineLog.h"
#include "media/audio/audio_engine/core/AudioCore.h"
#include "media/audio/audio_engine/core/AudioRender.h"
#include "media/audio/audio_engine/core/utility/AudioMixer.h"
#include "media/audio/tools/file_player/AudioFilePlayerImpl.h"

std::recursive_mutex AudioFilePlayerMgr::ms_lock;
std::mutex AudioFilePlayerMgr::ms_lockAudioFilePlayerMgr;
AudioFilePlayerMgr* AudioFilePlayerMgr::ms_pAudioFilePlayerMgr = nullptr;
std::atomic<int> AudioFilePlayerMgr::m_delayCompensate{0};

namespace {
// The manager whose render pass this thread is running, if any.
thread_local AudioFilePlayerMgr* t_passManager = nullptr;

std::atomic<void (*)()> s_coreUpHook{nullptr};
std::atomic<void (*)()> s_emptySeenHook{nullptr};

// A new manager opens its render endpoint on the engine core, and the core,
// while it is destroyed under its class lock, asks for the manager under
// the manager's lock. The core is therefore made before the manager's lock
// is taken, and under that lock the manager only looks at the core that is
// there, so the two locks are never held in the other order. A core
// released in between is brought up again outside the lock.
void ensureCore() {
    CAudioCore::Instance();
    if (void (*hook)() = s_coreUpHook.load()) hook();
}
}  // namespace

void AudioFilePlayerMgr::SetCoreUpHookForTesting(void (*hook)()) { s_coreUpHook.store(hook); }
void AudioFilePlayerMgr::SetEmptySeenHookForTesting(void (*hook)()) { s_emptySeenHook.store(hook); }

AudioFilePlayerMgr* AudioFilePlayerMgr::lockedInstance() {
    if (ms_pAudioFilePlayerMgr) return ms_pAudioFilePlayerMgr;
    // The teardown flag is read before the core: a core seen without it has
    // not reached the manager's lock in its teardown, so it keeps its render
    // list while this lock is held; a flag seen cleared after a teardown
    // comes after that core was unpublished, so the core read next is a
    // later one or none.
    const bool going = CAudioCore::IsTearingDown();
    CAudioCore* core = CAudioCore::Peek();
    if (!going && !core) return nullptr;
    // Made while the core goes: no render of that core, whose render list
    // this manager would reach after the core has gone. Such a manager plays
    // nothing; it goes with the core or with its last player.
    ms_pAudioFilePlayerMgr = new AudioFilePlayerMgr(going ? nullptr : core);
    return ms_pAudioFilePlayerMgr;
}

AudioFilePlayerMgr* AudioFilePlayerMgr::Instance() {
    if (t_passManager) return t_passManager;
    for (;;) {
        ensureCore();
        std::lock_guard<std::mutex> g(ms_lockAudioFilePlayerMgr);
        if (AudioFilePlayerMgr* mgr = lockedInstance()) return mgr;
    }
}

bool AudioFilePlayerMgr::IsNULL() {
    std::lock_guard<std::mutex> g(ms_lockAudioFilePlayerMgr);
    return ms_pAudioFilePlayerMgr == nullptr;
}

void AudioFilePlayerMgr::Destroy() {
    if (t_passManager) return;
    std::lock_guard<std::mutex> g(ms_lockAudioFilePlayerMgr);
    delete ms_pAudioFilePlayerMgr;
    ms_pAudioFilePlayerMgr = nullptr;
}

void AudioFilePlayerMgr::DestroyWithCore(const std::function<void(uint32_t players)>& announce) {
    if (t_passManager) return;
    std::lock_guard<std::mutex> g(ms_lockAudioFilePlayerMgr);
    if (!ms_pAudioFilePlayerMgr) return;
    announce(ms_pAudioFilePlayerMgr->playerCount_.load());
    delete ms_pAudioFilePlayerMgr;
    ms_pAudioFilePlayerMgr = nullptr;
}

bool AudioFilePlayerMgr::InRenderPass() { return t_passManager != nullptr; }

void AudioFilePlayerMgr::SetDelayCompensate(int ms) {
    if (m_delayCompensate.exchange(ms) != ms) OutputDebugInfo("AudioFilePlayerMgr: set delay compensate %d.", ms);
}

void AudioFilePlayerMgr::Register(AudioFilePlayerImpl* player) {
    if (t_passManager) return t_passManager->AddAudioFilePlayer(player);
    for (;;) {
        ensureCore();
        std::lock_guard<std::mutex> g(ms_lockAudioFilePlayerMgr);
        if (AudioFilePlayerMgr* mgr = lockedInstance()) return mgr->AddAudioFilePlayer(player);
    }
}

void AudioFilePlayerMgr::Unregister(AudioFilePlayerImpl* player) {
    if (t_passManager) return t_passManager->RemoveAudioFilePlayer(player);
    std::lock_guard<std::mutex> g(ms_lockAudioFilePlayerMgr);
    if (ms_pAudioFilePlayerMgr) ms_pAudioFilePlayerMgr->RemoveAudioFilePlayer(player);
}

bool AudioFilePlayerMgr::HasPlayers() {
    if (t_passManager) return t_passManager->playerCount_.load() > 0;
    std::lock_guard<std::mutex> g(ms_lockAudioFilePlayerMgr);
    return ms_pAudioFilePlayerMgr != nullptr && ms_pAudioFilePlayerMgr->playerCount_.load() > 0;
}

// The question and the deletion are one hold of the singleton lock: a player
// another thread starts in between would register with the manager about
// to be deleted, and play nothing while it thinks it plays.
void AudioFilePlayerMgr::DestroyIfEmpty() {
    if (t_passManager) return;
    std::lock_guard<std::mutex> g(ms_lockAudioFilePlayerMgr);
    if (ms_pAudioFilePlayerMgr && ms_pAudioFilePlayerMgr->IsEmpty()) {
        if (void (*hook)() = s_emptySeenHook.load()) hook();
        delete ms_pAudioFilePlayerMgr;
        ms_pAudioFilePlayerMgr = nullptr;
    }
}

AudioFilePlayerMgr::AudioFilePlayerMgr(CAudioCore* core) : mixer_(std::make_unique<CAudioMixerEx>(44100, 441, 2)) {
    if (core) render_ = core->CreateAudioRender();
    if (render_) {
        render_->Open(44100, 2, 16, 0);
        render_->Start(this);
    }
    OutputDebugInfo("AudioFilePlayerMgr(%u): Create.", LogTag(this));
}

AudioFilePlayerMgr::~AudioFilePlayerMgr() {
    // Unregisters the endpoint; a pass in progress on the playout thread
    // finishes first.
    if (render_) render_->Destroy();
    OutputDebugInfo("AudioFilePlayerMgr(%u): Destroy.", LogTag(this));
}

void AudioFilePlayerMgr::AddAudioFilePlayer(AudioFilePlayerImpl* player) {
    std::lock_guard<std::recursive_mutex> g(ms_lock);
    if (players_.insert(player).second) {
        playerCount_.store(static_cast<uint32_t>(players_.size()));
        OutputDebugInfo("AudioFilePlayerMgr::AddAudioFilePlayer(%u), size=%d", LogTag(player),
                        static_cast<int>(players_.size()));
    }
}

void AudioFilePlayerMgr::RemoveAudioFilePlayer(AudioFilePlayerImpl* player) {
    std::lock_guard<std::recursive_mutex> g(ms_lock);
    if (players_.erase(player)) {
        playerCount_.store(static_cast<uint32_t>(players_.size()));
        OutputDebugInfo("AudioFilePlayerMgr::RemoveAudioFilePlayer(%u), size=%d", LogTag(player),
                        static_cast<int>(players_.size()));
    }
}

uint32_t AudioFilePlayerMgr::Size() {
    std::lock_guard<std::recursive_mutex> g(ms_lock);
    return static_cast<uint32_t>(players_.size());
}

bool AudioFilePlayerMgr::IsEmpty() { return Size() == 0; }

bool AudioFilePlayerMgr::OnRenderAudioData(void* buffer, unsigned length, uint8_t bytesPerSampleFrame, uint16_t) {
    std::lock_guard<std::recursive_mutex> g(ms_lock);
    if (players_.empty() || !buffer) return false;
    AudioFilePlayerMgr* outer = t_passManager;
    t_passManager = this;
    // The walk goes over the set itself, in address order: a player that a
    // listener starts from a notification of this pass joins it when it
    // comes after the one notifying. Listeners stop or destroy no player
    // from within a pass.
    bool produced = false;
    for (AudioFilePlayerImpl* player : players_) {
        zqwebrtc::AudioFrame* frame = player->GetPlayOutData(length, bytesPerSampleFrame, 44100, 2);
        if (!frame) continue;
        auto copy = std::make_unique<zqwebrtc::AudioFrame>();
        copy->CopyFrom(*frame);
        player->ProcessLocalVolume(*frame);
        mixer_->PushFrameToMix(frame);
        const AudioSourceType mode = player->GetFeedBackToMicMode();
        if (mode == kAudioSourceReplace || mode == kAudioSourceMix) {
            player->ProcessPublishVolume(*copy);
            if (CAudioCore::Instance()->PushOuterAudioData(copy.get(), player->GetPlayerId())) copy.release();
        }
        produced = true;
    }
    if (produced)
        mixer_->GetMixedFrame(buffer, static_cast<int>(length));
    else
        std::memset(buffer, 0, length);
    t_passManager = outer;
    return true;
}
