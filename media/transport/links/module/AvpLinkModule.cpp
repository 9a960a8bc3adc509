#include "media/transport/links/module/AvpLinkModule.h"

#include <cstdlib>

#include "media/transport/bridge/BridgeModule.h"
#include "media/transport/bridge/NotifyEvent.h"
#include "media/transport/bridge/TransNotifyEvents.h"
#include "media/transport/common/log/Logger.h"
#include "media/transport/common/type/StrStream.h"
#include "media/transport/common/utils/TimeSyncImp.h"
#include "media/transport/common/utils/TimeUtils.h"
#include "media/transport/common/net/MediaUtils.h"
#include "media/transport/config/ConfigModule.h"
#include "media/transport/config/VideoProxyConfig.h"
#include "media/transport/extend/handle/AudioGlobalStatics.h"
#include "media/transport/extend/handle/RequestMsgs.h"
#include "media/transport/extend/handle/StatModule.h"
#include "media/transport/extend/handle/VideoGlobalStatics.h"
#include "media/transport/info/AppIdInfo.h"
#include "media/transport/info/UserInfo.h"
#include "media/transport/links/module/LinkSupport.h"
#include "media/transport/common/protocol/ProtocolPrinter.h"
#include "media/transport/links/module/ProxyLinkMsgs.h"

using namespace protocol::media;
using namespace linkSupport;

namespace {
constexpr const char* kTag = "[mediaLink]";

// The statistics view over the master link: each reading is the link's
// own, and nothing once the link is gone.
class AvpLinkStaticsGeneralImp : public AvpLinkStaticsGeneral {
public:
    explicit AvpLinkStaticsGeneralImp(AvpLink* link) : m_link(link) {}
    ~AvpLinkStaticsGeneralImp() override { m_link = nullptr; }
    uint32_t getPingRtt() const override { return read(&AvpLink::getPingRtt, 0u); }
    uint32_t getLatestPingRtt(uint32_t now) override { return m_link != nullptr ? m_link->getLatestPingRtt(now) : 0; }
    uint32_t getLinkIp(uint32_t channel) override { return m_link != nullptr ? m_link->getLinkIp(channel) : 0; }
    uint16_t getLinkPort(uint32_t channel) override { return m_link != nullptr ? m_link->getLinkPort(channel) : 0; }
    uint32_t getWanIp() const override { return read(&AvpLink::getWanIp, 0u); }
    uint32_t getWanIsp() const override { return read(&AvpLink::getWanIsp, 0u); }
    uint32_t getWanArea() const override { return read(&AvpLink::getWanArea, 0u); }
    uint32_t getLastRtt() const override { return read(&AvpLink::getLastRtt, 0u); }
    uint32_t getLastTcpRtt() const override { return read(&AvpLink::getLastTcpRtt, 0u); }
    uint32_t getLastUdpRtt() const override { return read(&AvpLink::getLastUdpRtt, 0u); }
    uint32_t getMaxRtt() const override { return read(&AvpLink::getMaxRtt, 0u); }
    uint32_t getLocalIp() const override { return read(&AvpLink::getLocalIp, 0u); }
    uint32_t getMpIsp() const override { return read(&AvpLink::getMpIsp, 0u); }
    uint32_t getMpArea() const override { return read(&AvpLink::getMpArea, 0u); }
    uint64_t getProxyId() const override { return read(&AvpLink::getProxyId, uint64_t{0}); }
    uint32_t getOriUserArea() const override { return read(&AvpLink::getOriUserArea, 0u); }
    uint32_t getProxyTcpIp() const override { return read(&AvpLink::getProxyTcpIp, 0u); }
    uint16_t getProxyTcpPort() const override { return read(&AvpLink::getProxyTcpPort, uint16_t{0}); }
    uint16_t getProxyUdpPort() const override { return read(&AvpLink::getProxyUdpPort, uint16_t{0}); }
    bool isUdpRecvTimeout() const override { return read(&AvpLink::isUdpRecvTimeout, false); }
    bool isUdpCloseRecently(uint32_t now) const override {
        return m_link != nullptr && m_link->isUdpCloseRecently(now);
    }
    bool isNoProxyAddr() const override { return read(&AvpLink::isNoProxyAddr, true); }
    NetAddr* getCurAddr() override { return m_link != nullptr ? m_link->getCurAddr() : nullptr; }

private:
    template <class T>
    T read(T (AvpLink::*get)() const, T none) const {
        return m_link != nullptr ? (m_link->*get)() : none;
    }
    AvpLink* m_link;
};

// How a proxy message travels (the channel rules of the proxy protocol).
enum class Rule {
    Udp,
    UdpAudio,
    UdpElseTcpVideo,
    UdpElseTcp,
    AudioPkgStat,
    FlagUdp,
    AudioData,
    Nak,
    TcpAudio,
    Tcp,
    PullStream
};

bool ruleOf(uint32_t uri, Rule& rule, bool& audio) {
    const uint32_t svc = uri & 0xFF;
    const uint32_t n = uri >> 8;
    audio = false;
    if (svc == 2) {
        switch (n) {
            case 10040:
            case 10417:
                rule = Rule::UdpElseTcpVideo;
                return true;
            case 13304:
                rule = Rule::TcpAudio;
                audio = true;
                return true;
            case 10700:
            case 22065:
            case 81010:
            case 90001:
                rule = Rule::Tcp;
                return true;
            default:
                return false;
        }
    }
    if (svc != 8) return false;
    switch (n) {
        case 30014:
        case 30018:
        case 30019:
        case 30020:
        case 30021:
        case 30120:
        case 30216:
            rule = Rule::Udp;
            return true;
        case 30067:
        case 30207:
            rule = Rule::UdpAudio;
            audio = true;
            return true;
        case 30025:
        case 30028:
        case 30229:
        case 30230:
            rule = Rule::UdpElseTcpVideo;
            return true;
        case 30029:
        case 30037:
        case 30055:
        case 30211:
        case 30225:
        case 30236:
        case 30233:
            rule = Rule::UdpElseTcp;
            return true;
        case 30079:
            rule = Rule::AudioPkgStat;
            audio = true;
            return true;
        case 30119:
        case 30232:
            rule = Rule::FlagUdp;
            return true;
        case 30058:
        case 30202:
            rule = Rule::AudioData;
            audio = true;
            return true;
        case 30063:
        case 30064:
        case 30092:
            rule = Rule::Nak;
            audio = true;
            return true;
        case 30070:
        case 30071:
        case 30072:
        case 30074:
        case 30076:
        case 30205:
            rule = Rule::TcpAudio;
            audio = true;
            return true;
        case 30005:
        case 30009:
        case 30011:
        case 30016:
        case 30032:
        case 30044:
        case 30045:
        case 30046:
        case 30048:
        case 30049:
        case 30050:
        case 30052:
        case 30053:
        case 30082:
        case 30087:
        case 30105:
        case 30111:
        case 30210:
        case 30212:
        case 30224:
        case 30226:
            rule = Rule::Tcp;
            return true;
        case 30026:
            rule = Rule::PullStream;
            return true;
        default:
            return false;
    }
}

std::mutex& dirMutex() {
    static std::mutex m;
    return m;
}
ProxyDirectorySettings& dirStore() {
    static ProxyDirectorySettings s;
    return s;
}
}  // namespace

