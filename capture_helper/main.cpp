// OrvaneCaptureHelper: shares the screen into the meeting's media room for
// the application that started it, over the one socket it inherited, and
// ends when that connection ends.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "shared/OVLoggerSetup.h"
#include "shared/OVEngineSettings.h"
#include "capture_helper/OVXPCVoltaneCaptureHelper.h"
#include "capture_helper/ServiceDelegate.h"
#include "platform/dispatch/MainLoop.h"

namespace {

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

    // The same servers as the application's (its environment and settings
    // file): the media road's access point above all.
    const OVSettings settings = OVSettings::load();
    OVApplySettingsToEngines(settings);
    auto connection = OVXPCConnection::create(*fd, platform::DispatchQueue::main());
    auto helper = OVXPCVoltaneCaptureHelper::create(connection, settings.appId);
    helper->resume([] { platform::stopMainLoop(); });
    platform::runMainLoop();
    return 0;
}
