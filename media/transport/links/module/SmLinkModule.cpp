#include "media/transport/links/module/SmLinkModule.h"

#include <cstdlib>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/net/MediaUtils.h"
#include "media/transport/common/protocol/ProtocolPrinter.h"
#include "media/transport/common/tools/PooledStrStream.h"
#include "media/transport/common/type/StrStream.h"
#include "media/transport/common/utils/TimeSyncImp.h"
#include "media/transport/common/utils/TimeUtils.h"
#include "media/transport/config/ConfigModule.h"
#include "media/transport/extend/handle/HandlerSupport.h"
#include "media/transport/extend/handle/ILinkBase.h"
#include "media/transport/extend/handle/LinkModule.h"
#include "media/transport/info/AppIdInfo.h"
#include "media/transport/info/UserInfo.h"
#include "media/transport/links/module/ApLinkModule.h"
#include "media/transport/links/module/ApLinkMsgs.h"
#include "media/transport/links/module/LinkSupport.h"

using linkSupport::nowMs;

namespace {
constexpr const char* kTag = "[smManager]";
}  // namespace

namespace {

void pingResToString(const mediaSox::Marshallable& msg, StrStream& ss) {
    const auto& m = static_cast<const protocol::media::PLiveSmServerPingRes&>(msg);
    ss << "PLiveSmServerPingRes: status: " << m.status << " (0-normal 1-notexist) timeStamps: " << m.timeStamps
       << " stamps: " << m.stamps << " smId: " << static_cast<unsigned long long>(m.smId);
}

}  // namespace

SmLinkModule::SmLinkModule(ILinkModuleParent* parent) : m_parent(parent) {
    Logger::m_instance.logger(2, "%s SmSubacribeManager create", kTag);
    ProtocolPrinter::registerForm(smUri::PLiveSmServerPingRes, &pingResToString);
}

void SmLinkModule::onTimeout(uint32_t count, uint32_t now) {
    if (count % 3 == 0 && m_hasSmServerRes) sendSmServerPing(count, now);
    if (m_lastPingStamp != 0) checkPingTimeOut(now);
    printSmLinkQualityStatics(now);
}

void SmLinkModule::checkPingTimeOut(uint32_t now) {
    uint32_t since = m_lastResStamp != 0 ? m_lastResStamp : m_lastPingStamp;
    if (now - since < kPingTimeout) return;
    raiseTimeout();
    Logger::m_instance.logger(2, "%s sm server ping timeout,now %u lastStamp %u lastResStamp %u, reSubscribe streams",
                              kTag, now, m_lastPingStamp, m_lastResStamp);
}

void SmLinkModule::raiseTimeout() {
    ++m_disconnCount;
    m_rtt.reset();
    if (m_parent != nullptr && m_parent->protocolHandler() != nullptr)
        m_parent->protocolHandler()->onLinkStatusChange(new LsSmPingTimeout());
    m_smServerId = 0;
}

void SmLinkModule::sendSmServerPing(uint32_t count, uint32_t now) {
    ApLinkModule* ap = m_parent != nullptr ? m_parent->apLinkModule() : nullptr;
    if (ap == nullptr || !ap->isApLinkReady()) {
        Logger::m_instance.logger(2, "%s ApLink has not ready, send SM ping failed!", kTag);
        return;
    }
    protocol::media::PLiveSmServerPing ping;
    ping.timeStamp = now;
    m_lastPingStamp = now;
    if (count % 60 == 0)
        Logger::m_instance.logger(2, "%s send Sm Server Tcp ping uid %u, timeStamp:%u", kTag,
                                  UserInfo::instance() != nullptr ? UserInfo::instance()->getUid() : 0, now);
    ILinkSubscribeInfoDelegate* d = m_parent->subscribeInfoDelegate();
    if (d != nullptr && d->isSubscribed())
        ap->sendMsg2SmRoom(smUri::PLiveSmServerPing, ping, false);
    else
        ap->sendMsg2Sm(smUri::PLiveSmServerPing, ping, false);
}

void SmLinkModule::onApRouteDataRes(mediaSox::Unpack& up, uint32_t resCode, ILinkBase* link) {
    if (link != nullptr) {
        m_apIp = link->getServerIp();
        m_apPort = link->getServerPort();
    }
    if (UserInfo::instance() != nullptr && UserInfo::instance()->isMediaJoined() && !m_hasSmServerRes)
        setHasSmServerRes(true);
    if (m_parent != nullptr && m_parent->protocolHandler() != nullptr)
        m_parent->protocolHandler()->onApProtocol(2 << 8 | 77, up, resCode, link);
}

