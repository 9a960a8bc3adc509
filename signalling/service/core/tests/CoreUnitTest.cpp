// Messages, tasks, windows, texts and records of the service core, without a
// network: what goes on the wire byte for byte and how the pieces judge input.
#include "signalling/netmod/ProtoHelper.h"
#include "signalling/netmod/ProtoPacket.h"
#include "signalling/service/core/ChannelImpl.h"
#include "signalling/service/core/Lz4Decoder.h"
#include "signalling/service/core/NotifyTask.h"
#include "signalling/service/core/ProtoSeqMgr.h"
#include "signalling/service/core/ServiceCore.h"
#include "signalling/service/core/ServiceMessages.h"
#include "signalling/service/core/ServiceRelays.h"
#include "signalling/service/core/ServiceTasks.h"

#include <gtest/gtest.h>
#include <lz4.h>

#include <sstream>

using namespace Service;
using namespace protocol::service;
using BaseNetMod::MarshalBuffer;
using BaseNetMod::Pack;
using BaseNetMod::Unpack;

namespace {

template <class M>
std::string bodyOf(const M& m) {
    MarshalBuffer buf;
    Pack p(buf);
    m.marshal(p);
    return std::string(p.data(), p.size());
}

template <class M>
bool readBody(const std::string& bytes, M& m) {
    Unpack u(bytes.data(), bytes.size());
    m.unmarshal(u);
    return !u.hasError();
}

std::string ctxOf(uint32_t id, const std::string& business) {
    Context c;
    c.reqId = id;
    c.businessContext = business;
    return bodyOf(c);
}

}  // namespace

TEST(ServiceMessages, RouteResponseRoundTripsAndTruncationIsRejected) {
    PCS_ServiceRouteResponse r;
    r.sdkContext = ctxOf(7, "biz");
    r.resCode = 200;
    r.resMsg = "ok";
    r.serverName = "meeting";
    r.functionName = "join";
    r.protoType = "protobuf";
    r.responseData = std::string("\0\1\2payload", 10);
    r.echoTag = 99;
    r.serverHeaders = {{"b", "2"}, {"a", "1"}};
    r.traceId = "t";
    std::string body = bodyOf(r);
    PCS_ServiceRouteResponse back;
    ASSERT_TRUE(readBody(body, back));
    EXPECT_EQ(back.responseData, r.responseData);
    EXPECT_EQ(back.serverHeaders, r.serverHeaders);
    EXPECT_EQ(back.echoTag, 99u);
    EXPECT_EQ(back.traceId, "t");
    for (size_t cut : {size_t(0), size_t(3), body.size() / 2, body.size() - 1}) {
        PCS_ServiceRouteResponse part;
        EXPECT_FALSE(readBody(body.substr(0, cut), part)) << cut;
    }
}

TEST(ServiceMessages, OptionalTrailingFieldsAndShortPushes) {
    // A subscription answer that ends right after its code reads in full.
    MarshalBuffer sb;
    Pack sp(sb);
    sp << ctxOf(1, "") << uint32_t(200);
    std::string sub(sp.data(), sp.size());
    PCS_ServiceSubcribeUserGroupRes s;
    EXPECT_TRUE(readBody(sub, s));
    EXPECT_EQ(s.resCode, 200u);
    EXPECT_TRUE(s.resMsg.empty());
    // A unicast ending after instId (18 bytes) does not.
    PCS_ServiceUnicast u;
    EXPECT_FALSE(readBody(std::string(18, '\0'), u));
    // A compressed message without its bool does not.
    PCS_CompressMsg c;
    c.data = "x";
    std::string cm = bodyOf(c);
    EXPECT_FALSE(readBody(cm.substr(0, cm.size() - 1), c));
    // A pong of context and server time only is complete, and so is one that
    // ends after the heartbeat time-out.
    PCS_ServicePingResponse pong;
    std::string pb = std::string("\0\0", 2) + std::string("\x10\0\0\0\0\0\0\0", 8);
    EXPECT_TRUE(readBody(pb, pong));
    EXPECT_EQ(pong.serverTime, 16u);
    EXPECT_EQ(pong.heartbeatTimeout, 0u);
    PCS_ServicePingResponse withHeartbeat;
    EXPECT_TRUE(readBody(pb + std::string("\x1e\0\0\0", 4), withHeartbeat));
    EXPECT_EQ(withHeartbeat.heartbeatTimeout, 30u);
    EXPECT_TRUE(withHeartbeat.pongArgs.empty());
}

