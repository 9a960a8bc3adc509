#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>

#include "media/transport/sync/IMediaSyncerModuleParent.h"

class LowLatencySyncManager;

// One video stream in low-latency mode: measures the downlink loss of its
// video packets and keeps one small target jitter that it imposes on both
// the video buffer and the publisher's audio buffer.
class LowLatencySyncer {
public:
    LowLatencySyncer(LowLatencySyncManager* manager, uint64_t streamId) : m_manager(manager), m_streamId(streamId) {}
    virtual ~LowLatencySyncer() = default;

    void recvVideoPacket(uint32_t now, uint32_t seq, bool resent);
    void onTimeout(uint32_t count, uint32_t now);
    void innerCalcDownlinkLossRate();
    void checkUpdateSyncTargetJitterByNetJitter(uint32_t now, IVideoStreamHandler* video, IAudioStreamHandler* audio);
    void checkUpdateSyncTargetJitterByLossRate(uint32_t now, IVideoStreamHandler* video, IAudioStreamHandler* audio);
    void reset();

    uint32_t syncTargetJitter() const { return m_syncTargetJitter; }
    void setSyncTargetJitter(uint32_t v) { m_syncTargetJitter = v; }
    uint32_t averageLossRate() const { return m_lossCount == 0 ? 0 : static_cast<uint32_t>(m_lossSum / m_lossCount); }
    uint32_t maxLossRate() const { return m_maxLoss; }
    uint32_t recvCount() const { return m_recvCount; }
    uint32_t lastSeq() const { return m_lastSeq; }

private:
    uint32_t level() const;
    // The two target steps for a level of 1 to 3 read once by the caller:
    // the server may push a new level at any moment, and the tables have no
    // row for another.
    void updateByNetJitter(uint32_t now, IVideoStreamHandler* video, IAudioStreamHandler* audio, uint32_t lv);
    void updateByLossRate(uint32_t now, IVideoStreamHandler* video, IAudioStreamHandler* audio, uint32_t lv);
    // Hands the current target to both buffers.
    void impose(uint32_t now, IVideoStreamHandler* video, IAudioStreamHandler* audio);

    LowLatencySyncManager* m_manager;
    uint64_t m_streamId;
    uint32_t m_syncTargetJitter = 0;
    uint32_t m_recvCount = 0;
    uint32_t m_firstSeq = 0;
    uint32_t m_lastSeq = 0;
    uint64_t m_lossSum = 0;
    uint32_t m_lossCount = 0;
    uint32_t m_maxLoss = 0;
};

// Runs one low-latency syncer per subscribed video stream in place of the
// multi-publisher sync while the user is in low-latency mode.
class LowLatencySyncManager {
public:
    explicit LowLatencySyncManager(IMediaSyncerModuleParent* parent) : m_parent(parent) {}

    void onTimeout(uint32_t count, uint32_t now);
    void onVideoStreamChange(const std::set<uint64_t>& ids, bool added);
    void createSyncer(uint64_t streamId);
    void removeSyncer(uint64_t streamId) { m_syncers.erase(streamId); }
    void onRecvVideoPacket(uint64_t streamId, uint32_t now, uint32_t seq, bool resent);
    LowLatencySyncer* getSyncer(uint64_t streamId);
    IMediaSyncerModuleParent* parent() { return m_parent; }
    void reset() { m_syncers.clear(); }

private:
    IMediaSyncerModuleParent* m_parent;
    std::map<uint64_t, std::unique_ptr<LowLatencySyncer>> m_syncers;
};
