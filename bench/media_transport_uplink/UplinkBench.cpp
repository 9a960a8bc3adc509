#include <benchmark/benchmark.h>

#include <cstring>

#include "media/transport/bridge/TransRequests.h"
#include "media/transport/common/protocol/AudioStreamMsgs.h"
#include "media/transport/common/utils/AVUtils.h"
#include "media/transport/extend/handle/LinkModule.h"
#include "media/transport/uplink/AudioPublishModule.h"
#include "media/transport/uplink/AudioUploader.h"
#include "media/transport/uplink/PublishModuleImp.h"
#include "media/transport/uplink/common/PublishStreamInfo.h"

namespace {

// Counts what would go on the wire.
struct CountingLinks : public LinkModule {
    uint64_t bytes = 0;
    uint32_t sendMsg2Avp(uint32_t uri, const mediaSox::Marshallable& msg, bool) override {
        mediaSox::Buffer b;
        mediaSox::Pack p(b);
        msg.marshal(p);
        bytes += p.size() + 10;
        (void)uri;
        return static_cast<uint32_t>(p.size() + 10);
    }
    bool isAvpLinkReady(uint32_t) override { return true; }
};

// One 20-ms frame through preparer, FEC queue (10 % loss model, blocks of
// up to 5), message building, the paced send and the resender's keeping;
// every fifth packet a cumulative acknowledgement releases what was sent.
void BM_UplinkPerPacket(benchmark::State& state) {
    CountingLinks links;
    LinkModule::setInstance(&links);
    {
        PublishModuleImp root(nullptr);
        AudioPublishModule& audio = *root.audioPublishModule();
        audio.setStreamId(1);
        AudioUploader& up = *audio.getAudioUploader();
        up.setRsFecParam((1u << 24) | (5u << 16) | (10u << 8) | 10u, 0, 0);
        uint32_t capture = 1000, now = 1000;
        uint8_t payload[60];
        std::memset(payload, 7, sizeof payload);
        uint64_t n = 0;
        for (auto _ : state) {
            QAudioUploadData f;
            f.codecType = 1;
            f.bitrate = 32000;
            f.length = sizeof payload;
            f.data = AVUtils::allocBuffer(f.length);
            std::memcpy(f.data, payload, f.length);
            f.captureStamp = capture += 20;
            up.onAudioUploadData(&f);
            up.smoothSendAudio(now += 20);
            if (++n % 5 == 0) {
                protocol::media::PLiveAudioSAck ack;
                ack.startSeq = 1000 + 2 * static_cast<uint32_t>(n);
                ack.lastRecvSeq = ack.startSeq;
                ack.streamId = audio.getStreamId();
                up.onLiveVoiceAck(ack, now);
            }
        }
        state.counters["wire_bytes_per_packet"] =
            benchmark::Counter(static_cast<double>(links.bytes) / static_cast<double>(n));
    }
    LinkModule::setInstance(nullptr);
}
BENCHMARK(BM_UplinkPerPacket);

}  // namespace
