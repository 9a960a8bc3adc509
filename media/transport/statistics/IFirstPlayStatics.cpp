#include "media/transport/statistics/IFirstPlayStatics.h"

#include <utility>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/net/MediaUtils.h"
#include "media/transport/common/net/NetAddr.h"
#include "media/transport/common/utils/TimeSyncImp.h"
#include "media/transport/common/utils/TimeUtils.h"
#include "media/transport/config/ConfigModule.h"
#include "media/transport/extend/handle/LinkModule.h"
#include "media/transport/info/AppIdInfo.h"
#include "media/transport/info/RuntimeStatus.h"
#include "media/transport/info/UserInfo.h"

#define FP_LOG(level, fmt, ...) Logger::m_instance.logger(level, fmt, m_tag.c_str(), ##__VA_ARGS__)

namespace {
uint32_t tickNow() {
    TimeUtils* t = TimeUtils::instance();
    return t != nullptr ? t->getTickCount() : TimeUtils::readTick();
}
}  // namespace

IFirstPlayStatics::IFirstPlayStatics() { Logger::m_instance.logger(2, "%s", "init first play static"); }

int IFirstPlayStatics::tagLevel() const { return m_tag == "[firstVideo]" ? 10 : 2; }

bool IFirstPlayStatics::setOnce(std::atomic<uint32_t>& stamp, uint32_t v) {
    uint32_t expected = 0;
    return v != 0 && stamp.compare_exchange_strong(expected, v);
}

void IFirstPlayStatics::resetFirstMediaStatics() {
    m_reportSent = false;
    m_proxyLoginSuccess = false;
    m_recvFastAccessPacket = false;
    m_fastHighPlayMode = false;
    m_joinLocalMedia = false;
    m_startStamp = 0;
    m_leaveChannelStamp = 0;
    m_isJoin = 0;
    for (auto* v : {&m_proxyFetchStamp, &m_tcpLoginStamp, &m_tcpThreeShakeHandsStamp, &m_tcpConnectedStamp,
                    &m_udpLoginStamp, &m_tcpLoginResStamp, &m_firstMediaPlayStamp, &m_startUpTime, &m_proxyFetchSpent,
                    &m_tcpThreeShakeHandsSpent, &m_tcpExchangeKeySpent, &m_tcpLoginSpent, &m_udpLoginSpent,
                    &m_firstMediaPlaySpent, &m_fastAccessRequestInterval})
        v->store(0);
    m_proxyFetchResult = 6;
    m_proxyLoginResult = 101;
    m_proxyStatus.clear();
    FP_LOG(2, "%s reset first play statics.");
}

void IFirstPlayStatics::startFirstMediaStatics(uint32_t start, bool isJoin, uint32_t reason) {
    resetFirstMediaStatics();
    m_startStamp = start;
    m_isJoin = isJoin ? 1 : 0;
    m_startReason = reason;
    ConfigModule* config = ConfigModule::instance();
    AppConfig* app = config != nullptr ? config->app() : nullptr;
    m_joinLocalMedia = app != nullptr && app->isJoinLocalMedia();
    FP_LOG(2, "%s start new first play statics.");
}

void IFirstPlayStatics::onLeaveMedia() {
    FP_LOG(2, "%s user leave channel.");
    checkMediaAccessStat(tickNow(), true);
    resetMediaStatics();
}

void IFirstPlayStatics::setLeaveChannelStamp(uint32_t now) {
    m_leaveChannelStamp = now;
    AppIdInfo* app = AppIdInfo::instance();
    FP_LOG(2, "%s %u leave channel time %u, inChannel %u", app != nullptr ? app->getAppId() : 0u, now,
           now - m_startStamp.load());
}

void IFirstPlayStatics::setProxyFetchTime(uint32_t t) {
    if (setOnce(m_proxyFetchStamp, t)) FP_LOG(2, "%s set proxy fetch time.(ts:%u)", t);
}

void IFirstPlayStatics::setProxyFetchResult(uint32_t result, bool noProxy) {
    if (!guarded()) return;
    updateProxyFetchResult(result == 1 ? 3 : (noProxy ? 2 : 0));
}

void IFirstPlayStatics::setProxyFetchResult(uint32_t code) {
    const uint32_t old = m_proxyFetchResult.load();
    if (old == 0) return;
    FP_LOG(2, "%s set proxy fetch result.(%u->%u)", old, code);
    m_proxyFetchResult = code;
    if (code == 0) recordFetchSpent(tickNow());
}

void IFirstPlayStatics::updateProxyFetchResult(uint32_t code) {
    const uint32_t old = m_proxyFetchResult.load();
    if (old == 0 || old == code) return;
    if (code >= 6 && code <= 17 && old > code) return;
    FP_LOG(tagLevel(), "%s set proxy fetch result.(%u->%u)", old, code);
    m_proxyFetchResult = code;
    if (code == 0) recordFetchSpent(tickNow());
}

void IFirstPlayStatics::setProxyFetchresTime(uint32_t t) { recordFetchSpent(t); }

