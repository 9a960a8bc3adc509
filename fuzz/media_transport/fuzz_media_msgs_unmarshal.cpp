// Reads arbitrary bytes as the body of one media message; the first byte
// picks the message class. Reading must stay in bounds, and a message read
// without error must come out of a write and a second read the same.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "media/transport/common/protocol/AnchorMsgs.h"
#include "media/transport/common/protocol/ApProtocolMsgs.h"
#include "media/transport/common/protocol/AudioStreamMsgs.h"
#include "media/transport/common/protocol/AvpControlMsgs.h"
#include "media/transport/common/protocol/LinkStatMsgs.h"
#include "media/transport/common/protocol/StreamLineMsgs.h"
#include "media/transport/common/protocol/StreamStatusMsgs.h"
#include "media/transport/common/protocol/VideoStreamMsgs.h"

using namespace protocol::media;

namespace {

using Factory = std::unique_ptr<mediaSox::Marshallable> (*)();
template <class T>
std::unique_ptr<mediaSox::Marshallable> make() {
    return std::make_unique<T>();
}

const Factory kFactories[] = {
    make<LineInfo>,
    make<StreamLineInfos>,
    make<PApRouteDataRes>,
    make<PIAmSpeaking>,
    make<PIAmSpeaking2>,
    make<PIAmSpeaking3>,
    make<PIAmSpeaking4>,
    make<PLiveSlaveProxyInfo>,
    make<PLiveZQLineAVPInfo>,
    make<PLiveCDNStreamUrlInfo>,
    make<PLiveAccessProxyInfo>,
    make<PLiveGetAvpProxyListRes>,
    make<PLiveGetAccessProxyRes>,
    make<PSCI_RouteResponse>,
    make<StrUidTransRsp>,
    make<PStreamInfo>,
    make<StreamLineInfo>,
    make<StreamLevelInfo>,
    make<StreamLineBasicInfo>,
    make<PLiveGetStreamLineInfoRes>,
    make<PLiveStreamLineInfoNotify>,
    make<PLiveSubscribeRes>,
    make<PLiveSmSubscribeRes>,
    make<PLiveStopStream>,
    make<PLiveBroadcastAudio>,
    make<PLiveVideoSyncSpeakerTime>,
    make<PLiveMediaConfig>,
    make<PLiveNotifyStreamStatus>,
    make<PLiveFetchAllStreamRes>,
    make<PLiveNotifyAllStream>,
    make<AnchorStreamInfo>,
    make<PLiveGetAccessUrlRes>,
    make<PLiveAnchorStartLiveRes>,
    make<PLiveAnchorStopLiveRes>,
    make<PLiveQueryChannelStreamsRes>,
    make<PCanForwdSpeak>,
    make<PSpeakerStreamConfigRes>,
    make<PLiveLoginAvpProxyRes>,
    make<PLiveVideoProxyTestRes>,
    make<PLiveAvpPingRes>,
    make<PLiveStartPublishRes>,
    make<PLiveNotifyPublishStatusRes>,
    make<PLiveNotifyFullPathBandWidth>,
    make<PLiveForceConnectAvpProxy>,
    make<PLiveAudioStop>,
    make<PLiveCanSpeak>,
    make<PLiveLoginAndSubscribeTogetherRes>,
    make<PLiveSdkAuthResNotify>,
    make<PLiveBizAuthResNotify>,
    make<PLiveUserOnlineNotify>,
    make<PLiveNotifyAVPDlBweStatusRes>,
    make<PLiveUserMsgData>,
    make<PLiveUserAppMsgData>,
    make<PLiveUserBroadCastData>,
    make<PLiveAudioStreamDataDown>,
    make<PLiveAudioSimpStreamDataDown>,
    make<PLiveAudioPacketSet>,
    make<PLiveAudioSimpPacketSet>,
    make<PLiveAudioRSFecData>,
    make<PLiveAudioSimpRSFecData>,
    make<PLiveAudioSAck>,
    make<PLiveAudioSimpSAck>,
    make<PLiveVideoStreamDataDown>,
    make<PLiveVideoFastAccess>,
    make<PLiveVideoSimpStreamDataDown>,
    make<PLiveVideoSimpFastAccess>,
    make<PStreamData3>,
    make<PLiveVideoStreamDataAck>,
    make<PLiveVideoSimpStreamDataUpAck>,
    make<PLiveVideoSimpRSFECDataAck>,
    make<PLiveResendStreamDataFailAck>,
    make<PLiveSimpResendStreamDataFailAck>,
    make<PLiveVideoBroadcast>,
    make<PLiveVideoBroadcast2>,
    make<PLiveAudioP2PPing>,
    make<PLiveP2PVideoPing>,
    make<PLiveAudioServerStaticInfo>,
    make<PLiveAudioServerPkgStatRes>,
    make<PLiveAudioDownLinkInfoRequest>,
    make<PLiveLinkStatLinkReq>,
    make<PLiveLinkStatDLAvpSendCntRes>,
    make<PLiveLinkStatLinkULInfoRes>,
    make<PLiveLinkStatULSpeakerSendCntRes>,
};
constexpr size_t kCount = sizeof(kFactories) / sizeof(kFactories[0]);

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
    Factory factory = kFactories[data[0] % kCount];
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
    if (again.hasError() || !again.empty()) __builtin_trap();
    if (write(*second) != once) __builtin_trap();
    return 0;
}
