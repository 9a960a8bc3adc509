#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

#include "media/transport/common/protocol/Marshallable.h"
#include "media/transport/common/protocol/Unpack.h"
#include "media/transport/common/timer/TimerPool.h"
#include "media/transport/links/base/LinkBase.h"
#include "media/transport/links/dns/DnsManager.h"
#include "media/transport/links/module/ILinkModuleParent.h"

// Receivers of access-point pushes; nothing registers them in this client.
class IApBroadcastData {
public:
    virtual ~IApBroadcastData() = default;
    virtual void onApBroadcastData(uint32_t uri, mediaSox::Unpack& body, uint16_t resCode, uint32_t payloadUri) = 0;
};
class IApServiceStatusNotify {
public:
    virtual ~IApServiceStatusNotify() = default;
    virtual void onApServiceStatus(uint32_t serviceType, uint8_t status) = 0;
};

// The access point's host names per area and its ports. The hosts default
// to reserved names; the ports are a setting so that a test access point
// can listen unprivileged.
struct ApLinkSettings {
    std::string testHost = "ap-test.media.invalid";
    std::string preReleaseHost = "ap-pre.media.invalid";
    std::vector<uint16_t> ports{850, 5885, 12888};
    // Timing; tests shorten it.
    uint32_t tickMs = 1000;           // the module's timer
    uint32_t stepTimeoutMs = 1000;    // connect or login before a reopen
    uint32_t stepExtraMs = 2000;      // added on the second try of an address
    uint32_t recvTimeoutMs = 10000;   // silence before a reopen
    uint32_t reportPeriodMs = 20000;  // link-quality report

    static ApLinkSettings current();
    static void set(const ApLinkSettings& settings);
};

// The client's one TCP connection to a media access point: DNS, connect,
// login, pings, time-outs and reconnects, and route data to the media
// services behind it (with a bounded queue for what must wait for a login).
class ApLinkModule : public ILinkHandler, public IDnsResolveCallBack, public IProtocolHandler {
public:
    enum State : int32_t { kIdle = 0, kConnecting = 1, kLoggingIn = 2, kReady = 3, kStopped = 4, kDisconnected = -1 };
    enum RouteType : uint32_t {
        kVg = 1,
        kP2p = 2,
        kStreamMgr = 3,
        kSm = 4,
        kPA = 5,
        kNimbo = 6,
        kSmGateWay = 7,
        kSmRoom = 8,
        kFlvP2p = 9,
        kLiveVg = 10
    };
    static constexpr size_t kMaxPending = 100;

    struct ApPendingMsg {
        uint32_t uri = 0;
        uint32_t payloadUri = 0;
        std::string packet;
    };

    explicit ApLinkModule(ILinkModuleParent* parent);
    ~ApLinkModule() override;

    void startApLink();
    void stopApLink();
    bool isApLinkReady() const { return m_state == kReady; }

    bool sendMsg2Vg(uint32_t uri, const mediaSox::Marshallable& msg, bool force);
    bool sendMsg2StreamMgr(uint32_t uri, const mediaSox::Marshallable& msg, bool force);
    bool sendMsg2Sm(uint32_t uri, const mediaSox::Marshallable& msg, bool force);
    bool sendMsg2Nimbo(uint32_t uri, const std::string& payload, const std::string& hashKey);
    bool sendMsg2SmGateWay(uint32_t uri, const mediaSox::Marshallable& msg, bool force);
    bool sendMsg2PA(uint32_t uri, const mediaSox::Marshallable& msg, bool force);
    bool sendMsg2SmRoom(uint32_t uri, const mediaSox::Marshallable& msg, bool force);
    bool sendMsg2LiveVg(uint32_t uri, const mediaSox::Marshallable& msg, bool force);
    bool sendMsg2P2p(uint32_t uri, const mediaSox::Marshallable& msg, uint64_t serviceId);
    bool sendMsg2FlvP2p(uint32_t uri, const mediaSox::Marshallable& msg, uint64_t allocId);
    uint32_t sendApMsg(uint32_t uri, const mediaSox::Marshallable& msg);

    void onJoinMedia();
    void switchArea(uint32_t area);
    void checkNetWorkChange();
    void closeAndReopen();
    void closeAndReOpen();
    void clearPendingMsgList();

    bool sendBatchJoinGroup(const std::vector<std::string>& groups);
    bool sendBatchLeaveGroup(const std::vector<std::string>& groups);
    void checkWaitJoinGroup();
    void checkWaitLeaveGroup();
    // True when the list is empty or does not hold the address in use.
    bool checkSwitchIp(const std::deque<uint32_t>& ips) const;

    // ILinkHandler
    void onChannelClosed(ILinkBase* link) override;
    void onChannelConnected(ILinkBase* link) override;
    void onChannelPing(ILinkBase* link) override;
    void onOpenTcpChannel(ILinkBase* link, uint32_t errorCode) override;
    void onThreeShakeHands(ILinkBase*) override {}
    bool findFailPort(uint16_t port) override;
    void addFailPort(uint16_t port) override;
    // IProtocolHandler
    void handle(const char* data, uint32_t length, uint32_t recvTime, ILinkBase* link, uint32_t now) override;
    // IDnsResolveCallBack
    void onDnsResolved(const std::string& host, const std::deque<uint32_t>& ips) override;

