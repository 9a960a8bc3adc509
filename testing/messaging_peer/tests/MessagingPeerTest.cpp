// The messaging peer's own rules, driven through its call handler: queue
// pages and acquired ids, and room members expiring on the peer's clock.

#include <gtest/gtest.h>

#include "messaging/proto/PRLPB.h"
#include "testing/messaging_peer/MessagingPeer.h"
#include "testing/signalling_peer/PeerCodec.h"

using namespace orvane::testing;

namespace {
RpcCall proxyCall(std::uint64_t uid, const std::string& fn, const google::protobuf::Message& m) {
    RpcCall c;
    c.uid = uid;
    c.serverName = "svc_china_cim_public_shared_proxy";
    c.functionName = "cim.proto.ProxyService." + fn;
    c.requestData = m.SerializeAsString();
    return c;
}
RpcCall roomCall(std::uint64_t uid, const std::string& part, const std::string& fn, std::uint32_t room) {
    PeerWriter w;
    w.u32(7).u64(uid).u32(room).map({});
    RpcCall c;
    c.uid = uid;
    c.serverName = "svc_chn_chatroom_" + part;
    c.functionName = fn;
    c.requestData.assign(w.bytes().begin(), w.bytes().end());
    return c;
}
}  // namespace

TEST(MessagingPeer, QueuePagesAndAcquiredIds) {
    MessagingPeer peer;
    for (int i = 0; i < 5; ++i) peer.enqueuePrivate(9, "t", 3000, "m", false);
    PRLPBPullMsgRequest pull;
    pull.set_exclusive_start_seq_id(1);
    pull.set_limit(3);
    pull.set_topic("t");
    PRLPBPullMsgResponse page;
    ASSERT_TRUE(page.ParseFromString(peer.handle(proxyCall(9, "PullMsg", pull)).data));
    ASSERT_EQ(page.msgs_size(), 3);
    EXPECT_EQ(page.msgs(0).seq_id(), 2);
    EXPECT_EQ(page.max_seq_id(), 4);
    EXPECT_TRUE(page.has_more());

    PRLPBGetMaxAcquiredSeqIDRequest get;
    get.set_topic("t");
    PRLPBGetMaxAcquiredSeqIDResponse none;
    ASSERT_TRUE(none.ParseFromString(peer.handle(proxyCall(9, "GetMaxAcquiredSeqID", get)).data));
    EXPECT_EQ(none.code(), 2004);
    PRLPBSetMaxAcquiredSeqIDRequest set;
    set.set_self_uid(9);
    set.set_seq_id(4);
    set.set_topic("t");
    peer.handle(proxyCall(9, "SetMaxAcquiredSeqID", set));
    PRLPBGetMaxAcquiredSeqIDResponse got;
    ASSERT_TRUE(got.ParseFromString(peer.handle(proxyCall(9, "GetMaxAcquiredSeqID", get)).data));
    EXPECT_EQ(got.seq_id(), 4);
}

TEST(MessagingPeer, SilentMembersExpireOnThePeersClock) {
    MessagingPeer peer;
    peer.setNowMs(1'000'000);
    peer.handle(roomCall(1, "auther", "JoinChatRoom", 5));
    peer.handle(roomCall(2, "auther", "JoinChatRoom", 5));
    peer.advanceMs(20'000);
    peer.handle(roomCall(1, "heartbeat", "OnlineUserHeartBeat", 5));
    peer.advanceMs(15'000);
    peer.expireSilentMembers(30'000);
    EXPECT_EQ(peer.members(5), (std::set<std::uint64_t>{1}));
    EXPECT_EQ(peer.heartbeats(5, 1), 1u);
    peer.failNext("LeaveChatRoom", 9);
    auto refused = peer.handle(roomCall(1, "auther", "LeaveChatRoom", 5)).data;
    PeerReader r(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(refused.data()), refused.size()));
    r.u32(), r.u32(), r.u64(), r.u32();
    EXPECT_EQ(r.u32(), 9u);
    EXPECT_EQ(peer.members(5), (std::set<std::uint64_t>{1}));
}