TEST(ServiceTasks, RouteRequestMergesDefaultsAndFormsTraceIds) {
    RPCTask t;
    t.reqId = 42;
    t.req.serverName = "s";
    t.req.functionName = "f";
    t.req.routeArgs = {{"mine", "1"}, {"shared", "call"}};
    StrMap routes = {{"shared", "default"}, {"extra", "d"}};
    std::ostringstream trace;
    std::string pkt = t.RequestData(routes, {}, 5, 2, trace);
    BaseNetMod::ProtoPacketPool pool(1);
    auto* p = pool.newPacket(pkt.data(), pkt.size(), 0);
    EXPECT_EQ(p->getUri(), URI_ROUTE_REQ);
    PCS_ServiceRouteRequest m;
    ASSERT_TRUE(p->unpack(m));
    pool.freePacket(p);
    EXPECT_EQ(m.routeArgs, (StrMap{{"extra", "d"}, {"mine", "1"}, {"shared", "call"}}));
    EXPECT_EQ(m.uid, 5u);
    EXPECT_EQ(m.traceId, "ios_0_42.2");
    EXPECT_EQ(t.req.traceId, m.traceId);
    Context c;
    ASSERT_TRUE(readBody(m.sdkContext, c));
    EXPECT_EQ(c.reqId, 42u);
}

TEST(ServiceTasks, LoginRequestOverridesTerminalHeadersAndNeverLogsToken) {
    LoginTask t;
    t.reqId = 3;
    t.req.uid = 77;
    t.req.loginSeq = 100;
    t.req.clientHeaders = {{"SCKTerminal", "desktop"}, {"x", "y"}};
    std::ostringstream trace;
    std::string pkt = t.RequestData({}, {}, 0, 3, trace);
    BaseNetMod::ProtoPacketPool pool(1);
    auto* p = pool.newPacket(pkt.data(), pkt.size(), 0);
    PCS_ServiceLoginRequest m;
    ASSERT_TRUE(p->unpack(m));
    pool.freePacket(p);
    EXPECT_EQ(m.clientHeaders.at("SCKTerminal"), "mobile");
    EXPECT_EQ(m.clientHeaders.at("SCKDeviceOS"), "ios");
    EXPECT_EQ(m.clientHeaders.at("x"), "y");
    EXPECT_EQ(m.loginSeq, 102u);
    EXPECT_EQ(m.traceId, "77_0_3.3");
    EXPECT_NE(trace.str().find("bind type/uid/token.size"), std::string::npos);
}

TEST(ServiceTasks, TimeoutsAndBindNeeds) {
    RPCTask a;
    a.options.listOpts[OPT_RETRYSTRATEGY].list = {10000, 10000, 10000};
    EXPECT_EQ(a.getTimeoutTs(), 30000u);
    EXPECT_EQ(a.options.intOpts.at(OPT_TIMOUTTS), 30000u);
    RPCTask b;
    EXPECT_EQ(b.getTimeoutTs(), 10000u);
    b.options.boolOpts[OPT_NEVERBIND] = false;
    b.options.boolOpts[OPT_NEEDBIND] = true;
    EXPECT_FALSE(b.isNeedBind());
    RPCTask c;
    c.options.boolOpts[OPT_NEEDBIND] = true;
    EXPECT_TRUE(c.isNeedBind());
    LoginTask l;
    l.options.boolOpts[OPT_NEEDBIND] = true;
    EXPECT_FALSE(l.isNeedBind());
    CallRetryOptions r;
    for (auto [in, want] : {std::pair{500u, 1000u}, {1000u, 1000u}, {1001u, 1001u}}) {
        r.setTimeoutMills(in);
        EXPECT_EQ(r.getTimeouMills(), want);
    }
}

TEST(ServiceTasks, SerializedRpcRequestKeepsFirstOptionAndDataBeforeProtoType) {
    MarshalBuffer buf;
    Pack p(buf);
    p << std::string("biz") << std::string("srv") << std::string("fn");
    p.push_varstr32(std::string("DATA"));
    p << std::string("json") << StrMap{{"r", "1"}} << StrMap{} << std::string("tid");
    p.push_uint32(9);  // request id
    p.push_uint32(2);  // two bool options, same name
    p << std::string("neverbind") << uint8_t(0) << std::string("neverbind") << uint8_t(1);
    p.push_uint32(0);
    p.push_uint32(0);
    p.push_uint32(0);
    RPCTask t;
    Unpack u(p.data(), p.size());
    t.unmarshal(u);
    EXPECT_FALSE(u.hasError());
    EXPECT_EQ(t.req.requestData, "DATA");
    EXPECT_EQ(t.req.protoType, "json");
    EXPECT_EQ(t.reqId, 9u);
    EXPECT_FALSE(t.options.boolOpts.at("neverbind"));
}

