#pragma once

#include <atomic>
#include <cstdint>
#include <set>
#include <vector>

#include "media/transport/common/log/Logger.h"
#include "media/transport/jitter/JitterEnv.h"
#include "media/transport/jitter/JitterTypes.h"

// A settable tick for the jitter buffers: tests move time by hand.
class TestClock {
public:
    TestClock() {
        jitterenv::setTickSource(&TestClock::read);
        Logger::m_instance.setLoggerCallback(nullptr);  // keep test output readable
    }
    ~TestClock() { jitterenv::setTickSource(nullptr); }
    void set(uint32_t t) { s_now.store(t); }
    void advance(uint32_t ms) { s_now.fetch_add(ms); }
    uint32_t now() const { return s_now.load(); }

private:
    static uint32_t read() { return s_now.load(); }
    static inline std::atomic<uint32_t> s_now{0};
};

// Stands in for a stream holder: answers with fixed figures and records what
// the buffer asks of it.
class RecordingDelegate : public IJitterBufferDelegate {
public:
    uint32_t frameRate = 25;
    uint32_t hardDecode = 0;
    std::vector<uint32_t> clearedBefore;
    std::set<uint32_t> deleted;

    uint32_t getDefaultHardDecodeInterval() override { return hardDecode; }
    uint32_t getFrameRate() const override { return frameRate; }
    uint32_t getRealFrameRate() const override { return frameRate; }
    uint64_t getStreamId() const override { return 0x0000000700000001ull; }
    uint32_t getPendingListCount() override { return 0; }
    void clearOutdateFrame(uint32_t id) override { clearedBefore.push_back(id); }
    void deleteRawFrames(const std::set<uint32_t>& ids) override { deleted.insert(ids.begin(), ids.end()); }
    void updateLateOutBufferInterval(uint32_t) override {}
    uint32_t getContdPlayEmptyTime(uint32_t) override { return 0; }
    uint32_t getPlayBufferTime() override { return 0; }
    uint32_t getBufferPlayTime() override { return 0; }
    uint32_t getMaxPlayBufferTime() override { return 0; }
    uint32_t getReadyPlayInJitterBuffer(uint32_t, uint32_t, uint32_t& out) override {
        out = 0;
        return 0;
    }
    uint32_t getFrameDuration() override { return 0; }
    uint32_t setAudioAccelerate(uint32_t, bool, bool, int32_t) override { return 0; }
    void getDiscardFrameIds(uint32_t, std::set<uint32_t>&) override {}
    void changeFastAccessDecodeDeltaInLive(uint32_t, uint32_t) override {}
};
