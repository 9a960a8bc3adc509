// One publishing video uplink over a sequence of what the proxy answers, as
// through a meeting: frames are sent between the answers, and each answer is
// an acknowledgement in either form (its sequence number near the packets
// really sent, or anywhere, with any loss bitmaps and steps, so resends are
// asked for packets held, released and never sent), a parity
// acknowledgement, a bandwidth report, a speaker-configuration answer, a
// publish-status change, round-trip samples, or a time step with the
// module's timers. The packets held, the resend state and the rate control
// carry from record to record; nothing may crash, leak or read outside its
// buffers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/media_transport_uplink/KeptUplink.h"
#include "media/transport/bridge/TransRequests.h"
#include "media/transport/common/log/Logger.h"
#include "media/transport/common/protocol/AvpControlMsgs.h"
#include "media/transport/common/protocol/VideoStreamMsgs.h"
#include "media/transport/common/utils/AVUtils.h"
#include "media/transport/common/utils/TimeUtils.h"
#include "media/transport/extend/handle/LinkModule.h"
#include "media/transport/info/AppIdInfo.h"
#include "media/transport/info/UserInfo.h"
#include "media/transport/uplink/common/UplinkPools.h"
#include "media/transport/uplink/common/UplinkSupport.h"
#include "media/transport/uplink/video/VideoPublishModule.h"
#include "media/transport/uplink/video/VideoSender.h"
#include "media/transport/uplink/video/VideoUpPacket.h"
#include "media/transport/uplink/video/VideoUplinkMsgs.h"
#include "fuzz/FuzzSteps.h"

using namespace protocol::media;

namespace {

struct ReadyLinks : public LinkModule {
    uint32_t sendMsg2Avp(uint32_t, const mediaSox::Marshallable&, bool) override { return 100; }
    bool isAvpLinkReady(uint32_t) override { return true; }
};

void setUp() {
    static bool done = false;
    if (done) return;
    done = true;
    UserInfo::create();
    AppIdInfo::create();
    UserInfo::instance()->setUid(7);
    UserInfo::instance()->setMediaJoined(true);
    UserInfo::instance()->setInAnchorSys(true);
    AppIdInfo::instance()->setAppId(3);
    static ReadyLinks links;
    LinkModule::setInstance(&links);
    // The module's pools, the transport's text builders, its log silenced
    // and its clock the input's.
    keptuplink::keep();
}

// The record fields, little-endian; past the end every field reads 0.
using Reader = fuzzsteps::Reader;

template <class Msg>
void readRaw(Reader& r, Msg& msg) {
    const std::string b = r.bytes();
    mediaSox::Unpack up(b.data(), b.size());
    msg.unmarshal(up);
}

struct Uplink {
    Uplink() : video(nullptr) {
        video.init();
        QLiveStartVideoPublish start;
        start.streamName = "fuzz";
        start.configs = {{4, 300}, {11, 15}};
        video.startPublishVideoInLive(&start);
        video.onLiveRecvPublishStatus(video.getPublishStreamInfo()->getLiveStream().getStreamKey(), 200, 0, false, 4);
    }
    ~Uplink() { video.stopPublishVideoInLive(); }

