#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <functional>
#include <vector>

#include "media/transport/common/netmod/NetModTypes.h"
#include "media/transport/common/netmod/sockaddrv46.h"
#include "media/transport/common/protocol/Marshallable.h"
#include "media/transport/common/protocol/Sender.h"
#include "media/transport/common/timer/TimerPool.h"
#include "media/transport/extend/handle/ILinkBase.h"
#include "media/transport/links/base/LinkBaseStatics.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

// The owner of a link: told of its connection life.
class ILinkHandler {
public:
    virtual ~ILinkHandler() = default;
    virtual void onChannelClosed(ILinkBase* link) = 0;
    virtual void onChannelConnected(ILinkBase* link) = 0;
    virtual void onChannelPing(ILinkBase* link) = 0;
    virtual void onOpenTcpChannel(ILinkBase* link, uint32_t errorCode) = 0;
    virtual void onThreeShakeHands(ILinkBase* link) = 0;
    virtual bool findFailPort(uint16_t port) = 0;
    virtual void addFailPort(uint16_t port) = 0;
    virtual void onAcceptConnect(int socket, const sockaddrv46& peer) {}
    virtual void onListenResult(uint32_t result) {}
};

// The receiver of a link's packets (header included).
class IProtocolHandler {
public:
    virtual ~IProtocolHandler() = default;
    virtual void handle(const char* data, uint32_t length, uint32_t recvTime, ILinkBase* link, uint32_t now) = 0;
};

// One connection of the socket layer towards one server over a list of
// candidate ports: status, login and ping timers, framed sends. Every
// event operation runs on the transport thread.
class LinkBase : public ILinkBase {
public:
    enum Status : uint32_t { kClosed = 0, kOpening = 1, kOpened = 2, kReady = 3 };
    static constexpr uint32_t kPingPeriod = 3000;
    // Tests shorten the ping period; the product keeps 3000 ms.
    static void setPingPeriodForTesting(uint32_t ms) { s_pingPeriod = ms; }

    LinkBase(ILinkHandler* linkHandler, IProtocolHandler* protocolHandler);
    ~LinkBase() override;
    LinkBase(const LinkBase&) = delete;
    LinkBase& operator=(const LinkBase&) = delete;

    // ILinkBase
    void onConnected() override;
    void onError() override;
    void onData(const char* data, uint32_t length, uint32_t recvTime, uint32_t now) override;
    void addRecvNum() override;
    void onConnState() override;
    virtual void setWanIp(uint32_t ip) { m_wanIp = ip; }
    virtual void setWanIsp(uint32_t isp) { m_wanIsp = isp; }
    virtual void setWanPort(uint16_t port) { m_wanPort = port; }
    void setRemoteIp(uint32_t ip) override { m_remoteIp = ip; }
    void setRemotePort(uint16_t port) override { m_remotePort = port; }
    void onAcceptEvent(const char* event, const sockaddrv46& peer) override;
    void onListenResult(uint64_t value) override;
    virtual void setLinkCloseReason(uint32_t reason) {}
    bool isTcpLink() const override { return m_linkType == 0; }
    virtual bool listen(uint16_t port);
    uint32_t getRemoteIp() const override { return m_remoteIp; }
    uint16_t getRemotePort() const override { return m_remotePort; }
    virtual uint32_t getWanIp() const { return m_wanIp; }
    virtual uint32_t getWanIsp() const { return m_wanIsp; }
    virtual uint16_t getWanPort() const { return m_wanPort; }
    virtual uint32_t getLocalIp() const { return m_localIp; }
    virtual uint16_t getLocalPort() const { return m_localPort; }
    uint32_t getConnId() const override { return m_connId; }
    uint32_t getServerIp() const override { return m_serverIp; }
    uint16_t getServerPort() const override { return m_serverPort; }
    // A link opened to a proxy takes datagrams from that proxy's address and
    // ports only: the socket listens on every interface, and anyone else's
    // datagram would otherwise redirect the link and reach the media.
    bool acceptsDatagramFrom(uint32_t ip, uint16_t port) const override;
    void onForeignDatagram(uint32_t ip, uint16_t port, uint32_t now) override {
        if (m_foreignHandler) m_foreignHandler(ip, port, now);
    }
    // Told of each refused datagram (on the transport thread), to count them.
    void setForeignDatagramHandler(std::function<void(uint32_t ip, uint16_t port, uint32_t now)> handler) {
        m_foreignHandler = std::move(handler);
    }
    virtual uint32_t getLinkCloseReason() const { return 0; }
    virtual void onReady();
    virtual bool open(uint32_t ip, const std::vector<uint16_t>& ports);
    virtual bool createConnObject(int socket, const sockaddrv46& peer);
    virtual void createConnAtrr();
    virtual bool connect() { return false; }

