#pragma once
// Plays a local audio file through the media engine (optionally mixed into
// the published audio). The slow engine calls run in order on the player's
// own serial queue; the engine's playback events reach the delegate on the
// main thread.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "media/engine/engine/ILiveEngineAudioFilePlayer.h"
#include "platform/dispatch/DispatchQueue.h"

class VoltaneAudioFilePlayer;

class VoltaneAudioFilePlayerDelegate {
public:
    virtual ~VoltaneAudioFilePlayerDelegate() = default;
    // End of file: the first form when a delegate overrides it (report
    // true), the second otherwise.
    virtual bool onAudioFilePlayEnd() { return false; }
    virtual void onAudioFilePlayEndOfPlayer(VoltaneAudioFilePlayer&) {}
    virtual void onAudioFilePlayError(VoltaneAudioFilePlayer&, int32_t errorCode) { (void)errorCode; }
    virtual void onAudioFilePlaying(VoltaneAudioFilePlayer&) {}
    virtual void onAudioFilePause(VoltaneAudioFilePlayer&) {}
    virtual void onAudioFileResume(VoltaneAudioFilePlayer&) {}
    virtual void onAudioFileStop(VoltaneAudioFilePlayer&) {}
    virtual void onAudioFileSeekComplete(VoltaneAudioFilePlayer&, int32_t milliseconds) { (void)milliseconds; }
    virtual void onAudioFileVolume(VoltaneAudioFilePlayer&, uint32_t volume, uint32_t currentMs, uint32_t totalMs) {
        (void)volume, (void)currentMs, (void)totalMs;
    }
};

// The engine's callbacks (engine thread); the context names the player.
void ZQAudioFilePlayerCallbackHandler(void* context, int32_t code, int32_t value);
void ZQAudioFilePlayerVolumeCallbackHandler(void* context, uint32_t volume, uint32_t currentMs, uint32_t totalMs);

class VoltaneAPI;

class VoltaneAudioFilePlayer : public std::enable_shared_from_this<VoltaneAudioFilePlayer> {
public:
    static std::shared_ptr<VoltaneAudioFilePlayer> create();
    ~VoltaneAudioFilePlayer();

    void setPlayerDelegate(std::shared_ptr<VoltaneAudioFilePlayerDelegate> d) { m_delegate = d; }
    std::shared_ptr<VoltaneAudioFilePlayerDelegate> playerDelegate() const { return m_delegate.lock(); }
    ILiveEngineAudioFilePlayer* innerPlayer() const { return m_innerPlayer; }
    const std::shared_ptr<platform::DispatchQueue>& innerQueue() const { return m_innerQueue; }
    const std::optional<std::string>& filePath() const { return m_filePath; }

    void open(const std::optional<std::string>& path);
    void close();
    void play();
    void stop();
    void pause();
    void resume();
    void seek(uint32_t ms);
    uint32_t getTotalPlayTimeMS();
    uint32_t getCurrentPlayTimeMS();
    void setPlayVolume(uint32_t volume);
    int32_t setPlayerLocalVolume(uint32_t volume);
    int32_t setPlayerPublishVolume(uint32_t volume);
    int32_t getPlayerLocalVolume();
    int32_t getPlayerPublishVolume();
    int32_t selectAudioTrack(int32_t trackIndex);
    int32_t getAudioTrackCount();
    void setSemitone(int32_t value);
    static float semitoneOf(int32_t value);
    // Engine-side players still waiting on their queues to be destroyed.
    static int playersBeingDestroyed();
    // Waits (at most `bound`) until no engine-side player waits to be
    // destroyed; the engine calls it before it goes.
    static void awaitDestroyedPlayers(std::chrono::milliseconds bound);
    int32_t setLooping(int32_t count);
    void enablePublish(bool enable);
    void enableSpectrum(bool enable);
    void enableVolumeIndication(bool enable, int32_t intervalMs);
    int32_t getCurrentSpectrum(float* buffer, int32_t length);

    struct Link;  // the engine's context: a weak link to the player

private:
    VoltaneAudioFilePlayer() = default;
    void enqueue(std::function<void(ILiveEngineAudioFilePlayer*)> call);
    std::weak_ptr<VoltaneAudioFilePlayerDelegate> m_delegate;
    ILiveEngineAudioFilePlayer* m_innerPlayer = nullptr;
    std::shared_ptr<platform::DispatchQueue> m_innerQueue;
    std::optional<std::string> m_filePath;
    Link* m_link = nullptr;
    // The bridge the player was made under: it keeps the media engine
    // (which destroys the engine-side player) until the player is gone.
    std::shared_ptr<VoltaneAPI> m_bridge;
};
