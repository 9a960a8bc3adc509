// How long a channel takes from Open to connected on loopback, with the
// product's timing settings (only the lookup points at the loopback peer), and
// how often the client's own threads wake while a connected channel idles.
#include "signalling/netmod/ApLinkMgr.h"
#include "signalling/netmod/NetSettings.h"
#include "signalling/netmod/basemodmgr.h"
#include "signalling/netmod/dnstask.h"
#include "signalling/service/core/ChannelImpl.h"
#include "signalling/service/core/ServiceCore.h"
#include "signalling/service/core/ServiceSettings.h"
#include "testing/TempDir.h"
#include "testing/WaitUntil.h"
#include "testing/signalling_peer/ServicePeer.h"

#include <benchmark/benchmark.h>

#include <dirent.h>

#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <thread>

using namespace Service;
using namespace orvane::testing;
using Clock = std::chrono::steady_clock;

namespace {

// A fresh service core with one channel, its lookup on the loopback peer.
struct Client {
    SignallingPeer& peer;
    TempDir logs;
    ChannelImpl* ch = nullptr;
    explicit Client(SignallingPeer& p) : peer(p) {
        BaseNetMod::gToExit = false;
        BaseNetMod::NetSettings::reset();
        ServiceSettings::reset();
        BaseNetMod::ApLinkMgr::resetProcessValues();
        auto& n = BaseNetMod::NetSettings::get();
        n.lookupHost = "localhost";
        n.builtinLookupIps = {"127.0.0.1"};
        n.lookupPorts = peer.lookupPorts();
        ServiceCore::init(1, "bench", "1", "1", "", logs.path().string(), false, false, 0);
        ServiceCore::sInstance->StartWorker(0, 1);
        ch = static_cast<ChannelImpl*>(ServiceCore::sInstance->NewChannel(0, 1));
        // A started client resolves its lookup host long before the user
        // opens a channel: let that finish, so that the figure is the open's.
        auto* mgr = static_cast<BaseNetMod::BaseModMgr*>(gApp->getNetMod(0));
        waitUntil(
            [&] {
                std::vector<BaseNetMod::ipaddr_union> addrs;
                int cost = 0;
                return mgr->getDnsTool()->gethosts("B", addrs, cost);
            },
            std::chrono::seconds(2));
    }
    ~Client() {
        if (ServiceCore::sInstance) ServiceCore::sInstance->StopWorker(0);
        ServiceCore::deInit();
        BaseNetMod::NetSettings::reset();
    }
    // Opens the channel (through the lookup, or straight to the access point)
    // and answers the seconds until it is connected, or a negative value.
    double openToConnected(bool direct) {
        auto t0 = Clock::now();
        if (direct)
            ch->Open("127.0.0.1", peer.accessPointPorts()[0]);
        else
            ch->Open("", 0);
        auto deadline = t0 + std::chrono::seconds(10);
        while (ch->serviceChannel()->status() != ST_CONNECTED) {
            if (Clock::now() > deadline) return -1;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return std::chrono::duration<double>(Clock::now() - t0).count();
    }
};

void BM_OpenToConnected(benchmark::State& state) {
    SignallingPeer peer{SignallingPeer::Options{1, 0, 1, 0}};
    if (!peer.start()) {
        state.SkipWithError("the loopback peer did not start");
        return;
    }
    ServicePeer svc(peer);
    const bool direct = state.range(0) == 1;
    for (auto _ : state) {
        Client c(peer);
        double s = c.openToConnected(direct);
        if (s < 0) {
            state.SkipWithError("not connected within 10 s");
            break;
        }
        state.SetIterationTime(s);
    }
    state.SetLabel(direct ? "straight to the access point" : "through the lookup");
}
BENCHMARK(BM_OpenToConnected)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Context switches (voluntary and not) of every thread of this process, by
// thread id, with the thread's name.
struct ThreadSwitches {
    std::string name;
    uint64_t switches = 0;
};
std::map<int, ThreadSwitches> readSwitches() {
    std::map<int, ThreadSwitches> out;
    DIR* d = ::opendir("/proc/self/task");
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::string base = std::string("/proc/self/task/") + e->d_name;
        ThreadSwitches t;
        std::ifstream comm(base + "/comm");
        std::getline(comm, t.name);
        std::ifstream status(base + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                t.switches += std::stoull(line.substr(line.find(':') + 1));
        }
        out[std::atoi(e->d_name)] = t;
    }
    ::closedir(d);
    return out;
}

bool isClientThread(const std::string& name) {
    for (const char* p : {"task_thread_", "io_thread_", "dns_thread_", "log_thread_"})
        if (name.rfind(p, 0) == 0) return true;
    return false;
}

// Wake-ups per second of the client's threads (task, I/O, DNS and log
// threads of the network layer) while a connected channel does nothing.
void BM_IdleWakeups(benchmark::State& state) {
    SignallingPeer peer{SignallingPeer::Options{1, 0, 1, 0}};
    if (!peer.start()) {
        state.SkipWithError("the loopback peer did not start");
        return;
    }
    ServicePeer svc(peer);
    Client c(peer);
    if (c.openToConnected(false) < 0) {
        state.SkipWithError("not connected within 10 s");
        return;
    }
    // Let the connect's own traffic settle.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto window = std::chrono::milliseconds(state.range(0));
    double perSecond = 0;
    std::map<std::string, double> byName;
    for (auto _ : state) {
        auto before = readSwitches();
        auto t0 = Clock::now();
        std::this_thread::sleep_for(window);
        auto after = readSwitches();
        double secs = std::chrono::duration<double>(Clock::now() - t0).count();
        uint64_t total = 0;
        byName.clear();
        for (auto& [tid, t] : after) {
            if (!isClientThread(t.name)) continue;
            auto it = before.find(tid);
            uint64_t d = t.switches - (it == before.end() ? 0 : it->second.switches);
            total += d;
            byName[t.name.substr(0, t.name.find_last_of('_'))] += double(d) / secs;
        }
        perSecond = double(total) / secs;
        state.SetIterationTime(secs);
    }
    state.counters["wakeups_per_s"] = perSecond;
    for (auto& [name, v] : byName) state.counters[name] = v;
}
BENCHMARK(BM_IdleWakeups)->Arg(5000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
