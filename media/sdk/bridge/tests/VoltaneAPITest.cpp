// The bridge object over the real media engine and transport against the
// media access point and proxy on loopback: one instance while usable, start
// and join through it, transport reports posted on the main queue by name,
// application notifications followed, and a fresh instance after destroy.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <utility>
#include <vector>

#include "media/engine/base/LiveEngineData.h"
#include "media/engine/base/tests/LogCapture.h"
#include "media/sdk/bridge/VoltaneAPI.h"
#include "media/sdk/bridge/VoltaneNotification.h"
#include "media/sdk/bridge/VoltanePublishChannel.h"
#include "media/sdk/bridge/VoltanePublisher.h"
#include "media/sdk/bridge/ZQNetStateService.h"
#include "media/transport/engine/ITransEngine.h"
#include "media/transport/info/UserInfo.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "testing/TempDir.h"
#include "testing/WaitUntil.h"
#include "testing/media_room/MediaRoom.h"

namespace {

constexpr auto kLong = std::chrono::seconds(30);

TEST(VoltaneAPIStatic, DeviceNamesAndNoInstanceWhileUnusable) {
    EXPECT_EQ(VoltaneAPI::deviceVersion("iPhone10,6"), "iPhoneX");
    EXPECT_EQ(VoltaneAPI::deviceVersion("x86_64"), "Apple");
    VoltaneAPI::setUsableState(false);
    EXPECT_EQ(VoltaneAPI::sharedInstance(), nullptr);
}

// The log set-up's own line is written before the media engine's log runs
// (the facade sets the log up first): it goes to the console.
TEST(VoltaneAPIStatic, TheLogSetUpLineGoesToTheConsole) {
    orvane::testing::TempDir dir("bridge-log-setup");
    VoltaneAPI::setUsableState(false);
    ::testing::internal::CaptureStderr();
    VoltaneAPI::enableLog(false, 2, dir.path().c_str(), nullptr);
    const std::string console = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(console.find("ycall enableLog: enable=0, level=2, delegate="), std::string::npos) << console;
    EXPECT_NE(console.find(", path=" + dir.path().string() + "\n"), std::string::npos) << console;
}

TEST(VoltaneAPIUrls, RtmpStatusIsPostedOnlyForRegisteredUrlsOnChange) {
    VoltaneAPI::setUsableState(true);
    auto api = VoltaneAPI::sharedInstance();
    ASSERT_NE(api, nullptr);
    std::vector<std::pair<std::string, uint32_t>> posted;
    auto& center = platform::NotificationCenter::defaultCenter();
    platform::ScopedObserver observer(
        center,
        center.addObserver(kVoltaneAPINotification_RTMPStreamsStatusNotify, [&](const platform::Notification& n) {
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
    for (const auto& [id, ok] : std::vector<std::pair<std::string, bool>>{{"task1", true},
                                                                          {"", false},
                                                                          {"t-1", false},
                                                                          {"abcdefghij0123456789", true},
                                                                          {"abcdefghij0123456789x", false}}) {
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

// A url that is a source url and a task's output url at once has one push
// status: registering it in the second place keeps the status seen so far,
// so the same status reported again is no change.
TEST(VoltaneAPIUrls, AUrlRegisteredTwiceKeepsItsStatus) {
    VoltaneAPI::setUsableState(true);
    auto api = VoltaneAPI::sharedInstance();
    ASSERT_NE(api, nullptr);
    std::vector<uint32_t> posted;
    auto& center = platform::NotificationCenter::defaultCenter();
    platform::ScopedObserver observer(
        center,
        center.addObserver(kVoltaneAPINotification_RTMPStreamsStatusNotify, [&](const platform::Notification& n) {
            posted.push_back(
                std::any_cast<std::shared_ptr<VoltaneNotificationRTMPStreamsStatusNotify>>(n.object)->action);
        }));
    auto status = [](uint32_t s) {
        ZQNotificationRTMPStreamsStatus r;
        r.url = "rtmp://both/live";
        r.status = s;
        ZQNotificationCallBackHandler(&r);
    };
    ASSERT_EQ(api->updateSrcStreamUrlSet(true, "rtmp://both/live"), 0);
    status(1);
    ASSERT_EQ(api->updateTranscodingStreamUrlMap("task3", true, "rtmp://both/live"), 0);
    status(1);  // the same status: nothing
    status(2);
    platform::drainMainQueue();
    EXPECT_EQ(posted, (std::vector<uint32_t>{1, 2}));
    // Removing it from either place erases its one entry.
    ASSERT_EQ(api->updateSrcStreamUrlSet(false, "rtmp://both/live"), 0);
    status(3);
    platform::drainMainQueue();
    EXPECT_EQ(posted.size(), 2u);
    EXPECT_EQ(api->updateTranscodingStreamUrlMap("task3", false, "rtmp://both/live"), 0);
    api.reset();
    VoltaneAPI::setUsableState(false);
    VoltaneAPI::destroy();
}

// A transcoding task's lines show each user as its object describes itself
// and the whole stored task, before and after the extra pairs are merged in;
// an output url's line shows the task as well.
TEST(VoltaneAPIUrls, TranscodingLinesShowTheUsersAndTheStoredTask) {
    LogCapture log(LOG_DEBUG);
    VoltaneAPI::setUsableState(true);
    auto api = VoltaneAPI::sharedInstance();
    ASSERT_NE(api, nullptr);
    VoltaneTranscodingTask task;
    YTranscodingUser u;
    u.uid = "u1";
    u.roomId = "r1";
    u.layoutX = 1, u.layoutY = 2, u.layoutW = 3, u.layoutH = 4, u.zOrder = 5;
    u.bCrop = true;
    u.cropX = 6, u.cropY = 7, u.cropW = 8, u.cropH = 9;
    u.alpha = 0.5f;
    task.users = {u};
    task.extendInfo = {{"k", "v"}};
    ASSERT_EQ(api->updateTranscodingMap("task2", false, &task), 0);
    EXPECT_TRUE(
        log.waitFor("chorus: taskId:task2, updateTranscodingMap =uid:u1 roomId:r1 layoutX:1 layoutY:2 layoutW:3 "
                    "layoutH:4 zOrder:5 bCrop:1 cropX:6 cropY:7 cropW:8 cropH:9 alpha:0.500000 ."));
    const std::string user =
        "roomId=r1, uid=u1, layoutx=1, layouty=2, layoutw=3, layouth=4 bstandard=0 alpha=0.500000 bCrop=1 cropX=6 "
        "cropY=7 cropW=8 cropH=9";
    EXPECT_TRUE(
        log.waitFor("chorus: updateTranscodingMap add for this taskId =task2.\n params:{YTranscodingUser:cfg= "));
    EXPECT_TRUE(log.waitFor(user + ", chorus: extendinfo[].}."));
    EXPECT_TRUE(log.waitFor(user + ", chorus: extendinfo[k-> v].}."));
    ASSERT_EQ(api->updateTranscodingStreamUrlMap("task2", true, "rtmp://mix/2"), 0);
    EXPECT_TRUE(
        log.waitFor("chorus: updateTranscodingMap  add streamUrl for this taskId =task2 url=rtmp://mix/2.\n "
                    "params:{YTranscodingUser:cfg= "));
    EXPECT_TRUE(log.waitFor("url = rtmp://mix/2" + user + ", chorus: extendinfo[k-> v].}."));
    EXPECT_EQ(api->updateTranscodingStreamUrlMap("task2", false, "rtmp://mix/2"), 0);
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
    ASSERT_TRUE(orvane::testing::waitUntil(
        [&] {
            LiveEngineLogger::instance()->wakeUp();
            return has("after the odd one");
        },
        std::chrono::seconds(10)));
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

// The log callback asks the bridge for its delegate the way every caller
// does: once the facade has switched the bridge off (on its way to
// destroying it), no engine line reaches the application any more.
TEST(VoltaneAPILog, NoLineReachesTheDelegateOnceTheBridgeIsSwitchedOff) {
    VoltaneAPI::setUsableState(true);
    auto api = VoltaneAPI::sharedInstance();
    ASSERT_NE(api, nullptr);
    auto recorder = std::make_shared<LineRecorder>();
    api->setLogDelegate(recorder);
    ZQLogCallBackHandler(LOG_INFO, LOG_MODULE_SDK, "while usable");
    VoltaneAPI::setUsableState(false);
    ZQLogCallBackHandler(LOG_INFO, LOG_MODULE_SDK, "while switched off");
    const auto lines = recorder->snapshot();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "while usable");
    api.reset();
    VoltaneAPI::destroy();
}

// A line the engine's log thread writes after the bridge was destroyed
// finds no bridge: asking for the shared instance there would make a bridge
// again, and with it a media engine and transport nobody releases.
TEST(VoltaneAPILog, ALineAfterTheBridgeIsDestroyedMakesNoBridgeAgain) {
    VoltaneAPI::setUsableState(true);
    {
        auto api = VoltaneAPI::sharedInstance();
        ASSERT_NE(api, nullptr);
        api->setLogDelegate(std::make_shared<LineRecorder>());
    }
    VoltaneAPI::destroy();
    ASSERT_EQ(ITransEngine::instance(), nullptr) << "the destroyed bridge left its transport";
    ZQLogCallBackHandler(LOG_INFO, LOG_MODULE_SDK, "after the bridge went");
    EXPECT_EQ(ITransEngine::instance(), nullptr) << "a log line made the bridge and its media engine again";
    VoltaneAPI::setUsableState(false);
    VoltaneAPI::destroy();
}

class VoltaneAPIOverTransport : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(room.start());
        VoltaneAPI::setUsableState(true);
    }
    void TearDown() override {
        VoltaneAPI::setUsableState(false);
        VoltaneAPI::destroy();
        room.stop();
    }
    orvane::testing::media::MediaRoom room;
    orvane::testing::media::MediaAccessPoint& ap = room.ap;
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
    // The engine logs in to the access point for the application. A DNS
    // answer that comes while the link is still connecting or logging in
    // opens it again, so a second login may follow the first.
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return ap.logins() >= 1; }, kLong));
    EXPECT_EQ(ap.lastLogin().appId, 15u);
    EXPECT_FALSE(api->joinChannel("", "77", 0));
    api->set32BitUid(true);
    ASSERT_TRUE(api->joinChannel("500", "77", 0));
    ASSERT_TRUE(orvane::testing::waitUntil([] { return UserInfo::instance()->isMediaJoined(); }, kLong));
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return roomStats >= 1; }, kLong));
    EXPECT_FALSE(offMain);

    // The background handler follows the launch notice, not the
    // application leaving the foreground.
    center.post("ApplicationDidResignActiveNotification");
    ASSERT_TRUE(log.flush());
    EXPECT_FALSE(log.contains("onApplicationDidEnterBackground"));
    center.post(VoltaneAPI::kApplicationDidFinishLaunching);
    EXPECT_TRUE(log.waitFor("onApplicationDidEnterBackground"));

    for (const auto& [rate, channels, ok] : std::vector<std::tuple<int64_t, int64_t, bool>>{{16000, 2, true},
                                                                                            {16000, 0, false},
                                                                                            {16000, 3, false},
                                                                                            {-1, -1, true},
                                                                                            {48000, 1, true},
                                                                                            {441000, 1, false}}) {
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

// The bridge makes the objects the facade hands out with itself and keeps
// them for its life; its network-state service runs while the engine is
// initialised, and the publish channel follows the channel the bridge joins
// and leaves.
TEST_F(VoltaneAPIOverTransport, TheBridgeOwnsThePublishingObjectsAndTheNetworkWatch) {
    auto api = VoltaneAPI::sharedInstance();
    ASSERT_NE(api, nullptr);
    ASSERT_NE(api->getPlayer(), nullptr);
    ASSERT_NE(api->getPublisher(), nullptr);
    ASSERT_NE(api->netStateService(), nullptr);
    const auto channel = api->getPublishChannel();
    ASSERT_NE(channel, nullptr);
    // The channel publishes from the publisher's sources.
    EXPECT_EQ(channel->getDefaultMic(), api->getPublisher()->getDefaultMic());
    EXPECT_FALSE(api->netStateService()->isStarted());

    ASSERT_TRUE(api->initWithAppId(15, 3));
    EXPECT_TRUE(api->netStateService()->isStarted());
    EXPECT_EQ(VoltaneAPI::sharedInstance()->getPublishChannel(), channel);

    for (const auto& [room, uid] : std::vector<std::pair<std::string, std::string>>{{"", "77"}, {"500", ""}}) {
        EXPECT_FALSE(api->joinChannel(room, uid, 1)) << room << "/" << uid;
        EXPECT_EQ(channel->mChannelId(), "");
    }
    api->set32BitUid(true);
    ASSERT_TRUE(api->joinChannel("500", "77", 1));
    EXPECT_EQ(channel->mChannelId(), "500");
    ASSERT_TRUE(orvane::testing::waitUntil([] { return UserInfo::instance()->isMediaJoined(); }, kLong));
    channel->asyncUserInfo(77, 1);
    api->leaveChannel();
    EXPECT_EQ(channel->mChannelId(), "");
    EXPECT_EQ(channel->uid(), 0u);

    api->deInit();
    EXPECT_FALSE(api->netStateService()->isStarted());
}

// The audio saver through the bridge: the engine's answer, false before the
// engine is initialised and for a file that cannot be opened.
// The application's version as the engine reports it: the display name
// when the bundle has one, else its name, then "-", the short version, "."
// and the build number.
TEST_F(VoltaneAPIOverTransport, TheAppVersionNamesTheDisplayNameWhenThereIsOne) {
    const platform::BundleInfo saved = platform::Bundle::mainInfo();
    struct Case {
        nlohmann::json displayName;
        const char* expected;
    } cases[] = {
        {"Orvane Meetings", "Orvane Meetings-2.4.0.17"}, {"", "Orvane-2.4.0.17"}, {nullptr, "Orvane-2.4.0.17"}};
    for (const auto& c : cases) {
        platform::BundleInfo info = saved;
        info.name = "Orvane";
        info.shortVersion = "2.4.0";
        info.buildNumber = "17";
        if (!c.displayName.is_null()) info.info["CFBundleDisplayName"] = c.displayName;
        platform::Bundle::configureMain(info);
        auto api = VoltaneAPI::sharedInstance();
        ASSERT_NE(api, nullptr);
        ASSERT_TRUE(api->initWithAppId(15, 3));
        EXPECT_EQ(LiveEngineData::instance()->getAppVer(), c.expected);
        api->deInit();
    }
    platform::Bundle::configureMain(saved);
}

TEST_F(VoltaneAPIOverTransport, TheAudioSaverAnswersWhetherItStarted) {
    orvane::testing::TempDir dir;
    const std::string path = (dir.path() / "saved.audio").string();
    auto api = VoltaneAPI::sharedInstance();
    ASSERT_NE(api, nullptr);
    EXPECT_FALSE(api->startAudioSaver(path, 0, 1));
    ASSERT_TRUE(api->initWithAppId(15, 3));
    EXPECT_FALSE(api->startAudioSaver((dir.path() / "missing" / "saved.audio").string(), 0, 1));
    EXPECT_TRUE(api->startAudioSaver(path, 0, 1));
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_TRUE(api->stopAudioSaver());
    api->deInit();
    EXPECT_FALSE(api->stopAudioSaver());
}

}  // namespace

