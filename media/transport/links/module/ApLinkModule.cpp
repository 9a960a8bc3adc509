#include "media/transport/links/module/ApLinkModule.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/net/MediaUtils.h"
#include "media/transport/common/protocol/Request.h"
#include "media/transport/common/protocol/Sender.h"
#include "media/transport/common/tools/PooledStrStream.h"
#include "media/transport/common/type/StrStream.h"
#include "media/transport/common/utils/TimeSyncImp.h"
#include "media/transport/common/utils/TimeUtils.h"
#include "media/transport/extend/handle/LinkModule.h"
#include "media/transport/extend/handle/StatModule.h"
#include "media/transport/info/AppIdInfo.h"
#include "media/transport/info/UserInfo.h"
#include "media/transport/links/module/ApLinkMsgs.h"
#include "media/transport/links/module/LinkSupport.h"
#include "media/transport/links/module/SmLinkModule.h"

using namespace protocol::media;
using namespace linkSupport;

namespace {

constexpr const char* kTag = "[apLink]";

std::mutex& settingsMutex() {
    static std::mutex m;
    return m;
}
ApLinkSettings& settingsStore() {
    static ApLinkSettings s;
    return s;
}

std::string joinList(const std::vector<std::string>& groups) {
    std::string s;
    for (const auto& g : groups) s += g + ", ";
    return s;
}

bool lowRateLog() { return rand() % 100 <= 30; }

}  // namespace

ApLinkSettings ApLinkSettings::current() {
    std::lock_guard<std::mutex> g(settingsMutex());
    return settingsStore();
}

void ApLinkSettings::set(const ApLinkSettings& settings) {
    std::lock_guard<std::mutex> g(settingsMutex());
    settingsStore() = settings;
}

uint32_t ApLinkModule::nowTick() { return nowMs(); }

ApLinkModule::ApLinkModule(ILinkModuleParent* parent)
    : m_parent(parent),
      m_settings(ApLinkSettings::current()),
      m_link(new TcpLink(this, this)),
      m_host(DnsHostSettings::current().hosts[DnsHostSettings::kApMain]),
      m_ports(m_settings.ports),
      m_timer(this, &ApLinkModule::onTimeout) {
    Logger::m_instance.logger(2, "%s ApLinkModule create", kTag);
    addHandlersForApProtocol();
    m_link->setLinkName("apLink");
    m_createTick = nowTick();
    m_dnsStartTick = m_createTick;
}

ApLinkModule::~ApLinkModule() {
    m_timer.stop();
    if (DnsManager* d = DnsManager::instance()) d->removeHandler(this);
    updateApLinkState(kStopped);
    m_link->close();
    Logger::m_instance.logger(2, "%s close ap link", kTag);
    delete m_link;
    m_link = nullptr;
    removeHandlersForApProtocol();
    clearPendingMsgList();
}

void ApLinkModule::addHandlersForApProtocol() {
    m_handlers[apUri::PApRouteDataRes] = &ApLinkModule::onApRouteDataRes;
    m_handlers[apUri::PApLoginRes] = &ApLinkModule::onApLoginRes;
    m_handlers[apUri::PApPingRes] = &ApLinkModule::onApPingRes;
    m_handlers[apUri::PApBatchJoinGroupRes] = &ApLinkModule::onApBatchJoinGroupRes;
    m_handlers[apUri::PApBatchLeaveGroupRes] = &ApLinkModule::onApBatchLeaveGroupRes;
    m_handlers[apUri::PApBroadcastData] = &ApLinkModule::onApBroadcastData;
    m_handlers[apUri::PApServiceStatusNotify] = &ApLinkModule::onApServiceStatusNotify;
}

void ApLinkModule::removeHandlersForApProtocol() { m_handlers.clear(); }

void ApLinkModule::updateApLinkState(int32_t state) {
    if (state != m_state)
        Logger::m_instance.logger(2, "%s ApLinkModule State Change:(%u->%u)", kTag, static_cast<uint32_t>(m_state),
                                  static_cast<uint32_t>(state));
    m_state = state;
    m_ready = state == kReady;
}

// ---- start, stop, addresses ----

void ApLinkModule::startApLink() {
    if (DnsManager* d = DnsManager::instance()) d->registerHandler(this);
    m_timer.start(m_settings.tickMs);
    if (!m_dnsAnswered) {
        Logger::m_instance.logger(2, "%s ApLinkModule start, but not yet recv dns resolved return", kTag);
        return;
    }
    m_currentIp = 0;
    if (m_state == kIdle) openApLink();
}

void ApLinkModule::stopApLink() {
    if (DnsManager* d = DnsManager::instance()) d->removeHandler(this);
    updateApLinkState(kStopped);
    m_link->close();
    Logger::m_instance.logger(2, "%s close ap link", kTag);
}

