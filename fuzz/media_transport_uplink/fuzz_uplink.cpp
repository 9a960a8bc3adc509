// Any bytes must be read without crashing or leaking. The first byte picks
// the message; the rest is its body, read and handed to an uplink root that
// publishes a stream and keeps sent packets (so acknowledgements have
// something to release).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/media_transport_uplink/KeptUplink.h"
#include "media/transport/bridge/TransRequests.h"
#include "media/transport/common/protocol/AudioStreamMsgs.h"
#include "media/transport/common/protocol/AvpControlMsgs.h"
#include "media/transport/common/protocol/StreamStatusMsgs.h"
#include "media/transport/common/utils/AVUtils.h"
#include "media/transport/info/UserInfo.h"
#include "media/transport/uplink/AudioPublishModule.h"
#include "media/transport/uplink/AudioUploader.h"
#include "media/transport/uplink/PublishModuleImp.h"
#include "media/transport/uplink/common/PublishStreamInfo.h"
#include "media/transport/uplink/common/UplinkMsgs.h"

using namespace protocol::media;

namespace {

template <class T>
bool read(T& msg, const uint8_t* data, size_t size) {
    mediaSox::Unpack up(data, size);
    msg.unmarshal(up);
    return !up.hasError();
}

template <class T>
void roundTrip(const uint8_t* data, size_t size) {
    T msg;
    read(msg, data, size);
    mediaSox::Buffer buf;
    mediaSox::Pack p(buf);
    msg.marshal(p);
}

void feed(PublishModuleImp& root, int frames) {
    for (int i = 0; i < frames; ++i) {
        QAudioUploadData f;
        f.codecType = 1;
        f.bitrate = 32000;
        f.length = 8;
        f.data = AVUtils::allocBuffer(8);
        std::memset(f.data, i, 8);
        f.captureStamp = 1000 + 20 * static_cast<uint32_t>(i);
        root.onAudioUploadData(&f);
        if (f.data != nullptr) AVUtils::freeBuffer(f.data);
    }
    keptuplink::now() = 100;
    root.onTaskRun(100);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    keptuplink::keep();
    keptuplink::now() = 0;
    std::srand(1);
    uint8_t kind = data[0];
    const uint8_t* body = data + 1;
    size_t n = size - 1;
    PublishModuleImp root(nullptr);
    AudioPublishModule& audio = *root.audioPublishModule();
    QLiveStartAudioPublish start;
    start.streamName = "fuzz";
    audio.onLiveStartAudioPublish(start);
    audio.startPublishAudioInLive();
    audio.setStreamIndex(kind & 0x10 ? 3 : 0);
    audio.setRsFecParam((1u << 24) | (3u << 16) | (5u << 8) | 30u, 0, 0);
    feed(root, 12);
    switch (kind % 8) {
        case 0: {
            PLiveAudioSAck ack;
            read(ack, body, n);
            ack.streamId = audio.getStreamId();
            root.onLiveVoiceAck(ack);
            break;
        }
        case 1: {
            PLiveAudioSimpSAck ack;
            read(ack, body, n);
            ack.streamIndex = audio.getPublishStreamInfo()->getLiveStream().getStreamIndex();
            root.onLiveVoiceSimpAck(ack);
            break;
        }
        case 2: {
            PLiveStartPublishRes res;
            read(res, body, n);
            res.streamKey = audio.getPublishStreamInfo()->getLiveStream().getStreamKey();
            root.onLiveStartPublishRes(res);
            break;
        }
        case 3: {
            PLiveNotifyPublishStatusRes res;
            read(res, body, n);
            root.onLiveNotifyPublishStatusRes(res);
            break;
        }
        case 4: {
            PLiveMediaConfig cfg;
            read(cfg, body, n);
            root.setMergeLinkMediaParamInLive(cfg);
            break;
        }
        case 5: {
            PCanForwdSpeak res;
            read(res, body, n);
            root.onCanForwardSpeak(res);
            break;
        }
        case 6:
            roundTrip<PLiveStartPublish>(body, n);
            roundTrip<PLiveNotifyPublishStatus>(body, n);
            roundTrip<PSrvMajorRegisterReq>(body, n);
            break;
        default:
            roundTrip<PSidForwardConfig>(body, n);
            roundTrip<PLiveUser2ServerData>(body, n);
            roundTrip<PLiveUserAppMsgData>(body, n);
            break;
    }
    for (uint32_t t = 200; t <= 2600; t += 300) {
        keptuplink::now() = t;
        root.onTaskRun(t);
        root.onTimeout(t / 300, t);
    }
    return 0;
}