    // Inspection.
    int32_t state() const { return m_state; }
    const std::string& host() const { return m_host; }
    uint32_t currentIp() const { return m_currentIp; }
    size_t pendingCount() const { return m_pending.size(); }
    uint32_t loginResult() const { return m_loginResult; }
    TcpLink* link() { return m_link; }
    uint32_t droppedCount() const { return m_dropCount; }
    // The last quality report's figures.
    const std::map<uint32_t, uint32_t>& lastReport() const { return m_lastReport; }

private:
    using Handler = void (ApLinkModule::*)(mediaSox::Unpack&, uint16_t, ILinkBase*);

    void onTimeout();
    void openApLink();
    void connect();
    void open();
    void loginAp();
    void sendApPing();
    void switchIp();
    void checkFirstReconnectAp(uint32_t now);
    void checkRecvTimeout(uint32_t now);
    void checkConnectStatus(uint32_t now);
    void updateApLinkState(int32_t state);
    void addApDnsResolved();
    void addHandlersForApProtocol();
    void removeHandlersForApProtocol();
    bool sendRouteMsg(uint32_t type, uint32_t uri, const std::string& payload, bool force, bool canWait, uint16_t flags,
                      const std::string& hashKey, uint64_t extra);
    void addPendingMsg(uint32_t uri, const std::string& packet, uint32_t payloadUri);
    void sendPendingMsg();
    void statSendFlow(uint32_t bytes) { m_cycleSendBytes += bytes; }
    void statRecvFlow(uint32_t bytes) { m_cycleRecvBytes += bytes; }

    void onApRouteDataRes(mediaSox::Unpack& up, uint16_t resCode, ILinkBase* link);
    void onApLoginRes(mediaSox::Unpack& up, uint16_t resCode, ILinkBase* link);
    void onApPingRes(mediaSox::Unpack& up, uint16_t resCode, ILinkBase* link);
    void onApBatchJoinGroupRes(mediaSox::Unpack& up, uint16_t resCode, ILinkBase* link);
    void onApBatchLeaveGroupRes(mediaSox::Unpack& up, uint16_t resCode, ILinkBase* link);
    void onApBroadcastData(mediaSox::Unpack& up, uint16_t resCode, ILinkBase* link);
    void onApServiceStatusNotify(mediaSox::Unpack& up, uint16_t resCode, ILinkBase* link);
    void onBatchGroupRes(mediaSox::Unpack& up, uint16_t resCode, const char* where, uint32_t number, const char* what);
    void notifyServiceStatus(uint32_t serviceType, uint8_t status);

    void resendJoinGroup();
    bool checkReplyMsg(uint32_t uid, uint32_t appId, const char* where);
    void checkBroadcastGroupList(const std::vector<std::string>& groups);
    void sendApLinkQualityStatics(uint32_t now);
    void printApLinkQualityStatics(std::map<uint32_t, uint32_t>& report);

    static uint32_t nowTick();

    ILinkModuleParent* m_parent;
    ApLinkSettings m_settings;
    TcpLink* m_link;
    int32_t m_state = kIdle;
    std::string m_host;
    uint32_t m_area = 0;
    uint32_t m_currentIp = 0;
    std::vector<uint16_t> m_ports;
    std::deque<uint32_t> m_ipList;
    bool m_isDefault = false;
    std::map<uint32_t, Handler> m_handlers;
    std::deque<ApPendingMsg> m_pending;
    TimerHandler<ApLinkModule> m_timer;
    uint32_t m_loginResult = 10;
    uint32_t m_dropCount = 0;
    uint32_t m_dnsStartTick = 0;
    uint32_t m_dnsLookupTime = 0;
    uint32_t m_connectStartTick = 0;
    uint32_t m_connectTime = 0;
    uint32_t m_loginStartTick = 0;
    uint32_t m_loginTime = 0;
    uint32_t m_cycleRecvBytes = 0;
    uint32_t m_cycleSendBytes = 0;
    uint32_t m_loginUid = 0;
    uint32_t m_createTick = 0;
    bool m_dnsAnswered = false;
    uint32_t m_timeoutCount = 0;
    uint32_t m_timeoutIncrement = 0;
    uint32_t m_loginMode = 0;
    bool m_ready = true;
    uint32_t m_netState = 127;
    bool m_recvTimeout = false;

    std::set<std::string> m_joinedGroups;
    std::vector<std::string> m_waitJoin;
    std::vector<std::string> m_waitLeave;
    std::shared_mutex m_handlerLock;
    std::map<uint32_t, IApBroadcastData*> m_broadcastHandlers;
    std::map<uint32_t, IApServiceStatusNotify*> m_statusHandlers;
    uint32_t m_lastReportTick = 0;
    std::map<uint32_t, uint32_t> m_lastReport;
};
