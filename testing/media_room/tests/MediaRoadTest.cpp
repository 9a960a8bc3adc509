// The media road of the person's runner wires a room by itself: a
// publication reaching its proxy over a real connection puts its publisher
// into his room under the text uid his client joined with, and a publisher
// nobody in the world is known by stays out (a client told a stranger's
// identity would take it for its own). What ends leaves the room's list: a
// stopped stream, and every stream of a member who leaves the proxy, so who
// comes back is wired afresh and offered nothing that ended before.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "media/transport/common/protocol/AnchorMsgs.h"
#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/common/protocol/Sender.h"
#include "media/transport/common/protocol/StreamStatusMsgs.h"
#include "media/transport/common/protocol/Unpack.h"
#include "media/transport/links/module/ProxyLinkMsgs.h"
#include "testing/LoopbackClient.h"
#include "testing/WaitUntil.h"
#include "testing/media_peer/MediaPeerWire.h"
#include "testing/media_peer/MediaProxy.h"
#include "testing/media_room/MediaRoad.h"

namespace {

namespace media = orvane::testing::media;

TEST(MediaRoad, StreamNamesTellApplicationKindUidAndRoom) {
    struct Case {
        const char* key;
        bool ok;
        const char* app;
        const char* kind;
        const char* uid;
        const char* room;
        const char* name;  // as the room lists it
    } cases[] = {
        {"1032837259_a_1745752_770001", true, "1032837259", "a", "1745752", "770001", "a_1745752_770001"},
        {"1032837259_v_34359838369_770001", true, "1032837259", "v", "34359838369", "770001", "v_34359838369_770001"},
        {"15_a_x_y_9", true, "15", "a", "x_y", "9", "a_x_y_9"},  // the uid is whatever lies between
        // A room publication's names carry two indices after the room.
        {"1032837259_a_9001_770001_0_0", true, "1032837259", "a", "9001", "770001", "a_9001_770001_0_0"},
        {"15_v_alice_500_0_0", true, "15", "v", "alice", "500", "v_alice_500_0_0"},
        {"15_a_0_0", true, "15", "a", "0", "0", "a_0_0"},  // too short to carry the indices
        {"1032837259_a_1745752_", false, "", "", "", "", ""},
        {"_a_1_2", false, "", "", "", "", ""},
        {"app_a_1_2", false, "", "", "", "", ""},
        {"15__1_2", false, "", "", "", "", ""},
        {"15_a_2", false, "", "", "", "", ""},
        {"", false, "", "", "", "", ""},
    };
    for (const auto& c : cases) {
        const auto n = media::parseStreamName(c.key);
        ASSERT_EQ(n.has_value(), c.ok) << c.key;
        if (!n) continue;
        EXPECT_EQ(n->appId, c.app) << c.key;
        EXPECT_EQ(n->kind, c.kind) << c.key;
        EXPECT_EQ(n->uid, c.uid) << c.key;
        EXPECT_EQ(n->room, c.room) << c.key;
        EXPECT_EQ(n->name, c.name) << c.key;
        EXPECT_EQ(n->video(), std::string(c.kind) != "a") << c.key;
    }
}

// The media uids the engine logs in with for these text uids (read from
// its own logs): the road must find the same numbers.
TEST(MediaRoad, MediaUidsAreTheEnginesHashesOfTheTextUids) {
    EXPECT_EQ(media::MediaRoad::mediaUidOf("9001"), 1745752u);
    EXPECT_EQ(media::MediaRoad::mediaUidOf("100001"), 1448635040u);
    EXPECT_EQ(media::MediaRoad::mediaUidOf(""), 0u);
}

// A start-publish request as a client sends it to the proxy.
std::string startPublish(std::uint32_t uid, std::uint64_t streamId, const std::string& name) {
    media::Writer w;
    w << uid << std::uint32_t{1032837259} << std::uint8_t{0} << streamId << name << std::set<std::string>{};
    return media::packet(media::MediaProxy::avp(30009), w.bytes());
}

TEST(MediaRoad, APublisherKnownByHisTextUidJoinsHisRoomAndAStrangerDoesNot) {
    media::MediaRoad road;
    ASSERT_TRUE(road.start());
    road.addTextUid("100001");
    road.addTextUid("9001");
    const std::uint32_t me = media::MediaRoad::mediaUidOf("100001"), bot = media::MediaRoad::mediaUidOf("9001");
    const std::uint32_t stranger = 4242;

    orvane::testing::TcpTestClient client;
    ASSERT_TRUE(client.connect(road.proxyPort()));
    ASSERT_TRUE(client.send(startPublish(me, 11, "1032837259_a_" + std::to_string(me) + "_770001")));
    ASSERT_TRUE(client.send(startPublish(bot, 12, "1032837259_v_" + std::to_string(bot) + "_770001")));
    ASSERT_TRUE(client.send(startPublish(stranger, 13, "1032837259_a_4242_770001")));
    ASSERT_TRUE(client.send(startPublish(bot, 14, "1032837259_a_" + std::to_string(bot) + "_770002")));
    // Each request is answered, so all four have been read once the last
    // answer is here.
    std::size_t answers = 0;
    media::StreamCutter cutter;
    for (int i = 0; i < 100 && answers < 4; ++i) {
        const auto bytes = client.receiveSome(std::chrono::milliseconds(100));
        cutter.feed(bytes.data(), bytes.size());
        std::string whole;
        while (cutter.next(whole)) ++answers;
    }
    ASSERT_EQ(answers, 4u);
    road.wire();
    EXPECT_EQ(road.members("770001"), (std::set<std::uint32_t>{me, bot}));
    EXPECT_EQ(road.members("770002"), std::set<std::uint32_t>{bot});
    EXPECT_EQ(road.roomsOf(bot), (std::set<std::string>{"770001", "770002"}));
    EXPECT_TRUE(road.roomsOf(stranger).empty());
    road.stop();
}

std::string stopPublish(std::uint32_t uid, std::uint64_t streamId, const std::string& name) {
    media::Writer w;
    w << uid << std::uint32_t{1032837259} << streamId << name << std::set<std::string>{};
    return media::packet(media::MediaProxy::avp(30011), w.bytes());
}
// The client's leave of its TCP channel: the end of its session.
std::string leaveProxy(std::uint32_t uid) {
    media::Writer w;
    w << uid << std::uint32_t{1032837259};
    return media::packet(media::MediaProxy::avp(30003), w.bytes());
}

TEST(MediaRoad, WhatEndsLeavesTheRoomsListAndWhoComesBackIsWiredAfresh) {
    media::MediaRoad road;
    ASSERT_TRUE(road.start());
    road.addTextUid("100001");
    road.addTextUid("9001");
    const std::uint32_t me = media::MediaRoad::mediaUidOf("100001"), bot = media::MediaRoad::mediaUidOf("9001");
    const std::uint32_t share = media::MediaRoad::mediaUidOf("34359838369");
    road.addTextUid("34359838369");
    const std::string room = "770001";
    // A publication's key, and the name the room lists it by.
    auto name = [&](const char* kind, std::uint32_t uid) {
        return std::string(kind) + "_" + std::to_string(uid) + "_" + room + "_0_0";
    };
    auto key = [&](const char* kind, std::uint32_t uid) { return "1032837259_" + name(kind, uid); };
    using Names = std::set<std::string>;
    auto listedIs = [&](const Names& want) {
        return orvane::testing::waitUntil([&] { return road.listed(room) == want; }, std::chrono::seconds(10));
    };

    orvane::testing::TcpTestClient client;
    ASSERT_TRUE(client.connect(road.proxyPort()));
    ASSERT_TRUE(client.send(startPublish(me, 11, key("a", me))));
    ASSERT_TRUE(client.send(startPublish(me, 12, key("v", me))));
    ASSERT_TRUE(client.send(startPublish(share, 13, key("v", share))));
    ASSERT_TRUE(client.send(startPublish(bot, 14, key("a", bot))));
    ASSERT_TRUE(listedIs({name("a", me), name("v", me), name("v", share), name("a", bot)})) << road.listed(room).size();

    // The share stops: its stream is no longer offered. A stop of an older
    // publication under a name started again since changes nothing.
    ASSERT_TRUE(client.send(startPublish(me, 15, key("v", me))));
    ASSERT_TRUE(client.send(stopPublish(me, 12, key("v", me))));
    ASSERT_TRUE(client.send(stopPublish(share, 13, key("v", share))));
    ASSERT_TRUE(listedIs({name("a", me), name("v", me), name("a", bot)}));

    // He leaves: out of the room, with every stream of his.
    ASSERT_TRUE(client.send(leaveProxy(me)));
    ASSERT_TRUE(listedIs({name("a", bot)}));
    EXPECT_EQ(road.members(room), (std::set<std::uint32_t>{bot, share}));

    // He comes back and publishes again: in the room and listed anew.
    ASSERT_TRUE(client.send(startPublish(me, 21, key("a", me))));
    ASSERT_TRUE(listedIs({name("a", me), name("a", bot)}));
    EXPECT_EQ(road.members(room), (std::set<std::uint32_t>{me, bot, share}));
    road.stop();
}

}  // namespace

