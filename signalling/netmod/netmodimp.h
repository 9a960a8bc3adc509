#pragma once
// The network module: connections, the I/O thread and the pools, with events
// turned into tasks for the module's task thread.
#include "signalling/netmod/CNetEvent.h"
#include "signalling/netmod/IBaseMod.h"
#include "signalling/netmod/MutexLock.h"
#include "signalling/netmod/conn.h"

#include <atomic>
#include <map>
#include <thread>

namespace BaseNetMod {

class IoEngine;
class MemPool;
class ProtoPacketPool;
class ITaskThread;
class BaseLog;
class Log;
struct Packet;

class IEventHandler {
public:
    virtual ~IEventHandler() {}
    virtual void OnEvent(CNetEvent& evt, Packet* pkt) = 0;
};

class INetMod {
public:
    virtual ~INetMod() {}
    virtual int NetModStart() = 0;
    virtual int NetModStop() = 0;
    virtual int ConnCreate(ConnAttr* attr) = 0;
    virtual int ConnBind(ConnAttr* attr, uint16_t& port) = 0;
    virtual int ConnConnect(int id) = 0;
    virtual int ConnSend(int id, Packet* pkt) = 0;
    virtual int ConnClose(int id) = 0;
    virtual void NotifyEvent(CNetEvent& evt, Packet* pkt) = 0;
    virtual Packet* PacketAlloc(const char* bytes, uint64_t n) = 0;
    virtual void PacketRelease(Packet* pkt) = 0;
    virtual IoEngine* getIoEngine() = 0;
    virtual class CConnMgr* getConnMgr() = 0;
    virtual MemPool* getMemPool() = 0;
    virtual void jniRelease() = 0;
    virtual ITaskThread* getTaskThread() = 0;
    virtual ProtoPacketPool* getProtoPacketPool() = 0;
    virtual Log* getLog() = 0;
};

class CConnMgr : public IEventHandler {
public:
    explicit CConnMgr(INetMod* mod) : m_mod(mod) {}
    ~CConnMgr() override;
    void OnEvent(CNetEvent& evt, Packet* pkt) override;

    int newConn(ConnAttr* attr);
    int bindConn(ConnAttr* attr, uint16_t& port);
    int connect(int id);
    int send(int id, const char* bytes, uint32_t n);
    int onRecv(int id);
    int onSend(int id);
    int onError(int id, int err);
    int close(int id);

    // Runs f with the connection of that id under the manager's lock; false
    // when the id is unknown. For tests and diagnostics.
    template <class F>
    bool withConn(int id, F f) {
        ScopedLock<AdaptLock> g(m_lock);
        auto it = m_conns.find(id);
        if (it == m_conns.end()) return false;
        f(*it->second);
        return true;
    }

private:
    int nextId() { return int(m_idCounter.fetch_add(1) + 1); }

    AdaptLock m_lock;
    INetMod* m_mod;
    std::map<int, CConn*> m_conns;
    std::atomic<uint64_t> m_idCounter{0};
};

class NetModImp : public INetMod {
public:
    NetModImp(ITaskThread* thread, INetModOwner* owner, BaseLog* log);
    ~NetModImp() override;

    int NetModStart() override;
    int NetModStop() override;
    int ConnCreate(ConnAttr* attr) override;
    int ConnBind(ConnAttr* attr, uint16_t& port) override;
    int ConnConnect(int id) override;
    int ConnSend(int id, Packet* pkt) override;
    int ConnClose(int id) override;
    void NotifyEvent(CNetEvent& evt, Packet* pkt) override;
    Packet* PacketAlloc(const char* bytes, uint64_t n) override;
    void PacketRelease(Packet* pkt) override;
    IoEngine* getIoEngine() override { return m_engine; }
    CConnMgr* getConnMgr() override { return m_connMgr; }
    MemPool* getMemPool() override { return m_memPool; }
    void jniRelease() override;
    ITaskThread* getTaskThread() override { return m_taskThread; }
    ProtoPacketPool* getProtoPacketPool() override { return m_protoPool; }
    Log* getLog() override;

private:
    std::thread m_ioThread;
    BaseLog* m_log;
    CConnMgr* m_connMgr = nullptr;
    IoEngine* m_engine = nullptr;
    MemPool* m_memPool = nullptr;
    ProtoPacketPool* m_protoPool = nullptr;
    INetModOwner* m_owner;
    ITaskThread* m_taskThread;
};

INetMod* createNetMod(ITaskThread* thread, INetModOwner* owner, BaseLog* log, uint32_t appId);

}  // namespace BaseNetMod
