// The proxy's answers to a member's subscription: the stream ids behind the
// keys he subscribed, at once and again whenever a key's stream is
// published anew while he holds it. A member who left and came back between
// two looks of the road published under the same keys with new ids; the
// members who stayed were not told, and their engines dropped his packets
// as another stream's until they subscribed again half a minute later.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "media/transport/common/protocol/Unpack.h"
#include "testing/LoopbackClient.h"
#include "testing/WaitUntil.h"
#include "testing/media_peer/MediaPeerWire.h"
#include "testing/media_peer/MediaProxy.h"
#include "testing/media_room/RoomSubscriptions.h"

namespace orvane::testing::bot {
namespace {

constexpr std::uint32_t avp(std::uint32_t n) { return n << 8 | 8; }
constexpr std::uint32_t kSubscribe = avp(30005), kStreamStatus = avp(30007);
constexpr std::uint32_t kApp = 1032837259, kMember = 1745753, kPublisher = 1745752;

// A member's subscription of one key (held: from the publisher) or its end.
std::string subscription(const std::string& key, bool hold) {
    using Holders = std::map<std::string, std::map<std::uint32_t, std::uint32_t>>;
    media::Writer q;
    q << kMember << kApp << std::uint32_t{0} << static_cast<std::uint8_t>(hold ? 1 : 0)
      << (hold ? Holders{{key, {{2, kPublisher}}}} : Holders{{key, {}}}) << Holders{};
    return media::packet(kSubscribe, q.bytes());
}

// The stream ids of the next status notice, by key (empty when none comes).
std::map<std::string, std::set<std::uint64_t>> nextNotice(TcpTestClient& client, media::StreamCutter& cutter) {
    for (int i = 0; i < 40; ++i) {
        std::string whole;
        while (cutter.next(whole)) {
            media::Frame f;
            if (!media::parse(whole, f) || f.uri != kStreamStatus) continue;
            mediaSox::Unpack up(f.body.data(), f.body.size());
            std::map<std::string, std::set<std::uint64_t>> ids;
            up >> ids;
            return ids;
        }
        const auto bytes = client.receiveSome(std::chrono::milliseconds(50));
        cutter.feed(bytes.data(), bytes.size());
    }
    return {};
}

TEST(RoomSubscriptions, AKeyPublishedAnewIsToldAgainToWhoHoldsIt) {
    media::MediaProxy proxy;
    ASSERT_TRUE(proxy.start());
    RoomSubscriptions subscriptions(proxy);
    const std::string key = "1032837259_a_9001_770001_0_0", named = "1032837259_" + key;
    subscriptions.setAudioStream(key, 11);

    TcpTestClient client;
    ASSERT_TRUE(client.connect(proxy.port()));
    media::StreamCutter cutter;
    ASSERT_TRUE(client.send(subscription(named, true)));
    using Ids = std::map<std::string, std::set<std::uint64_t>>;
    EXPECT_EQ(nextNotice(client, cutter), (Ids{{named, {11}}}));

    // The same stream told again is no news; a new one is, under the key
    // the subscription named.
    subscriptions.setAudioStream(key, 11);
    subscriptions.setAudioStream(key, 12);
    EXPECT_EQ(nextNotice(client, cutter), (Ids{{named, {12}}}));
    EXPECT_EQ(subscriptions.notices(), 2u);

    // Once he no longer holds it, he is not told.
    ASSERT_TRUE(client.send(subscription(named, false)));
    ASSERT_TRUE(waitUntil([&] { return subscriptions.answered() == 2; }));
    subscriptions.setAudioStream(key, 13);
    EXPECT_TRUE(nextNotice(client, cutter).empty());
    EXPECT_EQ(subscriptions.notices(), 2u);
    proxy.stop();
}

// A room lists a stream its publisher's live request names before the
// proxy has seen its publication: who subscribes it then is told its id
// once it comes.
TEST(RoomSubscriptions, AKeySubscribedBeforeItsPublicationIsToldWhenItComes) {
    media::MediaProxy proxy;
    ASSERT_TRUE(proxy.start());
    RoomSubscriptions subscriptions(proxy);
    const std::string key = "v_9001_770001_0_0", named = "1032837259_" + key;

    TcpTestClient client;
    ASSERT_TRUE(client.connect(proxy.port()));
    media::StreamCutter cutter;
    ASSERT_TRUE(client.send(subscription(named, true)));
    ASSERT_TRUE(waitUntil([&] { return subscriptions.answered() == 1; }));
    EXPECT_EQ(subscriptions.notices(), 0u);

    subscriptions.setVideoStream(key, 21, kPublisher);
    using Ids = std::map<std::string, std::set<std::uint64_t>>;
    EXPECT_EQ(nextNotice(client, cutter), (Ids{{named, {21}}}));
    EXPECT_EQ(subscriptions.notices(), 1u);
    proxy.stop();
}

}  // namespace
}  // namespace orvane::testing::bot
