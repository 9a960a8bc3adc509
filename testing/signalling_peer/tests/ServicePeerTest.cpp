// The service side of the peer through its own minimal client: routed remote
// calls, login, subscriptions and the compressed downlink it negotiates.
#include "testing/signalling_peer/ServicePeer.h"

#include <gtest/gtest.h>
#include <lz4.h>

#include <thread>
#include <vector>

#include "testing/WaitUntil.h"
#include "testing/signalling_peer/PeerTestClient.h"

using namespace orvane::testing;
using namespace std::chrono_literals;

namespace {

Bytes contextFor(std::uint32_t reqId) {
    PeerWriter w;
    w.u32(reqId).str16(std::string_view("biz"));
    return w.take();
}

Bytes routeRequest(std::uint32_t reqId, const std::string& fn, const std::string& data) {
    PeerWriter w;
    w.str16(contextFor(reqId)).u64(9).u32(1).u32(2).str16(std::string_view("meeting")).str16(fn);
    w.str16(std::string_view("protobuf")).str32(data).u32(0).map({}).map({}).str16(std::string_view("ios_2_1.1"));
    return w.take();
}

class ServicePeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(peer.start());
        ASSERT_TRUE(client.connect(peer.accessPointPorts()[0]));
        ASSERT_EQ(client.exchangeKeys(false), PeerTestClient::Outcome::Ok);
    }
    SignallingPeer peer{SignallingPeer::Options{1, 0, 1, 0}};
    ServicePeer svc{peer};
    PeerTestClient client;
};

}  // namespace

TEST_F(ServicePeerTest, RoutesCallsByServerAndFunctionAndAnswers404Otherwise) {
    svc.setRpcHandler("meeting", "join", [](const RpcCall& c) {
        RpcAnswer a;
        a.data = "joined:" + c.requestData;
        return a;
    });
    ASSERT_TRUE(client.send(kUriRouteReq, routeRequest(5, "join", "room1")));
    auto p = client.receive();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->uri, kUriRouteRes);
    PeerReader r(p->body);
    EXPECT_EQ(contextRequestId(r.str16()), 5u);
    EXPECT_EQ(r.u32(), 200u);
    r.str16();
    EXPECT_EQ(r.str16(), "meeting");
    EXPECT_EQ(r.str16(), "join");
    r.str16();
    EXPECT_EQ(r.str32(), "joined:room1");
    EXPECT_EQ(r.u32(), peerCrc32("joined:room1"));

    ASSERT_TRUE(client.send(kUriRouteReq, routeRequest(6, "missing", "")));
    auto q = client.receive();
    ASSERT_TRUE(q);
    PeerReader r2(q->body);
    r2.str16();
    EXPECT_EQ(r2.u32(), 404u);
    ASSERT_EQ(svc.rpcCalls().size(), 2u);
    EXPECT_EQ(svc.rpcCalls()[0].uid, 9u);
}

TEST_F(ServicePeerTest, CompressedDownlinkAfterTheClientAsksForIt) {
    svc.setCompressDownlink(true);
    PeerWriter req;
    req.str16(contextFor(1)).u8(1).map({}).str16(std::string_view("t"));
    ASSERT_TRUE(client.send(kUriCompressReq, req.bytes()));
    auto ack = client.receive();
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->uri, kUriCompressRes);
    PushFields f;
    f.data = std::string(500, 'z');
    ASSERT_EQ(svc.unicast(3, f), 1u);
    auto p = client.receive();
    ASSERT_TRUE(p);
    ASSERT_EQ(p->uri, kUriCompressMsg);
    PeerReader r(p->body);
    r.str16();
    EXPECT_EQ(r.u32(), kUriUnicast);
    Bytes block = r.bytes32();
    EXPECT_EQ(r.u8(), 1);
    std::vector<char> out(65536);
    int n = LZ4_decompress_safe(reinterpret_cast<const char*>(block.data()), out.data(), int(block.size()), 65536);
    ASSERT_GT(n, 0);
    auto inner = parsePacket(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(out.data()), n));
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->uri, kUriUnicast);
    EXPECT_EQ(svc.compressRequests(), (std::vector<std::uint8_t>{1}));
}

