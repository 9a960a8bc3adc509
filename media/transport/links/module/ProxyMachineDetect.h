#pragma once
// Proxy-machine detection. In anchor-system mode the client tells the proxy
// assignment service (PA, reached through the access point's route data)
// every few seconds which proxy it uses and how its media does; when the
// service sends a list of candidate machines, the client tests them one
// after the other over UDP — probe pings rotate over a machine's ports until
// one answers, then numbered pings go to that port for a fixed time — and
// reports each machine's round trips and packet counts back to the service.
// Everything runs on the transport thread.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "media/transport/common/timer/TimerPool.h"
#include "media/transport/common/tools/AverageCalculator.h"
#include "media/transport/config/ConfigHelper.h"
#include "media/transport/links/base/LinkBase.h"
#include "media/transport/links/module/ProxyDetectMsgs.h"

class AvpLink;
class ILinkModuleParent;
class ILinkProtocolHandler;

// The UDP link of the pings and the measurements of the machine under test.
class ProxyMachineDetectLink : public ILinkHandler, public IProtocolHandler {
public:
    explicit ProxyMachineDetectLink(ILinkProtocolHandler* handler);
    ~ProxyMachineDetectLink() override;
    ProxyMachineDetectLink(const ProxyMachineDetectLink&) = delete;
    ProxyMachineDetectLink& operator=(const ProxyMachineDetectLink&) = delete;

    void startDetect(const protocol::media::ProxyMachineDetectInfo& machine);
    void sendDetectPing(uint32_t payloadSize, uint32_t now);
    void getDetectResult(protocol::media::ProxyMachineDetectInfo& out) const;
    bool hasPingRes() const { return m_hasPingRes; }
    uint32_t getLastDetectServerTime() const { return m_lastDetectServerTime; }
    void setIntervalDetectPkgCount(uint32_t count);
    uint32_t getIntervalDetectPkgCount() const { return m_intervalDetectPkgCount; }
    // The fixed port, or else the next one by rotation; 0 for no ports.
    uint16_t getPort();
    uint16_t nextPort();
    // A probe answer naming one of the machine's ports fixes that port.
    void checkPingRes(uint16_t port);
    void reset();
    uint32_t connId() const { return m_udpLink->getConnId(); }

    // ILinkHandler
    void onChannelClosed(ILinkBase* link) override;
    void onChannelConnected(ILinkBase* link) override;
    void onChannelPing(ILinkBase* link) override;
    void onOpenTcpChannel(ILinkBase* link, uint32_t errorCode) override;
    void onThreeShakeHands(ILinkBase* link) override;
    bool findFailPort(uint16_t port) override;
    void addFailPort(uint16_t port) override;
    // IProtocolHandler
    void handle(const char* data, uint32_t length, uint32_t recvTime, ILinkBase* link, uint32_t now) override;

private:
    void onDetectPingRes(const mediaSox::Unpack& up, uint32_t resCode);

    std::unique_ptr<UdpLink> m_udpLink;
    bool m_hasPingRes = false;
    uint16_t m_curPort = 0;
    uint32_t m_pingSeq = 0;
    uint32_t m_intervalDetectPkgCount = 0;
    uint32_t m_lastDetectServerTime = 0;
    AverageCalculator m_rttCalculator{100};
    protocol::media::ProxyMachineDetectInfo m_result;
};

// The detection module of the link module: synchronisation with the PA
// service, the detect list and its timer, the result reports.
class ProxyMachineDetectModule {
public:
    explicit ProxyMachineDetectModule(ILinkModuleParent* parent);
    ~ProxyMachineDetectModule();
    ProxyMachineDetectModule(const ProxyMachineDetectModule&) = delete;
    ProxyMachineDetectModule& operator=(const ProxyMachineDetectModule&) = delete;

    // The link module's one-second tick; count is seconds since the start.
    void onTimeout(uint32_t count, uint32_t now);
    void onGlobalConfigChange(const ConfigChangeMap& changes);
    // One message of the PA service, unwrapped from the route data.
    void onApRouteDataResFromPaSrv(const mediaSox::Unpack& up, uint32_t uri, uint32_t resCode, ILinkBase* link);

    void syncCurAvpInfo2PA();
    void onRecvDetectList(const protocol::media::PLiveStartDetect& list);
    void checkFinish(uint32_t now);
    void sendDetectResultList();
    void getUserAvpMediaQos(std::map<uint32_t, uint32_t>& out);
    void checkLiveDetectParams();
    void checkDetect(uint32_t now);
    void checkPing(uint32_t now);
    const protocol::media::ProxyMachineDetectInfo* getCurrentDetectProxy() const;
    void reset();

private:
    void onTimer();
    AvpLink* avpLink() const;

    ILinkModuleParent* m_parent;
    bool m_detectEnabled = false;
    uint32_t m_hashId = 0;
    uint32_t m_seqNum = 0;
    uint32_t m_cycleNum = 1;
    uint32_t m_listFlag = 0;
    uint32_t m_payloadSize = 0;
    uint32_t m_curIndex = 0;
    uint32_t m_pingInterval = 0;
    uint32_t m_detectInterval = 0;
    uint32_t m_lastFinishTime = 0;
    uint32_t m_listRecvTime = 0;
    uint64_t m_paId = 0;
    uint32_t m_syncInterval = 0;
    bool m_configEnabled = false;
    std::unique_ptr<ProxyMachineDetectLink> m_link;
    TimerHandler<ProxyMachineDetectModule> m_timer;
    std::vector<protocol::media::ProxyMachineDetectInfo> m_detectList;
};
