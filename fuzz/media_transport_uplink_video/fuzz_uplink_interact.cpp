// Any bytes must be read without crashing or leaking. The first byte picks
// what is read: the start or stop request of live interaction (read, then
// written again and read back unchanged), or the gateway's start answer
// handed to an interactor that has an interaction running.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "media/transport/common/protocol/AnchorMsgs.h"
#include "media/transport/common/log/Logger.h"
#include "media/transport/extend/handle/LinkModule.h"
#include "media/transport/info/AppIdInfo.h"
#include "media/transport/info/UserInfo.h"
#include "media/transport/uplink/video/VideoInteractMsgs.h"
#include "media/transport/uplink/video/VideoInteractor.h"

using namespace protocol::media;

namespace {

struct QuietLinks : public LinkModule {
    uint32_t sendMsg2Avp(uint32_t, const mediaSox::Marshallable&, bool) override { return 0; }
    bool sendMsg2LiveVg(uint32_t, const mediaSox::Marshallable&, bool) override { return true; }
};

void setUp() {
    static bool done = false;
    if (done) return;
    done = true;
    UserInfo::create();
    AppIdInfo::create();
    UserInfo::instance()->setUid(7);
    AppIdInfo::instance()->setAppId(3);
    static QuietLinks links;
    LinkModule::setInstance(&links);
}

std::string bytesOf(const mediaSox::Marshallable& m) {
    mediaSox::Buffer buf;
    mediaSox::Pack p(buf);
    m.marshal(p);
    return buf.data() == nullptr ? std::string() : std::string(buf.data(), buf.size());
}

template <class T>
void roundTrip(const uint8_t* data, size_t size) {
    T msg;
    mediaSox::Unpack up(data, size);
    msg.unmarshal(up);
    if (up.hasError()) return;
    std::string again = bytesOf(msg);
    T back;
    mediaSox::Unpack up2(again.data(), again.size());
    back.unmarshal(up2);
    if (up2.hasError() || bytesOf(back) != again) std::abort();
}

}  // namespace

// The transport logs what it refuses and resets line by line; no finding
// needs those lines, and to stderr they were hundreds of megabytes a run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Logger::m_instance.setLoggerCallback(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    setUp();
    const uint8_t* body = data + 1;
    size_t n = size - 1;
    switch (data[0] % 3) {
        case 0:
            roundTrip<PLiveAnchorStartLive>(body, n);
            break;
        case 1:
            roundTrip<PLiveAnchorStopLive>(body, n);
            break;
        default: {
            PLiveAnchorStartLiveRes res;
            mediaSox::Unpack up(body, n);
            res.unmarshal(up);
            VideoInteractor vi(nullptr);
            ChannelUserInfos seat;
            seat.channelId = res.channelId;
            seat.owner = 1;
            vi.startPublishInLive(res.channelId, seat, {{"cam", {{3, 1}}}}, {7});
            vi.setNeedCheckStream(1);
            vi.onLiveStartPublishRes(res);
            vi.onLiveStartPublishRes(res);
            break;
        }
    }
    return 0;
}