TEST_F(ServicePeerTest, SubscriptionsTrackGroupsAndAcknowledgementsAreCounted) {
    PeerWriter sub;
    sub.str16(contextFor(2)).u32(1).u32(2).u64(1).u64(5).u64(1).u64(6).u32(0).str16(std::string_view("t"));
    ASSERT_TRUE(client.send(kUriSubReq, sub.bytes()));
    ASSERT_TRUE(client.receive());
    PeerWriter unsub;
    unsub.str16(contextFor(3)).u32(1).u32(0).u32(1).u64(1).u64(5);  // an older client: no trace id
    ASSERT_TRUE(client.send(kUriSubReq, unsub.bytes()));
    ASSERT_TRUE(client.receive());
    EXPECT_EQ(svc.groups(), (std::set<std::pair<std::uint64_t, std::uint64_t>>{{1, 6}}));
    PeerWriter ackBody;
    ackBody.str16(std::string_view("uc-ctx"));
    ASSERT_TRUE(client.send(kUriUnicastRes, ackBody.bytes()));
    EXPECT_TRUE(waitUntil([&] { return svc.unicastAcks() == 1u; }));
}

namespace {

// The client's side of the compressed downlink: every block continues one
// LZ4 stream, decoded into a ring whose earlier blocks are the history.
class StreamDecoder {
public:
    StreamDecoder() : ring_(5 * 65536) { LZ4_setStreamDecode(&stream_, nullptr, 0); }
    std::optional<PeerPacket> decode(const Bytes& block) {
        char* out = ring_.data() + pos_;
        int n = LZ4_decompress_safe_continue(&stream_, reinterpret_cast<const char*>(block.data()), out,
                                             int(block.size()), 65536);
        if (n <= 0) return std::nullopt;
        pos_ = pos_ + n <= 262143 ? pos_ + n : 0;
        return parsePacket(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(out), std::size_t(n)));
    }

private:
    LZ4_streamDecode_t stream_{};
    std::vector<char> ring_;
    int pos_ = 0;
};

}  // namespace

// An answer and a push sent at the same moment from two threads: each block
// reaches the client in the order it was compressed, so the client's stream
// decodes every one of them.
TEST_F(ServicePeerTest, TwoSendersKeepTheCompressedStreamInOrder) {
    svc.setCompressDownlink(true);
    PeerWriter req;
    req.str16(contextFor(1)).u8(1).map({}).str16(std::string_view("t"));
    ASSERT_TRUE(client.send(kUriCompressReq, req.bytes()));
    auto ack = client.receive();
    ASSERT_TRUE(ack);
    ASSERT_EQ(ack->uri, kUriCompressRes);
    constexpr int kEach = 200;
    std::thread pushes([&] {
        for (int i = 0; i < kEach; ++i) {
            PushFields f;
            f.data = "push-" + std::to_string(i) + std::string(std::size_t(40 + i % 50), 'p');
            svc.unicast(3, f);
        }
    });
    std::thread answers([&] {
        for (int i = 0; i < kEach; ++i) {
            RpcAnswer a;
            a.data = "answer-" + std::to_string(i) + std::string(std::size_t(40 + i % 70), 'a');
            svc.pushRouteResponse(a, "meeting", "notice");
        }
    });
    StreamDecoder decoder;
    int unicasts = 0, routes = 0, undecoded = 0;
    for (int i = 0; i < 2 * kEach; ++i) {
        auto p = client.receive();
        ASSERT_TRUE(p) << i;
        ASSERT_EQ(p->uri, kUriCompressMsg);
        PeerReader r(p->body);
        r.str16();
        std::uint32_t innerUri = r.u32();
        auto inner = decoder.decode(r.bytes32());
        if (!inner || inner->uri != innerUri) {
            ++undecoded;
            continue;
        }
        if (inner->uri == kUriUnicast) ++unicasts;
        if (inner->uri == kUriRouteRes) ++routes;
    }
    pushes.join();
    answers.join();
    EXPECT_EQ(undecoded, 0);
    EXPECT_EQ(unicasts, kEach);
    EXPECT_EQ(routes, kEach);
}

