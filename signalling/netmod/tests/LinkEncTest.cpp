#include "signalling/netmod/ProtoPacket.h"
#include "signalling/netmod/linklayerenc.h"
#include "signalling/netmod/netmodimp.h"
#include "signalling/netmod/ProtoTaskThread.h"

#include "NetTestUtil.h"
#include "testing/signalling_peer/SignallingPeer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <mutex>

using namespace BaseNetMod;
using nettest::waitUntil;
using orvane::testing::SignallingPeer;

namespace {
class Events : public INetModOwner {
public:
    void onNetEvent(int, CNetEvent& e) override {
        std::lock_guard<std::mutex> g(mu);
        types.push_back(int(e.type));
    }
    void onNetData(int, IProtoPacket* p) override {
        std::lock_guard<std::mutex> g(mu);
        types.push_back(4);
        uris.push_back(p->getUri());
    }
    std::vector<int> get() {
        std::lock_guard<std::mutex> g(mu);
        return types;
    }
    std::vector<uint32_t> getUris() {
        std::lock_guard<std::mutex> g(mu);
        return uris;
    }
    std::mutex mu;
    std::vector<int> types;
    std::vector<uint32_t> uris;
};

struct EncFixture : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(peer.start());
        thread.start();
        mod.reset(static_cast<NetModImp*>(createNetMod(&thread, &owner, &blog, 1)));
        mod->NetModStart();
    }
    void TearDown() override {
        for (int id : ids) mod->ConnClose(id);
        mod->NetModStop();
        thread.stop();
        thread.clear();
        peer.stop();
    }
    int connect(uint32_t reqUri, const std::string& payload) {
        ConnAttr a;
        a.connType = CONN_TCP;
        sockaddr_in in;
        std::memset(&in, 0, sizeof(in));
        in.sin_family = AF_INET;
        in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        in.sin_port = htons(peer.accessPointPorts()[0]);
        a.addr.setInet(in);  // mapped through the resolver, as access points are
        Extension ext;
        ext.layerType = LAYER_ENC;
        ext.reqUri = reqUri;
        ext.resUri = reqUri == URI_EXCHANGE_KEY_EXT ? URI_EXCHANGE_KEY_EXT_RES : URI_EXCHANGE_KEY_RES;
        ext.key = payload;
        a.extensions[0] = &ext;
        int id = mod->ConnCreate(&a);
        EXPECT_GT(id, 0);
        ids.push_back(id);
        mod->ConnConnect(id);
        return id;
    }
    nettest::TestLog tl;
    ProtoTaskThreadImp thread{tl.log, nullptr};
    BaseLog blog{tl.log};
    Events owner;
    SignallingPeer peer;
    std::unique_ptr<NetModImp> mod;
    std::vector<int> ids;
};
}  // namespace

