// The per-packet receive path of one video stream at 2 and 8 Mbit/s
// (30 frames a second, 1200-byte packets, a key frame every 60): frame
// assembly alone (a pooled record filled, assembled, given back), and the
// whole receive module with acknowledgements and 5 % loss. Reports heap
// allocations per packet (a completed frame's buffer is an allocation by
// design: it is handed to playout).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "media/transport/common/memory/MemPacketPool.h"
#include "media/transport/common/utils/FrameUtils.h"
#include "media/transport/downlink/video/DownlinkSeqInfo.h"
#include "media/transport/common/protocol/PStreamData2.h"
#include "media/transport/downlink/video/VideoFrameInfo.h"
#include "media/transport/downlink/video/VideoPacketProcessor.h"
#include "media/transport/downlink/video/VideoRecvModule.h"
#include "media/transport/downlink/video/VideoResendTrace.h"
#include "media/transport/records/ResendItem.h"
#include "media/transport/config/VideoProxyConfig.h"
#include "testing/media_peer/DownlinkVideoPayload.h"

namespace {
std::atomic<bool> g_counting{false};
std::atomic<uint64_t> g_allocations{0};
}  // namespace

// The replacements pair malloc with free on purpose; GCC cannot tell the
// replaced operators from the standard ones and warns on the pairing.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return std::malloc(n == 0 ? 1 : n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n == 0 ? 1 : n);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using protocol::media::PStreamData2;

constexpr uint32_t kPacketBytes = 1200;

struct Stream {
    explicit Stream(uint32_t bitsPerSecond) : pool(200, 600), framePool(200, 600) {
        FrameUtils::create();
        MemPacketPool<PStreamData2>::m_pInstance = &pool;
        MemPacketPool<VideoFrameInfo>::m_pInstance = &framePool;
        uint32_t frameBytes = bitsPerSecond / 8 / 30;
        key = mediapeer::makeVideoFramePayload(true, mediapeer::VideoCodecTag::H264, 0, frameBytes);
        delta = mediapeer::makeVideoFramePayload(false, mediapeer::VideoCodecTag::H264, 0, frameBytes);
    }
    ~Stream() {
        MemPacketPool<PStreamData2>::m_pInstance = nullptr;
        MemPacketPool<VideoFrameInfo>::m_pInstance = nullptr;
    }
    // One frame's packets through the path; returns the packets.
    uint32_t frame() {
        const std::string& payload = frameId % 60 == 0 ? key : delta;
        uint16_t count = static_cast<uint16_t>((payload.size() + kPacketBytes - 1) / kPacketBytes);
        for (uint16_t i = 0; i < count; ++i) {
            PStreamData2* p = pool.getPacket();
            p->streamId = 1;
            p->packetSeq = seq;
            p->frameIndex = frameId;
            p->frameType = frameId % 60 == 0 ? 0 : 1;
            p->packetCount = count;
            size_t off = size_t{i} * kPacketBytes;
            p->payload.assign(payload, off, kPacketBytes);
            AVframe f;
            uint32_t n = 0;
            if (proc.processVideoPacket(p, f, seq, n)) {
                ++frames;
                FrameUtils::instance()->releaseAVframe(f);
            }
            seqInfo.checkPacketStamp(seq, seq, seq);
            pool.pushPacket(p);
            seq += 2;
        }
        proc.deleteTimeoutInfo(frameId > 2 ? frameId - 2 : 0);
        ++frameId;
        return count;
    }
    MemPacketPool<PStreamData2> pool;
    MemPacketPool<VideoFrameInfo> framePool;
    VideoPacketProcessor proc{1, 1};
    DownlinkSeqInfo seqInfo;
    std::string key, delta;
    uint32_t seq = 2, frameId = 1;
    uint64_t frames = 0;
};

void BM_VideoPacketIntake(benchmark::State& state) {
    Stream s(static_cast<uint32_t>(state.range(0)));
    for (int i = 0; i < 120; ++i) s.frame();  // warm the pools and the spare nodes
    uint64_t packets = 0, frames0 = s.frames;
    g_allocations = 0;
    g_counting = true;
    for (auto _ : state) packets += s.frame();
    g_counting = false;
    state.SetItemsProcessed(static_cast<int64_t>(packets));
    state.counters["packets/frame"] = static_cast<double>(packets) / static_cast<double>(state.iterations());
    state.counters["allocs/packet"] = static_cast<double>(g_allocations) / static_cast<double>(packets);
    state.counters["allocs/frame"] =
        static_cast<double>(g_allocations) / static_cast<double>(s.frames - frames0 == 0 ? 1 : s.frames - frames0);
}
BENCHMARK(BM_VideoPacketIntake)->Arg(2'000'000)->Arg(8'000'000);

