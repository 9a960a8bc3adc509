#include "media/transport/links/module/ProxyMachineDetect.h"

#include <algorithm>
#include <string>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/net/MediaUtils.h"
#include "media/transport/common/net/Utility.h"
#include "media/transport/common/protocol/AvpControlMsgs.h"
#include "media/transport/common/protocol/Pack.h"
#include "media/transport/common/protocol/ProtocolPrinter.h"
#include "media/transport/config/ConfigModule.h"
#include "media/transport/links/base/LinkBaseStatics.h"
#include "media/transport/links/module/ApLinkModule.h"
#include "media/transport/links/module/AvpLink.h"
#include "media/transport/links/module/AvpLinkModule.h"
#include "media/transport/extend/handle/AudioGlobalStatics.h"
#include "media/transport/extend/handle/LinkModule.h"
#include "media/transport/extend/handle/StatModule.h"
#include "media/transport/links/module/ILinkModuleParent.h"
#include "media/transport/links/module/LinkSupport.h"

using namespace protocol::media;
using linkSupport::nowMs;

namespace {

constexpr const char* kTag = "[ProxyMachineDetect]";
constexpr uint32_t kMaxPayloadSize = 4096;
constexpr uint32_t kMinPingInterval = 20, kMaxPingInterval = 5000;
constexpr uint32_t kMinDetectInterval = 1000, kMaxDetectInterval = 60000;
// A machine begins at least this long after the previous one finished.
constexpr uint32_t kGapBetweenMachines = 1000;
constexpr uint32_t kForceConnectUri = 30033u << 8 | 8;

std::string dotted(uint32_t ip) {
    std::string out;
    Utility::l2ip(ip, out);
    return out;
}

uint32_t machineIp(uint64_t proxyId) { return static_cast<uint32_t>(proxyId >> 32); }

void protocolError(const char* func, uint32_t uri) {
    Logger::m_instance.logger(2, "%s in func %s, uri %u %u", "[protocolError]", func, uri >> 8, uri & 0xFF);
}

// The ping and answer the link exchanges with a machine; the answer's
// header is read in place.
struct PacketHeader {
    uint32_t length = 0, uri = 0;
    uint16_t resCode = 0;
};

}  // namespace

// ---- ProxyMachineDetectLink ----

ProxyMachineDetectLink::ProxyMachineDetectLink(ILinkProtocolHandler*)
    : m_udpLink(std::make_unique<UdpLink>(this, this, 100)) {}

ProxyMachineDetectLink::~ProxyMachineDetectLink() { m_udpLink->close(); }

void ProxyMachineDetectLink::setIntervalDetectPkgCount(uint32_t count) {
    m_intervalDetectPkgCount = count;
    m_rttCalculator.setSize(count);
}

void ProxyMachineDetectLink::reset() {
    const uint32_t version = m_result.version;
    m_result = ProxyMachineDetectInfo();
    m_result.version = version;
    m_hasPingRes = false;
    m_curPort = 0;
    m_pingSeq = 0;
    m_rttCalculator.reset();
    m_udpLink->close();
}

void ProxyMachineDetectLink::startDetect(const ProxyMachineDetectInfo& machine) {
    reset();
    m_result = machine;
    const bool ok = m_udpLink->open(machineIp(machine.proxyId), machine.ports);
    Logger::m_instance.logger(2, "%s start detect machine, proxy ip %s, ret %u, connectId %u", kTag,
                              dotted(machineIp(machine.proxyId)).c_str(), ok ? 1u : 0u, m_udpLink->getConnId());
}

uint16_t ProxyMachineDetectLink::nextPort() {
    const std::vector<uint16_t>& ports = m_result.ports;
    if (ports.empty()) {
        m_curPort = 0;
        return 0;
    }
    auto it = std::find(ports.begin(), ports.end(), m_curPort);
    m_curPort = (it == ports.end() || it + 1 == ports.end()) ? ports.front() : *(it + 1);
    return m_curPort;
}

uint16_t ProxyMachineDetectLink::getPort() { return m_hasPingRes ? m_curPort : nextPort(); }

