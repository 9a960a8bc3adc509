#pragma once
// Connections: one non-blocking TCP or UDP socket each, with a chain of link
// layers between the socket and the users.
#include "signalling/netmod/BlockBuffer.h"
#include "signalling/netmod/CNetEvent.h"
#include "signalling/netmod/MemPool.h"
#include "signalling/netmod/MutexLock.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <deque>
#include <string>

namespace BaseNetMod {

class INetMod;
class CConnMgr;
class CConn;

class socketaddress {
public:
    socketaddress();
    void setInet(const sockaddr_in& a);
    void setInet6(const sockaddr_in6& a);
    void setPort(uint16_t portNet);
    uint16_t getPort() const;
    std::string getPortStr() const;
    int getSockAddrFamily() const;
    const sockaddr* getSockAddr() const;
    sockaddr* getSockAddr();
    socklen_t getSockLen() const;
    std::string getIpStr() const;
    bool useAsIs() const { return m_final; }
    void setUseAsIs(bool f) { m_final = f; }

private:
    bool m_final = false;
    union {
        sockaddr_in v4;
        sockaddr_in6 v6;
        sockaddr sa;
    } m_addr;
};

enum ConnType : uint32_t { CONN_TCP = 1, CONN_UDP = 2 };
enum LayerType : int { LAYER_ENC = 2, LAYER_DIRECT = 5 };

struct Extension {
    int layerType = 0;
    uint32_t reqUri = 0;
    uint32_t resUri = 0;
    std::string key;
};

struct ConnAttr {
    static constexpr int kMaxExtensions = 16;
    uint32_t connType = CONN_TCP;
    socketaddress addr;
    Extension* extensions[kMaxExtensions] = {nullptr};
    uint32_t transit = 0;
};

class ILinkLayer {
public:
    virtual ~ILinkLayer() {}
    virtual int init(const Extension* ext) = 0;
    virtual int connect();
    virtual int send(char* bytes, uint32_t n);
    virtual int close();
    virtual void onConnected();
    virtual void onData(RecvBuffer& buf, uint64_t count);
    virtual void onSend();
    virtual void onError(int err);

    ILinkLayer* upper = nullptr;
    ILinkLayer* lower = nullptr;
    CConn* conn = nullptr;
};

class LinkLayerDirect : public ILinkLayer {
public:
    int init(const Extension*) override { return 0; }
};

class IConn {
public:
    virtual ~IConn() {}
    virtual int init(const ConnAttr& attr) = 0;
    virtual int bindUDP(ConnAttr& attr, uint16_t& port) = 0;
    virtual int connect() = 0;
    virtual int send(const char* bytes, uint32_t n) = 0;
    virtual int close() = 0;
    virtual int onRecv() = 0;
    virtual int onSend() = 0;
    virtual void onError(int err) = 0;
    virtual int getConnId() const = 0;
    virtual void onLayerStatus(int kind, int value) = 0;
};

class CConn : public IConn {
public:
    static constexpr size_t kMaxQueued = 1024;
    static constexpr int kFirstUdpPort = 5090;
    static constexpr int kUdpPortTries = 500;
    static constexpr int kUdpBufSize = 2097152;

    enum State { ST_NEW = 0, ST_CONNECTING = 1, ST_CONNECTED = 2, ST_CLOSED = 6 };

    CConn(INetMod* mod, int connId);
    ~CConn() override;

    int init(const ConnAttr& attr) override;
    int bindUDP(ConnAttr& attr, uint16_t& port) override;
    int connect() override;
    int send(const char* bytes, uint32_t n) override;
    int close() override;
    int onRecv() override;
    int onSend() override;
    void onError(int err) override;
    int getConnId() const override { return m_connId; }
    void onLayerStatus(int kind, int value) override;

    virtual bool _createSock(const ConnAttr& attr);
    virtual void _setSockOpt();
    virtual ILinkLayer* _createLayer(const Extension* ext);
    virtual int _setBufSize(int size);
    virtual int _connect();
    virtual void _onConnecting();
    virtual void onConnected();
    virtual void _onConnected();
    virtual int _send(const char* bytes, uint32_t n);
    virtual int _onSend();
    virtual int _read();
    virtual void _onData(RecvBuffer& buf, uint64_t count);
    virtual int _tryPartition();
    virtual int _onMsgOOB(const char* bytes, uint32_t n);
    virtual void _onRecv(Packet* pkt);
    virtual int _close();
    virtual void _onError(int err);
    virtual std::string _connInfo() const;

    int state() const { return m_state; }
    int sock() const { return m_sock; }
    int sockType() const { return m_sockType; }
    int layerStatus() const { return m_layerStatus; }
    INetMod* netMod() const { return m_mod; }
    RecvBuffer& recvBuffer() { return m_recv; }
    size_t queuedCount();
    const socketaddress& remoteAddr() const { return m_remote; }
    const socketaddress& localAddr() const { return m_local; }

private:
    bool _sendTCP(int& err);
    bool _sendUDP(int& err);
    void report(CNetEvent::EVENT type, int err = 0, Packet* pkt = nullptr);
    void deliver(const char* bytes, uint64_t n);
    void setWatch(uint16_t flags, bool enable);

    INetMod* m_mod;
    CConnMgr* m_mgr;
    int m_state = ST_NEW;
    int m_sock = -1;
    int m_connId;
    int m_sockType = CONN_TCP;
    socketaddress m_local;
    socketaddress m_remote;
    RecvBuffer m_recv;
    std::deque<Packet*> m_sendQ;
    MutexLock m_sendMutex;
    ILinkLayer* m_top = nullptr;
    ILinkLayer* m_bottom = nullptr;
    int m_layerStatus = 0;
    int m_lastReadErr = 0;
};

}  // namespace BaseNetMod
