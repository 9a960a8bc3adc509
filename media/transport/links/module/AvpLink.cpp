#include "media/transport/links/module/AvpLink.h"

#include "media/transport/bridge/BridgeModule.h"
#include "media/transport/bridge/InvokeSDK.h"
#include "media/transport/bridge/NotifyEvent.h"
#include "media/transport/common/log/Logger.h"
#include "media/transport/common/net/MediaUtils.h"
#include "media/transport/common/protocol/AvpControlMsgs.h"
#include "media/transport/common/protocol/ProtocolPrinter.h"
#include "media/transport/common/protocol/Request.h"
#include "media/transport/common/type/StrStream.h"
#include "media/transport/common/utils/TimeSyncImp.h"
#include "media/transport/common/utils/TimeUtils.h"
#include "media/transport/config/ConfigModule.h"
#include "media/transport/extend/handle/AudioGlobalStatics.h"
#include "media/transport/extend/handle/LinkModule.h"
#include "media/transport/extend/handle/StatModule.h"
#include "media/transport/extend/handle/VideoGlobalStatics.h"
#include "media/transport/info/AppIdInfo.h"
#include "media/transport/info/UserInfo.h"
#include "media/transport/links/module/AvpLinkModule.h"
#include "media/transport/links/module/LinkSupport.h"
#include "media/transport/links/module/ProxyLinkMsgs.h"

using namespace protocol::media;
using namespace linkSupport;

namespace {
constexpr const char* kTag = "[mediaLink]";
const char* tf(bool b) { return b ? "true" : "false"; }
}  // namespace

AvpLink::AvpLink(AvpLinkModule* module, bool masterLink)
    : m_tcp(new TcpLink(this, this)),
      m_udp(new UdpLink(this, this, 100)),
      m_module(module),
      m_flow(nowMs()),
      m_loginUdpTimer(this, &AvpLink::loginUdp),
      m_masterLink(masterLink),
      m_audioFastAccess(masterLink && !(user() != nullptr && user()->isEnableLowLatency())) {
    m_tcp->setLinkName("multi media tcp");
    m_udp->setLinkName("multi media udp");
    m_udp->setForeignDatagramHandler(
        [this](uint32_t ip, uint16_t port, uint32_t now) { onForeignDatagram(ip, port, now); });
}

AvpLink::~AvpLink() {
    m_loginUdpTimer.stop();
    delete m_udp;
    delete m_tcp;
}

bool AvpLink::loginAndSubscribeMode() const {
    ConfigModule* c = ConfigModule::instance();
    return c != nullptr && c->global() != nullptr && c->global()->isLoginAndSubscribeMode();
}

void AvpLink::postStatus(ILinkStatus* s) {
    ILinkProtocolHandler* h = m_module->parent() != nullptr ? m_module->parent()->protocolHandler() : nullptr;
    if (h != nullptr)
        h->onLinkStatusChange(s);
    else
        delete s;
}

void AvpLink::notifyLinkStatus(uint32_t status) {
    BridgeModule* b = BridgeModule::instance();
    if (b == nullptr || b->notify() == nullptr) return;
    uint32_t id = status == 0 ? (AppIdInfo::instance() != nullptr ? AppIdInfo::instance()->getChannelId() : 0)
                              : (user() != nullptr ? user()->getSceneId() : 0);
    b->notify()->notifrIvoduLinkStatus(1, status, appId(), id, m_tcp->getServerIp(), m_tcp->getServerPort());
}

// ---- taking and opening ----

void AvpLink::openMediaLink() {
    if (m_addr.m_ip != 0)
        openTcpChannel();
    else
        openChannel();
}

void AvpLink::openChannel() {
    m_addr.m_ip = 0;
    ProxyIpManager* list = m_module->getProxyIPMgr();
    if (list->isNoProxyAddr()) {
        // An empty list asks for a new one once per successful login.
        if (m_module->getProxyAvailiable()) {
            m_module->setProxyAvailiable(false);
            m_module->getAvpProxyFetcher()->forceFetchProxy();
        }
        return;
    }
    if (!list->getProxyAddr(m_addr)) return;
    if (FirstVideoStatics* f = FirstVideoStatics::instance()) f->addNewProxyStatus(m_addr);
    m_commandType = 1;
    setProxySwitch(true);
    // A proxy taken after another one since the link started is a move of
    // the media link; the first-video measurement reports it.
    if (m_proxyTaken && m_masterLink)
        if (FirstVideoStatics* f = FirstVideoStatics::instance()) f->setVideoLinkSwitched(true);
    m_proxyTaken = true;
    if (loginAndSubscribeMode()) openUdpChannel();
    openTcpChannel();
}