// A client's request on the access point for the live service, its answer's
// inner packet read back as the client reads it.
std::string liveServiceRequest(std::uint32_t uid, const std::string& inner, std::uint32_t uri) {
    media::Writer route;
    route << std::uint32_t{0} << orvane::testing::bot::RoomStreams::kLiveVg << std::uint32_t{1032837259} << uid
          << std::uint16_t{0} << uri << inner;
    return media::packet(media::MediaAccessPoint::kRouteData, route.bytes());
}
std::string nextAnswer(orvane::testing::TcpTestClient& client, media::StreamCutter& cutter) {
    std::string whole;
    for (int i = 0; i < 100; ++i) {
        if (cutter.next(whole)) {
            media::Frame f;
            if (!media::parse(whole, f)) return {};
            mediaSox::Unpack up(f.body.data(), f.body.size());
            for (int k = 0; k < 4; ++k) up.pop_uint32();
            up.pop_uint16();
            up.pop_uint32();
            return up.pop_varstr();
        }
        const auto bytes = client.receiveSome(std::chrono::milliseconds(50));
        cutter.feed(bytes.data(), bytes.size());
    }
    return {};
}

// The streams a member's live request names are listed under his text uid
// from the first list on, before the proxy's publication of them is wired:
// under his media uid as text, his own engine would find its number under
// another member's name and take itself for a duplicate.
TEST(MediaRoad, AStreamOfALiveRequestIsListedUnderItsMembersTextUid) {
    media::MediaRoad road;
    ASSERT_TRUE(road.start());
    road.addTextUid("9001");
    const std::uint32_t bot = media::MediaRoad::mediaUidOf("9001");
    orvane::testing::TcpTestClient client;
    ASSERT_TRUE(client.connect(road.accessPointPort()));
    media::StreamCutter cutter;

    media::Writer live;
    live << std::uint64_t{bot} << std::uint64_t{1032837259} << std::uint64_t{0} << std::uint64_t{0}
         << std::string("770001") << std::uint32_t{0} << std::uint32_t{1} << std::string("a_9001_770001_0_0")
         << std::uint32_t{0} << std::uint32_t{1} << std::uint64_t{bot} << std::uint32_t{0};
    ASSERT_TRUE(client.send(liveServiceRequest(bot, media::packet(media::UplinkLiveVgPeer::kStart, live.bytes()),
                                               media::UplinkLiveVgPeer::kStart)));
    ASSERT_FALSE(nextAnswer(client, cutter).empty()) << "no answer to the live request";

    media::Writer query;
    query << std::string("770001") << std::uint64_t{1032837259};
    ASSERT_TRUE(client.send(
        liveServiceRequest(bot, media::packet(orvane::testing::bot::RoomStreams::kQueryStreams, query.bytes()),
                           orvane::testing::bot::RoomStreams::kQueryStreams)));
    const std::string list = nextAnswer(client, cutter);
    ASSERT_GT(list.size(), 10u);
    protocol::media::PLiveQueryChannelStreamsRes res;
    mediaSox::Unpack up(list.data() + 10, list.size() - 10);
    res.unmarshal(up);
    ASSERT_FALSE(up.hasError());
    ASSERT_EQ(res.userStreams.count("a_9001_770001_0_0"), 1u);
    EXPECT_EQ(res.userStreams.at("a_9001_770001_0_0").uid, bot);
    EXPECT_EQ(res.userStreams.at("a_9001_770001_0_0").extend.at(12), "9001");
    road.stop();
}