void ApLinkModule::onDnsResolved(const std::string& host, const std::deque<uint32_t>& ips) {
    if (host != m_host || ips.empty()) return;
    m_dnsAnswered = true;
    uint32_t now = nowTick();
    m_dnsLookupTime = now - m_dnsStartTick;
    m_dnsStartTick = 0;
    Logger::m_instance.logger(2, "%s DNS lookup succeeded cost time %u ipSize:%u", kTag, m_dnsLookupTime,
                              static_cast<unsigned>(ips.size()));
    if (m_state == kReady && !checkSwitchIp(ips)) return;
    Logger::m_instance.logger(10, "%s cur %s ip[%s] is not in Dns Resolved ips, reOpen aplink.", kTag, m_host.c_str(),
                              MediaUtils::ipToString(m_currentIp).c_str());
    m_link->close();
    updateApLinkState(kIdle);
    m_currentIp = 0;
    openApLink();
}

void ApLinkModule::addApDnsResolved() {
    Logger::m_instance.logger(2, "%s ap host reDns resolved", kTag);
    m_dnsStartTick = nowTick();
    if (DnsManager* d = DnsManager::instance()) d->addTaskHosts(m_host);
}

void ApLinkModule::openApLink() {
    m_currentIp = 0;
    std::deque<uint32_t> ips;
    if (DnsManager* d = DnsManager::instance()) d->getHostIps(m_host, ips, m_isDefault);
    if (!m_host.empty()) {
        if (!ips.empty() && !m_isDefault) {
            m_currentIp = ips.front();
        } else {
            addApDnsResolved();
        }
    }
    if (m_currentIp == 0) {
        if (ips.empty()) return;
        if (m_isDefault) {
            if (m_ipList.empty()) m_ipList = ips;
            m_currentIp = m_ipList.front();
            m_ipList.pop_front();
        } else {
            m_currentIp = ips.front();
        }
    }
    Logger::m_instance.logger(2, "%s open ap ip  %s isDefault %hhu", kTag, MediaUtils::ipToString(m_currentIp).c_str(),
                              static_cast<unsigned char>(m_isDefault));
    connect();
}

void ApLinkModule::connect() {
    m_connectStartTick = nowTick();
    updateApLinkState(kConnecting);
    bool ok = m_link->open(m_currentIp, m_ports);
    Logger::m_instance.logger(10, "%s connect to ap(%s:%u), openResult:%s, connId %u", kTag,
                              MediaUtils::ipToString(m_currentIp).c_str(), m_link->getServerPort(),
                              ok ? "Success" : "Failed", m_link->getConnId());
}

void ApLinkModule::open() {
    if (m_state != kIdle) return;
    if (m_currentIp != 0)
        connect();
    else
        openApLink();
}

void ApLinkModule::switchIp() {
    Logger::m_instance.logger(2, "%s switch ap ip", kTag);
    if (DnsManager* d = DnsManager::instance()) d->eraseCurrentHostIp(m_host, m_currentIp);
    m_currentIp = 0;
}

void ApLinkModule::closeAndReopen() {
    closeAndReOpen();
    Logger::m_instance.logger(2, "%s reopen ApLinkModule, ip[%s], local port %u connId %u", kTag,
                              MediaUtils::ipToString(m_currentIp).c_str(), m_link->getLocalPort(), m_link->getConnId());
}

void ApLinkModule::closeAndReOpen() {
    m_link->close();
    updateApLinkState(kIdle);
    open();
}

// ---- link events ----

void ApLinkModule::onOpenTcpChannel(ILinkBase* link, uint32_t errorCode) {
    Logger::m_instance.logger(2, "%s detect link, onOpenTcpChannel connId %u errorCode %u", kTag, link->getConnId(),
                              errorCode);
}

void ApLinkModule::onChannelConnected(ILinkBase* link) {
    if (link != m_link) return;
    m_link->onReady();
    uint32_t now = nowTick();
    m_connectTime = now - m_connectStartTick;
    m_connectStartTick = 0;
    Logger::m_instance.logger(10, "%s connect to ap successful, host %s, local port %u connId %u, cost time %u", kTag,
                              m_host.c_str(), m_link->getLocalPort(), m_link->getConnId(), m_connectTime);
    loginAp();
}

void ApLinkModule::onChannelPing(ILinkBase* link) {
    if (link == m_link) sendApPing();
}

void ApLinkModule::onChannelClosed(ILinkBase* link) {
    if (link != m_link) return;
    Logger::m_instance.logger(2, "%s disconnect from ap, local port %u connId %u, state %d", kTag,
                              m_link->getLocalPort(), m_link->getConnId(), m_state);
    m_link->close();
    m_link->getLinkStatics()->addLossTimes();
    if (m_state == kReady || m_state == kStopped) updateApLinkState(kDisconnected);
    notifyServiceStatus(0, 1);
}

bool ApLinkModule::findFailPort(uint16_t port) {
    Logger::m_instance.logger(2, "%s findFailPort localport %u connId %u port %u", kTag, m_link->getLocalPort(),
                              m_link->getConnId(), port);
    return false;
}

