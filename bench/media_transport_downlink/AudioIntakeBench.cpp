// What one received audio message costs the downlink, message by message:
// a clean in-order packet, a packet set of four, an FEC piece that rebuilds
// the packet its group lost, and the render side's 10 ms pull; and what a
// group's downlink costs to set up and drop (made, subscribed, its three
// speakers' receivers announced by the status notice, and dropped again),
// as a meeting does for every group it joins and leaves.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/protocol/Sender.h"
#include "media/transport/downlink/PlayModuleImp.h"
#include "media/transport/downlink/tests/AudioTestPackets.h"
#include "media/transport/downlink/tests/DownlinkTestSupport.h"

namespace {

using namespace dltest;
using namespace protocol::media;

constexpr uint32_t kSpeakers[] = {4242, 4243, 4244};
constexpr uint32_t kSpeaker = 4242;

uint64_t streamOf(uint32_t uid) { return uint64_t{uid} << 32 | 3; }

// The downlink's own work only: its log lines go nowhere and the engine
// takes its events without handing them to an application thread.
struct Quiet : Environment {
    Quiet() {
        Logger::m_instance.setLoggerCallback(nullptr);
        engine.setHandlerInstalled(false);
    }
};

// One group of three speakers, subscribed and announced.
struct Group {
    explicit Group(bool warm = true) : buffer(1024) {
        play = std::make_unique<PlayModuleImp>(nullptr);
        QLiveStreamMap none;
        QLiveGroupMap groups{{kAppId, {QLiveloginGroupInfo{"g1", {}}}}};
        QLiveGroupMap noGroups;
        play->setSubscribeInfo(none, noGroups, none, groups);
        PLiveNotifyStreamStatus s;
        for (size_t i = 0; i < std::size(kSpeakers); ++i) {
            const uint64_t id = streamOf(kSpeakers[i]);
            s.streamKeyToId["77_g1"].insert(id);
            s.status[id] = {{3, 2}, {1012, 17 + static_cast<uint32_t>(i)}};
        }
        play->onLiveNotifyStreamStatus(s);
        // Two seconds of audio, so that the speaker's jitter buffer plays.
        if (warm)
            for (int i = 0; i < 100; ++i) {
                send(next());
                tick();
                tick();
            }
    }
    uint32_t next() {
        const uint32_t s = seq;
        seq += 2;
        return s;
    }
    PLiveAudioStreamDataDown packet(uint32_t s) const {
        return streamData(kSpeaker, streamOf(kSpeaker), s, s * 10, chatOf(1, s / 2, 1));
    }
    void send(uint32_t s) {
        auto m = packet(s);
        play->onLiveAudioStreamDataDown(m, testClock());
    }
    void pull() {
        AVframe f;
        f.data = buffer.data();
        f.dataSize = static_cast<uint32_t>(buffer.size());
        bool accelerate = false;
        play->onPullOneAudioFrame(kSpeaker, true, 0, accelerate, 0, f);
        delivered += f.mediaKind == 1;
    }
    // 10 ms of the downlink's task and the render side's pull.
    void tick() {
        advance(10);
        play->onTaskRun(testClock());
        pull();
    }

    std::vector<uint8_t> buffer;
    std::unique_ptr<PlayModuleImp> play;
    uint32_t seq = 1000;
    uint64_t delivered = 0;
};

void report(benchmark::State& state, const Group& g, int64_t items) {
    state.counters["delivered"] = static_cast<double>(g.delivered);
    state.SetItemsProcessed(items);
}

// A packet that comes in order, nothing lost.
void BM_InOrderPacket(benchmark::State& state) {
    Quiet env;
    Group g;
    for (auto _ : state) {
        state.PauseTiming();
        auto m = g.packet(g.next());
        state.ResumeTiming();
        g.play->onLiveAudioStreamDataDown(m, testClock());
        state.PauseTiming();
        g.tick();
        g.tick();
        state.ResumeTiming();
    }
    report(state, g, state.iterations());
}
BENCHMARK(BM_InOrderPacket);

// A packet set of four packets in order: the time per packet.
void BM_PacketSet(benchmark::State& state) {
    Quiet env;
    Group g;
    mediaSox::Buffer packing;
    for (auto _ : state) {
        state.PauseTiming();
        PLiveAudioPacketSet set;
        for (int i = 0; i < 4; ++i)
            set.voices.emplace_back(mediaCore::Sender::protoToBuffer(30059u << 8 | 8, g.packet(g.next()), packing));
        state.ResumeTiming();
        g.play->onLiveAudioPacketSet(set, testClock());
        state.PauseTiming();
        for (int i = 0; i < 8; ++i) g.tick();
        state.ResumeTiming();
    }
    report(state, g, state.iterations() * 4);
}
BENCHMARK(BM_PacketSet);

// A group of four packets whose third is lost: the FEC piece after the
// other three rebuilds it, and the rebuilt packet goes the way of a
// received one.
void BM_FecRepair(benchmark::State& state) {
    Quiet env;
    Group g;
    uint8_t groupId = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const uint32_t first = g.seq;
        std::vector<std::string> sources;
        for (uint32_t i = 0; i < 4; ++i) sources.push_back(wholePacket(g.packet(first + 2 * i)));
        auto pieces = fecGroup(kSpeaker, groupId++, sources, first, 1);
        for (uint32_t i = 0; i < 4; ++i) {
            const uint32_t s = g.next();
            if (i != 2) g.send(s);
            g.tick();
            g.tick();
        }
        state.ResumeTiming();
        g.play->onLiveAudioRSFecData(pieces[0], testClock());
        state.PauseTiming();
        g.tick();
        g.tick();
        state.ResumeTiming();
    }
    report(state, g, state.iterations());
}
BENCHMARK(BM_FecRepair);

// The render side's 10 ms pull of a playing speaker.
void BM_RenderPull(benchmark::State& state) {
    Quiet env;
    Group g;
    int k = 0;
    for (auto _ : state) {
        g.pull();
        state.PauseTiming();
        advance(10);
        g.play->onTaskRun(testClock());
        if (++k % 2 == 0) g.send(g.next());
        state.ResumeTiming();
    }
    report(state, g, state.iterations());
}
BENCHMARK(BM_RenderPull);

// The downlink's 10 ms task with three speakers, one of them playing.
void BM_TaskRun(benchmark::State& state) {
    Quiet env;
    Group g;
    int k = 0;
    for (auto _ : state) {
        state.PauseTiming();
        advance(10);
        state.ResumeTiming();
        g.play->onTaskRun(testClock());
        state.PauseTiming();
        g.pull();
        if (++k % 2 == 0) g.send(g.next());
        state.ResumeTiming();
    }
    report(state, g, state.iterations());
}
BENCHMARK(BM_TaskRun);

// A group's downlink made, subscribed, its speakers announced, and dropped.
void BM_GroupSetUpAndDrop(benchmark::State& state) {
    Quiet env;
    for (auto _ : state) {
        Group g(false);
        benchmark::DoNotOptimize(g.play.get());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GroupSetUpAndDrop);

}  // namespace
