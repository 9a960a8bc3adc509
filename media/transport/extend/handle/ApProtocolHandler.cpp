#include "media/transport/extend/handle/ApProtocolHandler.h"

#include <cstdlib>
#include <set>

#include "media/transport/common/protocol/AnchorMsgs.h"
#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/common/protocol/ProtocolPrinter.h"
#include "media/transport/common/protocol/Request.h"
#include "media/transport/common/protocol/StreamLineMsgs.h"
#include "media/transport/common/protocol/StreamStatusMsgs.h"
#include "media/transport/extend/handle/ConfigModule.h"
#include "media/transport/extend/handle/HandlerSupport.h"
#include "media/transport/extend/handle/ILinkBase.h"
#include "media/transport/extend/handle/ITransEngineExtend.h"
#include "media/transport/extend/handle/LinkModule.h"
#include "media/transport/extend/handle/MediaChatState.h"
#include "media/transport/extend/handle/PlayModule.h"
#include "media/transport/extend/handle/PublishModule.h"
#include "media/transport/extend/handle/RuntimeStatus.h"
#include "media/transport/extend/handle/StatusHandler.h"
#include "media/transport/info/AppIdInfo.h"
#include "media/transport/info/UserInfo.h"

using namespace protocol::media;
using namespace handle_support;
using mediaSox::Unpack;

namespace {

constexpr uint32_t kRouteTypeP2p = 2;
constexpr uint32_t kRouteTypeStreamMgr = 3;
constexpr uint32_t kRouteTypePA = 5;
constexpr uint32_t kRouteTypeNimbo = 6;
constexpr uint32_t kRouteTypeSmGateWay = 7;
constexpr uint32_t kRouteTypeFlvP2p = 9;

// Packet size of an inner message: its body plus the 10 header bytes.
uint32_t packetSize(const Unpack& up) { return static_cast<uint32_t>(up.size()) + mediaCore::kMediaHeaderSize; }

uint32_t ownUid() {
    UserInfo* u = UserInfo::instance();
    return u != nullptr ? u->getUid() : 0;
}
uint32_t ownAppId() {
    AppIdInfo* a = AppIdInfo::instance();
    return a != nullptr ? a->getAppId() : 0;
}
bool mediaJoined() {
    UserInfo* u = UserInfo::instance();
    return u != nullptr && u->isMediaJoined();
}
uint32_t expectedUserType() {
    UserInfo* u = UserInfo::instance();
    return 2 - ((u != nullptr && u->isInAnchorSys()) ? 1 : 0);
}
bool flvMode() {
    RuntimeStatus* r = RuntimeStatus::instance();
    return r != nullptr && r->isFlvMode();
}
bool joinLocalMedia() {
    ConfigModule* c = ConfigModule::instance();
    return c != nullptr && c->app() != nullptr && c->app()->isJoinLocalMedia();
}
VideoConfig* videoConfig() {
    ConfigModule* c = ConfigModule::instance();
    return c != nullptr ? c->video() : nullptr;
}
bool audioUploading() {
    MediaChatState* m = MediaChatState::instance();
    return m != nullptr && m->isAudioUploading();
}
bool videoUploading() {
    MediaChatState* m = MediaChatState::instance();
    return m != nullptr && m->isVideoUploading();
}
bool isTcp(ILinkBase* link) { return link != nullptr && link->isTcpLink(); }

void countSignal(uint32_t size) { statAllRecvFlow(FlowSignal, size); }
void signalMark(uint32_t size, ILinkBase* link) {
    if (VideoStatics* v = videoStatics()) v->onServerSignalMsg(size, link);
}

}  // namespace

ApProtocolHandler::ApProtocolHandler(ITransEngineExtend* engine) : m_engine(engine), m_flow(tickCount()) {
    initApRouteDataHandler();
}

ApProtocolHandler::~ApProtocolHandler() {
    m_routes.clear();
    m_flow.reset();
    m_engine = nullptr;
}