void IFirstPlayStatics::recordFetchSpent(uint32_t t) {
    const uint32_t fetch = m_proxyFetchStamp.load();
    if (m_proxyFetchSpent.load() != 0 || fetch == 0) return;
    const uint32_t spent = t - fetch + m_clientAvpTime.load();
    m_proxyFetchSpent = spent;
    FP_LOG(2, "%s set first statics.(fetchspent:%ums %ums clientSpent:%ums)", spent, t - m_startStamp.load(),
           m_clientAvpTime.load());
}

void IFirstPlayStatics::liveSetClientAvpTimeToFetchSpent() {
    if (m_proxyFetchSpent.load() == 0) m_proxyFetchSpent = m_clientAvpTime.load();
}

void IFirstPlayStatics::setProxyTcpLoginTime(uint32_t t) {
    if (setOnce(m_tcpLoginStamp, t)) FP_LOG(tagLevel(), "%s set proxy tcp login time.(ts:%u)", t);
}

void IFirstPlayStatics::setProxyTcpThreeShakeHandsTime(uint32_t t) {
    if (setOnce(m_tcpThreeShakeHandsStamp, t)) FP_LOG(tagLevel(), "%s set proxy tcp threeShakeHands time.(ts:%u)", t);
    const uint32_t login = m_tcpLoginStamp.load();
    if (login != 0 && setOnce(m_tcpThreeShakeHandsSpent, m_tcpThreeShakeHandsStamp.load() - login))
        FP_LOG(tagLevel(), "%s set first statics.(tcpThreeShakeHandsSpent:%ums %ums)", m_tcpThreeShakeHandsSpent.load(),
               t - m_startStamp.load());
}

void IFirstPlayStatics::setProxyTcpConnecedTime(uint32_t t) {
    if (setOnce(m_tcpConnectedStamp, t)) FP_LOG(tagLevel(), "%s set proxy tcp connected time.(ts:%u)", t);
    const uint32_t shake = m_tcpThreeShakeHandsStamp.load();
    if (shake != 0 && setOnce(m_tcpExchangeKeySpent, m_tcpConnectedStamp.load() - shake))
        FP_LOG(tagLevel(), "%s set first statics.(tcpExchangKeySpent:%ums %ums)", m_tcpExchangeKeySpent.load(),
               t - m_startStamp.load());
}

void IFirstPlayStatics::setProxyUdpLoginTime(uint32_t t) {
    if (setOnce(m_udpLoginStamp, t)) FP_LOG(2, "%s set proxy udp login time.(ts:%u)", t);
}

void IFirstPlayStatics::setProxyUdpLoginResTime(uint32_t t) {
    const uint32_t login = m_udpLoginStamp.load();
    if (login == 0 || !setOnce(m_udpLoginSpent, t - login)) return;
    FP_LOG(2, "%s set first statics.(udploginspent:%ums %ums)", t - login, t - m_startStamp.load());
}

void IFirstPlayStatics::setProxyTcpLoginResTime(uint32_t t) {
    if (!setOnce(m_tcpLoginResStamp, t)) return;
    const uint32_t login = m_tcpLoginStamp.load();
    if (login != 0) m_tcpLoginSpent = t - login;
    FP_LOG(tagLevel(), "%s set first statics.(tcploginspent:%ums %ums)", m_tcpLoginSpent.load(),
           t - m_startStamp.load());
}

void IFirstPlayStatics::setProxyLoginResult(bool ok, uint32_t t) {
    if (!ok || !guarded() || m_proxyLoginSuccess.load()) return;
    m_proxyLoginSuccess = true;
    m_proxyLoginResult = 0;
    setProxyTcpLoginResTime(t);
    FP_LOG(tagLevel(), "%s set proxy login result.(success)");
}

void IFirstPlayStatics::setFirstMediaPlayTime(uint32_t t) {
    const uint32_t start = m_startStamp.load();
    if (start == 0 || !setOnce(m_firstMediaPlayStamp, t)) return;
    m_firstMediaPlaySpent = t - start;
    FP_LOG(2, "%s set first statics.(firstAudioPlaySpent:%ums %ums)", t - start, t - start);
}

void IFirstPlayStatics::setRecvFastAccessPacket() {
    if (!m_recvFastAccessPacket.exchange(true)) FP_LOG(2, "%s set recv fast access pakcetStamp");
}

void IFirstPlayStatics::setLoginSessionTime(uint32_t t) {
    if (setOnce(m_sessionLoginedStamp, t)) FP_LOG(2, "%s set session logined time.(ts:%u)", t);
}

void IFirstPlayStatics::setFastIntervalRequest(uint32_t ms) {
    if (setOnce(m_fastAccessRequestInterval, ms)) FP_LOG(2, "%s set fast access request interval %ums.", ms);
}

void IFirstPlayStatics::setMediaFastHighPlayMode(bool on) {
    const bool old = m_fastHighPlayMode.load();
    if (old == on) return;
    FP_LOG(2, "%s update fast high play mode(%hhu->%hhu).", static_cast<unsigned char>(old),
           static_cast<unsigned char>(on));
    m_fastHighPlayMode = on;
}

