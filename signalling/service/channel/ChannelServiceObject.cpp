#include "signalling/service/channel/ChannelServiceObject.h"

std::shared_ptr<ChannelServiceObject> ChannelServiceObject::make(int index, int networkStatus) {
    auto object = std::make_shared<ChannelServiceObject>();
    object->init(index, networkStatus);
    return object;
}

void ChannelServiceObject::initReport(std::uint32_t appId, const std::string& appName, const std::string& appVer,
                                      const std::string& sdkVer, const std::string& langCountry) {
    ChannelService::initReport(appId, appName, appVer, sdkVer, langCountry);
}

void ChannelServiceObject::open(const std::string& testIp, int port) {
    ChannelService::open(testIp.empty() ? OptString() : OptString(testIp), port);
}

void ChannelServiceObject::deInit() { ChannelService::deInit(); }

void ChannelServiceObject::OnNetworkChange(std::uint32_t status) { ChannelService::OnNetworkChange(int(status)); }

std::uint32_t ChannelServiceObject::getInstId() { return ChannelService::getInstId(); }

Service::ICoreChannel* ChannelServiceObject::coreChannel() { return mImpl(); }

// Registered while the process starts. The symbol has C linkage so that the
// library's link interface can name it and pull this file out of the archive
// into every program that links the library.
extern "C" {
extern const bool orvane_channel_service_object_registered;
const bool orvane_channel_service_object_registered =
    ZQServiceCore::registerChannelFactory([](int index, int networkStatus) -> std::shared_ptr<IZQChannelObject> {
        return ChannelServiceObject::make(index, networkStatus);
    });
}