ProxyDirectorySettings ProxyDirectorySettings::current() {
    std::lock_guard<std::mutex> g(dirMutex());
    return dirStore();
}
void ProxyDirectorySettings::set(const ProxyDirectorySettings& s) {
    std::lock_guard<std::mutex> g(dirMutex());
    dirStore() = s;
}

// ================= AvpLinkModule =================

AvpLinkModule::AvpLinkModule(ILinkModuleParent* parent) : m_parent(parent) {
    protocol::media::registerProxyLinkPrintForms();
    m_master = new AvpLink(this, true);
    m_backup = new AvpLink(this, false);
    m_fetcher = new AvpProxyFetcher(this);
    m_proxies = new ProxyIpManager();
    m_general = new AvpLinkStaticsGeneralImp(m_master);
}

AvpLinkModule::~AvpLinkModule() {
    delete m_general;
    delete m_proxies;
    m_proxies = nullptr;
    delete m_fetcher;
    delete m_backup;
    delete m_master;
}

void AvpLinkModule::onTimeout(uint32_t tick, uint32_t now) {
    m_master->onTimeout(tick, now);
    m_fetcher->onTimeout(tick, now);
    printAddrInfo(tick);
    if (tick % 2 == 0) {
        TransRoomStats stats;
        for (int i = 0; i < 6; ++i) {
            stats.values[i] = m_bytes[i].exchange(0) * 8u / 2u;
        }
        if (BridgeModule* b = BridgeModule::instance())
            if (b->notify() != nullptr) b->notify()->notifyTransRoomStats(stats);
    }
}

void AvpLinkModule::printAddrInfo(uint32_t tick) {
    if (tick % 20 != 0) return;
    UserInfo* u = user();
    uint32_t wan = m_master->getWanIp();
    uint32_t apWan = u != nullptr ? u->getApWanIp() : 0;
    StrStream dist;
    m_master->getLinkStatics(1)->formatRttDist(dist);
    Logger::m_instance.logger(10,
                              "%s %u merge link proxy addr %s %u %u, wanIp from videoProxy %s %u, lbsWanIp %s apWanIp "
                              "%s %s, ready %u %u %u, rttDist%s vcid %u userLoc %u",
                              "[linkStatus]", appId(), MediaUtils::ipToString(m_master->getProxyTcpIp()).c_str(),
                              m_master->getProxyTcpPort(), m_proxyAreaType, MediaUtils::ipToString(wan).c_str(),
                              m_myAreaType, MediaUtils::ipToString(u != nullptr ? u->getLbsWanIp() : 0).c_str(),
                              MediaUtils::ipToString(apWan).c_str(), wan == apWan ? "same" : "different",
                              m_master->isAvpLinkReady(0u) ? 1u : 0u, m_master->isAvpLinkReady(1u) ? 1u : 0u,
                              m_master->isUdpRecvTimeout() ? 1u : 0u, dist.str(), m_videoCenterId, m_userLoc);
}

void AvpLinkModule::startMediaLinkManager(bool start) {
    if (!start) return;
    Logger::m_instance.logger(2, "%s AvpLinkModule start and fetch media proxy now", kTag);
    m_fetcher->forceFetchProxy();
}

void AvpLinkModule::onJoinMedia() {
    m_master->setAudioFastAccess(true);
    m_fetcher->forceFetchProxy();
}

void AvpLinkModule::closeAndReopen(bool keep) {
    if (keep) return;
    m_master->closeAndReopen();
    m_fetcher->forceFetchProxy();
}

void AvpLinkModule::closeLinkManager() {
    m_master->stopMultiMediaLink();
    m_backup->stopMultiMediaLink();
    m_fetcher->reset();
    m_proxies->reset();
    m_proxyAvailable = false;
    m_videoStreamIndexSupport = false;
    m_sendFlow.reset();
    m_failPorts.clear();
    for (auto& b : m_bytes) b = 0;
}

bool AvpLinkModule::checkFetchProxyOnVipMode() {
    if (m_master->isVipProxy()) {
        Logger::m_instance.logger(2, "%s current is vipProxy, do nothing", kTag);
        return false;
    }
    ConfigModule* c = ConfigModule::instance();
    if (c != nullptr && c->video() != nullptr && c->video()->isCdnProxyMode()) {
        Logger::m_instance.logger(2, "%s in cdn mode, do nothing.", kTag);
        return false;
    }
    Logger::m_instance.logger(2, "%s ready to close media link and refetch proxy", kTag);
    closeLinkManager();
    Logger::m_instance.logger(2, "%s AvpLinkModule start and fetch media proxy now", kTag);
    m_fetcher->forceFetchProxy();
    return true;
}

