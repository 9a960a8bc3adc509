#include "media/transport/links/module/LinkModuleImp.h"

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/netmod/NetMod.h"
#include "media/transport/links/module/ApLinkModule.h"
#include "media/transport/links/module/AvpLinkModule.h"
#include "media/transport/links/module/ProxyMachineDetect.h"
#include "media/transport/info/UserInfo.h"
#include "media/transport/links/module/SmLinkModule.h"

void LinkModuleImp::install() { LinkModule::setFactory(&LinkModuleImp::make); }

LinkModuleImp::LinkModuleImp(ILinkProtocolHandler* handler) : LinkModule(handler) {
    LinkBaseDataBuffer::create(this);
    NetModStart();
    m_ap = new ApLinkModule(this);
    m_sm = new SmLinkModule(this);
    m_avp = new AvpLinkModule(this);
    m_statvo = new StatvoLinkModule(true);
    m_detect = new ProxyMachineDetectModule(this);
}

LinkModuleImp::~LinkModuleImp() {
    delete m_detect;
    m_detect = nullptr;
    delete m_statvo;
    m_statvo = nullptr;
    delete m_avp;
    m_avp = nullptr;
    delete m_sm;
    m_sm = nullptr;
    delete m_ap;
    m_ap = nullptr;
    m_delegate = nullptr;
    NetModStop();
    LinkBaseDataBuffer::release();
    m_handler = nullptr;
}

void LinkModuleImp::setLinkDelegate(ILinkSubscribeInfoDelegate* delegate) {
    if (delegate == nullptr) return;
    m_delegate = delegate;
}

void LinkModuleImp::onTransRun(uint32_t now) {
    if (LinkBaseDataBuffer* b = LinkBaseDataBuffer::instance()) b->onTransRun(now);
}

void LinkModuleImp::onTransStop() {
    if (LinkBaseDataBuffer* b = LinkBaseDataBuffer::instance()) b->onTransStop();
}

bool LinkModuleImp::isTransAbleToSleep() {
    LinkBaseDataBuffer* b = LinkBaseDataBuffer::instance();
    return b == nullptr || b->isNetMsgEmpty();
}

void LinkModuleImp::onTimeout(uint32_t count, uint32_t now) {
    m_sm->onTimeout(count, now);
    m_avp->onTimeout(count, now);
    m_detect->onTimeout(count, now);
}

void LinkModuleImp::onApRouteDataResFromPa(const mediaSox::Unpack& up, uint32_t uri, uint32_t resCode,
                                           ILinkBase* link) {
    m_detect->onApRouteDataResFromPaSrv(up, uri, resCode, link);
}

// Key 129: a new proxy refetch interval (0 is none); key 93: 0 selects one
// connection per analytics report, any other value the kept-alive one.
void LinkModuleImp::onVideoConfigChange(const ConfigChangeMap& changes) {
    auto refetch = changes.find(129);
    if (refetch != changes.end() && refetch->second.newValue != 0)
        onRefetchProxyIntervalChanged(refetch->second.newValue);
    auto statvo = changes.find(93);
    if (statvo != changes.end()) changeStatvoConnectionType(statvo->second.newValue == 0);
}

void LinkModuleImp::onGlobalConfigChange(const ConfigChangeMap& changes) { m_detect->onGlobalConfigChange(changes); }

void LinkModuleImp::wakeUpTransThread() {
    if (m_handler != nullptr) m_handler->wakeUpTransThread();
}

void LinkModuleImp::onJoinMedia() {
    m_ap->onJoinMedia();
    m_avp->onJoinMedia();
    m_statvo->onJoinMedia();
}

void LinkModuleImp::onLeaveMedia() {
    stopAvpLinkManager();
    m_sm->resetAll();
    m_ap->clearPendingMsgList();
    m_statvo->stopStatvoHttpStat();
}

void LinkModuleImp::switchArea(uint32_t area) {
    Logger::m_instance.logger(2, "%s switch area to %u", "[link]", area);
    m_avp->switchArea(area);
    m_ap->switchArea(area);
    m_statvo->switchArea(area);
}

void LinkModuleImp::onNetworkTypeChange(bool flvMode) {
    m_ap->checkNetWorkChange();
    m_ap->closeAndReopen();
    m_avp->closeAndReopen(flvMode);
}

