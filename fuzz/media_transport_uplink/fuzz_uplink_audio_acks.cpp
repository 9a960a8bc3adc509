// One publishing audio uplink over a sequence of steps, as through a
// meeting: frames captured and sent, the proxy's acknowledgements in both
// forms (built around the sequence numbers really sent, or read from raw
// bytes), task runs and time-outs as time passes, media configurations, FEC
// settings and a stop and restart of the publish. The resender's state
// carries from step to step. Whatever arrives, nothing may crash, leak or
// read outside its buffers; the resender's counts never go back; it keeps no
// more than its bounds; and no packet leaves it twice: each one counted as
// acknowledged, given up or evicted has left the kept ones, and only sends
// bring new ones.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/FuzzSteps.h"
#include "fuzz/media_transport_uplink/KeptUplink.h"
#include "media/transport/bridge/TransRequests.h"
#include "media/transport/common/protocol/AudioStreamMsgs.h"
#include "media/transport/common/protocol/AvpControlMsgs.h"
#include "media/transport/common/utils/AVUtils.h"
#include "media/transport/uplink/AudioPublishModule.h"
#include "media/transport/uplink/AudioUploadPreparer.h"
#include "media/transport/uplink/AudioUploadResender.h"
#include "media/transport/uplink/AudioUploader.h"
#include "media/transport/uplink/PublishModuleImp.h"
#include "media/transport/uplink/common/PublishStreamInfo.h"

using namespace protocol::media;

namespace {

using fuzzsteps::check;
using fuzzsteps::Reader;

template <class Msg>
void readRaw(Reader& r, Msg& msg) {
    const std::string b = r.bytes();
    mediaSox::Unpack up(b.data(), b.size());
    msg.unmarshal(up);
}

// What the resender holds and has let go of, summed.
struct Counts {
    uint64_t acked = 0, givenUp = 0, evicted = 0, resent = 0, missed = 0;
    size_t kept = 0;
    uint64_t left() const { return acked + givenUp + evicted; }
};

Counts countsOf(AudioUploadResender& r) {
    return {r.totalAcked(), r.totalGivenUp(), r.totalEvicted(), r.totalResent(), r.totalMissed(), r.sentSize()};
}

struct Uplink {
    Uplink() : root(nullptr), audio(*root.audioPublishModule()) {
        QLiveStartAudioPublish start;
        start.streamName = "fuzz";
        audio.onLiveStartAudioPublish(start);
        audio.startPublishAudioInLive();
        audio.setRsFecParam((1u << 24) | (3u << 16) | (5u << 8) | 30u, 0, 0);
    }

    AudioUploadResender& resender() { return *audio.getAudioUploader()->getAudioUploadResender(); }
    // The sequence number the next packet gets: acknowledgements are built
    // around it, so they name packets the resender really keeps.
    uint32_t nextSeq() { return audio.getAudioUploader()->getAudioUploadPreparer()->getPacketSeq(); }

    void feed(uint32_t frames, uint32_t codec, bool active) {
        for (uint32_t i = 0; i < frames; ++i) {
            QAudioUploadData f;
            f.codecType = codec;
            f.bitrate = 32000;
            f.active = active;
            f.length = 8;
            f.data = AVUtils::allocBuffer(8);
            std::memset(f.data, static_cast<int>(i), 8);
            f.captureStamp = stamp += 20;
            root.onAudioUploadData(&f);
            if (f.data != nullptr) AVUtils::freeBuffer(f.data);
        }
        root.onTaskRun(now);
    }

