#pragma once
// What the analytics SDK needs to know of the application: whether it is the
// active (frontmost) application, and the names of the lifecycle
// notifications the application shell posts on the default notification
// centre. Headless programs and tests count as active unless told otherwise.

namespace statvo {

inline constexpr const char* kNSApplicationDidFinishLaunchingNotification =
    "NSApplicationDidFinishLaunchingNotification";
inline constexpr const char* kNSApplicationDidBecomeActiveNotification = "NSApplicationDidBecomeActiveNotification";
inline constexpr const char* kNSApplicationWillTerminateNotification = "NSApplicationWillTerminateNotification";

class StatvoApplication {
public:
    static bool isActive();
    static void setActive(bool active);
};

}  // namespace statvo
