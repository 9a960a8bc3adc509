#pragma once

#include <cstdint>

#include "media/transport/common/protocol/AvpControlMsgs.h"
#include "media/transport/common/protocol/Unpack.h"
#include "media/transport/extend/handle/ModuleInstance.h"

class ILinkBase;

// General statistics of the audio/video proxy links.
class AvpLinkStaticsGeneral {
public:
    virtual ~AvpLinkStaticsGeneral() = default;
    virtual uint32_t getPingRtt() const = 0;
};

// The links layer as the protocol handlers call it.
class LinkModule : public ModuleInstance<LinkModule> {
public:
    virtual ~LinkModule() = default;

    // False (after logging the discard) for a proxy answer from a link whose
    // send sequence is not that of the last fetch.
    virtual bool isAvpNewestFetchSeq(uint32_t from, uint32_t sendSeq) = 0;
    virtual void onApRouteDataResFromPa(const mediaSox::Unpack& up, uint32_t uri, uint32_t resCode, ILinkBase* link) = 0;
    virtual void onLiveMediaApSmServerPingRes(const mediaSox::Unpack& up, uint32_t resCode, ILinkBase* link) = 0;
    virtual void onLiveMediaPorxyAddr(protocol::media::PLiveGetAvpProxyListRes&) = 0;
    virtual void onLiveMediaApProxyAddrInfo(protocol::media::PLiveGetAccessProxyRes&) = 0;
    virtual void onLiveAvpPingRes(protocol::media::PLiveAvpPingRes&, ILinkBase* link) = 0;
    virtual void onLiveForceConnectProxy(protocol::media::PLiveForceConnectAvpProxy&) = 0;
    virtual void onLiveLoginAndSubscribeTogetherRes(protocol::media::PLiveLoginAndSubscribeTogetherRes&,
                                                    ILinkBase* link) = 0;
    virtual void onLiveLoginAVPProxyRes(protocol::media::PLiveLoginAvpProxyRes&, ILinkBase* link) = 0;
    virtual void onRecvFastAccessPacket(ILinkBase* link) = 0;
    virtual void onUdpTest(ILinkBase* link, uint32_t rtt) = 0;
    virtual AvpLinkStaticsGeneral* avpLinkStaticsGeneral() = 0;
};