void AvpLink::openTcpChannel() {
    proxyAddr::udpRecvTimeout(m_addr) = 0;
    m_tcp->open(m_addr.m_ip, m_addr.m_tcpPorts);
    const uint32_t now = nowMs();
    forEachFirstPlay([now](FirstPlayLinkHooks& f) { f.setProxyTcpLoginTime(now); });
    if (FirstAudioStatics* f = FirstAudioStatics::instance()) f->addNewProxyStatus(m_addr);
    if (AudioGlobalStatics* a = AudioGlobalStatics::instance()) a->addConnectMasterTcpCnt();
    m_module->filterForbiddenProxyInfo(m_addr, true);
    Logger::m_instance.logger(10, "%s %u open media tcp channel ip %s port %u, connId %u masterLink %s", kTag, appId(),
                              MediaUtils::ipToString(m_addr.m_ip).c_str(), m_tcp->getServerPort(), m_tcp->getConnId(),
                              tf(m_masterLink));
    if (ILinkSubscribeInfoDelegate* d = m_module->parent()->subscribeInfoDelegate()) d->setAvpLinkConnected(true);
    notifyLinkStatus(0);
}

void AvpLink::openUdpChannel() {
    m_udpOpenStamp = nowMs();
    m_udp->open(m_addr.m_ip, m_addr.m_udpPorts);
    if (FirstVideoStatics* f = FirstVideoStatics::instance()) f->setProxyUdpLoginTime(m_udpOpenStamp);
    Logger::m_instance.logger(10, "%s %u open media udp channel ip %s port %u, connId %u", kTag, appId(),
                              MediaUtils::ipToString(m_addr.m_ip).c_str(), m_udp->getServerPort(), m_udp->getConnId());
}

void AvpLink::onOpenTcpChannel(ILinkBase* channel, uint32_t code) {
    if (channel == m_tcp) reportTcpPortStatus(102, code);
}

void AvpLink::onThreeShakeHands(ILinkBase* channel) {
    if (channel != m_tcp) return;
    const uint32_t now = nowMs();
    forEachFirstPlay([now](FirstPlayLinkHooks& f) { f.setProxyTcpThreeShakeHandsTime(now); });
    reportTcpPortStatus(103, 0);
}

// The first-play measurements follow each step of the TCP channel's way to
// the proxy's port.
void AvpLink::reportTcpPortStatus(uint32_t status, uint32_t code) {
    const uint32_t ip = m_tcp->getServerIp(), port = m_tcp->getServerPort();
    forEachFirstPlay([=](FirstPlayLinkHooks& f) { f.updateProxyPortStatus(ip, port, status, code); });
}

void AvpLink::onUpdateNetAddr() {
    if (m_addr.m_ip == 0) openChannel();
}

bool AvpLink::findFailPort(uint16_t port) { return m_module->findFailPort(port); }
void AvpLink::addFailPort(uint16_t port) { m_module->addFailPort(port); }

// ---- connected and logging in ----

template <class Login>
void AvpLink::fillIdentity(Login& m) {
    m.clientType = static_cast<uint8_t>(MediaUtils::GetClientType());
    m.uid = myUid();
    m.appid = appId();
    if (user() != nullptr) {
        m.sdkVersion = user()->getTransVersion();
        m.serviceType = user()->getServiceTypeInLive();
        m.sceneId = user()->getSceneId();
        m.isAnchorSystem = user()->isInAnchorSys();
        m.channelName = user()->getChannelName();
        m.strUid = user()->getNonEmptyStringUid();
    }
    m.oriUserArea = proxyAddr::oriUserArea(m_addr);
    m.proxyAttr6 = proxyAddr::proxyAttr6(m_addr);
    m.videoGroupId = m_module->getVideoCenterId();
    BridgeModule* b = BridgeModule::instance();
    if (b != nullptr && b->invoke() != nullptr) b->invoke()->getSupportAudioCodecTypes(m.audioCodecs);
}

void AvpLink::onChannelConnected(ILinkBase* channel) {
    if (channel == m_tcp) {
        Logger::m_instance.logger(10, "%s %u tcp connected to media proxy %s port %d, connId %u masterLink %s", kTag,
                                  appId(), MediaUtils::ipToString(m_tcp->getServerIp()).c_str(), m_tcp->getServerPort(),
                                  m_tcp->getConnId(), tf(m_masterLink));
        const uint32_t now = nowMs();
        forEachFirstPlay([now](FirstPlayLinkHooks& f) { f.setProxyTcpConnecedTime(now); });
        if (!m_masterLink) {
            Logger::m_instance.logger(2, "%s %u ready to close backup merge link", kTag, appId());
            closeChannels();
            m_module->getProxyIPMgr()->add(m_addr);
            m_addr.m_ip = 0;
            return;
        }
        if (loginAndSubscribeMode())
            sendLiveSystemLoginNew(false);
        else
            sendTcpChannelLoginInLive();
        return;
    }
    if (channel == m_udp) {
        Logger::m_instance.logger(2, "%s %u udp connected to media proxy %s port %d, connId %u masterLink %s", kTag,
                                  appId(), MediaUtils::ipToString(m_udp->getServerIp()).c_str(), m_udp->getServerPort(),
                                  m_udp->getConnId(), tf(m_masterLink));
        trySendUdpTest();
    }
}