void ApProtocolHandler::initApRouteDataHandler() {
    m_routes[mediaUri::PIAmSpeaking] = &ApProtocolHandler::onIAmSpeaking;
    m_routes[mediaUri::PIAmSpeaking2] = &ApProtocolHandler::onIAmSpeaking2;
    m_routes[mediaUri::PIAmSpeaking3] = &ApProtocolHandler::onIAmSpeaking3;
    m_routes[mediaUri::PIAmSpeaking4] = &ApProtocolHandler::onIAmSpeaking4;
    m_routes[mediaUri::PLiveGetAvpProxyListRes] = &ApProtocolHandler::onLiveAvpProxyAddr;
    m_routes[mediaUri::PSCI_RouteResponse] = &ApProtocolHandler::onPSCIRouteRes;
    m_routes[mediaUri::PLiveGetAccessProxyRes] = &ApProtocolHandler::onLiveMediaApAvpProxyAddrRes;
    m_routes[mediaUri::PLiveGetStreamLineInfoRes] = &ApProtocolHandler::onLiveMediaApStreamInfoRes;
    m_routes[mediaUri::PLiveStreamLineInfoNotify] = &ApProtocolHandler::onLiveMediaApStreamLineNotify;
    m_routes[mediaUri::PLiveStopStream] = &ApProtocolHandler::onLiveMediaApStopStream;
    m_routes[mediaUri::PLiveBroadcastAudio] = &ApProtocolHandler::onLiveMediaApBroadcastVoice;
    m_routes[mediaUri::PLiveSmServerPingRes] = &ApProtocolHandler::onLiveMediaApSmServerPingRes;
    m_routes[mediaUri::PLiveSmSubscribeRes] = &ApProtocolHandler::onLiveMediaApSubscribeRes;
    m_routes[mediaUri::PLiveVideoSyncSpeakerTime] = &ApProtocolHandler::onLiveVideoSyncSpeakerTime;
    m_routes[mediaUri::PLiveMediaConfig] = &ApProtocolHandler::onLiveSetMediaConfig;
    m_routes[mediaUri::PLiveNotifyStreamStatus] = &ApProtocolHandler::onLiveNotifyStreamStatus;
    m_routes[mediaUri::PLiveFetchAllStreamRes] = &ApProtocolHandler::onLiveFetchAllStreamRes;
    m_routes[mediaUri::PLiveNotifyAllStream] = &ApProtocolHandler::onLiveNotifyAllStream;
    m_routes[mediaUri::PLiveGetAccessUrlRes] = &ApProtocolHandler::onLiveGetAccessUrlRes;
    m_routes[mediaUri::PLiveQueryChannelStreamsRes] = &ApProtocolHandler::onLiveQueryChannelStreamsRes;
    m_routes[mediaUri::PLiveAnchorStartLiveRes] = &ApProtocolHandler::onLiveAnchorStartLiveRes;
    m_routes[mediaUri::PLiveAnchorStopLiveRes] = &ApProtocolHandler::onLiveAnchorStopLiveRes;
}

void ApProtocolHandler::handleApProtocol(unsigned int uri, Unpack& up, unsigned int resCode, ILinkBase* link) {
    if (uri == mediaUri::PApRouteDataRes) {
        onApRouteDataRes(up, resCode, link);
        return;
    }
    // The proxy directory's answer comes as a bare proxy-list packet, with
    // no link.
    if (uri == mediaUri::PLiveGetAvpProxyListRes) {
        onLiveAvpProxyAddr(up, resCode, link);
        return;
    }
    Logger::m_instance.logger(2, "ApProtocolHandler no handler for %u", uri);
}

void ApProtocolHandler::onApRouteDataRes(Unpack& up, unsigned int resCode, ILinkBase* link) {
    if (!checkResCode(resCode, "onApRouteDataRes")) return;
    PApRouteDataRes res;
    res.unmarshal(up);
    if (!checkRead(up, "onApRouteDataRes", mediaUri::PApRouteDataRes)) return;

    if (res.type == kRouteTypeNimbo) {
        if (NotifyEvent* n = notifier()) n->notifyNimboRsInLive(mediaUri::PApRouteDataRes, res.payload);
        return;
    }

    // The inner packet is read in place in the payload string.
    mediaCore::Request inner(res.payload.data(), static_cast<uint32_t>(res.payload.size()));
    inner.head();
    if (inner.getUri() != res.payloadUri) {
        Logger::m_instance.logger(3, "%s %s invalid uri %u, payloadUri %u", "[apLink]", "onApRouteDataRes",
                                  inner.getUri(), res.payloadUri);
        return;
    }
    if (!checkResCode(inner.getResCode(), "onApRouteDataRes")) return;

    addFlowInfo(inner.getUri(), static_cast<unsigned int>(res.payload.size()), link != nullptr && !link->isTcpLink());

    Unpack& body = const_cast<Unpack&>(inner.up());
    switch (res.type) {
        case kRouteTypeP2p:
        case kRouteTypeStreamMgr:
        case kRouteTypeSmGateWay:
        case kRouteTypeFlvP2p:
            return;
        case kRouteTypePA:
            if (LinkModule* lm = LinkModule::instance())
                lm->onApRouteDataResFromPa(body, inner.getUri(), inner.getResCode(), link);
            return;
        default:
            handleApRouteData(inner.getUri(), body, inner.getResCode(), link);
    }
}

