// Any bytes must be read without crashing or leaking: as a received video
// packet record assembled into frames of one stream, and as each message the
// video downlink writes (which the media peer reads back).
#include <cstddef>
#include <cstdint>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/utils/FrameUtils.h"
#include "media/transport/common/protocol/PStreamData2.h"
#include "media/transport/downlink/video/VideoDownlinkMsgs.h"
#include "media/transport/downlink/video/VideoPacketProcessor.h"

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

// Cuts the bytes into packed records and feeds them to one stream's
// assembler.
void assemble(const uint8_t* data, size_t size) {
    static bool made = (FrameUtils::create(), true);
    (void)made;
    VideoPacketProcessor proc(1, 2);
    mediaSox::Unpack up(data, size);
    for (int i = 0; i < 64 && !up.empty(); ++i) {
        protocol::media::PStreamData2 p;
        p.unmarshal(up);
        if (up.hasError()) break;
        AVframe frame;
        uint32_t count = 0;
        if (proc.processVideoPacket(&p, frame, 0, count)) FrameUtils::instance()->releaseAVframe(frame);
        proc.getLowerBoundPacketSeq(p.frameIndex);
        proc.getPacketNum(p.frameIndex);
    }
    proc.deleteTimeoutInfo(up.empty() ? 0 : 0xFFFFFFFFu);
}
}  // namespace

// The transport logs what it refuses and resets line by line; no finding
// needs those lines, and to stderr they were hundreds of megabytes a run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Logger::m_instance.setLoggerCallback(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t* body = data + 1;
    size_t n = size - 1;
    using namespace protocol::media;
    switch (data[0] % 11) {
        case 0:
            assemble(body, n);
            break;
        case 1:
            roundTrip<PLiveVideoStreamDataDownAck>(body, n);
            break;
        case 2:
            roundTrip<PLiveVideoSimpStreamDataDownAck>(body, n);
            break;
        case 3:
            roundTrip<PLiveNotifyAVPDlBweStatus>(body, n);
            break;
        case 4:
            roundTrip<PLiveReSendStreamDataExtend>(body, n);
            break;
        case 5:
            roundTrip<PLiveSimpReSendStreamData>(body, n);
            break;
        case 6:
            roundTrip<PLiveReSendFastAcceesStreamData>(body, n);
            break;
        case 8:
            roundTrip<PLiveVideoFastAccessAck>(body, n);
            break;
        case 9:
            roundTrip<PLiveVideoSimpFastAccessAck>(body, n);
            break;
        case 10:
            roundTrip<PLivePullStreamData>(body, n);
            break;
        default:
            roundTrip<PStreamData2>(body, n);
            break;
    }
    return 0;
}
