// The media engine with its service channel on the signalling peer: the
// service link status reaches the notification callback when the link comes
// up and when it drops, joining a channel subscribes its broadcast group and
// leaving leaves it, and the channel's pushes become the stream-list and
// RTMP-status notifications.
#include <gtest/gtest.h>

#include <algorithm>

#include "media/engine/engine/LiveEngine.h"
#include "media/engine/engine/tests/LiveEngineTransportFixture.h"
#include "media/engine/engine/tests/NotificationSink.h"
#include "media/engine/records/YPublishConfig.h"
#include "signalling/netmod/ApLinkMgr.h"
#include "signalling/netmod/NetSettings.h"
#include "signalling/netmod/ProtoTaskThread.h"
#include "signalling/service/core/ServiceCore.h"
#include "signalling/service/core/ServiceSettings.h"
#include "testing/WaitUntil.h"
#include "testing/signalling_peer/MediaBroadcasts.h"
#include "testing/signalling_peer/ServicePeer.h"
#include "testing/signalling_peer/SignallingPeer.h"

using orvane::testing::waitUntil;
namespace peer = orvane::testing;

namespace {

using enginetest::kLong;

class LiveEngineServiceChannel : public enginetest::LiveEngineTransport {
protected:
    void SetUp() override {
        BaseNetMod::gToExit = false;
        ASSERT_TRUE(signalling.start());
        BaseNetMod::NetSettings::reset();
        auto& n = BaseNetMod::NetSettings::get();
        n.lookupHost = "localhost";
        n.builtinLookupIps = {"127.0.0.1"};
        n.lookupPorts = signalling.lookupPorts();
        BaseNetMod::ApLinkMgr::resetProcessValues();
        Service::ServiceSettings::reset();
        LiveEngineTransport::SetUp();
    }
    void TearDown() override {
        LiveEngineTransport::TearDown();
        signalling.stop();
        BaseNetMod::NetSettings::reset();
        Service::ServiceSettings::reset();
    }
    // The service link statuses raised so far, with whether each came on
    // another thread than the test's.
    static std::vector<uint32_t> linkStatuses(bool* onOtherThread = nullptr) {
        std::vector<uint32_t> out;
        for (const SeenRecord& r : NotificationSink::seen()) {
            if (r.type != kZQNotifyServiceLinkStatus) continue;
            out.push_back(static_cast<const ZQNotificationStatus*>(r.copy.get())->status);
            if (onOtherThread && r.thread == std::this_thread::get_id()) *onOtherThread = false;
        }
        return out;
    }
    static bool lastLinkStatusIs(uint32_t s) {
        const auto all = linkStatuses();
        return !all.empty() && all.back() == s;
    }
    template <class T>
    static std::vector<T> records(uint32_t type) {
        std::vector<T> out;
        for (const SeenRecord& r : NotificationSink::seen())
            if (r.type == type) out.push_back(*static_cast<const T*>(r.copy.get()));
        return out;
    }
    size_t broadcast(const std::string& channelId, const peer::Bytes& packet) {
        peer::PushFields f;
        f.data = peer::asText(packet);
        f.traceId = "sn";
        return service.broadcast(peer::kMediaChannelGroupType, peer::mediaChannelGroupId(15, channelId), f);
    }

