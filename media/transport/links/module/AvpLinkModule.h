#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "media/transport/common/protocol/AvpControlMsgs.h"
#include "media/transport/common/tools/PacketFlowStatistics.h"
#include "media/transport/extend/handle/LinkModule.h"
#include "media/transport/links/module/AsyHttpClient.h"
#include "media/transport/links/module/AvpLink.h"
#include "media/transport/links/module/ILinkModuleParent.h"
#include "media/transport/links/module/ProxyAddrSwitcher.h"

class AvpLinkModule;

// The directory base URLs per area group; reserved names by default.
struct ProxyDirectorySettings {
    std::string baseUrl = "http://proxy.media.invalid/livesystem/";
    std::string secureBaseUrl = "https://proxy-secure.media.invalid/livesystem/";
    std::string overseasUrl = "http://proxy2.media.invalid/livesystem/";
    std::string secureOverseasUrl = "https://proxy2.media.invalid/livesystem/";
    std::string domesticUrl = "http://proxy-dom.media.invalid/livesystem";
    std::string secureDomesticUrl = "https://proxy-dom.media.invalid/livesystem";

    static ProxyDirectorySettings current();
    static void set(const ProxyDirectorySettings& s);
};

// Gets proxy lists for the room, through the access point when it is up and
// from the proxy directory otherwise, and decides when to fetch again.
class AvpProxyFetcher : public IURLPoxyFetcherCallBack {
public:
    static constexpr uint32_t kRefetchIntervals[3] = {5, 10, 20};
    static constexpr uint32_t kForbidden = 0xFFFFFFFFu;
    static constexpr const char* kOrg = "zqmob";
    static constexpr const char* kReqType = "proxy";

    explicit AvpProxyFetcher(AvpLinkModule* owner);
    ~AvpProxyFetcher() override;
    void reset();
    void onTimeout(uint32_t tickCount, uint32_t now);
    void forceFetchProxy();
    void fetchAvpProxy(uint32_t now);
    void switchArea(uint32_t area);
    void switchProtocol();
    void updateRefetchProxyPolicy(uint32_t retryType, uint32_t retryFreq, bool listEmpty);
    void onRecvProxyAddr(uint32_t maxSeconds);
    void onURLPoxyFetched(const std::string& url, const std::string& body) override;
    void onURLPoxyFetchFailed(const std::string& url, uint32_t statusCode, int err) override;
    URLProxyFetcher* urlFetcher() { return m_urlFetcher; }
    void onProxyFetchedUsingHttps(const std::string& url, const std::string& body, uint32_t statusCode, int err);
    uint32_t getLastFetchAvpSeq() const { return m_seq; }
    void setInterval(uint32_t interval);
    void setRefetchIntervalIndex(uint32_t index);
    void updateRefetchInterval(uint32_t retryFreq);
    void checkFetchMediaProxy(uint32_t now);
    void sendToFetchMediaProxy();
    void assembleForbiddenProxyinfo(std::vector<protocol::media::PLiveSlaveProxyInfo>& out);
    uint32_t interval() const { return m_interval; }
    uint32_t intervalIndex() const { return m_index; }
    const std::string& lastUrl() const { return m_lastUrl; }
    const std::string& baseUrl() const { return m_baseUrl; }

private:
    void sendToAp();
    void sendToDirectory();
    void fetchUrl(const std::string& url, bool next);

    AvpLinkModule* m_owner;
    URLProxyFetcher* m_urlFetcher;
    uint32_t m_interval = 5;
    uint32_t m_lastFetch = 0;
    uint32_t m_index = 0;
    uint32_t m_seq = 0;
    std::string m_lastUrl;
    std::string m_baseUrl;
    uint32_t m_area = 0;
};

// The proxy side of the link module: the master and backup proxy links, the
// proxy list and its fetcher, the channel choice of every proxy message, the
// login and ping answers, forced reconnects and the room's byte counters.
class AvpLinkModule {
public:
    explicit AvpLinkModule(ILinkModuleParent* parent);
    virtual ~AvpLinkModule();

