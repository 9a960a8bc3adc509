#pragma once
// One attempt to reach one server (access point or lookup server), and the
// connection to it once it succeeds.
#include "signalling/netmod/APIPMgr.h"
#include "signalling/netmod/CNetEvent.h"
#include "signalling/netmod/Marshallable.h"
#include "signalling/netmod/ProtoTaskThread.h"
#include "signalling/netmod/conn.h"

#include <cstdint>
#include <string>

namespace BaseNetMod {

class NetChannel;
class ApLink;
class IProtoPacket;

class ILinkMgr {
public:
    virtual void onOpenTimer() = 0;
    virtual void startOpenTimer(uint32_t ms) = 0;
    virtual void stopOpenTimer() = 0;
    virtual void onLinkEvent(int connId, CNetEvent& evt) = 0;
    virtual void onLinkData(int connId, IProtoPacket* pkt) = 0;
    virtual void onLinkTimeout(int connId) = 0;
    virtual void remove(int connId, ApLink* link) = 0;
    virtual void add(int connId, ApLink* link) = 0;
    virtual ApLink* getLink(int connId) = 0;
    virtual void removeAllExcept(ApLink* link) = 0;
    virtual void onRemoveTimer() = 0;
    virtual void startRemoveTimer() = 0;
    virtual void stopRemoveTimer() = 0;
    virtual ~ILinkMgr() {}
};

class ApLink {
public:
    ApLink(ILinkMgr* mgr, NetChannel* channel, uint32_t connType, uint32_t transit);
    virtual ~ApLink();
    ApLink(const ApLink&) = delete;
    ApLink& operator=(const ApLink&) = delete;

    void initConnAttr();
    int connect(ProtoIPInfo* addr, uint32_t timeoutMs);
    int reconnect(uint32_t timeoutMs);
    void onTimeout();
    void onConnected();
    void onInvalid();
    int send(uint32_t uri, const Marshallable& msg);
    int send(const char* bytes, uint32_t n);
    int send(const std::string& s) { return send(s.data(), uint32_t(s.size())); }
    bool isTcpConnType() const { return m_attr->connType == CONN_TCP; }
    bool isTransAp() const { return m_attr->transit == 1; }
    std::string getConnIpStr();
    std::string getConnPortStr();

    int getConnId() const { return m_connId; }
    uint64_t getConnectStart() const { return m_connectStart; }
    int getLinkStatus() const { return m_linkStatus; }
    void setLinkStatus(int s) { m_linkStatus = s; }
    ProtoIPInfo* getAddress() { return m_addr; }
    const ConnAttr& attr() const { return *m_attr; }

private:
    // fn names the caller in the attempt's log line.
    int startConn(const char* fn, uint32_t timeoutMs, bool first);

    ILinkMgr* m_mgr;
    NetChannel* m_channel;
    ProtoIPInfo* m_addr;
    std::string m_extParam;
    int m_connId = 0;
    ConnAttr* m_attr;
    std::string m_ipText;
    ProtoTimer<ApLink> m_timer;
    uint64_t m_connectStart = 0;
    int m_linkStatus = 0;
};

}  // namespace BaseNetMod
