// Remote calls per second over the whole stack on loopback (encrypted link,
// task thread, task manager, peer), and the cost of dispatching one push in
// the service channel (unpack, CRC, duplicate window, delivery).
#include "signalling/netmod/ApLinkMgr.h"
#include "signalling/netmod/NetSettings.h"
#include "signalling/service/core/ChannelImpl.h"
#include "signalling/service/core/ServiceCore.h"
#include "testing/WaitUntil.h"
#include "testing/signalling_peer/ServicePeer.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace Service;
using namespace orvane::testing;

namespace {

struct Done : IMobCallback {
    void OnSuccess(const RPCTask::RequestParam&, uint32_t, const std::string&, const RPCTask::ResponseParam&) override {
        bump();
    }
    void OnFail(const RPCTask::RequestParam&, uint32_t, const std::string&, int, int, const std::string&) override {
        bump();
    }
    void bump() {
        std::lock_guard<std::mutex> g(mu);
        ++n;
        cv.notify_all();
    }
    void waitFor(uint64_t target) {
        std::unique_lock<std::mutex> lk(mu);
        cv.wait(lk, [&] { return n >= target; });
    }
    std::mutex mu;
    std::condition_variable cv;
    uint64_t n = 0;
};

struct Quiet : IServiceLog {
    void OnLog(const char*) override {}
};

struct Stack {
    SignallingPeer peer{SignallingPeer::Options{1, 0, 1, 0}};
    std::unique_ptr<ServicePeer> svc;
    Quiet quiet;
    ChannelImpl* ch = nullptr;
    bool start() {
        if (!peer.start()) return false;
        svc = std::make_unique<ServicePeer>(peer);
        svc->setRpcHandler("bench", "echo", [](const RpcCall& c) {
            RpcAnswer a;
            a.data = c.requestData;
            return a;
        });
        auto& n = BaseNetMod::NetSettings::get();
        n.lookupHost = "localhost";
        n.builtinLookupIps = {"127.0.0.1"};
        n.lookupPorts = peer.lookupPorts();
        ServiceCore::init(1, "bench", "1", "1", "", &quiet, false, false, 0);
        ServiceCore::sInstance->StartWorker(0, 1);
        ch = static_cast<ChannelImpl*>(ServiceCore::sInstance->NewChannel(0, 1));
        ch->Open("127.0.0.1", peer.accessPointPorts()[0]);
        return waitUntil([&] { return ch->serviceChannel()->status() == ST_CONNECTED; }, std::chrono::seconds(15));
    }
    ~Stack() {
        if (ServiceCore::sInstance) ServiceCore::sInstance->StopWorker(0);
        ServiceCore::deInit();
        svc.reset();
        peer.stop();
    }
};

void BM_RpcRoundTrips(benchmark::State& state) {
    Stack s;
    if (!s.start()) {
        state.SkipWithError("no connection to the loopback peer");
        return;
    }
    Done done;
    uint64_t sent = 0;
    const int inFlight = int(state.range(0));
    for (auto _ : state) {
        for (int i = 0; i < inFlight; ++i) {
            auto* t = new RPCTask();
            t->reqId = gApp->generateId();
            t->req.serverName = "bench";
            t->req.functionName = "echo";
            t->req.requestData = std::string(64, 'x');
            s.ch->MobCall(t, &done);
        }
        sent += uint64_t(inFlight);
        done.waitFor(sent);
    }
    state.SetItemsProcessed(int64_t(sent));
}
BENCHMARK(BM_RpcRoundTrips)->Arg(1)->Arg(32)->UseRealTime();

void BM_PushDispatch(benchmark::State& state) {
    Stack s;
    if (!s.start()) {
        state.SkipWithError("no connection to the loopback peer");
        return;
    }
    ServiceChannel* sc = s.ch->serviceChannel();
    PeerWriter w;
    w.u32(1).u64(1).u64(5).str16(std::string_view("svc")).str16(std::string_view("fn"));
    w.str16(std::string_view("protobuf"));
    std::string payload(256, 'p');
    w.str32(payload).u32(peerCrc32(payload)).u64(9);
    Bytes head = w.take();
    uint64_t seq = 1;
    auto& pool = gApp->packetPool();
    for (auto _ : state) {
        PeerWriter tail;
        tail.u64(seq++).str16(std::string_view("trace"));
        Bytes body = head;
        body.insert(body.end(), tail.bytes().begin(), tail.bytes().end());
        Bytes pkt = framePacket((5667u << 8) | 88, body);
        BaseNetMod::AutoLock l(gApp->getNetMod(0)->getLock());
        BaseNetMod::ProtoPacket* p = pool.newPacket(reinterpret_cast<const char*>(pkt.data()), pkt.size(), 0);
        sc->onData(p);
        pool.freePacket(p);
    }
    state.SetItemsProcessed(int64_t(seq - 1));
}
BENCHMARK(BM_PushDispatch);

}  // namespace