// A member who switches his microphone off leaves the room's list with it:
// the one entry that both the publication the proxy saw and his live
// request made (his client then renews that request with his camera alone,
// which takes nothing away). A publication that starts and stops between
// two looks of the road is told to the room before it goes, so the room
// hears his microphone off either way.
TEST(MediaRoad, AStoppedMicrophoneLeavesTheList) {
    media::MediaRoad road;
    ASSERT_TRUE(road.start());
    road.addTextUid("9001");
    const std::uint32_t bot = media::MediaRoad::mediaUidOf("9001");
    const std::string room = "770001", mic = "a_9001_770001_0_0", camera = "v_9001_770001_0_0";
    const std::string micKey = "1032837259_" + mic, cameraKey = "1032837259_" + camera;
    orvane::testing::TcpTestClient ap, proxy;
    ASSERT_TRUE(ap.connect(road.accessPointPort()));
    ASSERT_TRUE(proxy.connect(road.proxyPort()));
    media::StreamCutter cutter;
    // His live request, naming the streams he publishes.
    auto liveRequest = [&](const std::vector<std::string>& streams) {
        media::Writer live;
        live << std::uint64_t{bot} << std::uint64_t{1032837259} << std::uint64_t{0} << std::uint64_t{0} << room
             << std::uint32_t{0} << std::uint32_t(streams.size());
        for (const auto& s : streams) live << s << std::uint32_t{0};
        live << std::uint32_t{1} << std::uint64_t{bot} << std::uint32_t{0};
        return ap.send(liveServiceRequest(bot, media::packet(media::UplinkLiveVgPeer::kStart, live.bytes()),
                                          media::UplinkLiveVgPeer::kStart)) &&
               !nextAnswer(ap, cutter).empty();
    };
    auto listedIs = [&](const std::set<std::string>& want) {
        return orvane::testing::waitUntil([&] { return road.listed(room) == want; }, std::chrono::seconds(10));
    };

    // Both on, then the microphone off, each step seen by the road.
    ASSERT_TRUE(liveRequest({mic, camera}));
    ASSERT_TRUE(proxy.send(startPublish(bot, 31, micKey)));
    ASSERT_TRUE(proxy.send(startPublish(bot, 32, cameraKey)));
    ASSERT_TRUE(listedIs({mic, camera})) << road.listed(room).size();
    ASSERT_TRUE(proxy.send(stopPublish(bot, 31, micKey)));
    ASSERT_TRUE(liveRequest({camera}));
    EXPECT_TRUE(listedIs({camera})) << road.listed(room).size();

    // Another member of the room, who hears its lists.
    orvane::testing::TcpTestClient member;
    ASSERT_TRUE(member.connect(road.accessPointPort()));
    media::StreamCutter heard;
    auto nextList = [&]() -> std::optional<std::set<std::string>> {
        const std::string list = nextAnswer(member, heard);
        if (list.size() <= 10) return std::nullopt;
        protocol::media::PLiveQueryChannelStreamsRes res;
        mediaSox::Unpack up(list.data() + 10, list.size() - 10);
        res.unmarshal(up);
        std::set<std::string> names;
        for (const auto& [name, info] : res.userStreams) names.insert(name);
        return names;
    };
    media::Writer query;
    query << room << std::uint64_t{1032837259};
    ASSERT_TRUE(member.send(
        liveServiceRequest(bot, media::packet(orvane::testing::bot::RoomStreams::kQueryStreams, query.bytes()),
                           orvane::testing::bot::RoomStreams::kQueryStreams)));
    ASSERT_TRUE(nextList());

    // On again, and off before the road looks: the room hears it come and
    // go, and nothing of it stays.
    ASSERT_TRUE(liveRequest({mic, camera}));
    ASSERT_TRUE(proxy.send(startPublish(bot, 33, micKey) + stopPublish(bot, 33, micKey)));
    std::optional<std::set<std::string>> list;
    // (His live request lists the microphone at once: the room hears it on
    // from its publication, which the road tells.)
    for (int i = 0; i < 20 && (list = nextList()) && !list->count(mic);) ++i;
    ASSERT_TRUE(list && list->count(mic)) << "the room never heard the microphone on";
    for (int i = 0; i < 20 && (list = nextList()) && list->count(mic);) ++i;
    ASSERT_TRUE(list);
    EXPECT_FALSE(list->count(micKey) || list->count(mic));
    ASSERT_TRUE(liveRequest({camera}));
    EXPECT_TRUE(listedIs({camera})) << road.listed(room).size();
    road.stop();
}

