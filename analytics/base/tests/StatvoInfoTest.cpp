#include <gtest/gtest.h>
#include <net/if_arp.h>
#include <sys/socket.h>

#include <atomic>
#include <fstream>

#include "analytics/base/FileHelper.h"
#include "analytics/base/StatvoAppInfo.h"
#include "analytics/base/StatvoDeviceInfoHelper.h"
#include "analytics/base/StatvoNetworkInfo.h"
#include "analytics/base/StatvoUtils.h"
#include "analytics/base/bufferHelper.h"
#include "analytics/base/tests/StatvoTestSupport.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/Clock.h"

using namespace statvo;

namespace {

TEST(StatvoRecords, AppInfoKeepsValuesAgainstEmptySetters) {
    test::StatvoHome home;
    StatvoAppInfo app;
    EXPECT_EQ(app.appVersion(), StatvoUtils::defaultAppVersion());
    app.setAppKey("abc");
    app.setAppKey("");
    EXPECT_EQ(app.appKey(), "abc");
    app.setAppVersion("");
    EXPECT_EQ(app.appVersion(), StatvoUtils::defaultAppVersion());
}

TEST(StatvoRecords, ServerInfoHostAndLoggedEmptyValues) {
    test::StatvoHome home;
    StatvoServerInfo s;
    s.setServerUrl("http://report.example.invalid:8080/c.gif?x=1");
    EXPECT_EQ(s.getHost(), "report.example.invalid");
    s.setServerUrl("");
    EXPECT_EQ(s.getHost(), "");
    EXPECT_TRUE(home.writer->has("statvo server url length is 0, all reports will be failed"));
    std::vector<std::string> ips{"127.0.0.1"};
    s.setFallbackIpArray(ips);
    ips.push_back("10.0.0.1");
    EXPECT_EQ(s.fallbackIpArray().size(), 1u);
    s.setFallbackIpArray(std::nullopt);
    EXPECT_TRUE(s.fallbackIpArray().empty());
    EXPECT_TRUE(home.writer->has("statvo fallback ip array was set to nil, reports by IP will be disabled"));
}

// The host of the report URL read as a URL: a text without a scheme is a
// path, and has none; one that starts at its authority ("//") has one.
TEST(StatvoRecords, HostOfTheReportUrl) {
    test::StatvoHome home;
    const std::pair<std::string, std::string> cases[] = {
        {"http://report.example.invalid:8080/c.gif?x=1", "report.example.invalid"},
        {"https://[::1]:9000/c.gif", "::1"},
        {"report.example.invalid/c.gif", ""},
        {"report.example.invalid", ""},
        {"report.example.invalid/c.gif?from=http://other.invalid/", ""},
        {"//report.example.invalid/c.gif", "report.example.invalid"},
    };
    StatvoServerInfo s;
    for (const auto& [url, host] : cases) {
        s.setServerUrl(url);
        EXPECT_EQ(s.getHost(), host) << url;
    }
}

TEST(StatvoRecords, UrlHostAndPort) {
    struct Case {
        std::string url;
        std::optional<std::string> host;
        unsigned port;
    } cases[] = {
        {"http://h.invalid/c.gif", "h.invalid", 80}, {"http://127.0.0.1:8123/c.gif", "127.0.0.1", 8123},
        {"http://[::1]:9000/c.gif", "::1", 9000},    {"http://user@h:81", "h", 81},
        {"http://h:99999/c.gif", std::nullopt, 0},   {"http:///c.gif", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        auto hp = StatvoServerInfo::parseHostPort(c.url);
        ASSERT_EQ(hp.has_value(), c.host.has_value()) << c.url;
        if (hp) {
            EXPECT_EQ(hp->host, *c.host);
            EXPECT_EQ(hp->port, c.port);
        }
    }
}

TEST(StatvoRecords, LastExitRecordRoundTrips) {
    LastExitTimeAndVersion r;
    r.last_exit_version = "2.1";
    r.last_exit_time = 1700000000.5;
    auto back = LastExitTimeAndVersion::initWithCoder(r.encodeWithCoder());
    EXPECT_EQ(back.last_exit_version, r.last_exit_version);
    EXPECT_EQ(back.last_exit_time, r.last_exit_time);
    auto empty = LastExitTimeAndVersion::initWithCoder(nlohmann::json::object());
    EXPECT_FALSE(empty.last_exit_version);
    EXPECT_FALSE(empty.last_exit_time);
}

TEST(StatvoDevice, MacOfThePrimaryWiredInterface) {
    auto link = [](std::string name, int type, std::vector<unsigned char> hw) {
        platform::NetworkInterface i;
        i.name = std::move(name);
        i.family = AF_PACKET;
        i.hardwareType = type;
        i.hardwareAddress = std::move(hw);
        return i;
    };
    std::vector<platform::NetworkInterface> list{
        link("lo", ARPHRD_LOOPBACK, {0, 0, 0, 0, 0, 0}),
        link("wlp2s0", ARPHRD_ETHER, {1, 2, 3, 4, 5, 6}),
        link("enp3s0", ARPHRD_ETHER, {0xa0, 0xb1, 0xc2, 0xd3, 0xe4, 0xf5}),
        link("eth1", ARPHRD_ETHER, {9, 9, 9, 9, 9, 9}),
    };
    EXPECT_EQ(StatvoDeviceInfoHelper::macFromInterfaces(list), std::optional<std::string>("a0b1c2d3e4f5"));
    EXPECT_EQ(StatvoDeviceInfoHelper::macFromInterfaces(std::vector<platform::NetworkInterface>{list[1]}),
              std::optional<std::string>(""));
    EXPECT_EQ(StatvoDeviceInfoHelper::macFromInterfaces(std::nullopt), std::nullopt);
    EXPECT_EQ(StatvoDeviceInfoHelper::macFromInterfaces(
                  std::vector<platform::NetworkInterface>{link("en0", ARPHRD_ETHER, {})}),
              std::optional<std::string>(""));
}

TEST(StatvoDevice, ModelNamesAndFigures) {
    EXPECT_EQ(StatvoDeviceInfoHelper::machineNameFor("MacBook5,2"), "MacBook (13-inch, Mid 2009)");
    EXPECT_EQ(StatvoDeviceInfoHelper::machineNameFor("MacBookPro11,3"),
              "MacBook Pro (Retina, 15-inch, Late 2013/Mid 2014)");
    EXPECT_EQ(StatvoDeviceInfoHelper::machineNameFor("ThinkPad X1"), "ThinkPad X1");
    EXPECT_GT(StatvoDeviceInfoHelper::cpuCount(), 0u);
    // Memory figures above 2 GiB must come through whole.
    EXPECT_GT(StatvoDeviceInfoHelper::sysPhysmem(), 64ull << 20);
    EXPECT_EQ(StatvoDeviceInfoHelper::getSysInfo(5), StatvoDeviceInfoHelper::sysPhysmem());
    EXPECT_EQ(StatvoDeviceInfoHelper::getSysInfo(3), StatvoDeviceInfoHelper::cpuCount());
    EXPECT_EQ(StatvoDeviceInfoHelper::getSysInfo(99), 0u);
    EXPECT_EQ(StatvoDeviceInfoHelper::openDeviceIdentifier(), StatvoDeviceInfoHelper::openDeviceIdentifier());
    auto d = StatvoDeviceInfoHelper::sharedObject();
    EXPECT_EQ(d->IMEI(), d->MAC());
    EXPECT_FALSE(d->isJailBroken());
}

// The memory figure is the kernel's whole total, as /proc/meminfo states it:
// a figure carried in 32 signed bits would wrap on any machine above 2 GiB.
TEST(StatvoDevice, MemoryFigureIsTheKernelsWholeTotal) {
    std::ifstream in("/proc/meminfo");
    std::string word;
    std::uint64_t kb = 0;
    while (in >> word) {
        if (word == "MemTotal:") {
            in >> kb;
            break;
        }
    }
    ASSERT_GT(kb, 0u);
    EXPECT_EQ(StatvoDeviceInfoHelper::getSysInfo(5), kb * 1024);
    EXPECT_EQ(StatvoDeviceInfoHelper::sysPhysmem(), kb * 1024);
}

TEST(StatvoNetwork, StateFromFlags) {
    using N = StatvoNetworkInfo;
    struct Case {
        std::uint32_t flags;
        int state;
    } cases[] = {
        {0, 0},
        {N::kFlagReachable, 1},
        {N::kFlagReachable | N::kFlagConnectionRequired, 0},
        {N::kFlagReachable | N::kFlagConnectionRequired | N::kFlagConnectionOnDemand, 1},
        {N::kFlagReachable | N::kFlagConnectionRequired | N::kFlagConnectionOnTraffic, 1},
        {N::kFlagReachable | N::kFlagConnectionRequired | N::kFlagConnectionOnDemand | N::kFlagInterventionRequired, 0},
        {N::kFlagConnectionOnDemand, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(N::stateFromFlags(c.flags), c.state) << c.flags;
}

TEST(StatvoNetwork, ReachabilityOfTheConfiguredHost) {
    test::StatvoHome home;
    auto info = StatvoNetworkInfo::sharedObject();
    EXPECT_EQ(info->networkState(), 1);  // localhost
    EXPECT_TRUE(info->isWifi());
    auto s = StatvoSettings::shared();
    s.reachabilityHost = "collector.invalid";
    StatvoSettings::setShared(s);
    EXPECT_EQ(info->networkState(), 0);
    EXPECT_TRUE(StatvoNetworkInfo::isReservedInvalidName("A.Invalid."));
    EXPECT_FALSE(StatvoNetworkInfo::isReservedInvalidName("invalid.example"));
}

TEST(StatvoSupport, BufferIgnoresOutOfRangeWrites) {
    bufferHelper negative(-5);
    EXPECT_EQ(negative.size(), 0u);
    bufferHelper b(8);
    b.setValue(7, 8);
    b.setValue(7, -1);
    b.copy(std::vector<std::uint8_t>(10, 1));
    for (std::uint64_t i = 0; i < b.size(); ++i) EXPECT_EQ(b.buffer()[i], 0);
    b.copy({1, 2});
    b.setValue(9, 7);
    EXPECT_EQ(b.buffer()[0], 1);
    EXPECT_EQ(b.buffer()[2], 0);
    EXPECT_EQ(b.buffer()[7], 9);
}

TEST(StatvoSupport, CacheFilesRoundTripWithTheirSaveTime) {
    test::StatvoHome home;
    double t = -1;
    EXPECT_FALSE(FileHelper::readFromFile("missing", &t));
    EXPECT_EQ(t, -1);
    FileHelper::writeData("{\"a\":1}", "applist");
    auto back = FileHelper::readFromFile("applist", &t);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, "{\"a\":1}");
    const double now = static_cast<double>(platform::Clock::system()->nowWallMs()) / 1000.0;
    EXPECT_NEAR(t, now, 60);
    const auto path = home.dir.path() / "caches" / "statvo" / "applist";
    EXPECT_TRUE(std::filesystem::exists(path));
    // The date is the file's making: a modification time set back an hour
    // does not move it. A file system that keeps no birth time leaves only
    // the last save to go by.
    if (!test::keepsBirthTime(path)) return;
    test::setFileAge(path, 3600);
    t = -1;
    ASSERT_TRUE(FileHelper::readFromFile("applist", &t));
    EXPECT_NEAR(t, now, 60);
}

TEST(StatvoTiming, StepsMeasureFromTheTimesOfTheCalls) {
    test::StatvoHome home;
    auto clock = std::make_shared<platform::FakeClock>();
    platform::ScopedClock scoped(clock);
    std::vector<std::pair<std::int64_t, std::int64_t>> steps;
    auto record = [&](std::int64_t total, std::int64_t since, nlohmann::json& ctx) {
        EXPECT_EQ(ctx["who"], "caller");
        steps.emplace_back(total, since);
    };
    StatvoUtils::beginReport("r1", [](nlohmann::json& ctx) { ctx["who"] = "caller"; });
    clock->advance(1500);
    StatvoUtils::markReport("r1", record);
    clock->advance(500);
    StatvoUtils::markReport("r1", record);
    clock->advance(250);
    StatvoUtils::endReport("r1", record);
    clock->advance(5000);  // the main queue runs the work later: the times stay
    StatvoUtils::markReport("r1", record);
    StatvoUtils::endReport("r1", nullptr);
    ASSERT_TRUE(platform::drainMainQueueUntil(
        [&] { return home.writer->count("in step") >= 1 && home.writer->has("NOT specify"); },
        std::chrono::seconds(5)));
    std::vector<std::pair<std::int64_t, std::int64_t>> expected{{1500, 0}, {2000, 500}, {2250, 250}};
    EXPECT_EQ(steps, expected);
    EXPECT_TRUE(home.writer->has("no TimeReportData for reportId: r1 in step 1"));
    EXPECT_TRUE(home.writer->has("NOT specify block parameter in step 2"));

    StatvoUtils::beginReport("r2", nullptr);
    clock->advance(100);
    StatvoUtils::beginReport("r2", nullptr);
    clock->advance(40);
    StatvoUtils::endReport(
        "r2", [&](std::int64_t total, std::int64_t since, nlohmann::json&) { steps.emplace_back(total, since); });
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return steps.size() == 4; }, std::chrono::seconds(5)));
    EXPECT_EQ(steps.back().first, 40);
    EXPECT_TRUE(home.writer->has("there already has one report for reportId: r2, old one will be dropped"));
}