void ApLinkModule::addFailPort(uint16_t port) {
    Logger::m_instance.logger(2, "%s addFailPort localport %u connId %u port %u", kTag, m_link->getLocalPort(),
                              m_link->getConnId(), port);
}

// ---- login and ping ----

void ApLinkModule::loginAp() {
    PApLogin login;
    login.transVersion = std::to_string(user() != nullptr ? user()->getTransVersion() : 0);
    login.clientType = MediaUtils::GetClientType();
    login.appId = appId();
    login.uid = myUid();
    std::string cookie = user() != nullptr ? user()->getCookies() : std::string();
    if (!cookie.empty()) {
        login.flags |= PApLogin::kCookie;
        login.cookie = cookie;
    }
    m_loginMode = 2;
    m_loginUid = login.uid;
    updateApLinkState(kLoggingIn);
    m_loginStartTick = nowTick();
    statSendFlow(m_link->send(apUri::PApLogin, login, true));
    Logger::m_instance.logger(10, "%s login ap (appid:%u, uid:%u, version:%u, flag:%d)", kTag, login.appId, login.uid,
                              login.version, login.flags);
}

void ApLinkModule::sendApPing() {
    if (m_state != kReady) {
        Logger::m_instance.logger(2, "%s meida ap link not ready,state:%u", kTag, static_cast<uint32_t>(m_state));
        return;
    }
    uint32_t now = nowTick();
    PApPing ping;
    ping.uid = myUid();
    ping.appId = appId();
    ping.stamp = now;
    m_link->getLinkStatics()->onSendPing(now);
    if (lowRateLog())
        Logger::m_instance.logger(2, "%s %u connId %u send ap ping[%s], (stamps:%u)", kTag, ping.appId,
                                  m_link->getConnId(), MediaUtils::ipToString(m_link->getServerIp()).c_str(), now);
    statSendFlow(m_link->send(apUri::PApPing, ping, true));
}

void ApLinkModule::onApLoginRes(mediaSox::Unpack& up, uint16_t resCode, ILinkBase*) {
    if (resCode != 200) {
        Logger::m_instance.logger(2, "!!!bug in func %s, resCode %u", "onApLoginRes", resCode);
        return;
    }
    PApLoginRes res;
    res.unmarshal(up);
    if (up.hasError()) {
        Logger::m_instance.logger(2, "%s in func %s, uri %u %u", "[protocolError]", "onApLoginRes", 4u, 77u);
        return;
    }
    m_loginTime = nowTick() - m_loginStartTick;
    m_loginResult = res.result == 2 ? 0 : res.result;
    if (res.result != 0 && res.result != 2) {
        Logger::m_instance.logger(10, "%s login ap failed! (appid:%u, uid:%u, version:%u, result:%u)", kTag, res.appId,
                                  res.uid, res.version, res.result);
        switchIp();
        if (m_state != kDisconnected) updateApLinkState(kDisconnected);
        return;
    }
    m_timeoutCount = 0;
    m_timeoutIncrement = 0;
    // The user's uid changed while this login was on its way (a join in a
    // room that names its users by text): a media join only logs in again
    // from the ready state, so do it here, or the access point would keep
    // the old uid for the whole session. The new answer finishes the login.
    if (myUid() != m_loginUid) {
        Logger::m_instance.logger(2, "%s User uid has changed(%u->%u), relogin ap", kTag, m_loginUid, myUid());
        loginAp();
        return;
    }
    updateApLinkState(kReady);
    m_link->setWanIp(res.wanIp);
    if (user() != nullptr) user()->setApWanIp(res.wanIp);
    Logger::m_instance.logger(10, "%s login ap successful! (appid:%u, uid:%u, version:%u, wanIp:%s, apIp:%s, port:%u.)",
                              kTag, res.appId, res.uid, res.version, MediaUtils::ipToString(res.wanIp).c_str(),
                              MediaUtils::ipToString(m_link->getServerIp()).c_str(), m_link->getServerPort());
    sendPendingMsg();
    resendJoinGroup();
    if (LinkModule* lm = LinkModule::instance()) lm->startAvpLinkManager();
    notifyServiceStatus(0, 0);
    if (user() != nullptr && user()->isMediaJoined() && m_parent != nullptr) {
        if (ILinkSubscribeInfoDelegate* d = m_parent->subscribeInfoDelegate()) {
            std::string channel = user()->getChannelName();
            d->queryChannelStreams(channel, appId(), myUid());
        }
    }
}