namespace {
// A member's live request for the room, naming the streams he publishes;
// true when the access point answered it.
// Each stream may come with its description (its type under 2, as the
// engine describes its own, and what else `described` gives for it).
bool sendLiveRequest(orvane::testing::TcpTestClient& ap, media::StreamCutter& cutter, std::uint32_t uid,
                     const std::string& room, const std::vector<std::string>& streams,
                     const std::map<std::string, std::string>& types = {},
                     const std::map<std::string, std::map<std::uint32_t, std::string>>& described = {}) {
    media::Writer live;
    live << std::uint64_t{uid} << std::uint64_t{1032837259} << std::uint64_t{0} << std::uint64_t{0} << room
         << std::uint32_t{0} << std::uint32_t(streams.size());
    for (const auto& s : streams) {
        live << s;
        std::map<std::uint32_t, std::string> description;
        if (const auto t = types.find(s); t != types.end()) description = {{1, s}, {2, t->second}};
        if (const auto d = described.find(s); d != described.end())
            description.insert(d->second.begin(), d->second.end());
        live << std::uint32_t(description.size());
        for (const auto& [key, value] : description) live << key << value;
    }
    live << std::uint32_t{1} << std::uint64_t{uid} << std::uint32_t{0};
    if (!ap.send(liveServiceRequest(uid, media::packet(media::UplinkLiveVgPeer::kStart, live.bytes()),
                                    media::UplinkLiveVgPeer::kStart)))
        return false;
    // The room's list may be pushed to him before the answer.
    for (int i = 0; i < 10; ++i) {
        media::Frame f;
        if (media::parse(nextAnswer(ap, cutter), f) && f.uri == media::UplinkLiveVgPeer::kStartRes) return true;
    }
    return false;
}
}  // namespace

