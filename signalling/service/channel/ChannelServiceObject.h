#pragma once
// The channel object the service core's start-up hands out when this library
// is linked: the object form of the service channel, reachable both as the
// core's channel object (IZQChannelObject) and as the kits' service channel
// (IServiceChannel). The library registers its factory with the core while
// the process starts, so every kit that asks the core for its channel object
// gets this one.

#include "signalling/service/channel/ChannelService.h"
#include "signalling/service/core/ZQServiceCore.h"

class ChannelServiceObject : public ChannelService, public IZQChannelObject {
public:
    // Attaches a new object to the core channel of the index.
    static std::shared_ptr<ChannelServiceObject> make(int index, int networkStatus);

    using ChannelService::OnNetworkChange;
    using ChannelService::open;

    void initReport(std::uint32_t appId, const std::string& appName, const std::string& appVer,
                    const std::string& sdkVer, const std::string& langCountry) override;
    // An empty address means the normal access-point lookup.
    void open(const std::string& testIp, int port) override;
    void deInit() override;
    void OnNetworkChange(std::uint32_t status) override;
    std::uint32_t getInstId() override;
    Service::ICoreChannel* coreChannel() override;
};
