// The bridge object over the real media engine and transport against the
// media access point and proxy on loopback: one instance while usable, start
// and join through it, transport reports posted on the main queue by name,
// application notifications followed, and a fresh instance after destroy.
#include <gtest/gtest.h>

#include <atomic>

#include "media/engine/base/tests/LogCapture.h"
#include "media/sdk/bridge/VoltaneAPI.h"
#include "media/sdk/bridge/VoltaneNotification.h"
#include "media/transport/info/UserInfo.h"
#include "media/transport/links/base/LinkBase.h"
#include "media/transport/links/dns/DnsManager.h"
#include "media/transport/links/module/ApLinkModule.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/NotificationCenter.h"
#include "testing/TempDir.h"
#include "testing/WaitUntil.h"
#include "testing/media_peer/MediaAccessPoint.h"
#include "testing/media_peer/MediaProxy.h"

namespace {

constexpr auto kLong = std::chrono::seconds(30);

TEST(VoltaneAPIStatic, DeviceNamesAndNoInstanceWhileUnusable) {
    EXPECT_EQ(VoltaneAPI::deviceVersion("iPhone10,6"), "iPhoneX");
    EXPECT_EQ(VoltaneAPI::deviceVersion("x86_64"), "Apple");
    VoltaneAPI::setUsableState(false);
    EXPECT_EQ(VoltaneAPI::sharedInstance(), nullptr);
}

TEST(VoltaneAPIUrls, RtmpStatusIsPostedOnlyForRegisteredUrlsOnChange) {
    VoltaneAPI::setUsableState(true);
    auto api = VoltaneAPI::sharedInstance();
    ASSERT_NE(api, nullptr);
    std::vector<std::pair<std::string, uint32_t>> posted;
    auto& center = platform::NotificationCenter::defaultCenter();
    platform::ScopedObserver observer(
        center, center.addObserver(kVoltaneAPINotification_RTMPStreamsStatusNotify, [&](const platform::Notification& n) {
            auto p = std::any_cast<std::shared_ptr<VoltaneNotificationRTMPStreamsStatusNotify>>(n.object);
            posted.emplace_back(p->url, p->action);
        }));
    EXPECT_EQ(api->updateSrcStreamUrlSet(true, "rtmp://a/live"), 0);
    EXPECT_EQ(api->updateSrcStreamUrlSet(true, "rtmp://a/live"), -2);
    EXPECT_EQ(api->updateSrcStreamUrlSet(false, "rtmp://never"), -2);

    auto status = [](const std::string& url, uint32_t s) {
        ZQNotificationRTMPStreamsStatus r;
        r.url = url;
        r.status = s;
        r.taskName = "task1";
        ZQNotificationCallBackHandler(&r);
    };
    status("rtmp://other/live", 1);  // never registered
    status("rtmp://a/live", 1);
    status("rtmp://a/live", 1);  // unchanged
    status("rtmp://a/live", 2);
    platform::drainMainQueue();
    EXPECT_EQ(posted, (std::vector<std::pair<std::string, uint32_t>>{{"rtmp://a/live", 1}, {"rtmp://a/live", 2}}));

    EXPECT_EQ(api->updateSrcStreamUrlSet(false, "rtmp://a/live"), 0);
    status("rtmp://a/live", 3);  // removed: nothing
    platform::drainMainQueue();
    EXPECT_EQ(posted.size(), 2u);

    // Output urls of transcoding tasks are registered the same way.
    for (const auto& [id, ok] : std::vector<std::pair<std::string, bool>>{
             {"task1", true}, {"", false}, {"t-1", false}, {"abcdefghij0123456789", true}, {"abcdefghij0123456789x", false}}) {
        EXPECT_EQ(VoltaneAPI::isValidTranscoingTaskId(id), ok) << id;
    }
    EXPECT_EQ(api->updateTranscodingStreamUrlMap("t-1", true, "rtmp://mix/1"), -2);
    EXPECT_EQ(api->updateTranscodingStreamUrlMap("task1", false, "rtmp://mix/1"), -1);
    EXPECT_EQ(api->updateTranscodingStreamUrlMap("task1", true, "rtmp://mix/1"), 0);
    EXPECT_EQ(api->updateTranscodingStreamUrlMap("task1", true, "rtmp://mix/1"), -2);
    status("rtmp://mix/1", 1);
    platform::drainMainQueue();
    EXPECT_EQ(posted.size(), 3u);
    EXPECT_EQ(api->updateTranscodingStreamUrlMap("task1", false, "rtmp://other"), -2);
    EXPECT_EQ(api->updateTranscodingStreamUrlMap("task1", false, "rtmp://mix/1"), 0);
    api.reset();
    VoltaneAPI::setUsableState(false);
    VoltaneAPI::destroy();
}

class LineRecorder : public VoltaneLogDelegate {
public:
    void onVoltaneLogWithLevel(int64_t level, const std::string& message) override {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back({level, message, std::this_thread::get_id()});
    }
    struct Line {
        int64_t level;
        std::string text;
        std::thread::id thread;
    };
    std::vector<Line> snapshot() {
        std::lock_guard<std::mutex> lock(mutex);
        return lines;
    }
    std::mutex mutex;
    std::vector<Line> lines;
};

TEST(VoltaneAPILog, LinesReachTheDelegateOnTheLogThread) {
    orvane::testing::TempDir dir("bridge-log");
    VoltaneAPI::setUsableState(true);
    auto api = VoltaneAPI::sharedInstance();
    ASSERT_NE(api, nullptr);
    auto recorder = std::make_shared<LineRecorder>();
    VoltaneAPI::enableLog(true, LOG_DEBUG, dir.path().c_str(), recorder);
    // Lines count from the moment the log's thread runs.
    ASSERT_TRUE(orvane::testing::waitUntil([] { return LiveEngineLogger::s_bReady.load(); }));
    PlatLog(LOG_INFO, LOG_MODULE_SDK, "ytest", "hello %d", 7);
    PlatLog(LOG_INFO, LOG_MODULE_SDK, "ytest", "%s", "odd \xff\xfe line-marker");
    PlatLog(LOG_INFO, LOG_MODULE_SDK, "ytest", "after the odd one");
    auto has = [&](const std::string& fragment) {
        for (const auto& l : recorder->snapshot())
            if (l.text.find(fragment) != std::string::npos) return true;
        return false;
    };
    ASSERT_TRUE(orvane::testing::waitUntil([&] {
        LiveEngineLogger::instance()->wakeUp();
        return has("after the odd one");
    }, std::chrono::seconds(10)));
    EXPECT_TRUE(has("hello 7"));
    EXPECT_FALSE(has("line-marker"));  // not UTF-8: handed on without its text
    bool emptyLine = false;
    for (const auto& l : recorder->snapshot()) {
        EXPECT_NE(l.thread, std::this_thread::get_id());
        emptyLine = emptyLine || l.text.empty();
    }
    EXPECT_TRUE(emptyLine);
    VoltaneAPI::enableLog(false, LOG_DEBUG, dir.path().c_str(), nullptr);
    api.reset();
    VoltaneAPI::setUsableState(false);
    VoltaneAPI::destroy();
}

class VoltaneAPIOverTransport : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ap.start());
        ASSERT_TRUE(proxy.start());
        ap.setProxyList({proxy.entry()});
        DnsHostSettings hosts = DnsHostSettings::defaults();
        for (auto& h : hosts.hosts) h = "127.0.0.1";
        DnsHostSettings::set(hosts);
        ApLinkSettings s;
        s.ports = {ap.port()};
        s.tickMs = 100;
        ApLinkSettings::set(s);
        LinkBase::setPingPeriodForTest(100);
        VoltaneAPI::setUsableState(true);
    }
    void TearDown() override {
        VoltaneAPI::setUsableState(false);
        VoltaneAPI::destroy();
        LinkBase::setPingPeriodForTest(LinkBase::kPingPeriod);
        ApLinkSettings::set(ApLinkSettings());
        DnsHostSettings::set(DnsHostSettings::defaults());
        proxy.stop();
        ap.stop();
    }
    orvane::testing::media::MediaAccessPoint ap;
    orvane::testing::media::MediaProxy proxy;
};

