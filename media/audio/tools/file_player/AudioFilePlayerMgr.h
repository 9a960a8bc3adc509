#pragma once
// The process-wide mixer of every playing file player: one render endpoint
// of the engine (44100 Hz stereo) whose 10 ms pulls on the playout thread
// take one frame from each registered player, mix them for the loudspeaker
// and push publish copies into the capture path. Player notifications of a
// pass reach their listeners as the walk comes to them, under the manager's
// lock; the walk goes over the set itself, so a listener may start players
// from there but must not stop or destroy any.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

#include "media/audio/audio_engine/base/AudioFrame.h"
#include "media/audio/audio_engine/core/AudioEngineDefines.h"

class AudioFilePlayerImpl;
class CAudioRender;
class CAudioMixerEx;
class CAudioCore;

class AudioFilePlayerMgr : public IAudioRenderNotify {
public:
    static AudioFilePlayerMgr* Instance();
    static bool IsNULL();
    // Deletes the manager (and its render endpoint). From inside one of the
    // manager's own render passes nothing is deleted: the pass is using it.
    static void Destroy();
    // The engine core's teardown, which holds the core's class lock: when a
    // manager exists, tells `announce` how many players it holds and deletes
    // it, in one hold of the singleton lock (another thread's last player
    // may be deleting it meanwhile; asking first and deleting after read a
    // deleted manager). The count is read without the player set's lock,
    // the render pass's, so the teardown sets no order between the class
    // lock and that one.
    static void DestroyWithCore(const std::function<void(uint32_t players)>& announce);
    static void SetDelayCompensate(int ms);
    static int DelayCompensate() { return m_delayCompensate.load(); }

    // What players do, safe against a manager destroyed by another thread.
    static void Register(AudioFilePlayerImpl* player);
    static void Unregister(AudioFilePlayerImpl* player);
    // Destroys the manager when no player is registered (and the caller is
    // not inside a render pass).
    static void DestroyIfEmpty();
    // True while a manager exists and holds at least one player; a manager
    // whose players were only stopped holds none. Asked on the device
    // threads, so it never waits for a render pass of the players.
    static bool HasPlayers();
    // True on the thread that runs one of the manager's render passes.
    static bool InRenderPass();
    // Called on a thread that is about to make the manager, once the core is
    // up and before the manager's lock is taken (nullptr: nothing is called).
    // Lets a test end the core in that window.
    static void SetCoreUpHookForTesting(void (*hook)());
    // Called by DestroyIfEmpty once it has found the manager empty and before
    // it deletes it (nullptr: nothing is called). Lets a test register a
    // player on another thread at that moment.
    static void SetEmptySeenHookForTesting(void (*hook)());

    void AddAudioFilePlayer(AudioFilePlayerImpl* player);
    void RemoveAudioFilePlayer(AudioFilePlayerImpl* player);
    uint32_t Size();
    bool IsEmpty();

    bool OnRenderAudioData(void* buffer, unsigned length, uint8_t bytesPerSampleFrame, uint16_t value) override;
    void OnRenderAudioFormatChange(unsigned&, unsigned&) override {}
    void OnAudioVolumeData(const unsigned&) override {}

private:
    // Opens the render endpoint on `core` (none on nullptr).
    explicit AudioFilePlayerMgr(CAudioCore* core);
    // Under the singleton lock: the manager, made if there is none; nullptr
    // when the core has gone since it was brought up.
    static AudioFilePlayerMgr* lockedInstance();
    ~AudioFilePlayerMgr() override;

    static std::recursive_mutex ms_lock;
    static std::mutex ms_lockAudioFilePlayerMgr;
    static AudioFilePlayerMgr* ms_pAudioFilePlayerMgr;
    static std::atomic<int> m_delayCompensate;

    std::set<AudioFilePlayerImpl*> players_;
    std::atomic<uint32_t> playerCount_{0};  // players_.size(), readable without ms_lock
    CAudioRender* render_ = nullptr;
    std::unique_ptr<CAudioMixerEx> mixer_;
};
