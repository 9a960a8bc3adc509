#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "media/transport/common/protocol/ApProtocolMsgs.h"
#include "media/transport/common/protocol/Unpack.h"
#include "media/transport/common/tools/PacketFlowStatistics.h"

class ILinkBase;
class ITransEngineExtend;

// Unwraps the route-data answers of the media access point and hands each
// inner packet to the handler its URI selects. Runs on the transport
// thread only, one packet at a time, and takes no lock.
class ApProtocolHandler {
public:
    using Handler = void (ApProtocolHandler::*)(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);

    explicit ApProtocolHandler(ITransEngineExtend* engine);
    virtual ~ApProtocolHandler();
    ApProtocolHandler(const ApProtocolHandler&) = delete;
    ApProtocolHandler& operator=(const ApProtocolHandler&) = delete;

    void initApRouteDataHandler();
    // Entry point from the transport engine; only route-data answers (589).
    void handleApProtocol(unsigned int uri, mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onApRouteDataRes(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void handleApRouteData(unsigned int uri, mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void addFlowInfo(unsigned int uri, unsigned int bytes, bool udp);
    static bool checkReplyMsg(unsigned int uid, unsigned int appId, const std::string& func);
    void onApRouteDataResFromSmGateWay(mediaSox::Unpack& up, unsigned int resCode, unsigned int, ILinkBase* link);

    // Speakers, proxies and routes.
    void onIAmSpeaking(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onIAmSpeaking2(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onIAmSpeaking3(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onIAmSpeaking4(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveAvpProxyAddr(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onPSCIRouteRes(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveMediaApAvpProxyAddrRes(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveGetAvpProxyListRes(protocol::media::PLiveGetAvpProxyListRes& res, unsigned int from);
    void onLiveMediaApGetAvpProxyListRes(protocol::media::PLiveGetAccessProxyRes& res, unsigned int from);
    bool checkSwitchInnerTransModeInLive(unsigned int proxyType);

    // Streams, configuration and anchors.
    void onLiveMediaApStreamInfoRes(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveMediaApStreamLineNotify(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveMediaApStopStream(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveMediaApBroadcastVoice(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveMediaApSmServerPingRes(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveMediaApSubscribeRes(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveVideoSyncSpeakerTime(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveSetMediaConfig(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveNotifyStreamStatus(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveFetchAllStreamRes(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveNotifyAllStream(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveGetAccessUrlRes(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveQueryChannelStreamsRes(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveAnchorStartLiveRes(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);
    void onLiveAnchorStopLiveRes(mediaSox::Unpack& up, unsigned int resCode, ILinkBase* link);

    size_t routeCount() const { return m_routes.size(); }
    PacketFlowStatistics& flowStatistics() { return m_flow; }

private:
    ITransEngineExtend* m_engine;
    std::map<uint32_t, Handler> m_routes;
    PacketFlowStatistics m_flow;
};