// A member who leaves and comes straight back renews his live request at
// once, usually before the road has wired his leave: the leave takes out
// what he had, not the names his new request gave. Otherwise the room
// would list his new publications without them, and every client would
// see those names go while his microphone and camera are on.
TEST(MediaRoad, AMemberWhoComesStraightBackKeepsWhatHisNewLiveRequestNamed) {
    media::MediaRoad road;
    ASSERT_TRUE(road.start());
    road.addTextUid("9001");
    const std::uint32_t bot = media::MediaRoad::mediaUidOf("9001");
    const std::string room = "770001", mic = "a_9001_770001_0_0", camera = "v_9001_770001_0_0";
    const std::string micKey = "1032837259_" + mic, cameraKey = "1032837259_" + camera;
    orvane::testing::TcpTestClient ap, proxy;
    ASSERT_TRUE(ap.connect(road.accessPointPort()));
    ASSERT_TRUE(proxy.connect(road.proxyPort()));
    media::StreamCutter cutter;
    const std::set<std::string> all{mic, camera};
    ASSERT_TRUE(sendLiveRequest(ap, cutter, bot, room, {mic, camera}));
    ASSERT_TRUE(proxy.send(startPublish(bot, 31, micKey) + startPublish(bot, 32, cameraKey)));
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return road.listed(room) == all; }, std::chrono::seconds(10)));

    // He leaves and, before the road looks, is back with a new request and
    // new publications of the same names.
    // (The proxy took his leave before his new request reaches the access
    // point, as his client sends them one after the other.)
    std::atomic<bool> leaveTaken{false};
    const auto hook =
        road.proxy().addPacketHook([&](const media::Frame& f, bool, int, const orvane::testing::DatagramPeer*) {
            if (f.uri == media::MediaProxy::avp(30003)) leaveTaken = true;
        });
    ASSERT_TRUE(proxy.send(leaveProxy(bot)));
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return leaveTaken.load(); }, std::chrono::seconds(10)));
    road.proxy().removePacketHook(hook);
    ASSERT_TRUE(sendLiveRequest(ap, cutter, bot, room, {mic, camera}));
    ASSERT_TRUE(proxy.send(startPublish(bot, 41, micKey) + startPublish(bot, 42, cameraKey)));
    ASSERT_TRUE(orvane::testing::waitUntil(
        [&] { return road.started(bot, false) == 2 && road.started(bot, true) == 2; }, std::chrono::seconds(10)));
    road.wire();
    EXPECT_EQ(road.listed(room), all);
    EXPECT_EQ(road.members(room), std::set<std::uint32_t>{bot});
    road.stop();
}

