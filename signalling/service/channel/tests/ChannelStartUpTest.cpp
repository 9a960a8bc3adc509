// The channel object as the kits get it: made by the service core's counted
// start-up (nothing installed by hand), and told about reachability changes
// by the core's network watch.

#include <sys/socket.h>

#include <atomic>

#include "signalling/service/channel/ChannelServiceObject.h"
#include "signalling/service/core/ChannelImpl.h"
#include "testing/WaitUntil.h"
#include "signalling/service/channel/tests/ChannelTestSupport.h"

namespace channel_test {
namespace {

class CoreStartUp : public ::testing::Test {
protected:
    void SetUp() override {
        BaseNetMod::gToExit = false;
        ASSERT_TRUE(peer.start());
        BaseNetMod::NetSettings::reset();
        auto& n = BaseNetMod::NetSettings::get();
        n.lookupHost = "localhost";
        n.builtinLookupIps = {"127.0.0.1"};
        n.lookupPorts = peer.lookupPorts();
        BaseNetMod::ApLinkMgr::resetProcessValues();
        Service::ServiceSettings::reset();  // the link is reopened only after minutes
        // The watch reads this list instead of the machine's.
        SvcNetworkStatus::sharedInstance().setInterfaceSource(
            [this] {
                std::vector<platform::NetworkInterface> list;
                if (reachable) list.push_back({"test0", true, true, false, AF_INET, "192.0.2.10"});
                return list;
            },
            50ms);
        echo();
        object = ZQServiceCore::initCoreTestWithLogger(4242, 0, "orvane", "1.0", "sdk-1", nullptr, "127.0.0.1",
                                                       peer.accessPointPorts().at(0));
        ASSERT_NE(object, nullptr);
    }
    void TearDown() override {
        EXPECT_EQ(ZQServiceCore::deInit(), 0);
        SvcNetworkStatus::sharedInstance().setInterfaceSource(nullptr);
        platform::drainMainQueue();
        svc.reset();
        peer.stop();
        BaseNetMod::NetSettings::reset();
        Service::ServiceSettings::reset();
    }
    void echo() {
        svc->setRpcHandler("meeting", "echo", [](const orvane::testing::RpcCall& c) {
            orvane::testing::RpcAnswer a;
            a.data = "re:" + c.requestData;
            return a;
        });
    }
    Service::ServiceChannel* serviceChannel() {
        return static_cast<Service::ChannelImpl*>(object->coreChannel())->serviceChannel();
    }
    bool statusBecomes(int status) {
        return orvane::testing::waitUntil([&] { return serviceChannel()->status() == status; }, 15s);
    }

    std::atomic<bool> reachable{true};
    orvane::testing::SignallingPeer peer{orvane::testing::SignallingPeer::Options{1, 0, 1, 0}};
    std::unique_ptr<orvane::testing::ServicePeer> svc = std::make_unique<orvane::testing::ServicePeer>(peer);
    Outcomes outcomes{std::this_thread::get_id()};
    std::shared_ptr<IZQChannelObject> object;
};

TEST_F(CoreStartUp, HandsOutTheServiceChannelObjectOverItsChannel) {
    auto channel = std::dynamic_pointer_cast<IServiceChannel>(object);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(object->coreChannel(), Service::ServiceCore::sInstance->GetChannel(0));
    EXPECT_EQ(object->getInstId(), ZQServiceCore::getInstId());
    auto r = std::make_shared<RPCRequest>();
    r->setMServerName("meeting");
    r->setMFunctionName("echo");
    r->setMRequestData(Bytes{'h', 'i'});
    std::shared_ptr<RPCResponse> response;
    std::uint32_t id = channel->rpcCall(r, nullptr, outcomes.success<RPCResponse>(&response), outcomes.failure());
    ASSERT_TRUE(mainUntil([&] { return outcomes.count(id) >= 1; }, 15s));
    ASSERT_TRUE(response);
    EXPECT_EQ(show(response->mResponseData()), "re:hi");
}

TEST_F(CoreStartUp, ReachabilityChangesReachTheChannel) {
    ASSERT_TRUE(statusBecomes(Service::ST_CONNECTED));
    reachable = false;
    // The link is dropped and nothing reopens it while the network is gone.
    ASSERT_TRUE(statusBecomes(Service::ST_DISCONNECTED));
    EXPECT_EQ(serviceChannel()->networkTypeNow(), 0);
    reachable = true;
    // Back at once, long before the reconnect timer would fire.
    ASSERT_TRUE(statusBecomes(Service::ST_CONNECTED));
    EXPECT_EQ(serviceChannel()->networkTypeNow(), 1);
}

// The status relay is process-wide and outlives the core. After a full stop
// it must name no adapter of the stopped channel object: another client of
// the process that starts a core of its own (as the messaging kit's
// stand-alone stack does) has its status reports pass through the relay's
// interface slot before any channel object opens again.
TEST_F(CoreStartUp, AfterTheFullStopTheNextCoresStatusReachesNoAdapterOfTheOldObject) {
    ASSERT_TRUE(statusBecomes(Service::ST_CONNECTED));
    ASSERT_EQ(ZQServiceCore::deInit(), 0);
    object.reset();
    platform::drainMainQueue();

    struct Status : Service::IServiceStatusNotify {
        int OnStatus(int s) override {
            if (s == Service::ST_CONNECTED) connected = true;
            return 0;
        }
        void OnSyncServiceTime(uint64_t) override {}
        std::atomic<bool> connected{false};
    } status;
    struct Quiet : Service::IServiceLog {
        void OnLog(const char*) override {}
    } quiet;
    Service::g_statusListener.SetNativeListener(&status);
    BaseNetMod::gToExit = false;  // the stop set it
    Service::ServiceCore::init(4242, "orvane", "1.0", "sdk-1", "", &quiet, false, false, 0);
    Service::ServiceCore::sInstance->StartWorker(0, 1);
    auto* ch = static_cast<Service::ChannelImpl*>(Service::ServiceCore::sInstance->NewChannel(0, 1));
    ASSERT_NE(ch, nullptr);
    ch->Open("127.0.0.1", peer.accessPointPorts().at(0));
    EXPECT_TRUE(orvane::testing::waitUntil([&] { return status.connected.load(); }, 15s));
    Service::ServiceCore::sInstance->StopWorker(0);
    Service::ServiceCore::deInit();
    Service::g_statusListener.SetNativeListener(nullptr);

    // The fixture's stop expects a running start-up.
    object = ZQServiceCore::initCoreTestWithLogger(4242, 0, "orvane", "1.0", "sdk-1", nullptr, "127.0.0.1",
                                                   peer.accessPointPorts().at(0));
    ASSERT_NE(object, nullptr);
}

}  // namespace
}  // namespace channel_test
