#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "media/transport/common/protocol/VideoStreamMsgs.h"
#include "media/transport/common/type/StrStream.h"
#include "media/transport/records/ResendItem.h"
#include "media/transport/extend/handle/LinkModule.h"
#include "media/transport/uplink/common/PublishStreamInfo.h"
#include "media/transport/uplink/common/UplinkPools.h"
#include "media/transport/uplink/video/VideoRSFECProducer.h"
#include "media/transport/uplink/video/VideoSendHost.h"
#include "media/transport/uplink/video/VideoSender.h"
#include "media/transport/uplink/video/VideoUplinkMsgs.h"

// Heap allocations, counted so that a benchmark can report how many its
// steady state makes per item.
namespace {
std::atomic<uint64_t> g_allocs{0};
}
// GCC cannot tell the replaced operators from the standard ones and warns
// on the malloc/free pairing inside them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    ++g_allocs;
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

struct CountingLinks : public LinkModule {
    uint32_t sendMsg2Avp(uint32_t, const mediaSox::Marshallable&, bool) override { return 960; }
    bool isAvpLinkReady(uint32_t) override { return true; }
};

struct Host : public VideoSendHost {
    PublishStreamInfo info;
    PublishStreamInfo* getPublishStreamInfo() override { return &info; }
    IPublishModuleParent* parent() override { return nullptr; }
    uint32_t getBitRate() override { return 1000000; }
    uint32_t getFrameRate() override { return 15; }
};

// One packet through the sender: queued from the pool, sent by the
// fixed-time policy (up message from its pool), kept in the resend map with
// its resend check, and released by an acknowledgement naming it and the
// packets before it through the bitmap.
void BM_SenderPerPacket(benchmark::State& state) {
    CountingLinks links;
    LinkModule::setInstance(&links);
    // The pools the running transport has: packets, up messages, resend
    // items and log texts.
    uplink_pools::create<VideoUpPacket>(200, 2000);
    uplink_pools::create<protocol::media::PLiveVideoStreamDataUp>(200, 600);
    uplink_pools::create<StrStream>(10, 100);
    resenditem::createPool();
    {
        Host host;
        host.info.getLiveStream().setStreamId(42);
        VideoSender sender(&host);
        sender.createVideoSendPolicy();
        sender.reset();
        std::string payload(932, 'v');
        VideoPacketList list;
        uint32_t seq = 2, now = 1000;
        uint64_t allocsBefore = 0;
        uint64_t n = 0;
        for (auto _ : state) {
            if (n == 1000) allocsBefore = g_allocs.load();  // after warming the pools and nodes
            VideoUpPacket* p = video_uplink::takePacket();
            p->seqNum = seq;
            p->frameId = seq / 2;
            p->frameNum = 1;
            p->frameFirstSeq = seq;
            p->flags = video_flags::kFirstPacket;
            p->data.assign(payload);
            list.push_back(p);
            sender.pushVideoToSendQueue(list, now);
            sender.onTaskRun(now);
            if (seq % 16 == 0) sender.onLiveRecvVideoAck(seq, 0x7F, 0, 1, now + 30);
            seq += 2;
            now += 1;
            ++n;
        }
        if (n > 1000)
            state.counters["allocs/packet"] =
                static_cast<double>(g_allocs.load() - allocsBefore) / static_cast<double>(n - 1000);
        state.SetItemsProcessed(static_cast<int64_t>(n));
    }
    resenditem::releasePool();
    uplink_pools::destroy<StrStream>();
    uplink_pools::destroy<protocol::media::PLiveVideoStreamDataUp>();
    uplink_pools::destroy<VideoUpPacket>();
    LinkModule::setInstance(nullptr);
}
BENCHMARK(BM_SenderPerPacket);

// One parity group of one frame's packets at the given rate (15 frames per
// second, 932-byte payloads plus the compact header): gathered and encoded
// with one parity packet per five sources.
void BM_FecEncodePerGroup(benchmark::State& state) {
    uint32_t bitRate = static_cast<uint32_t>(state.range(0)) * 1000000;
    uint32_t k = bitRate / 8 / 15 / 932 + 1;
    int m = static_cast<int>(k / 5 + 1);
    std::string block(960, 's');
    VideoRSFECProducer producer;
    uint32_t seq = 2;
    for (auto _ : state) {
        RsFecDataOut out;
        for (uint32_t i = 0; i < k; ++i, seq += 2) producer.addPacket(seq, block.data(), 960, out, 1000);
        producer.tryEncoder(out, 1000, m);
        benchmark::DoNotOptimize(out.blocks.data());
    }
    state.counters["k"] = k;
    state.counters["m"] = m;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * k * 960);
}
BENCHMARK(BM_FecEncodePerGroup)->Arg(1)->Arg(4);

}  // namespace

BENCHMARK_MAIN();