void ApProtocolHandler::handleApRouteData(unsigned int uri, Unpack& up, unsigned int resCode, ILinkBase* link) {
    auto it = m_routes.lower_bound(uri);
    if (it == m_routes.end() || it->first != uri) {
        Logger::m_instance.logger(2, "failed to find signal handler for uri %u %u", uri >> 8, uri & 255);
        return;
    }
    (this->*(it->second))(up, resCode, link);
}

void ApProtocolHandler::addFlowInfo(unsigned int uri, unsigned int bytes, bool udp) {
    uint32_t now = tickCount();
    m_flow.addFlowInfo(uri, bytes, 0, udp);
    if (m_flow.isReady(now)) m_flow.printFlowInfo("[signalRecv]", now);
}

bool ApProtocolHandler::checkReplyMsg(unsigned int uid, unsigned int appId, const std::string& func) {
    uint32_t myUid = ownUid();
    uint32_t myAppId = ownAppId();
    if (uid == myUid && appId == myAppId) return true;
    if (uid != myUid) {
        Logger::m_instance.logger(3, "%s %s, invalid uid %u, myUid %u", "[apLink]", func.c_str(), uid, myUid);
    } else {
        Logger::m_instance.logger(3, "%s %s, invalid appId %u, myAppId %u", "[apLink]", func.c_str(), appId, myAppId);
    }
    return false;
}

void ApProtocolHandler::onApRouteDataResFromSmGateWay(Unpack&, unsigned int, unsigned int, ILinkBase*) {}

// ---- Speaking notices -------------------------------------------------------

void ApProtocolHandler::onIAmSpeaking(Unpack& up, unsigned int, ILinkBase*) {
    if (!mediaJoined()) return;
    uint32_t seqnum = 0, uid = 0, subsid = 0;
    up >> seqnum >> uid >> subsid;
    if (!checkRead(up, "onIAmSpeaking", mediaUri::PIAmSpeaking)) return;
    if (AudioGlobalStatics* a = AudioGlobalStatics::instance()) a->onIAmSpeaking(uid, seqnum, subsid, 0, 1, 0, 0, 0);
}

void ApProtocolHandler::onIAmSpeaking2(Unpack& up, unsigned int, ILinkBase*) {
    if (!mediaJoined()) return;
    PIAmSpeaking2 msg;
    msg.unmarshal(up);
    if (!checkRead(up, "onIAmSpeaking2", mediaUri::PIAmSpeaking2)) return;
    if (AudioGlobalStatics* a = AudioGlobalStatics::instance())
        a->onIAmSpeaking(msg.uid, msg.seqnum, msg.subsid, 0, msg.canSpeak ? 1 : 0, 0, 0, 0);
}

void ApProtocolHandler::onIAmSpeaking3(Unpack& up, unsigned int, ILinkBase*) {
    if (!mediaJoined()) return;
    PIAmSpeaking3 msg;
    msg.unmarshal(up);
    if (!checkRead(up, "onIAmSpeaking3", mediaUri::PIAmSpeaking3)) return;
    UserInfo* me = UserInfo::instance();
    uint32_t myUid = ownUid();
    uint32_t mySubSid = me != nullptr ? me->getSubSid() : 0;
    if (msg.uid == myUid || msg.subsid != mySubSid) {
        Logger::m_instance.logger(2, "%s ApProtocolHandler::onIAmSpeaking3 uid:[%u %u] subsid:[%u %u]", "[signalRecv]",
                                  myUid, msg.uid, mySubSid, msg.subsid);
        return;
    }
    if (AudioGlobalStatics* a = AudioGlobalStatics::instance())
        a->onIAmSpeaking(msg.uid, msg.seqnum, msg.subsid, 0, msg.canSpeak ? 1 : 0, 0, 0, 0);
}

