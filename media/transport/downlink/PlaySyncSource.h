#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "media/transport/sync/IMediaSyncerModuleParent.h"

class PlayModuleImp;

// What the media syncer reads of the downlink: the speakers of the audio
// half, the streams of the video half, the delays the downlink statistics
// measure of both and the server's sync settings. The
// syncer keeps plain pointers for the length of one call; the counted
// references behind them are kept here until the root's call into the
// syncer ends (`Hold`), so a stream that goes meanwhile stays whole.
// Transport thread only, as the syncer.
class PlaySyncSource : public IMediaSyncerModuleParent, public IMultiSyncStatistics {
public:
    explicit PlaySyncSource(PlayModuleImp& play) : m_play(play) {}
    ~PlaySyncSource() override { releaseHeld(); }

    // Keeps what the syncer is handed during one call of the root.
    class Hold {
    public:
        explicit Hold(PlaySyncSource& s) : m_s(s) {}
        ~Hold() { m_s.releaseHeld(); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        PlaySyncSource& m_s;
    };

    void getAudioSpeakerList(std::set<uint32_t>& out) override;
    IAudioStreamHandler* getAudioStreamHandler(uint32_t uid) override;
    IAudioStreamHandler* getSyncAudioStreamHandler(uint64_t streamId) override;
    void getVideoStreamHandlers(std::map<uint64_t, IVideoStreamHandler*>& out) override;
    IVideoStreamHandler* getVideoStreamHandler(uint64_t streamId) override;
    // The per-publisher delays the downlink statistics measure: a speaker's
    // audio record, a stream's video record (none without the statistics).
    IMultiSyncStatistics* statistics() override { return this; }
    bool hasAudioStatics(uint32_t uid) override;
    uint32_t getMultiAudioTransRtt(uint32_t uid) override;
    uint32_t getMultiAudioPlayDelay(uint32_t uid) override;
    uint32_t getMultiAudioTotalDelay(uint32_t uid) override;
    void resetMultiAudioSyncDelay(uint32_t uid) override;
    bool hasVideoStatics(uint64_t streamId) override;
    uint32_t getMultiVideoTransDelay(uint64_t streamId) override;
    uint32_t getMultiVideoPlayDelay(uint64_t streamId) override;
    uint32_t getMultiVideoTotalDelay(uint64_t streamId) override;
    void addVideoJitterChangeTimes(uint64_t streamId) override;
    void resetMultiVideoSyncDelay(uint64_t streamId) override;

    bool isLowLatency() override;
    bool isConfigEnableMultiSync() override;
    bool isDisableMultiAvSyncTargetDecrease() override;
    int32_t getAVSyncOverMinJitter() override;
    uint32_t getAudioHardwareDelay() override;
    uint32_t getAppId() override;
    uint32_t getLowLatencySyncLevel() override;
    uint32_t getDownlinkRTO() override;
    uint32_t getVideoPacketNum() override;
    bool isEnableAvSyncCutdown() override;
    bool isDisableMultiAvSyncCutdown() override;
    uint32_t getAVSyncCutDownInterv() override;
    bool isAccelerateMode() override;
    int32_t getAccMinOverJitter() override;
    int32_t getAccDecreseOverJitterStep() override;

    size_t heldReferences() const { return m_audio.size() + m_video.size(); }

private:
    void releaseHeld();

    PlayModuleImp& m_play;
    std::vector<std::shared_ptr<IAudioStreamHandler>> m_audio;
    std::vector<std::shared_ptr<IVideoStreamHandler>> m_video;
};
