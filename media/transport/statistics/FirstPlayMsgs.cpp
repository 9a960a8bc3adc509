#include "media/transport/statistics/FirstPlayMsgs.h"

using mediaSox::Pack;
using mediaSox::Unpack;

namespace protocol::media {

void TcpPortStatus::marshal(Pack& p) const { p << status << error; }
void TcpPortStatus::unmarshal(const Unpack& up) { up >> status >> error; }

void TargetPortStatus::marshal(Pack& p) const { p << tcpPortStatus << udpPorts; }
void TargetPortStatus::unmarshal(const Unpack& up) { up >> tcpPortStatus >> udpPorts; }

void PFirstAudioPlayStatics::marshal(Pack& p) const {
    p << uid << sid << subSid << rsn << comStatics << proxyStatus << linkStatics;
}
void PFirstAudioPlayStatics::unmarshal(const Unpack& up) {
    up >> uid >> sid >> subSid >> rsn >> comStatics >> proxyStatus >> linkStatics;
}

void PAppFirstVideoPlayStatics::marshal(Pack& p) const {
    PFirstAudioPlayStatics::marshal(p);
    p << appId << videoStatics;
}
void PAppFirstVideoPlayStatics::unmarshal(const Unpack& up) {
    PFirstAudioPlayStatics::unmarshal(up);
    up >> appId >> videoStatics;
}

}  // namespace protocol::media
