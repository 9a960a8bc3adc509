#pragma once
// Whether the network is reachable, and a notification when that changes.
//
// The test is the reachability of a host name that is a setting: the name
// must resolve and an interface that is up must be able to reach the
// address (a loopback address counts when the name resolves to one). With no
// name set, any usable non-loopback interface counts. Reserved ".invalid"
// names never resolve and are answered at once without asking DNS.
//
// Changes are watched on the interface list (netlink); each change posts
// "StatvoNetworkStateNotification" on the main queue with the instance as
// the notification's object.

#include <cstdint>
#include <memory>
#include <string>

namespace platform {
class Reachability;
}

namespace statvo {

inline constexpr const char* kStatvoNetworkStateNotification = "StatvoNetworkStateNotification";

class StatvoNetworkInfo : public std::enable_shared_from_this<StatvoNetworkInfo> {
public:
    // Reachability flags, as the state is derived from them.
    enum : std::uint32_t {
        kFlagReachable = 2,
        kFlagConnectionRequired = 4,
        kFlagConnectionOnTraffic = 8,
        kFlagInterventionRequired = 16,
        kFlagConnectionOnDemand = 32,
    };

    static std::shared_ptr<StatvoNetworkInfo> sharedObject();
    ~StatvoNetworkInfo();

    // 1 when the network is reachable, else 0; asked anew on each call.
    int networkState() const;
    bool isWifi() const { return networkState() == 1; }

    // 1 or 0 from reachability flags.
    static int stateFromFlags(std::uint32_t flags);
    // Flags for the configured host name right now; nothing readable gives 0
    // with `ok` false.
    static std::uint32_t currentFlags(bool* ok = nullptr);
    static bool isReservedInvalidName(const std::string& host);

    // What the change callback does: posts the notification on the main queue.
    void StatvoReachabilityCallback();

private:
    StatvoNetworkInfo() = default;
    void init();
    std::unique_ptr<platform::Reachability> reachability_;
};

}  // namespace statvo