void ProxyMachineDetectLink::checkPingRes(uint16_t port) {
    if (m_hasPingRes) return;
    const std::vector<uint16_t>& ports = m_result.ports;
    if (std::find(ports.begin(), ports.end(), port) == ports.end()) return;
    m_hasPingRes = true;
    m_curPort = port;
}

void ProxyMachineDetectLink::sendDetectPing(uint32_t payloadSize, uint32_t now) {
    if (!m_udpLink->isLinkReady()) {
        Logger::m_instance.logger(2, "%s ping failed, link is not ready, connid %u", kTag, m_udpLink->getConnId());
        return;
    }
    const uint16_t port = getPort();
    if (port == 0) {
        Logger::m_instance.logger(2, "%s ping failed, port = 0, portSize %u", kTag,
                                  static_cast<unsigned>(m_result.ports.size()));
        return;
    }
    if (m_hasPingRes) ++m_pingSeq;
    PLiveAvpDetectPing ping;
    ping.version = 1;
    ping.seq = m_pingSeq;
    ping.timeStamp = now;
    ping.port = port;
    ping.payload = PLiveAvpDetectPing::fill(payloadSize);
    ping.uid = linkSupport::myUid();
    if (m_pingSeq != 0) ++m_result.upSent;
    m_udpLink->send(machineIp(m_result.proxyId), port, detectUri::PLiveAvpDetectPing, ping);
    if (m_pingSeq % 20 == 0)
        Logger::m_instance.logger(2, "%s detecting machine, ping seq %u ,ip %s, port %u, connid %u", kTag, m_pingSeq,
                                  dotted(machineIp(m_result.proxyId)).c_str(), port, m_udpLink->getConnId());
}

void ProxyMachineDetectLink::handle(const char* data, uint32_t length, uint32_t, ILinkBase* link, uint32_t) {
    if (length < 10 || link != m_udpLink.get()) return;
    mediaSox::Unpack up(data, length);
    PacketHeader h;
    h.length = up.pop_uint32();
    if (h.length & 0x80000000u) return;  // compact header: not a detect answer
    h.uri = up.pop_uint32();
    h.resCode = up.pop_uint16();
    if (h.uri != detectUri::PLiveAvpDetectPingRes) return;
    onDetectPingRes(up, h.resCode);
}

void ProxyMachineDetectLink::onDetectPingRes(const mediaSox::Unpack& up, uint32_t resCode) {
    if (resCode != 200) {
        Logger::m_instance.logger(2, "!!!bug in func %s, resCode %u", "onDetectPingRes", resCode);
        return;
    }
    PLiveAvpDetectPingRes res;
    res.unmarshal(up);
    if (up.hasError()) {
        protocolError("onDetectPingRes", detectUri::PLiveAvpDetectPingRes);
        return;
    }
    m_lastDetectServerTime = res.serverTime;
    if (res.maxSeq == 0) {
        checkPingRes(res.port);
        return;
    }
    if (!m_hasPingRes || res.port != m_curPort) return;
    m_result.upRecv = res.recvCount;
    m_result.downSent = std::max(m_result.downSent, res.recvCount);
    ++m_result.downRecv;
    const uint32_t now = nowMs();
    const uint32_t rtt = now - res.timeStamp;
    m_rttCalculator.add(rtt, now);
    if (m_result.downRecv % 20 == 0)
        Logger::m_instance.logger(2,
                                  "%s anchor proxy detect link, recv ping res server/client recvCount %u/%u, rtt "
                                  "%u,port %u, maxSeq %u, connid %u",
                                  kTag, m_result.upRecv, m_result.downRecv, rtt, res.port, res.maxSeq,
                                  m_udpLink->getConnId());
}

void ProxyMachineDetectLink::getDetectResult(ProxyMachineDetectInfo& out) const {
    out.avgRtt = m_rttCalculator.getAverage(0);
    out.minRtt = m_rttCalculator.getMin(0);
    out.maxRtt = m_rttCalculator.getMax(0);
    out.rttDeviation = m_rttCalculator.getVariance();
    out.pkgCount = m_intervalDetectPkgCount;
    out.upSent = m_result.upSent;
    out.upRecv = m_result.upRecv;
    out.downSent = m_result.downSent;
    out.downRecv = m_result.downRecv;
}

