// Media marshalling throughput: messages written through a reused Sender
// and read back through Request, per second.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "media/transport/common/protocol/Marshallable.h"
#include "media/transport/common/protocol/Request.h"
#include "media/transport/common/protocol/Sender.h"

namespace {

// Shaped like a video data message: ids, sequence fields and a payload.
struct DataMsg : public mediaSox::Marshallable {
    uint32_t appid = 10001;
    uint32_t uid = 123456;
    uint64_t streamId = (uint64_t(123456) << 32) | 777;
    uint32_t seq = 0;
    uint8_t frameType = 1;
    uint32_t frameId = 0;
    uint16_t frameNum = 1;
    uint32_t stampc = 0;
    std::string payload = std::string(1100, 'v');
    void marshal(mediaSox::Pack& p) const override {
        p << appid << uid << streamId << seq << frameType << frameId << frameNum << stampc;
        p.push_varstr32(payload.data(), payload.size());
    }
    void unmarshal(const mediaSox::Unpack& up) override {
        up >> appid >> uid >> streamId >> seq >> frameType >> frameId >> frameNum >> stampc;
        mediaSox::Varstr v = up.pop_varstr32_ptr();
        payload.assign(v.data(), v.size());
    }
};

// Shaped like a subscription answer: nested maps of strings and integers.
struct ConfigMsg : public mediaSox::Marshallable {
    std::map<std::string, std::map<uint32_t, uint32_t>> cfg;
    std::vector<uint64_t> ids;
    void marshal(mediaSox::Pack& p) const override { p << cfg << ids; }
    void unmarshal(const mediaSox::Unpack& up) override { up >> cfg >> ids; }
};

ConfigMsg makeConfig() {
    ConfigMsg m;
    for (int s = 0; s < 8; ++s) {
        auto& inner = m.cfg["10001_stream" + std::to_string(s)];
        for (uint32_t k = 0; k < 10; ++k) inner[k] = k * 3;
        m.ids.push_back((uint64_t(s) << 32) | 5);
    }
    return m;
}

template <class Msg>
void BM_Marshal(benchmark::State& state, Msg msg) {
    mediaCore::Sender sender;
    for (auto _ : state) {
        sender.clear();
        sender.setUri(7686152);
        msg.marshal(sender.pk());
        sender.endPack();
        benchmark::DoNotOptimize(sender.header());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sender.headerSize()));
}

template <class Msg>
void BM_Unmarshal(benchmark::State& state, Msg msg) {
    std::string wire = mediaCore::Sender::protoToString(7686152, msg);
    for (auto _ : state) {
        mediaCore::Request req(wire.data(), static_cast<uint32_t>(wire.size()));
        req.head();
        Msg out;
        out.unmarshal(req.up());
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * wire.size()));
}

}  // namespace

BENCHMARK_CAPTURE(BM_Marshal, data_message, DataMsg());
BENCHMARK_CAPTURE(BM_Unmarshal, data_message, DataMsg());
BENCHMARK_CAPTURE(BM_Marshal, config_message, makeConfig());
BENCHMARK_CAPTURE(BM_Unmarshal, config_message, makeConfig());
