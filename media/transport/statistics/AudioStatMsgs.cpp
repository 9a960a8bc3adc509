#include "media/transport/statistics/AudioStatMsgs.h"

#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/common/protocol/MsgFieldHelpers.h"
#include "media/transport/common/protocol/ProtocolPrinter.h"
#include "media/transport/common/type/StrStream.h"

using mediaSox::Pack;
using mediaSox::Unpack;
using protocol::media::detail::readTail;

namespace protocol::media {

void PLiveDownLinkStatus::marshal(Pack& p) const { p << appid << uid << rtt << downlinkLoss; }
void PLiveDownLinkStatus::unmarshal(const Unpack& up) { up >> appid >> uid >> rtt >> downlinkLoss; }

void PLiveAudioPkgStatReq::marshal(Pack& p) const { p << reserved << uid << uplink << upvoice << appid; }
void PLiveAudioPkgStatReq::unmarshal(const Unpack& up) { up >> reserved >> uid >> uplink >> upvoice >> appid; }

void PLiveAudioUserStaticInfo::marshal(Pack& p) const {
    p << uid << voicePlay << voiceLoss << voiceSend << packetSend << framePlay << frameLoss << frameDiscard << isVideo
      << jitterAverage << reserved << fecSentNum << fecRecvNum << fecRecovered << fecFailNum << appid << extInfo;
}
void PLiveAudioUserStaticInfo::unmarshal(const Unpack& up) {
    up >> uid >> voicePlay >> voiceLoss >> voiceSend >> packetSend >> framePlay >> frameLoss >> frameDiscard >>
        isVideo >> jitterAverage >> reserved >> fecSentNum >> fecRecvNum >> fecRecovered >> fecFailNum >> appid >>
        extInfo;
}

void PLiveAudioUserDownLinkStaticInfo::marshal(Pack& p) const { p << uid << srvsentcnt << recvcnt << reserved; }
void PLiveAudioUserDownLinkStaticInfo::unmarshal(const Unpack& up) { up >> uid >> srvsentcnt >> recvcnt >> reserved; }

void PLiveAudioDownLinkInfoRes::marshal(Pack& p) const { p << uid << srvsentcnt << recvcnt << appid; }
void PLiveAudioDownLinkInfoRes::unmarshal(const Unpack& up) { up >> uid >> srvsentcnt >> recvcnt >> appid; }

void PLiveAudioP2PRtt::marshal(Pack& p) const { p << appid << uid << measures; }
void PLiveAudioP2PRtt::unmarshal(const Unpack& up) { up >> appid >> uid >> measures; }

void ContLossStatics::marshal(Pack& p) const { p << contLoss; }
void ContLossStatics::unmarshal(const Unpack& up) { up >> contLoss; }

void FramePlayStatics::marshal(Pack& p) const { p << framePlay << frameLoss << frameDiscard << dnlinkSnd << dnlinkRcv; }
void FramePlayStatics::unmarshal(const Unpack& up) {
    up >> framePlay >> frameLoss >> frameDiscard >> dnlinkSnd >> dnlinkRcv;
}

void PAudioDownloadStatics::marshal(Pack& p) const {
    p << uid << sid << subsid << reportIndex << statics << speakerStatics << phoneInfo;
}
void PAudioDownloadStatics::unmarshal(const Unpack& up) {
    up >> uid >> sid >> subsid >> reportIndex >> statics >> speakerStatics;
    readTail(up, phoneInfo);
}

void PAudioUploadStatics::marshal(Pack& p) const { p << uid << sid << subsid << reportIndex << statics << phoneInfo; }
void PAudioUploadStatics::unmarshal(const Unpack& up) {
    up >> uid >> sid >> subsid >> reportIndex >> statics;
    readTail(up, phoneInfo);
}

void PAudio15MinPlayStatics::marshal(Pack& p) const {
    p << uid << sid << userisp << version << isvideo << contLossList << valueList << framePlayList << mastermpip
      << userip << voicetype << extInfo << valueList2 << usermediaip << usermediaisp;
}
void PAudio15MinPlayStatics::unmarshal(const Unpack& up) {
    up >> uid >> sid >> userisp >> version >> isvideo >> contLossList >> valueList;
    if (version == 0) return;
    up >> framePlayList >> mastermpip >> userip;
    if (version == 1) return;
    up >> voicetype;
    if (version == 2) return;
    up >> extInfo;
    if (version == 3) return;
    up >> valueList2 >> usermediaip >> usermediaisp;
}

void PAudioStatPer15M::marshal(Pack& p) const {
    p << uid << sid << version << values << values2 << statics << groupStatics;
}
void PAudioStatPer15M::unmarshal(const Unpack& up) {
    up >> uid >> sid >> version >> values >> values2;
    readTail(up, statics);
    readTail(up, groupStatics);
}

namespace {

void downLinkInfoResToString(const mediaSox::Marshallable& msg, StrStream& ss) {
    const auto& m = static_cast<const PLiveAudioDownLinkInfoRes&>(msg);
    ss << "PLiveAudioDownLinkInfoRes: uid " << m.uid << " appid " << m.appid << " linkSendNum " << m.srvsentcnt
       << " linkRecvNum " << m.recvcnt;
}

}  // namespace

void registerAudioStatPrintForms() {
    ProtocolPrinter::registerForm(mediaUri::PLiveAudioDownLinkInfoRes, &downLinkInfoResToString);
}

}  // namespace protocol::media