void ApLinkModule::onApPingRes(mediaSox::Unpack& up, uint16_t resCode, ILinkBase*) {
    if (resCode != 200) {
        Logger::m_instance.logger(2, "!!!bug in func %s, resCode %u", "onApPingRes", resCode);
        return;
    }
    PApPingRes res;
    res.unmarshal(up);
    if (up.hasError()) {
        Logger::m_instance.logger(2, "%s in func %s, uri %u %u", "[protocolError]", "onApPingRes", 6u, 77u);
        return;
    }
    uint32_t now = nowTick();
    uint32_t rtt = now - res.stamp;
    m_link->getLinkStatics()->onPingRtt(rtt, now);
    if (lowRateLog())
        Logger::m_instance.logger(2, "%s %u connId %u recv ap ping res rtt %u. (stamps:%u)", kTag, res.appId,
                                  m_link->getConnId(), rtt, res.stamp);
}

// ---- receiving ----

void ApLinkModule::handle(const char* data, uint32_t length, uint32_t, ILinkBase* link, uint32_t) {
    if (data == nullptr || length < 10) return;
    // Frames read before a stop may reach here after it; they belong to the
    // session that ended (a late login answer would log a stopped link in).
    if (m_state == kStopped) return;
    link->addRecvNum();
    mediaCore::Request req(data, length);
    req.head();
    statRecvFlow(req.getLength());
    auto it = m_handlers.find(req.getUri());
    if (it == m_handlers.end()) {
        Logger::m_instance.logger(2, "%s failed to find handler for uri %u %u", kTag, req.getUri() >> 8,
                                  req.getUri() & 0xFFu);
        return;
    }
    (this->*(it->second))(const_cast<mediaSox::Unpack&>(req.up()), req.getResCode(), link);
}

void ApLinkModule::onApRouteDataRes(mediaSox::Unpack& up, uint16_t resCode, ILinkBase* link) {
    if (m_parent != nullptr && m_parent->smLinkModule() != nullptr)
        m_parent->smLinkModule()->onApRouteDataRes(up, resCode, link);
}

// ---- timer ----

void ApLinkModule::onTimeout() {
    uint32_t now = nowTick();
    if (m_netState == 127 && user() != nullptr) m_netState = user()->getNetState();
    sendApLinkQualityStatics(now);
    checkWaitJoinGroup();
    checkWaitLeaveGroup();
    checkFirstReconnectAp(now);
    checkRecvTimeout(now);
    checkConnectStatus(now);
}

void ApLinkModule::checkFirstReconnectAp(uint32_t now) {
    if (m_link->isLinkReady() || m_dnsAnswered) return;
    if (!TimeUtils::isAtOrAfter(now, m_createTick + 2 * m_settings.tickMs + 1)) return;
    addApDnsResolved();
    Logger::m_instance.logger(2, "%s DNS Resolved timeout 2s, use default ip connect ap first", kTag);
    closeAndReopen();
}

void ApLinkModule::checkRecvTimeout(uint32_t now) {
    if (m_link->isLinkReady() && m_link->getLinkStatics()->isLinkNoData(m_settings.recvTimeoutMs, now)) {
        Logger::m_instance.logger(10, "%s ApLink onTimeOut recv 0 data in last 10s", kTag);
        m_recvTimeout = true;
        switchIp();
        closeAndReOpen();
        return;
    }
    m_recvTimeout = false;
}

void ApLinkModule::checkConnectStatus(uint32_t now) {
    if (m_recvTimeout || m_link->isLinkReady()) return;
    bool timedOut = false;
    switch (m_state) {
        case kConnecting:
            timedOut = now - m_connectStartTick >= m_settings.stepTimeoutMs + m_timeoutIncrement;
            break;
        case kLoggingIn:
            timedOut = now - m_loginStartTick >= m_settings.stepTimeoutMs + m_timeoutIncrement;
            break;
        case kReady:
            return;
        default:
            timedOut = true;
    }
    if (!timedOut) return;
    Logger::m_instance.logger(2, "%s connect or login timeout, reopen alpink. state %u Increment %u", kTag,
                              static_cast<uint32_t>(m_state), m_timeoutIncrement);
    ++m_timeoutCount;
    if (m_timeoutCount == 1) {
        m_timeoutIncrement = m_settings.stepExtraMs;
    } else {
        m_timeoutCount = 0;
        m_timeoutIncrement = 0;
        switchIp();
    }
    closeAndReOpen();
}

// ---- requests of the link module ----

void ApLinkModule::onJoinMedia() {
    if (m_state == kIdle || m_state == kStopped || m_state == kDisconnected) {
        Logger::m_instance.logger(2, "%s JoinChannel, ApLinkModule Failed,need reConnect.", kTag);
        closeAndReopen();
        return;
    }
    if (m_state == kReady && myUid() != m_loginUid) {
        Logger::m_instance.logger(2, "%s User uid has changed(%u->%u), relogin ap", kTag, m_loginUid, myUid());
        loginAp();
    }
}

