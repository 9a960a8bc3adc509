#pragma once

#include <atomic>

#include <cstdint>
#include <map>
#include <string>

#include "media/transport/extend/handle/LinkModule.h"
#include "media/transport/links/base/LinkBaseDataBuffer.h"
#include "media/transport/links/module/ILinkModuleParent.h"
#include "media/transport/links/module/StatvoLinkModule.h"

class ApLinkModule;
class LinkBaseStatics;
class ProxyMachineDetectModule;
class SmLinkModule;

// Answers every question of the links with nothing until the engine
// installs its own delegate.
class LinkSubscribeInfoDelegateDefault : public ILinkSubscribeInfoDelegate {
public:
    bool isDefault() override { return true; }
};

// The owner of the media transport's links: starts the socket layer and
// the socket-event queue, owns the access-point and subscribe-manager
// link modules, and forwards the transport's calls to them.
class LinkModuleImp : public LinkModule, public ILinkModuleParent, public ILinkBaseDBProtocolHandler {
public:
    // Makes LinkModule::create build this class.
    static void install();
    static LinkModule* make(ILinkProtocolHandler* handler) { return new LinkModuleImp(handler); }

    explicit LinkModuleImp(ILinkProtocolHandler* handler);
    ~LinkModuleImp() override;

    void setLinkDelegate(ILinkSubscribeInfoDelegate* delegate) override;
    void onTransRun(uint32_t now) override;
    void onTransStop() override;
    bool isTransAbleToSleep() override;
    void onTimeout(uint32_t count, uint32_t now) override;
    void onJoinMedia() override;
    void onLeaveMedia() override;
    void switchArea(uint32_t area) override;
    void sendMsg2Statvo(const std::string& path) override { m_statvo->sendMsg2Statvo(path); }
    void changeStatvoConnectionType(bool shortConnection) override { m_statvo->changeConnectionType(shortConnection); }
    StatvoLinkModule* statvoLinkModule() { return m_statvo; }
    void onNetworkTypeChange(bool flvMode) override;
    void startApLink() override;
    void stopApLink() override;
    bool isApLinkReady() override;
    bool sendMsg2Vg(uint32_t uri, const mediaSox::Marshallable& msg, bool force) override;
    bool sendMsg2StreamMgr(uint32_t uri, const mediaSox::Marshallable& msg, bool force) override;
    bool sendMsg2Sm(uint32_t uri, const mediaSox::Marshallable& msg, bool force) override;
    bool sendMsg2SmGateWay(uint32_t uri, const mediaSox::Marshallable& msg, bool force) override;
    bool sendMsg2SmRoom(uint32_t uri, const mediaSox::Marshallable& msg, bool force) override;
    bool sendMsg2LiveVg(uint32_t uri, const mediaSox::Marshallable& msg, bool force) override;
    bool sendMsg2P2p(uint32_t uri, const mediaSox::Marshallable& msg, uint64_t serviceId) override;
    bool sendMsg2Nimbo(uint32_t uri, const std::string& payload, const std::string& hashKey) override;
    uint64_t getSmServerId() override;
    bool isSmLinkReady() override;
    void onLiveMediaApSmServerPingRes(const mediaSox::Unpack& up, uint32_t resCode, ILinkBase* link) override;
    // The proxy assignment service's messages go to the machine detection.
    void onApRouteDataResFromPa(const mediaSox::Unpack& up, uint32_t uri, uint32_t resCode, ILinkBase* link) override;
    void onVideoConfigChange(const ConfigChangeMap& changes) override;
    void onGlobalConfigChange(const ConfigChangeMap& changes) override;
    ProxyMachineDetectModule* proxyMachineDetectModule() { return m_detect; }

