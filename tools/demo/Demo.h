#pragma once
// The steps of the loopback demonstration: the test peers, and the real
// client stack driven against them one layer after the other. Each step says
// what happens in plain words on standard output and returns false with a
// clear message on standard error when something does not happen within its
// bound. Tokens, passwords and credentials are never printed, only whether
// they are present and how long they are.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace orvane::testing {
class AccountPeer;
class ServicePeer;
class SignallingPeer;
}  // namespace orvane::testing

class ChannelService;
class ZQLoginLiteSDK;

namespace demo {

class ChannelEvents;
class LoginLog;
struct MeetingSide;

class Demo {
public:
    // `temp` receives every file the stack writes.
    explicit Demo(std::filesystem::path temp);
    ~Demo();
    Demo(const Demo&) = delete;
    Demo& operator=(const Demo&) = delete;

    // Starts the peers and runs the steps in order, stopping at the first that
    // fails; the client stack is stopped either way. 0 when all succeeded.
    int runAll();
    void printPeers() const;
    void stopPeers();

private:
    bool startPeers();
    bool networkLayer();
    bool serviceCore();
    bool login();
    bool meeting();
    void stopClient();

    std::filesystem::path temp_;
    std::unique_ptr<orvane::testing::SignallingPeer> signalling_;
    std::unique_ptr<orvane::testing::ServicePeer> service_;
    std::shared_ptr<orvane::testing::AccountPeer> accounts_;
    std::unique_ptr<MeetingSide> meeting_;

    bool coreStarted_ = false;
    std::shared_ptr<ChannelService> channel_;
    std::shared_ptr<ChannelEvents> events_;
    std::shared_ptr<ZQLoginLiteSDK> sdk_;
    std::shared_ptr<LoginLog> loginLog_;
    std::uint64_t uid_ = 0;
};

}  // namespace demo
