#pragma once

#include <cstdint>

#include "media/transport/common/protocol/ApProtocolMsgs.h"
#include "media/transport/common/protocol/Unpack.h"
#include "media/transport/common/tools/AverageCalculator.h"
#include "media/transport/links/module/ILinkModuleParent.h"

class ILinkBase;

// The subscribe manager reached through the access point's route data:
// pinged every 3 s once a route answer arrived in a media room, declared
// lost after 15 s without an answer.
class SmLinkModule {
public:
    static constexpr uint32_t kPingTimeout = 15000;

    explicit SmLinkModule(ILinkModuleParent* parent);
    ~SmLinkModule() = default;

    void onTimeout(uint32_t count, uint32_t now);
    void sendSmServerPing(uint32_t count, uint32_t now);
    void checkPingTimeOut(uint32_t now);
    void printSmLinkQualityStatics(uint32_t now);
    void onApRouteDataRes(mediaSox::Unpack& up, uint32_t resCode, ILinkBase* link);
    void onLiveMediaApSmServerPingRes(const mediaSox::Unpack& up, uint32_t resCode, ILinkBase* link);
    void resetAll();
    void resetStateStatics();

    void setHasSmServerRes(bool on);
    bool isHasSmServerRes() const { return m_hasSmServerRes; }
    void setSmRecvFastVideoProxy(bool on);
    bool isSmRecvFastVideoProxy() const { return m_smRecvFastVideoProxy; }
    void setUseSmFastShowVideoProxy(bool on);
    bool isUseSmFastShowVideoProxy() const { return m_useSmFastShowVideoProxy; }
    uint64_t getSmServerId() const { return m_smServerId; }
    void setSmServerId(uint64_t id) { m_smServerId = id; }
    bool isSmLinkReady();
    bool isEnableSubscribeToSm() { return isSmLinkReady(); }
    void setFastShowVideoProxyInfo(const protocol::media::PLiveGetAccessProxyRes& info);
    const protocol::media::PLiveGetAccessProxyRes& fastShowVideoProxyInfo() const { return m_fastShowVideoProxyInfo; }
    uint32_t timeouts() const { return m_disconnCount; }
    uint32_t averageRtt() const { return m_rtt.getAverage(0); }

private:
    void raiseTimeout();

    ILinkModuleParent* m_parent;
    AverageCalculator m_rtt{20};
    bool m_hasSmServerRes = false;
    bool m_smRecvFastVideoProxy = false;
    bool m_useSmFastShowVideoProxy = false;
    uint32_t m_staticsStamp = 0;
    uint32_t m_disconnCount = 0;
    uint32_t m_lastPingStamp = 0;
    uint32_t m_lastResStamp = 0;
    uint64_t m_smServerId = 0;
    uint16_t m_apPort = 0;
    uint32_t m_apIp = 0;
    protocol::media::PLiveGetAccessProxyRes m_fastShowVideoProxyInfo;
};