TEST(ServiceRecords, GroupsOrderCollapseAndText) {
    EXPECT_TRUE(BroadcastGroup(2, 1) < BroadcastGroup(1, 2));
    EXPECT_EQ(BroadcastGroup(3, 7).getString(), "groupType=3, groupId=7");
    BroadcastGroup gs[] = {{1, 5}, {1, 5}, {2, 6}};
    ScribeRequest r;
    r.groups = gs;
    r.groupsCount = 3;
    BroadSubOrUnSubTask t(r);
    EXPECT_EQ(t.req.groups.size(), 2u);
    CString k1("A", 1), v1("1", 1), v2("2", 1);
    CStringKeyValue kv[] = {{k1, v1}, {k1, v2}};
    StrMap m;
    fromCStringKeyValuesToMap(kv, 2, m);
    EXPECT_EQ(m, (StrMap{{"A", "2"}}));
}

TEST(ServiceRecords, NotifyAndReportWireForms) {
    BrocastNotify b;
    b.serverName = "s";
    b.crc = 5;
    b.srvId = 6;
    EXPECT_EQ(bodyOf(b).size(), 8u + 4 + 8 + 8 + 5 * 2 + 1);  // crc, srvId and seqId are not written
    BaseNetMod::ConnectedQuality q;
    q.apIps = {"b.2", "a.1"};
    ReportConnectItem c(q, 9);
    EXPECT_EQ(c.ap, "a.1]b.2]");
    ReportNotifyItem n1, n2;
    n1.name = n2.name = "zip";
    n2.apPort = "443";
    EXPECT_EQ(bodyOf(n1), bodyOf(n2));
    ServiceActKeyItem k;
    k.strValues = {{"sdkv", "1"}, {"apip", "2"}, {"appv", "3"}};
    std::string kb = bodyOf(k);
    EXPECT_LT(kb.find("apip"), kb.find("appv"));
    EXPECT_LT(kb.find("appv"), kb.find("sdkv"));
}

TEST(ServiceRelays, ResultTexts) {
    EXPECT_EQ(SdkDesc(1), "成功收到服务响应(1)");
    EXPECT_EQ(SvcCommonDesc(1).str(), "UNKNOW-未知错误(1)");
    EXPECT_EQ(BindDesc(404), "UNKNOW-未知绑定错误(404)");
    EXPECT_EQ(SrvDesc(404), "找不到服务(404)");
    EXPECT_EQ(SvcCommonDesc(-7).str(), "UNKNOW-客户端未知错误(-7)");
    EXPECT_EQ(BindDesc(-3), "客户端请求超时-请求已发送出去但未收到响应(-3)");
    EXPECT_EQ(SvcStatusDesc(7).str(), "UNKNOW-未知状态");
    EXPECT_EQ(SvcStatusDesc(-1).str(), "UNKNOW-未知状态");
    EXPECT_EQ(g_statusListener.OnStatus(3), 0);
}

TEST(ChannelImplOpen, AddressAndModeTable) {
    struct Case {
        const char* in;
        int mode;
        const char* addr;
    } cases[] = {{"", 0, ""},
                 {"10.0.0.1", 65, "10.0.0.1"},
                 {"10.0.0.1|LBSAPTRANS", 68, "10.0.0.1"},
                 {"10.0.0.1|HOSTAP", 69, "10.0.0.1"},
                 {"10.0.0.1|NOPE", 0, ""},
                 {"4242|APTRANS", 0, ""},
                 {"|AP", 65, ""}};
    for (auto& c : cases) {
        std::string addr;
        EXPECT_EQ(ChannelImpl::parseOpenAddress(c.in, addr, 4242), c.mode) << c.in;
        EXPECT_EQ(addr, c.addr) << c.in;
    }
}

namespace {
// Keeps every RPC failure it is handed.
struct RpcFailures : IMobCallback {
    struct Got {
        uint32_t id;
        int sdk, srv;
        std::string desc;
    };
    void OnFail(const RPCTask::RequestParam&, uint32_t id, const std::string&, int sdk, int srv,
                const std::string& desc) override {
        got.push_back({id, sdk, srv, desc});
    }
    std::vector<Got> got;
};
}  // namespace

