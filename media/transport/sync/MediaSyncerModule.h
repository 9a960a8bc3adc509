#pragma once

#include <cstdint>
#include <memory>
#include <set>

#include "media/transport/sync/IMediaSyncerModuleParent.h"
#include "media/transport/sync/LowLatencySync.h"
#include "media/transport/sync/MediaSyncTypes.h"
#include "media/transport/sync/VideoSyncerModule.h"

class IPlayModuleParent;

// Audio half of the media syncer.
class AudioSyncerModule {
public:
    explicit AudioSyncerModule(IMediaSyncerModuleParent* parent) : m_parent(parent) {}
    virtual ~AudioSyncerModule() = default;

    virtual void readAudioSyncState(uint32_t now, MediaSyncData& data, bool log);
    virtual void onSyncAudio(MediaSyncData& data);
    virtual void onActionAudioSync(MediaSyncData& data, bool multi, uint32_t now);
    // The two halves: audio paired with video, and audio-only publishers.
    virtual void onActionAudioVideos(MediaSyncData& data, uint32_t now);
    virtual void onActionAudios(MediaSyncData& data, uint32_t now);
    virtual void readAudioPublishers(std::set<uint32_t>& out);
    // Lowers minCutOver to the smallest surplus of the speakers' buffers.
    virtual void getAudioMinCutOver(int32_t& minCutOver);
    // Cuts the speakers without a synchronised video (those with one were cut with it).
    virtual void onCutAudios(uint32_t minCutOver, uint32_t now);

    // Raises one audio stream's target towards the room's largest delay.
    void syncupAudioSpeaker(uint32_t uid, const MediaSyncData& data, MediaDelayState& state);
    // The smoothing of that step alone: with syncAdd as the gap, stores and
    // adds the smoothed value.
    uint32_t smoothAudioSync(uint32_t uid, MediaDelayState& state);
    void actionSyncupAudio(MediaDelayState& state, uint32_t uid, uint32_t now, bool pure);

private:
    IMediaSyncerModuleParent* m_parent;
};

// Keeps the playout of all subscribed publishers in step: every second it
// reads a snapshot of all buffers and measured delays, every six seconds it
// moves the decode deltas so each publisher's audio and video play together
// and (when the server enables it) all publishers play with about the
// slowest one's delay.
class MediaSyncerModule : public IMediaSyncerModuleParent {
public:
    static constexpr uint32_t kCycle = 6000;

    // `parent` is the downlink root, which owns both play modules.
    explicit MediaSyncerModule(IPlayModuleParent* parent);
    ~MediaSyncerModule() override;

    virtual void onTimeout(uint32_t count, uint32_t now);
    virtual void onTaskRun(uint32_t) {}
    virtual void resetMediaSyncer();
    virtual void onVideoStreamChange(const std::set<uint64_t>& ids, bool added) {
        m_lowLatencyManager->onVideoStreamChange(ids, added);
    }
    virtual void onRecvVideoPacket(uint64_t streamId, uint32_t now, uint32_t seq, bool resent) {
        m_lowLatencyManager->onRecvVideoPacket(streamId, now, seq, resent);
    }

    bool isMultiSyncTime(uint32_t now);
    void onMultiMediaSync(uint32_t now);
    void onReadAudioVideoState(uint32_t now, bool log);
    // Single steps of the full cycle.
    void tryCalcTargetDecrease();
    void onSyncAudioVideo(uint32_t now);
    void onActionAudioVideoSync(uint32_t now);
    // The full cycle's outcome in the log, one line for the room and one per stream.
    void showMediaSyncState(bool multi) const;
    // Lowers all targets one step while audio acceleration allows it.
    void onCheckOverNetJitter();
    // Cuts every buffer down together once all of them held too much for
    // the configured interval.
    void onCutAudioVideos(uint32_t now);
    uint32_t cutDownStamp() const { return m_cutDownStamp; }
    const MediaSyncData& syncData() const { return m_syncData; }
    AudioSyncerModule& audioSyncer() { return *m_audioSyncer; }
    VideoSyncerModule& videoSyncer() { return *m_videoSyncer; }
    LowLatencySyncManager& lowLatencyManager() { return *m_lowLatencyManager; }

    // IMediaSyncerModuleParent: the root's audio and video play modules.
    IAudioDownlink* audioPlayModudle() override;
    IVideoDownlink* videoPlayModudle() override;

private:
    IPlayModuleParent* m_parent;
    std::unique_ptr<AudioSyncerModule> m_audioSyncer;
    std::unique_ptr<VideoSyncerModule> m_videoSyncer;
    std::unique_ptr<LowLatencySyncManager> m_lowLatencyManager;
    MediaSyncData m_syncData;
    uint32_t m_lastMultiSyncStamp = 0;
    uint32_t m_cutDownStamp = 0;
};
