#pragma once
// Starts the capture helper program with one end of a fresh socket pair as
// its descriptor 3 (named in ORVANE_CAPTURE_HELPER_FD) and hands back the
// other end: the only way to reach the helper. The helper ends when that end
// is closed.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct OVCaptureHelperProcess {
    pid_t pid = -1;
    int fd = -1;  // the application's end; the caller owns it

    // The helper's exit status once it ended within `timeout` (128 + signal
    // for a killed one); nothing while it still runs.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout);
};

class OVCaptureHelperLauncher {
public:
    static constexpr int kChildDescriptor = 3;
    static constexpr const char* kDescriptorVariable = "ORVANE_CAPTURE_HELPER_FD";

    // The helper program beside the running program ("OrvaneCaptureHelper"
    // in the same folder), unless ORVANE_CAPTURE_HELPER_PATH names another.
    static std::string defaultHelperPath();
    // `environment` entries ("NAME=value") are added to (or replace those
    // of) the caller's environment. Nothing when the program cannot be
    // started.
    static std::optional<OVCaptureHelperProcess> launch(const std::string& path,
                                                        const std::vector<std::string>& environment = {});
    // Starts `path` with `childFd` (any descriptor; -1 for none) as its
    // descriptor 3, for tests of what the helper refuses.
    static std::optional<pid_t> launchWithDescriptor(const std::string& path, int childFd,
                                                     const std::vector<std::string>& environment);
};
