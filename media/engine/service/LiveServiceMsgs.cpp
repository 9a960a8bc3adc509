#include "media/engine/service/LiveServiceMsgs.h"

using mediaSox::Pack;
using mediaSox::Unpack;

void PS3ChannelPushMsg::marshal(Pack& p) const {
    p << chanid << appid << timestamp << pushFlag1 << pushFlag2 << userStreams << speakers;
}

void PS3ChannelPushMsg::unmarshal(const Unpack& up) {
    up >> chanid >> appid >> timestamp >> pushFlag1 >> pushFlag2 >> userStreams >> speakers;
}

void PRTMPStreamNotify2Service::marshal(Pack& p) const { p << action << url << taskName << channelId << uid; }

void PRTMPStreamNotify2Service::unmarshal(const Unpack& up) { up >> action >> url >> taskName >> channelId >> uid; }