    peer::SignallingPeer signalling;
    peer::ServicePeer service{signalling};
};

TEST_F(LiveEngineServiceChannel, LinkStatusGroupsAndPushesBecomeNotifications) {
    engine->initSDK(15, 3, info);
    // The link coming up is reported as connected (1), off the caller's thread.
    ASSERT_TRUE(waitUntil([] { return lastLinkStatusIs(1); }, kLong));
    bool onOtherThread = true;
    linkStatuses(&onOtherThread);
    EXPECT_TRUE(onOtherThread);
    ASSERT_TRUE(waitUntil([&] { return ap.logins() >= 1; }, kLong));

    engine->joinChannel("123", "42", true, 0);
    const std::pair<uint64_t, uint64_t> group{peer::kMediaChannelGroupType, peer::mediaChannelGroupId(15, "123")};
    ASSERT_TRUE(waitUntil([&] { return service.groups().count(group) == 1; }, kLong));

    peer::ChannelStreamsPush streams;
    streams.channelId = "123";
    streams.appId = 15;
    streams.streams["v_9"] =
        peer::PeerAnchorStream{9, 1, 800, {{4, "15"}, {6, "360"}, {7, "640"}, {8, "2000"}, {12, "nine"}}};
    streams.streams["a_10"] = peer::PeerAnchorStream{10, 2, 32, {{8, "1"}, {4, "99"}}};
    streams.streams["a_42"] = peer::PeerAnchorStream{42, 2, 32, {}};  // the local user's own stream
    ASSERT_EQ(broadcast("123", peer::mediaPushPacket(peer::kUriChannelStreamsPush, peer::channelStreamsBody(streams))),
              1u);
    peer::RtmpStreamStatusPush rtmp{2, "rtmp://live/x", "task1", "123", 9};
    ASSERT_EQ(broadcast("123", peer::mediaPushPacket(peer::kUriRtmpStreamStatusPush, peer::rtmpStreamStatusBody(rtmp))),
              1u);
    ASSERT_TRUE(waitUntil([] { return NotificationSink::count(kZQNotifyRTMPStreamsStatus) == 1; }, kLong));

    const auto lists = records<ZQNotificationStreamsNotify>(kZQNotifyStreamsNotify);
    ASSERT_EQ(lists.size(), 1u);
    const ZQNotificationStreamsNotify& list = lists[0];
    EXPECT_EQ(list.appId, 15u);
    EXPECT_EQ(list.channelId, "123");
    using Attrs = std::map<uint32_t, uint32_t>;
    const std::map<std::string, Attrs> expected{
        {"v_9", Attrs{{kStreamAttrUid, 9},
                      {kStreamAttrMediaKind, 1},
                      {kStreamAttrBitrate, 800},
                      {kStreamAttrCodec, 2000},
                      {kStreamAttrFrameRate, 15},
                      {kStreamAttrWidth, 640},
                      {kStreamAttrHeight, 360}}},
        // An audio stream carries no picture attributes.
        {"a_10",
         Attrs{{kStreamAttrUid, 10}, {kStreamAttrMediaKind, 2}, {kStreamAttrBitrate, 32}, {kStreamAttrCodec, 1}}},
    };
    EXPECT_EQ(list.streams, expected);
    EXPECT_EQ(list.uids, (std::map<std::string, std::string>{{"v_9", "nine"}}));

    const auto statuses = records<ZQNotificationRTMPStreamsStatus>(kZQNotifyRTMPStreamsStatus);
    EXPECT_EQ(statuses.at(0).status, 2u);
    EXPECT_EQ(statuses.at(0).url, "rtmp://live/x");
    EXPECT_EQ(statuses.at(0).taskName, "task1");
    EXPECT_EQ(statuses.at(0).channelId, "123");
    EXPECT_EQ(statuses.at(0).uid, 9u);

    // Leaving the channel leaves its group.
    engine->leaveChannel();
    ASSERT_TRUE(waitUntil([&] { return service.groups().empty(); }, kLong));
    const auto calls = service.subscribeCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().unsubscribe, (std::set<std::pair<uint64_t, uint64_t>>{group}));

    // The link dropping is reported as lost (2).
    const size_t before = linkStatuses().size();
    signalling.stop();
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto all = linkStatuses();
            return std::find(all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())), all.end(), 2u) !=
                   all.end();
        },
        kLong))
        << ::testing::PrintToString(linkStatuses());
    engine->deInitSDK();
    EXPECT_EQ(Service::ServiceCore::sInstance, nullptr);
}

}  // namespace
