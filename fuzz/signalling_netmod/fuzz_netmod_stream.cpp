// Feeds arbitrary bytes to a real TCP connection's stream cutter, in chunks
// whose sizes come from the input, and unmarshals every packet it delivers as
// each message the network layer receives. The same bytes are also read
// directly as every message body and as a key-exchange answer.
#include "signalling/netmod/ApLinkMgr.h"
#include "signalling/netmod/LbsLinkMgr.h"
#include "signalling/netmod/LocalChannel.h"
#include "signalling/netmod/ProtoPacket.h"
#include "signalling/netmod/ProtoTaskThread.h"
#include "signalling/netmod/linklayerenc.h"
#include "signalling/netmod/netmodimp.h"

#include <arpa/inet.h>

#include <cstring>

using namespace BaseNetMod;

namespace {

void unmarshalAll(const char* body, size_t n) {
    auto one = [&](Marshallable&& m) {
        Unpack u(body, n);
        m.unmarshal(u);
    };
    one(PCS_GetAPInfo2Res{});
    one(PCS_GetAPInfo2{});
    one(CAPInfo{});
    one(PExchangeKey{});
    one(PExchangeKeyRes{});
    one(PExchangeKeyExt{});
    one(PExchangeKeyExtRes{});
    one(PCS_ServicePingRequest{});
    one(PCS_ServicePingResponse{});
    one(PingThruLocalSock{});
    one(PongThruLocalSock{});
}

class Owner : public INetModOwner {
public:
    void onNetEvent(int, CNetEvent&) override {}
    void onNetData(int, IProtoPacket* p) override {
        if (!p->getIsValid() || p->getLength() < 10) return;
        unmarshalAll(p->getData() + 10, size_t(p->getLength() - 10));
    }
};

struct World {
    World() : log(nullptr), thread(nullptr, nullptr) {
        thread.start();
        mod = static_cast<NetModImp*>(createNetMod(&thread, &owner, &log, 0));
        mod->NetModStart();
        newConn();
    }
    void newConn() {
        if (id > 0) mod->ConnClose(id);
        ConnAttr a;
        a.connType = CONN_TCP;
        sockaddr_in in;
        std::memset(&in, 0, sizeof(in));
        in.sin_family = AF_INET;
        in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        in.sin_port = htons(9);
        a.addr.setInet(in);
        a.addr.setUseAsIs(true);
        id = mod->ConnCreate(&a);
    }
    BaseLog log;
    ProtoTaskThreadImp thread;
    Owner owner;
    NetModImp* mod;
    int id = -1;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World* w = new World;
    const char* bytes = reinterpret_cast<const char*>(data);
    unmarshalAll(bytes, size);
    if (size >= 10) {
        ProtoPacketPool pool(0);
        ProtoPacket* p = pool.newPacket(bytes, size, 1);
        PExchangeKeyRes res;
        if (p && p->getIsValid() && p->unpack(res) && !res.encSessionKey.empty() && res.encSessionKey.size() <= 4096) {
            EVP_PKEY* k = opensslproxy::Proto_RSA_generate_key(0, 0, nullptr, nullptr);
            uint8_t out[64];
            opensslproxy::Proto_RSA_private_decrypt(
                int(res.encSessionKey.size()), reinterpret_cast<const uint8_t*>(res.encSessionKey.data()), out, k, 1);
            opensslproxy::Proto_RSA_free_key(k);
        }
        pool.freePacket(p);
    }
    // Chunk sizes come from the first byte; the rest is the stream.
    size_t step = size ? size_t(data[0] % 17) + 1 : 1;
    w->mod->getConnMgr()->withConn(w->id, [&](CConn& c) {
        RecvBuffer& b = c.recvBuffer();
        b.erase(0, b.size(), true);
        for (size_t off = 1; off < size; off += step) {
            size_t n = std::min(step, size - off);
            b.append(bytes + off, n);
            c._onData(b, n);
            // A corrupt length fails the connection; the rest of the stream
            // would only repeat that failure.
            if (b.size() >= 4 && decodePacketLength(b.data()) <= 4) break;
        }
        b.erase(0, b.size(), true);
    });
    return 0;
}
