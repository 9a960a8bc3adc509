#pragma once
// A channel that carries signalling packets over UDP on the loopback address,
// checking its own sockets with a periodic self-ping.
#include "signalling/netmod/ApLinkMgr.h"
#include "signalling/netmod/basemodmgr.h"

namespace BaseNetMod {

struct ConnAttr;

constexpr uint32_t URI_LOCAL_PING = 101;
constexpr uint32_t URI_LOCAL_PONG = 102;

struct PingThruLocalSock : Marshallable {
    std::string sendTime;
    void marshal(Pack& p) const override { p << sendTime; }
    void unmarshal(const Unpack& u) override { u >> sendTime; }
};

struct PongThruLocalSock : Marshallable {
    std::string sendTime;
    uint32_t reserved = 0;
    void marshal(Pack& p) const override { p << sendTime << reserved; }
    void unmarshal(const Unpack& u) override {
        u >> sendTime;
        if (!u.hasError() && u.size() > 0) u >> reserved;
    }
};

class LocalChannel : public IChannel, public IChannelImpl {
public:
    enum Status { ST_NEW = 0, ST_BOUND = 1, ST_PONGED = 2, ST_CLOSED = 6 };

    explicit LocalChannel(BaseModMgr* mgr);
    ~LocalChannel() override;

    bool open(int linkType, NetworkType type) override;
    bool open(int linkType, NetworkType type, uint32_t ipv4Net, const std::list<uint16_t>& ports) override;
    bool close() override;
    std::string getIpStr(std::string& ip, std::string& port) override;
    uint64_t getPingTime() override { return 0; }
    ConnectedQuality* getApQos() override { return &m_quality; }
    bool send(uint32_t uri, const Marshallable& msg) override;
    bool send(const std::string& packet) override;
    void watch(IChannelWatcher* w) override { m_watcher = w; }
    void revoke() override { m_watcher = nullptr; }

    bool open(NetworkType type) override;
    bool close(bool notify) override;
    int getStatus() override { return m_status; }
    void onNetworkChange(NetworkType) override {}
    void onLinkData(int connId, IProtoPacket* pkt) override;
    void onLinkEvent(int connId, CNetEvent& evt) override;

    uint16_t localPort() const { return m_localPort; }
    int localSockId() const { return m_localId; }
    int pingSockId() const { return m_pingId; }

private:
    bool bindLocalSock();
    void newUdpPingConn();
    void onPing();
    void onPingTimeout();
    void closeSockets();
    bool sendOn(int connId, const std::string& bytes);

    BaseModMgr* m_mgr;
    IChannelWatcher* m_watcher = nullptr;
    int m_status = ST_NEW;
    int m_localId = -1;
    uint16_t m_localPort = 0;
    ConnAttr* m_attr = nullptr;
    int m_pingId = -1;
    ProtoTimer<LocalChannel> m_pingTimer;
    ProtoTimer<LocalChannel> m_pingTimeoutTimer;
    ConnectedQuality m_quality;
};

}  // namespace BaseNetMod
