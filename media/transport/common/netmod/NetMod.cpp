#include "media/transport/common/netmod/NetMod.h"

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/netmod/AdaptLock.h"
#include "media/transport/common/netmod/CConnMgr.h"
#include "media/transport/common/netmod/IoEngine.h"
#include "media/transport/common/netmod/MemPool.h"

namespace mediaNetMod {

pthread_t s_hThread{};
bool s_hasThread = false;

Packet* PacketAlloc(const void* bytes, size_t length) { return MemPool::Instance()->newPacket(bytes, length); }

void PacketRelease(Packet* packet) {
    if (packet != nullptr) MemPool::Instance()->freePacket(packet);
}

int ConnCreate(ConnAttr* attr, bool printLog) { return CConnMgr::Instance()->newConn(attr, printLog); }

int ConnCreate(ConnAttr* attr, int fd, const sockaddrv46& peer, bool printLog) {
    return CConnMgr::Instance()->newConn(attr, fd, peer, printLog);
}

int ConnConnect(int id, uint32_t ip, uint16_t port) { return CConnMgr::Instance()->connect(id, ip, port); }

int ConnListen(int id, uint16_t port) {
    CConnMgr::Instance()->listen(id, port);
    return 0;
}

int ConnSetNodelay(int id, bool on) { return CConnMgr::Instance()->setNodelay(id, on); }

void ConnSend(int id, Packet* packet) { CConnMgr::Instance()->send(id, packet); }

int ConnClose(int id) {
    if (id == 0) return -1;
    CConnMgr::Instance()->close(id);
    CConnMgr::Instance()->delayRemove(id);
    return 0;
}

void* mediaNetLoop(void*) {
    Logger::m_instance.logger(2, "[netio] mediaNetLoop, start.");
    IoEngine::Instance()->init();
    IoEngine::Instance()->run(nullptr);
    Logger::m_instance.logger(2, "[netio] mediaNetLoop, exit.");
    return nullptr;
}

}  // namespace mediaNetMod

int NetModStart() {
    using namespace mediaNetMod;
    Logger::m_instance.logger(2, "[netio] NetModStart");
    AdaptLock::Instance();
    CConnMgr::Instance();
    IoEngine::Instance();
    MemPool::Instance();
    if (::pthread_create(&s_hThread, nullptr, &mediaNetLoop, nullptr) == 0) s_hasThread = true;
    return 0;
}

int NetModStop() {
    using namespace mediaNetMod;
    Logger::m_instance.logger(2, "[netio] NetModStop");
    if (!s_hasThread) {
        Logger::m_instance.logger(2, "[netio] NetModStop, s_hThread == 0");
        return 0;
    }
    IoEngine::Instance()->stop();
    ::pthread_join(s_hThread, nullptr);
    s_hasThread = false;
    CConnMgr::Release();
    MemPool::Release();
    IoEngine::Release();
    AdaptLock::Release();
    Logger::m_instance.logger(2, "[netio] NetModStop successfully");
    return 0;
}
