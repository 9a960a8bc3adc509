#pragma once
// One messaging client over the real signalling stack, for end-to-end tests
// and the second-client helper program: the service core and its channel
// object on the signalling peer's access point, the user bound with a test
// token, and the messaging SDK started in delegate mode and opened for the
// user (environment "china", fetch strategy 0).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "messaging/core/PRLError.h"

class ChannelService;

namespace orvane::testing {

class MessagingClientStack {
public:
    struct Options {
        std::vector<std::uint16_t> lookupPorts;
        std::uint16_t accessPointPort = 0;
        std::uint64_t uid = 0;
        std::uint64_t appId = 4242;
        std::filesystem::path dataRoot;  // documents, caches and defaults go below it
        // Time-out of calls without options of their own (0: the layer's
        // default); set before the signalling threads start.
        std::uint32_t requestTimeoutMs = 0;
    };
    MessagingClientStack() = default;
    ~MessagingClientStack();

    // Starts the core and channel and binds the user; false when binding
    // fails within the bound.
    bool start(const Options& o, std::chrono::milliseconds bound = std::chrono::seconds(15));
    // Starts the SDK (once per process) and opens it for a user; the error.
    PRLError open(std::uint64_t uid, std::uint64_t fetchStrategy = 0,
                  std::chrono::milliseconds bound = std::chrono::seconds(15));
    PRLError close();
    // Binds another user on the same channel.
    bool bind(std::uint64_t uid, std::chrono::milliseconds bound = std::chrono::seconds(15));
    void stop();
    const std::shared_ptr<ChannelService>& channel() const { return channel_; }

    static bool until(const std::function<bool()>& p, std::chrono::milliseconds bound = std::chrono::seconds(15));

private:
    std::shared_ptr<ChannelService> channel_;
    bool started_ = false;
};

}  // namespace orvane::testing
