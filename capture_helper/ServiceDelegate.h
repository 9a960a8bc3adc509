#pragma once
// Where the capture helper's one connection comes from. The application
// starts the helper with one end of a socket pair left open and names its
// number in ORVANE_CAPTURE_HELPER_FD; nothing else can reach that socket.
// Every other descriptor the helper was started with is closed before
// anything else runs, so whatever is written to a socket it might have
// inherited by accident finds no reader. The descriptor is still checked
// before a byte is read: a connected Unix-domain stream socket whose peer
// runs under the helper's own user.

#include <optional>
#include <string>

#include "platform/xpc/OVCaptureHelperLauncher.h"

class ServiceDelegate {
public:
    static constexpr const char* kDescriptorVariable = OVCaptureHelperLauncher::kDescriptorVariable;

    // The descriptor named in the environment, or nothing with the reason in
    // `error` (unset, not a number, not open).
    static std::optional<int> inheritedDescriptor(std::string& error);
    // Closes every descriptor above 2 except `keep` (-1: keeps none).
    static void closeOtherDescriptors(int keep);
    // Whether the connection on `fd` may be served; the reason when not.
    static bool shouldAcceptNewConnection(int fd, std::string& reason);
};