void ApLinkModule::switchArea(uint32_t area) {
    if (area == m_area) return;
    const DnsHostSettings& hosts = DnsHostSettings::current();
    ApLinkSettings settings = ApLinkSettings::current();
    switch (area) {
        case 0:
            m_host = hosts.hosts[DnsHostSettings::kApMain];
            break;
        case 1:
        case 2:
        case 100:
            m_host = hosts.hosts[DnsHostSettings::kApSecond];
            break;
        case 11:
            m_host = settings.testHost;
            break;
        case 12:
            m_host = settings.preReleaseHost;
            break;
        default:
            m_host = hosts.hosts[DnsHostSettings::kApThird];
    }
    m_area = area;
    m_ipList.clear();
    m_link->close();
    m_currentIp = 0;
    updateApLinkState(kIdle);
    addApDnsResolved();
    Logger::m_instance.logger(10, "%s switchArea %u", kTag, area);
}

void ApLinkModule::checkNetWorkChange() {
    if (user() == nullptr) return;
    uint32_t next = user()->getNetState();
    auto up = [](uint32_t s) { return s == 1 || s == 3 || s == 4 || s == 5; };
    if ((m_netState == 0 && up(next)) || (up(m_netState) && next == 0)) {
        if (DnsManager* d = DnsManager::instance()) {
            d->deleteHostIpInfo(m_host);
            d->addDnsResolveTask(m_host);
        }
    }
    if (next != m_netState) {
        Logger::m_instance.logger(2, "%s ApLinkModule host:%s, setNetState change from (%u->%u)", kTag, m_host.c_str(),
                                  m_netState, next);
        m_netState = next;
    }
}

// ---- route data ----

uint32_t ApLinkModule::sendApMsg(uint32_t uri, const mediaSox::Marshallable& msg) {
    uint32_t n = m_link->send(uri, msg, true);
    statSendFlow(n);
    return n;
}

bool ApLinkModule::sendRouteMsg(uint32_t type, uint32_t uri, const std::string& payload, bool force, bool canWait,
                                uint16_t flags, const std::string& hashKey, uint64_t extra) {
    bool withKey = (flags & PApRouteData::kHashKey) != 0;
    if (m_state != kReady && !(force && canWait)) {
        ++m_dropCount;
        if (withKey && type != kNimbo)
            Logger::m_instance.logger(3, "%s link is not ready, state:%u, send route msg drop msg uri %u-%u, type %u",
                                      kTag, static_cast<uint32_t>(m_state), uri >> 8, uri & 0xFFu, type);
        else
            Logger::m_instance.logger(3, "%s link is not ready, send route msg drop msg uri %u-%u, type %u", kTag,
                                      uri >> 8, uri & 0xFFu, type);
        return false;
    }
    PApRouteData rd;
    rd.serviceType = type;
    rd.appId = appId();
    rd.uid = myUid();
    rd.flags = flags;
    rd.payloadUri = uri;
    rd.payload = payload;
    rd.hashKey = hashKey;
    if (flags & PApRouteData::kServiceId) rd.serviceId = extra;
    if (flags & PApRouteData::kAllocId) rd.allocId = extra;
    bool pending = m_state != kReady;
    if (!pending)
        statSendFlow(m_link->send(apUri::PApRouteData, rd, true));
    else
        addPendingMsg(apUri::PApRouteData, mediaCore::Sender::protoToString(apUri::PApRouteData, rd), uri);
    if (type == kVg || type == kStreamMgr)
        Logger::m_instance.logger(2, "%s send route msg uri %u-%u, type %u, isPending %hhu", kTag, uri >> 8,
                                  uri & 0xFFu, type, static_cast<unsigned char>(pending));
    else if (type == kNimbo)
        Logger::m_instance.logger(2, "%s send route msg uri %u-%u, type %u, flag %u, hashKey %s", kTag, uri >> 8,
                                  uri & 0xFFu, type, flags, hashKey.c_str());
    else if (type != kP2p && type != kFlvP2p)
        Logger::m_instance.logger(2, "%s send route msg uri %u-%u, type %u, flag %u, hashKey %s, isPending %hhu", kTag,
                                  uri >> 8, uri & 0xFFu, type, flags, hashKey.c_str(),
                                  static_cast<unsigned char>(pending));
    return true;
}

namespace {
std::string packed(uint32_t uri, const mediaSox::Marshallable& msg) {
    return mediaCore::Sender::protoToString(uri, msg);
}
std::string sidKey() { return std::to_string(user() != nullptr ? user()->getSid() : 0); }
}  // namespace

