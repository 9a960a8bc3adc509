// Any bytes must be read without crashing or leaking. The first byte picks
// the message; the rest is its body, read and handed to a video publish
// module that publishes a stream and holds sent packets (so that
// acknowledgements have something to release and bitmaps something to name).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/media_transport_uplink/KeptUplink.h"
#include "media/transport/bridge/TransRequests.h"
#include "media/transport/common/protocol/AvpControlMsgs.h"
#include "media/transport/common/protocol/VideoStreamMsgs.h"
#include "media/transport/common/utils/AVUtils.h"
#include "media/transport/extend/handle/LinkModule.h"
#include "media/transport/info/AppIdInfo.h"
#include "media/transport/info/UserInfo.h"
#include "media/transport/uplink/common/UplinkSupport.h"
#include "media/transport/uplink/video/VideoPublishModule.h"
#include "media/transport/uplink/video/VideoUplinkMsgs.h"

using namespace protocol::media;

namespace {

struct ReadyLinks : public LinkModule {
    uint32_t sendMsg2Avp(uint32_t, const mediaSox::Marshallable&, bool) override { return 100; }
    bool isAvpLinkReady(uint32_t) override { return true; }
};

template <class T>
void read(T& msg, const uint8_t* data, size_t size) {
    mediaSox::Unpack up(data, size);
    msg.unmarshal(up);
}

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
}

void feed(VideoPublishModule& video, int frames, uint32_t now) {
    for (int i = 0; i < frames; ++i) {
        QVideoUploadData f;
        f.appId = 3;
        f.frameType = i == 0 ? 0 : 1;
        f.length = 1500;
        f.data = AVUtils::allocBuffer(f.length, false, 0);
        video.sendPacketInfo(&f);
        if (f.data != nullptr) AVUtils::freeBuffer(f.data);
    }
    video.onTaskRun(now);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    setUp();
    keptuplink::keep();
    // Every input starts at the same time and with the same draws of the C
    // library's generator (the module samples its lines with it).
    keptuplink::now() = 100000;
    std::srand(1);
    uint8_t kind = data[0];
    const uint8_t* body = data + 1;
    size_t n = size - 1;
    VideoPublishModule video(nullptr);
    video.init();
    QLiveStartVideoPublish start;
    start.streamName = "fuzz";
    start.configs = {{4, 300}, {11, 15}};
    video.startPublishVideoInLive(&start);
    video.onLiveRecvPublishStatus(video.getPublishStreamInfo()->getLiveStream().getStreamKey(), 200, 0, false,
                                  kind & 0x10 ? 4 : 0xFFFFFFFFu);
    // The module stamps frames with its clock: time runs on from there, or
    // the send policy finds every frame still in the future and sends none
    // (and acknowledgements have nothing to release).
    const uint32_t now = uplink::tickCount();
    feed(video, 6, now);
    switch (kind % 6) {
        case 0: {
            PLiveVideoStreamDataAck ack;
            read(ack, body, n);
            ack.streamId = video.getStreamId();
            video.onLiveStreamDataAck(ack);
            break;
        }
        case 1: {
            PLiveVideoSimpStreamDataUpAck ack;
            read(ack, body, n);
            ack.streamIndex = 4;
            video.onLiveVideoSimpStreamDataUpAck(ack);
            break;
        }
        case 2: {
            PSpeakerStreamConfigRes res;
            read(res, body, n);
            if (kind & 0x20) res.streamId = video.getStreamId();
            video.onSpeakerStreamCfgsRes(res);
            break;
        }
        case 3: {
            PLiveNotifyFullPathBandWidth msg;
            read(msg, body, n);
            video.onLiveNotifyFullPathBandWidth(msg);
            break;
        }
        case 4: {
            PLiveVideoSimpRSFECDataAck ack;
            read(ack, body, n);
            video.onLiveVideoSimpRSFecDataAck(ack, 100);
            break;
        }
        default: {
            PLiveVideoSimpRSFECData msg;
            read(msg, body, n);
            mediaSox::Buffer buf;
            mediaSox::Pack p(buf);
            msg.marshal(p);
            break;
        }
    }
    for (uint32_t t = now + 200; t <= now + 4000; t += 400) {
        keptuplink::now() = t;
        video.onTaskRun(t);
        video.onTimeout(t / 400, t);
    }
    video.stopPublishVideoInLive();
    return 0;
}