// A finished task reaches its pending callback once and the entry goes; a
// generic call is always taken with 0, whatever becomes of it afterwards.
TEST(ChannelImplResults, AFinishedCallReachesItsCallbackOnceAndGenericCallsAnswerZero) {
    ASSERT_EQ(gApp, nullptr);
    ChannelImpl ch(0, 1);
    RpcFailures cb;
    RPCTask finished;
    finished.reqId = 7;
    finished.sdkResCode = -3;
    ch.AddCall(&finished, &cb);
    ASSERT_EQ(ch.pendingCallCount(), 1u);
    ch.OnMobResponse(&finished);
    ch.OnMobResponse(&finished);  // a second result finds no pending call
    ASSERT_EQ(cb.got.size(), 1u);
    EXPECT_EQ(cb.got[0].id, 7u);
    EXPECT_EQ(cb.got[0].sdk, -3);
    EXPECT_EQ(cb.got[0].srv, -255);
    EXPECT_EQ(cb.got[0].desc, SdkDesc(-3));
    EXPECT_EQ(ch.pendingCallCount(), 0u);
    EXPECT_EQ(ch.MobCall(new RPCTask(), &cb), 0);
    EXPECT_EQ(ch.MobCall(std::string("bytes"), &cb), 0);
    EXPECT_TRUE(cb.got.size() == 1u && ch.pendingCallCount() == 0u);
}

TEST(ProtoSeqMgr, BroadcastWindowHalvesCountsGapsAndLateArrivals) {
    ProtoSeqMgr<uint64_t, 64> w(1, 64, 0);
    for (uint64_t n = 2; n <= 64; ++n) w.addSeq2(n, 0);
    std::set<uint64_t> ev;
    uint64_t dis = 9;
    w.getHalf(66, ev, dis, 0);
    EXPECT_EQ(ev.size(), 32u);
    EXPECT_EQ(*ev.rbegin(), 32u);
    EXPECT_EQ(w.floorSeq, 32u);
    EXPECT_EQ(dis, 0u);
    w.addSeq2(10, 0);  // late: below the floor, not kept
    EXPECT_FALSE(w.isDup(10, 0, 1800000));
    EXPECT_EQ(w.disorderCount, 1u);
    EXPECT_TRUE(w.isDup(40, 1800000, 1800000));
    EXPECT_FALSE(w.isDup(40, 1800001, 1800000));  // idle window reset
}

TEST(ProtoSeqMgr, UnicastWindowEmptiesWhenFull) {
    ProtoSeqMgr<uint64_t, 32> w(1, 32, 0);
    for (uint64_t n = 2; n <= 32; ++n) w.addSeq(n, 0);
    EXPECT_TRUE(w.isDup(5, 0, 1800000));
    w.addSeq(33, 0);
    EXPECT_FALSE(w.isDup(5, 0, 1800000));
    EXPECT_EQ(w.size(), 1u);
}

TEST(Lz4Decoder, StreamOfBlocksWrapsAndBadBlocksFail) {
    lz4::Lz4Decoder d;
    ASSERT_TRUE(d.init());
    LZ4_stream_t* enc = LZ4_createStream();
    std::vector<char> ring(lz4::Lz4Decoder::kRingSize);
    int epos = 0;
    std::vector<int> positions;
    for (int i = 0; i < 5; ++i) {
        std::string block(65536, char('a' + i));
        std::memcpy(ring.data() + epos, block.data(), block.size());
        std::vector<char> out(LZ4_compressBound(65536));
        int c = LZ4_compress_fast_continue(enc, ring.data() + epos, out.data(), 65536, int(out.size()), 1);
        epos = epos + 65536 <= 262143 ? epos + 65536 : 0;
        positions.push_back(d.position());
        char* got = nullptr;
        ASSERT_EQ(d.decompress(got, out.data(), c), 65536);
        EXPECT_EQ(std::string(got, 65536), block);
    }
    EXPECT_EQ(positions, (std::vector<int>{0, 65536, 131072, 196608, 0}));
    LZ4_freeStream(enc);
    char* got = nullptr;
    const char junk[] = "\xff\xff\xff\xff\xff\xff";
    EXPECT_LE(d.decompress(got, junk, 6), 0);
    EXPECT_EQ(got, nullptr);
    // A block that would decode to more than 65536 bytes fails.
    std::string big(70000, 'z');
    std::vector<char> out(LZ4_compressBound(int(big.size())));
    int c = LZ4_compress_default(big.data(), out.data(), int(big.size()), int(out.size()));
    EXPECT_LE(d.decompress(got, out.data(), c), 0);
}
