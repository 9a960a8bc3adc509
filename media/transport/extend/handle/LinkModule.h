#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "media/transport/common/protocol/AvpControlMsgs.h"
#include "media/transport/common/protocol/Marshallable.h"
#include "media/transport/common/protocol/Unpack.h"
#include "media/transport/config/ConfigHelper.h"
#include "media/transport/config/VideoConfigPeers.h"
#include "media/transport/extend/handle/LinkStatus.h"
#include "media/transport/extend/handle/ModuleInstance.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

class ILinkBase;
class LinkBaseStatics;
struct NetAddr;
namespace protocol::media {
struct PLiveStreamConfig;
}

// Where the links deliver what they receive (the transport engine).
class ILinkProtocolHandler {
public:
    virtual ~ILinkProtocolHandler() = default;
    virtual void onApProtocol(uint32_t uri, mediaSox::Unpack& body, uint32_t resCode, ILinkBase* link) = 0;
    virtual void onAvpProtocol(uint32_t uri, mediaSox::Unpack& body, uint32_t resCode, ILinkBase* link) = 0;
    // Takes the event over.
    virtual void onLinkStatusChange(ILinkStatus* status) = 0;
    virtual void onFlvStreamData(const uint64_t& streamId, const char* data, uint32_t len) = 0;
    virtual void wakeUpTransThread() = 0;
    virtual void onDuplicatedUid(uint32_t result) = 0;
};

// What the links ask about subscriptions and publishing.
class ILinkSubscribeInfoDelegate {
public:
    virtual ~ILinkSubscribeInfoDelegate() = default;
    virtual bool isSubscribed() { return false; }
    virtual bool isPublishingVideo() { return false; }
    virtual void queryChannelStreams(const std::string& channel, uint64_t appId, uint64_t uid) {}
    virtual bool isDefault() { return false; }
    virtual void setAvpLinkConnected(bool connected) {}
    // The streams to ask proxies for, and the streams and groups a
    // login-and-subscribe carries.
    virtual void assambleProxyFetchStreamsInfo(std::map<std::string, protocol::media::PLiveStreamConfig>& out) {}
    virtual void assambleStreamInfos(std::map<std::string, std::map<uint32_t, uint32_t>>& out) {}
    virtual void assambleGroupInfos(std::map<std::string, std::map<uint32_t, uint32_t>>& out) {}
};

// The engine's subscribe-info delegate: answers from the play and publish
// modules of the running engine.
class LinkSubscribeInfoDelegateImp : public ILinkSubscribeInfoDelegate {
public:
    void assambleProxyFetchStreamsInfo(std::map<std::string, protocol::media::PLiveStreamConfig>& out) override;
    void assambleStreamInfos(std::map<std::string, std::map<uint32_t, uint32_t>>& out) override;
    void assambleGroupInfos(std::map<std::string, std::map<uint32_t, uint32_t>>& out) override;
    void queryChannelStreams(const std::string& channel, uint64_t appId, uint64_t uid) override;
    bool isPublishingVideo() override;
    void setAvpLinkConnected(bool connected) override;
};

// General statistics of the audio/video proxy links: what the statistics
// read about the proxy connection in use. Addresses are IPv4 in network
// order, ports in host order, round trips in ms.
class AvpLinkStaticsGeneral {
public:
    virtual ~AvpLinkStaticsGeneral() = default;
    virtual uint32_t getPingRtt() const { return 0; }
    virtual uint32_t getLatestPingRtt(uint32_t now) { return getPingRtt(); }
    // The server address of one channel (0 TCP, 1 UDP).
    virtual uint32_t getLinkIp(uint32_t channel) { return 0; }
    virtual uint16_t getLinkPort(uint32_t channel) { return 0; }
    virtual uint32_t getWanIp() const { return 0; }
    virtual uint32_t getWanIsp() const { return 0; }
    virtual uint32_t getWanArea() const { return 0; }
    virtual uint32_t getLastRtt() const { return 0; }
    virtual uint32_t getLastTcpRtt() const { return 0; }
    virtual uint32_t getLastUdpRtt() const { return 0; }
    virtual uint32_t getMaxRtt() const { return 0; }
    virtual uint32_t getLocalIp() const { return 0; }
    virtual uint32_t getMpIsp() const { return 0; }
    virtual uint32_t getMpArea() const { return 0; }
    // The proxy's TCP address in the high 32 bits, its port in the low ones.
    virtual uint64_t getProxyId() const { return 0; }
    virtual uint32_t getOriUserArea() const { return 0; }
    virtual uint32_t getProxyTcpIp() const { return 0; }
    virtual uint16_t getProxyTcpPort() const { return 0; }
    virtual uint16_t getProxyUdpPort() const { return 0; }
    virtual bool isUdpRecvTimeout() const { return false; }
    virtual bool isUdpCloseRecently(uint32_t now) const { return false; }
    virtual bool isNoProxyAddr() const { return true; }
    // The proxy address in use; null without a link.
    virtual NetAddr* getCurAddr() { return nullptr; }
};