// Pushes left without a sequence id are numbered per server id, so none of
// them looks like a repeat of the one before.
TEST_F(ServicePeerTest, PushesAreNumberedPerServerId) {
    auto seqOf = [&]() -> std::pair<std::uint64_t, std::uint64_t> {
        auto p = client.receive();
        if (!p || p->uri != kUriUnicast) return {0, 0};
        PeerReader r(p->body);
        r.str16();
        r.u64();
        r.u32();
        r.u32();
        r.str16();
        r.str16();
        r.str16();
        r.str32();
        r.u32();
        std::uint64_t srv = r.u64();
        return {srv, r.u64()};
    };
    PushFields one, two, fixed;
    two.srvId = 2;
    fixed.seqId = 77;
    svc.unicast(3, one);
    EXPECT_EQ(seqOf(), (std::pair<std::uint64_t, std::uint64_t>{1, 1}));
    svc.unicast(3, one);
    EXPECT_EQ(seqOf(), (std::pair<std::uint64_t, std::uint64_t>{1, 2}));
    svc.unicast(3, two);
    EXPECT_EQ(seqOf(), (std::pair<std::uint64_t, std::uint64_t>{2, 1}));
    svc.unicast(3, fixed);
    EXPECT_EQ(seqOf(), (std::pair<std::uint64_t, std::uint64_t>{1, 77}));
    svc.unicast(3, one);
    EXPECT_EQ(seqOf(), (std::pair<std::uint64_t, std::uint64_t>{1, 3}));
}

// Each stall mode on a session of its own: what comes back for a call to the
// stalled server, and that another server's calls are answered (except on a
// session the stall has held or closed).
TEST_F(ServicePeerTest, StallModesMisbehaveForTheirServerOnly) {
    svc.setRpcHandler("meeting", "join", [](const RpcCall&) {
        RpcAnswer a;
        a.data = "joined";
        return a;
    });
    svc.setRpcHandler("other", "ping", [](const RpcCall&) { return RpcAnswer{}; });
    auto otherCall = [](std::uint32_t reqId) {
        PeerWriter w;
        w.str16(contextFor(reqId)).u64(9).u32(1).u32(2).str16(std::string_view("other")).str16("ping");
        w.str16(std::string_view("protobuf")).str32("").u32(0).map({}).map({}).str16(std::string_view("t"));
        return w.take();
    };
    struct Row {
        Stall mode;
        std::optional<std::uint32_t> resCode;  // the answer's code; none: no whole answer
        bool closed;                           // the peer closes the connection
        bool othersAnswered;                   // a call to another server still answered
    };
    const Row rows[] = {
        {Stall::Off, 200u, false, true},
        {Stall::Hold, std::nullopt, false, true},
        {Stall::HeadThenHold, std::nullopt, false, false},
        {Stall::CloseMidBody, std::nullopt, true, false},
        {Stall::WrongStatus, 500u, false, true},
        {Stall::GarbageBody, 200u, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(stallName(row.mode));
        svc.setStall("meeting", row.mode);
        PeerTestClient c;
        ASSERT_TRUE(c.connect(peer.accessPointPorts()[0]));
        ASSERT_EQ(c.exchangeKeys(false), PeerTestClient::Outcome::Ok);
        const std::size_t before = svc.rpcCalls().size();
        ASSERT_TRUE(c.send(kUriRouteReq, routeRequest(7, "join", "room")));
        ASSERT_TRUE(waitUntil([&] { return svc.rpcCalls().size() > before; }, 5000ms));
        auto p = c.receive(row.resCode ? 5000ms : 300ms);
        if (!row.resCode) {
            EXPECT_FALSE(p.has_value());
        } else {
            ASSERT_TRUE(p.has_value());
            PeerReader r(p->body);
            EXPECT_EQ(contextRequestId(r.str16()), 7u);
            EXPECT_EQ(r.u32(), *row.resCode);
            r.str16();
            r.str16();
            r.str16();
            r.str16();
            const std::string data = r.str32();
            EXPECT_EQ(data == "joined", row.mode == Stall::Off) << data;
        }
        EXPECT_EQ(c.tcp.waitClosed(row.closed ? 5000ms : 100ms), row.closed);
        if (row.closed) continue;
        ASSERT_TRUE(c.send(kUriRouteReq, otherCall(8)));
        auto o = c.receive(row.othersAnswered ? 5000ms : 300ms);
        EXPECT_EQ(o.has_value(), row.othersAnswered);
    }
    svc.setStall("meeting", Stall::Off);
}