void ApProtocolHandler::onIAmSpeaking4(Unpack& up, unsigned int, ILinkBase*) {
    if (!mediaJoined()) return;
    PIAmSpeaking4 msg;
    msg.unmarshal(up);
    if (!checkRead(up, "onIAmSpeaking4", mediaUri::PIAmSpeaking4)) return;
    UserInfo* me = UserInfo::instance();
    uint32_t myUid = ownUid();
    uint32_t mySubSid = me != nullptr ? me->getSubSid() : 0;
    if (msg.uid == myUid || msg.subsid != mySubSid) {
        Logger::m_instance.logger(2, "%s onIAmSpeaking4 uid:[%u %u] subsid:[%u %u]", "[signalRecv]", myUid, msg.uid,
                                  mySubSid, msg.subsid);
        return;
    }
    Logger::m_instance.logger(2, "%s onIAmSpeaking4 (from:%u subsid:%u) (clienttype:%u canspeak:%s)", "[signalRecv]",
                              msg.uid, msg.subsid, static_cast<unsigned int>(msg.clientType),
                              msg.canSpeak ? "yes" : "no");
    if (AudioGlobalStatics* a = AudioGlobalStatics::instance())
        a->onIAmSpeaking(msg.uid, msg.seqnum, msg.subsid, msg.clientType, msg.canSpeak ? 1 : 0, msg.upLossRate,
                         msg.dnLossRate, msg.rtt);
}

// ---- Proxy answers ----------------------------------------------------------

void ApProtocolHandler::onLiveAvpProxyAddr(Unpack& up, unsigned int, ILinkBase* link) {
    if (!mediaJoined() || flvMode() || joinLocalMedia()) {
        Logger::m_instance.logger(2, "%s onLiveAvpProxyAddr, ignore", "[mediaProxyFetch]");
        return;
    }
    PLiveGetAvpProxyListRes res;
    res.unmarshal(up);
    if (!checkRead(up, "onLiveAvpProxyAddr", mediaUri::PLiveGetAvpProxyListRes)) return;
    ProtocolPrinter::printProtocol("[mediaProxyFetch]", mediaUri::PLiveGetAvpProxyListRes, res, true, false);
    onLiveGetAvpProxyListRes(res, link != nullptr ? 0 : 2);
}

void ApProtocolHandler::onLiveGetAvpProxyListRes(PLiveGetAvpProxyListRes& res, unsigned int from) {
    bool joined = mediaJoined();
    Logger::m_instance.logger(2, "%s onLiveGetAvpProxyListRes, isMediaJoined=%d, from=%d", "[mediaProxyFetch]",
                              joined ? 1 : 0, static_cast<int>(from));
    if (!joined) {
        Logger::m_instance.logger(2, "%s onLiveGetAvpProxyListRes not in channel.", "[mediaProxyFetch]");
        return;
    }
    LinkModule* lm = LinkModule::instance();
    if (lm != nullptr && !lm->isAvpNewestFetchSeq(from, res.sendTime)) return;
    if (res.clientAppid != ownAppId()) {
        Logger::m_instance.logger(2, "%s onLiveGetAvpProxyListRes, appid not match(%u-%u), ignore", "[mediaProxyFetch]",
                                  res.clientAppid, ownAppId());
        return;
    }
    bool audioUp = audioUploading();
    bool videoUp = videoUploading();
    if ((res.proxyType == 5 || res.proxyType == 3) && (audioUp || videoUp)) {
        // A publishing member never switches to CDN lines.
        Logger::m_instance.logger(2, "%s onLiveGetAvpProxyListRes, discard, proxyType=%u, audioUp=%hhu, videoUp=%hhu",
                                  "[mediaProxyFetch]", res.proxyType, static_cast<unsigned char>(audioUp),
                                  static_cast<unsigned char>(videoUp));
        return;
    }
    if (res.userType != expectedUserType()) {
        Logger::m_instance.logger(2, "%s onLiveGetAvpProxyListRes, discard, usertype=%u", "[mediaProxyFetch]",
                                  static_cast<unsigned int>(res.userType));
        return;
    }
    checkSwitchInnerTransModeInLive(res.proxyType);
    if (lm != nullptr) lm->onLiveMediaPorxyAddr(res);
    if (res.lineInfos.empty()) {
        Logger::m_instance.logger(2, "%s recv lines Info is empty!!!", "[mediaLink]");
        return;
    }
    if (PlayModule* play = m_engine != nullptr ? m_engine->playDelegate() : nullptr)
        play->onLiveLineInfoAvpResNotify(res.lineInfos);
}

bool ApProtocolHandler::checkSwitchInnerTransModeInLive(unsigned int proxyType) {
    VideoConfig* cfg = videoConfig();
    bool cdn = cfg != nullptr && cfg->isCdnProxyMode();
    StatusHandler* status = m_engine != nullptr ? m_engine->statusHandler() : nullptr;
    uint32_t mode = 1;
    if (proxyType == 5 || proxyType == 3) {
        mode = 2;
        if (!cdn) {
            Logger::m_instance.logger(2, "%s recv cdn proxy and switch to cdn mode.", "[transModeSwitch]");
            if (status != nullptr) status->switchInnerTransMode(2, false, true);
        }
    } else if (cdn) {
        Logger::m_instance.logger(2, "%s recv zq proxy and switch to zq mode.", "[transModeSwitch]");
        if (status != nullptr) status->switchInnerTransMode(1, false, true);
    }
    return cfg != nullptr && cfg->updateInnerTransMode(mode);
}

