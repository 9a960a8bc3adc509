// The media room points the client's link settings at its access point for
// its lifetime and puts them back (a room that leaked its settings would
// point every later test at a closed port), and its stream list reads back
// through the client's own message code.
#include <gtest/gtest.h>

#include "media/transport/common/protocol/AnchorMsgs.h"
#include "media/transport/common/protocol/Unpack.h"
#include "media/transport/links/dns/DnsManager.h"
#include "media/transport/links/module/ApLinkModule.h"
#include "testing/media_room/MediaRoom.h"

namespace {

namespace media = orvane::testing::media;

bool allLoopback(const DnsHostSettings& s) {
    for (const auto& h : s.hosts)
        if (h != "127.0.0.1") return false;
    return true;
}

TEST(MediaRoom, PointsTheLinksAtItsAccessPointAndPutsThemBack) {
    const ApLinkSettings defaults;
    const std::string mainHost = DnsHostSettings::defaults().hosts[DnsHostSettings::kApMain];
    ASSERT_NE(mainHost, "127.0.0.1");
    {
        media::MediaRoom room;
        ASSERT_TRUE(room.start());
        EXPECT_EQ(ApLinkSettings::current().ports, std::vector<uint16_t>{room.ap.port()});
        EXPECT_EQ(ApLinkSettings::current().tickMs, 100u);
        EXPECT_TRUE(allLoopback(DnsHostSettings::current()));
        room.stop();
        EXPECT_EQ(ApLinkSettings::current().ports, defaults.ports);
        EXPECT_EQ(ApLinkSettings::current().tickMs, defaults.tickMs);
        EXPECT_EQ(DnsHostSettings::current().hosts[DnsHostSettings::kApMain], mainHost);
        room.stop();  // again: nothing more
        EXPECT_EQ(ApLinkSettings::current().ports, defaults.ports);
    }
    {
        // The destructor puts them back too.
        media::MediaRoom room;
        ASSERT_TRUE(room.start());
    }
    EXPECT_EQ(ApLinkSettings::current().ports, defaults.ports);
    EXPECT_EQ(DnsHostSettings::current().hosts[DnsHostSettings::kApMain], mainHost);
}

TEST(MediaRoom, TransportLinksLeaveTheHostNamesAlone) {
    const std::string mainHost = DnsHostSettings::defaults().hosts[DnsHostSettings::kApMain];
    media::MediaRoom room;
    ASSERT_TRUE(room.start({.loopbackHosts = false, .tickMs = 250, .pingMs = 0}));
    EXPECT_EQ(ApLinkSettings::current().ports, std::vector<uint16_t>{room.ap.port()});
    EXPECT_EQ(ApLinkSettings::current().tickMs, 250u);
    EXPECT_EQ(DnsHostSettings::current().hosts[DnsHostSettings::kApMain], mainHost);
    room.stop();
    EXPECT_EQ(ApLinkSettings::current().tickMs, ApLinkSettings().tickMs);
    EXPECT_EQ(DnsHostSettings::current().hosts[DnsHostSettings::kApMain], mainHost);
}

TEST(MediaRoom, TheStreamListReadsBackAsTheClientReadsIt) {
    const std::string packet = media::channelStreamsAnswer(
        "500", {{"15_bob_a", 7, 2, "bob"}, {"15_bob_v", 7, 1, "bob"}, {"15_carol_a", 8, 2, "carol"}}, 16);
    ASSERT_GT(packet.size(), 10u);
    // Length, URI and result code in front.
    EXPECT_EQ(
        uint8_t(packet[0]) | uint8_t(packet[1]) << 8 | uint8_t(packet[2]) << 16 | uint32_t(uint8_t(packet[3])) << 24,
        packet.size());
    EXPECT_EQ(
        uint8_t(packet[4]) | uint8_t(packet[5]) << 8 | uint8_t(packet[6]) << 16 | uint32_t(uint8_t(packet[7])) << 24,
        261200u);
    protocol::media::PLiveQueryChannelStreamsRes res;
    mediaSox::Unpack up(packet.data() + 10, packet.size() - 10);
    res.unmarshal(up);
    EXPECT_FALSE(up.hasError());
    EXPECT_TRUE(up.empty());  // nothing left over
    EXPECT_EQ(res.channelId, "500");
    EXPECT_EQ(res.appid, 16u);
    ASSERT_EQ(res.userStreams.size(), 3u);
    EXPECT_EQ(res.userStreams.at("15_bob_v").uid, 7u);
    EXPECT_EQ(res.userStreams.at("15_bob_v").streamType, 1u);
    EXPECT_EQ(res.userStreams.at("15_carol_a").streamType, 2u);
    EXPECT_EQ(res.userStreams.at("15_carol_a").extend.at(12), "carol");
    EXPECT_EQ(res.speakers, (std::set<uint64_t>{7, 8}));
}

// A stream listed with what its publisher described: its code rate as the
// stream's own, and in its extension, under the keys of the description, the
// codec of every stream and a video's frame rate, height and width; what was
// not described is left out.
TEST(MediaRoom, TheStreamListCarriesWhatWasDescribedOfEachStream) {
    using Extend = std::map<uint32_t, std::string>;
    const struct {
        media::RoomStream stream;
        uint32_t codeRate;
        Extend extend;
    } cases[] = {
        {{"15_bob_v", 7, 1, "bob", 600, 1, 15, 640, 360},
         600,
         {{4, "15"}, {6, "360"}, {7, "640"}, {8, "1"}, {12, "bob"}}},
        {{"15_bob_a", 7, 2, "bob", 32, 3, 15, 640, 360}, 32, {{8, "3"}, {12, "bob"}}},
        {{"15_carol_v", 8, 1, "carol"}, 0, {{12, "carol"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stream.key);
        const std::string packet = media::channelStreamsAnswer("500", {c.stream});
        protocol::media::PLiveQueryChannelStreamsRes res;
        mediaSox::Unpack up(packet.data() + 10, packet.size() - 10);
        res.unmarshal(up);
        ASSERT_FALSE(up.hasError());
        EXPECT_TRUE(up.empty());
        ASSERT_EQ(res.userStreams.count(c.stream.key), 1u);
        EXPECT_EQ(res.userStreams.at(c.stream.key).codeRate, c.codeRate);
        EXPECT_EQ(res.userStreams.at(c.stream.key).extend, c.extend);
    }
}

}  // namespace
