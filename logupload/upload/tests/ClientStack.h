#pragma once
// The client side of a log-upload run against the loopback peers: the
// service core on 127.0.0.1, the channel bound to a uid, and the settings that
// point the object-storage client at the test certificate. Used in-process by
// the tests and by the helper program the restart test runs as a child.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "logupload/upload/CWLogChannelService.h"
#include "logupload/upload/Uploader/CWUploadUtil.h"
#include "platform/dispatch/MainLoop.h"
#include "signalling/netmod/ApLinkMgr.h"
#include "signalling/netmod/NetSettings.h"
#include "signalling/service/channel/LoginRequest.h"
#include "signalling/service/core/ServiceSettings.h"
#include "signalling/service/core/ZQServiceCore.h"

namespace logupload_test {

class FixedToken : public ZQServiceTokenDelegate {
public:
    std::optional<Bytes> requestTokenBin(std::uint64_t) override { return Bytes{'t', 'o', 'k'}; }
};

struct ClientStack {
    // Points the network layer at the peer only and starts the core there.
    static bool startCore(const std::vector<std::uint16_t>& lookupPorts, std::uint16_t accessPoint) {
        BaseNetMod::gToExit = false;
        BaseNetMod::NetSettings::reset();
        auto& n = BaseNetMod::NetSettings::get();
        n.lookupHost = "localhost";
        n.builtinLookupIps = {"127.0.0.1"};
        n.lookupPorts = lookupPorts;
        BaseNetMod::ApLinkMgr::resetProcessValues();
        Service::ServiceSettings::reset();
        SvcNetworkStatus::sharedInstance().setAllowLoopback(true);
        return ZQServiceCore::initCoreTestWithLogger(4242, 0, "orvane", "1.0", "sdk-1", nullptr, "127.0.0.1",
                                                     accessPoint) != nullptr;
    }
    // Binds the uid on the channel the log channel service attached to and
    // waits (draining the main queue) until that service sees it ready.
    static bool bind(const std::shared_ptr<CWLogChannelService>& service, std::uint64_t uid) {
        auto channel = service->serviceChannel();
        if (!channel) return false;
        auto login = std::make_shared<LoginRequest>();
        login->setMUid(uid);
        channel->bindTokenProvider(
            login, std::make_shared<FixedToken>(), nullptr, [](std::uint32_t, std::shared_ptr<LoginResponse>) {},
            [](std::uint32_t, int, int, const platform::Error&) {});
        return platform::drainMainQueueUntil([&] { return service->isChannelReady(); }, std::chrono::seconds(15));
    }
    static void stopCore() {
        ZQServiceCore::deInit();
        platform::drainMainQueue();
        SvcNetworkStatus::sharedInstance().setAllowLoopback(false);
        BaseNetMod::NetSettings::reset();
        Service::ServiceSettings::reset();
    }
};

}  // namespace logupload_test