void ApProtocolHandler::onLiveMediaApAvpProxyAddrRes(Unpack& up, unsigned int resCode, ILinkBase*) {
    if (!checkResCode(resCode, "onLiveMediaApAvpProxyAddrRes")) return;
    if (!mediaJoined() || flvMode() || joinLocalMedia()) {
        Logger::m_instance.logger(2, "%s onLiveMediaApAvpProxyAddrRes, ignore", "[mediaProxyFetch]");
        return;
    }
    PLiveGetAccessProxyRes res;
    res.unmarshal(up);
    if (!checkRead(up, "onLiveMediaApAvpProxyAddrRes", mediaUri::PLiveGetAccessProxyRes)) return;
    ProtocolPrinter::printProtocol("[mediaProxyFetch]", mediaUri::PLiveGetAccessProxyRes, res, true, false);
    onLiveMediaApGetAvpProxyListRes(res, 0);
}

void ApProtocolHandler::onLiveMediaApGetAvpProxyListRes(PLiveGetAccessProxyRes& res, unsigned int from) {
    LinkModule* lm = LinkModule::instance();
    if (lm != nullptr && !lm->isAvpNewestFetchSeq(from, res.sendTime)) return;
    if (res.clientAppid != ownAppId()) {
        Logger::m_instance.logger(2, "%s onLiveMediaApGetAvpProxyListRes, appid not match(%u-%u), ignore.",
                                  "[mediaProxyFetch]", res.clientAppid, ownAppId());
        return;
    }
    uint32_t expected = expectedUserType();
    if (res.userType != expected) {
        Logger::m_instance.logger(2, "%s onLiveMediaApGetAvpProxyListRes,userType no match(%u-%u),discard",
                                  "[mediaProxyFetch]", expected, static_cast<unsigned int>(res.userType));
        return;
    }
    PlayModule* play = m_engine != nullptr ? m_engine->playDelegate() : nullptr;
    std::set<std::string> streams;
    if (play != nullptr) play->getSubscribeStreams(streams);
    if (PublishModule* pub = m_engine != nullptr ? m_engine->publishDelegate() : nullptr)
        pub->checkAvpProxyLists(res, streams);

    // Every entry must be on the line of the first one.
    uint32_t cur = res.proxyInfos.empty() ? 0 : res.proxyInfos.begin()->second.curLineSeq;
    for (auto it = res.proxyInfos.begin(); it != res.proxyInfos.end();) {
        if (it != res.proxyInfos.begin() && it->second.curLineSeq != cur) {
            Logger::m_instance.logger(2, "%s erase proxyInfos invalid lineSeq %u, cur %u, %s", "[mediaProxyFetch]",
                                      it->second.curLineSeq, cur, it->first.c_str());
            it = res.proxyInfos.erase(it);
        } else {
            ++it;
        }
    }
    bool audioUp = audioUploading();
    bool videoUp = videoUploading();
    if (cur != 0 && (audioUp || videoUp)) {
        Logger::m_instance.logger(
            2, "%s onLiveMediaApGetAvpProxyListRes, discard, lineSeq: %u, audioUp=%hhu, videoUp=%hhu",
            "[mediaProxyFetch]", cur, static_cast<unsigned char>(audioUp), static_cast<unsigned char>(videoUp));
        return;
    }
    if (lm != nullptr) lm->onLiveMediaApProxyAddrInfo(res);
    if (res.proxyInfos.empty()) return;
    if (!res.lineInfos.empty()) {
        if (play != nullptr) play->onLiveLineInfoAvpResNotify(res.lineInfos);
    } else {
        Logger::m_instance.logger(2, "%s onLiveMediaApProxyInfo recv lines Info is empty!!!", "[mediaLink]");
    }
}

// ---- String-uid route -------------------------------------------------------

