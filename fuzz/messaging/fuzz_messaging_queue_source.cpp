// A queue source over a sequence of the server's answers and pushes, with
// its state carried from one step to the next: the pulls it asks for are
// answered with the input's bytes (or fail, time out or come out of turn), its
// deliveries are stored, fail or are held while later pages arrive, and time
// pulses, manual pulls, reconnects, disconnects, stops, restarts and direct
// sequence ids come between them. Any sequence must run without crashing or
// leaking, and the id the source holds must never step back.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <deque>
#include <set>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/FuzzSteps.h"
#include "fuzz/messaging/SdkOnFuzzerThread.h"
#include "messaging/core/PRLChannel.h"
#include "messaging/core/PRLContext.h"
#include "messaging/core/PRLError.h"
#include "messaging/core/PRLLog.h"
#include "messaging/core/PRLUtil.h"
#include "messaging/queue/PRLMsgQueue.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/UserDefaults.h"

namespace {

// The channel as the source sees it: every RPC waits for the input to
// answer it.
struct HeldChannel : PRLChannel {
    std::deque<std::shared_ptr<PRLRPC>> pending;
    void runRPC(std::shared_ptr<PRLRPC> rpc) override { pending.push_back(std::move(rpc)); }
    void registerNotificationHandler(const std::shared_ptr<PRLNotificationHandler>&) override {}
    void unregisterNotificationHandler(const std::shared_ptr<PRLNotificationHandler>&) override {}
    void subscribeGroupcast(const std::string&, PRLCompletionHandler completion) override { completion(std::nullopt); }
    void unsubscribeGroupcast(const std::string&, PRLCompletionHandler completion) override {
        completion(std::nullopt);
    }
    bool isChannelReady() const override { return true; }
    void setIsChannelReady(bool) override {}
    void addReadyObserver(const std::shared_ptr<PRLChannelReadyObserver>&) override {}
    void removeReadyObserver(const std::shared_ptr<PRLChannelReadyObserver>&) override {}
    std::string serviceName() const override { return "HeldChannel"; }
};

// The parsers: deliveries are held until the input stores or fails them.
// A message the parsers stored is never handed to them again while the
// source runs: the server may send the source back to a lower id, and a
// failed fetch pulls from 0, but what comes again is not parsed twice.
struct HeldDispatcher : PRLMsgQueueMessageDispatcher {
    struct Held {
        std::shared_ptr<PRLMsgDelivery> delivery;
        std::vector<std::uint64_t> ids;
    };
    std::deque<Held> held;
    std::set<std::uint64_t> stored;
    void dispatch(const std::vector<PRLPBMsg>& msgs, const std::shared_ptr<PRLMsgQueueSource>&,
                  std::shared_ptr<PRLMsgDelivery> delivery) override {
        Held h{std::move(delivery), {}};
        // Handed as the service hands them: a delivery the parsers never had
        // counts as not stored, whatever the input does with it later.
        { PRLMsgDelivery::Scope handed(h.delivery); }
        for (const auto& m : msgs) {
            const auto id = std::uint64_t(m.seq_id());
            if (id != 0 && stored.count(id)) std::abort();
            if (id != 0) h.ids.push_back(id);
        }
        if (h.delivery) held.push_back(std::move(h));
    }
};

struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    bool done() const { return at >= size; }
    std::uint8_t byte() { return at < size ? data[at++] : 0; }
    std::uint64_t u64() {
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v = (v << 8) | byte();
        return v;
    }
    PRLBytes chunk() {
        const std::size_t n = std::min<std::size_t>(byte() | (std::size_t(byte()) << 8), size - at);
        PRLBytes out(data + at, data + at + n);
        at += n;
        return out;
    }
};

