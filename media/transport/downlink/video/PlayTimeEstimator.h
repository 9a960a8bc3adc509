#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

#include "media/transport/downlink/video/NodeStash.h"

// Which frame each received packet of one stream belonged to, so that for a
// missing packet the frame can be estimated and with it the time left
// before that frame is due for play.
class PlayTimeEstimator {
public:
    static constexpr size_t kMaxEntries = 2200;
    static constexpr uint32_t kUnknown = 0xFFFFFFFFu;

    // The frame's estimated capture stamp (kUnknown when none) and the
    // stream's decode delay (0 when none), from playout.
    using CaptureStamp = std::function<uint32_t(uint32_t frameId)>;
    using DecodeDelta = std::function<uint32_t()>;
    PlayTimeEstimator(CaptureStamp capture, DecodeDelta delta)
        : m_capture(std::move(capture)), m_delta(std::move(delta)) {}

    void recvVideo(uint32_t seq, uint32_t frameId);
    void deleteTimeoutInfo(uint32_t seq);
    uint32_t getEstimateFrameId(uint32_t seq);
    uint32_t getEstimatePlayDelay(uint32_t seq, uint32_t now);
    void reset();
    // Every spare-entry stash made full (NodeStash::fill).
    void fillSpares();

private:
    using Frames = std::map<uint32_t, uint32_t>;

    CaptureStamp m_capture;
    DecodeDelta m_delta;
    std::recursive_mutex m_lock;
    Frames m_frames;  // packet seq -> frame id
    // Entries that go keep their map node for the next packet, so a steady
    // stream inserts without allocating.
    NodeStash<Frames> m_stash{kMaxEntries};
};

// Watches the frame the decoder needs next: packets before its last one
// that are still missing get a short first time-out so they are asked for
// sooner. Runs at most every 30 ms.
class DecodeRequireResender {
public:
    struct Hooks {
        std::function<bool()> enabled;                           // the configuration switch
        std::function<uint32_t(uint32_t now)> decodeRequireSeq;  // 0: none
        std::function<uint32_t()> lastDecodedMaxSeq;             // 0: nothing decoded
        std::function<uint32_t(uint32_t from, uint32_t to, uint32_t last, uint32_t now)> shorten;
    };
    explicit DecodeRequireResender(Hooks hooks) : m_hooks(std::move(hooks)) {}

    void checkDecodeRequirePacket(uint32_t now);
    void reset() {
        m_lastCheckStamp = 0;
        m_lastSeq = 0;
    }
    uint32_t lastDecodeRequireSeq() const { return m_lastSeq; }

private:
    void resend(uint32_t seq, uint32_t now);

    Hooks m_hooks;
    // Checked on the task thread; cleared from the transport thread when the
    // stream's handling is reset (a subscription ends, the room is left).
    std::atomic<uint32_t> m_lastCheckStamp{0};
    std::atomic<uint32_t> m_lastSeq{0};
};
