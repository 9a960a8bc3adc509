#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory_resource>
#include <mutex>
#include <vector>

#include "media/transport/jitter/SampleRing.h"

// Values with their time: at most `count` values, none older than `maxAge` ms.
class SlideTimeValueCalculator {
public:
    SlideTimeValueCalculator(uint32_t count, uint32_t maxAge) : m_count(count), m_maxAge(maxAge) {}
    void add(uint32_t value, uint32_t now);
    // Largest (rank 1) or second largest (rank 2) value not older than maxAge; 0 when fewer.
    uint32_t rankedMax(uint32_t rank, uint32_t now);
    void clear() { m_values.clear(); }
    size_t size() const { return m_values.size(); }

private:
    void expire(uint32_t now);
    struct Item {
        uint32_t value;
        uint32_t time;
    };
    // Oldest first. A vector takes its block only with the first value (a
    // deque took two for each of a buffer's histories as it was made).
    std::vector<Item> m_values;
    uint32_t m_count;
    uint32_t m_maxAge;
};

// Second window of transits from which a target jitter (the spread of transit
// to absorb) and the lowest transit are computed, with outlier rejection, a
// round-trip floor and two time-limited histories. The raw windows rely on the
// owning buffer's lock; the histories have a lock of their own.
class JitterMonitor {
public:
    JitterMonitor(uint32_t uid, bool isVideo, uint32_t capacity, int32_t spreadGate);

    void addRawJitter(int32_t rc);
    uint32_t calcSmoothJitter(int32_t& lowest, uint32_t now, uint32_t expectSamples, bool vad);
    uint32_t getSamples() const { return static_cast<uint32_t>(m_rawWindow.size()); }
    uint32_t getSmoothMaxHistoryTargetJitter(uint32_t now);
    uint32_t getMaxHistoryTargetJitter(uint32_t now);
    uint32_t getMaxRtt();
    int32_t getMinJitter(uint32_t n, int32_t dflt) const;
    int32_t getMaxJitter(uint32_t n, int32_t dflt) const;
    bool isValidTargetJitter(uint32_t n, uint32_t x, uint32_t y, uint32_t now);
    void addTargetJitter(uint32_t value, uint32_t now, bool measured);
    void setSpeakerRtt(uint32_t rtt);
    void setViewerRtt(uint32_t rtt);
    void setPacketLossStatus(bool flag, uint32_t value);
    void updateSyncTargetJitter(uint32_t value, uint32_t target);
    void reset();
    // Back to how it was made, for `uid`.
    void restart(uint32_t uid);

    // The plain calculation's trim of a sorted window, offered for tests.
    template <typename Deque>
    void smoothJitterQueue(Deque& sorted) const;

private:
    const char* tag() const { return m_isVideo ? "[videoJitter]" : "[audioJitter]"; }
    uint32_t calcPlain(int32_t& lowest);
    uint32_t innerCalcSmoothJitterOpt(int32_t& lowest, uint32_t now);
    void clearRaw();

    std::recursive_mutex m_mutex;
    uint32_t m_uid;
    bool m_isVideo;
    uint32_t m_capacity;
    int32_t m_spreadGate;
    uint32_t m_newSamples = 0;
    std::pmr::unsynchronized_pool_resource m_pool;  // raw windows; used under the buffer's lock
    // The latest transits, sorted only when the plain calculation takes
    // them (and empties them): one block each, taken with the first transit.
    std::vector<int32_t> m_rawSorted;
    SampleRing<int32_t> m_rawWindow{m_capacity + 1u};
    std::pmr::map<int32_t, uint32_t> m_rawSet{&m_pool};
    SlideTimeValueCalculator m_measuredHistory{15, 60000};
    SlideTimeValueCalculator m_targetHistory{15, 60000};
    bool m_lossSet = false;
    bool m_lossFlag = false;
    uint32_t m_lossValue = 0;
    uint32_t m_lossTime = 0;
    uint32_t m_speakerRtt = 0;
    uint32_t m_speakerRttTime = 0;
    uint32_t m_viewerRtt = 0;
    uint32_t m_viewerRttTime = 0;
    uint32_t m_syncTargetJitter = 0;
    uint32_t m_syncValue = 0;
};