void AvpLinkModule::setAvpToken(const std::string& token, const std::string& bizAuthExtInfo) {
    std::lock_guard<std::recursive_mutex> g(m_tokenMutex);
    m_avpToken = token;
    m_bizAuthExtInfo = bizAuthExtInfo;
    // Only the lengths: the token is a secret.
    Logger::m_instance.logger(2, "set avp token, size %u, bizAuthExtInfo:%u", static_cast<unsigned>(token.size()),
                              static_cast<unsigned>(bizAuthExtInfo.size()));
}

void AvpLinkModule::getAvpToken(std::string& token, std::string& bizAuthExtInfo) {
    std::lock_guard<std::recursive_mutex> g(m_tokenMutex);
    token = m_avpToken;
    bizAuthExtInfo = m_bizAuthExtInfo;
}

void AvpLinkModule::liveInnerUpdateTokenToAvp() {
    std::lock_guard<std::recursive_mutex> g(m_tokenMutex);
    if (m_avpToken.empty()) return;
    PLiveUpdateToken msg;
    msg.appid = appId();
    msg.uid = user() != nullptr ? user()->getUid() : 0;
    msg.token = m_avpToken;
    msg.bizAuthExtInfo = m_bizAuthExtInfo;
    uint32_t bytes = m_master->sendPacket(avpUri::PLiveUpdateToken, msg, 0);
    addFlowInfo(avpUri::PLiveUpdateToken, bytes, false, false);
    m_bytes[0] += bytes;
    Logger::m_instance.logger(2, "Avp proxy login sucess, updateToken avpToken=%u bizAuthExtInfo=%u",
                              static_cast<unsigned>(m_avpToken.size()), static_cast<unsigned>(m_bizAuthExtInfo.size()));
}

void AvpLinkModule::updateAvpToken() { liveInnerUpdateTokenToAvp(); }

void AvpLinkModule::onRefetchProxyIntervalChanged(uint32_t interval) {
    Logger::m_instance.logger(2, "%s recv new proxy refetch interval %u", kTag, interval);
    m_master->addDisconnectCount();
    m_master->closeChannels();
    m_proxies->clear();
    m_master->resetNetAddr();
    m_fetcher->onRecvProxyAddr(interval);
}

bool AvpLinkModule::isNewestFetchSeq(uint32_t flag, uint32_t resSeq) {
    if (flag != 0 || resSeq == m_fetcher->getLastFetchAvpSeq()) return true;
    Logger::m_instance.logger(2, "%s isNewestFetchSeq, discard proxy, lastSendSeq %u, resSendSeq %u",
                              "[mediaProxyFetch]", m_fetcher->getLastFetchAvpSeq(), resSeq);
    return false;
}

void AvpLinkModule::statDownBitrateFromAvp(uint32_t uri, uint32_t bytes) {
    if ((uri & 0xFF) == 168) {
        switch (uri >> 8) {
            case 36:
            case 37:
            case 39:
            case 43:
            case 50:
            case 51:
            case 52:
            case 53:
                return;
            default:
                break;
        }
    }
    m_bytes[1] += bytes;
    if (uri == (30024u << 8 | 8)) m_bytes[5] += bytes;
    if (uri == (30059u << 8 | 8) || uri == (30067u << 8 | 8) || uri == (30203u << 8 | 8) || uri == (30207u << 8 | 8))
        m_bytes[3] += bytes;
}

// ---- proxy lists ----

void AvpLinkModule::updateNetAddr(const std::vector<NetAddr>& addrs) {
    for (const NetAddr& a : addrs) {
        ProxyAddrSwitcher::outputProxyAddr("[mediaProxyFetch]", a);
        if (m_master->hasAddr(a) || m_backup->hasAddr(a) || m_proxies->find(a)) continue;
        m_proxies->add(a);
    }
    if (!m_proxies->isNoProxyAddr()) m_master->onUpdateNetAddr();
}

void AvpLinkModule::applyProxyList(const std::vector<PLiveSlaveProxyInfo>& entries, uint8_t retryType,
                                   uint16_t retryFreq) {
    for (const auto& e : entries) {
        auto it = e.proxyAttrs.find(8);
        if (it == e.proxyAttrs.end()) continue;
        if (ConfigModule* c = ConfigModule::instance())
            if (c->global() != nullptr) c->global()->setLoginAndSubscribeMode(it->second != 0);
    }
    std::vector<NetAddr> addrs;
    ProxyAddrSwitcher::switchMediaProxyAddr(entries, addrs);
    staticFetchProxyResult(retryType, static_cast<uint32_t>(entries.size()), false);
    {
        std::lock_guard<std::mutex> g(m_forbiddenMutex);
        m_forbidden.clear();
    }
    m_fetcher->updateRefetchProxyPolicy(retryType, retryFreq, addrs.empty());
    updateNetAddr(addrs);
}

// The statistics learn that a list arrived and how many proxies it named;
// whether those can be used shows later, in the login results.
void AvpLinkModule::staticFetchProxyResult(uint8_t retryType, uint32_t proxyCount, bool flag) {
    TimeUtils* t = TimeUtils::instance();
    if (VideoGlobalStatics* v = VideoGlobalStatics::instance())
        v->setRecvVideoProxyTime(t != nullptr ? t->getTickCount() : 0);
    if (FirstVideoStatics* v = FirstVideoStatics::instance()) v->setProxyFetchResult(retryType, proxyCount == 0, flag);
    if (AudioGlobalStatics* a = AudioGlobalStatics::instance()) {
        a->addGetAudioProxySuccCnt();
        a->setAudioProxyCnt(proxyCount);
    }
    if (FirstAudioStatics* f = FirstAudioStatics::instance()) f->setProxyFetchResult(retryType, proxyCount == 0);
}

void AvpLinkModule::onLiveMediaPorxyAddr(PLiveGetAvpProxyListRes& res) {
    if (res.proxies.empty()) return;
    if (user() != nullptr) user()->setCurLineSeq(res.curLineSeq);
    m_myAreaType = static_cast<uint16_t>(res.userArea);
    m_videoCenterId = res.videoGroupId;
    m_userLoc = res.userLoc;
    applyProxyList(res.proxies.begin()->second, res.retryType, res.retryFreq);
}