    void onTimeout(uint32_t tick, uint32_t now);
    void startMediaLinkManager(bool start);
    void stopMediaLinkManager() { closeLinkManager(); }
    void onJoinMedia();
    bool isAvpLinkReady(uint32_t channel) const { return m_master->isAvpLinkReady(channel); }
    bool isUdpCloseRecently(uint32_t now) const { return m_master->isUdpCloseRecently(now); }
    void closeAndReopen(bool keep);
    bool checkFetchProxyOnVipMode();
    void onFirstNormalFrameDecoded() { m_master->onFirstNormalFrameDecoded(); }
    bool onUdpTest(ILinkBase* link, uint32_t rtt) { return m_master->onUdpTest(link, rtt); }
    void setAvpToken(const std::string& token, const std::string& bizAuthExtInfo);
    void getAvpToken(std::string& token, std::string& bizAuthExtInfo);
    void updateAvpToken();
    bool getServerVideoStreamIndexSupport() const { return m_videoStreamIndexSupport; }
    uint32_t getUserLoc() const { return m_userLoc; }
    void onRefetchProxyIntervalChanged(uint32_t interval);
    bool isNewestFetchSeq(uint32_t flag, uint32_t resSeq);
    AvpLink* getAvpLink() { return m_master; }
    // Every message sent through the channel rules, by URI and channel.
    PacketFlowStatistics& sendFlowStatistics() { return m_sendFlow; }
    AvpLink* getBackupLink() { return m_backup; }
    void statDownBitrateFromAvp(uint32_t uri, uint32_t bytes);
    void onLiveMediaPorxyAddr(protocol::media::PLiveGetAvpProxyListRes& res);
    void onLiveMediaApProxyAddrInfo(protocol::media::PLiveGetAccessProxyRes& res);
    void onLiveForceConnectProxy(protocol::media::PLiveForceConnectAvpProxy& msg);
    void onLiveLoginAVPProxyRes(protocol::media::PLiveLoginAvpProxyRes& res, ILinkBase* channel);
    void onLiveLoginAndSubscribeTogetherRes(protocol::media::PLiveLoginAndSubscribeTogetherRes& res,
                                            ILinkBase* channel);
    void onLiveAvpPingRes(protocol::media::PLiveAvpPingRes& res, ILinkBase* channel);
    void onRecvFastAccessPacket(ILinkBase* channel);
    void onProxyFetchedUsingHttps(const std::string& url, const std::string& body, uint32_t status, int err) {
        m_fetcher->onProxyFetchedUsingHttps(url, body, status, err);
    }
    void switchArea(uint32_t area) { m_fetcher->switchArea(area); }
    uint32_t sendMsg(uint32_t uri, const mediaSox::Marshallable& msg, bool flag);
    uint32_t sendPacket(uint32_t uri, const mediaSox::Marshallable& msg, uint32_t channel) {
        return m_master->sendPacket(uri, msg, channel);
    }

    ILinkModuleParent* parent() { return m_parent; }
    ProxyIpManager* getProxyIPMgr() { return m_proxies; }
    AvpProxyFetcher* getAvpProxyFetcher() { return m_fetcher; }
    bool getProxyAvailiable() const { return m_proxyAvailable; }
    void setProxyAvailiable(bool on) { m_proxyAvailable = on; }
    void filterForbiddenProxyInfo(const NetAddr& addr, bool add);
    void getForbiddenProxyInfos(std::vector<NetAddr>& out) const;
    uint32_t getUnusedProxyAddrSize() const;
    uint32_t getVideoCenterId() const { return m_videoCenterId; }
    uint16_t getMyAreaType() const { return m_myAreaType; }
    uint16_t getProxyAreaType() const { return m_proxyAreaType; }
    bool findFailPort(uint16_t port) const { return m_failPorts.count(port) != 0; }
    void addFailPort(uint16_t port) { m_failPorts.insert(port); }
    void updateNetAddr(const std::vector<NetAddr>& addrs);
    void printAddrInfo(uint32_t tick);
    AvpLinkStaticsGeneral* avpLinkStaticsGeneral() { return m_general; }
    // The six byte counters: sent, received, audio sent, audio received,
    // video sent, video received.

private:
    void closeLinkManager();
    void applyProxyList(const std::vector<protocol::media::PLiveSlaveProxyInfo>& entries, uint8_t retryType,
                        uint16_t retryFreq);
    void liveInnerUpdateTokenToAvp();
    void addFlowInfo(uint32_t uri, uint32_t bytes, bool audio, bool viaUdp);
    // A proxy list arrived naming proxyCount proxies (usable or not).
    void staticFetchProxyResult(uint8_t retryType, uint32_t proxyCount, bool flag);
    void countSent(uint32_t uri, uint32_t bytes, bool audio, bool viaUdp);
    template <class Res>
    void onLoginRes(Res& res, ILinkBase* channel, bool together, uint32_t tcpStamp);

    ILinkModuleParent* m_parent;
    AvpLinkStaticsGeneral* m_general = nullptr;
    ProxyIpManager* m_proxies = nullptr;
    AvpLink* m_master = nullptr;
    AvpLink* m_backup = nullptr;
    AvpProxyFetcher* m_fetcher = nullptr;
    std::recursive_mutex m_tokenMutex;
    std::string m_avpToken;
    std::string m_bizAuthExtInfo;
    bool m_proxyAvailable = false;
    std::atomic<bool> m_videoStreamIndexSupport{false};  // read by the media task's resend requests
    std::set<uint16_t> m_failPorts;
    uint32_t m_forceConnectReason = 0xFFFFFFFFu;
    std::vector<NetAddr> m_forbidden;
    mutable std::mutex m_forbiddenMutex;  // read by tests and the fetcher from other threads
    uint16_t m_myAreaType = 0;
    uint32_t m_userLoc = 0;
    uint16_t m_proxyAreaType = 0;
    uint32_t m_videoCenterId = 0;
    // Sends come from the transport thread and the media task (resend
    // requests): the byte counters are atomic.
    PacketFlowStatistics m_sendFlow;
    std::atomic<uint32_t> m_bytes[6] = {};
};