bool ApLinkModule::sendMsg2Vg(uint32_t uri, const mediaSox::Marshallable& msg, bool force) {
    return sendRouteMsg(kVg, uri, packed(uri, msg), force, true, 0, std::string(), 0);
}
bool ApLinkModule::sendMsg2StreamMgr(uint32_t uri, const mediaSox::Marshallable& msg, bool force) {
    return sendRouteMsg(kStreamMgr, uri, packed(uri, msg), force, true, 0, std::string(), 0);
}
bool ApLinkModule::sendMsg2Sm(uint32_t uri, const mediaSox::Marshallable& msg, bool force) {
    return sendRouteMsg(kSm, uri, packed(uri, msg), force, true, PApRouteData::kHashKey, sidKey(), 0);
}
bool ApLinkModule::sendMsg2PA(uint32_t uri, const mediaSox::Marshallable& msg, bool force) {
    return sendRouteMsg(kPA, uri, packed(uri, msg), force, true, PApRouteData::kHashKey, sidKey(), 0);
}
bool ApLinkModule::sendMsg2SmRoom(uint32_t uri, const mediaSox::Marshallable& msg, bool force) {
    return sendRouteMsg(kSmRoom, uri, packed(uri, msg), force, true, PApRouteData::kHashKey, sidKey(), 0);
}
bool ApLinkModule::sendMsg2LiveVg(uint32_t uri, const mediaSox::Marshallable& msg, bool force) {
    return sendRouteMsg(kLiveVg, uri, packed(uri, msg), force, true, PApRouteData::kHashKey, sidKey(), 0);
}
bool ApLinkModule::sendMsg2SmGateWay(uint32_t uri, const mediaSox::Marshallable& msg, bool force) {
    std::string key = std::to_string(user() != nullptr ? user()->getSubSid() : 0);
    return sendRouteMsg(kSmGateWay, uri, packed(uri, msg), force, true, PApRouteData::kHashKey, key, 0);
}
bool ApLinkModule::sendMsg2Nimbo(uint32_t uri, const std::string& payload, const std::string& hashKey) {
    return sendRouteMsg(kNimbo, uri, payload, false, false, PApRouteData::kHashKey, hashKey, 0);
}
bool ApLinkModule::sendMsg2P2p(uint32_t uri, const mediaSox::Marshallable& msg, uint64_t serviceId) {
    return sendRouteMsg(kP2p, uri, packed(uri, msg), false, false, PApRouteData::kServiceId, std::string(), serviceId);
}
bool ApLinkModule::sendMsg2FlvP2p(uint32_t uri, const mediaSox::Marshallable& msg, uint64_t allocId) {
    return sendRouteMsg(kFlvP2p, uri, packed(uri, msg), false, false, PApRouteData::kAllocId, std::string(), allocId);
}

void ApLinkModule::addPendingMsg(uint32_t uri, const std::string& packet, uint32_t payloadUri) {
    if (m_pending.size() >= kMaxPending) {
        const ApPendingMsg& old = m_pending.front();
        Logger::m_instance.logger(2, "%s drop pending msg, uri %u, payloadUri %u, length %u", kTag, old.uri,
                                  old.payloadUri, static_cast<unsigned>(old.packet.size()));
        m_pending.pop_front();
    }
    m_pending.push_back(ApPendingMsg{uri, payloadUri, packet});
    Logger::m_instance.logger(2, "%s add pending msg, uri %u, payloadUri %u-%u, length %u", kTag, uri, payloadUri >> 8,
                              payloadUri & 0xFFu, static_cast<unsigned>(packet.size()));
}

void ApLinkModule::sendPendingMsg() {
    std::deque<ApPendingMsg> all;
    all.swap(m_pending);
    uint32_t sent = 0, total = 0;
    for (const ApPendingMsg& m : all) {
        total += static_cast<uint32_t>(m.packet.size());
        if (m.packet.size() < 10) continue;
        mediaSox::Unpack up(m.packet.data() + 10, m.packet.size() - 10);
        PApRouteData rd;
        rd.unmarshal(up);
        if (up.hasError()) continue;
        statSendFlow(m_link->send(m.uri, rd, true));
        ++sent;
    }
    Logger::m_instance.logger(2, "%s send pending msg, send %u, pending %u, totalLen %u", kTag, sent,
                              static_cast<unsigned>(all.size()), total);
}

void ApLinkModule::clearPendingMsgList() {
    if (m_pending.empty()) return;
    Logger::m_instance.logger(2, "%s clear pending msg, size %u", kTag, static_cast<unsigned>(m_pending.size()));
    m_pending.clear();
}

// ---- groups, broadcasts, service status ----

bool ApLinkModule::sendBatchJoinGroup(const std::vector<std::string>& groups) {
    if (m_state != kReady) {
        m_waitJoin = groups;
        return true;
    }
    PApBatchGroup req;
    req.uid = myUid();
    req.appId = appId();
    req.groups = groups;
    m_joinedGroups.insert(groups.begin(), groups.end());
    statSendFlow(m_link->send(apUri::PApBatchJoinGroup, req, true));
    Logger::m_instance.logger(2, "%s send batch join group, groupList [%s]", kTag, joinList(groups).c_str());
    return true;
}

bool ApLinkModule::sendBatchLeaveGroup(const std::vector<std::string>& groups) {
    if (m_state != kReady) {
        m_waitLeave = groups;
        return true;
    }
    PApBatchGroup req;
    req.uid = myUid();
    req.appId = appId();
    req.groups = groups;
    for (const auto& g : groups) m_joinedGroups.erase(g);
    statSendFlow(m_link->send(apUri::PApBatchLeaveGroup, req, true));
    Logger::m_instance.logger(2, "%s send batch leave group, groupList [%s]", kTag, joinList(groups).c_str());
    return true;
}