void SmLinkModule::onLiveMediaApSmServerPingRes(const mediaSox::Unpack& up, uint32_t resCode, ILinkBase* link) {
    // Every answer's bytes count as signalling received, whatever it says.
    handle_support::statAllRecvFlow(FlowSignal, static_cast<uint32_t>(up.size()) + 10);
    if (resCode != 200) {
        Logger::m_instance.logger(2, "!!!bug in func %s, resCode %u", "onLiveMediaApSmServerPingRes", resCode);
        return;
    }
    protocol::media::PLiveSmServerPingRes res;
    res.unmarshal(up);
    if (up.hasError()) {
        Logger::m_instance.logger(2, "%s in func %s, uri %u %u", "[protocolError]", "onLiveMediaApSmServerPingRes",
                                  81069u, 10u);
        return;
    }
    ProtocolPrinter::printProtocol("[smManager]", smUri::PLiveSmServerPingRes, res,
                                   link != nullptr && link->isTcpLink(), false);
    uint32_t now = nowMs();
    m_lastResStamp = now;
    m_smServerId = res.smId;
    uint32_t rtt = now - res.timeStamps;
    if (rtt <= 599999) m_rtt.add(rtt, now);
    // Behind a CDN proxy the media proxy's pings do not reach a server that
    // keeps time: the subscribe manager's answers set the clock instead.
    ConfigModule* config = ConfigModule::instance();
    VideoConfig* video = config != nullptr ? config->video() : nullptr;
    if (video != nullptr && video->isCdnProxyMode())
        if (TimeSyncImp* t = TimeSyncImp::instance()) t->ntpProcess(res.stamps, res.timeStamps, now);
    if (rand() % 100 <= 10 && link != nullptr)
        Logger::m_instance.logger(
            2, "%s %u %s recv MediaAp SM Server ping res, connId %u ApAddr %s port %u, stampc %u rtt %u", kTag,
            AppIdInfo::instance() != nullptr ? AppIdInfo::instance()->getAppId() : 0, link->isTcpLink() ? "tcp" : "udp",
            link->getConnId(), MediaUtils::ipToString(link->getServerIp()).c_str(), link->getServerPort(),
            res.timeStamps, rtt);
    if (res.status == 1) {
        Logger::m_instance.logger(2, "%s can not find the user in Sm Server, need reSubscribe", kTag);
        if (m_parent != nullptr && m_parent->protocolHandler() != nullptr)
            m_parent->protocolHandler()->onLinkStatusChange(new LsSmPingTimeout());
        m_smServerId = 0;
    }
}

void SmLinkModule::printSmLinkQualityStatics(uint32_t now) {
    if (m_staticsStamp == 0) {
        m_staticsStamp = now;
        return;
    }
    // The window's start may lie ahead of the tick when ticks come from a
    // clock that wrapped: a start less than 2^31 - 1 ahead waits.
    uint32_t ahead = m_staticsStamp - now;
    uint32_t elapsed = now - m_staticsStamp;
    if ((ahead != 0 && ahead < 0x7FFFFFFFu) || elapsed < 20000) return;
    PooledStrStream t;
    *t << "smServerId:" << static_cast<unsigned long long>(m_smServerId)
       << "ApIpAddr:" << MediaUtils::ipToString(m_apIp).c_str() << "port:" << m_apPort << "rtt:" << m_rtt.getAverage(0)
       << "disconnTime:" << m_disconnCount << "duration:" << elapsed;
    m_rtt.reset();
    m_staticsStamp = 0;
    m_disconnCount = 0;
    Logger::m_instance.logger(2, "%s   SmLinkModule Statics %s", kTag, t->str());
}

void SmLinkModule::resetAll() {
    Logger::m_instance.logger(2, "%s reset All info in sm manager", kTag);
    m_rtt.reset();
    if (m_hasSmServerRes) setHasSmServerRes(false);
    if (m_smRecvFastVideoProxy) setSmRecvFastVideoProxy(false);
    if (m_useSmFastShowVideoProxy) setUseSmFastShowVideoProxy(false);
    m_smServerId = 0;
    m_apPort = 0;
    m_apIp = 0;
    m_lastPingStamp = 0;
    m_lastResStamp = 0;
    m_staticsStamp = 0;
    m_disconnCount = 0;
}

void SmLinkModule::resetStateStatics() {
    m_rtt.reset();
    m_staticsStamp = 0;
    m_disconnCount = 0;
}

void SmLinkModule::setHasSmServerRes(bool on) {
    bool joined = UserInfo::instance() != nullptr && UserInfo::instance()->isMediaJoined();
    if (on && !joined) return;
    if (on == m_hasSmServerRes) return;
    Logger::m_instance.logger(2, "%s set sm server res status(%u->%u)", kTag, m_hasSmServerRes ? 1u : 0u, on ? 1u : 0u);
    m_hasSmServerRes = on;
}

void SmLinkModule::setSmRecvFastVideoProxy(bool on) {
    if (on == m_smRecvFastVideoProxy) return;
    Logger::m_instance.logger(2, "%s sm recv fast video proxy status change(%u->%u)", kTag,
                              m_smRecvFastVideoProxy ? 1u : 0u, on ? 1u : 0u);
    m_smRecvFastVideoProxy = on;
}

void SmLinkModule::setUseSmFastShowVideoProxy(bool on) {
    if (on == m_useSmFastShowVideoProxy) return;
    Logger::m_instance.logger(2, "%s sm Use Fast show video proxy(%hhu->%hhu)", kTag,
                              static_cast<unsigned char>(m_useSmFastShowVideoProxy), static_cast<unsigned char>(on));
    m_useSmFastShowVideoProxy = on;
}

bool SmLinkModule::isSmLinkReady() {
    if (UserInfo::instance() != nullptr && UserInfo::instance()->isInAnchorSys()) {
        Logger::m_instance.logger(2, "%s anchor sys needn't send subscribe to sm server, need send to avp",
                                  "[subscribe]");
        return false;
    }
    if (m_hasSmServerRes || m_useSmFastShowVideoProxy) return true;
    Logger::m_instance.logger(2, "%s Has not any res from sm server or fast video proxy, the request quit",
                              "[subscribe]");
    return false;
}

void SmLinkModule::setFastShowVideoProxyInfo(const protocol::media::PLiveGetAccessProxyRes& info) {
    m_fastShowVideoProxyInfo = info;
    Logger::m_instance.logger(2, "%s sm recv fast show video proxy info", kTag);
}
