// Arrival and close notices of video streams: at most once each, with the
// stream's key split into app id and name; a close pass stops at a stream
// without any key.
#include <gtest/gtest.h>

#include "media/transport/bridge/TransNotifyEvents.h"
#include "media/transport/downlink/tests/DownlinkTestSupport.h"
#include "media/transport/downlink/video/VideoStatusNotifier.h"
#include "testing/WaitUntil.h"

namespace {

constexpr uint64_t kA = uint64_t{11} << 32 | 1;
constexpr uint64_t kB = uint64_t{12} << 32 | 2;
constexpr uint64_t kC = uint64_t{13} << 32 | 3;

class Keys : public IVideoStreamKeySource {
public:
    bool getVideoStreamKeyByStreamId(uint64_t id, std::string& key) override { return find(keys, id, key); }
    bool getChangedVideoStreamKeyByStreamId(uint64_t id, std::string& key) override { return find(changed, id, key); }
    static bool find(const std::map<uint64_t, std::string>& m, uint64_t id, std::string& key) {
        auto it = m.find(id);
        if (it == m.end()) return false;
        key = it->second;
        return true;
    }
    std::map<uint64_t, std::string> keys, changed;
};

struct Notice {
    uint32_t appId;
    std::string name;
    uint32_t status;
    uint64_t streamId;
    uint32_t extra;
    bool operator==(const Notice& o) const {
        return appId == o.appId && name == o.name && status == o.status && streamId == o.streamId && extra == o.extra;
    }
};

class VideoStatusNotifierTest : public ::testing::Test {
protected:
    // Every notice posted so far, once the engine delivered them all.
    std::vector<Notice> notices(size_t expected) {
        orvane::testing::waitUntil([&] {
            return env.engine.deliveredWithCode(QTransCallZQSdkLiveVideoStreamStatus::kCode).size() >= expected;
        });
        std::vector<Notice> out;
        for (auto& e : env.engine.deliveredWithCode(QTransCallZQSdkLiveVideoStreamStatus::kCode)) {
            auto* s = static_cast<QTransCallZQSdkLiveVideoStreamStatus*>(e.event.get());
            out.push_back({s->appId, s->streamName, s->status, s->streamId, s->extra});
        }
        return out;
    }

    dltest::Environment env;
    Keys keys;
    VideoStatusNotifier notifier{&keys};
};

TEST_F(VideoStatusNotifierTest, ArrivalOnceWithExtraFromKeyFive) {
    keys.keys = {{kA, "7_cam"}, {kB, "8_screen"}};
    notifier.notifyAppStreamInfoInLive(kA, {{5, 42}});
    notifier.notifyAppStreamInfoInLive(kA, {{5, 43}});  // already announced
    notifier.notifyAppStreamInfoInLive(kB, {});         // no key 5: extra 0
    notifier.notifyAppStreamInfoInLive(kC, {{5, 1}});   // no stream key: nothing
    EXPECT_EQ(notices(2), (std::vector<Notice>{{7, "cam", 1, kA, 42}, {8, "screen", 1, kB, 0}}));
    EXPECT_TRUE(notifier.isAnnounced(kA));
    EXPECT_FALSE(notifier.isAnnounced(kC));
}

TEST_F(VideoStatusNotifierTest, CloseUsesTheChangedKeyUnlessDeleted) {
    keys.keys = {{kA, "7_cam"}, {kB, "7_screen"}};
    notifier.notifyAppStreamInfoInLive(kA, {});
    notifier.notifyAppStreamInfoInLive(kB, {});
    keys.changed = {{kA, "9_old"}, {kB, "9_old2"}};
    notifier.tryNotifrIvoduStreamCloseInLive({kA}, false);     // the server's list changed: the old key
    notifier.tryNotifrIvoduStreamCloseInLive({kB}, true);      // deleted by the module: the current key
    notifier.tryNotifrIvoduStreamCloseInLive({kA, kC}, true);  // closed already / never announced: nothing
    auto got = notices(4);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[2], (Notice{9, "old", 3, kA, 0}));
    EXPECT_EQ(got[3], (Notice{7, "screen", 3, kB, 0}));
    EXPECT_FALSE(notifier.isAnnounced(kA));
    // Closed streams are announced again when they come back.
    notifier.notifyAppStreamInfoInLive(kA, {});
    EXPECT_EQ(notices(5).size(), 5u);
}

TEST_F(VideoStatusNotifierTest, ACloseWithoutAnyKeyEndsThePass) {
    keys.keys = {{kA, "7_a"}, {kB, "7_b"}};
    notifier.notifyAppStreamInfoInLive(kA, {});
    notifier.notifyAppStreamInfoInLive(kB, {});
    keys.keys.erase(kA);
    notifier.tryNotifrIvoduStreamCloseInLive({kA, kB}, true);
    EXPECT_TRUE(notifier.isAnnounced(kA));
    EXPECT_TRUE(notifier.isAnnounced(kB));  // not reached in this call
    EXPECT_EQ(notices(2).size(), 2u);
}

TEST_F(VideoStatusNotifierTest, AppSubscribeFlagOnlyForAnnouncedStreamsAndForgottenOnReset) {
    keys.keys = {{kA, "7_a"}};
    notifier.setAppSubcribeStatus(kA, true);  // not announced: left alone
    notifier.notifyAppStreamInfoInLive(kA, {});
    EXPECT_FALSE(notifier.getStreamAppSubStatus(kA));
    notifier.setAppSubcribeStatus(kA, true);
    EXPECT_TRUE(notifier.getStreamAppSubStatus(kA));
    // All streams closing at once: one notice each, then forgotten.
    notifier.tryNotifrIvoduStreamClose(55, {kA, kB});
    EXPECT_FALSE(notifier.isAnnounced(kA));
    notifier.notifyAppStreamInfoInLive(kA, {});
    notifier.reset();
    EXPECT_FALSE(notifier.isAnnounced(kA));
    // The all-closed notice is posted once (the engine does not keep a copy
    // of that kind, so it shows as declined).
    EXPECT_EQ(env.engine.declined(), 1u);
}

}  // namespace