TEST_F(EncFixture, ExtendedAnswerDeliversOobPacketAfterConnected) {
    peer.setAnswerForm(SignallingPeer::AnswerForm::Extended);
    uint8_t body[] = {1, 2};
    peer.setOobPacket(orvane::testing::framePacket(4242, body));
    int id = connect(URI_EXCHANGE_KEY, "");  // basic request, extended answer
    ASSERT_TRUE(waitUntil([&] { return owner.getUris().size() == 1; }));
    auto t = owner.get();
    // connecting, connected (after the exchange), then the out-of-band packet
    EXPECT_EQ(t, (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(owner.getUris()[0], 4242u);
    EXPECT_TRUE(tl.sink.has("Get OOB MSG from PExchangeKeyRes, connid/payLoadLen " + std::to_string(id) + " 12"));
    // Encrypted traffic both ways after the exchange: a ping gets a pong.
    struct Ping : Marshallable {
        void marshal(Pack& p) const override { p << std::string() << uint32_t(1) << uint32_t(0); }
    } ping;
    std::string pkt = ProtoHelper::ProtoToString(makeUri(5655, 88), ping);
    Packet* raw = mod->PacketAlloc(pkt.data(), pkt.size());
    EXPECT_EQ(mod->ConnSend(id, raw), 0);
    mod->PacketRelease(raw);
    ASSERT_TRUE(waitUntil([&] { return owner.getUris().size() == 2; }));
    EXPECT_EQ(owner.getUris()[1], makeUri(5656, 88));
}

TEST_F(EncFixture, ExtendedRequestCarriesPayloadAndBasicAnswerIsAccepted) {
    peer.setAnswerForm(SignallingPeer::AnswerForm::Basic);
    connect(URI_EXCHANGE_KEY_EXT, "payload-text");
    ASSERT_TRUE(waitUntil([&] {
        auto t = owner.get();
        return t.size() >= 2;
    }));
    EXPECT_EQ(owner.get()[1], 2);
    auto reqs = peer.keyRequests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_TRUE(reqs[0].extended);
    EXPECT_EQ(reqs[0].payload, "payload-text");
}

TEST_F(EncFixture, SendBeforeExchangeIsRefused) {
    peer.setKeyFault(SignallingPeer::KeyFault::NoAnswer);
    int id = connect(URI_EXCHANGE_KEY, "");
    ASSERT_TRUE(waitUntil([&] { return peer.keyRequests().size() == 1; }));
    std::string pkt(10, '\x0a');
    Packet* raw = mod->PacketAlloc(pkt.data(), pkt.size());
    EXPECT_EQ(mod->ConnSend(id, raw), -1);
    mod->PacketRelease(raw);
    int status = 0;
    mod->getConnMgr()->withConn(id, [&](CConn& c) { status = c.layerStatus(); });
    EXPECT_EQ(status, 1);
}

TEST(EncKey, SharedKeyIsCountedAndFreedWithTheLastLayer) {
    nettest::TestLog tl;
    ASSERT_EQ(opensslproxy::sharedKeyRefs(), 0);
    auto* a = new LinkLayerEnc(nullptr);
    EVP_PKEY* key = opensslproxy::sharedKey();
    auto* b = new LinkLayerEnc(nullptr);
    EXPECT_EQ(opensslproxy::sharedKeyRefs(), 2);
    EXPECT_EQ(opensslproxy::sharedKey(), key);
    EXPECT_NE(opensslproxy::sharedKey(), nullptr);
    delete a;
    EXPECT_NE(opensslproxy::sharedKey(), nullptr);
    delete b;
    EXPECT_EQ(opensslproxy::sharedKey(), nullptr);
    uint8_t in[64] = {0}, out[64];
    EXPECT_EQ(opensslproxy::Proto_RSA_private_decrypt(64, in, out, nullptr, 1), 0);
}

// The key lives as long as a layer holds it, the module's life aside: when
// the last encrypted link of a running module is gone the key is freed, and
// the next link generates a new one and is established with it.
TEST_F(EncFixture, TheKeyGoesWithTheLastLinkAndTheNextLinkMakesANewOne) {
    ASSERT_EQ(opensslproxy::sharedKeyRefs(), 0);
    const uint64_t generations = opensslproxy::sharedKeyGenerations();
    auto connected = [&] {
        size_t n = 0;
        for (int t : owner.get()) n += t == 2;
        return n;
    };
    int first = connect(URI_EXCHANGE_KEY, "");
    ASSERT_TRUE(waitUntil([&] { return connected() == 1; }));
    EXPECT_EQ(opensslproxy::sharedKeyRefs(), 1);
    mod->ConnClose(first);
    ids.clear();
    EXPECT_TRUE(waitUntil([&] { return opensslproxy::sharedKeyRefs() == 0; }));
    EXPECT_EQ(opensslproxy::sharedKey(), nullptr);
    connect(URI_EXCHANGE_KEY, "");
    ASSERT_TRUE(waitUntil([&] { return connected() == 2; }));
    EXPECT_EQ(opensslproxy::sharedKeyRefs(), 1);
    EXPECT_EQ(opensslproxy::sharedKeyGenerations() - generations, 2u);
}