void AvpLink::sendTcpChannelLoginInLive() {
    PLiveLoginAvpProxy login;
    fillIdentity(login);
    login.commandType = static_cast<uint8_t>(m_commandType);
    login.tcpLoginStamp = ++m_tcpLoginStamp;
    std::string bizAuth;
    m_module->getAvpToken(login.apToken.token, bizAuth);
    m_tcp->send(avpUri::PLiveLoginAvpProxy, login, true);
    reportTcpPortStatus(104, 0);
    StrStream printed;
    ProtocolPrinter::protocolToString(avpUri::PLiveLoginAvpProxy, login, printed);
    Logger::m_instance.logger(10, "%s send media login tcp isVipProxy %u connId %u [%s:%hu] %s", kTag,
                              m_addr.m_isVipProxy ? 1u : 0u, m_tcp->getConnId(),
                              MediaUtils::ipToString(m_tcp->getServerIp()).c_str(), m_tcp->getServerPort(),
                              printed.str());
}

void AvpLink::sendLiveSystemLoginNew(bool udp) {
    PLiveLoginAndSubscribeTogether login;
    fillIdentity(login);
    login.commandType = static_cast<uint8_t>(m_commandType);
    login.tcpLoginStamp = 0;
    login.togetherFlag = true;
    if (udp) {
        login.localPort = m_udp->getLocalPort();
        login.localIps = {m_udp->getLocalIp()};
        if (FirstAudioStatics* f = FirstAudioStatics::instance()) f->setProxyUdpLoginTime(nowMs());
    }
    if (ILinkSubscribeInfoDelegate* d = m_module->parent()->subscribeInfoDelegate()) {
        d->assambleStreamInfos(login.streamInfos);
        d->assambleGroupInfos(login.groupInfos);
    }
    login.lineSeq = user() != nullptr ? user()->getCurLineSeq() : 0;
    login.pairId = static_cast<uint8_t>(m_resetLinkTime & 0xFF);
    login.avpType = user() != nullptr && user()->isInAnchorSys() ? 1 : 4;
    std::string bizAuth;
    m_module->getAvpToken(login.token, bizAuth);
    Logger::m_instance.logger(2,
                              "%s send login and subscribe %s uid %u appid %u vcid %u service %u command %u pair %u "
                              "avpType %u",
                              "[link]", udp ? "udp" : "tcp", login.uid, login.appid, login.videoGroupId,
                              login.serviceType, login.commandType, login.pairId, login.avpType);
    (udp ? static_cast<LinkBase*>(m_udp) : m_tcp)->send(avpUri::PLiveLoginAndSubscribeTogether, login, true);
}

void AvpLink::trySendUdpTest() {
    if (!loginAndSubscribeMode()) {
        sendUdpTest();
        return;
    }
    m_udp->setLoginTimeOutInterval(4000);
    sendLiveSystemLoginNew(true);
    setUdpConnectReason(0);
    postStatus(new LsAvpTrySendUdpTest());
    m_loginUdpTimer.start(500);
    Logger::m_instance.logger(2, "%s start try send Udp Login in New", "[loginAndSub]");
}

void AvpLink::sendUdpTest() {
    PLiveVideoProxyTest test;
    test.uid = myUid();
    test.appid = appId();
    test.stamp = nowMs();
    if (m_udpCloseStamp != 0) m_udpCloseStamp = test.stamp;
    m_udp->send(avpUri::PLiveVideoProxyTest, test, true);
    ProtocolPrinter::printProtocol("[mediaLink]", avpUri::PLiveVideoProxyTest, test, false, true);
    Logger::m_instance.logger(10, "%s %u send udp test to media proxy %u connId %u masterLink %s", kTag, appId(),
                              m_udp->getServerPort(), m_udp->getConnId(), tf(m_masterLink));
}

