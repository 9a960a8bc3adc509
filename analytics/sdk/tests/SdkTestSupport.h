#pragma once
// A facade over a fresh home, with the collector peer as report and
// configuration service and a settable current uid.

#include <atomic>
#include <memory>

#include "analytics/base/tests/StatvoTestSupport.h"
#include "analytics/base/StatvoNetworkInfo.h"
#include "analytics/delivery/Transport.h"
#include "analytics/sdk/OSXStatvoSDK.h"
#include "platform/dispatch/MainLoop.h"
#include "testing/analytics_peer/AnalyticsPeer.h"

namespace statvo::test {

class UidDelegate : public OSXStatvoSDKDelegate {
public:
    std::uint64_t getCurrentUid() override { return uid.load(); }
    std::atomic<std::uint64_t> uid{42};
};

class SdkHome {
public:
    SdkHome() {
        peer.start();
        auto s = StatvoSettings::shared();
        s.reportUrl = peer.reportUrl();
        s.configHost = peer.baseUrl();
        StatvoSettings::setShared(s);
        Transport::resetSharedObject();
    }
    ~SdkHome() {
        Transport::resetSharedObject();
        platform::drainMainQueueUntil([] { return false; }, std::chrono::milliseconds(10));
    }
    std::shared_ptr<OSXStatvoSDK> makeSdk() {
        auto sdk = OSXStatvoSDK::create();
        sdk->autoReport();
        return sdk;
    }
    void start(const std::shared_ptr<OSXStatvoSDK>& sdk, const std::string& version = "1.2.3") {
        sdk->appStartLaunchWithAppKey("0123456789abcdef0123456789abcdef", "OrvaneMac", version, "Mac-Official",
                                      delegate);
    }
    // A report's own start runs on the caller's thread while its add waits on
    // the transport queue, so the last report of a burst may be left for the
    // next trigger. While waiting, whenever the queue has caught up, reports
    // are stored and nothing is in flight, the network comes back (as it
    // would in a running product) and sends them.
    bool drainUntil(const std::function<bool()>& p, int ms = 5000) {
        return platform::drainMainQueueUntil(
            [&] {
                if (p()) return true;
                auto t = Transport::sharedObject();
                if (t->flush(std::chrono::seconds(1)) && t->pipe()->getArrayCount() > 0 && !t->manager()->isRuning())
                    platform::NotificationCenter::defaultCenter().post(kStatvoNetworkStateNotification);
                return false;
            },
            std::chrono::milliseconds(ms));
    }
    // Waits until the facade's and the transport's work has run and the collector has `n` reports.
    bool waitReports(const std::shared_ptr<OSXStatvoSDK>& sdk, std::size_t n) {
        return drainUntil([&] { return sdk->flush(std::chrono::seconds(1)) && peer.reportCount() >= n; });
    }

    // Waits until nothing is queued or in flight any more.
    bool waitDelivered(const std::shared_ptr<OSXStatvoSDK>& sdk) {
        auto t = Transport::sharedObject();
        return drainUntil([&] {
            return sdk->flush(std::chrono::seconds(1)) && t->pipe()->getArrayCount() == 0 && !t->manager()->isRuning();
        });
    }

    StatvoHome home;
    orvane::testing::AnalyticsPeer peer{{StatvoSettings::shared().signingText, StatvoSettings::shared().listKeyText,
                                         StatvoSettings::shared().configKeyText}};
    std::shared_ptr<UidDelegate> delegate = std::make_shared<UidDelegate>();
};

}  // namespace statvo::test
