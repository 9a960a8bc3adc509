// OrvaneCaptureHelper: shares the screen into the meeting's media room for
// the application that started it, over the one socket it inherited, and
// ends when that connection ends.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/common/OVLoggerSetup.h"
#include "app/common/OVSettings.h"
#include "capture_helper/OVXPCVoltaneCaptureHelper.h"
#include "capture_helper/ServiceDelegate.h"
#include "media/transport/links/dns/DnsManager.h"
#include "media/transport/links/module/ApLinkModule.h"
#include "platform/dispatch/MainLoop.h"

namespace {

// The media access point the engine reaches: ORVANE_MEDIA_HOST for every
// media host name and ORVANE_MEDIA_PORT for its port, when set.
void applyMediaSettings() {
    if (const char* host = std::getenv("ORVANE_MEDIA_HOST"); host && *host) {
        DnsHostSettings hosts = DnsHostSettings::defaults();
        for (auto& h : hosts.hosts) h = host;
        DnsHostSettings::set(hosts);
    }
    if (const char* port = std::getenv("ORVANE_MEDIA_PORT"); port && *port) {
        const long p = std::strtol(port, nullptr, 10);
        if (p > 0 && p < 65536) {
            ApLinkSettings links = ApLinkSettings::current();
            links.ports = {static_cast<uint16_t>(p)};
            ApLinkSettings::set(links);
        }
    }
}

int refuse(const std::string& why, int status) {
    std::fprintf(stderr, "OrvaneCaptureHelper: %s\n", why.c_str());
    OVLogError("OrvaneCaptureHelper", "connection refused: " + why);
    return status;
}

}  // namespace

int main() {
    std::string error;
    const auto fd = ServiceDelegate::inheritedDescriptor(error);
    // Before the logger or anything else opens a descriptor of its own.
    ServiceDelegate::closeOtherDescriptors(fd.value_or(-1));
    OVLoggerSetup::sharedInstance().setup();
    if (!fd) return refuse(error, 2);
    if (!ServiceDelegate::shouldAcceptNewConnection(*fd, error)) return refuse(error, 3);

    applyMediaSettings();
    auto connection = OVXPCConnection::create(*fd, platform::DispatchQueue::main());
    auto helper = OVXPCVoltaneCaptureHelper::create(connection, OVSettings::load().appId);
    helper->resume([] { platform::stopMainLoop(); });
    platform::runMainLoop();
    return 0;
}
