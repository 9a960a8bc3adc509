// The media access-point link as the product's settings configure it, with
// its server gone: a port that takes every connection and resets it. The
// test thread plays the transport thread (socket events, DNS results,
// timers); the link's own log tells each connect and each change of
// address, so the pace is counted per round, whatever the clock does.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/netmod/NetMod.h"
#include "media/transport/common/timer/TimerPool.h"
#include "media/transport/common/utils/TimeUtils.h"
#include "media/transport/info/AppIdInfo.h"
#include "media/transport/info/UserInfo.h"
#include "media/transport/links/base/LinkBaseDataBuffer.h"
#include "media/transport/links/dns/DnsManager.h"
#include "media/transport/links/module/ApLinkModule.h"
#include "platform/foundation/UserDefaults.h"
#include "shared/OVEngineSettings.h"
#include "shared/OVSettings.h"
#include "testing/ResettingServer.h"
#include "testing/TempDir.h"

namespace {

struct Lines : ILoggerCallback {
    void mediaLog(unsigned int, const char* line) override {
        std::lock_guard<std::mutex> g(mu);
        all.emplace_back(line);
    }
    std::vector<std::string> snapshot() {
        std::lock_guard<std::mutex> g(mu);
        return all;
    }
    std::mutex mu;
    std::vector<std::string> all;
};

struct NoWake : ILinkBaseDBProtocolHandler {
    void wakeUpTransThread() override {}
};

bool has(const std::string& line, const char* text) { return line.find(text) != std::string::npos; }

// An address is given two tries (the step time-out, then the longer one)
// before the link lets it go and asks for the host's addresses again; with
// one server configured, every try goes to it and a round holds two.
TEST(MediaAccessPointRetry, AGoneServerIsTriedTwiceARoundOnItsOwnAddressOnly) {
    orvane::testing::ResettingServer gone;
    ASSERT_TRUE(gone.started());
    orvane::testing::TempDir dir("orvane-media-retry");
    platform::UserDefaults::setRootDirectory(dir.path());
    platform::UserDefaults::resetSharedInstances();
    setenv("ORVANE_MEDIA_HOST", "127.0.0.1", 1);
    setenv("ORVANE_MEDIA_PORT", std::to_string(gone.port()).c_str(), 1);
    OVApplySettingsToEngines(OVSettings::load());
    // The ladder's shape with its steps scaled down: 1 s and 3 s become 20
    // and 60 ms on a 20 ms timer.
    ApLinkSettings scaled = ApLinkSettings::current();
    ASSERT_EQ(scaled.ports, std::vector<uint16_t>{gone.port()});
    scaled.tickMs = 20;
    scaled.stepTimeoutMs = 20;
    scaled.stepExtraMs = 40;
    ApLinkSettings::set(scaled);

    Lines lines;
    ILoggerCallback* before = Logger::m_instance.loggerCallback();
    Logger::m_instance.setLoggerCallback(&lines);
    TimeUtils::create();
    TimerPool::create();
    UserInfo::create();
    AppIdInfo::create();
    UserInfo::instance()->setUid(4242);
    AppIdInfo::instance()->setAppId(77002);
    NoWake wake;
    NetModStart();
    LinkBaseDataBuffer::create(&wake);
    DnsManager::create(nullptr);
    DnsManager::instance()->startThread();
    {
        ApLinkModule ap(nullptr);
        ap.startApLink();
        auto switches = [&] {
            int n = 0;
            for (const auto& l : lines.snapshot()) n += has(l, "[apLink] switch ap ip");
            return n;
        };
        for (int i = 0; i < 20000 && switches() < 6; ++i) {
            uint32_t now = TimeUtils::instance()->getTickCount();
            DnsManager::instance()->onTransRun();
            LinkBaseDataBuffer::instance()->onTransRun(now);
            TimerPool::instance()->onTimeout(now);
            usleep(1000);
        }
        ASSERT_GE(switches(), 6);
    }

    // The connects of each whole round (between two changes of address).
    std::vector<int> perRound;
    std::vector<std::string> elsewhere;
    int round = -1;
    for (const auto& l : lines.snapshot()) {
        if (has(l, "[apLink] switch ap ip")) {
            if (round >= 0) perRound.push_back(round);
            round = 0;
        } else if (has(l, "[apLink] connect to ap(")) {
            if (!has(l, "connect to ap([127.0.0.1]:")) elsewhere.push_back(l);
            if (round >= 0) ++round;
        }
    }
    EXPECT_TRUE(elsewhere.empty()) << elsewhere.size() << " connects elsewhere, the first: "
                                   << (elsewhere.empty() ? std::string() : elsewhere.front());
    ASSERT_GE(perRound.size(), 5u);
    for (size_t r = 0; r < perRound.size(); ++r) {
        // One try fewer when the host's answer came after the round's first
        // tick, never more.
        EXPECT_GE(perRound[r], 1) << "round " << r;
        EXPECT_LE(perRound[r], 2) << "round " << r;
    }
    // And they did reach it: the gone server counted them.
    size_t counted = 0;
    for (int n : perRound) counted += static_cast<size_t>(n);
    EXPECT_GE(gone.attempts(), counted);

    DnsManager::release();
    NetModStop();
    LinkBaseDataBuffer::release();
    AppIdInfo::release();
    UserInfo::release();
    TimerPool::release();
    TimeUtils::release();
    Logger::m_instance.setLoggerCallback(before);
    ApLinkSettings::set(ApLinkSettings());
    DnsHostSettings::set(DnsHostSettings::defaults());
    for (const char* v : {"ORVANE_MEDIA_HOST", "ORVANE_MEDIA_PORT"}) unsetenv(v);
    platform::UserDefaults::resetSharedInstances();
    platform::UserDefaults::setRootDirectory({});
}

}  // namespace