// The links layer. Every operation has a do-nothing body: the real link
// module derives from this class; until then the engine runs with this one.
class LinkModule : public ModuleInstance<LinkModule>,
                   public IVideoConfigChangeHandler,
                   public IGlobalConfigChangeHandler,
                   public IVideoConfigLink {
public:
    using Factory = LinkModule* (*)(ILinkProtocolHandler*);
    static void setFactory(Factory f) { s_factory = f; }
    // The process's link module is also the proxy link the video
    // configuration reads.
    static void setInstance(LinkModule* m) {
        ModuleInstance<LinkModule>::setInstance(m);
        VideoConfigPeers::setLink(m);
    }
    // Makes the instance (the installed factory's, or this base) once.
    static void create(ILinkProtocolHandler* handler) {
        if (instance() != nullptr) return;
        setInstance(s_factory != nullptr ? s_factory(handler) : new LinkModule(handler));
    }
    static void release() {
        LinkModule* m = instance();
        setInstance(nullptr);
        delete m;
    }

    explicit LinkModule(ILinkProtocolHandler* handler = nullptr) : m_handler(handler) {}
    ~LinkModule() override = default;

    // Driven by the engine.
    virtual void setLinkDelegate(ILinkSubscribeInfoDelegate* delegate) {}
    virtual void startApLink() {}
    virtual void stopApLink() {}
    virtual bool isApLinkReady() { return false; }
    virtual void onTransRun(uint32_t now) {}
    virtual void onTransStop() {}
    virtual bool isTransAbleToSleep() { return true; }
    virtual void onTimeout(uint32_t count, uint32_t now) {}

    // Requests and status changes.
    virtual void onJoinMedia() {}
    virtual void onLeaveMedia() {}
    virtual void switchArea(uint32_t area) {}
    bool isAvpLinkReady(uint32_t channel) override { return false; }  // 0 TCP, 1 UDP
    // The proxy takes video messages in their compact form, naming the
    // stream by its index (said in its login answer).
    virtual bool getAvpVideoStreamIndexSupport() { return false; }
    // The proxy link logged in again (after a reconnect or a proxy switch)
    // and the downlink has not resubscribed since; the switch flag tells a
    // change of proxy. The downlink clears both once it resubscribed.
    virtual bool isAvpRelogin() { return false; }
    virtual bool isAvpProxySwitch() { return false; }
    virtual void setAvpRelogin(bool) {}
    virtual void setAvpProxySwitch(bool) {}
    // Adds the proxy link's keys to a report map (the area codes under 917
    // and 920 among them).
    virtual void assembleAvpExtMap(bool withLinkCounters, std::map<uint32_t, uint32_t>& ext) {}
    // The user location code of the proxy link.
    virtual uint32_t getUserLoc() { return 0; }
    // The proxy link's UDP channel closed within the last 20 s.
    virtual bool isAvpLinkUdpCloseRecently(uint32_t now) { return false; }
    virtual void startAvpLinkManager() {}
    virtual void stopAvpLinkManager() {}
    // Starts the proxy link when the room is joined and it is not up yet.
    virtual void checkStartAvpLink() {}
    // A message on one channel of the proxy link (0 TCP, 1 UDP); false when
    // it could not be sent.
    virtual bool sendPacket2Avp(uint32_t, const mediaSox::Marshallable&, uint32_t) { return false; }
    virtual void openAvpLink() {}
    virtual void closeAvpLink() {}
    virtual void setAvpToken(const std::string& token, const std::string& extra) {}
    virtual void checkIfNeedToFetchAvpProxyInVipMode() {}
    // The first normal (not fast-access) audio frame of a speaker went to
    // playback: the audio link's fast access is over.
    virtual void onFirstNormalFrameDecoded() {}
    virtual void onNetworkTypeChange(bool flvMode) {}
    virtual void onProxyFetchedUsingHttps(const std::string& url, const std::string& response, uint32_t statusCode,
                                          int32_t errCode) {}
    // Hands one statistics report (a "/c.gif?act=..." path) to the report links.
    virtual void sendMsg2Statvo(const std::string& path) {}
    // One connection per report (true) or one kept-alive connection with heartbeats.
    virtual void changeStatvoConnectionType(bool shortConnection) {}
    // Sends a message to the audio/video proxy; 0 when it was not sent.
    virtual uint32_t sendMsg2Avp(uint32_t uri, const mediaSox::Marshallable& msg, bool udp) { return 0; }
    // Sends route data through the access point to the VG service; a forced
    // message waits for the next login when the access point is down.
    virtual bool sendMsg2Vg(uint32_t uri, const mediaSox::Marshallable& msg, bool force) { return false; }
    // Route data to the other media services behind the access point.
    virtual bool sendMsg2StreamMgr(uint32_t uri, const mediaSox::Marshallable& msg, bool force) { return false; }
    virtual bool sendMsg2Sm(uint32_t uri, const mediaSox::Marshallable& msg, bool force) { return false; }
    virtual bool sendMsg2SmGateWay(uint32_t uri, const mediaSox::Marshallable& msg, bool force) { return false; }
    virtual bool sendMsg2SmRoom(uint32_t uri, const mediaSox::Marshallable& msg, bool force) { return false; }
    virtual bool sendMsg2LiveVg(uint32_t uri, const mediaSox::Marshallable& msg, bool force) { return false; }
    virtual bool sendMsg2P2p(uint32_t uri, const mediaSox::Marshallable& msg, uint64_t serviceId) { return false; }
    virtual bool sendMsg2Nimbo(uint32_t uri, const std::string& payload, const std::string& hashKey) { return false; }
    virtual uint64_t getSmServerId() { return 0; }
    virtual bool isSmLinkReady() { return false; }

    // Protocol messages.
    // False (after logging the discard) for a proxy answer from a link whose
    // send sequence is not that of the last fetch.
    virtual bool isAvpNewestFetchSeq(uint32_t from, uint32_t sendSeq) { return true; }
    virtual void onApRouteDataResFromPa(const mediaSox::Unpack& up, uint32_t uri, uint32_t resCode, ILinkBase* link) {}
    virtual void onLiveMediaApSmServerPingRes(const mediaSox::Unpack& up, uint32_t resCode, ILinkBase* link) {}
    virtual void onLiveMediaPorxyAddr(protocol::media::PLiveGetAvpProxyListRes&) {}
    virtual void onLiveMediaApProxyAddrInfo(protocol::media::PLiveGetAccessProxyRes&) {}
    virtual void onLiveAvpPingRes(protocol::media::PLiveAvpPingRes&, ILinkBase* link) {}
    virtual void onLiveForceConnectProxy(protocol::media::PLiveForceConnectAvpProxy&) {}
    virtual void onLiveLoginAndSubscribeTogetherRes(protocol::media::PLiveLoginAndSubscribeTogetherRes&,
                                                    ILinkBase* link) {}
    virtual void onLiveLoginAVPProxyRes(protocol::media::PLiveLoginAvpProxyRes&, ILinkBase* link) {}
    virtual void onRecvFastAccessPacket(ILinkBase* link) {}
    virtual void onUdpTest(ILinkBase* link, uint32_t rtt) {}
    virtual AvpLinkStaticsGeneral* avpLinkStaticsGeneral() { return nullptr; }
    // The proxy link's counters of one channel (0 TCP, 1 UDP), null without.
    virtual LinkBaseStatics* avpLinkStaticsOf(uint32_t channel) { return nullptr; }
    // A channel of the proxy link (0 TCP, 1 UDP), null without; whether
    // data on it is the link's own (UDP, or TCP while UDP is down); a round
    // trip measured on it.
    virtual ILinkBase* avpLinkBase(uint32_t channel) { return nullptr; }
    virtual bool isValidDataChannel(ILinkBase* link) { return true; }
    virtual void onAvpPingRtt(ILinkBase* link, uint32_t rtt, uint32_t now) {}

protected:
    ILinkProtocolHandler* m_handler;

private:
    static inline Factory s_factory = nullptr;
};

#pragma GCC diagnostic pop