    // The audio/video proxy side.
    bool isAvpLinkReady(uint32_t channel) override;
    void startAvpLinkManager() override;
    void stopAvpLinkManager() override;
    void openAvpLink() override;
    void closeAvpLink() override;
    void setAvpToken(const std::string& token, const std::string& extra) override;
    void checkIfNeedToFetchAvpProxyInVipMode() override;
    void onProxyFetchedUsingHttps(const std::string& url, const std::string& response, uint32_t statusCode,
                                  int32_t errCode) override;
    uint32_t sendMsg2Avp(uint32_t uri, const mediaSox::Marshallable& msg, bool udp) override;
    bool isAvpNewestFetchSeq(uint32_t from, uint32_t sendSeq) override;
    void onLiveMediaPorxyAddr(protocol::media::PLiveGetAvpProxyListRes& res) override;
    void onLiveMediaApProxyAddrInfo(protocol::media::PLiveGetAccessProxyRes& res) override;
    void onLiveAvpPingRes(protocol::media::PLiveAvpPingRes& res, ILinkBase* link) override;
    void onLiveForceConnectProxy(protocol::media::PLiveForceConnectAvpProxy& msg) override;
    void onLiveLoginAndSubscribeTogetherRes(protocol::media::PLiveLoginAndSubscribeTogetherRes& res,
                                            ILinkBase* link) override;
    void onLiveLoginAVPProxyRes(protocol::media::PLiveLoginAvpProxyRes& res, ILinkBase* link) override;
    void onRecvFastAccessPacket(ILinkBase* link) override;
    void onUdpTest(ILinkBase* link, uint32_t rtt) override;
    AvpLinkStaticsGeneral* avpLinkStaticsGeneral() override;

    // Further proxy-link operations of this module.
    void checkStartAvpLink();
    bool isAvpLinkUdpCloseRecently(uint32_t now);
    void reconnectAvpWithCurrentIp(bool keep);
    bool sendPacket2Avp(uint32_t uri, const mediaSox::Marshallable& msg, uint32_t channel) override;
    bool isValidDataChannel(ILinkBase* link) override;
    bool isAvpRelogin() override;
    bool isAvpProxySwitch() override;
    void setAvpRelogin(bool on) override;
    void setAvpProxySwitch(bool on) override;
    void assembleAvpExtMap(bool withLinkCounters, std::map<uint32_t, uint32_t>& ext);
    void onAvpPingRtt(ILinkBase* link, uint32_t rtt, uint32_t now) override;
    LinkBaseStatics* avpLinkStaticsOf(uint32_t channel);
    ILinkBase* avpLinkBase(uint32_t channel) override;
    void updateAvpToken();
    uint32_t getUserLoc();
    bool getAvpVideoStreamIndexSupport() override;
    void onRefetchProxyIntervalChanged(uint32_t interval);
    void onFirstNormalFrameDecoded() override;
    void statDownBitrateFromAvp(uint32_t uri, uint32_t bytes);
    // Not used by this client's transport.
    void startFetchFlv(const std::string&) {}
    void stopFetchFlv(const std::string&) {}

    // ILinkModuleParent
    ILinkSubscribeInfoDelegate* subscribeInfoDelegate() override { return m_delegate.load(); }
    ILinkProtocolHandler* protocolHandler() override { return m_handler; }
    ApLinkModule* apLinkModule() override { return m_ap; }
    AvpLinkModule* avpLinkModule() override { return m_avp; }
    SmLinkModule* smLinkModule() override { return m_sm; }

    // ILinkBaseDBProtocolHandler
    void wakeUpTransThread() override;

private:
    // Set by the engine's start on the caller's thread while the transport
    // thread may already read it; the default one stays until the module
    // goes, since a reader may still hold it when it is replaced.
    LinkSubscribeInfoDelegateDefault m_defaultDelegate;
    std::atomic<ILinkSubscribeInfoDelegate*> m_delegate{&m_defaultDelegate};
    ApLinkModule* m_ap = nullptr;
    SmLinkModule* m_sm = nullptr;
    AvpLinkModule* m_avp = nullptr;
    StatvoLinkModule* m_statvo = nullptr;
    ProxyMachineDetectModule* m_detect = nullptr;
};
