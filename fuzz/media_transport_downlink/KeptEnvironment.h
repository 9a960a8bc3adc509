#pragma once
// The process-wide objects a downlink reads, as the component tests install
// them, but with the test media engine made once for the whole run: the
// engine starts its callback thread when made and joins it when dropped, and
// one made and dropped with every input was most of a short input's time
// (a thread started and joined, and the waits on it). The engine takes no
// copies of what it is told here (it answers as it does when it copies
// them), so no thread of it works while an input runs and nothing of one
// input waits in it for the next. The user, the app id, the bridge and the
// link recorder are made anew for each input and dropped with it, and every
// input draws the same sampled log lines, so an input saved from a run plays
// alone as it did there.
//
// The bridge's request pools are the exception: the bridge makes them whole
// (some four hundred records) when it is made and frees them when it is
// released, a fifth of the cost of an input that does nothing. They outlive
// the bridge here, and an environment whose input plays whole (one in
// kPoolRound, chosen by the input's bytes) releases them with it, so their
// making and freeing are still searched. A record goes back to its pool
// reset and a pool hands out any of its records alike, so whether an input
// found them made or kept changes nothing it does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <tuple>
#include <utility>

#include "media/transport/bridge/RequestPools.h"
#include "media/transport/common/utils/TimeUtils.h"
#include "media/transport/downlink/DownlinkSupport.h"
#include "media/transport/downlink/tests/DownlinkTestSupport.h"
#include "media/transport/jitter/JitterEnv.h"

namespace keptenv {

// Packs every message the downlink sends, as a link would, and keeps none:
// no input reads them back, and a copy of each (the stream's resend
// requests among them) was kept to its end. One buffer takes them all in
// turn: a buffer of its own for each message made and freed a block of
// 4 KiB every time.
class SinkLinks : public dltest::RecordingLinks {
public:
    uint32_t sendMsg2Avp(uint32_t, const mediaSox::Marshallable& msg, bool) override { return pack(msg); }
    bool sendMsg2Sm(uint32_t, const mediaSox::Marshallable& msg, bool) override { return pack(msg) != 0; }
    bool sendMsg2LiveVg(uint32_t, const mediaSox::Marshallable& msg, bool) override { return pack(msg) != 0; }
    bool sendPacket2Avp(uint32_t, const mediaSox::Marshallable& msg, uint32_t) override { return pack(msg) != 0; }

    // The messages packed so far and, for links made while s_digest is set
    // (a test's), a digest of their bytes in order: the fuzz build counts
    // every turn of its loop, which was a twelfth of an input's time.
    static inline bool s_digest = false;
    uint64_t sent() {
        std::lock_guard<std::mutex> g(m_packing);
        return m_sent;
    }
    uint64_t digest() {
        std::lock_guard<std::mutex> g(m_packing);
        return m_digest;
    }

private:
    uint32_t pack(const mediaSox::Marshallable& msg) {
        std::lock_guard<std::mutex> g(m_packing);
        m_buffer.truncate(0);
        mediaSox::Pack p(m_buffer);
        msg.marshal(p);
        ++m_sent;
        const size_t size = p.size();
        if (m_withDigest) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(p.data());
            for (size_t i = 0; i < size; ++i) m_digest = (m_digest ^ bytes[i]) * 0x100000001b3ull;
        }
        return static_cast<uint32_t>(size + 10);
    }
    std::mutex m_packing;
    mediaSox::Buffer m_buffer;
    uint64_t m_sent = 0;
    const bool m_withDigest = s_digest;
    uint64_t m_digest = 0xcbf29ce484222325ull;
};

// The request pools taken out of reach of the bridge's release, and put back.
template <class... T>
struct RequestPools {
    std::tuple<MemPacketPool<T>*...> pools;
    void take() { pools = {std::exchange(MemPacketPool<T>::m_pInstance, nullptr)...}; }
    void putBack() { ((MemPacketPool<T>::m_pInstance = std::get<MemPacketPool<T>*>(pools)), ...); }
};
using KeptRequestPools = RequestPools<QAudioUploadData, QVideoUploadData, QVideoRenderInfo>;

class Environment {
public:
    Environment() {
        jitterenv::setTickSource(&dltest::testClock);
        TimeUtils::setTickSourceForTesting(&dltest::testClock);
        downlink::setLogSampleSeedForTesting(1);
        jitterenv::restartSampleDrawsForTesting();
        std::srand(1);  // the decode discard's draws
        UserInfo::create();
        UserInfo::instance()->setUid(dltest::kOwnUid);
        AppIdInfo::create();
        AppIdInfo::instance()->setAppId(dltest::kAppId);
        BridgeModule::create(nullptr, &engine());
        LinkModule::setInstance(&links);
    }
    ~Environment() {
        LinkModule::setInstance(nullptr);
        if (s_releasesPools) {
            BridgeModule::release();
        } else {
            KeptRequestPools kept;
            kept.take();
            BridgeModule::release();
            kept.putBack();
        }
        AppIdInfo::release();
        UserInfo::release();
        downlink::setLogSampleSeedForTesting(0);
        TimeUtils::setTickSourceForTesting(nullptr);
        jitterenv::setTickSource(nullptr);
    }
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    static orvane::testing::TestMediaEngine& engine() {
        static auto* kept = [] {
            auto* e = new orvane::testing::TestMediaEngine;
            e->setHandlerInstalled(false);
            return e;
        }();
        return *kept;
    }

    static constexpr uint32_t kPoolRound = 64;
    // Whether the environment releases the bridge's request pools with the
    // bridge: a target sets it for each input from playsWhole(); a test's
    // environments release them, as an input played alone does.
    static inline bool s_releasesPools = true;

    SinkLinks links;
};

// Whether an input plays whole: on objects made for it and dropped with it
// rather than on the ones kept from input to input, one input in
// kPoolRound. The choice is a function of the input's bytes, not of how
// many inputs came before, so a saved input replayed alone takes the path
// it took in the run.
inline bool playsWhole(const uint8_t* data, size_t size) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 0x100000001b3ull;
    return h % Environment::kPoolRound == 0;
}

}  // namespace keptenv