bool AvpLink::onUdpTest(ILinkBase* channel, uint32_t rtt) {
    if (channel != m_udp) return false;
    Logger::m_instance.logger(10, "%s %u recv udp test response from media proxy, rtt %u, ip %s, port %u, connId %u",
                              kTag, appId(), rtt, MediaUtils::ipToString(m_udp->getServerIp()).c_str(),
                              m_udp->getServerPort(), m_udp->getConnId());
    sendUdpChannelLogin();
    return true;
}

void AvpLink::sendUdpChannelLogin() {
    PLiveLoginAvpProxy login;
    fillIdentity(login);
    login.commandType = 0;
    login.tcpLoginStamp = 0;
    login.localPort = m_udp->getLocalPort();
    login.localIps = {m_udp->getLocalIp()};
    m_udp->send(avpUri::PLiveLoginAvpProxy, login, true);
    if (FirstAudioStatics* f = FirstAudioStatics::instance()) f->setProxyUdpLoginTime(nowMs());
    StrStream printed;
    ProtocolPrinter::protocolToString(avpUri::PLiveLoginAvpProxy, login, printed);
    Logger::m_instance.logger(10, "%s send media login udp isVipProxy %u connId %u [%s:%hu] %s", kTag,
                              m_addr.m_isVipProxy ? 1u : 0u, m_udp->getConnId(),
                              MediaUtils::ipToString(m_udp->getServerIp()).c_str(), m_udp->getServerPort(),
                              printed.str());
}

void AvpLink::onRecvLoginAndSubscribeRes() {
    Logger::m_instance.logger(2, "%s recv LoginAndSubscribeRes, stop login udp and subscribe timer", "[loginAndSub]");
    m_loginUdpTimer.stop();
}

void AvpLink::setTcpLoginStamp(uint32_t stamp) {
    Logger::m_instance.logger(2, "%s set TcpLogin Stamp lastStamp %u stamp %u", kTag, m_tcpLoginStamp, stamp);
    m_tcpLoginStamp = stamp;
}

void AvpLink::onLoginedChannelSuccessful(ILinkBase* channel) {
    if (channel == m_tcp) {
        if (ILinkSubscribeInfoDelegate* d = m_module->parent()->subscribeInfoDelegate()) d->setAvpLinkConnected(true);
        notifyLinkStatus(1);
        Logger::m_instance.logger(2, "%s %u media tcp channel login successful, connId %u masterLink %s", kTag, appId(),
                                  m_tcp->getConnId(), tf(m_masterLink));
        setRelogin(true);
        proxyAddr::loginOk(m_addr) = 1;
        proxyAddr::mark(m_addr) = 0;
        proxyAddr::failCount(m_addr) = 0;
        // Opening the channel counted the proxy as forbidden until it answers;
        // it has. Left on the list, every later proxy request would ask the
        // directory not to hand it out again, and a list of one would be
        // left with nothing after the next outage.
        m_module->filterForbiddenProxyInfo(m_addr, false);
        m_commandType = 0;
        if (!m_udp->isLinkReady() && proxyAddr::udpRecvTimeout(m_addr) == 0) openUdpChannel();
        m_tcp->onReady();
        m_tcp->reusePort();
        const uint32_t now = nowMs();
        if (VideoGlobalStatics* v = VideoGlobalStatics::instance()) v->setConnectVideoSuccessTime(now);
        forEachFirstPlay([now](FirstPlayLinkHooks& f) { f.setProxyLoginResult(true, now); });
        if (AudioGlobalStatics* a = AudioGlobalStatics::instance()) a->onMasterChannelConnected();
        return;
    }
    if (channel == m_udp) {
        Logger::m_instance.logger(2, "%s %u media udp channel login successful, connId %u masterLink %s", kTag, appId(),
                                  m_udp->getConnId(), tf(m_masterLink));
        m_udp->onReady();
        m_udp->reusePort();
        if (ConfigModule* c = ConfigModule::instance())
            if (c->video() != nullptr) c->video()->updateP2pSwitch();
        const uint32_t now = nowMs();
        forEachFirstPlay([now](FirstPlayLinkHooks& f) { f.setProxyUdpLoginResTime(now); });
    }
}

void AvpLink::onLoginedChannelFailed(ILinkBase* channel, uint8_t reject) {
    bool tcp = channel == m_tcp;
    Logger::m_instance.logger(2, "%s %u media %s channel login failed, connId %u masterLink %s", kTag, appId(),
                              tcp ? "tcp" : "udp", channel != nullptr ? channel->getConnId() : 0, tf(m_masterLink));
    if (tcp) forEachFirstPlay([](FirstPlayLinkHooks& f) { f.setProxyLoginResult(false, 0); });
    if (reject == 5 && m_masterLink) {
        // This uid is logged in elsewhere: the status handler recovers.
        if (ILinkProtocolHandler* h = m_module->parent()->protocolHandler()) h->onDuplicatedUid(1);
        return;
    }
    proxyAddr::loginOk(m_addr) = 0;
    onTcpClosed(4);
}

