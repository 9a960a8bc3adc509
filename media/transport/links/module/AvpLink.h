#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <vector>
#include <string>

#include "media/transport/common/net/NetAddr.h"
#include "media/transport/common/timer/TimerPool.h"
#include "media/transport/common/tools/PacketFlowStatistics.h"
#include "media/transport/links/base/LinkBase.h"

class AvpLinkModule;

// The connection to one audio/video proxy: a TCP and a UDP channel to the
// same address, taken from the module's proxy list one at a time; login on
// both, UDP test, pings and RTT, silence time-outs, reconnects and moves to
// the next proxy. Runs on the transport thread.
class AvpLink : public ILinkHandler, public IProtocolHandler {
public:
    static constexpr uint32_t kRecvTimeout = 60000;
    static constexpr uint32_t kUdpReopenGap = 60000;
    // Datagrams from senders other than the proxy are dropped and told in
    // one log line per this many ms.
    static constexpr uint32_t kForeignLogPeriod = 10000;
    // Tests shorten the silence time-out and the UDP reopen gap.
    static void setTimeoutsForTesting(uint32_t recvMs, uint32_t udpReopenMs) {
        s_recvTimeout = recvMs;
        s_udpReopenGap = udpReopenMs;
    }

    AvpLink(AvpLinkModule* module, bool masterLink);
    ~AvpLink() override;

    void openMediaLink();
    void closeMediaLink() { closeChannels(); }
    void openChannel();
    void openTcpChannel();
    void openUdpChannel();
    void closeChannels();
    void closeUdpChannel();
    void closeAndReopen();
    void stopMultiMediaLink();
    void onUpdateNetAddr();
    void resetNetAddr() { m_addr.m_ip = 0; }
    bool hasAddr(const NetAddr& a) const { return m_addr.m_ip != 0 && m_addr == a; }
    bool hasCurAddr(const std::vector<NetAddr>& addrs) const {
        for (const NetAddr& a : addrs)
            if (hasAddr(a)) return true;
        return false;
    }
    NetAddr* getCurAddr() { return &m_addr; }
    void addDisconnectCount();

    // ILinkHandler
    void onChannelClosed(ILinkBase* channel) override;
    void onChannelConnected(ILinkBase* channel) override;
    void onChannelPing(ILinkBase* channel) override;
    void onOpenTcpChannel(ILinkBase* channel, uint32_t code) override;
    void onThreeShakeHands(ILinkBase* channel) override;
    bool findFailPort(uint16_t port) override;
    void addFailPort(uint16_t port) override;
    // IProtocolHandler
    void handle(const char* data, uint32_t length, uint32_t recvTime, ILinkBase* channel, uint32_t now) override;

    // Results decoded by the module.
    void onLoginedChannelSuccessful(ILinkBase* channel);
    void onLoginedChannelFailed(ILinkBase* channel, uint8_t reject);
    void onPingRtt(ILinkBase* channel, uint32_t rtt, uint32_t now);
    bool onUdpTest(ILinkBase* channel, uint32_t rtt);
    void onRecvLoginAndSubscribeRes();
    void setTcpLoginStamp(uint32_t stamp);
    void updateMediaUpLossRate(uint32_t r) { m_mediaUpLossRate = r; }
    uint32_t getMediaUpLossRate() const { return m_mediaUpLossRate; }
    void setWanIp(uint32_t ip) { m_tcp->setWanIp(ip); }
    void setWanPort(uint16_t port) { m_tcp->setWanPort(port); }
    uint32_t getWanIp() const { return m_tcp->getWanIp(); }
    uint32_t getWanIsp() const { return m_tcp->getWanIsp(); }
    void sendUdpPingRttToServer(uint32_t rtt, uint32_t rtt2);
    void sendUdpPingRttToAudioServer(uint32_t rtt, uint32_t rtt2);

    uint32_t sendPacket(uint32_t uri, const mediaSox::Marshallable& msg, uint32_t channel);
    void onTimeout(uint32_t tick, uint32_t now);

    void setRelogin(bool on);
    bool isRelogin() const { return m_relogin; }
    void setProxySwitch(bool on);
    bool isProxySwitch() const { return m_proxySwitch; }
    void setAudioFastAccess(bool on);
    void onFirstNormalFrameDecoded() { setFastAccessFlag(false); }
    void setMasterLinkStatus(bool on);
    void setUdpConnectReason(uint8_t reason);

