#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>

#include "media/transport/common/netmod/BlockBuf.h"
#include "media/transport/common/netmod/IConn.h"
#include "media/transport/common/netmod/ILinkLayer.h"
#include "media/transport/common/netmod/NetModTypes.h"
#include "media/transport/common/netmod/sockaddrv46.h"

namespace mediaNetMod {

extern std::atomic<uint32_t> g_curConnId;

// One non-blocking TCP or UDP socket with its own send queue, its receive
// buffer and the framing that turns received bytes into whole media
// packets. Everything that happens is reported to the handler as events.
class CConn : public IConn {
public:
    static constexpr size_t kMaxQueued = 1025;
    static constexpr int kUdpBufferSize = 2097152;
    static constexpr int kUdpBufferFallback = 1048576;
    using RecvBuffer = BlockBuf<Allocator_malloc_free<131072u>, 64u>;

    explicit CConn(bool printLog);
    ~CConn() override;
    CConn(const CConn&) = delete;
    CConn& operator=(const CConn&) = delete;

    int init(ConnAttr* attr);
    int init(ConnAttr* attr, int fd, const sockaddrv46& peer);
    int createsocket();
    void setNBlock();
    int setNoDelay(bool on);
    bool setDisableSigPipe();
    bool setSoRecvBuffer();
    bool setSoSendBuffer();
    ILinkLayer* createLayer(Extension* ext);

    // The user's operations (run under the module lock).
    int connect(uint32_t ip, uint16_t port);
    void listen(uint16_t port);
    void send(Packet* packet);
    int close();
    uint32_t getSendListSize();
    bool isActive() override { return m_fd != -1; }

    // The I/O loop's operations.
    int onRecv() override;
    void onSend() override;
    void onError() override;
    bool onAccept() override;

    // The connection's own socket work and delivery, reached through layers.
    int _connect(sockaddrv46& addr, uint32_t sockType);
    void _send(Packet* packet);
    int _close();
    void _onSend();
    void _onConnected();
    void _onError();
    void _onData(sockaddrv46& from);
    void _onDataDirect(sockaddrv46& from);

    // Receive path helpers.
    int onRecvError(ssize_t lastRead, int lastErrno, sockaddrv46& from);
    bool isIgnoreSocketErrno(int err, sockaddrv46& from);
    static uint32_t peeklen(const char* bytes);
    int tryPartitionPkt();
    int _onMsgOOB(const char* bytes, size_t size);

    uint32_t connId() const { return m_connId; }
    uint32_t state() const { return m_state.load(); }
    uint32_t sockType() const { return m_sockType; }
    int fd() const { return m_fd; }
    const sockaddrv46& remote() const { return m_remote; }
    RecvBuffer& recvBuffer() { return m_recvBuf; }

private:
    bool isClosed() const { return m_state.load() == kStateClosed || m_fd == -1; }
    void completeConnect();
    void onConnected();
    void notifyConnState(uint32_t state);
    bool sendTcp();
    bool sendUdp();
    void raise(uint32_t type, Packet* packet, uint64_t param = 0);
    void setWriteWatch(bool on);
    void buildLayers(ConnAttr* attr);
    void applySocketOptions();

    int m_fd = -1;
    uint32_t m_connId;
    uint32_t m_sockType = kSockTcp;
    std::atomic<uint32_t> m_state{kStateCreated};
    // The error number of a failed connect; 0 while none has failed.
    std::atomic<int> m_connectError{0};
    sockaddrv46 m_local;
    sockaddrv46 m_remote;
    RecvBuffer m_recvBuf;
    std::deque<Packet*> m_sendQueue;
    std::recursive_mutex m_queueMutex;
    ILinkLayer* m_top = nullptr;
    ILinkLayer* m_bottom = nullptr;
    IEventHandler* m_handler = nullptr;
    bool m_printLog;
};

}  // namespace mediaNetMod