TEST_F(VoltaneAPIOverTransport, StartJoinAndReportsOnTheMainQueue) {
    LogCapture log(LOG_DEBUG);
    auto api = VoltaneAPI::sharedInstance();
    ASSERT_NE(api, nullptr);
    EXPECT_EQ(VoltaneAPI::sharedInstance(), api);

    std::atomic<int> roomStats{0};
    std::atomic<bool> offMain{false};
    auto& center = platform::NotificationCenter::defaultCenter();
    platform::ScopedObserver observer(
        center, center.addObserver(kVoltaneAPINotification_RoomStatsNotify, [&](const platform::Notification& n) {
            if (!platform::DispatchQueue::isMainThread()) offMain = true;
            if (std::any_cast<std::shared_ptr<VoltaneNotificationRoomStatsNotify>>(n.object)) ++roomStats;
        }));

    ASSERT_TRUE(api->initWithAppId(15, 3));
    ASSERT_TRUE(api->initWithAppId(15, 3));  // only logs
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return ap.logins() == 1; }, kLong));
    EXPECT_FALSE(api->joinChannel("", "77", 0));
    api->set32BitUid(true);
    ASSERT_TRUE(api->joinChannel("500", "77", 0));
    ASSERT_TRUE(orvane::testing::waitUntil([] { return UserInfo::instance()->isMediaJoined(); }, kLong));
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return roomStats >= 1; }, kLong));
    EXPECT_FALSE(offMain);

    // Leaving the foreground (not launching) reaches the engine.
    center.post(VoltaneAPI::kApplicationDidResignActive);
    EXPECT_TRUE(log.waitFor("onApplicationDidEnterBackground"));

    for (const auto& [rate, channels, ok] : std::vector<std::tuple<int64_t, int64_t, bool>>{
             {16000, 2, true}, {16000, 0, false}, {16000, 3, false}, {-1, -1, true}, {48000, 1, true}, {441000, 1, false}}) {
        EXPECT_EQ(api->enableRenderPcmDataCallBack(true, rate, channels), ok) << rate << " " << channels;
    }

    api->leaveChannel();
    api->deInit();
    EXPECT_FALSE(api->isInited());
    VoltaneAPI::destroy();
    api.reset();
    auto fresh = VoltaneAPI::sharedInstance();
    ASSERT_NE(fresh, nullptr);
    EXPECT_FALSE(fresh->isInited());
}

}  // namespace