// ---- pings ----

void AvpLink::onChannelPing(ILinkBase* channel) {
    if (channel == m_tcp)
        sendChannelPing(false);
    else if (channel == m_udp)
        sendChannelPing(true);
}

void AvpLink::sendChannelPing(bool udp) {
    uint32_t now = nowMs();
    PLiveAvpPing ping;
    ping.isVipUser = user() != nullptr && user()->isVipUser();
    ping.isVipProxy = m_addr.m_isVipProxy;
    ping.uid = myUid();
    ping.appid = appId();
    ping.stampc = now;
    LinkBase* link = udp ? static_cast<LinkBase*>(m_udp) : m_tcp;
    link->send(avpUri::PLiveAvpPing, ping, false);
    link->getLinkStatics()->onSendPing(now);
    Logger::m_instance.logger(2, "%s %u send media ping %s uid:%u stampc:%u uplinkBw:%u peers:%u bPunched:%hhu", kTag,
                              appId(), udp ? "udp" : "tcp", ping.uid, now, ping.uplinkBw, ping.peers,
                              static_cast<unsigned char>(ping.bPunched));
}

void AvpLink::onPingRtt(ILinkBase* channel, uint32_t rtt, uint32_t now) {
    bool udp = channel == m_udp;
    (udp ? static_cast<LinkBase*>(m_udp) : m_tcp)->getLinkStatics()->onPingRtt(rtt, now);
    postStatus(new LsAvpPingRtt(rtt, udp));
}

void AvpLink::sendUdpPingRttToServer(uint32_t rtt, uint32_t rtt2) {
    if (!m_udp->isLinkReady()) return;
    PLiveRealRtt m;
    m.uid = myUid();
    m.appid = appId();
    m.rtt = rtt2;
    m.rtt2 = rtt;
    ProtocolPrinter::printProtocol("[mediaLink]", avpUri::PLiveRealRtt, m, false, true);
    m_udp->send(avpUri::PLiveRealRtt, m, false);
}

void AvpLink::sendUdpPingRttToAudioServer(uint32_t rtt, uint32_t rtt2) {
    if (!m_udp->isLinkReady()) return;
    PLiveAudioRealRtt m;
    m.uid = myUid();
    m.rtt = rtt;
    m.rtt2 = rtt2;
    m.appid = appId();
    ProtocolPrinter::printProtocol("[mediaLink]", avpUri::PLiveAudioRealRtt, m, false, true);
    m_udp->send(avpUri::PLiveAudioRealRtt, m, false);
}

// ---- receiving and sending ----

void AvpLink::handle(const char* data, uint32_t length, uint32_t recvTime, ILinkBase* channel, uint32_t now) {
    if (data == nullptr || length < 10) return;
    mediaCore::Request req(data, length);
    req.head();
    uint32_t bytes = static_cast<uint32_t>(req.up().size()) + 10;
    m_flow.addFlowInfo(req.getUri(), bytes, now - recvTime, channel == m_udp);
    if (m_flow.isReady(now)) m_flow.printFlowInfo("[linkStatics]", now);
    // Any packet from the proxy shows the channel alive for the silence
    // rule, answers to pings included.
    if (channel == m_tcp || channel == m_udp)
        static_cast<LinkBase*>(channel == m_tcp ? static_cast<LinkBase*>(m_tcp) : m_udp)
            ->getLinkStatics()
            ->setRecvTime(now);
    m_module->statDownBitrateFromAvp(req.getUri(), bytes);
    ILinkProtocolHandler* h = m_module->parent()->protocolHandler();
    if (h != nullptr)
        h->onAvpProtocol(req.getUri(), const_cast<mediaSox::Unpack&>(req.up()), req.getResCode(), channel);
}

void AvpLink::onForeignDatagram(uint32_t ip, uint16_t port, uint32_t now) {
    ++m_foreignDatagrams;
    if (m_foreignSinceLog++ == 0) {
        m_foreignLogStamp = now;
        m_foreignFirstIp = ip;
        m_foreignFirstPort = port;
    }
}

void AvpLink::logForeignDatagrams(uint32_t now, bool force) {
    if (m_foreignSinceLog == 0) return;
    if (!force && now - m_foreignLogStamp < kForeignLogPeriod) return;
    Logger::m_instance.logger(
        2, "%s %u dropped %u udp datagrams not from the proxy %s:%u in past %u ms, first from %s:%u", kTag, appId(),
        m_foreignSinceLog, MediaUtils::ipToString(m_udp->getServerIp()).c_str(), m_udp->getServerPort(),
        now - m_foreignLogStamp, MediaUtils::ipToString(m_foreignFirstIp).c_str(), m_foreignFirstPort);
    m_foreignSinceLog = 0;
}