namespace {

YTranscodingUser mixedUser(const std::string& uid, const std::string& room) {
    YTranscodingUser u;
    u.uid = uid;
    u.roomId = room;
    return u;
}

std::shared_ptr<VoltaneStream> streamOf(const std::string& strUid, uint32_t speakerUid, const std::string& name) {
    auto s = std::make_shared<VoltaneStream>();
    s->strUid = strUid;
    s->speakerUid = speakerUid;
    s->streamName = name;
    return s;
}

std::set<std::string> namesOf(VoltaneAPI& api, const std::string& key) {
    const std::set<std::string>* names = api.querySubscribedStreams(key);
    return names ? *names : std::set<std::string>{"<not mixed>"};
}

}  // namespace

// The mixed users of a task are looked for in the channels' stream lists:
// each of their streams is handed over once, users that leave the layout
// are forgotten, the ones that stay keep what was handed over, and leaving
// the channel forgets everything.
TEST(VoltaneAPITranscoding, MixedUsersStreamsAreHandedOverOnce) {
    VoltaneAPI::setUsableState(true);
    auto api = VoltaneAPI::sharedInstance();
    ASSERT_NE(api, nullptr);

    VoltaneTranscodingTask task;
    task.users = {mixedUser("u1", "r1"), mixedUser("3", "r1"), mixedUser("u1", "r9")};
    task.extendInfo = {{"k", "v"}};
    ASSERT_EQ(api->updateTranscodingMap("mix1", false, &task), 0);
    EXPECT_EQ(namesOf(*api, "u1@r1"), std::set<std::string>{});
    EXPECT_EQ(namesOf(*api, "3@r1"), std::set<std::string>{});

    VoltaneNotificationStreamNotify list;
    list.channelId = "r1";
    list.streams = {streamOf("u1", 0, "cam1"), streamOf("", 3, "mic3"), streamOf("u7", 0, "cam7"), nullptr};
    api->handleTrancodingQuerySubscribeStream(list);
    api->handleTrancodingQuerySubscribeStream(list);  // nothing new the second time
    VoltaneNotificationStreamNotify other;
    other.channelId = "r2";
    other.streams = {streamOf("u1", 0, "elsewhere")};
    api->handleTrancodingQuerySubscribeStream(other);
    EXPECT_EQ(namesOf(*api, "u1@r1"), std::set<std::string>{"cam1"});
    EXPECT_EQ(namesOf(*api, "3@r1"), std::set<std::string>{"mic3"});

    // Set again with u1 and u2: 3 leaves the layout, u1 keeps its streams.
    task.users = {mixedUser("u1", "r1"), mixedUser("u2", "r1")};
    ASSERT_EQ(api->updateTranscodingMap("mix1", false, &task), 0);
    EXPECT_EQ(namesOf(*api, "u1@r1"), std::set<std::string>{"cam1"});
    EXPECT_EQ(namesOf(*api, "u2@r1"), std::set<std::string>{});
    EXPECT_EQ(namesOf(*api, "3@r1"), std::set<std::string>{"<not mixed>"});

    // Refusals change nothing.
    for (const char* bad : {"", "has-dash", "under_score", "abcdefghijklmnopqrstu"})
        EXPECT_EQ(api->updateTranscodingMap(bad, false, &task), -2) << bad;
    EXPECT_EQ(api->updateTranscodingMap("abcdefghijklmnopqrst", true, nullptr), -3) << "20 characters: valid, unknown";
    EXPECT_EQ(namesOf(*api, "u2@r1"), std::set<std::string>{});

    // Taking the task's users out forgets them; the task stays for its urls.
    ASSERT_EQ(api->updateTranscodingMap("mix1", true, nullptr), 0);
    EXPECT_EQ(namesOf(*api, "u1@r1"), std::set<std::string>{"<not mixed>"});
    EXPECT_EQ(api->updateTranscodingStreamUrlMap("mix1", false, "rtmp://never"), -2) << "the task still exists";

    ASSERT_EQ(api->updateTranscodingMap("mix1", false, &task), 0);
    EXPECT_EQ(namesOf(*api, "u2@r1"), std::set<std::string>{});
    api->leaveChannel();
    EXPECT_EQ(namesOf(*api, "u2@r1"), std::set<std::string>{"<not mixed>"});
    EXPECT_EQ(api->updateTranscodingMap("mix1", true, nullptr), -3) << "leaving the channel ends the tasks";
    EXPECT_EQ(api->addSubscribeByChannelId("r1", "42"), 0);
    EXPECT_EQ(api->removeSubscribeByChannelId("r1", "42"), 0);
    VoltaneAPI::destroy();
}