void ProxyMachineDetectLink::onChannelConnected(ILinkBase* link) {
    if (link != m_udpLink.get()) return;
    m_udpLink->onReady();
    Logger::m_instance.logger(2, "%s on udp connected connid %u", kTag, m_udpLink->getConnId());
}

void ProxyMachineDetectLink::onChannelClosed(ILinkBase* link) {
    if (link != m_udpLink.get()) return;
    Logger::m_instance.logger(2, "%s on udp closed, connid %u", kTag, m_udpLink->getConnId());
}

void ProxyMachineDetectLink::onChannelPing(ILinkBase* link) {
    if (link != m_udpLink.get()) return;
    Logger::m_instance.logger(2, "%s onChannelPing connid:%u", kTag, m_udpLink->getConnId());
}

void ProxyMachineDetectLink::onOpenTcpChannel(ILinkBase*, uint32_t errorCode) {
    Logger::m_instance.logger(2, "%s audio detect link,onOpenTcpChannel connid:%u errorCode %u", kTag,
                              m_udpLink->getConnId(), errorCode);
}

void ProxyMachineDetectLink::onThreeShakeHands(ILinkBase*) {
    Logger::m_instance.logger(2, "%s audio detect link,onThreeShakeHands connid:%u", kTag, m_udpLink->getConnId());
}

bool ProxyMachineDetectLink::findFailPort(uint16_t port) {
    Logger::m_instance.logger(2, "%s audio detect link,findFailPort connid:%u port %u", kTag, m_udpLink->getConnId(),
                              port);
    return false;
}

void ProxyMachineDetectLink::addFailPort(uint16_t port) {
    Logger::m_instance.logger(2, "%s audio detect link,addFailPort connid:%u port %u", kTag, m_udpLink->getConnId(),
                              port);
}

// ---- ProxyMachineDetectModule ----

ProxyMachineDetectModule::ProxyMachineDetectModule(ILinkModuleParent* parent)
    : m_parent(parent),
      m_link(std::make_unique<ProxyMachineDetectLink>(parent->protocolHandler())),
      m_timer(this, &ProxyMachineDetectModule::onTimer) {}

ProxyMachineDetectModule::~ProxyMachineDetectModule() { m_timer.stop(); }

AvpLink* ProxyMachineDetectModule::avpLink() const {
    AvpLinkModule* avp = m_parent->avpLinkModule();
    return avp != nullptr ? avp->getAvpLink() : nullptr;
}

void ProxyMachineDetectModule::onGlobalConfigChange(const ConfigChangeMap&) { checkLiveDetectParams(); }

void ProxyMachineDetectModule::checkLiveDetectParams() {
    ConfigModule* config = ConfigModule::instance();
    if (config == nullptr || config->global() == nullptr) return;
    GlobalProxyConfig* proxy = config->global()->proxy();
    m_configEnabled = proxy->isEnableProxyMachineDetect();
    if (!m_configEnabled) return;
    m_payloadSize = std::min(proxy->getProxyDetectPayloadSize(), kMaxPayloadSize);
    m_pingInterval = std::clamp(proxy->getProxyDetectPingInterval(), kMinPingInterval, kMaxPingInterval);
    m_detectInterval = std::clamp(proxy->getProxyDetectInterval(), kMinDetectInterval, kMaxDetectInterval);
    m_syncInterval = proxy->getProxyDetectSyncAvpInterval();
    m_link->setIntervalDetectPkgCount(m_detectInterval / m_pingInterval);
    Logger::m_instance.logger(2,
                              "%s Recv detect info param from Nimbo, enable %u, sync interval %u payload size %u, "
                              "detect interval %u, ping interval %u",
                              kTag, m_configEnabled ? 1u : 0u, m_syncInterval, m_payloadSize, m_detectInterval,
                              m_pingInterval);
}

void ProxyMachineDetectModule::onTimeout(uint32_t count, uint32_t) {
    ApLinkModule* ap = m_parent->apLinkModule();
    AvpLink* avp = avpLink();
    if (ap == nullptr || avp == nullptr || !ap->isApLinkReady()) return;
    if (!avp->isAvpLinkReady(0u) || !avp->isAvpLinkReady(1u)) return;
    if (m_syncInterval == 0 || count % m_syncInterval != 0) return;
    syncCurAvpInfo2PA();
}

