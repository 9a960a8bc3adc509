// Reads arbitrary bytes as the body of one audio statistics message,
// first-play record, video quality report, link-statistics message or P2P
// statistics package; the
// first byte picks the class. Reading must stay in
// bounds, and a record read without error must come out of a write and a
// second read the same (the versioned 15-minute record may leave the fields
// its version does not carry unread).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/transport/common/protocol/VideoQualityMsgs.h"
#include "media/transport/statistics/AudioStatMsgs.h"
#include "media/transport/statistics/FirstPlayMsgs.h"
#include "media/transport/statistics/P2PStaticsImp.h"

using namespace protocol::media;

namespace {

using Factory = std::unique_ptr<mediaSox::Marshallable> (*)();
template <class T>
std::unique_ptr<mediaSox::Marshallable> make() {
    return std::make_unique<T>();
}

const Factory kFactories[] = {
    make<PLiveDownLinkStatus>,
    make<PLiveAudioPkgStatReq>,
    make<PLiveAudioUserStaticInfo>,
    make<PLiveAudioUserDownLinkStaticInfo>,
    make<PLiveAudioDownLinkInfoRes>,
    make<PLiveAudioP2PRtt>,
    make<ContLossStatics>,
    make<FramePlayStatics>,
    make<PAudioDownloadStatics>,
    make<PAudioUploadStatics>,
    make<PAudio15MinPlayStatics>,
    make<PAudioStatPer15M>,
    make<TcpPortStatus>,
    make<TargetPortStatus>,
    make<PFirstAudioPlayStatics>,
    make<PAppFirstVideoPlayStatics>,
    make<PLiveQualityStatistics>,
    make<PLiveVideoQualityStatistics>,
    make<PLiveLinkStatULSpeakerSendCnt>,
    make<PLiveLinkStatULSendCnt>,
    make<PLiveLinkStatDLAvpSendCntReq>,
    make<PLiveStreamReceiverStatistics>,
    make<PLiveLinkStatLinkDLInfoRes>,
    make<PLiveP2PStaticsPkg>,
};
constexpr size_t kCount = sizeof(kFactories) / sizeof(kFactories[0]);
constexpr size_t kVersioned = 10;  // PAudio15MinPlayStatics

std::string write(const mediaSox::Marshallable& m) {
    mediaSox::Buffer buf;
    mediaSox::Pack p(buf);
    m.marshal(p);
    if (p.hasError()) __builtin_trap();
    return buf.size() == 0 ? std::string() : std::string(buf.data(), buf.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t which = data[0] % kCount;
    Factory factory = kFactories[which];
    // An exact-size heap copy lets the address sanitizer see any over-read.
    std::vector<char> body(data + 1, data + size);
    mediaSox::Unpack up(body.data(), body.size());
    auto first = factory();
    first->unmarshal(up);
    if (up.size() > body.size()) __builtin_trap();
    if (up.hasError()) return 0;

    std::string once = write(*first);
    std::vector<char> copy(once.begin(), once.end());
    mediaSox::Unpack again(copy.data(), copy.size());
    auto second = factory();
    second->unmarshal(again);
    if (again.hasError() || (which != kVersioned && !again.empty())) __builtin_trap();
    if (write(*second) != once) __builtin_trap();
    return 0;
}