void AvpLinkModule::onLiveMediaApProxyAddrInfo(PLiveGetAccessProxyRes& res) {
    if (res.proxyInfos.empty()) {
        Logger::m_instance.logger(2, "%s onLiveMediaApProxyInfo accessProxyInfos is empty, may be something error!",
                                  kTag);
        return;
    }
    uint32_t line = res.proxyInfos.begin()->second.curLineSeq;
    if (user() != nullptr) user()->setCurLineSeq(line);
    m_myAreaType = static_cast<uint16_t>(res.userArea);
    m_videoCenterId = res.videoGroupId;
    m_userLoc = res.userLoc;
    if (line != 0) return;  // a CDN line: the proxies stay as they are
    for (auto& [key, info] : res.proxyInfos) {
        if (info.avpInfo.proxies.empty()) {
            Logger::m_instance.logger(2, "%s onLiveMediaApProxyInfo ZQLine avpProxys info is empty", kTag);
            continue;
        }
        applyProxyList(info.avpInfo.proxies, res.retryType, res.retryFreq);
        Logger::m_instance.logger(2, "%s curline is ZQ Line,recv avp proxy, proxyAddrSize:%u", kTag,
                                  static_cast<unsigned>(info.avpInfo.proxies.size()));
    }
}

void AvpLinkModule::onLiveForceConnectProxy(PLiveForceConnectAvpProxy& msg) {
    m_forceConnectReason = msg.reason;
    std::vector<NetAddr> addrs;
    ProxyAddrSwitcher::switchMediaProxyAddr(msg.proxies, addrs);
    Logger::m_instance.logger(2,
                              "%s %u recv PLiveForceConnectAvpProxy, proxySize %u, status %u, interval %u reason %u "
                              "cdn %u",
                              kTag, appId(), static_cast<unsigned>(addrs.size()), msg.reconnectStatus,
                              msg.reconnnectTime, msg.reason, msg.cdn);
    AudioGlobalStatics* audioStat = AudioGlobalStatics::instance();
    VideoGlobalStatics* videoStat = VideoGlobalStatics::instance();
    if (audioStat != nullptr) audioStat->addForceConnectTimes();
    if (videoStat != nullptr) videoStat->addForceConnectTimes();
    for (const NetAddr& a : addrs) {
        if (m_master->hasAddr(a)) {
            updateNetAddr(addrs);  // the connection stays
            return;
        }
    }
    if (!addrs.empty()) {
        TimeUtils* t = TimeUtils::instance();
        const uint32_t info[4] = {addrs.front().m_ip, t != nullptr ? t->getTickCount() : 0, msg.reason, 0};
        if (audioStat != nullptr) audioStat->setLiveForceConnectInfo(info);
        if (videoStat != nullptr) videoStat->setLiveForceConnectInfo(info);
    }
    m_master->addDisconnectCount();
    m_master->closeChannels();
    if (addrs.empty()) {
        if (msg.reconnectStatus != 0) {
            m_master->resetNetAddr();
            m_master->openChannel();
        } else {
            m_proxies->clear();
            m_master->resetNetAddr();
            m_fetcher->onRecvProxyAddr(msg.reconnnectTime);
        }
        return;
    }
    m_proxies->clear();
    m_master->resetNetAddr();
    updateNetAddr(addrs);
    const uint32_t now = nowMs();
    forEachFirstPlay([now](FirstPlayLinkHooks& f) { f.setProxyFetchresTime(now); });
}

// ---- login and ping answers ----

template <class Res>
void AvpLinkModule::onLoginRes(Res& res, ILinkBase* channel, bool together, uint32_t tcpStamp) {
    bool tcp = channel != nullptr && channel->isTcpLink();
    if (!together) {
        if (m_master->isAvpLinkReady(channel)) return;
        if (tcp) m_master->setTcpLoginStamp(tcpStamp);
    }
    const char* kind = tcp ? "tcp" : "udp";
    if (res.reject != 0) {
        Logger::m_instance.logger(3,
                                  "%s %u %s recv avp proxy login res(reject:%hhu).(connid:%u %s:%hu) (wan %s:%hu), "
                                  "anchor:%s, uid:%u",
                                  kTag, appId(), kind, res.reject, channel != nullptr ? channel->getConnId() : 0,
                                  MediaUtils::ipToString(channel != nullptr ? channel->getServerIp() : 0).c_str(),
                                  channel != nullptr ? channel->getServerPort() : 0,
                                  MediaUtils::ipToString(res.wlanIp).c_str(), res.wlanPort,
                                  res.isAnchorSystem ? "true" : "false", res.uid);
        m_master->onLoginedChannelFailed(channel, res.reject);
        if (together && !tcp) m_master->onRecvLoginAndSubscribeRes();
        return;
    }
    Logger::m_instance.logger(2,
                              "%s %u %s recv avp proxy login res(accept).(connid:%u %s:%hu) (wan %s:%hu), anchor:%s, "
                              "uid:%u, serverFeatureBits:%0x",
                              kTag, appId(), kind, channel != nullptr ? channel->getConnId() : 0,
                              MediaUtils::ipToString(channel != nullptr ? channel->getServerIp() : 0).c_str(),
                              channel != nullptr ? channel->getServerPort() : 0,
                              MediaUtils::ipToString(res.wlanIp).c_str(), res.wlanPort,
                              res.isAnchorSystem ? "true" : "false", res.uid, res.serverFeatureBits);
    if (res.clientAreaType != 0xFFFF) m_myAreaType = res.clientAreaType;
    m_proxyAreaType = res.proxyAreaType;
    Logger::m_instance.logger(2, "%s %u set area type, client %u, proxy %u", kTag, appId(), m_myAreaType,
                              m_proxyAreaType);
    bool indexSupport = (res.serverFeatureBits & 1) != 0;
    if (indexSupport != m_videoStreamIndexSupport)
        Logger::m_instance.logger(2, "Avp proxy videoStreamIndexSupport %d -> %d", m_videoStreamIndexSupport ? 1 : 0,
                                  indexSupport ? 1 : 0);
    m_videoStreamIndexSupport = indexSupport;
    if (res.wlanIp != 0) {
        if (user() != nullptr) user()->setMultiRouter(user()->getClientWanIp() != res.wlanIp);
        m_master->setWanIp(res.wlanIp);
    }
    if (res.wlanPort != 0) m_master->setWanPort(res.wlanPort);
    m_master->onLoginedChannelSuccessful(channel);
    if (tcp) {
        m_proxyAvailable = true;
        if (!together) liveInnerUpdateTokenToAvp();
    } else if (together) {
        m_master->onRecvLoginAndSubscribeRes();
    }
}

