#pragma once

#include <cstdint>
#include <map>
#include <set>

#include "media/transport/common/netmod/CConn.h"

namespace mediaNetMod {

// Connection id -> connection, and the connections waiting to be deleted.
// User operations hold the module lock for the whole call; connections are
// deleted only by the I/O-loop thread (checkDelayRemove) or removeAll.
class CConnMgr {
public:
    static CConnMgr* Instance();
    // The instance if one exists; never creates it.
    static CConnMgr* Peek();
    static void Release();

    int newConn(ConnAttr* attr, bool printLog);
    int newConn(ConnAttr* attr, int fd, const sockaddrv46& peer, bool printLog);
    int connect(int id, uint32_t ip, uint16_t port);
    void listen(int id, uint16_t port);
    int setNodelay(int id, bool on);
    void send(int id, Packet* packet);
    uint32_t getSendListSize(int id);
    int close(int id);
    void delayRemove(int id);
    void checkDelayRemove();
    void removeConn(int id);
    void removeAll();

    size_t connCount();
    size_t pendingCount();

private:
    CConnMgr() = default;
    ~CConnMgr() = default;
    int add(CConn* conn, int id);
    CConn* find(int id);

    std::map<int, CConn*> m_conns;
    std::set<int> m_pending;
    static CConnMgr* s_instance;
};

}  // namespace mediaNetMod
