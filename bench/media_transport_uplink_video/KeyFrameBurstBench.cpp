// A key frame leaving on the flow-control policy's saved budget, into a
// bottleneck of the same rate whose queue holds only so many milliseconds:
// the bytes the bottleneck drops and the longest wait in its queue. The
// same frame sent as a P frame (paced at each cycle's limit) is the
// reference. A second of idle budget is saved first; the frame is 64
// packets of 900 bytes (about 58 KB), the budget 115000 B/s (800 kbit/s
// stream); the frame's first sends go into the bottleneck. The recording
// link acknowledges nothing, so the policy's resend copies share the paced
// budget: the P frame's row shows the paced queue, not the frame's end.
// Counters only; the wall time is the cost of the simulation.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <set>

#include "media/transport/uplink/video/VideoFlowCtrlSendPolicy.h"
#include "media/transport/uplink/video/tests/VideoSendWorld.h"

namespace {

using namespace video_test;

struct Burst {
    double droppedBytes = 0;
    double maxQueueMs = 0;
    double sentBytes = 0;
    double firstCycleBytes = 0;
};

Burst run(bool keyFrame, uint32_t queueMs) {
    uplink_test::World world;
    Host host;
    host.info.getLiveStream().setStreamId(0x1122334455ull);
    host.bitRate = 800000;
    world.videoKeys({{94, 1}});
    VideoSender sender{&host};
    sender.createVideoSendPolicy();
    sender.reset();
    uint32_t now = 100000;
    for (int i = 0; i < 100; ++i, now += 10) sender.onTaskRun(now);
    world.links.clear();
    VideoPacketList l = makeFrame(1, 2, 64, now, 0, 900);
    for (VideoUpPacket* p : l) p->frameType = keyFrame ? 0 : 1;
    sender.pushVideoToSendQueue(l, now);
    // The bottleneck drains at the policy's rate; what does not fit in its
    // queue is dropped.
    const double rate = 1.15 * 800000 / 8 / 1000.0;  // bytes per ms
    const double limit = rate * queueMs;
    double queued = 0;
    Burst out;
    size_t seen = 0;
    std::set<uint32_t> firstSends;
    for (int cycle = 0; cycle < 300; ++cycle, now += 10) {
        sender.onTaskRun(now);
        auto sent = sentVideo(world.links);
        for (; seen < sent.size(); ++seen) {
            // The frame's first sends only: the copies this link without
            // acknowledgements sends again (padding from the resend map)
            // come in both rows alike.
            if (!firstSends.insert(sent[seen].seq).second) continue;
            const double n = static_cast<double>(sent[seen].data.size());
            out.sentBytes += n;
            if (cycle == 0) out.firstCycleBytes += n;
            if (queued + n > limit)
                out.droppedBytes += n;
            else
                queued += n;
        }
        out.maxQueueMs = std::max(out.maxQueueMs, queued / rate);
        queued = std::max(0.0, queued - rate * 10);
    }
    return out;
}

void BM_KeyFrameBurstIntoASmallQueue(benchmark::State& state) {
    const bool key = state.range(0) != 0;
    const auto queueMs = static_cast<uint32_t>(state.range(1));
    Burst b;
    for (auto _ : state) b = run(key, queueMs);
    state.counters["dropped_bytes"] = b.droppedBytes;
    state.counters["max_queue_ms"] = b.maxQueueMs;
    state.counters["sent_bytes"] = b.sentBytes;
    state.counters["first_cycle_bytes"] = b.firstCycleBytes;
}
BENCHMARK(BM_KeyFrameBurstIntoASmallQueue)
    ->ArgsProduct({{1, 0}, {50, 100, 300}})
    ->ArgNames({"key", "queue_ms"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