uint32_t AvpLink::sendPacket(uint32_t uri, const mediaSox::Marshallable& msg, uint32_t channel) {
    if (channel > 1) return 0;
    LinkBase* link = getLink(channel);
    if (!link->isLinkReady()) return 0;
    ProtocolPrinter::printProtocol("[mediaLink]", uri, msg, channel == 0, true);
    return link->send(uri, msg, false);
}

// ---- closing ----

void AvpLink::onChannelClosed(ILinkBase* channel) {
    if (channel == m_tcp)
        onTcpClosed(m_tcp->getLinkCloseReason());
    else if (channel == m_udp)
        onUdpClosed(m_udp->getLinkCloseReason());
}

void AvpLink::onTcpClosed(uint32_t reason) {
    if (ILinkSubscribeInfoDelegate* d = m_module->parent()->subscribeInfoDelegate()) d->setAvpLinkConnected(false);
    notifyLinkStatus(2);
    Logger::m_instance.logger(10, "%s %u on avp tcp link closed, reason %u, connId %u masterLink %s", kTag, appId(),
                              reason, m_tcp->getConnId(), tf(m_masterLink));
    if (reason > 5) return;
    uint32_t now = nowMs();
    if (reason == 1 || reason == 2) {
        if (m_udp->isLinkReady() && !m_udp->getLinkStatics()->isLinkNoData(3000, now)) {
            // UDP still carries data: only TCP comes back, to the same proxy.
            leaveTcpChannel();
            setRelogin(false);
            m_tcp->close();
            openTcpChannel();
            return;
        }
        Logger::m_instance.logger(10, "%s %u on avp tcp link connId %u closed, reason %u, udp no data more than %ums",
                                  kTag, appId(), m_tcp->getConnId(), reason, 3000u);
    }
    closeChannels();
    if (m_addr.m_ip != 0) {
        if (proxyAddr::loginOk(m_addr) == 0) ++proxyAddr::failCount(m_addr);
        if (proxyAddr::failCount(m_addr) <= 1) {
            NetAddr back = m_addr;
            proxyAddr::loginOk(back) = 0;
            proxyAddr::mark(back) = 0;
            proxyAddr::udpRecvTimeout(back) = 0;
            m_module->getProxyIPMgr()->add(back);
        }
    }
    m_addr.m_ip = 0;
    openChannel();
}

void AvpLink::onUdpClosed(uint32_t reason) {
    Logger::m_instance.logger(10, "%s %u on avp udp link closed, reason %u, connId %u masterLink %s", kTag, appId(),
                              reason, m_udp->getConnId(), tf(m_masterLink));
    leaveUdpChannel();
    closeUdpChannel();
}

void AvpLink::closeUdpChannel() {
    logForeignDatagrams(nowMs(), true);
    m_udp->setLoginTimeOutInterval(4000);
    m_udp->close();
    m_udpCloseStamp = nowMs();
    m_loginUdpTimer.stop();
}

void AvpLink::closeChannels() {
    ++m_resetLinkTime;
    Logger::m_instance.logger(2, "%s %u MediaLink CloseChannels masterLink %s resetLinkTime %u", kTag, appId(),
                              tf(m_masterLink), m_resetLinkTime);
    leaveUdpChannel();
    leaveTcpChannel();
    setRelogin(false);
    m_tcp->close();
    closeUdpChannel();
    printLinkRtt(15, true);
}

void AvpLink::leaveUdpChannel() {
    if (!m_tcp->isLinkReady() && !m_udp->isLinkReady()) return;
    PLiveLeaveAvpProxyUdp leave;
    leave.uid = myUid();
    leave.appid = appId();
    Logger::m_instance.logger(
        10, "%s send leave to media proxy udp uid=%u, appid=%u, tcplink(%u:%hhu), udplink(%u:%hhu)", kTag, leave.uid,
        leave.appid, m_tcp->getConnId(), static_cast<unsigned char>(m_tcp->isLinkReady()), m_udp->getConnId(),
        static_cast<unsigned char>(m_udp->isLinkReady()));
    if (m_tcp->isLinkReady()) m_tcp->send(avpUri::PLiveLeaveAvpProxyUdp, leave, false);
    if (m_udp->isLinkReady()) m_udp->send(avpUri::PLiveLeaveAvpProxyUdp, leave, false);
}

