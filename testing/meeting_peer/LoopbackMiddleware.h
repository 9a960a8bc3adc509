#pragma once
// The request middleware over the real signalling stack: the middleware
// starts this process's signalling core, which looks the signalling peer up
// and talks to it over loopback; the peer's RPC handlers are a meeting
// peer's. start(), then bind() a user; stop() undoes all of it. For tests
// that need the whole road rather than a direct channel.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/dispatch/MainLoop.h"
#include "service_middleware/component/OVServiceComponent.h"
#include "service_middleware/component/OVServiceShell.h"
#include "service_middleware/middleware/CSIMidServiceImpl.h"
#include "signalling/netmod/ApLinkMgr.h"
#include "signalling/netmod/NetSettings.h"
#include "signalling/service/core/ServiceSettings.h"
#include "signalling/service/core/ZQServiceCore.h"
#include "testing/meeting_peer/MeetingPeer.h"
#include "testing/signalling_peer/ServicePeer.h"
#include "testing/signalling_peer/SignallingPeer.h"

namespace orvane::testing {

class LoopbackMiddleware {
public:
    // Points this process's signalling client at a started peer on loopback,
    // from settings as a fresh process has them.
    static void lookUpOnLoopback(const SignallingPeer& peer) {
        BaseNetMod::gToExit = false;
        BaseNetMod::NetSettings::reset();
        auto& lookup = BaseNetMod::NetSettings::get();
        lookup.lookupHost = "localhost";
        lookup.builtinLookupIps = {"127.0.0.1"};
        lookup.lookupPorts = peer.lookupPorts();
        BaseNetMod::ApLinkMgr::resetProcessValues();
        Service::ServiceSettings::reset();
    }

    // Starts the peers and the middleware, which starts the core against the
    // peer's access point.
    bool start() {
        BaseNetMod::gToExit = false;
        if (!signalling.start()) return false;
        lookUpOnLoopback(signalling);
        meetings.install(service);
        CSIMidServiceImpl::setChannelStarter(nullptr);
        component = OVServiceComponent::start({{CSIMidServiceKeyNoNetworkHandleMode, "0"},
                                               {CSIMidServiceKeyTestIP, "127.0.0.1"},
                                               {CSIMidServiceKeyTestPort, signalling.accessPointPorts().at(0)}});
        mid = CSIMidServiceImpl::registered();
        return mid != nullptr;
    }

    // Binds `uid` (its token is always good) and makes it the signed-in user
    // of the requests; false (with the test's failure recorded) when the
    // bind does not succeed in time.
    bool bind(std::uint64_t uid) {
        OVServiceShell::install({[uid] { return uid; }, {}, {}, {}});
        auto login = std::make_shared<LoginRequest>();
        login->setMUid(uid);
        int bound = 0;
        mid->bindServiceWithParams(
            login, std::make_shared<Tokens>(), nullptr, [&](auto) { bound = 1; }, [&](auto) { bound = -1; });
        platform::drainMainQueueUntil([&] { return bound != 0; }, std::chrono::seconds(15));
        EXPECT_EQ(bound, 1) << "the bind over loopback";
        return bound == 1;
    }

    void stop() {
        OVServiceShell::install({});
        CSIMidServiceImpl::setRegistered(nullptr);
        CSIMidServiceHelperImpl::setRegistered(nullptr);
        mid.reset();
        component.reset();
        endCoreAndPeers(meetings, signalling);
    }

    // Ends every start of this process's core, lets what it left on the main
    // queue run, stops the peers and forgets the loopback settings.
    static void endCoreAndPeers(MeetingPeer& meetingPeer, SignallingPeer& signallingPeer) {
        while (ZQServiceCore::initRefCount() > 0) ZQServiceCore::deInit();
        platform::drainMainQueue();
        meetingPeer.setPushSink(nullptr);
        signallingPeer.stop();
        BaseNetMod::NetSettings::reset();
        Service::ServiceSettings::reset();
    }

    SignallingPeer signalling{SignallingPeer::Options{1, 0, 1, 0}};
    ServicePeer service{signalling};
    MeetingPeer meetings;
    std::shared_ptr<OVServiceComponent> component;
    std::shared_ptr<CSIMidServiceImpl> mid;

private:
    class Tokens : public CSIMidServiceTokenDelegate {
    public:
        std::optional<std::string> requestTokenForUid(const std::string&) override { return std::string("otp-1"); }
    };
};

}  // namespace orvane::testing