void AvpLinkModule::onLiveLoginAVPProxyRes(PLiveLoginAvpProxyRes& res, ILinkBase* channel) {
    onLoginRes(res, channel, false, res.tcpLoginStamp);
}

void AvpLinkModule::onLiveLoginAndSubscribeTogetherRes(PLiveLoginAndSubscribeTogetherRes& res, ILinkBase* channel) {
    onLoginRes(res, channel, true, 0);
}

void AvpLinkModule::onLiveAvpPingRes(PLiveAvpPingRes& res, ILinkBase* channel) {
    uint32_t now = nowMs();
    uint32_t rtt = now - res.stampc;
    if (TimeSyncImp* t = TimeSyncImp::instance()) t->ntpProcess(res.serverStamp, res.stampc, now);
    m_master->onPingRtt(channel, rtt, now);
    m_master->updateMediaUpLossRate(res.lossRate);
    if (channel != nullptr && !channel->isTcpLink() && rtt <= 600000) {
        m_master->sendUdpPingRttToServer(rtt, rtt);
        m_master->sendUdpPingRttToAudioServer(rtt, rtt);
    }
}

void AvpLinkModule::onRecvFastAccessPacket(ILinkBase* channel) {
    ConfigModule* c = ConfigModule::instance();
    bool mode = c != nullptr && c->global() != nullptr && c->global()->isLoginAndSubscribeMode();
    if (!mode || channel == nullptr || channel->isTcpLink() || m_master->isAvpLinkReady(channel)) return;
    m_master->onLoginedChannelSuccessful(channel);
    m_master->setUdpConnectReason(1);
    Logger::m_instance.logger(2, "%s onUdpLogined(new fastAccess) for recv fast access packet from udp",
                              "[loginAndSub]");
}

// ---- sending ----

void AvpLinkModule::addFlowInfo(uint32_t uri, uint32_t bytes, bool audio, bool viaUdp) {
    if (audio) {
        ILinkProtocolHandler* h = m_parent != nullptr ? m_parent->protocolHandler() : nullptr;
        TimeUtils* t = TimeUtils::instance();
        if (h != nullptr)
            h->onLinkStatusChange(new LsAvpOnSendMsg(bytes, t != nullptr ? t->getLocalTickCount() : 0, true));
        if (AudioGlobalStatics* a = AudioGlobalStatics::instance()) a->addAudioUpFlows(bytes);
    } else if (VideoGlobalStatics* v = VideoGlobalStatics::instance()) {
        v->addVideoUpFlows(bytes);
    }
    const uint32_t now = nowMs();
    m_sendFlow.addFlowInfo(uri, bytes, 0, viaUdp);
    if (m_sendFlow.isReady(now)) m_sendFlow.printFlowInfo("[mediaLink]", now);
}

void AvpLinkModule::countSent(uint32_t uri, uint32_t bytes, bool audio, bool viaUdp) {
    addFlowInfo(uri, bytes, audio, viaUdp);
    m_bytes[0] += bytes;
    const uint32_t n = uri >> 8, svc = uri & 0xFF;
    if ((svc == 2 && (n == 10040 || n == 10417)) ||
        (svc == 8 && (n == 30025 || n == 30028 || n == 30229 || n == 30230)))
        m_bytes[4] += bytes;
    if (svc == 8 && (n == 30058 || n == 30067 || n == 30202 || n == 30207)) m_bytes[2] += bytes;
}

uint32_t AvpLinkModule::sendMsg(uint32_t uri, const mediaSox::Marshallable& msg, bool flag) {
    Rule rule;
    bool audio = false;
    if (!ruleOf(uri, rule, audio)) {
        Logger::m_instance.logger(2, "%s %u !!!bug, media packet with uri %u-%u, has not been send!", kTag, appId(),
                                  uri >> 8, uri & 0xFF);
        // Nothing went out: the flow log counts it as a failed send.
        countSent(uri, 0, false, false);
        return 0;
    }
    const bool udpReady = m_master->isAvpLinkReady(1u);
    auto udpElseTcp = [&] { return udpReady ? 1u : 0u; };
    uint32_t channel = 0;
    switch (rule) {
        case Rule::Udp:
        case Rule::UdpAudio:
            channel = 1;
            break;
        case Rule::UdpElseTcpVideo:
            if (VideoGlobalStatics* v = VideoGlobalStatics::instance()) v->addSent();
            channel = udpElseTcp();
            break;
        case Rule::UdpElseTcp:
            channel = udpElseTcp();
            break;
        case Rule::AudioPkgStat: {
            uint32_t n = m_master->sendPacket(uri, msg, udpElseTcp());
            addFlowInfo(uri, n, true, udpReady);
            m_bytes[0] += n;
            return n;
        }
        case Rule::FlagUdp:
            channel = flag ? 1 : 0;
            break;
        case Rule::AudioData:
            channel = flag ? 1 : udpElseTcp();
            break;
        case Rule::Nak: {
            uint32_t n = m_master->sendPacket(uri, msg, 1);
            if (n == 0) {
                n = m_master->sendPacket(uri, msg, 0);
                countSent(uri, n, audio, false);
                return n;
            }
            countSent(uri, n, audio, true);
            ConfigModule* c = ConfigModule::instance();
            if (c != nullptr && c->audio() != nullptr && c->audio()->proxy()->getSendNakViaTCP()) {
                uint32_t t = m_master->sendPacket(uri, msg, 0);
                countSent(uri, t, audio, false);
            }
            return n;
        }
        case Rule::TcpAudio:
        case Rule::Tcp:
            channel = 0;
            break;
        case Rule::PullStream: {
            ConfigModule* c = ConfigModule::instance();
            bool viaTcp = c != nullptr && c->video() != nullptr && c->video()->proxy() != nullptr &&
                          c->video()->proxy()->getServerPushFramesViaTcpDuration() != 0;
            uint32_t ch = viaTcp ? (m_master->isAvpLinkReady(0u) ? 0u : 1u) : udpElseTcp();
            uint32_t n = m_master->sendPacket(uri, msg, ch);
            addFlowInfo(uri, n, false, ch == 1);
            m_bytes[0] += n;
            return n;
        }
    }
    uint32_t n = m_master->sendPacket(uri, msg, channel);
    countSent(uri, n, audio, channel == 1);
    return n;
}