    void setLinkName(const char* name);
    const char* linkName() const { return m_name; }
    void setNeedPrintLog(bool on) { m_needPrintLog = on; }
    void setListen() { m_listen = true; }
    void setServer() { m_server = true; }
    void setLocalIp(uint32_t ip) { m_localIp = ip; }
    void setLocalPort(uint16_t port) { m_localPort = port; }
    void setLinkStatus(uint32_t s) { m_status = s; }
    void setLoginTimeOut(uint32_t ms) { m_loginTimeout = ms; }
    uint32_t getLinkStatus() const { return m_status; }
    LinkBaseStatics* getLinkStatics() { return m_statics; }
    bool isValidLink() const { return m_connId != 0xFFFFFFFFu; }
    bool isLinkOpening() const { return m_status == kOpening; }
    bool isLinkOpened() const { return m_status == kOpened; }
    bool isLinkReady() const { return m_status == kReady; }
    void onLogin() { m_loggedIn = true; }
    void resetLoginStatus() { m_loggedIn = false; }
    bool isLoggedIn() const { return m_loggedIn; }
    const std::vector<uint16_t>& ports() const { return m_ports; }

    void close();
    void onClosed() { onError(); }
    void reusePort();
    void tryLoginRoutine();

    uint32_t send(uint32_t uri, const mediaSox::Marshallable& msg, bool force);
    uint32_t send(uint32_t ip, uint16_t port, uint32_t uri, const mediaSox::Marshallable& msg);
    void send(const char* data, uint32_t length);
    void send(const char* data, uint32_t length, uint32_t ip, uint16_t port);

protected:
    bool innerConnect();
    void clearConnAttr();
    void log(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    const char* typeName() const { return isTcpLink() ? "tcp" : "udp"; }
    static uint32_t nowTick();

    std::recursive_mutex m_linkMutex;
    mediaNetMod::ConnAttr* m_attr = nullptr;
    IProtocolHandler* m_protocolHandler;
    LinkBaseStatics* m_statics;
    ILinkHandler* m_linkHandler;
    std::vector<uint16_t> m_ports;
    std::vector<uint16_t> m_proxyPorts;  // every port of the proxy given to open
    std::function<void(uint32_t, uint16_t, uint32_t)> m_foreignHandler;
    // Closed by the transport thread while the media task thread sends on it.
    std::atomic<uint32_t> m_connId{0xFFFFFFFFu};
    uint32_t m_serverIp = 0;
    uint16_t m_serverPort = 0;
    uint32_t m_remoteIp = 0;
    uint16_t m_remotePort = 0;
    uint32_t m_localIp = 0;
    uint16_t m_localPort = 0;
    uint32_t m_linkType = 0;
    // Read by the media task thread too (whether a link is ready to resend on).
    std::atomic<uint32_t> m_status{kClosed};
    uint32_t m_loginTimeout = 0;

private:
    void onPingTimeOut();
    void onLoginTimeout();
    bool packInto(uint32_t uri, const mediaSox::Marshallable& msg);

    static inline std::atomic<uint32_t> s_pingPeriod{kPingPeriod};
    TimerHandler<LinkBase> m_pingTimer;
    TimerHandler<LinkBase> m_loginTimer;
    std::recursive_mutex m_sendMutex;
    mediaCore::Sender m_sender;
    char m_name[256] = {};
    uint32_t m_wanIp = 0;
    uint32_t m_wanIsp = 0;
    uint16_t m_wanPort = 0;
    bool m_loggedIn = false;
    bool m_needPrintLog = true;
    bool m_listen = false;
    bool m_server = false;
};

// A link of the access point and of the proxies' TCP channel: at most two
// connection attempts per open, failed ports tried last.
class TcpLink : public LinkBase {
public:
    TcpLink(ILinkHandler* handler, IProtocolHandler* protocolHandler);
    void onError() override;
    void setLinkCloseReason(uint32_t reason) override { m_closeReason = reason; }
    uint32_t getLinkCloseReason() const override { return m_closeReason; }
    void onReady() override;
    bool open(uint32_t ip, const std::vector<uint16_t>& ports) override;
    bool connect() override;

private:
    uint8_t m_failCount = 0;
    uint32_t m_closeReason = 0;
};

// A raw TCP channel: the socket layer hands over bytes as they come.
class TcpLinkDirect : public LinkBase {
public:
    TcpLinkDirect(ILinkHandler* handler, IProtocolHandler* protocolHandler);
    void createConnAtrr() override;
    bool connect() override;
    uint32_t getSendListSize() const;
};

// The proxies' UDP channel: binds a random local port, then any port.
class UdpLink : public LinkBase {
public:
    UdpLink(ILinkHandler* handler, IProtocolHandler* protocolHandler, uint32_t bindTries);
    void setLoginTimeOutInterval(uint32_t ms);
    uint32_t loginTimeOutInterval() const { return m_loginTimeout; }
    void createConnAtrr() override;
    bool connect() override;

private:
    uint32_t m_bindTries;
};

#pragma GCC diagnostic pop