void ProxyMachineDetectModule::syncCurAvpInfo2PA() {
    UserInfo* user = linkSupport::user();
    if (user == nullptr || !user->isInAnchorSys() || !m_configEnabled) {
        m_detectEnabled = false;
        return;
    }
    m_detectEnabled = true;
    AvpLink* avp = avpLink();
    AvpLinkModule* avpModule = m_parent->avpLinkModule();
    NetAddr* addr = avp != nullptr ? avp->getCurAddr() : nullptr;
    const uint32_t ip = addr != nullptr ? addr->m_ip : 0;
    const uint32_t lower = addr != nullptr ? proxyAddr::proxyIdLow(*addr) : 0;

    PUserInfoSync2PA sync;
    sync.reserved = 0;
    sync.appId = linkSupport::appId();
    sync.uid = user->getUid();
    sync.sid = user->getSid();
    sync.proxyId = static_cast<uint64_t>(ip) << 32 | lower;
    sync.role = 1;
    sync.vcId = avpModule != nullptr ? avpModule->getVideoCenterId() : 0;
    sync.lastDetectTime = m_link->getLastDetectServerTime();
    sync.apWanIp = user->getApWanIp();
    getUserAvpMediaQos(sync.userMedia);
    sync.serviceType = user->getServiceTypeInLive();
    sync.reserved2 = 0;
    sync.clientType = MediaUtils::GetClientType();
    sync.voiceOnlySdk = user->isVoiceOnlySdk() ? 1 : 0;
    if (ApLinkModule* ap = m_parent->apLinkModule()) ap->sendMsg2PA(detectUri::PUserInfoSync2PA, sync, false);
    Logger::m_instance.logger(2,
                              "%s sync current AVP info to PA, ip %s, lower %u, proxyId %llu, role %u, vcId %u, "
                              "lastDetectTime %u, userMedia size %u, serviceType %u",
                              kTag, dotted(ip).c_str(), lower, static_cast<unsigned long long>(sync.proxyId), sync.role,
                              sync.vcId, sync.lastDetectTime, static_cast<unsigned>(sync.userMedia.size()),
                              sync.serviceType);
}

void ProxyMachineDetectModule::onApRouteDataResFromPaSrv(const mediaSox::Unpack& up, uint32_t uri, uint32_t resCode,
                                                         ILinkBase* link) {
    const bool known =
        uri == detectUri::PLiveStartDetect || uri == detectUri::PUserInfoSync2PARes || uri == kForceConnectUri;
    if (!known) {
        Logger::m_instance.logger(2, "!!!bug %s recv invalid uri %u-%u from PA", "onApRouteDataResFromPaSrv", uri >> 8,
                                  uri & 0xFF);
        return;
    }
    if (resCode != 200) {
        Logger::m_instance.logger(2, "!!!bug in func %s, resCode %u", "onApRouteDataResFromPaSrv", resCode);
        return;
    }
    if (uri == detectUri::PLiveStartDetect) {
        PLiveStartDetect list;
        list.unmarshal(up);
        if (up.hasError()) return protocolError("onApRouteDataResFromPaSrv", uri);
        onRecvDetectList(list);
    } else if (uri == detectUri::PUserInfoSync2PARes) {
        uint64_t paId = 0;
        if (!readUserInfoSyncRes(up, paId)) return protocolError("onApRouteDataResFromPaSrv", uri);
        m_paId = paId;
        Logger::m_instance.logger(2, "%s recv PUserInfoSync2PARes paId %llu", kTag,
                                  static_cast<unsigned long long>(m_paId));
    } else {
        PLiveForceConnectAvpProxy msg;
        msg.unmarshal(up);
        if (up.hasError()) return protocolError("onApRouteDataResFromPaSrv", uri);
        // An order without proxies still tells the proxy link to leave its
        // proxy; only the list has nothing to show.
        if (!msg.proxies.empty()) {
            std::string ips;
            for (const auto& p : msg.proxies) ips += "ip: " + dotted(p.ip);
            Logger::m_instance.logger(2, "%s recv PLiveForceConnectAvpProxy reason %u, size %u, %s", kTag, msg.reason,
                                      static_cast<unsigned>(msg.proxies.size()), ips.c_str());
        }
        ProtocolPrinter::printProtocol(kTag, uri, msg, link != nullptr && link->isTcpLink(), false);
        if (AvpLinkModule* avp = m_parent->avpLinkModule()) avp->onLiveForceConnectProxy(msg);
    }
}