namespace {
// The room's list as a member reads it with the client's own message code:
// each stream's type by its name.
// The room's list as a member's query has it answered.
std::map<std::string, protocol::media::AnchorStreamInfo> listHeard(std::uint16_t accessPointPort, std::uint32_t uid,
                                                                   const std::string& room) {
    orvane::testing::TcpTestClient member;
    media::StreamCutter cutter;
    media::Writer query;
    query << room << std::uint64_t{1032837259};
    if (!member.connect(accessPointPort) ||
        !member.send(liveServiceRequest(uid,
                                        media::packet(orvane::testing::bot::RoomStreams::kQueryStreams, query.bytes()),
                                        orvane::testing::bot::RoomStreams::kQueryStreams)))
        return {};
    const std::string list = nextAnswer(member, cutter);
    if (list.size() <= 10) return {};
    protocol::media::PLiveQueryChannelStreamsRes res;
    mediaSox::Unpack up(list.data() + 10, list.size() - 10);
    res.unmarshal(up);
    if (up.hasError()) return {};
    return res.userStreams;
}
std::map<std::string, std::uint32_t> typesHeard(std::uint16_t accessPointPort, std::uint32_t uid,
                                                const std::string& room) {
    std::map<std::string, std::uint32_t> types;
    for (const auto& [name, info] : listHeard(accessPointPort, uid, room)) types[name] = info.streamType;
    return types;
}

// The stream ids the proxy tells a subscription of `key` (empty when it
// tells none).
std::set<std::uint64_t> idsToldFor(std::uint16_t proxyPort, std::uint32_t uid, const std::string& key) {
    constexpr std::uint32_t kSubscribe = media::MediaProxy::avp(30005), kStreamStatus = media::MediaProxy::avp(30007);
    using Configs = std::map<std::string, std::map<std::uint32_t, std::uint32_t>>;
    orvane::testing::TcpTestClient client;
    media::Writer q;
    q << uid << std::uint32_t{1032837259} << std::uint32_t{0} << std::uint8_t{1} << Configs{{key, {}}} << Configs{};
    if (!client.connect(proxyPort) || !client.send(media::packet(kSubscribe, q.bytes()))) return {};
    media::StreamCutter cutter;
    for (int i = 0; i < 40; ++i) {
        std::string whole;
        media::Frame f;
        while (cutter.next(whole))
            if (media::parse(whole, f) && f.uri == kStreamStatus) {
                mediaSox::Unpack up(f.body.data(), f.body.size());
                std::map<std::string, std::set<std::uint64_t>> ids;
                up >> ids;
                return ids[key];
            }
        const auto bytes = client.receiveSome(std::chrono::milliseconds(50));
        cutter.feed(bytes.data(), bytes.size());
    }
    return {};
}
}  // namespace

// Each stream a member publishes is in the room's list once, by its name
// and with its type, whoever told the road of it: his live request (its
// streams described, or named only), the proxy's publication, or both.
// Listed twice, a receiver's engine takes each entry for a stream of its
// own, and one of them going for the member's microphone or camera going;
// his camera listed as audio keeps his microphone live for the room. A
// receiver subscribes the listed name with his application in front, and
// the proxy tells him the publication behind it.
TEST(MediaRoad, EachStreamIsListedOnceByItsNameAndType) {
    struct Case {
        const char* what;
        bool request, described, published;
    } cases[] = {
        {"named by his live request", true, false, false}, {"described by his live request", true, true, false},
        {"published at the proxy", false, false, true},    {"requested and published", true, true, true},
        {"named and published", true, false, true},
    };
    const std::string room = "770001", mic = "a_9001_770001_0_0", camera = "v_9001_770001_0_0";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        media::MediaRoad road;
        ASSERT_TRUE(road.start());
        road.addTextUid("9001");
        road.addTextUid("100001");
        const std::uint32_t bot = media::MediaRoad::mediaUidOf("9001"), me = media::MediaRoad::mediaUidOf("100001");
        orvane::testing::TcpTestClient ap, proxy;
        ASSERT_TRUE(ap.connect(road.accessPointPort()));
        ASSERT_TRUE(proxy.connect(road.proxyPort()));
        media::StreamCutter cutter;
        if (c.request) {
            ASSERT_TRUE(sendLiveRequest(ap, cutter, bot, room, {mic, camera},
                                        c.described ? std::map<std::string, std::string>{{mic, "2"}, {camera, "1"}}
                                                    : std::map<std::string, std::string>{}));
        }
        if (c.published) {
            ASSERT_TRUE(
                proxy.send(startPublish(bot, 31, "1032837259_" + mic) + startPublish(bot, 32, "1032837259_" + camera)));
            ASSERT_TRUE(orvane::testing::waitUntil(
                [&] { return road.started(bot, false) == 1 && road.started(bot, true) == 1; },
                std::chrono::seconds(10)));
        }
        road.wire();
        const std::map<std::string, std::uint32_t> want{{mic, 2}, {camera, 1}};
        EXPECT_EQ(road.listedTypes(room), want);
        EXPECT_EQ(typesHeard(road.accessPointPort(), me, room), want);
        if (c.published) {
            EXPECT_EQ(idsToldFor(road.proxyPort(), me, "1032837259_" + camera), std::set<std::uint64_t>{32});
            EXPECT_EQ(idsToldFor(road.proxyPort(), me, "1032837259_" + mic), std::set<std::uint64_t>{31});
        }
        road.stop();
    }
}