void ApProtocolHandler::onPSCIRouteRes(Unpack& up, unsigned int, ILinkBase*) {
    PSCI_RouteResponse res;
    res.unmarshal(up);
    if (!checkRead(up, "onPSCIRouteRes", mediaUri::PSCI_RouteResponse)) return;
    StrUidTransRsp rsp;
    Unpack payload(res.payload.data(), res.payload.size());
    rsp.unmarshal(payload);
    if (!checkRead(payload, "onPSCIRouteRes", 0)) return;
    // Decimal text cut to 32 bits; text that is not a number gives 0.
    uint32_t uid = static_cast<uint32_t>(std::strtoull(rsp.strUid.c_str(), nullptr, 10));
    Logger::m_instance.logger(2, "onPSCIRouteRes %u, errcode %u", uid, rsp.errcode);
    if (uid == 0 || rsp.errcode != 0) return;
    if (StatusHandler* status = m_engine != nullptr ? m_engine->statusHandler() : nullptr)
        status->onTransStrUidResInLive(uid);
    if (NotifyEvent* n = notifier()) {
        UserInfo* me = UserInfo::instance();
        n->notifyStrUidMapInLive(uid, me != nullptr ? me->getStringUid() : std::string(), true);
    }
}

// ---- Streams, configuration and anchors ---------------------------------------

void ApProtocolHandler::onLiveMediaApStreamInfoRes(Unpack& up, unsigned int resCode, ILinkBase*) {
    if (!checkResCode(resCode, "onLiveMediaApStreamInfoRes")) return;
    PLiveGetStreamLineInfoRes res;
    res.unmarshal(up);
    if (!checkRead(up, "onLiveMediaApStreamInfoRes", mediaUri::PLiveGetStreamLineInfoRes)) return;
    if (res.uid == ownUid()) {
        Logger::m_instance.logger(2, "%s recv MediaAp check stream line res, size:%u.", "[smManager]",
                                  static_cast<unsigned int>(res.lineInfos.size()));
    } else {
        Logger::m_instance.logger(2, "%s StreamInfoRes uid is not current user's, maybe something error",
                                  "[smManager]");
    }
}

void ApProtocolHandler::onLiveMediaApStreamLineNotify(Unpack& up, unsigned int resCode, ILinkBase* link) {
    uint32_t size = packetSize(up);
    countSignal(size);
    if (!checkResCode(resCode, "onLiveMediaApStreamLineNotify")) return;
    PLiveStreamLineInfoNotify msg;
    msg.unmarshal(up);
    if (!checkRead(up, "onLiveMediaApStreamLineNotify", mediaUri::PLiveStreamLineInfoNotify)) return;
    signalMark(size, link);
    if (PlayModule* play = m_engine != nullptr ? m_engine->playDelegate() : nullptr)
        play->onLiveStreamLineInfoNotify(msg);
    Logger::m_instance.logger(2, "%s recv mediaAp streamLine Notify size:%u", "[smManager]",
                              static_cast<unsigned int>(msg.lineInfos.size()));
}

void ApProtocolHandler::onLiveMediaApStopStream(Unpack& up, unsigned int resCode, ILinkBase* link) {
    uint32_t size = packetSize(up);
    countSignal(size);
    if (!checkResCode(resCode, "onLiveMediaApStopStream")) return;
    PLiveStopStream msg;
    msg.unmarshal(up);
    if (!checkRead(up, "onLiveMediaApStopStream", mediaUri::PLiveStopStream)) return;
    ProtocolPrinter::printProtocol("[smManager]", mediaUri::PLiveStopStream, msg, isTcp(link), false);
    signalMark(size, link);
    if (PlayModule* play = m_engine != nullptr ? m_engine->playDelegate() : nullptr) play->onLiveStopStream(msg);
    Logger::m_instance.logger(2, "%s recv mediaAp stop stream, streamId %llu", "[smManager]",
                              static_cast<unsigned long long>(msg.streamId));
}

void ApProtocolHandler::onLiveMediaApBroadcastVoice(Unpack& up, unsigned int resCode, ILinkBase* link) {
    uint32_t size = packetSize(up);
    statServerRecvFlow(0, size);
    if (!checkResCode(resCode, "onLiveMediaApBroadcastVoice")) return;
    PLiveBroadcastAudio msg;
    msg.unmarshal(up);
    if (!checkRead(up, "onLiveMediaApBroadcastVoice", mediaUri::PLiveBroadcastAudio)) return;
    if (link != nullptr) link->addRecvNum();
    uint32_t now = localTickCount();
    audioFlowRecv(msg.uid, size, now);
    if (PlayModule* play = m_engine != nullptr ? m_engine->playDelegate() : nullptr)
        play->onLiveBroadcastVoice(msg, now);
    Logger::m_instance.logger(2, "%s recv mediaAp BroadcastVoice, size:%u", "[smManager]",
                              static_cast<unsigned int>(msg.subSids.size()));
}