// The whole receive module per packet: acknowledgement (with the status
// bits) when the proxy asks for one, resend-answer check, validity and
// duplicate screening, the receiver's gap and status-bit work, frame
// assembly. With loss, every n-th packet never arrives and is asked for
// again and again (nothing answers here) until playout passes it.
class Parent : public IVideoRecvModuleParent {
public:
    const VideoProxyConfig& videoConfig() override { return config; }
    uint32_t tick() override { return now; }
    uint32_t ownUid() override { return 1; }
    uint32_t appId() override { return 1; }
    // A key as long as real ones (beyond the short-string buffer).
    void getStreamOrGroupKey(uint64_t, std::string& out) override { out = "1500000123_camera-main-stream"; }
    uint32_t getStreamIndex(uint64_t) override { return 0; }
    uint32_t getLastDecodedFrameId(uint64_t) override { return decodedFrame; }
    uint32_t getLastDecodedFrameMaxPacketSeq(uint64_t) override { return decodedFloor; }
    uint32_t getSaveAliveTime(uint64_t) override { return 2000; }
    uint32_t getBitRate(uint64_t) override { return 2'000'000; }
    void onRecvVideoPacket(uint64_t, uint32_t, uint32_t, bool) override {}
    void processVideoFrame(AVframe& frame, uint32_t, uint8_t) override {
        ++frames;
        FrameUtils::instance()->releaseAVframe(frame);
    }
    uint32_t sendMsg2Avp(uint32_t, const mediaSox::Marshallable&) override { return 0; }
    bool isAvpLinkReady(bool) override { return true; }
    bool isUdpRecvTimeout() override { return false; }
    bool isUplinkBandwidthShort() override { return false; }
    bool canSendDownlinkResend(uint32_t) override { return true; }
    void addResendCount() override {}
    void onSendVideoStreamDownAck(uint32_t, uint32_t) override {}
    uint32_t getDownlinkRTO() override { return 80; }
    uint32_t getDevRttVar() override { return 20; }
    uint32_t getMaxAliveTime() override { return 4000; }
    VideoProxyConfig config;
    uint32_t now = 1000;
    uint32_t decodedFloor = 0;
    uint32_t decodedFrame = 0;
    uint64_t frames = 0;
};

void BM_VideoReceiveModule(benchmark::State& state) {
    Stream s(static_cast<uint32_t>(state.range(0)));
    const uint32_t lossEvery = static_cast<uint32_t>(state.range(1));
    MemPacketPool<protocol::media::PStreamData3> pool3(200, 600);
    MemPacketPool<protocol::media::PStreamData3>::m_pInstance = &pool3;
    // The other pools the video downlink makes in the program.
    MemPacketPool<ResendTraceItem> tracePool(200, 600);
    MemPacketPool<ResendTraceItem>::m_pInstance = &tracePool;
    bool ownsResendPool = resenditem::createPool();
    Parent parent;
    ConfigChangeMap changes;
    parent.config.onLiveVideoConfig({{94, 1u << 17}}, changes);
    VideoRecvModule module(&parent);
    module.createVideoPacketHandler(1, 1);
    uint32_t seq = 2, frameId = 1, packets = 0;
    // Playout decodes eight frames behind the newest: what is older is
    // neither asked for again nor kept for assembly.
    constexpr uint32_t kBehind = 8;
    uint32_t firstSeqs[kBehind] = {};
    auto frame = [&] {
        firstSeqs[frameId % kBehind] = seq;
        const std::string& payload = frameId % 60 == 0 ? s.key : s.delta;
        uint16_t count = static_cast<uint16_t>((payload.size() + kPacketBytes - 1) / kPacketBytes);
        for (uint16_t i = 0; i < count; ++i, seq += 2) {
            if (lossEvery != 0 && (seq / 2) % lossEvery == 0) continue;  // lost
            auto* p = pool3.getPacket();
            p->streamId = 1;
            p->seqNum = seq;
            p->frameId = frameId;
            p->frameType = frameId % 60 == 0 ? 0 : 1;
            p->frameNum = count;
            p->flags = 0x0101;
            p->extByte = 0xFF;
            p->extWord = 0xFFFFFFFFu;
            p->sendTimestamp = parent.now;
            p->recv.localRecvTick = parent.now;
            p->data.assign(payload, size_t{i} * kPacketBytes, kPacketBytes);
            module.onRecvPacket3(p, false);
            ++packets;
        }
        parent.now += 33;
        if (frameId > kBehind) {  // playout moves on
            parent.decodedFrame = frameId - kBehind;
            parent.decodedFloor = firstSeqs[(frameId + 1) % kBehind] - 2;
        }
        module.onTaskRun(parent.now);
        if (frameId % 30 == 0) module.onTimeout(frameId / 30, parent.now);  // the one-second tick
        ++frameId;
    };
    for (int i = 0; i < 600; ++i) frame();  // 20 s: past the first trims of old records
    packets = 0;
    uint64_t frames0 = parent.frames;
    g_allocations = 0;
    g_counting = true;
    for (auto _ : state) frame();
    g_counting = false;
    state.SetItemsProcessed(packets);
    state.counters["allocs/packet"] = static_cast<double>(g_allocations) / static_cast<double>(packets);
    // Beyond the one buffer of each completed frame.
    double beyond = static_cast<double>(g_allocations) - static_cast<double>(parent.frames - frames0);
    state.counters["otherAllocs/packet"] = beyond / static_cast<double>(packets);
    MemPacketPool<protocol::media::PStreamData3>::m_pInstance = nullptr;
    MemPacketPool<ResendTraceItem>::m_pInstance = nullptr;
    if (ownsResendPool) resenditem::releasePool();
}
BENCHMARK(BM_VideoReceiveModule)
    ->Args({2'000'000, 0})
    ->Args({8'000'000, 0})
    ->Args({2'000'000, 20})
    ->Args({8'000'000, 20});

}  // namespace