void IFirstPlayStatics::addNewProxyStatus(const NetAddr& addr) {
    if (!guarded() || m_proxyStatus.count(addr.m_ip) != 0) return;
    protocol::media::TargetPortStatus target;
    for (uint16_t port : addr.m_tcpPorts) target.tcpPortStatus[port].status = 101;
    target.udpPorts = addr.m_udpPorts;
    m_proxyStatus.emplace(addr.m_ip, std::move(target));
    FP_LOG(2, "%s Add new proxy status.(ip:%s)", MediaUtils::ipToString(addr.m_ip).c_str());
}

void IFirstPlayStatics::updateProxyPortStatus(uint32_t ip, uint32_t port, uint32_t status, uint32_t error) {
    if (!guarded()) return;
    auto target = m_proxyStatus.find(ip);
    if (target == m_proxyStatus.end() || port > 0xFFFF) return;
    auto entry = target->second.tcpPortStatus.find(static_cast<uint16_t>(port));
    if (entry == target->second.tcpPortStatus.end()) return;
    entry->second.status = status;
    entry->second.error = error;
    if (!m_proxyLoginSuccess.load()) m_proxyLoginResult = status;
    FP_LOG(tagLevel(), "%s update proxy login status.(%s:%u->status:%u,error:%u) isProxyLoginSuccess %hhu",
           MediaUtils::ipToString(ip).c_str(), port, status, error,
           static_cast<unsigned char>(m_proxyLoginSuccess.load()));
}

uint32_t IFirstPlayStatics::getStartUpTime() {
    const uint32_t prepare = m_prepareStamp.load(), start = m_startStamp.load();
    if (m_isJoin.load() == 0 || prepare == 0 || start == 0) return 0;
    m_startUpTime = start - prepare;
    return m_startUpTime.load();
}

uint32_t IFirstPlayStatics::getInChannelTime() const {
    const uint32_t leave = m_leaveChannelStamp.load(), start = m_startStamp.load();
    if (leave == 0 || start == 0) return 0;
    const uint32_t d = leave - start;
    return (d == 0 || d >= 0x7FFFFFFFu) ? 1 : d;
}

void IFirstPlayStatics::liveFormatComMediaStatics(protocol::media::PFirstAudioPlayStatics& rec, uint32_t elapsed,
                                                  uint32_t now) {
    std::map<uint32_t, protocol::media::TargetPortStatus> proxies;
    proxies.swap(m_proxyStatus);
    UserInfo* user = UserInfo::instance();
    if (user != nullptr) {
        rec.uid = user->getUid();
        rec.sid = user->getSid();
        rec.subSid = user->getSubSid();
    }
    ConfigModule* config = ConfigModule::instance();
    AppConfig* app = config != nullptr ? config->app() : nullptr;
    ABTestConfig* ab = config != nullptr ? config->abTest() : nullptr;
    RuntimeStatus* rs = RuntimeStatus::instance();
    LinkModule* link = LinkModule::instance();
    auto& c = rec.comStatics;
    c[0] = app != nullptr ? app->getApplicationType() : 0;
    c[1] = MediaUtils::GetClientType();
    c[2] = user != nullptr ? user->getNetState() : 0;
    c[3] = user != nullptr ? user->getSdkVersion() : 0;
    c[7] = user != nullptr && user->isVipUser() ? 1 : 0;
    c[8] = rs != nullptr ? rs->getMediaTransMode() : 0;
    c[10] = user != nullptr && user->getServiceType() == 4 ? 1 : 0;
    c[15] = link != nullptr ? link->getUserLoc() : 0;
    c[17] = ab != nullptr ? ab->getConfig(10, 0xFFFFFFFFu) : 0;
    c[217] = m_recvFastAccessPacket.load() ? 1 : 0;
    c[226] = m_fastAccessRequestInterval.load();
    c[227] = getRecvFastInterv();
    rec.proxyStatus = std::move(proxies);
    VideoConfig* video = config != nullptr ? config->video() : nullptr;
    if (video != nullptr && video->getInnerTransMode() == 2) {
        m_proxyFetchResult = 0;
        m_proxyLoginResult = 208;
        m_proxyLoginSuccess = false;
    }
    auto& l = rec.linkStatics;
    TimeSyncImp* sync = TimeSyncImp::instance();
    l[16] = sync != nullptr ? sync->getMyCurLocalTime(now) : 0xFFFFFFFFu;
    l[200] = m_proxyFetchResult.load();
    l[201] = m_proxyLoginResult.load();
    l[202] = m_proxyFetchSpent.load();
    l[203] = m_tcpLoginSpent.load();
    l[204] = m_udpLoginSpent.load();
    l[215] = elapsed;
    l[216] = getStartUpTime();
    l[218] = m_fastHighPlayMode.load() ? 1 : 0;
    l[219] = m_tcpThreeShakeHandsSpent.load();
    l[220] = m_tcpExchangeKeySpent.load();
    l[601] = getInChannelTime();
}
