// Any bytes must be read without crashing or leaking: as audio stream data
// copied into a packet record and cut into frames, as a voice record, as
// FEC pieces and source packets offered to the FEC receiver, and as the
// NAK and subscription messages.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "media/transport/bridge/BridgeModule.h"
#include "media/transport/common/log/Logger.h"
#include "media/transport/downlink/AudioNakMsgs.h"
#include "media/transport/downlink/AudioPacket.h"
#include "media/transport/downlink/AudioParser.h"
#include "media/transport/downlink/DownlinkSupport.h"
#include "media/transport/downlink/RsFECReceiver.h"
#include "media/transport/records/VoiceChatEx.h"
#include "media/transport/subscribe/SubscribeMsgs.h"
#include "testing/media_engine/TestMediaEngine.h"

namespace {
template <class T>
void roundTrip(const uint8_t* data, size_t size) {
    T msg;
    mediaSox::Unpack up(data, size);
    msg.unmarshal(up);
    mediaSox::Buffer buf;
    mediaSox::Pack p(buf);
    msg.marshal(p);
}

void packetAndFrames(const uint8_t* data, size_t size, bool simple) {
    AudioPacket p;
    mediaSox::Unpack up(data, size);
    bool ok = false;
    if (simple) {
        protocol::media::PLiveAudioSimpStreamDataDown m;
        m.unmarshal(up);
        ok = p.copyLiveAudioSimpStreamData(m, true);
    } else {
        protocol::media::PLiveAudioStreamDataDown m;
        m.unmarshal(up);
        ok = p.copyLiveAudioStreamData(m, true);
    }
    if (!ok) return;
    p.frameDuration = 20;
    std::deque<AVframe> frames;
    AudioParser::Parse(&p, 1, frames);
    for (AVframe& f : frames) downlink::releaseFrame(f);
}

void fec(const uint8_t* data, size_t size) {
    // A fresh receiver for each input, so that a finding replays from its
    // input alone (sequences of pieces are fuzz_media_downlink_audio_intake's).
    RsFECReceiver receiver;
    protocol::media::PRSFecData r;
    mediaSox::Unpack up(data, size);
    r.unmarshal(up);
    std::vector<std::string*> out;
    uint32_t loss = 0;
    receiver.onFecData(out, r, loss, true);
    receiver.onPacket(out, r.uid, r.firstSeq, reinterpret_cast<const char*>(data), static_cast<uint32_t>(size), true);
    for (std::string* s : out) (void)s->size();
}
}  // namespace

// The transport logs what it refuses and resets line by line; no finding
// needs those lines, and to stderr they were hundreds of megabytes a run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Logger::m_instance.setLoggerCallback(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static orvane::testing::TestMediaEngine engine;
    static bool ready = [] {
        BridgeModule::create(nullptr, &engine);
        return true;
    }();
    (void)ready;
    if (size == 0) return 0;
    const uint8_t kind = data[0] % 8;
    ++data;
    --size;
    switch (kind) {
        case 0:
            packetAndFrames(data, size, false);
            break;
        case 1:
            packetAndFrames(data, size, true);
            break;
        case 2:
            roundTrip<protocol::media::VoiceChatEx>(data, size);
            break;
        case 3:
            fec(data, size);
            break;
        case 4:
            roundTrip<protocol::media::PLiveAudioNak>(data, size);
            break;
        case 5:
            roundTrip<protocol::media::PLiveAudioSimpNak>(data, size);
            break;
        case 6:
            roundTrip<protocol::media::PLiveSubscribe>(data, size);
            break;
        default:
            roundTrip<protocol::media::PLiveSmSubscribeReq>(data, size);
            break;
    }
    return 0;
}