void AvpLink::leaveTcpChannel() {
    if (!m_tcp->isLinkReady()) return;
    PLiveLeaveAvpProxyTcp leave;
    leave.uid = myUid();
    leave.appid = appId();
    m_tcp->send(avpUri::PLiveLeaveAvpProxyTcp, leave, false);
    Logger::m_instance.logger(10, "%s send leave to media proxy tcp uid=%u, appid=%u, tcplink(%u:%hhu)", kTag,
                              leave.uid, leave.appid, m_tcp->getConnId(),
                              static_cast<unsigned char>(m_tcp->isLinkReady()));
}

void AvpLink::recomputeFastAccess() {
    setFastAccessFlag(m_masterLink && !(user() != nullptr && user()->isEnableLowLatency()));
}

void AvpLink::setFastAccessFlag(bool on) {
    if (on == m_audioFastAccess) return;
    Logger::m_instance.logger(2, "%s audio link fastAccess to %s, role %s", kTag, tf(on),
                              m_masterLink ? "master" : "slave");
    m_audioFastAccess = on;
}

void AvpLink::setAudioFastAccess(bool on) {
    if (on && user() != nullptr && user()->isEnableLowLatency()) {
        Logger::m_instance.logger(2, "%s Not enable audio fast access in lowlate.", kTag);
        return;
    }
    setFastAccessFlag(on);
}

void AvpLink::stopMultiMediaLink() {
    recomputeFastAccess();
    closeChannels();
    m_addr.m_ip = 0;
    m_commandType = 1;
    m_udpOpenStamp = 0;
    setRelogin(false);
    m_proxySwitch = false;
    m_proxyTaken = false;
}

void AvpLink::closeAndReopen() {
    recomputeFastAccess();
    addDisconnectCount();
    closeChannels();
    if (m_addr.m_ip != 0)
        openTcpChannel();
    else
        openChannel();
}

void AvpLink::addDisconnectCount() {
    if (m_tcp->isLinkReady()) m_tcp->getLinkStatics()->addLossTimes();
    if (m_udp->isLinkReady()) m_udp->getLinkStatics()->addLossTimes();
}

void AvpLink::onTimeout(uint32_t tick, uint32_t now) {
    logForeignDatagrams(now, false);
    checkRecvTimeout(now);
    tryReconnectUdp(now);
    printLinkRtt(tick, false);
}

void AvpLink::checkRecvTimeout(uint32_t now) {
    if (m_tcp->isLinkReady() && m_tcp->getLinkStatics()->isLinkNoData(s_recvTimeout.load(), now)) {
        Logger::m_instance.logger(2, "%s check tcp link receive timeout", kTag);
        m_tcp->getLinkStatics()->addTimeoutTimes();
        onTcpClosed(1);
    }
    if (m_udp->isLinkReady() && m_udp->getLinkStatics()->isLinkNoData(s_recvTimeout.load(), now)) {
        Logger::m_instance.logger(2, "%s check udp link receive timeout", kTag);
        m_udp->getLinkStatics()->addTimeoutTimes();
        onUdpClosed(1);
        proxyAddr::udpRecvTimeout(m_addr) = 1;
    }
}

void AvpLink::tryReconnectUdp(uint32_t now) {
    if (proxyAddr::udpRecvTimeout(m_addr) != 0 || m_udp->isLinkReady() || !m_tcp->isLinkReady()) return;
    if (m_udpOpenStamp != 0 && now - m_udpOpenStamp <= s_udpReopenGap.load()) return;
    m_udpOpenStamp = now;
    Logger::m_instance.logger(2, "%s try reconnect media udp link masterLink %s", kTag, tf(m_masterLink));
    leaveUdpChannel();
    closeUdpChannel();
    openUdpChannel();
}

void AvpLink::printLinkRtt(uint32_t tick, bool stop) {
    if (tick % 15 != 0) return;
    StrStream t;
    t << "tcp link {connId " << m_tcp->getConnId() << " " << MediaUtils::ipToString(m_tcp->getServerIp()).c_str() << ":"
      << static_cast<unsigned>(m_tcp->getServerPort()) << " ";
    m_tcp->getLinkStatics()->getLinkPingInfo(t, stop);
    t << "}"
      << " udp link {connId " << m_udp->getConnId() << " " << MediaUtils::ipToString(m_udp->getServerIp()).c_str()
      << ":" << static_cast<unsigned>(m_udp->getServerPort()) << " ";
    m_udp->getLinkStatics()->getLinkPingInfo(t, stop);
    t << "}"
      << "bStop " << static_cast<unsigned>(stop);
    Logger::m_instance.logger(10, "%s %s", kTag, t.str());
}

// ---- flags and queries ----