namespace {
class KeepingProcessor : public VoltaneExternalAudioProcessor {
public:
    void audioCaptureStart() override { ++starts; }
    void audioCaptureData(void* data, uint32_t len, uint32_t rate, uint32_t channels, uint32_t bits) override {
        last = {reinterpret_cast<uintptr_t>(data), len, rate, channels, bits};
    }
    void audioRenderData(void*, uint32_t len, uint32_t, uint32_t, uint32_t) override { renderBytes += len; }
    int starts = 0;
    uint32_t renderBytes = 0;
    std::vector<uintptr_t> last;
};
}  // namespace

// The adapter the engine gets passes every call to the application's
// processor unchanged while one is set, and nothing once it is removed.
TEST(VoltaneAPIExternalAudio, TheAdapterPassesCallsToTheApplicationsProcessor) {
    VoltaneAPI::setUsableState(true);
    auto api = VoltaneAPI::sharedInstance();
    ASSERT_NE(api, nullptr);
    auto processor = std::make_shared<KeepingProcessor>();
    EXPECT_EQ(api->setExternalAudioProcessor(processor), 0);
    EXPECT_EQ(api->setExternalAudioProcessor(processor), 0);
    ASSERT_EQ(api->coreAudioProcessor()->object(), processor);
    int16_t pcm[4] = {};
    liveengine::IExternalAudioProcessor* adapter = api->coreAudioProcessor();
    adapter->onAudioCaptureStart();
    adapter->onAudioCaptureData(pcm, 8, 16000, 1, 16);
    adapter->onAudioRenderData(pcm, 8, 48000, 2, 16);
    EXPECT_EQ(processor->starts, 1);
    EXPECT_EQ(processor->last, (std::vector<uintptr_t>{reinterpret_cast<uintptr_t>(pcm), 8, 16000, 1, 16}));
    EXPECT_EQ(processor->renderBytes, 8u);

    EXPECT_EQ(api->setExternalAudioProcessor(nullptr), 0);
    EXPECT_EQ(api->coreAudioProcessor()->object(), nullptr);
    adapter->onAudioCaptureStart();
    adapter->onAudioRenderData(pcm, 8, 48000, 2, 16);
    EXPECT_EQ(processor->starts, 1);
    EXPECT_EQ(processor->renderBytes, 8u);
    EXPECT_EQ(api->setRecordingAudioFrameParametersWithSampleRate(16000, 1, 1, 160), 0);
    EXPECT_EQ(api->setPlaybackAudioFrameParametersWithSampleRate(48000, 2, 1, 480), 0);
    VoltaneAPI::destroy();
}
