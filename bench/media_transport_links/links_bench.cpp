// Events per second through the socket-event queue (a producer thread in
// the socket thread's place, the benchmark thread draining as the
// transport thread), and packets per second through a link's send path to
// a loopback proxy over TCP and UDP.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "media/transport/common/netmod/NetMod.h"
#include "media/transport/common/protocol/Marshallable.h"
#include "media/transport/common/protocol/Pack.h"
#include "media/transport/common/timer/TimerPool.h"
#include "media/transport/common/utils/TimeUtils.h"
#include "media/transport/extend/handle/ILinkBase.h"
#include "media/transport/links/base/LinkBase.h"
#include "media/transport/links/base/LinkBaseDataBuffer.h"
#include "testing/LoopbackServer.h"

namespace {

struct CountingLink : ILinkBase {
    bool isTcpLink() const override { return true; }
    void addRecvNum() override {}
    void onData(const char*, uint32_t, uint32_t, uint32_t) override { ++delivered; }
    uint64_t delivered = 0;
};

struct NoWake : ILinkBaseDBProtocolHandler {
    void wakeUpTransThread() override {}
};

void BM_SocketEventQueue(benchmark::State& state) {
    NoWake wake;
    LinkBaseDataBuffer::create(&wake);
    LinkBaseDataBuffer* buffer = LinkBaseDataBuffer::instance();
    CountingLink link;
    buffer->addConnection(1, &link);
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> produced{0};
    const std::string bytes(static_cast<size_t>(state.range(0)), 'p');
    std::thread producer([&] {
        mediaNetMod::CNetEvent ev;
        ev.m_connId = 1;
        ev.m_eventType = mediaNetMod::kEventPacket;
        while (!stop.load(std::memory_order_relaxed)) {
            // Keep the queue under its data bound so nothing is dropped.
            if (produced.load(std::memory_order_relaxed) - link.delivered > 4096) {
                std::this_thread::yield();
                continue;
            }
            buffer->OnEvent(&ev, mediaNetMod::PacketAlloc(bytes.data(), bytes.size()));
            produced.fetch_add(1, std::memory_order_relaxed);
        }
    });
    uint64_t start = link.delivered;
    for (auto _ : state) buffer->onTransRun(1);
    stop = true;
    producer.join();
    state.SetItemsProcessed(static_cast<int64_t>(link.delivered - start));
    buffer->onTransStop();
    LinkBaseDataBuffer::release();
}
BENCHMARK(BM_SocketEventQueue)->Arg(64)->Arg(1200)->UseRealTime();

struct Sink : orvane::testing::StreamHandler {
    void onData(orvane::testing::StreamConn&, std::span<const uint8_t>) override {}
};

struct Owner : ILinkHandler, IProtocolHandler {
    void onChannelClosed(ILinkBase*) override {}
    void onChannelConnected(ILinkBase*) override { connected = true; }
    void onChannelPing(ILinkBase*) override {}
    void onOpenTcpChannel(ILinkBase*, uint32_t) override {}
    void onThreeShakeHands(ILinkBase*) override {}
    bool findFailPort(uint16_t) override { return false; }
    void addFailPort(uint16_t) override {}
    void handle(const char*, uint32_t, uint32_t, ILinkBase*, uint32_t) override {}
    bool connected = false;
};

struct Payload : mediaSox::Marshallable {
    std::string bytes;
    void marshal(mediaSox::Pack& p) const override { p << bytes; }
    void unmarshal(const mediaSox::Unpack&) override {}
};

void BM_LinkSend(benchmark::State& state) {
    const bool udp = state.range(0) != 0;
    TimeUtils::create();
    TimerPool::create();
    NetModStart();
    NoWake wake;
    LinkBaseDataBuffer::create(&wake);
    orvane::testing::LoopbackServer server({!udp, udp, 0, "proxy"});
    server.onStream([] { return std::make_unique<Sink>(); });
    server.onDatagram([](const orvane::testing::DatagramPeer&, std::span<const uint8_t>) {});
    server.start();
    Owner owner;
    LinkBase* link = udp ? static_cast<LinkBase*>(new UdpLink(&owner, &owner, 100))
                         : static_cast<LinkBase*>(new TcpLink(&owner, &owner));
    link->open(htonl(0x7F000001), {udp ? server.udpPort() : server.tcpPort()});
    for (int i = 0; i < 5000 && !owner.connected; ++i) {
        LinkBaseDataBuffer::instance()->onTransRun(TimeUtils::instance()->getTickCount());
        usleep(1000);
    }
    link->onReady();
    Payload msg;
    msg.bytes.assign(static_cast<size_t>(state.range(1)), 'v');
    for (auto _ : state) {
        benchmark::DoNotOptimize(link->send(30005u << 8 | 8, msg, false));
        // The socket thread's events (writable, errors) are drained as the
        // transport thread would between sends.
        LinkBaseDataBuffer::instance()->onTransRun(1);
    }
    state.SetItemsProcessed(state.iterations());
    delete link;
    server.stop();
    LinkBaseDataBuffer::release();
    NetModStop();
    TimerPool::release();
    TimeUtils::release();
}
BENCHMARK(BM_LinkSend)->Args({0, 200})->Args({1, 200})->Args({1, 1200})->UseRealTime();

}  // namespace
