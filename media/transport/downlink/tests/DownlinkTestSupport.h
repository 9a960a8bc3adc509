#pragma once
// What the downlink's component tests share: the transport's process-wide
// objects a downlink reads (user, app id, the bridge to a test media engine
// that answers codec questions for its synthetic codec), a link module that
// records what would be sent, and a settable clock.

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "media/transport/bridge/BridgeModule.h"
#include "media/transport/common/protocol/Marshallable.h"
#include "media/transport/common/protocol/Pack.h"
#include "media/transport/extend/handle/LinkModule.h"
#include "media/transport/extend/handle/StatModule.h"
#include "media/transport/info/AppIdInfo.h"
#include "media/transport/info/MediaChatState.h"
#include "media/transport/info/UserInfo.h"
#include "media/transport/jitter/JitterEnv.h"
#include "testing/media_engine/TestMediaEngine.h"

namespace dltest {

constexpr uint32_t kOwnUid = 5000;
constexpr uint32_t kAppId = 77;

// The clock every downlink part reads.
inline std::atomic<uint32_t> g_now{100000};
inline uint32_t testClock() { return g_now.load(); }
inline void advance(uint32_t ms) { g_now += ms; }

struct Sent {
    uint32_t uri = 0;
    std::string body;
    bool route = false;  // through the access point
    bool udp = false;    // on the proxy's UDP channel
};

// Records every message the downlink sends.
class RecordingLinks : public LinkModule {
public:
    uint32_t sendMsg2Avp(uint32_t uri, const mediaSox::Marshallable& msg, bool) override {
        return record(uri, msg, false);
    }
    bool sendMsg2Sm(uint32_t uri, const mediaSox::Marshallable& msg, bool) override {
        return record(uri, msg, true) != 0;
    }
    bool sendMsg2LiveVg(uint32_t uri, const mediaSox::Marshallable& msg, bool) override {
        return record(uri, msg, true) != 0;
    }
    bool sendPacket2Avp(uint32_t uri, const mediaSox::Marshallable& msg, uint32_t channel) override {
        return record(uri, msg, false, channel == 1) != 0;
    }
    bool isAvpLinkReady(uint32_t channel) override { return avpReady && (channel == 0 ? tcpReady : udpReady); }
    bool isSmLinkReady() override { return smReady; }
    void onFirstNormalFrameDecoded() override { ++firstNormalFrames; }

    std::vector<Sent> sent(uint32_t uri) {
        std::lock_guard<std::mutex> g(m_mu);
        std::vector<Sent> out;
        for (auto& s : m_sent)
            if (s.uri == uri) out.push_back(s);
        return out;
    }
    void clear() {
        std::lock_guard<std::mutex> g(m_mu);
        m_sent.clear();
    }
    template <class Msg>
    std::vector<Msg> decoded(uint32_t uri) {
        std::vector<Msg> out;
        for (auto& s : sent(uri)) {
            Msg m;
            mediaSox::Unpack up(s.body.data(), s.body.size());
            m.unmarshal(up);
            out.push_back(m);
        }
        return out;
    }

    bool avpReady = true;
    bool tcpReady = true, udpReady = true;
    bool smReady = false;
    std::atomic<int> firstNormalFrames{0};

private:
    uint32_t record(uint32_t uri, const mediaSox::Marshallable& msg, bool route, bool udp = false) {
        mediaSox::Buffer b;
        mediaSox::Pack p(b);
        msg.marshal(p);
        std::lock_guard<std::mutex> g(m_mu);
        m_sent.push_back(Sent{uri, std::string(p.data() != nullptr ? p.data() : "", p.size()), route, udp});
        return static_cast<uint32_t>(p.size() + 10);
    }
    std::mutex m_mu;
    std::vector<Sent> m_sent;
};

// Installs and removes the process-wide objects around one test.
class Environment {
public:
    Environment() {
        jitterenv::setTickSource(&testClock);
        UserInfo::create();
        UserInfo::instance()->setUid(kOwnUid);
        AppIdInfo::create();
        AppIdInfo::instance()->setAppId(kAppId);
        MediaChatState::create();  // before the bridge, as the engine makes them
        BridgeModule::create(nullptr, &engine);
        LinkModule::setInstance(&links);
    }
    ~Environment() {
        LinkModule::setInstance(nullptr);
        BridgeModule::release();
        MediaChatState::release();
        AppIdInfo::release();
        UserInfo::release();
        jitterenv::setTickSource(nullptr);
    }
    orvane::testing::TestMediaEngine engine;
    RecordingLinks links;
};

// What the statistics' audio loss analyser sees of a speaker whose stream
// is lossy and late: live packets every 20 ms with one of them 80 ms behind
// its neighbours (timed at the next packet out of order, a second later),
// and, from the link side, two single packets lost.
inline void lateAndLossyAudio(AudioDLLossAnalyzer& a, uint64_t stream) {
    std::vector<uint32_t> order{2, 4, 6, 8, 12, 14, 16, 18, 10};
    for (uint32_t seq = 20; seq <= 244; seq += 2) order.push_back(seq);
    order.push_back(248);
    const uint32_t sentAt = testClock();
    for (uint32_t seq : order) {
        const uint32_t due = sentAt + (seq == 10 ? 180 : seq * 10);
        while (testClock() < due) advance(10);
        a.onRecvAudioPacket(stream, seq, seq * 10, testClock());
    }
    for (uint32_t seq : {2u, 6u, 10u}) a.onRecvNormalPacket(stream, seq, seq, testClock(), false);
}

}  // namespace dltest
