// Per-frame and per-answer costs of the media engine core: packing an
// encoded video frame into its FLV tag (with and without the sequence
// header), a published frame through the engine's data path, the decoder
// configuration record, one transport notification turned into a record,
// and a remote-configuration answer's ladder and transport documents.
#include <benchmark/benchmark.h>

#include <set>
#include <string>

#include "framework/nimbo/Nimbo.h"
#include "media/engine/engine/LiveEngine.h"
#include "media/engine/nimbo/NimboConfigHandler.h"
#include "media/transport/bridge/TransNotifyEvents.h"

namespace {

void BM_FlvTag(benchmark::State& state) {
    const std::string frame(static_cast<size_t>(state.range(0)), 'v');
    std::string out;
    out.reserve(frame.size() + 64);
    for (auto _ : state) {
        out.clear();
        LiveEngine::makeFlvVideoTagData(2000, 1, 1000, 1040, reinterpret_cast<const uint8_t*>(frame.data()),
                                        static_cast<uint32_t>(frame.size()), out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FlvTag)->Arg(1200)->Arg(20000)->Arg(120000);

// One encoded H.264 frame of a published stream through the engine's data
// path: packed with the sequence header (key frames) or alone, and handed to
// the transport (not started here, so the call itself costs nothing).
void BM_EncodedVideoFrame(benchmark::State& state) {
    LiveEngine engine;
    std::string name = "v_1234_778899_0_0";
    std::set<std::string> groups;
    YPublishVideoConfig video;
    engine.startPublishVideo(name, groups, video);
    const std::string sps = "\x67\x42\xC0\x1E\x95\xA0\x50\x17\xFC\xB8";
    const std::string pps = "\x68\xCE\x3C\x80";
    engine.onVideoEncodedFrame(reinterpret_cast<const uint8_t*>(sps.data()), static_cast<uint32_t>(sps.size()), 2000, 0,
                               0, 0, 0, 5);
    engine.onVideoEncodedFrame(reinterpret_cast<const uint8_t*>(pps.data()), static_cast<uint32_t>(pps.size()), 2000, 0,
                               0, 0, 0, 6);
    const std::string frame(static_cast<size_t>(state.range(0)), 'v');
    const uint32_t frameType = static_cast<uint32_t>(state.range(1));
    uint32_t ts = 0;
    for (auto _ : state) {
        engine.onVideoEncodedFrame(reinterpret_cast<const uint8_t*>(frame.data()), static_cast<uint32_t>(frame.size()),
                                   2000, ts, ts + 40, 0, 0, frameType);
        ts += 40;
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
    engine.stopPublishVideo();
}
BENCHMARK(BM_EncodedVideoFrame)->Args({20000, 1})->Args({120000, 1})->Args({120000, 4});

void BM_AvcRecord(benchmark::State& state) {
    const std::string sps = "\x67\x42\xC0\x1E\x95\xA0\x50\x17\xFC\xB8";
    const std::string pps = "\x68\xCE\x3C\x80";
    std::string out;
    for (auto _ : state) {
        LiveEngine::makeAVCDecorderConfigurationRecord(sps, pps, out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_AvcRecord);

void recordSink(ZQNotification* n) { benchmark::DoNotOptimize(n); }

void BM_TransportEventToRecord(benchmark::State& state) {
    LiveEngine engine;
    engine.setNotificationCallBack(&recordSink);
    QTransCallZQSdkLiveAudioStreamStatus e;
    e.appId = 15;
    e.streamName = "a_1234_778899_0_0";
    e.status = 9;
    e.uid = 1234;
    for (auto _ : state) engine.onTransEvent(&e);
}
BENCHMARK(BM_TransportEventToRecord);

void BM_RemoteConfigurationAnswer(benchmark::State& state) {
    const std::string ladder =
        R"({"entEncode":1,"resolution2":[{"key":1,"width":320,"height":240,"currate":200},)"
        R"({"key":2,"width":640,"height":480,"currate":400},{"key":3,"isDefault":1,"width":800,"height":480,)"
        R"("currate":500,"modifyConfig":[{"maxCodeRate":500,"minCodeRate":300,"width":640}]}]})";
    const std::string transport = R"({"12":1,"40":"300","41":2,"42":3,"43":"4"})";
    NimboConfigHandler handler;
    const nimbo::kv_item items[] = {{"mac_single", ladder.c_str()}, {"TransVideoConfig", transport.c_str()}};
    for (auto _ : state) {
        handler.onNimboConfig(items, 2);
        benchmark::DoNotOptimize(handler.takeTransConfigs());
    }
}
BENCHMARK(BM_RemoteConfigurationAnswer);

}  // namespace
