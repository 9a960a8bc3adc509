// The video downlink's own bookkeeping per received packet, through the
// play module as the transport hands packets over: a clean in-order packet
// (each its own frame, the proxy holding all 40 before it, or every other
// one of them), a 10 ms time step with nothing due, a run of 120 packets
// with every fourth one lost and the proxy holding none of them yet (so
// every resend pass walks them), a resend pass over several hundred lost
// packets all due at once (parked or held by the proxy), making and
// dropping the downlink with its stream, and packing one resend request.
// Logging is off and the decode passes run in the time steps, as in the
// stream fuzz target.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>

#include "fuzz/media_transport_downlink/KeptEnvironment.h"
#include "fuzz/media_transport_downlink/KeptPools.h"
#include "media/transport/common/log/Logger.h"
#include "media/transport/common/memory/MemPacketPool.h"
#include "media/transport/common/protocol/Pack.h"
#include "media/transport/common/thread/XThread.h"
#include "media/transport/downlink/PlayModuleImp.h"
#include "media/transport/downlink/video/VideoPacketHandler.h"
#include "media/transport/downlink/video/VideoDownlinkMsgs.h"
#include "media/transport/downlink/video/VideoReceiver.h"
#include "media/transport/downlink/video/VideoPlayModule.h"
#include "media/transport/downlink/video/tests/VideoPlayModuleSetup.h"

namespace {

using protocol::media::PStreamData3;

constexpr uint64_t kStream = uint64_t{9001} << 32 | 1;

void setUpOnce() {
    static bool done = [] {
        Logger::m_instance.setLoggerCallback(nullptr);
        keptpools::keepAll();
        mediaTrans::XThread::setPassesByCallerForTesting(true);
        return true;
    }();
    (void)done;
}

// Every one of the 40 packets before a packet held by the proxy.
constexpr uint64_t kAllHeld = (uint64_t{1} << 40) - 1;

struct Stream {
    Stream() {
        setUpOnce();
        dltest::g_now = 100000;
        env = std::make_unique<keptenv::Environment>();
        play = makeVideoPlayModule(video);
        video->updateStreamKey(kStream, "77_video-key");
        std::map<uint64_t, std::map<uint16_t, uint32_t>> status{{kStream, {{3, 1}, {1, 9001}}}};
        video->onStreamIdToStatusInLive(status, {}, {kStream});
        video->subscribeStreamByApp(kStream, true, false);
    }
    ~Stream() {
        play.reset();
        PlayModuleImp::setVideoDownlinkFactory(nullptr);
        env.reset();
    }
    // One packet, its own frame; `held` is the proxy's report on the 40
    // before it.
    void packet(uint64_t held) {
        PStreamData3* rec = MemPacketPool<PStreamData3>::m_pInstance->getPacket();
        rec->streamId = kStream;
        rec->uid = static_cast<uint32_t>(kStream >> 32);
        rec->seqNum = seq;
        rec->frameType = 1;
        rec->frameId = frameId++;
        rec->flags = 0x0101;
        rec->frameNum = 1;
        rec->data.assign(200, '\x5a');
        rec->extByte = static_cast<uint8_t>(held);
        rec->extWord = static_cast<uint32_t>(held >> 8);
        rec->sendTimestamp = dltest::testClock();
        rec->recv.localRecvTick = dltest::testClock();
        play->onRecvPacket3(rec, nullptr);
        seq += 2;
    }
    void step(uint32_t ms) {
        dltest::advance(ms);
        const uint32_t now = dltest::testClock();
        play->onTaskRun(now);
        if (comptr<VideoPlayHandler> h = video->getStreamManager(kStream)) h->getDecodeThread().runPassForTesting();
    }
    // 300 clean packets, 10 ms for every three: the stream in its stride.
    void warmUp() {
        for (int i = 0; i < 300; ++i) {
            packet(kAllHeld);
            if (i % 3 == 0) step(10);
        }
    }