void ApLinkModule::checkWaitJoinGroup() {
    if (m_waitJoin.empty() || m_state != kReady) return;
    std::vector<std::string> groups;
    groups.swap(m_waitJoin);
    sendBatchJoinGroup(groups);
}

void ApLinkModule::checkWaitLeaveGroup() {
    if (m_waitLeave.empty() || m_state != kReady) return;
    std::vector<std::string> groups;
    groups.swap(m_waitLeave);
    sendBatchLeaveGroup(groups);
}

bool ApLinkModule::checkSwitchIp(const std::deque<uint32_t>& ips) const {
    return ips.empty() || std::find(ips.begin(), ips.end(), m_currentIp) == ips.end();
}

void ApLinkModule::resendJoinGroup() {
    if (m_joinedGroups.empty()) return;
    sendBatchJoinGroup(std::vector<std::string>(m_joinedGroups.begin(), m_joinedGroups.end()));
}

bool ApLinkModule::checkReplyMsg(uint32_t uid, uint32_t app, const char* where) {
    if (uid != myUid()) {
        Logger::m_instance.logger(3, "%s %s, invalid uid %u, myUid %u", kTag, where, uid, myUid());
        return false;
    }
    if (app != appId()) {
        Logger::m_instance.logger(3, "%s %s, invalid appId %u, myAppId %u", kTag, where, app, appId());
        return false;
    }
    return true;
}

void ApLinkModule::onBatchGroupRes(mediaSox::Unpack& up, uint16_t resCode, const char* where, uint32_t number,
                                   const char* what) {
    if (resCode != 200) {
        Logger::m_instance.logger(2, "!!!bug in func %s, resCode %u", where, resCode);
        return;
    }
    PApBatchGroup res;
    res.unmarshal(up);
    if (up.hasError()) {
        Logger::m_instance.logger(2, "%s in func %s, uri %u %u", "[protocolError]", where, number, 77u);
        return;
    }
    if (checkReplyMsg(res.uid, res.appId, where))
        Logger::m_instance.logger(2, "%s recv batch %s group, groupList [%s]", kTag, what,
                                  joinList(res.groups).c_str());
}

void ApLinkModule::onApBatchJoinGroupRes(mediaSox::Unpack& up, uint16_t resCode, ILinkBase*) {
    onBatchGroupRes(up, resCode, "onApBatchJoinGroupRes", 8, "join");
}

void ApLinkModule::onApBatchLeaveGroupRes(mediaSox::Unpack& up, uint16_t resCode, ILinkBase*) {
    onBatchGroupRes(up, resCode, "onApBatchLeaveGroupRes", 10, "leave");
}

void ApLinkModule::checkBroadcastGroupList(const std::vector<std::string>& groups) {
    for (const auto& g : groups)
        if (m_joinedGroups.count(g) != 0) return;
    std::string text = "broadcast to group [" + joinList(groups) + "], my joined group [" +
                       joinList(std::vector<std::string>(m_joinedGroups.begin(), m_joinedGroups.end())) + "]";
    Logger::m_instance.logger(2, "%s %s", kTag, text.c_str());
}

void ApLinkModule::onApBroadcastData(mediaSox::Unpack& up, uint16_t resCode, ILinkBase*) {
    if (resCode != 200) {
        Logger::m_instance.logger(2, "!!!bug in func %s, resCode %u", "onApBroadcastData", resCode);
        return;
    }
    PApBroadcastData bc;
    bc.unmarshal(up);
    if (up.hasError()) {
        Logger::m_instance.logger(2, "%s in func %s, uri %u %u", "[protocolError]", "onApBroadcastData", 11u, 77u);
        return;
    }
    if (!checkReplyMsg(bc.uid, bc.appId, "onApBroadcastData")) return;
    checkBroadcastGroupList(bc.groups);
    mediaCore::Request inner(bc.payload.data(), static_cast<uint32_t>(bc.payload.size()));
    // A payload too short for its header leaves the reader failed and is
    // told apart only by its URI; a handler sees the failed reader.
    inner.head();
    if (inner.getUri() != bc.payloadUri) {
        Logger::m_instance.logger(2, "%s %s invalid uri %u, payloadUri %u", kTag, "onApBroadcastData", inner.getUri(),
                                  bc.payloadUri);
        return;
    }
    Logger::m_instance.logger(2, "%s recv broadcast msg uri: %u - %u, size %u", kTag, inner.getUri() >> 8,
                              inner.getUri() & 0xFFu, static_cast<unsigned>(bc.payload.size()));
    std::shared_lock<std::shared_mutex> g(m_handlerLock);
    auto it = m_broadcastHandlers.find(bc.payloadUri);
    if (it == m_broadcastHandlers.end() || it->second == nullptr) {
        Logger::m_instance.logger(2, "%s on ap broadcast data cant't handler, uri %u, bcMsgHandlers size %u", kTag,
                                  bc.payloadUri, static_cast<unsigned>(m_broadcastHandlers.size()));
        return;
    }
    it->second->onApBroadcastData(inner.getUri(), const_cast<mediaSox::Unpack&>(inner.up()), inner.getResCode(),
                                  bc.payloadUri);
}

