#pragma once

#include <cstdint>
#include <map>
#include <set>

#include "media/transport/sync/IMediaSyncerModuleParent.h"
#include "media/transport/sync/MediaSyncTypes.h"
#include "media/transport/sync/SyncSupport.h"

// Video half of the media syncer: reads every video stream into the cycle's
// snapshot, raises slower streams towards the room's slowest publisher,
// pairs each publisher's audio and video, and hands the targets to the
// video buffers.
class VideoSyncerModule {
public:
    static constexpr uint32_t kMaxJitterAdd = 800;

    explicit VideoSyncerModule(IMediaSyncerModuleParent* parent) : m_parent(parent) {}
    virtual ~VideoSyncerModule() = default;

    virtual void readVideoSyncState(uint32_t now, MediaSyncData& data, bool log);
    virtual void onSyncAudioVideo(MediaSyncData& data, bool multi, uint32_t now);
    virtual void onSyncAudioVideos(MediaSyncData& data, bool multi, uint32_t now);
    virtual void onSyncMultiVideoes(MediaSyncData& data, uint32_t now);
    virtual void onActionVideoSync(MediaSyncData& data, bool multi, uint32_t now);
    // The two halves: videos paired with audio, and video-only publishers.
    void onActionAudioVideos(MediaSyncData& data, uint32_t now);
    void onActionVideos(MediaSyncData& data, uint32_t now);
    // The cut frame of one stream for `ms` of surplus; 0 without a handler.
    uint32_t tryGetCutFrameId(uint64_t streamId, uint32_t ms);
    virtual void readVideoPublishers(std::set<uint32_t>& out);
    virtual bool hasStreamNotInFastHighQualityMode();
    virtual void getVideoMinCutOver(int32_t& minCutOver, uint32_t now);
    // Cuts every video buffer (and its audio) to the frame for minCutOver;
    // nothing is cut unless every stream has such a frame.
    virtual bool onCutAudioVideos(uint32_t minCutOver, uint32_t now);
    bool tryCutdownBothBuffer(uint64_t streamId, uint32_t now, uint32_t frameId);
    void resetMultiSyncDelay(uint64_t streamId);

    // Single steps.
    bool tryFirstSync(IVideoStreamHandler* video, IAudioStreamHandler* audio, JitterBufferInfo& a, JitterBufferInfo& w,
                      uint32_t now, bool several);
    void firstSyncOnHightQualityMode(IVideoStreamHandler* video, JitterBufferInfo& a, JitterBufferInfo& w,
                                     uint32_t now);
    void firstSyncOnCommonMode(JitterBufferInfo& a, JitterBufferInfo& w, IVideoStreamHandler* video,
                               IAudioStreamHandler* audio, uint32_t now, bool several);
    void checkRejudgeVideoDelta(JitterBufferInfo& a, JitterBufferInfo& w, IVideoStreamHandler* video, uint32_t now);
    void tryDecreaseBothJitter(IAudioStreamHandler* audio, IVideoStreamHandler* video, int32_t minOver, uint32_t now,
                               uint32_t& decA, uint32_t& decV);
    // tryDecreaseBothJitter, with both decreases taken off the two snapshots.
    void tryDecrBothDecodeDelta(uint32_t uid, IAudioStreamHandler* audio, IVideoStreamHandler* video, int32_t minOver,
                                uint32_t now, JitterBufferInfo& a, JitterBufferInfo& w);
    // A video without audio that holds the room's largest delay gives back
    // what its buffer holds over the threshold (at most 300 ms); the decrease.
    uint32_t decPureVideoOverJitter(uint64_t streamId, IVideoStreamHandler* h, int32_t minOver, uint32_t now,
                                    JitterBufferInfo& cur);
    void innerSyncAVJitter(uint64_t streamId, JitterBufferInfo& a, JitterBufferInfo& w, bool protectMax);
    void syncupMultiVideo(MediaDelayState& v, int32_t minOver, const MediaSyncData& data, bool isMaxUid,
                          bool isMaxStream, bool pureMax, uint32_t now);
    void smoothVideoSync(MediaDelayState& v, uint32_t maxPlayDelay, uint32_t maxTotalDelay, int32_t targetDecrease,
                         JitterBufferInfo& info);
    void actionSyncupVideo(MediaDelayState& v, uint32_t uid, uint32_t now, bool pure);

private:
    void readVideoStates(uint32_t now, MediaSyncData& data, bool log,
                         const std::map<uint64_t, syncsupport::VideoHandlerRef>& handlers);

    IMediaSyncerModuleParent* m_parent;
};
