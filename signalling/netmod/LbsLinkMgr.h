#pragma once
// Access-point lookup: timed rounds of lookup requests over UDP and TCP until
// one lookup server answers with access points.
#include "signalling/netmod/ApLink.h"
#include "signalling/netmod/LbsIPMgr.h"
#include "signalling/netmod/ProtoHelper.h"

#include <map>
#include <random>
#include <set>
#include <string>

namespace BaseNetMod {

class ApLinkMgr;

constexpr uint32_t URI_GET_AP_INFO2 = makeUri(117, 30);      // 29982
constexpr uint32_t URI_GET_AP_INFO2_RES = makeUri(118, 30);  // 30238

struct PCS_GetAPInfo2 : Marshallable {
    std::string context;
    uint64_t id64 = ~uint64_t(0);
    uint32_t appId = 0;
    uint32_t fixedCode = 265;
    std::string hdid;
    std::string version = "2019021801";
    std::string extra;
    std::string region;
    std::map<std::string, std::string> props;
    void marshal(Pack& p) const override {
        p << context << id64 << appId << fixedCode << hdid << version << extra << region << props;
    }
    void unmarshal(const Unpack& u) override {
        u >> context >> id64 >> appId >> fixedCode >> hdid >> version >> extra >> region >> props;
    }
};

struct CAPInfo : Marshallable {
    std::string ip;
    uint32_t apTag = 0xFFFFFFFFu;
    std::vector<uint16_t> ports;
    void marshal(Pack& p) const override { p << ip << apTag << ports; }
    void unmarshal(const Unpack& u) override { u >> ip >> apTag >> ports; }
};

struct PCS_GetAPInfo2Res : Marshallable {
    std::string context;
    uint32_t areaType = 0;
    uint32_t ispType = 0;
    uint32_t myWanIp = 0;
    std::map<std::string, std::string> props;
    std::vector<CAPInfo> tcpAps;
    std::vector<CAPInfo> transAps;
    void marshal(Pack& p) const override {
        p << context << areaType << ispType << myWanIp << props << tcpAps << transAps;
    }
    void unmarshal(const Unpack& u) override {
        u >> context >> areaType >> ispType >> myWanIp >> props >> tcpAps >> transAps;
    }
};

struct NetworkArea {
    uint32_t areaType = 0;
    uint32_t ispType = 0;
    uint32_t wanIp = 0;
};

class LbsLinkMgr : public ILinkMgr {
public:
    LbsLinkMgr(ApLinkMgr* owner, NetChannel* channel);
    ~LbsLinkMgr() override;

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

    void open();
    void connect();
    void close(bool all);
    uint32_t getRetryTime();
    uint32_t getLinkTimeout();
    void openLink(bool useTcp, const std::vector<ProtoIPInfo*>& addrs);
    void openOneLink(bool useTcp, ProtoIPInfo* addr);
    int getAPInfo(ApLink* link);
    void onGetAPInfoRes(ApLink* link, PCS_GetAPInfo2Res& res, int connId);
    void addDebugIp(uint32_t ipv4Net, const std::vector<uint16_t>& ports);
    void enableDebugDNS(const std::vector<uint16_t>& ports);

    LbsIPMgr* ipMgr() { return m_ipMgr; }
    size_t linkCount() const { return m_links.size(); }
    size_t tcpLinkCount() const { return m_tcpLinks.size(); }
    size_t retiredCount() const { return m_retired.size(); }
    uint32_t tryNum() const { return m_tryNum; }
    uint32_t lbsRetry() const { return m_lbsRetry; }

private:
    ApLinkMgr* m_owner;
    NetChannel* m_channel;
    LbsIPMgr* m_ipMgr;
    bool m_hasDefaultIPs;
    bool m_cacheLoaded = false;
    ProtoTimer<LbsLinkMgr> m_openTimer;
    ProtoTimer<LbsLinkMgr> m_removeTimer;
    bool m_removeArmed = false;
    uint32_t m_lbsRetry = 0;
    uint32_t m_tryNum = 0;
    // Draws the links' time-outs. Its own, not the C library's process-wide
    // one: seeding that with the second at every open restarted every other
    // user's sequence (the remote configuration's trace ids repeated across
    // starts within one second, and a stale answer took a new query's
    // completion).
    std::minstd_rand m_rng;
    std::set<int> m_tcpLinks;
    std::map<int, ApLink*> m_links;
    std::set<ApLink*> m_retired;
};

}  // namespace BaseNetMod