void ApProtocolHandler::onLiveMediaApSmServerPingRes(Unpack& up, unsigned int resCode, ILinkBase* link) {
    if (LinkModule* lm = LinkModule::instance()) lm->onLiveMediaApSmServerPingRes(up, resCode, link);
}

void ApProtocolHandler::onLiveMediaApSubscribeRes(Unpack& up, unsigned int resCode, ILinkBase* link) {
    uint32_t size = packetSize(up);
    countSignal(size);
    if (!checkResCode(resCode, "onLiveMediaApSubscribeRes")) return;
    PLiveSmSubscribeRes res;
    res.unmarshal(up);
    if (!checkRead(up, "onLiveMediaApSubscribeRes", mediaUri::PLiveSmSubscribeRes)) return;
    ProtocolPrinter::printProtocol("[smManager]", mediaUri::PLiveSmSubscribeRes, res, isTcp(link), false);
    signalMark(size, link);

    // The stream manager's answer matters only for CDN lines.
    VideoConfig* cfg = videoConfig();
    if (cfg == nullptr || !cfg->isCdnProxyMode()) {
        Logger::m_instance.logger(2, "%s recv subscribe res from Sm Server, but now in zq mode, needn't handle",
                                  "[smManager]");
        return;
    }
    UserInfo* me = UserInfo::instance();
    if (me == nullptr || me->getCurLineSeq() == 0) {
        Logger::m_instance.logger(
            2, "%s recv subscribe res from Sm Server, but now switch line cdn->zq, needn't handle", "[smManager]");
        return;
    }
    uint32_t now = tickCount();
    if (FirstVideoStatics* first = FirstVideoStatics::instance()) first->onRecvSubscribeResInLive(now);
    PLiveSubscribeRes converted;
    converted.uid = res.uid;
    converted.subscribe = res.subscribe;
    converted.streamResInfos = res.streamResInfos;
    if (PlayModule* play = m_engine != nullptr ? m_engine->playDelegate() : nullptr)
        play->onLiveSubscribeRes(converted, now);
}

void ApProtocolHandler::onLiveVideoSyncSpeakerTime(Unpack& up, unsigned int resCode, ILinkBase* link) {
    uint32_t size = packetSize(up);
    countSignal(size);
    if (!checkResCode(resCode, "onLiveVideoSyncSpeakerTime")) return;
    PLiveVideoSyncSpeakerTime msg;
    msg.unmarshal(up);
    if (!checkRead(up, "onLiveVideoSyncSpeakerTime", mediaUri::PLiveVideoSyncSpeakerTime)) return;
    ProtocolPrinter::printProtocol("[timeSync]", mediaUri::PLiveVideoSyncSpeakerTime, msg, isTcp(link), false);
    signalMark(size, link);
    if (PlayModule* play = m_engine != nullptr ? m_engine->playDelegate() : nullptr)
        play->onLiveVideoSyncSpeakerTime(msg, false);
}

void ApProtocolHandler::onLiveSetMediaConfig(Unpack& up, unsigned int resCode, ILinkBase* link) {
    uint32_t size = packetSize(up);
    if (!checkResCode(resCode, "onLiveSetMediaConfig")) return;
    PLiveMediaConfig msg;
    msg.unmarshal(up);
    if (!checkRead(up, "onLiveSetMediaConfig", mediaUri::PLiveMediaConfig)) return;
    UserInfo* me = UserInfo::instance();
    if (msg.appid != ownAppId() || me == nullptr || msg.sceneId != me->getSceneId()) return;
    Logger::m_instance.logger(2, "%s recv StreamConfig from OAM,type:%u(1-video 2-audio) size:%u", "[smManager]",
                              msg.mediaType, static_cast<unsigned int>(msg.streamConfig.size()));
    if (msg.mediaType == 2) {
        if (link != nullptr) link->addRecvNum();
        statServerRecvFlow(1, size);
    } else if (msg.mediaType == 1) {
        signalMark(size, link);
    } else {
        Logger::m_instance.logger(2, "%s recv OAM mediaConfig, MediaType %d not Found!", "[smManager]",
                                  static_cast<int>(msg.mediaType));
    }
}

void ApProtocolHandler::onLiveNotifyStreamStatus(Unpack& up, unsigned int resCode, ILinkBase* link) {
    uint32_t size = packetSize(up);
    countSignal(size);
    if (!checkResCode(resCode, "onLiveNotifyStreamStatus")) return;
    PLiveNotifyStreamStatus msg;
    msg.unmarshal(up);
    if (!checkRead(up, "onLiveNotifyStreamStatus", mediaUri::PLiveNotifyStreamStatus)) return;
    ProtocolPrinter::printProtocol("[subscribe]", mediaUri::PLiveNotifyStreamStatus, msg, isTcp(link), false);
    signalMark(size, link);
    if (PlayModule* play = m_engine != nullptr ? m_engine->playDelegate() : nullptr)
        play->onLiveNotifyStreamStatus(msg);
}