void LinkModuleImp::startApLink() { m_ap->startApLink(); }
void LinkModuleImp::stopApLink() { m_ap->stopApLink(); }
bool LinkModuleImp::isApLinkReady() { return m_ap->isApLinkReady(); }

bool LinkModuleImp::sendMsg2Vg(uint32_t uri, const mediaSox::Marshallable& msg, bool force) {
    return m_ap->sendMsg2Vg(uri, msg, force);
}
bool LinkModuleImp::sendMsg2StreamMgr(uint32_t uri, const mediaSox::Marshallable& msg, bool force) {
    return m_ap->sendMsg2StreamMgr(uri, msg, force);
}
bool LinkModuleImp::sendMsg2Sm(uint32_t uri, const mediaSox::Marshallable& msg, bool force) {
    return m_ap->sendMsg2Sm(uri, msg, force);
}
bool LinkModuleImp::sendMsg2SmGateWay(uint32_t uri, const mediaSox::Marshallable& msg, bool force) {
    return m_ap->sendMsg2SmGateWay(uri, msg, force);
}
bool LinkModuleImp::sendMsg2SmRoom(uint32_t uri, const mediaSox::Marshallable& msg, bool force) {
    return m_ap->sendMsg2SmRoom(uri, msg, force);
}
bool LinkModuleImp::sendMsg2LiveVg(uint32_t uri, const mediaSox::Marshallable& msg, bool force) {
    return m_ap->sendMsg2LiveVg(uri, msg, force);
}
bool LinkModuleImp::sendMsg2P2p(uint32_t uri, const mediaSox::Marshallable& msg, uint64_t serviceId) {
    return m_ap->sendMsg2P2p(uri, msg, serviceId);
}
bool LinkModuleImp::sendMsg2Nimbo(uint32_t uri, const std::string& payload, const std::string& hashKey) {
    return m_ap->sendMsg2Nimbo(uri, payload, hashKey);
}

uint64_t LinkModuleImp::getSmServerId() { return m_sm->getSmServerId(); }
bool LinkModuleImp::isSmLinkReady() { return m_sm->isSmLinkReady(); }

void LinkModuleImp::onLiveMediaApSmServerPingRes(const mediaSox::Unpack& up, uint32_t resCode, ILinkBase* link) {
    m_sm->onLiveMediaApSmServerPingRes(up, resCode, link);
}

bool LinkModuleImp::isAvpLinkReady(uint32_t channel) { return m_avp->isAvpLinkReady(channel); }
void LinkModuleImp::startAvpLinkManager() { m_avp->startMediaLinkManager(true); }
void LinkModuleImp::stopAvpLinkManager() { m_avp->stopMediaLinkManager(); }
void LinkModuleImp::openAvpLink() { m_avp->getAvpLink()->openMediaLink(); }
void LinkModuleImp::closeAvpLink() { m_avp->getAvpLink()->closeMediaLink(); }
void LinkModuleImp::setAvpToken(const std::string& token, const std::string& extra) {
    m_avp->setAvpToken(token, extra);
}
void LinkModuleImp::checkIfNeedToFetchAvpProxyInVipMode() { m_avp->checkFetchProxyOnVipMode(); }
void LinkModuleImp::onProxyFetchedUsingHttps(const std::string& url, const std::string& response, uint32_t statusCode,
                                             int32_t errCode) {
    m_avp->onProxyFetchedUsingHttps(url, response, statusCode, errCode);
}
uint32_t LinkModuleImp::sendMsg2Avp(uint32_t uri, const mediaSox::Marshallable& msg, bool udp) {
    return m_avp->sendMsg(uri, msg, udp);
}
bool LinkModuleImp::isAvpNewestFetchSeq(uint32_t from, uint32_t sendSeq) {
    return m_avp->isNewestFetchSeq(from, sendSeq);
}
void LinkModuleImp::onLiveMediaPorxyAddr(protocol::media::PLiveGetAvpProxyListRes& res) {
    m_avp->onLiveMediaPorxyAddr(res);
}
void LinkModuleImp::onLiveMediaApProxyAddrInfo(protocol::media::PLiveGetAccessProxyRes& res) {
    m_avp->onLiveMediaApProxyAddrInfo(res);
}
void LinkModuleImp::onLiveAvpPingRes(protocol::media::PLiveAvpPingRes& res, ILinkBase* link) {
    m_avp->onLiveAvpPingRes(res, link);
}
void LinkModuleImp::onLiveForceConnectProxy(protocol::media::PLiveForceConnectAvpProxy& msg) {
    m_avp->onLiveForceConnectProxy(msg);
}
void LinkModuleImp::onLiveLoginAndSubscribeTogetherRes(protocol::media::PLiveLoginAndSubscribeTogetherRes& res,
                                                       ILinkBase* link) {
    m_avp->onLiveLoginAndSubscribeTogetherRes(res, link);
}
void LinkModuleImp::onLiveLoginAVPProxyRes(protocol::media::PLiveLoginAvpProxyRes& res, ILinkBase* link) {
    m_avp->onLiveLoginAVPProxyRes(res, link);
}
void LinkModuleImp::onRecvFastAccessPacket(ILinkBase* link) { m_avp->onRecvFastAccessPacket(link); }
void LinkModuleImp::onUdpTest(ILinkBase* link, uint32_t rtt) { m_avp->onUdpTest(link, rtt); }
AvpLinkStaticsGeneral* LinkModuleImp::avpLinkStaticsGeneral() { return m_avp->avpLinkStaticsGeneral(); }