void AvpLink::setRelogin(bool on) {
    if (on != m_relogin)
        Logger::m_instance.logger(2, "%s %u set relogin status %u masterLink %s", kTag, appId(), on ? 1u : 0u,
                                  tf(m_masterLink));
    m_relogin = on;
}

void AvpLink::setProxySwitch(bool on) {
    Logger::m_instance.logger(2, "%s %u set proxy switch %s masterLink %s", kTag, appId(), tf(on), tf(m_masterLink));
    m_proxySwitch = on;
}

void AvpLink::setMasterLinkStatus(bool on) {
    if (on != m_masterLink) Logger::m_instance.logger(2, "%s set media master link status %u", kTag, on ? 1u : 0u);
    m_masterLink = on;
}

void AvpLink::setUdpConnectReason(uint8_t reason) {
    if (reason != m_udpConnectReason)
        Logger::m_instance.logger(2, "%s update udp connect reason from %u to %u", "[loginAndSub]", m_udpConnectReason,
                                  reason);
    m_udpConnectReason = reason;
}

bool AvpLink::isAvpLinkReady(uint32_t channel) const {
    return channel == 1 ? m_udp->isLinkReady() : channel == 0 ? m_tcp->isLinkReady() : false;
}

bool AvpLink::isAvpLinkReady(ILinkBase* channel) const {
    if (channel == m_tcp) return m_tcp->isLinkReady();
    if (channel == m_udp) return m_udp->isLinkReady();
    return false;
}

bool AvpLink::isChannelOpened(uint32_t channel) const { return getLink(channel)->isLinkOpened(); }

bool AvpLink::isValidDataChannel(ILinkBase* channel) const {
    return channel == m_udp || (channel == m_tcp && !m_udp->isLinkReady());
}

bool AvpLink::isNoProxyAddr() const { return m_addr.m_ip == 0 && m_module->getProxyIPMgr()->isNoProxyAddr(); }

bool AvpLink::isUdpCloseRecently(uint32_t now) const {
    if (m_udpCloseStamp == 0) return false;
    uint32_t d = now - m_udpCloseStamp;
    return d >= 0x80000000u || d < 20000;
}

const LinkBaseStatics* AvpLink::rttStatics() const {
    return m_udp->isLinkReady() ? m_udp->getLinkStatics() : m_tcp->getLinkStatics();
}

uint32_t AvpLink::getLatestPingRtt(uint32_t now) const {
    uint32_t count = 0;
    return rttStatics()->getLatestAvgRtt(now, 10000, count);
}

void AvpLink::assembleVideoExtMap(bool withLinkCounters, std::map<uint32_t, uint32_t>& ext) {
    ext[917] = proxyAddr::areaType(m_addr);
    ext[918] = proxyAddr::oriUserArea(m_addr);
    ext[920] = proxyAddr::proxyAttr6(m_addr);
    ext[925] = m_module->getUserLoc();
    ext[563] = m_tcp->getServerIp();
    ext[571] = getLocalIp();
    ext[572] = m_tcp->getWanIp();
    ext[916] = m_addr.m_isVipProxy ? 1 : 0;
    ext[517] = m_udp->isLinkReady() ? 1 : 0;
    if (!withLinkCounters) return;
    LinkBaseStatics* t = m_tcp->getLinkStatics();
    LinkBaseStatics* u = m_udp->getLinkStatics();
    ext[363] = t->getDownRttAverage();
    ext[367] = u->getDownRttAverage();
    ext[365] = t->getDownRttCount();
    ext[369] = u->getDownRttCount();
    ext[544] = t->getDownRttMin();
    ext[545] = u->getDownRttMin();
    ext[364] = t->getDownRttMax();
    ext[368] = u->getDownRttMax();
    ext[370] = t->getReconnectCnt();
    ext[372] = u->getReconnectCnt();
    ext[371] = t->getDisconnectTotalTime();
    ext[373] = u->getDisconnectTotalTime();
    ext[505] = t->getLossTimes();
    ext[502] = u->getLossTimes();
    ext[503] = t->getTimeoutTimes();
    ext[504] = u->getTimeoutTimes();
    if (VideoGlobalStatics* v = VideoGlobalStatics::instance()) {
        v->addTcpDisconnectTimes(t->getLossTimes());
        v->addUdpDisconnectTimes(u->getLossTimes());
    }
    t->resetStateStatics();
    u->resetStateStatics();
}

uint32_t AvpLink::getWanArea() const { return m_module->getMyAreaType() & 0xF; }
uint32_t AvpLink::getMpIsp() const { return m_module->getProxyAreaType() & 0xF; }
uint32_t AvpLink::getMpArea() const { return m_module->getProxyAreaType() >> 4; }