    PublishModuleImp root;
    AudioPublishModule& audio;
    uint32_t stamp = 1000;
    uint32_t& now = keptuplink::now();
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    keptuplink::keep();
    // Every input starts at the same time and with the same draws of the C
    // library's generator (the uplink samples its lines with it).
    keptuplink::now() = 100;
    std::srand(1);
    Reader r(data, size);
    Uplink up;
    up.audio.setStreamIndex(r.u8() & 1 ? 3 : 0);
    up.feed(12, 1, true);
    Counts before = countsOf(up.resender());
    for (int steps = 0; steps < 96 && !r.empty(); ++steps) {
        const uint32_t op = r.u8();
        uint32_t sent = 0;  // frames fed by this step: the most packets it may add
        bool stopped = false;
        switch (op % 10) {
            case 0:
            case 1: {  // frames, in the codec and activity the input picks
                const uint32_t k = r.u8();
                sent = 1 + k % 16;
                up.feed(sent, k & 0x80 ? 2 : 1, (k & 0x40) == 0);
                break;
            }
            case 2:
            case 3: {  // an acknowledgement with segments, around what was sent
                const uint32_t next = up.nextSeq();
                PLiveAudioSAck ack;
                ack.startSeq = next - 2 * r.u8();
                const uint32_t n = r.u8() % 6;
                for (uint32_t i = 0; i < n; ++i) {
                    PLiveSeqSegment s;
                    s.rangeBegin = next - 2 * r.u8();
                    s.rangeEnd = s.rangeBegin + r.u8();
                    ack.segments.push_back(s);
                }
                ack.lastRecvSeq = next - 2 * r.u8() + (r.u8() & 1);
                ack.stampc = r.u8() & 1 ? up.now - r.u8() : 0;
                ack.streamId = up.audio.getStreamId();
                up.root.onLiveVoiceAck(ack);
                break;
            }
            case 4:
            case 5: {  // the compact form: a bitmap behind the newest received
                const uint32_t next = up.nextSeq();
                PLiveAudioSimpSAck ack;
                ack.startSeq = r.u8() & 1 ? next - 2 * r.u8() : 0;
                ack.lastRecvSeq = next - 2 * r.u8() + (r.u8() & 1);
                ack.pkgRecvStatus = r.u64();
                ack.stampc = r.u8() & 1 ? up.now - r.u8() : 0;
                ack.streamIndex = up.audio.getPublishStreamInfo()->getLiveStream().getStreamIndex();
                up.root.onLiveVoiceSimpAck(ack);
                break;
            }
            case 6: {  // either form as raw bytes, stream fields made to match
                if (r.u8() & 1) {
                    PLiveAudioSAck ack;
                    readRaw(r, ack);
                    ack.streamId = up.audio.getStreamId();
                    up.root.onLiveVoiceAck(ack);
                } else {
                    PLiveAudioSimpSAck ack;
                    readRaw(r, ack);
                    ack.streamIndex = up.audio.getPublishStreamInfo()->getLiveStream().getStreamIndex();
                    up.root.onLiveVoiceSimpAck(ack);
                }
                break;
            }
            case 7: {  // time passes
                up.now += 10 * r.u8();
                up.root.onTaskRun(up.now);
                up.root.onTimeout(up.now / 300, up.now);
                break;
            }
            case 8: {  // a media configuration, or new FEC settings
                if (r.u8() & 1) {
                    PLiveMediaConfig cfg;
                    readRaw(r, cfg);
                    up.root.setMergeLinkMediaParamInLive(cfg);
                } else {
                    up.audio.setRsFecParam(r.u32(), r.u32(), r.u8());
                }
                break;
            }
            default:  // the publish stops, and may start again
                up.audio.stopPublishAudioInLive();
                stopped = true;
                if (r.u8() & 1) up.audio.startPublishAudioInLive();
                break;
        }
        const Counts after = countsOf(up.resender());
        check(after.acked >= before.acked && after.givenUp >= before.givenUp && after.evicted >= before.evicted &&
              after.resent >= before.resent && after.missed >= before.missed);
        check(after.kept <= AudioUploadResender::kMaxSent);
        check(up.resender().queueSize() <= AudioUploadResender::kMaxQueue);
        const uint64_t out = after.left() - before.left();
        if (stopped) {
            // A stop may drop what is kept without counting it; nothing more.
            check(out <= before.kept && after.kept + out <= before.kept);
        } else {
            // Every packet counted out left the kept ones, and only this
            // step's frames brought new ones.
            check(after.kept + out <= before.kept + sent);
        }
        before = after;
    }
    return 0;
}