void LinkModuleImp::checkStartAvpLink() {
    UserInfo* u = UserInfo::instance();
    if (u != nullptr && u->isMediaJoined() && !m_avp->isAvpLinkReady(0u)) startAvpLinkManager();
}
bool LinkModuleImp::isAvpLinkUdpCloseRecently(uint32_t now) { return m_avp->isUdpCloseRecently(now); }
void LinkModuleImp::reconnectAvpWithCurrentIp(bool keep) { m_avp->closeAndReopen(keep); }
bool LinkModuleImp::sendPacket2Avp(uint32_t uri, const mediaSox::Marshallable& msg, uint32_t channel) {
    return m_avp->sendPacket(uri, msg, channel) != 0;
}
bool LinkModuleImp::isValidDataChannel(ILinkBase* link) { return m_avp->getAvpLink()->isValidDataChannel(link); }
bool LinkModuleImp::isAvpRelogin() { return m_avp->getAvpLink()->isRelogin(); }
bool LinkModuleImp::isAvpProxySwitch() { return m_avp->getAvpLink()->isProxySwitch(); }
void LinkModuleImp::setAvpRelogin(bool on) { m_avp->getAvpLink()->setRelogin(on); }
void LinkModuleImp::setAvpProxySwitch(bool on) { m_avp->getAvpLink()->setProxySwitch(on); }
void LinkModuleImp::assembleAvpExtMap(bool withLinkCounters, std::map<uint32_t, uint32_t>& ext) {
    m_avp->getAvpLink()->assembleVideoExtMap(withLinkCounters, ext);
}
void LinkModuleImp::onAvpPingRtt(ILinkBase* link, uint32_t rtt, uint32_t now) {
    m_avp->getAvpLink()->onPingRtt(link, rtt, now);
}
LinkBaseStatics* LinkModuleImp::avpLinkStaticsOf(uint32_t channel) {
    return m_avp->getAvpLink()->getLinkStatics(channel);
}
ILinkBase* LinkModuleImp::avpLinkBase(uint32_t channel) { return m_avp->getAvpLink()->getLink(channel); }
void LinkModuleImp::updateAvpToken() { m_avp->updateAvpToken(); }
uint32_t LinkModuleImp::getUserLoc() { return m_avp->getUserLoc(); }
bool LinkModuleImp::getAvpVideoStreamIndexSupport() { return m_avp->getServerVideoStreamIndexSupport(); }
void LinkModuleImp::onRefetchProxyIntervalChanged(uint32_t interval) { m_avp->onRefetchProxyIntervalChanged(interval); }
void LinkModuleImp::onFirstNormalFrameDecoded() { m_avp->onFirstNormalFrameDecoded(); }
void LinkModuleImp::statDownBitrateFromAvp(uint32_t uri, uint32_t bytes) { m_avp->statDownBitrateFromAvp(uri, bytes); }