    void frame(Reader& r, uint32_t flags) {
        QVideoUploadData f;
        f.appId = 3;
        f.frameType = (flags & 1) != 0 ? 0 : 1;
        f.length = 1 + r.u16() % 12000;
        f.data = AVUtils::allocBuffer(f.length, false, 0);
        video.sendPacketInfo(&f);
        if (f.data != nullptr) AVUtils::freeBuffer(f.data);
        video.onTaskRun(now);
    }
    // A sequence number a little behind the last one sent, or anywhere.
    uint32_t ackSeq(Reader& r, uint32_t flags) {
        if ((flags & 0x80) != 0) return r.u32();
        const uint32_t last =
            video.getVideoSender() != nullptr ? video.getVideoSender()->getLastSendNormalPacketSeq() : 0;
        return last - r.u8();
    }
    template <class Ack>
    void fillAck(Reader& r, uint32_t flags, Ack& ack) {
        ack.seqNum = ackSeq(r, flags);
        ack.recvStats = static_cast<uint8_t>(r.u8());
        ack.extentRecvStatus = (flags & 0x40) != 0 ? r.u64() : 0;
        ack.pkgStep = static_cast<uint8_t>((flags & 0x20) != 0 ? r.u8() : 1);
        ack.bandWidth = (flags & 0x10) != 0 ? r.u32() : 0;
        ack.incomingBitRate = (flags & 0x08) != 0 ? r.u32() : 0;
        ack.stampc = now;
        ack.type = static_cast<uint8_t>(flags & 3);
    }
    void ack(Reader& r, uint32_t flags) {
        PLiveVideoStreamDataAck a;
        fillAck(r, flags, a);
        a.streamId = (flags & 4) != 0 ? r.u64() : video.getStreamId();
        video.onLiveStreamDataAck(a);
    }
    void simpAck(Reader& r, uint32_t flags) {
        PLiveVideoSimpStreamDataUpAck a;
        fillAck(r, flags, a);
        a.streamIndex = (flags & 4) != 0 ? r.u32() : 4;
        video.onLiveVideoSimpStreamDataUpAck(a);
    }
    void fecAck(Reader& r, uint32_t flags) {
        PLiveVideoSimpRSFECDataAck a;
        a.streamId = video.getStreamId();
        a.streamIndex = 4;
        a.firstSeq = ackSeq(r, flags);
        a.oriBlkCnt = static_cast<uint8_t>(r.u8());
        a.rddBlkCnt = static_cast<uint8_t>(r.u8());
        a.curBlkId = static_cast<uint8_t>(r.u8());
        a.recvStats = r.u32();
        a.stampc = now;
        video.onLiveVideoSimpRSFecDataAck(a, now);
    }
    // A short step runs the module's 20 ms task passes through it; past
    // its first second a long one (up to 65 s) goes on as a thread that
    // fell behind: one pass a second, each with the second's timer. Its
    // 3,000 passes of 20 ms were most of an input's time.
    //
    // The steps of one input share kTimeBudget; a step asking for more than
    // is left gets what is left. Without it five bytes bought 65 s of timers,
    // and the inputs the search kept ran a hundred seconds' timers on
    // average against the seeds' three: most of every run, and the search
    // ran half as many inputs. The budget still reaches the module's longest
    // periods (20 s) with time to spare.
    void timeStep(Reader& r) {
        const uint32_t asked = (r.u8() & 1) != 0 ? r.u16() : 10 * (1 + r.u8() % 16);
        const uint32_t ms = std::min(asked, timeLeft);
        timeLeft -= ms;
        for (uint32_t done = 0; done < ms;) {
            const uint32_t step = std::min<uint32_t>(ms - done, done < 1000 ? 20 : 1000);
            now += step;
            done += step;
            video.onTaskRun(now);
            if (now / 1000 != (now - step) / 1000) video.onTimeout(++ticks, now);
        }
    }

    VideoPublishModule video;
    // The clock the module reads, moved on only by the records' time steps:
    // read from the process clock, an input's run depended on how fast it
    // ran, and a saved one did not play as it had.
    uint32_t& now = keptuplink::now();
    uint32_t ticks = 0;
    static constexpr uint32_t kTimeBudget = 30000;
    uint32_t timeLeft = kTimeBudget;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    setUp();
    // Every input starts at the same time and with the same draws of the
    // C library's generator (the module samples its lines with it), so a
    // saved one plays as it did.
    keptuplink::now() = 100000;
    std::srand(1);
    Uplink up;
    Reader r(data, size);
    for (int records = 0; records < 3000 && !r.empty(); ++records) {
        const uint32_t kind = r.u8();
        const uint32_t flags = r.u8();
        switch (kind % 11) {
            case 0:
            case 1:
                up.frame(r, flags);
                break;
            case 2:
                up.ack(r, flags);
                break;
            case 3:
                up.simpAck(r, flags);
                break;
            case 4:
                up.fecAck(r, flags);
                break;
            case 5: {
                PLiveNotifyFullPathBandWidth m;
                readRaw(r, m);
                up.video.onLiveNotifyFullPathBandWidth(m);
                break;
            }
            case 6: {
                PSpeakerStreamConfigRes m;
                readRaw(r, m);
                if ((flags & 1) != 0) m.streamId = up.video.getStreamId();
                up.video.onSpeakerStreamCfgsRes(m);
                break;
            }
            case 7:
                up.video.onLiveRecvPublishStatus(up.video.getPublishStreamInfo()->getLiveStream().getStreamKey(),
                                                 (flags & 1) != 0 ? 200 : r.u16(), static_cast<uint8_t>(r.u8()),
                                                 (flags & 2) != 0, (flags & 4) != 0 ? r.u32() : 4);
                break;
            case 8:
                up.video.onTcpPing(r.u16());
                up.video.onAckRtt(up.now - r.u16(), r.u16());
                up.video.onSendVideoStreamDownAck(r.u16(), up.now);
                break;
            default:
                up.timeStep(r);
                break;
        }
    }
    return 0;
}