// ---- lists and forbidden proxies ----

void AvpLinkModule::filterForbiddenProxyInfo(const NetAddr& addr, bool add) {
    std::lock_guard<std::mutex> g(m_forbiddenMutex);
    if (add) {
        for (const NetAddr& f : m_forbidden)
            if (f.m_ip == addr.m_ip) return;
        m_forbidden.push_back(addr);
        return;
    }
    std::erase_if(m_forbidden, [&](const NetAddr& f) { return f.m_ip == addr.m_ip; });
}

void AvpLinkModule::getForbiddenProxyInfos(std::vector<NetAddr>& out) const {
    std::lock_guard<std::mutex> g(m_forbiddenMutex);
    if (!m_forbidden.empty()) out = m_forbidden;
}

uint32_t AvpLinkModule::getUnusedProxyAddrSize() const {
    uint32_t n = static_cast<uint32_t>(m_proxies->size());
    if (m_master->getCurAddr()->m_ip != 0) ++n;
    if (m_backup->getCurAddr()->m_ip != 0) ++n;
    return n;
}

// ================= AvpProxyFetcher =================

AvpProxyFetcher::AvpProxyFetcher(AvpLinkModule* owner) : m_owner(owner), m_urlFetcher(new URLProxyFetcher(this)) {
    m_baseUrl = ProxyDirectorySettings::current().baseUrl;
}

AvpProxyFetcher::~AvpProxyFetcher() { delete m_urlFetcher; }

void AvpProxyFetcher::reset() {
    m_interval = 5;
    m_lastFetch = 0;
    m_index = 0;
    m_urlFetcher->resetUrlProxyFetcher();
}

void AvpProxyFetcher::onTimeout(uint32_t tickCount, uint32_t now) {
    m_urlFetcher->onTimeout(tickCount, now);
    if (m_lastFetch == 0) return;
    if (m_interval == kForbidden) {
        if (tickCount % 30 == 0)
            Logger::m_instance.logger(2, "%s forbid to refetch video proxy info", "[mediaProxyFetch]");
        return;
    }
    if (now - m_lastFetch < static_cast<uint64_t>(m_interval) * 1000u) return;
    uint32_t line = user() != nullptr ? user()->getCurLineSeq() : 0;
    if (line != 0 && line != 0xFFFFFFFFu) return;
    checkFetchMediaProxy(now);
}

void AvpProxyFetcher::forceFetchProxy() {
    Logger::m_instance.logger(2, "%s force fetch video proxy", "[mediaProxyFetch]");
    fetchAvpProxy(nowMs());
}

void AvpProxyFetcher::setInterval(uint32_t interval) {
    if (interval != m_interval)
        Logger::m_instance.logger(2, "%s update video refetch interval %u", "[mediaProxyFetch]", interval);
    m_interval = interval;
}

void AvpProxyFetcher::setRefetchIntervalIndex(uint32_t index) {
    Logger::m_instance.logger(2, "%s set refetch interval index %u", "[mediaProxyFetch]", index);
    m_index = index;
}

void AvpProxyFetcher::updateRefetchInterval(uint32_t retryFreq) {
    if (retryFreq == 0xFFFFFFFFu) {
        setInterval(kForbidden);
        return;
    }
    uint32_t v = retryFreq + static_cast<uint32_t>(rand() % 5);
    setInterval(v < 15 ? 10 : v <= 60 ? v - 5 : 65);
}

void AvpProxyFetcher::checkFetchMediaProxy(uint32_t now) {
    uint32_t n = m_owner->getUnusedProxyAddrSize();
    if (n >= 2) {
        m_lastFetch = now;
        return;
    }
    Logger::m_instance.logger(2, "%s video proxy is not enough %u", "[mediaProxyFetch]", n);
    fetchAvpProxy(now);
    if (m_index + 1 <= 2) setRefetchIntervalIndex(m_index + 1);
}

void AvpProxyFetcher::sendToFetchMediaProxy() {
    LinkModule* lm = LinkModule::instance();
    if (lm != nullptr && lm->isApLinkReady())
        sendToAp();
    else
        sendToDirectory();
}

void AvpProxyFetcher::fetchAvpProxy(uint32_t now) {
    ConfigModule* c = ConfigModule::instance();
    if (c != nullptr && c->app() != nullptr && c->app()->isJoinLocalMedia()) return;
    if (user() == nullptr || user()->getUid() == 0) return;
    ILinkSubscribeInfoDelegate* d = m_owner->parent()->subscribeInfoDelegate();
    if (d != nullptr && d->isSubscribed()) {
        Logger::m_instance.logger(2, "%s fetchAvpProxy oversea cdn skip", "[mediaProxyFetch]");
        return;
    }
    m_lastFetch = now == 0 ? 1 : now;
    setInterval(kRefetchIntervals[m_index]);
    sendToFetchMediaProxy();
}