// A wall clock that counts microseconds.
class MicrosecondClock : public platform::Clock {
public:
    std::int64_t nowWallMs() const override { return us / 1000; }
    std::int64_t nowWallUs() const override { return us; }
    std::int64_t nowMonotonicMs() const override { return us / 1000; }
    std::atomic<std::int64_t> us{1700000000000000};
};

// The steps are cut to whole milliseconds from the times of the calls, not
// from times already cut: 0.9 ms to 2.1 ms is 1 ms, not 2.
TEST(StatvoTiming, StepsAreCutToWholeMillisecondsFromTheCallTimes) {
    test::StatvoHome home;
    auto clock = std::make_shared<MicrosecondClock>();
    platform::ScopedClock scoped(clock);
    const std::int64_t origin = clock->us;
    struct Step {
        std::int64_t atUs;  // after the origin; the start is at 900
        bool end;
        std::int64_t total, sinceMark;
    };
    const Step table[] = {{2100, false, 1, 0}, {3000, false, 2, 0}, {5099, true, 4, 2}};
    std::vector<std::pair<std::int64_t, std::int64_t>> got;
    auto record = [&](std::int64_t total, std::int64_t since, nlohmann::json&) { got.emplace_back(total, since); };
    clock->us = origin + 900;
    StatvoUtils::beginReport("cut", nullptr);
    for (const Step& s : table) {
        clock->us = origin + s.atUs;
        if (s.end)
            StatvoUtils::endReport("cut", record);
        else
            StatvoUtils::markReport("cut", record);
    }
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return got.size() == std::size(table); }, std::chrono::seconds(5)));
    for (size_t i = 0; i < std::size(table); ++i) {
        SCOPED_TRACE(table[i].atUs);
        EXPECT_EQ(got[i].first, table[i].total);
        EXPECT_EQ(got[i].second, table[i].sinceMark);
    }
}

}  // namespace