void ApProtocolHandler::onLiveFetchAllStreamRes(Unpack& up, unsigned int resCode, ILinkBase* link) {
    if (!checkResCode(resCode, "onLiveFetchAllStreamRes")) return;
    PLiveFetchAllStreamRes msg;
    msg.unmarshal(up);
    if (!checkRead(up, "onLiveFetchAllStreamRes", mediaUri::PLiveFetchAllStreamRes)) return;
    ProtocolPrinter::printProtocol("[subscribe]", mediaUri::PLiveFetchAllStreamRes, msg, isTcp(link), false);
}

void ApProtocolHandler::onLiveNotifyAllStream(Unpack& up, unsigned int resCode, ILinkBase* link) {
    if (!checkResCode(resCode, "onLiveNotifyAllStream")) return;
    PLiveNotifyAllStream msg;
    msg.unmarshal(up);
    if (!checkRead(up, "onLiveNotifyAllStream", mediaUri::PLiveNotifyAllStream)) return;
    ProtocolPrinter::printProtocol("[subscribe]", mediaUri::PLiveNotifyAllStream, msg, isTcp(link), false);
}

void ApProtocolHandler::onLiveGetAccessUrlRes(Unpack& up, unsigned int resCode, ILinkBase* link) {
    if (!checkResCode(resCode, "onLiveGetAccessUrlRes")) return;
    PLiveGetAccessUrlRes msg;
    msg.unmarshal(up);
    if (!checkRead(up, "onLiveGetAccessUrlRes", mediaUri::PLiveGetAccessUrlRes)) return;
    ProtocolPrinter::printProtocol("[subscribe]", mediaUri::PLiveGetAccessUrlRes, msg, isTcp(link), false);
}

void ApProtocolHandler::onLiveQueryChannelStreamsRes(Unpack& up, unsigned int resCode, ILinkBase* link) {
    if (!checkResCode(resCode, "onLiveQueryChannelStreamsRes")) return;
    PLiveQueryChannelStreamsRes msg;
    msg.unmarshal(up);
    if (!checkRead(up, "onLiveQueryChannelStreamsRes", mediaUri::PLiveQueryChannelStreamsRes)) return;
    ProtocolPrinter::printProtocol("[smManager]", mediaUri::PLiveQueryChannelStreamsRes, msg, isTcp(link), false);
    if (PlayModule* play = m_engine != nullptr ? m_engine->playDelegate() : nullptr)
        play->onQueryChannelStreamsRes(msg);
}

void ApProtocolHandler::onLiveAnchorStartLiveRes(Unpack& up, unsigned int resCode, ILinkBase* link) {
    uint32_t size = packetSize(up);
    countSignal(size);
    if (!checkResCode(resCode, "onLiveAnchorStartLiveRes")) return;
    PLiveAnchorStartLiveRes msg;
    msg.unmarshal(up);
    if (!checkRead(up, "onLiveAnchorStartLiveRes", mediaUri::PLiveAnchorStartLiveRes)) return;
    ProtocolPrinter::printProtocol("[smManager]", mediaUri::PLiveAnchorStartLiveRes, msg, isTcp(link), false);
    signalMark(size, link);
    if (PublishModule* pub = m_engine != nullptr ? m_engine->publishDelegate() : nullptr)
        pub->onLiveAnchorStartPublishRes(msg);
}

void ApProtocolHandler::onLiveAnchorStopLiveRes(Unpack& up, unsigned int resCode, ILinkBase* link) {
    uint32_t size = packetSize(up);
    countSignal(size);
    if (!checkResCode(resCode, "onLiveAnchorStopLiveRes")) return;
    PLiveAnchorStopLiveRes msg;
    msg.unmarshal(up);
    if (!checkRead(up, "onLiveAnchorStopLiveRes", mediaUri::PLiveAnchorStopLiveRes)) return;
    ProtocolPrinter::printProtocol("[smManager]", mediaUri::PLiveAnchorStopLiveRes, msg, isTcp(link), false);
    signalMark(size, link);
    if (PublishModule* pub = m_engine != nullptr ? m_engine->publishDelegate() : nullptr)
        pub->onLiveAnchorStopPublishRes(msg);
}
