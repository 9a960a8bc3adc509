// Throughput of the signalling network layer: message marshalling and
// unmarshalling, stream cutting of received packets, and RC4 on the link.
#include "signalling/netmod/LbsLinkMgr.h"
#include "signalling/netmod/LogFile.h"
#include "signalling/netmod/ProtoPacket.h"
#include "signalling/netmod/ProtoTaskThread.h"
#include "signalling/netmod/linklayerenc.h"
#include "signalling/netmod/netmodimp.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>

#include <atomic>
#include <cstring>

using namespace BaseNetMod;

namespace {

PCS_GetAPInfo2Res sampleAnswer() {
    PCS_GetAPInfo2Res r;
    r.areaType = 1;
    r.ispType = 1;
    r.myWanIp = 0x0100007f;
    r.props.emplace("enableAccessTrans", "1");
    for (int i = 0; i < 4; ++i) {
        CAPInfo ap;
        ap.ip = "10.0.0." + std::to_string(i + 1);
        ap.ports = {4002, 5002, 6002, 80, 443};
        r.tcpAps.push_back(ap);
    }
    return r;
}

void BM_MarshalLookupAnswer(benchmark::State& st) {
    PCS_GetAPInfo2Res r = sampleAnswer();
    for (auto _ : st) {
        std::string s = ProtoHelper::ProtoToString(URI_GET_AP_INFO2_RES, r);
        benchmark::DoNotOptimize(s.data());
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_MarshalLookupAnswer);

void BM_UnmarshalLookupAnswer(benchmark::State& st) {
    std::string s = ProtoHelper::ProtoToString(URI_GET_AP_INFO2_RES, sampleAnswer());
    for (auto _ : st) {
        PCS_GetAPInfo2Res r;
        Unpack u(s.data() + 10, s.size() - 10);
        r.unmarshal(u);
        benchmark::DoNotOptimize(r.tcpAps.size());
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_UnmarshalLookupAnswer);

class CountingOwner : public INetModOwner {
public:
    void onNetEvent(int, CNetEvent&) override {}
    void onNetData(int, IProtoPacket*) override { ++packets; }
    std::atomic<uint64_t> packets{0};
};

// Cuts a stream of small packets with a real connection; packets become data
// tasks consumed by the module's task thread.
void BM_StreamCutting(benchmark::State& st) {
    BaseLog log(nullptr);
    ProtoTaskThreadImp thread(nullptr, nullptr);
    CountingOwner owner;
    thread.start();
    NetModImp* mod = static_cast<NetModImp*>(createNetMod(&thread, &owner, &log, 0));
    mod->NetModStart();
    ConnAttr a;
    a.connType = CONN_TCP;
    sockaddr_in in;
    std::memset(&in, 0, sizeof(in));
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    in.sin_port = htons(9);
    a.addr.setInet(in);
    a.addr.setUseAsIs(true);
    int id = mod->ConnCreate(&a);
    struct Ping : Marshallable {
        void marshal(Pack& p) const override { p << std::string("ctx") << uint32_t(7) << uint32_t(0); }
    } ping;
    std::string one = ProtoHelper::ProtoToString(1447768, ping);
    std::string stream;
    const int perBatch = 256;
    for (int i = 0; i < perBatch; ++i) stream += one;
    for (auto _ : st) {
        mod->getConnMgr()->withConn(id, [&](CConn& c) {
            c.recvBuffer().append(stream.data(), stream.size());
            c._onData(c.recvBuffer(), stream.size());
        });
    }
    st.SetItemsProcessed(st.iterations() * perBatch);
    st.SetBytesProcessed(int64_t(st.iterations() * stream.size()));
    mod->ConnClose(id);
    mod->NetModStop();
    thread.stop();
    thread.clear();
    delete mod;
}
BENCHMARK(BM_StreamCutting)->UseRealTime();

void BM_Rc4Link(benchmark::State& st) {
    RC4Stream s;
    uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    s.setKey(key, 16);
    std::string buf(size_t(st.range(0)), 'x');
    for (auto _ : st) {
        auto* p = reinterpret_cast<uint8_t*>(buf.data());
        s.apply(p, p, buf.size());
        benchmark::DoNotOptimize(buf.data());
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * st.range(0));
}
BENCHMARK(BM_Rc4Link)->Arg(512)->Arg(65536);

}  // namespace