namespace {

// What a member's live request describes of his streams is in the room's
// list as the live service lists it: the code rate as the stream's own, and
// in its extension, under the description's keys, the codec of each stream
// and a video's frame rate, height and width. His publication seen at the
// proxy, which says nothing of them, keeps them listed.
TEST(MediaRoad, TheListCarriesWhatTheLiveRequestDescribesOfEachStream) {
    const std::string room = "770001", mic = "a_9001_770001_0_0", camera = "v_9001_770001_0_0";
    using Extend = std::map<std::uint32_t, std::string>;
    for (const bool published : {false, true}) {
        SCOPED_TRACE(published ? "published at the proxy too" : "named by his live request");
        media::MediaRoad road;
        ASSERT_TRUE(road.start());
        road.addTextUid("9001");
        road.addTextUid("100001");
        const std::uint32_t bot = media::MediaRoad::mediaUidOf("9001"), me = media::MediaRoad::mediaUidOf("100001");
        orvane::testing::TcpTestClient ap, proxy;
        ASSERT_TRUE(ap.connect(road.accessPointPort()));
        ASSERT_TRUE(proxy.connect(road.proxyPort()));
        media::StreamCutter cutter;
        ASSERT_TRUE(
            sendLiveRequest(ap, cutter, bot, room, {mic, camera}, {{mic, "2"}, {camera, "1"}},
                            {{mic, {{3, "1032837259"}, {5, "32"}, {8, "3"}}},
                             {camera, {{3, "1032837259"}, {4, "15"}, {5, "600"}, {6, "360"}, {7, "640"}, {8, "1"}}}}));
        if (published) {
            ASSERT_TRUE(
                proxy.send(startPublish(bot, 31, "1032837259_" + mic) + startPublish(bot, 32, "1032837259_" + camera)));
            ASSERT_TRUE(orvane::testing::waitUntil(
                [&] { return road.started(bot, false) == 1 && road.started(bot, true) == 1; },
                std::chrono::seconds(10)));
        }
        road.wire();
        const auto heard = listHeard(road.accessPointPort(), me, room);
        ASSERT_EQ(heard.size(), 2u);
        EXPECT_EQ(heard.at(camera).codeRate, 600u);
        EXPECT_EQ(heard.at(camera).extend, (Extend{{4, "15"}, {6, "360"}, {7, "640"}, {8, "1"}, {12, "9001"}}));
        EXPECT_EQ(heard.at(mic).codeRate, 32u);
        EXPECT_EQ(heard.at(mic).extend, (Extend{{8, "3"}, {12, "9001"}}));
        road.stop();
    }
}

}  // namespace

namespace {
// A proxy ping with its stamp (the proxy echoes the stamp in its answer).
std::string proxyPing(std::uint32_t stamp) {
    media::Writer w;
    w << std::uint8_t{0} << std::uint8_t{0} << std::uint16_t{0} << std::uint32_t{0} << std::uint32_t{0} << stamp;
    return media::packet(media::MediaProxy::avp(30012), w.bytes());
}
}  // namespace