void ApLinkModule::onApServiceStatusNotify(mediaSox::Unpack& up, uint16_t resCode, ILinkBase*) {
    if (resCode != 200) {
        Logger::m_instance.logger(2, "!!!bug in func %s, resCode %u", "onApServiceStatusNotify", resCode);
        return;
    }
    PApServiceStatus st;
    st.unmarshal(up);
    Logger::m_instance.logger(2, "%s recv service status notify, serviceType %u, status %u", kTag, st.serviceType,
                              st.status);
    if (st.status == 1)
        if (FirstVideoStatics* first = FirstVideoStatics::instance()) first->updateProxyFetchResult(18);
    std::shared_lock<std::shared_mutex> g(m_handlerLock);
    auto it = m_statusHandlers.find(st.serviceType);
    if (it == m_statusHandlers.end() || it->second == nullptr) {
        Logger::m_instance.logger(
            3, "%s on service status notify cant't handler, serviceType %u, srvStatusHandlers size %u", kTag,
            st.serviceType, static_cast<unsigned>(m_statusHandlers.size()));
        return;
    }
    it->second->onApServiceStatus(st.serviceType, st.status);
}

void ApLinkModule::notifyServiceStatus(uint32_t serviceType, uint8_t status) {
    std::shared_lock<std::shared_mutex> g(m_handlerLock);
    for (auto& [type, h] : m_statusHandlers)
        if (h != nullptr) h->onApServiceStatus(serviceType, status);
}

// ---- link quality ----

void ApLinkModule::sendApLinkQualityStatics(uint32_t now) {
    LinkBaseStatics* s = m_link->getLinkStatics();
    if (m_lastReportTick == 0) {
        m_lastReportTick = now;
        s->resetStateStatics();
        return;
    }
    if (!TimeUtils::isAtOrAfter(now, m_lastReportTick + m_settings.reportPeriodMs)) return;
    uint32_t duration = now - m_lastReportTick;
    m_lastReportTick = now;
    std::map<uint32_t, uint32_t> r;
    r[0] = static_cast<uint32_t>(m_state);
    r[1] = m_link->getServerIp();
    r[2] = m_link->getServerPort();
    r[3] = m_link->getWanIp();
    r[4] = s->getDownRttCount();
    r[5] = s->getDownRttAverage();
    r[6] = s->getDownRttMax();
    r[7] = s->getDownRttMin();
    r[8] = s->getDisconnectTotalTime();
    r[9] = s->getLossTimes();
    r[10] = m_loginMode;
    r[11] = m_loginResult;
    r[12] = m_connectTime;
    r[13] = m_dropCount;
    r[14] = m_dnsLookupTime;
    r[15] = duration;
    r[16] = m_cycleSendBytes;
    r[17] = m_cycleRecvBytes;
    r[18] = TimeSyncImp::instance() != nullptr ? TimeSyncImp::instance()->getMyCurLocalTime(now) : 0;
    r[19] = m_loginTime;
    r[20] = m_ready ? 1 : 0;
    s->resetStateStatics();
    m_dropCount = 0;
    m_cycleRecvBytes = 0;
    m_cycleSendBytes = 0;
    printApLinkQualityStatics(r);
    if (StatModule* stat = StatModule::instance()) stat->notifyApLinkQualityStatic(r);
    m_lastReport = r;
}

void ApLinkModule::printApLinkQualityStatics(std::map<uint32_t, uint32_t>& r) {
    PooledStrStream pooled;
    StrStream& t = *pooled;
    t << "send ap link quality statics."
      << " state:" << r[0] << " ip:" << MediaUtils::ipToString(r[1]).c_str() << " port:" << r[2]
      << " wanIp:" << MediaUtils::ipToString(r[3]).c_str() << " rtt:[" << r[4] << ", " << r[5] << ", " << r[6] << ", "
      << r[7] << "]"
      << " disconnTime:" << r[8] << " reconnCnt:" << r[9] << " loginMode:" << r[10] << " loginResult:" << r[11]
      << " loginSpent:" << r[19] << " connectTime:" << r[12] << " dropMsgCnt:" << r[13] << " dnsLookupTime:" << r[14]
      << " cycleSendFlow(bytes):" << r[16] << " cycleRecvFlow(bytes):" << r[17] << " duration:" << r[15];
    Logger::m_instance.logger(10, "%s %s", "apLinkStatics", t.str());
}