    std::unique_ptr<keptenv::Environment> env;
    std::unique_ptr<PlayModuleImp> play;
    VideoPlayModule* video = nullptr;
    uint32_t seq = 2, frameId = 1;
};

void BM_StreamCleanPacket(benchmark::State& state) {
    Stream s;
    s.warmUp();
    uint32_t n = 0;
    for (auto _ : state) {
        s.packet(kAllHeld);
        if (++n % 3 == 0) {  // 10 ms for every three packets, not counted
            state.PauseTiming();
            s.step(10);
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_StreamCleanPacket);

// A clean packet whose report names every other one of the 40 before it as
// held and the rest as only known: a report whose bits alternate, each
// packet's held marks new for its newest held packet alone.
void BM_StreamPacketPartlyHeldReport(benchmark::State& state) {
    Stream s;
    s.warmUp();
    constexpr uint64_t kEveryOther = 0x5555555555ull;
    uint32_t n = 0;
    for (auto _ : state) {
        s.packet(kEveryOther);
        if (++n % 3 == 0) {  // 10 ms for every three packets, not counted
            state.PauseTiming();
            s.step(10);
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_StreamPacketPartlyHeldReport);

void BM_StreamIdleTimeStep(benchmark::State& state) {
    Stream s;
    s.warmUp();
    uint32_t n = 0;
    for (auto _ : state) {
        s.step(10);
        if (++n % 3 == 0) {  // the stream goes on, not counted
            state.PauseTiming();
            s.packet(kAllHeld);
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_StreamIdleTimeStep);

// A fresh downlink each time (not counted): 120 packets, every fourth lost,
// nothing held by the proxy, a 20 ms step after every ten. Arg as for
// making and dropping.
void BM_StreamLossRun(benchmark::State& state) {
    setUpOnce();
    KeptVideoPacketHandlers* kept =
        state.range(0) != 0 ? nullptr : KeptVideoPacketHandlers::m_pInstance.exchange(nullptr);
    for (auto _ : state) {
        state.PauseTiming();
        {
            auto s = std::make_unique<Stream>();
            state.ResumeTiming();
            for (int i = 1; i <= 120; ++i) {
                if (i % 4 == 0) s->seq += 2;  // lost
                s->packet(0);
                if (i % 10 == 0) s->step(20);
            }
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 120);
    if (kept != nullptr) KeptVideoPacketHandlers::m_pInstance.store(kept);
}
BENCHMARK(BM_StreamLossRun)->Arg(0)->Arg(1);

// A fresh downlink each time (not counted): 800 packets with every other one
// lost, then passes a second apart, each with every lost packet due, timed
// with no decode pass between them (so the floor stays and none is dropped).
// Arg 0: the proxy holds none of them (each pass parks them again); 1: it
// holds them all (each pass queues its requests). Items: the packets due.
void BM_StreamResendPassManyDue(benchmark::State& state) {
    setUpOnce();
    const uint64_t held = state.range(0) != 0 ? kAllHeld : 0;
    int64_t due = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            auto s = std::make_unique<Stream>();
            for (int i = 0; i < 800; ++i) {
                if (i % 2 == 1) s->seq += 2;  // lost
                s->packet(held);
            }
            VideoReceiver& rx = s->video->recvModule().getVideoPacketHandler(kStream)->getVideoReceiver();
            for (int pass = 0; pass < 4; ++pass) {
                due += static_cast<int64_t>(rx.getResendReqHelper().size());
                dltest::advance(1000);
                const uint32_t now = dltest::testClock();
                state.ResumeTiming();
                s->play->onTaskRun(now);
                state.PauseTiming();
            }
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(due);
}
BENCHMARK(BM_StreamResendPassManyDue)->Arg(0)->Arg(1);

// Arg 1: the stream's packet handler kept from one downlink for the next, as
// the fuzz target keeps it; 0: made and dropped with each.
void BM_StreamMakeAndDrop(benchmark::State& state) {
    setUpOnce();
    KeptVideoPacketHandlers* kept =
        state.range(0) != 0 ? nullptr : KeptVideoPacketHandlers::m_pInstance.exchange(nullptr);
    for (auto _ : state) Stream s;
    if (kept != nullptr) KeptVideoPacketHandlers::m_pInstance.store(kept);
}
BENCHMARK(BM_StreamMakeAndDrop)->Arg(0)->Arg(1);

// One resend request as a pass sends it (the packet due, four repeats and
// an out-of-status packet) packed into a link's kept buffer.
void BM_ResendRequestPacked(benchmark::State& state) {
    protocol::media::PLiveReSendStreamDataExtend nak;
    nak.streamKeyOrGroupKey = "77_video-key";
    nak.streamid = kStream;
    nak.uid = 42;
    nak.appId = 77;
    nak.stampc = 100000;
    nak.seqs = {{1000, 1}, {1002, 2}, {1010, 1}, {1016, 3}, {1020, 1}, {1090, 2}};
    mediaSox::Buffer buffer;
    for (auto _ : state) {
        buffer.truncate(0);
        mediaSox::Pack p(buffer);
        nak.marshal(p);
        benchmark::DoNotOptimize(p.size());
    }
}
BENCHMARK(BM_ResendRequestPacked);

}  // namespace
