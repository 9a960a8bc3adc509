#pragma once
// The link layer of a network channel: races encrypted TCP links to access
// points, keeps the first that connects alive with pings, and replaces it when
// it fails.
#include "signalling/netmod/APIPMgr.h"
#include "signalling/netmod/ApLink.h"
#include "signalling/netmod/LbsLinkMgr.h"
#include "signalling/netmod/ProtoHelper.h"

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace BaseNetMod {

constexpr uint32_t URI_SERVICE_PING = makeUri(5655, 88);  // 1447768
constexpr uint32_t URI_SERVICE_PONG = makeUri(5656, 88);  // 1448024

struct PCS_ServicePingRequest : Marshallable {
    std::string context;
    uint32_t appId = 0;
    std::map<std::string, std::string> props;
    void marshal(Pack& p) const override { p << context << appId << props; }
    void unmarshal(const Unpack& u) override {
        u >> context;
        if (u.hasError() || u.size() == 0) return;
        u >> appId >> props;
    }
};

// The answer to the keep-alive ping, read here for its heartbeat and by the
// service channel for its server time: one reading for both. Older servers
// end it after the server time, some after the heartbeat time-out; each
// trailing field is read only when bytes remain for it.
struct PCS_ServicePingResponse : Marshallable {
    std::string sdkContext;
    uint64_t serverTime = 0;
    uint32_t heartbeatTimeout = 0;
    std::map<std::string, std::string> pongArgs;
    void marshal(Pack& p) const override { p << sdkContext << serverTime << heartbeatTimeout << pongArgs; }
    void unmarshal(const Unpack& u) override {
        u >> sdkContext >> serverTime;
        if (u.hasError() || u.size() == 0) return;
        u >> heartbeatTimeout;
        if (u.hasError() || u.size() == 0) return;
        u >> pongArgs;
    }
    std::ostream& trace(std::ostream& os) const override { return os; }
};

struct ConnectedQuality {
    int32_t dnsCost = 0;
    int32_t lbsCost = 0;
    std::set<std::string> lbsIps;
    int32_t apCost = 0;
    std::set<std::string> apIps;
    int32_t code = 0;
    std::string myIp = "127.0.0.1";
    int32_t atrans = 10;
    uint64_t totalCost = 0;
    int32_t retryCount = -1;
    void reset() {
        code = 0;
        atrans = 10;
        dnsCost = 0;
        lbsIps.clear();
        apIps.clear();
    }
};

// Process-wide link values shared by every manager.
extern std::atomic<uint8_t> TcpTimeoutInterval[4];
extern std::atomic<uint32_t> DefaultKeepAliveInterval;
extern std::atomic<uint32_t> DefaultKeepAliveTimeout;

class ApLinkMgr : public ILinkMgr {
public:
    explicit ApLinkMgr(NetChannel* channel);
    ~ApLinkMgr() override;

    // ILinkMgr
    void onOpenTimer() override;
    void startOpenTimer(uint32_t ms) override;
    void stopOpenTimer() override;
    void onLinkEvent(int connId, CNetEvent& evt) override;
    void onLinkData(int connId, IProtoPacket* pkt) override;
    void onLinkTimeout(int connId) override;
    void remove(int connId, ApLink* link) override;
    void add(int connId, ApLink* link) override;
    ApLink* getLink(int connId) override;
    void removeAllExcept(ApLink* link) override;
    void onRemoveTimer() override;
    void startRemoveTimer() override;
    void stopRemoveTimer() override;

    // Channel side
    bool open(int linkType);
    bool open();
    void addDebugIp(int linkType, uint32_t ipv4Net, const std::vector<uint16_t>& ports);
    void close();
    int send(uint32_t uri, const Marshallable& msg);
    int send(const std::string& bytes);
    std::string getIpStr(std::string& ip, std::string& port);
    void onNetworkChange(int type);
    uint64_t getLastPingMs() const { return m_lastPingMs; }
    ConnectedQuality* getQuality() { return &m_quality; }

    // Lookup side
    bool connect();
    void addLbsLink(int connId);
    void removeLbsLink(int connId);
    void setLbsFail();
    void setLbsDnsRtt(int cost);
    void addFailLbsIp(const std::string& ip);
    void setLbsSucc(const std::string& myIp, const std::string& lbsIp, uint32_t cost, uint64_t now);
    void setEnableTrans(int state) { m_quality.atrans = state; }
    void setNetError(int code);
    void setTCPLinkEncStatus(int connId, int status);
    uint32_t getLinkTimeout(uint32_t& slot);

    APIPMgr* pool() { return m_pool; }
    LbsLinkMgr* lookup() { return m_lbs; }
    ApLink* activeLink() { return m_active; }
    size_t connectingCount() const { return m_connecting.size(); }
    size_t retiredCount() const { return m_retired.size(); }
    int linkType() const { return m_linkType; }
    const std::vector<ConnectedQuality>& samples() const { return m_samples; }
    static void resetProcessValues();

private:
    void startOpen();
    void onNextLinkTimer();
    void startReportTimer();
    void onReportTimer();
    void onConnected(int connId);
    void onError(int connId);
    void onActiveError();
    void startKeepAlive();
    void stopKeepAlive();
    void sendPing();
    void onKeepAlive();
    bool transAllowed();
    void releaseSlot(int connId);

    int m_linkType = 0;
    NetChannel* m_channel;
    LbsLinkMgr* m_lbs;
    APIPMgr* m_pool;
    ProtoTimer<ApLinkMgr> m_openTimer;
    ProtoTimer<ApLinkMgr> m_removeTimer;
    // Starts the next racing link once the start spacing has passed, so the
    // task thread handles answers of the links already started meanwhile.
    ProtoTimer<ApLinkMgr> m_nextLinkTimer;
    bool m_nextLinkPending = false;  // the next-link timer is posted
    bool m_removeArmed = false;
    std::map<int, uint32_t> m_slots;
    std::map<int, ApLink*> m_connecting;
    std::set<ApLink*> m_retired;
    ApLink* m_active = nullptr;
    uint64_t m_lastRecvMs = 0;
    ProtoTimer<ApLinkMgr> m_keepAliveTimer;
    uint32_t m_heartbeatSec = 0;
    std::set<int> m_lbsIds;
    uint64_t m_lastPingMs = 0;
    uint64_t m_lbsSuccMs = 0;
    std::string m_lbsIp;
    uint32_t m_lbsSuccCost = 0;
    ConnectedQuality m_quality;
    std::vector<ConnectedQuality> m_samples;
    ProtoTimer<ApLinkMgr> m_reportTimer;
};

}  // namespace BaseNetMod
