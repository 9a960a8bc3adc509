#pragma once
// A running service core with the channel object on top, the loopback
// signalling peer with its service side, and recorders for delegate calls and
// result blocks. Everything that reaches the application is recorded with the
// thread it ran on, so tests can check that it arrived on the main queue.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/dispatch/MainLoop.h"
#include "signalling/netmod/ApLinkMgr.h"
#include "signalling/netmod/NetSettings.h"
#include "signalling/netmod/ProtoTaskThread.h"
#include "signalling/service/channel/ChannelService.h"
#include "signalling/service/core/ServiceCore.h"
#include "signalling/service/core/ServiceSettings.h"
#include "testing/signalling_peer/ServicePeer.h"

namespace channel_test {

using namespace std::chrono_literals;

inline std::string show(const OptString& s) { return s ? *s : std::string("<absent>"); }
inline std::string show(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Every delegate call as one line of text, in arrival order.
class Recorder : public ZQServiceDelegate {
public:
    explicit Recorder(std::thread::id mainThread) : main_(mainThread) {}
    void onChannelStatus(int status) override { add("status " + std::to_string(status)); }
    void onKickoff(std::uint64_t uid, int code, const OptString& desc) override {
        add("kick " + std::to_string(uid) + " " + std::to_string(code) + " " + show(desc));
    }
    void onBroadcast(std::uint64_t uid, std::uint64_t type, std::uint64_t id, const OptString& svc, const OptString& fn,
                     const OptString& proto, const Bytes& data) override {
        add("broadcast " + std::to_string(uid) + " " + std::to_string(type) + "/" + std::to_string(id) + " " +
            show(svc) + " " + show(fn) + " " + show(proto) + " " + show(data));
    }
    void onBroadcastFromStrGroup(std::uint64_t uid, const OptString& grp, const OptString& svc, const OptString& fn,
                                 const OptString& proto, const Bytes& data) override {
        add("strbroadcast " + std::to_string(uid) + " " + show(grp) + " " + show(svc) + " " + show(fn) + " " +
            show(proto) + " " + show(data));
    }
    void onUniquecast(std::uint64_t uid, const OptString& svc, const OptString& fn, const OptString& proto,
                      const Bytes& data) override {
        add("unicast " + std::to_string(uid) + " " + show(svc) + " " + show(fn) + " " + show(proto) + " " + show(data));
    }

    std::vector<std::string> events() const {
        std::lock_guard<std::mutex> l(mu_);
        return events_;
    }
    std::size_t count(const std::string& e) const {
        auto ev = events();
        return std::size_t(std::count(ev.begin(), ev.end(), e));
    }
    bool allOnMain() const {
        std::lock_guard<std::mutex> l(mu_);
        return offMain_ == 0;
    }
    std::function<void(Recorder&, const std::string&)> hook;  // runs after recording

protected:
    void add(const std::string& e) {
        {
            std::lock_guard<std::mutex> l(mu_);
            events_.push_back(e);
            if (std::this_thread::get_id() != main_) ++offMain_;
        }
        if (hook) hook(*this, e);
    }

private:
    std::thread::id main_;
    mutable std::mutex mu_;
    std::vector<std::string> events_;
    int offMain_ = 0;
};

// One outcome of a request, whatever its kind.
struct Outcome {
    bool success = false;
    std::uint32_t id = 0;
    int sdk = 0, srv = 0;
    platform::Error error;
    OptString traceId;
    bool onMain = false;
};

class Outcomes {
public:
    explicit Outcomes(std::thread::id mainThread) : main_(mainThread) {}
    void add(Outcome o) {
        o.onMain = std::this_thread::get_id() == main_;
        std::lock_guard<std::mutex> l(mu_);
        byId_[o.id].push_back(std::move(o));
    }
    std::size_t count(std::uint32_t id) const {
        std::lock_guard<std::mutex> l(mu_);
        auto it = byId_.find(id);
        return it == byId_.end() ? 0 : it->second.size();
    }
    Outcome first(std::uint32_t id) const {
        std::lock_guard<std::mutex> l(mu_);
        return byId_.at(id).at(0);
    }
    std::vector<Outcome> all(std::uint32_t id) const {
        std::lock_guard<std::mutex> l(mu_);
        auto it = byId_.find(id);
        return it == byId_.end() ? std::vector<Outcome>{} : it->second;
    }
    std::size_t total() const {
        std::lock_guard<std::mutex> l(mu_);
        std::size_t n = 0;
        for (auto& [id, v] : byId_) n += v.size();
        return n;
    }
    template <class R>
    std::function<void(std::uint32_t, std::shared_ptr<R>)> success(std::shared_ptr<R>* keep = nullptr) {
        return [this, keep](std::uint32_t id, std::shared_ptr<R> r) {
            if (keep) *keep = r;
            Outcome o;
            o.success = true;
            o.id = id;
            o.srv = r ? r->mResCode().value_or(0) : 0;
            add(o);
        };
    }
    FailCallBack failure() {
        return [this](std::uint32_t id, int sdk, int srv, const platform::Error& e) {
            Outcome o;
            o.id = id;
            o.sdk = sdk;
            o.srv = srv;
            o.error = e;
            add(o);
        };
    }
    RPCSuccessCallBackWithTrace successWithTrace(std::shared_ptr<RPCResponse>* keep = nullptr) {
        return [this, keep](std::uint32_t id, const OptString& trace, std::shared_ptr<RPCResponse> r) {
            if (keep) *keep = r;
            Outcome o;
            o.success = true;
            o.id = id;
            o.srv = r->mResCode().value_or(0);
            o.traceId = trace;
            add(o);
        };
    }
    RPCFailCallBackWithTrace failureWithTrace() {
        return [this](std::uint32_t id, const OptString& trace, int sdk, int srv, const platform::Error& e) {
            Outcome o;
            o.id = id;
            o.sdk = sdk;
            o.srv = srv;
            o.error = e;
            o.traceId = trace;
            add(o);
        };
    }

private:
    std::thread::id main_;
    mutable std::mutex mu_;
    std::map<std::uint32_t, std::vector<Outcome>> byId_;
};

class LogSink : public Service::IServiceLog {
public:
    void OnLog(const char* line) override {
        std::lock_guard<std::mutex> l(mu);
        text += line;
        text += '\n';
    }
    bool has(const std::string& part) {
        std::lock_guard<std::mutex> l(mu);
        return text.find(part) != std::string::npos;
    }
    std::mutex mu;
    std::string text;
};

// Drains the main queue until the condition holds (bounded).
template <class P>
bool mainUntil(P p, std::chrono::milliseconds bound = 10s) {
    return platform::drainMainQueueUntil(std::function<bool()>(p), bound);
}

class ChannelFixture : public ::testing::Test {
protected:
    void SetUp() override {
        BaseNetMod::gToExit = false;
        ASSERT_TRUE(peer.start());
        BaseNetMod::NetSettings::reset();
        auto& n = BaseNetMod::NetSettings::get();
        // Never leave loopback: the lookup points at the peer too.
        n.lookupHost = "localhost";
        n.builtinLookupIps = {"127.0.0.1"};
        n.lookupPorts = peer.lookupPorts();
        for (auto& t : n.apLinkTimeoutsMs) t = 800;
        n.apLinkTimeoutBeyondMs = 800;
        n.apLinkStartSpacingMs = 5;
        n.apRemoveDelayMs = 200;
        n.apOpenTimeoutMs = openTimeoutMs;
        BaseNetMod::ApLinkMgr::resetProcessValues();
        Service::ServiceSettings::reset();
        auto& s = Service::ServiceSettings::get();
        s.resendPassMs = 100;
        s.reconnectDelayMs = reconnectDelayMs;
        s.lateAnswerKeepMs = 4000;
        Service::ServiceCore::init(4242, "orvane", "1.0", "sdk-1", "cn", &log, false, false, 0);
        Service::ServiceCore::sInstance->StartWorker(0, networkStatus);
        channel = std::make_shared<ChannelService>()->init(0, networkStatus);
        ASSERT_NE(channel->mImpl(), nullptr);
        channel->addZQServiceDelegate(delegate);
    }
    void TearDown() override {
        if (Service::ServiceCore::sInstance) Service::ServiceCore::sInstance->StopWorker(0);
        Service::ServiceCore::deInit();
        channel->deInit();
        platform::drainMainQueue();
        svc.reset();
        peer.stop();
        BaseNetMod::NetSettings::reset();
        Service::ServiceSettings::reset();
    }

    std::uint16_t apPort() { return peer.accessPointPorts().at(0); }
    void open() { channel->open(std::string("127.0.0.1"), apPort()); }
    void connect() {
        open();
        ASSERT_TRUE(mainUntil([&] { return delegate->count("status 3") >= 1; }, 15s));
    }
    // Runs on the core's task thread after everything posted there before.
    void taskBarrier() {
        std::promise<void> done;
        BaseNetMod::postFunc(Service::gApp->getNetMod(0)->getTaskThread(), [&] { done.set_value(); });
        done.get_future().wait();
    }
    bool oneOutcome(std::uint32_t id, std::chrono::milliseconds bound = 10s) {
        return mainUntil([&] { return outcomes.count(id) >= 1; }, bound) && outcomes.count(id) == 1;
    }
    void echo(const std::string& fn) {
        svc->setRpcHandler("meeting", fn, [](const orvane::testing::RpcCall& c) {
            orvane::testing::RpcAnswer a;
            a.data = "re:" + c.requestData;
            return a;
        });
    }
    std::shared_ptr<RPCRequest> request(const std::string& fn, const std::string& data = "hi") {
        auto r = std::make_shared<RPCRequest>();
        r->setMServerName("meeting");
        r->setMFunctionName(fn);
        r->setMProtoType("protobuf");
        r->setMRequestData(Bytes(data.begin(), data.end()));
        return r;
    }
    static std::shared_ptr<CallOption> timeout(std::uint64_t ms) {
        auto o = std::make_shared<CallOption>();
        o->mExtraLong()["timeout"] = ms;
        return o;
    }
    std::uint32_t call(const std::string& fn, const std::string& data = "hi",
                       std::shared_ptr<CallOption> option = nullptr, std::shared_ptr<RPCResponse>* keep = nullptr) {
        return channel->rpcCall(request(fn, data), option, outcomes.success<RPCResponse>(keep), outcomes.failure());
    }

    int networkStatus = 1;
    std::uint32_t openTimeoutMs = 60000;
    std::uint32_t reconnectDelayMs = 300;
    const std::thread::id mainThread = std::this_thread::get_id();
    orvane::testing::SignallingPeer peer{orvane::testing::SignallingPeer::Options{1, 0, 1, 0}};
    std::unique_ptr<orvane::testing::ServicePeer> svc = std::make_unique<orvane::testing::ServicePeer>(peer);
    LogSink log;
    std::shared_ptr<Recorder> delegate = std::make_shared<Recorder>(mainThread);
    Outcomes outcomes{mainThread};
    std::shared_ptr<ChannelService> channel;
};

}  // namespace channel_test