void ProxyMachineDetectModule::onRecvDetectList(const PLiveStartDetect& list) {
    if (!m_detectEnabled || list.proxies.empty() || !m_detectList.empty()) {
        Logger::m_instance.logger(2, "%s recv detect list, but disabled enable: %u size: [%u %u]", kTag,
                                  m_detectEnabled ? 1u : 0u, static_cast<unsigned>(m_detectList.size()),
                                  static_cast<unsigned>(list.proxies.size()));
        return;
    }
    const uint32_t myUid = linkSupport::myUid(), myAppId = linkSupport::appId();
    if (list.appId != myAppId || list.uid != myUid) {
        Logger::m_instance.logger(2, "%s recv invalid detect list, recv uid %u appid %u, my uid %u appid %u", kTag,
                                  list.uid, list.appId, myUid, myAppId);
        return;
    }
    m_hashId = list.hashId;
    m_listFlag = list.flag;
    ++m_seqNum;
    m_listRecvTime = nowMs();
    std::string text;
    for (const PLiveProxyDetectInfo& entry : list.proxies) {
        ProxyMachineDetectInfo m;
        m.version = 1;
        m.proxyId = entry.proxyId;
        m.echoValue1 = entry.echoValue1;
        m.echoValue2 = entry.echoValue2;
        m.groupId = entry.groupId;
        m.flag = entry.flag;
        m.ports = entry.ports;
        m_detectList.push_back(m);
        text += "flag " + std::to_string(entry.flag) + " groupId " + std::to_string(entry.groupId) + " proxyId " +
                std::to_string(entry.proxyId) + " ip " + dotted(machineIp(entry.proxyId)) + "[ ";
        for (uint16_t p : entry.ports) text += std::to_string(p) + " ";
        text += "] ";
    }
    Logger::m_instance.logger(2, "%s recv detect list size %u : %s", kTag, static_cast<unsigned>(m_detectList.size()),
                              text.c_str());
    m_curIndex = 0;
    m_lastFinishTime = 0;
    m_timer.start(m_pingInterval);
}

void ProxyMachineDetectModule::onTimer() { checkDetect(nowMs()); }

void ProxyMachineDetectModule::checkDetect(uint32_t now) {
    if (!m_detectEnabled) return;
    checkFinish(now);
    checkPing(now);
}

void ProxyMachineDetectModule::checkPing(uint32_t now) {
    if (m_curIndex >= m_detectList.size()) return;
    ProxyMachineDetectInfo& m = m_detectList[m_curIndex];
    if (m.startTime == 0) {
        if (now - m_lastFinishTime < kGapBetweenMachines) return;
        m.startTime = now;
        m_link->startDetect(m);
    }
    m_link->sendDetectPing(m_payloadSize, now);
}

const ProxyMachineDetectInfo* ProxyMachineDetectModule::getCurrentDetectProxy() const {
    return m_curIndex < m_detectList.size() ? &m_detectList[m_curIndex] : nullptr;
}

void ProxyMachineDetectModule::checkFinish(uint32_t now) {
    if (m_curIndex >= m_detectList.size()) return;
    ProxyMachineDetectInfo& m = m_detectList[m_curIndex];
    if (m.startTime == 0) return;
    const uint32_t elapsed = now - m.startTime;
    const bool finished = elapsed > m_detectInterval || (elapsed > m_detectInterval / 4 && !m_link->hasPingRes());
    if (!finished) return;
    ++m_curIndex;
    m_lastFinishTime = now;
    m_link->getDetectResult(m);
    Logger::m_instance.logger(2, "%s detect finish proxy, up[%u %u], down[%u %u], rtt %u-%u-%u-%u, groupId %u, ip %s",
                              kTag, m.upSent, m.upRecv, m.downSent, m.downRecv, m.maxRtt, m.minRtt, m.avgRtt,
                              m.rttDeviation, m.groupId, dotted(machineIp(m.proxyId)).c_str());
    sendDetectResultList();
    if (m_curIndex >= m_detectList.size()) {
        reset();
        Logger::m_instance.logger(2, "%s detect finish all", kTag);
    }
}