// Outcomes of deliveries and fetched ids come back as further blocks of the
// work queue, which is the main queue drained here.
using sdkfuzz::settle;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The source records its ids in the user defaults: a folder of the run's own.
    setenv("XDG_CONFIG_HOME", fuzzsteps::scratchFolder("orvane-fuzz-queue").c_str(), 1);
    sdkfuzz::runOnFuzzerThread();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    Reader r{data, size};
    auto channel = std::make_shared<HeldChannel>();
    PRLContext::sharedContext().setChannel(channel);
    auto dispatcher = std::make_shared<HeldDispatcher>();
    const std::uint8_t kind = r.byte();
    auto mode = kind & 1 ? PRLMsgQueueSourceMode::sharedModeWithGroupId(7, "fuzz", std::uint64_t(kind >> 1 & 3))
                         : PRLMsgQueueSourceMode::privateModeWithTopic("fuzz", std::uint64_t(kind >> 1 & 3));
    // Each run starts with no id recorded by the one before.
    platform::UserDefaults::standardUserDefaults()->removeObjectForKey(
        PRLSeqIdStorage::fullUserDefaultKeyWithSourceKey(mode->sourceKey()));
    auto source = PRLMsgQueueSource::sourceWithMode(mode);
    PRLWorkQueue()->sync([&] { source->startWithDispatcher(dispatcher); });
    settle();
    for (int steps = 0; steps < 64 && !r.done(); ++steps) {
        const std::uint8_t op = r.byte();
        PRLWorkQueue()->sync([&] {
            switch (op % 12) {
                case 0:
                case 1: {  // the oldest RPC is answered
                    if (channel->pending.empty()) break;
                    auto rpc = channel->pending.front();
                    channel->pending.pop_front();
                    rpc->handleResponseData(r.chunk(), std::nullopt);
                    break;
                }
                case 2: {  // it fails, or times out
                    if (channel->pending.empty()) break;
                    auto rpc = channel->pending.front();
                    channel->pending.pop_front();
                    const bool timeout = r.byte() & 1;
                    rpc->handleResponseData(std::nullopt,
                                            platform::Error(PRLErrorDomain, timeout ? PRLTimeoutErrorCode : 1, "fuzz"));
                    break;
                }
                case 3:  // it is answered after the later ones
                    if (channel->pending.size() < 2) break;
                    channel->pending.push_back(channel->pending.front());
                    channel->pending.pop_front();
                    break;
                case 4:  // the oldest delivery is stored, or not
                    if (dispatcher->held.empty()) break;
                    if (r.byte() & 1)
                        dispatcher->held.front().delivery->fail();
                    else
                        dispatcher->stored.insert(dispatcher->held.front().ids.begin(),
                                                  dispatcher->held.front().ids.end());
                    dispatcher->held.pop_front();
                    break;
                case 5:
                    source->didReceiveTimePulse(dispatcher);
                    break;
                case 6:
                    source->didReceiveManualPullingRequest(dispatcher);
                    break;
                case 7:
                    source->didNetworkReconnect(dispatcher);
                    break;
                case 8:
                    source->didNetworkDisconnect();
                    break;
                case 9:
                    // A source started again may parse again what it parsed
                    // before it stopped.
                    dispatcher->stored.clear();
                    if (r.byte() & 1) {
                        source->stop();
                    } else {
                        source->startWithDispatcher(dispatcher);
                    }
                    break;
                case 10:
                    source->setSeqId(r.u64(), r.byte() & 1);
                    break;
                default:
                    mode->didReceiveNotification("service_api_gateway",
                                                 mode->isShared() ? "cim.proto.PushService.IMPushGroupSysMsg"
                                                                  : "cim.proto.PushService.IMPushMsg",
                                                 r.chunk());
            }
        });
        settle();
    }
    // Whatever is still held goes now, with the source stopped: the RPCs
    // time out, as the channel has them do, and the deliveries are dropped.
    PRLWorkQueue()->sync([&] {
        source->stop();
        while (!channel->pending.empty()) {
            auto rpc = channel->pending.front();
            channel->pending.pop_front();
            rpc->handleResponseData(std::nullopt, platform::Error(PRLErrorDomain, PRLTimeoutErrorCode, "fuzz"));
        }
        dispatcher->held.clear();
    });
    settle();
    PRLContext::sharedContext().setChannel(nullptr);
    settle();
    return 0;
}
