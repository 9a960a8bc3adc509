#pragma once
// The module manager (entry object of the network layer) and its network
// channels.
#include "signalling/netmod/IBaseMod.h"
#include "signalling/netmod/LogFile.h"
#include "signalling/netmod/Marshallable.h"
#include "signalling/netmod/ProtoPacket.h"
#include "signalling/netmod/ProtoTaskThread.h"

#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>

namespace BaseNetMod {

class INetMod;
class DNSTool;
class ApLinkMgr;
class LocalChannel;
class NetChannel;
struct ConnectedQuality;
struct NetworkArea;

class IChannelWatcher {
public:
    virtual void onOpenTimeout() {}
    virtual void onConnecting() {}
    virtual void onConnecting(ConnectedQuality&) {}
    virtual void onConnected(ConnectedQuality&) {}
    virtual void onClosed() {}
    virtual void onData(IProtoPacket*) {}
    virtual void onWanArea(NetworkArea&) {}
};

class IChannel {
public:
    virtual ~IChannel() {}
    virtual bool open(int linkType, NetworkType type) = 0;
    virtual bool open(int linkType, NetworkType type, uint32_t ipv4Net, const std::list<uint16_t>& ports) = 0;
    virtual bool close() = 0;
    virtual std::string getIpStr(std::string& ip, std::string& port) = 0;
    virtual uint64_t getPingTime() = 0;
    virtual ConnectedQuality* getApQos() = 0;
    virtual bool send(uint32_t uri, const Marshallable& msg) = 0;
    virtual bool send(const std::string& packet) = 0;
    virtual void watch(IChannelWatcher* w) = 0;
    virtual void revoke() = 0;
};

class IChannelImpl {
public:
    virtual ~IChannelImpl() {}
    virtual bool open(NetworkType type) = 0;
    virtual bool close(bool notify) = 0;
    virtual int getStatus() = 0;
    virtual void onNetworkChange(NetworkType type) = 0;
    virtual void onLinkData(int connId, IProtoPacket* pkt) = 0;
    virtual void onLinkEvent(int connId, CNetEvent& evt) = 0;
};

class BaseModMgr : public IBaseMod, public INetModOwner {
public:
    BaseModMgr(Log* log, int networkType, IBaseProvider* provider);
    ~BaseModMgr() override;

    void stopInstance() override;
    ITaskThread* getTaskThread() override { return m_taskThread; }
    void setUid(uint64_t) override {}
    IChannel* createChannel(uint32_t appId, const std::string& region) override;
    IChannel* createLocalChannel() override;
    void deleteChannel(IChannel* ch) override;
    MutexLock* getLock() override { return m_lock; }
    void onSystemNetworkChanged(NetworkType type) override;

    void onNetEvent(int connId, CNetEvent& evt) override;
    void onNetData(int connId, IProtoPacket* pkt) override;
    void jniRelease() override;

    void addLink(int connId, NetChannel* ch);
    void addLink(int connId, LocalChannel* ch);
    void delLink(int connId);

    INetMod* getNetmod() { return m_netMod; }
    IBaseProvider* getBaseProvider() { return m_provider; }
    BaseLog* getLog() { return m_log; }
    DNSTool* getDnsTool() { return m_dns; }
    NetworkType getNetworkType() const { return m_networkType; }
    size_t linkCount() const { return m_links.size(); }
    size_t localLinkCount() const { return m_localLinks.size(); }

private:
    IBaseProvider* m_provider;
    BaseLog* m_log;
    MutexLock* m_lock;
    ProtoTaskThreadImp* m_taskThread;
    INetMod* m_netMod;
    DNSTool* m_dns;
    NetworkType m_networkType;
    std::set<NetChannel*> m_channels;
    std::set<LocalChannel*> m_localChannels;
    std::map<uint32_t, NetChannel*> m_links;
    std::map<uint32_t, LocalChannel*> m_localLinks;
};

class NetChannel : public IChannel, public IChannelImpl {
public:
    enum Status { ST_NEW = 0, ST_CONNECTING = 1, ST_CONNECTED = 2, ST_CLOSED = 6, ST_OPEN_FAILED = 7 };

    NetChannel(BaseModMgr* mgr, uint32_t appId, const std::string& region);
    ~NetChannel() override;

    bool open(int linkType, NetworkType type) override;
    bool open(int linkType, NetworkType type, uint32_t ipv4Net, const std::list<uint16_t>& ports) override;
    bool close() override;
    std::string getIpStr(std::string& ip, std::string& port) override;
    uint64_t getPingTime() override;
    ConnectedQuality* getApQos() override;
    bool send(uint32_t uri, const Marshallable& msg) override;
    bool send(const std::string& packet) override;
    void watch(IChannelWatcher* w) override { m_watcher = w; }
    void revoke() override { m_watcher = nullptr; }

    bool open(NetworkType type) override;
    bool close(bool notify) override;
    int getStatus() override { return m_status; }
    void onNetworkChange(NetworkType type) override;
    void onLinkData(int connId, IProtoPacket* pkt) override;
    void onLinkEvent(int connId, CNetEvent& evt) override;

    // Raised by the link manager.
    void onEventConnecting(ConnectedQuality& q);
    void onEventConnected(int linkType, ConnectedQuality& q);
    void onEventError(int kind);
    void onEventWanArea(NetworkArea& area);
    void onData(IProtoPacket* pkt);
    void onTimeout();

    BaseModMgr* getModMgr() { return m_mgr; }
    INetMod* getNetmod() { return m_mgr->getNetmod(); }
    IBaseProvider* getBaseProvider() { return m_mgr->getBaseProvider(); }
    ITaskThread* getTaskThread() { return m_mgr->getTaskThread(); }
    BaseLog* getLog() { return m_mgr->getLog(); }
    DNSTool* getDnsTool() { return m_mgr->getDnsTool(); }
    NetworkType getNetworkType() const { return m_networkType; }
    ApLinkMgr* linkMgr() { return m_linkMgr; }

private:
    BaseModMgr* m_mgr;
    ApLinkMgr* m_linkMgr;
    IChannelWatcher* m_watcher = nullptr;
    int m_status = ST_NEW;
    NetworkType m_networkType = 0;
};

}  // namespace BaseNetMod
