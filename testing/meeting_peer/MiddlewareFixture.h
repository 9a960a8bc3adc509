#pragma once
// A started service component over a DirectServiceChannel and a MeetingPeer,
// for the middleware and catalogue tests: the middleware and prompt helper
// are registered as the registry would, receiver classes are bound, and the
// signed-in uid and the prompts are recorded.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dispatch/MainLoop.h"
#include "service_middleware/component/OVServiceComponent.h"
#include "service_middleware/component/OVServiceShell.h"
#include "testing/meeting_peer/DirectServiceChannel.h"
#include "testing/meeting_peer/MeetingPeer.h"

namespace orvane::testing {

// The middleware logs from its callers' threads and its own at once, so
// lines are taken under a lock.
class RecordingLog : public CSIMidServiceLogDelegate {
public:
    bool paramsLog = true;
    void midServiceDidOutputLog(const std::string& line) override {
        std::lock_guard<std::mutex> hold(lock_);
        lines_.push_back(line);
    }
    std::optional<bool> midServiceShouldOutputParamsAndResponseLog() override { return paramsLog; }
    // The lines so far, copied.
    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> hold(lock_);
        return lines_;
    }
    bool has(const std::string& part) const {
        for (auto& l : lines())
            if (l.find(part) != std::string::npos) return true;
        return false;
    }

private:
    mutable std::mutex lock_;
    std::vector<std::string> lines_;
};

class MiddlewareFixture : public ::testing::Test {
protected:
    void SetUp() override { start(nlohmann::json::object()); }

    void start(nlohmann::json extraConfiguration, bool withChannel = true) {
        peer = std::make_shared<MeetingPeer>();
        channel = std::make_shared<DirectServiceChannel>(peer);
        channel->attachPushes();
        auto ch = channel;
        CSIMidServiceImpl::setChannelStarter(
            [ch, withChannel](const CSIMidServiceImpl::CoreStart&) -> std::shared_ptr<IServiceChannel> {
                return withChannel ? ch : nullptr;
            });
        // Tests run on loopback-only machines: count loopback as a network.
        extraConfiguration[CSIMidServiceKeyNoNetworkHandleMode] =
            extraConfiguration.value(CSIMidServiceKeyNoNetworkHandleMode, "0");
        component = OVServiceComponent::start(extraConfiguration);
        mid = CSIMidServiceImpl::registered();
        log = std::make_shared<RecordingLog>();
        mid->setMidServiceLogDelegate(log);
        prompts = std::make_shared<std::vector<std::string>>();
        auto p = prompts;
        auto u = uid;
        OVServiceShell::install({[u] { return *u; }, [p] { p->push_back("loading"); }, [p] { p->push_back("hide"); },
                                 [p](const std::string& t) { p->push_back("toast:" + t); }});
    }

    void TearDown() override {
        platform::drainMainQueue();
        OVServiceShell::install({});
        CSIMidServiceImpl::setRegistered(nullptr);
        CSIMidServiceHelperImpl::setRegistered(nullptr);
        CSIMidServiceImpl::setChannelStarter(nullptr);
    }

    bool waitFor(const std::function<bool()>& p, int ms = 5000) {
        return platform::drainMainQueueUntil(p, std::chrono::milliseconds(ms));
    }

    std::shared_ptr<MeetingPeer> peer;
    std::shared_ptr<DirectServiceChannel> channel;
    std::shared_ptr<OVServiceComponent> component;
    std::shared_ptr<CSIMidServiceImpl> mid;
    std::shared_ptr<RecordingLog> log;
    std::shared_ptr<std::vector<std::string>> prompts;
    std::shared_ptr<std::uint64_t> uid = std::make_shared<std::uint64_t>(1001);
};

}  // namespace orvane::testing
