#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "media/transport/jitter/JitterTypes.h"

// One stream of one publisher in a sync cycle. All delays in ms.
struct MediaDelayState {
    uint32_t totalRtt = 0;
    uint32_t playDelay = 0;
    uint32_t totalDelay = 0;
    uint32_t readyPlayTime = 0;
    uint32_t syncAdd = 0;
    int32_t overJitter = INT32_MIN;
    uint64_t streamId = 0;
    bool firstSync = false;
    JitterBufferInfo info;         // its decodeDelta is the cycle's target
    JitterBufferInfo partnerInfo;  // handed to the buffer as its partner's snapshot

    // The total delay, or transport plus play delay when only those are known.
    uint32_t effectiveTotalDelay() const {
        if (totalDelay != 0) return totalDelay;
        return totalRtt != 0 && playDelay != 0 ? totalRtt + playDelay : 0;
    }
    bool hasDelayData() const { return totalDelay != 0 || playDelay != 0; }
};

// A publisher with audio and at least one video stream.
struct MediaSyncState {
    MediaDelayState audio;
    uint64_t maxPlayStreamId = 0;
    uint64_t maxTotalStreamId = 0;
    uint32_t maxVideoPlayDelay = 0;
    uint32_t maxVideoTotalDelay = 0;
    std::vector<MediaDelayState> videos;
};

// Keeps a publisher's largest video play and total delays and their streams.
template <typename Entry>
void notePublisherMaxima(Entry& e, uint32_t& maxPlay, uint32_t& maxTotal, const MediaDelayState& v) {
    if (v.playDelay > maxPlay) {
        maxPlay = v.playDelay;
        e.maxPlayStreamId = v.streamId;
    }
    if (v.effectiveTotalDelay() > maxTotal) {
        maxTotal = v.effectiveTotalDelay();
        e.maxTotalStreamId = v.streamId;
    }
}

// The video streams of a publisher without audio.
struct VideoSyncState {
    uint64_t maxPlayStreamId = 0;
    uint64_t maxTotalStreamId = 0;
    uint32_t maxPlayDelay = 0;
    uint32_t maxTotalDelay = 0;
    std::vector<MediaDelayState> videos;
};

// The snapshot of one sync cycle.
struct MediaSyncData {
    bool bCut = false;
    int32_t avMinOverJitter = 0x7FFFFFFF;
    uint32_t maxPlayDelayUid = 0;
    uint32_t maxTotalDelayUid = 0;
    uint32_t maxPlayDelay = 0;
    uint32_t maxTotalDelay = 0;
    int32_t targetDecrease = 0;
    std::map<uint32_t, MediaDelayState> audioStates;
    std::map<uint32_t, MediaSyncState> mediaStates;
    std::map<uint32_t, VideoSyncState> videoStates;
    std::set<uint32_t> publishers;

    void clear() { *this = MediaSyncData(); }
    // Keeps the room's largest play and total delays and whose they are.
    void noteRoomMaxima(uint32_t uid, const MediaDelayState& s) {
        if (maxPlayDelay < s.playDelay) {
            maxPlayDelay = s.playDelay;
            maxPlayDelayUid = uid;
        }
        if (s.effectiveTotalDelay() > maxTotalDelay) {
            maxTotalDelay = s.effectiveTotalDelay();
            maxTotalDelayUid = uid;
        }
    }
};