// The road's loss takes datagrams on the way to the proxy and on the way
// back, each way about as often as set, and leaves the TCP channel whole;
// set to 0 it takes nothing again.
TEST(MediaRoad, ItsLossTakesDatagramsBothWaysAndLeavesTcpWhole) {
    media::MediaRoad road;
    ASSERT_TRUE(road.start());
    road.setLoss(20, 7);
    EXPECT_EQ(road.loss(), 20u);
    orvane::testing::UdpTestClient udp;
    auto answered = [&](int pings) {
        int answers = 0;
        for (int i = 0; i < pings; ++i) {
            const std::string p = proxyPing(std::uint32_t(i + 1));
            udp.sendTo(road.proxyPort(), {reinterpret_cast<const std::uint8_t*>(p.data()), p.size()});
            if (udp.receive(std::chrono::milliseconds(50))) ++answers;
        }
        // An answer late for its turn is still counted.
        while (udp.receive(std::chrono::milliseconds(300))) ++answers;
        return answers;
    };
    constexpr int kPings = 300;
    const int lossy = answered(kPings);
    const std::size_t in = road.proxy().server().datagramsLostIn(), out = road.proxy().server().datagramsLostOut();
    // 20 % each way: about 60 pings and 48 answers lost, 192 pings answered.
    EXPECT_GT(in, 30u);
    EXPECT_LT(in, 90u);
    EXPECT_GT(out, 20u);
    EXPECT_LT(out, 80u);
    EXPECT_EQ(std::size_t(lossy), kPings - in - out);

    orvane::testing::TcpTestClient tcp;
    ASSERT_TRUE(tcp.connect(road.proxyPort()));
    media::StreamCutter cutter;
    std::size_t tcpAnswers = 0;
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(tcp.send(proxyPing(std::uint32_t(1000 + i))));
    for (int i = 0; i < 100 && tcpAnswers < 50; ++i) {
        const auto bytes = tcp.receiveSome(std::chrono::milliseconds(100));
        cutter.feed(bytes.data(), bytes.size());
        std::string whole;
        while (cutter.next(whole)) ++tcpAnswers;
    }
    EXPECT_EQ(tcpAnswers, 50u);

    road.setLoss(0);
    EXPECT_EQ(answered(50), 50);
    road.stop();
}

namespace {
using protocol::media::PLiveLoginAndSubscribeTogether;
using protocol::media::PLiveLoginAvpProxy;
using protocol::media::PLiveMediaConfig;

// The audio configurations that came back to a client within the time,
// whatever else was answered.
std::vector<PLiveMediaConfig> configurationsReceived(orvane::testing::UdpTestClient& udp) {
    std::vector<PLiveMediaConfig> out;
    while (const auto bytes = udp.receive(std::chrono::milliseconds(500))) {
        media::Frame f;
        if (!media::parse(std::string(bytes->begin(), bytes->end()), f) || f.uri != mediaUri::PLiveMediaConfig)
            continue;
        PLiveMediaConfig c;
        mediaSox::Unpack up(f.body.data(), f.body.size());
        c.unmarshal(up);
        out.push_back(c);
    }
    return out;
}
}  // namespace

// Each login over UDP, in either form the client sends, is answered with the
// audio configuration a server gives for the application and scene it names;
// a packet that is no login gets none.
TEST(MediaRoad, ALoginOverUdpIsAnsweredWithTheAudioConfigurationOfItsApplicationAndScene) {
    media::MediaRoad road;
    ASSERT_TRUE(road.start());
    struct Case {
        bool together;
        std::uint32_t appid, sceneId;
    };
    for (Case k : {Case{false, 1032837259, 3}, Case{true, 15, 0}}) {
        PLiveLoginAndSubscribeTogether together;
        PLiveLoginAvpProxy alone;
        PLiveLoginAvpProxy& login = k.together ? together : alone;
        login.uid = 1745752;
        login.appid = k.appid;
        login.sceneId = k.sceneId;
        login.videoGroupId = 77;
        login.channelName = "770001";
        const std::string bytes =
            k.together ? mediaCore::Sender::protoToString(mediaUri::PLiveLoginAndSubscribeTogether, together)
                       : mediaCore::Sender::protoToString(mediaUri::PLiveLoginAvpProxy, alone);
        orvane::testing::UdpTestClient udp;
        udp.sendTo(road.proxyPort(), {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        const auto got = configurationsReceived(udp);
        ASSERT_EQ(got.size(), 1u) << k.appid;
        EXPECT_EQ(got[0].mediaType, 2u);
        EXPECT_EQ(got[0].appid, k.appid);
        EXPECT_EQ(got[0].sceneId, k.sceneId);
        EXPECT_EQ(got[0].streamConfig, (std::map<std::uint32_t, std::uint32_t>{{8, 1}, {9, 1}, {10, 20}, {13, 20}}));
    }
    orvane::testing::UdpTestClient pinging;
    const std::string ping = proxyPing(1);
    pinging.sendTo(road.proxyPort(), {reinterpret_cast<const std::uint8_t*>(ping.data()), ping.size()});
    EXPECT_TRUE(configurationsReceived(pinging).empty());
    road.stop();
}