void ProxyMachineDetectModule::reset() {
    m_listFlag = 0;
    m_curIndex = 0;
    m_lastFinishTime = 0;
    m_listRecvTime = 0;
    m_timer.stop();
    m_link->reset();
    m_detectList.clear();
}

void ProxyMachineDetectModule::sendDetectResultList() {
    const bool done = m_curIndex >= m_detectList.size();
    UserInfo* user = linkSupport::user();
    AvpLinkModule* avpModule = m_parent->avpLinkModule();
    PUserReportDetectResult report;
    report.version = 1;
    report.appId = linkSupport::appId();
    report.uid = linkSupport::myUid();
    report.sid = user != nullptr ? user->getSid() : 0;
    report.seqNum = m_seqNum;
    report.cycleNum = m_cycleNum;
    report.listRecvTime = m_listRecvTime;
    report.flag = !done ? 0 : m_listFlag == 2 ? 2 : 1;
    report.vcId = avpModule != nullptr ? avpModule->getVideoCenterId() : 0;
    report.hashId = m_hashId;
    report.apWanIp = user != nullptr ? user->getApWanIp() : 0;
    report.userArea = avpModule != nullptr ? avpModule->getMyAreaType() : 0;
    report.role = user != nullptr && user->isInAnchorSys() ? 1 : 2;
    getUserAvpMediaQos(report.userMedia);
    for (const ProxyMachineDetectInfo& m : m_detectList)
        if (m.startTime != 0) report.extResults.push_back(static_cast<const PDetectResultExt&>(m));
    if (ApLinkModule* ap = m_parent->apLinkModule()) ap->sendMsg2PA(detectUri::PUserReportDetectResult, report, false);
    if (done) m_detectList.clear();
    Logger::m_instance.logger(2,
                              "%s send detect result list size %u, seqNum %u, cycleNum %u, flag %u, hashId %u, "
                              "userArea %u, role %u, userMedia size %u",
                              kTag, static_cast<unsigned>(report.extResults.size()), report.seqNum, report.cycleNum,
                              report.flag, report.hashId, report.userArea, report.role,
                              static_cast<unsigned>(report.userMedia.size()));
    if (m_listFlag == 2 && done) {
        ++m_cycleNum;
        m_seqNum = 0;
    }
}

void ProxyMachineDetectModule::getUserAvpMediaQos(std::map<uint32_t, uint32_t>& out) {
    AvpLink* avp = avpLink();
    ILinkSubscribeInfoDelegate* delegate = m_parent->subscribeInfoDelegate();
    const bool publishingVideo = delegate != nullptr && delegate->isPublishingVideo();
    if (avp != nullptr) {
        out.emplace(17u, avp->getMediaUpLossRate());
        if (!publishingVideo) {
            LinkBaseStatics* udp = avp->getLinkStatics(1);
            LinkBaseStatics* tcp = avp->getLinkStatics(0);
            out.emplace(0u, udp->getPingRtt());
            out.emplace(1u, udp->getPingRttMin());
            out.emplace(2u, udp->getPingRttMax());
            out.emplace(3u, static_cast<uint32_t>(udp->getPingRttVariance()));
            out.emplace(12u, tcp->getPingRtt());
        }
    }
    // A publisher's own video quality stands in for the link's round trips.
    if (publishingVideo)
        if (StatModule* stats = StatModule::instance())
            if (VideoStatics* video = stats->video())
                if (VideoQualityStatics* quality = video->getQualityStatics()) quality->getUserAvpVideoQos(out);
    if (AudioGlobalStatics* audio = AudioGlobalStatics::instance()) audio->getUserAvpAudioQos(out);
}