void AvpProxyFetcher::sendToAp() {
    ++m_seq;
    PLiveGetAvpProxyList req;
    UserInfo* u = user();
    req.uid = u->getUid();
    req.roomId = u->getSid();
    req.clientType = MediaUtils::GetClientType();
    req.ip = u->getClientWanIp();
    req.serviceType = u->getServiceTypeInLive();
    req.imsi = u->getImsi();
    req.userType = static_cast<uint8_t>(2 - (u->isInAnchorSys() ? 1 : 0));
    req.sendTime = m_seq;
    req.clientAppid = appId();
    req.sdkVer = u->getSdkVersion();
    req.cdn = 4;
    if (ILinkSubscribeInfoDelegate* d = m_owner->parent()->subscribeInfoDelegate())
        d->assambleProxyFetchStreamsInfo(req.streams);
    req.transVer = u->getTransVersion();
    req.lineSeq = u->getCurLineSeq();
    req.voiceOnly = u->isVoiceOnlySdk() ? 1 : 0;
    assembleForbiddenProxyinfo(req.forbidden);
    req.extra[1] = u->getNonEmptyStringUid();
    std::string channel = u->getChannelName();
    if (!channel.empty()) req.extra[2] = channel;
    // A member in a media room with nothing listed to watch still asks for
    // the room's proxy and logs in to it: the others' pictures and voices
    // will come over that link, and only a login that answers tells him the
    // media servers do; without it a proxy that holds every login leaves
    // him in a silent room that says it is connected. Outside a room there
    // is nothing to ask for.
    if (req.streams.empty() && !u->isMediaJoined()) {
        Logger::m_instance.logger(2,
                                  "%s Velmora Media Ap sendToFetchAVPProxyInLive fetchtype %u, appid %u, uid %u, "
                                  "roomId %u, serviceType %u, wanIp %s, transVer %u, sdkVer %u, imsi %llu, streamsize "
                                  "%u, anchorSys %s ,no subscribeinfo, do nothing",
                                  "[mediaProxyFetch]", req.cdn, req.clientAppid, req.uid, req.roomId, req.serviceType,
                                  MediaUtils::ipToString(req.ip).c_str(), req.transVer, req.sdkVer,
                                  static_cast<unsigned long long>(req.imsi), 0u, u->isInAnchorSys() ? "true" : "false");
        return;
    }
    Logger::m_instance.logger(10,
                              "%s Velmora Media Ap sendToFetchAVPProxyInLive fetchtype %u, sendTime %u, voiceOnly "
                              "%hhu, velmora %hhu, appid %u, uid %u, roomId %u, serviceType %u, wanIp %s, transVer %u, "
                              "sdkVer %u, imsi %llu, streamsize %u, anchorSys %s, forbidden size %u",
                              "[mediaProxyFetch]", req.cdn, req.sendTime, req.voiceOnly, static_cast<unsigned char>(1),
                              req.clientAppid, req.uid, req.roomId, req.serviceType,
                              MediaUtils::ipToString(req.ip).c_str(), req.transVer, req.sdkVer,
                              static_cast<unsigned long long>(req.imsi), static_cast<unsigned>(req.streams.size()),
                              u->isInAnchorSys() ? "true" : "false", static_cast<unsigned>(req.forbidden.size()));
    LinkModule::instance()->sendMsg2Vg(avpUri::PLiveGetAvpProxyList, req, true);
    ProtocolPrinter::printProtocol("[mediaProxyFetch]", avpUri::PLiveGetAvpProxyList, req, true, true);
    if (FirstVideoStatics* v = FirstVideoStatics::instance()) v->setProxyFetchTime(nowMs());
    forEachFirstPlay([](FirstPlayLinkHooks& f) { f.onSendFetchProxyRequest(); });
}

void AvpProxyFetcher::sendToDirectory() {
    std::map<std::string, PLiveStreamConfig> streams;
    if (ILinkSubscribeInfoDelegate* d = m_owner->parent()->subscribeInfoDelegate())
        d->assambleProxyFetchStreamsInfo(streams);
    UserInfo* u = user();
    uint32_t userType = 2 - (u->isInAnchorSys() ? 1 : 0);
    if (streams.empty()) {
        Logger::m_instance.logger(10,
                                  "%s Http sendToFetchAVPProxyInLive FetchType %u, appid %u, uid %u, roomId %u, "
                                  "serviceType %u, wanIp %s, transVer %u, sdkVer %u, streamsize %u, anchorSys %s ,no "
                                  "subscribeinfo, do nothing",
                                  "[mediaProxyFetch]", 4u, appId(), u->getUid(), u->getSid(), u->getServiceTypeInLive(),
                                  MediaUtils::ipToString(u->getClientWanIp()).c_str(), u->getTransVersion(),
                                  u->getSdkVersion(), 0u, u->isInAnchorSys() ? "true" : "false");
        forEachFirstPlay([](FirstPlayLinkHooks& f) { f.updateProxyFetchResult(7); });
        return;
    }
    forEachFirstPlay([](FirstPlayLinkHooks& f) { f.updateProxyFetchResult(8); });
    Logger::m_instance.logger(2,
                              "%s Http sendToFetchAVPProxyInLive FetchType %u, appid %u, uid %u, roomId %u, "
                              "serviceType %u, wanIp %s, transVer %u, sdkVer %u, streamSize %u, anchorSys %s",
                              "[mediaProxyFetch]", 4u, appId(), u->getUid(), u->getSid(), u->getServiceTypeInLive(),
                              MediaUtils::ipToString(u->getClientWanIp()).c_str(), u->getTransVersion(),
                              u->getSdkVersion(), static_cast<unsigned>(streams.size()),
                              u->isInAnchorSys() ? "true" : "false");
    switchProtocol();
    const auto& first = *streams.begin();
    std::string url = m_baseUrl + first.first + ".url?org=" + kOrg + "&type=" + kReqType +
                      "&uid=" + std::to_string(u->getUid()) +
                      "&ex_cdn=4&ex_client=" + std::to_string(MediaUtils::GetClientType()) +
                      "&ex_clientappid=" + std::to_string(appId()) +
                      "&ex_coderate=0&ex_codetype=1&ex_room=" + std::to_string(u->getSid()) +
                      "&ex_rstream=" + first.second.refStreamKey + "&ex_sdkver=" + std::to_string(u->getSdkVersion()) +
                      "&ex_service=" + std::to_string(u->getServiceTypeInLive()) +
                      "&ex_stream_uid=0&ex_user=" + std::to_string(userType) +
                      "&ex_pureaudio=" + (u->isVoiceOnlySdk() ? "1" : "0") + "&ex_strroom=" + u->getChannelName();
    m_lastUrl = url;
    fetchUrl(url, false);
    Logger::m_instance.logger(10, "%s Http sendToFetchAVPProxyInLive %s", "[mediaProxyFetch]", url.c_str());
}