    bool isAvpLinkReady(uint32_t channel) const;
    bool isAvpLinkReady(ILinkBase* channel) const;
    bool isChannelOpened(uint32_t channel) const;
    bool isValidDataChannel(ILinkBase* channel) const;
    LinkBase* getLink(uint32_t channel) const { return channel == 1 ? static_cast<LinkBase*>(m_udp) : m_tcp; }
    LinkBaseStatics* getLinkStatics(uint32_t channel) const { return getLink(channel)->getLinkStatics(); }
    uint32_t getLinkIp(uint32_t channel) const { return getLink(channel)->getServerIp(); }
    uint16_t getLinkPort(uint32_t channel) const { return getLink(channel)->getServerPort(); }
    uint64_t getProxyId() const { return (uint64_t{m_tcp->getServerIp()} << 32) | m_tcp->getServerPort(); }
    uint32_t getLocalIp() const { return m_tcp->getLocalIp() != 0 ? m_tcp->getLocalIp() : m_udp->getLocalIp(); }
    bool isVipProxy() const { return m_addr.m_isVipProxy; }
    uint32_t getOriUserArea() const { return proxyAddrGet(2); }
    uint32_t getProxyTcpIp() const { return m_tcp->getServerIp(); }
    uint16_t getProxyTcpPort() const { return m_tcp->getServerPort(); }
    uint16_t getProxyUdpPort() const { return m_udp->getServerPort(); }
    uint32_t getWanArea() const;
    uint32_t getMpIsp() const;
    uint32_t getMpArea() const;
    bool isUdpRecvTimeout() const { return m_addr.m_word2 != 0; }
    bool isNoProxyAddr() const;
    bool isUdpCloseRecently(uint32_t now) const;
    uint32_t getPingRtt() const { return rttStatics()->getPingRtt(); }
    uint32_t getLastRtt() const { return rttStatics()->getLastRtt(); }
    uint32_t getMaxRtt() const { return rttStatics()->getMaxRtt(); }
    uint32_t getLatestPingRtt(uint32_t now) const;
    uint32_t getLastTcpRtt() const { return m_tcp->getLinkStatics()->getLastRtt(); }
    uint32_t getLastUdpRtt() const { return m_udp->getLinkStatics()->getLastRtt(); }
    void assembleVideoExtMap(bool withLinkCounters, std::map<uint32_t, uint32_t>& ext);
    uint32_t commandType() const { return m_commandType; }
    uint32_t tcpLoginStamp() const { return m_tcpLoginStamp; }
    bool isMaster() const { return m_masterLink; }
    bool audioFastAccess() const { return m_audioFastAccess; }
    // Datagrams dropped on the UDP channel because the proxy did not send them.
    uint64_t foreignDatagrams() const { return m_foreignDatagrams; }
    PacketFlowStatistics& flowStatistics() { return m_flow; }

private:
    void onForeignDatagram(uint32_t ip, uint16_t port, uint32_t now);
    void logForeignDatagrams(uint32_t now, bool force);
    void reportTcpPortStatus(uint32_t status, uint32_t code);
    void loginUdp() { sendLiveSystemLoginNew(true); }
    void onTcpClosed(uint32_t reason);
    void onUdpClosed(uint32_t reason);
    void sendTcpChannelLoginInLive();
    void sendLiveSystemLoginNew(bool udp);
    void trySendUdpTest();
    void sendUdpTest();
    void sendUdpChannelLogin();
    void sendChannelPing(bool udp);
    void leaveUdpChannel();
    void leaveTcpChannel();
    void checkRecvTimeout(uint32_t now);
    void tryReconnectUdp(uint32_t now);
    void printLinkRtt(uint32_t tick, bool stop);
    void recomputeFastAccess();
    void setFastAccessFlag(bool on);
    bool loginAndSubscribeMode() const;
    void postStatus(class ILinkStatus* s);
    void notifyLinkStatus(uint32_t status);
    const LinkBaseStatics* rttStatics() const;
    uint32_t proxyAddrGet(int i) const { return m_addr.m_property[i]; }
    template <class Login>
    void fillIdentity(Login& m);

    static inline std::atomic<uint32_t> s_recvTimeout{kRecvTimeout};
    static inline std::atomic<uint32_t> s_udpReopenGap{kUdpReopenGap};

    TcpLink* m_tcp;
    UdpLink* m_udp;
    AvpLinkModule* m_module;
    PacketFlowStatistics m_flow;
    NetAddr m_addr;
    TimerHandler<AvpLink> m_loginUdpTimer;
    uint32_t m_commandType = 1;
    uint32_t m_udpCloseStamp = 0;
    uint32_t m_udpOpenStamp = 0;
    uint32_t m_resetLinkTime = 0;
    uint32_t m_tcpLoginStamp = 0;
    bool m_relogin = false;
    bool m_proxySwitch = false;
    // Some proxy was taken since the link manager started.
    bool m_proxyTaken = false;
    bool m_masterLink;
    bool m_audioFastAccess;
    uint8_t m_udpConnectReason = 0;
    uint32_t m_mediaUpLossRate = 0;
    std::atomic<uint64_t> m_foreignDatagrams{0};
    uint32_t m_foreignSinceLog = 0;
    uint32_t m_foreignLogStamp = 0;
    uint32_t m_foreignFirstIp = 0;
    uint16_t m_foreignFirstPort = 0;
};