void AvpProxyFetcher::fetchUrl(const std::string& url, bool next) {
    // HTTPS requests are made by the media engine, whose answer comes back
    // through onProxyFetchedUsingHttps; plain HTTP by the transport itself.
    m_urlFetcher->fetchProxy(url, true, next);
}

void AvpProxyFetcher::switchArea(uint32_t area) {
    if (area == m_area) return;
    m_area = area;
    switchProtocol();
    ConfigModule* c = ConfigModule::instance();
    if (c != nullptr && c->app() != nullptr && c->app()->getFetchVideoProxyMethod() != 0) {
        Logger::m_instance.logger(2, "%s force fetch video proxy", "[mediaProxyFetch]");
        fetchAvpProxy(nowMs());
    }
}

void AvpProxyFetcher::switchProtocol() {
    ProxyDirectorySettings s = ProxyDirectorySettings::current();
    if (m_area == 1 || m_area == 2 || m_area == 100)
        m_baseUrl = s.secureOverseasUrl;
    else if (m_area == 0)
        m_baseUrl = s.secureDomesticUrl;
    else
        m_baseUrl = s.secureBaseUrl;
}

void AvpProxyFetcher::updateRefetchProxyPolicy(uint32_t retryType, uint32_t retryFreq, bool listEmpty) {
    if (retryType == 3) {
        updateRefetchInterval(retryFreq);
    } else if (retryType == 1) {
        setInterval(kForbidden);
    } else if (retryType == 0 && listEmpty) {
        setInterval(25 + static_cast<uint32_t>(rand() % 5));
    }
    setRefetchIntervalIndex(0);
}

void AvpProxyFetcher::onRecvProxyAddr(uint32_t maxSeconds) {
    if (maxSeconds == 0) return;
    setInterval(static_cast<uint32_t>(rand()) % maxSeconds);
    setRefetchIntervalIndex(0);
    m_lastFetch = nowMs();
    Logger::m_instance.logger(2, "%s refetch proxy addr after %u s, max %u s", "[mediaProxyFetch]", m_interval,
                              maxSeconds);
}

void AvpProxyFetcher::onURLPoxyFetched(const std::string& url, const std::string& body) {
    ConfigModule* c = ConfigModule::instance();
    bool local = c != nullptr && c->app() != nullptr && c->app()->isJoinLocalMedia();
    if (!(user() != nullptr && user()->isMediaJoined() && !local)) {
        Logger::m_instance.logger(2, "%s onURLPoxyFetched, ignore", "[mediaProxyFetch]");
        return;
    }
    if (body.empty()) {
        Logger::m_instance.logger(2, "%s %u fetched proxy by url empty, origin url:%s", "[mediaProxyFetch]", appId(),
                                  url.c_str());
        return;
    }
    bool printable = true;
    for (unsigned char ch : body) printable = printable && ch >= 0x20 && ch <= 0x7E;
    if (printable) {
        forEachFirstPlay([](FirstPlayLinkHooks& f) { f.updateProxyFetchResult(13); });
        Logger::m_instance.logger(10, "%s try next url, org=%s, next=%s", "[mediaProxyFetch]", url.c_str(),
                                  body.c_str());
        fetchUrl(body, true);
        return;
    }
    if (body.size() <= 9) {
        Logger::m_instance.logger(2, "In function %s, avp len is inValid: %u", "onURLPoxyFetched",
                                  static_cast<unsigned>(body.size()));
        return;
    }
    mediaSox::Unpack up(body.data() + 10, body.size() - 10);
    if (ILinkProtocolHandler* h = m_owner->parent()->protocolHandler())
        h->onApProtocol(avpUri::PLiveGetAvpProxyListRes, up, 200, nullptr);
}

void AvpProxyFetcher::onURLPoxyFetchFailed(const std::string& url, uint32_t statusCode, int err) {
    Logger::m_instance.logger(2, "%s %u fetched  proxy by url statusCode:%u, err:%d, original url:%s",
                              "[mediaProxyFetch]", appId(), statusCode, err, url.c_str());
    if (statusCode == 404)
        Logger::m_instance.logger(2, "%s %u proxy url resource Not Found. statusCode:%u, err:%d, original url:%s",
                                  "[mediaProxyFetch]", appId(), statusCode, err, url.c_str());
}

void AvpProxyFetcher::onProxyFetchedUsingHttps(const std::string& url, const std::string& body, uint32_t statusCode,
                                               int err) {
    if (statusCode == 200)
        onURLPoxyFetched(url, body);
    else
        onURLPoxyFetchFailed(url, statusCode, err);
}

void AvpProxyFetcher::assembleForbiddenProxyinfo(std::vector<PLiveSlaveProxyInfo>& out) {
    std::vector<NetAddr> forbidden;
    m_owner->getForbiddenProxyInfos(forbidden);
    std::string text;
    for (NetAddr& a : forbidden) {
        PLiveSlaveProxyInfo p;
        p.ip = a.m_ip;
        p.tcpPorts = a.m_tcpPorts;
        p.udpPorts = a.m_udpPorts;
        p.proxyAttrs[0] = proxyAddr::proxyAttr0(a);
        p.proxyAttrs[2] = proxyAddr::areaType(a);
        p.proxyAttrs[3] = proxyAddr::groupId(a);
        p.proxyAttrs[4] = a.m_isVipProxy ? 1 : 0;
        p.proxyAttrs[5] = proxyAddr::oriUserArea(a);
        p.proxyAttrs[6] = proxyAddr::proxyAttr6(a);
        p.proxyAttrs[10] = proxyAddr::proxyAttr10(a);
        text += "[" + MediaUtils::ipToString(a.m_ip) + "(";
        for (const auto& [k, v] : p.proxyAttrs) text += std::to_string(k) + ":" + std::to_string(v) + ",";
        text += ")]";
        out.push_back(std::move(p));
    }
    if (!forbidden.empty())
        Logger::m_instance.logger(2, "%s forbidden proxy videoProxyInfo %s", "[mediaProxyFetch]", text.c_str());
}
