#include "media/transport/extend/handle/AvpProtocolHandler.h"

#include <utility>

#include "media/transport/common/memory/MemPacketPool.h"
#include "media/transport/common/protocol/AudioStreamMsgs.h"
#include "media/transport/common/protocol/AvpControlMsgs.h"
#include "media/transport/common/protocol/LinkStatMsgs.h"
#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/common/protocol/ProtocolPrinter.h"
#include "media/transport/common/protocol/Request.h"
#include "media/transport/common/protocol/StreamLineMsgs.h"
#include "media/transport/common/protocol/StreamStatusMsgs.h"
#include "media/transport/common/protocol/VideoStreamMsgs.h"
#include "media/transport/extend/handle/AudioDisableUserList.h"
#include "media/transport/extend/handle/HandlerSupport.h"
#include "media/transport/extend/handle/ILinkBase.h"
#include "media/transport/extend/handle/ITransEngineExtend.h"
#include "media/transport/extend/handle/LinkModule.h"
#include "media/transport/extend/handle/PlayModule.h"
#include "media/transport/extend/handle/PublishModule.h"
#include "media/transport/extend/handle/StatusHandler.h"
#include "media/transport/info/AppIdInfo.h"
#include "media/transport/info/UserInfo.h"

using namespace protocol::media;
using namespace handle_support;
using mediaSox::Unpack;

namespace {

uint32_t packetSize(const Unpack& up) { return static_cast<uint32_t>(up.size()) + mediaCore::kMediaHeaderSize; }

// Receive accounting by the handler's receive class.
void countAudioStream(uint32_t size) { statServerRecvFlow(0, size); }
void countAudioSignal(uint32_t size) { statServerRecvFlow(1, size); }
void countVideoSignal(uint32_t size) { AvpProtocolHandler::statAllRecvFlow(FlowSignal, size); }
void countVideoStream(uint32_t size) { AvpProtocolHandler::statAllRecvFlow(FlowVideoStream, size); }

// Result check, read and error check of the stack-based handlers.
template <class Msg>
bool readChecked(Unpack& up, unsigned int resCode, const char* name, uint32_t uri, Msg& msg) {
    if (!checkResCode(resCode, name)) return false;
    msg.unmarshal(up);
    return checkRead(up, name, uri);
}

void print(const char* tag, uint32_t uri, const mediaSox::Marshallable& msg, ILinkBase* link) {
    ProtocolPrinter::printProtocol(tag, uri, msg, link->isTcpLink(), false);
}

template <class T>
T* poolGet() {
    MemPacketPool<T>* pool = MemPacketPool<T>::m_pInstance;
    return pool != nullptr ? pool->getPacket() : new T();
}
template <class T>
void poolPush(T* obj) {
    MemPacketPool<T>* pool = MemPacketPool<T>::m_pInstance;
    if (pool != nullptr) {
        pool->pushPacket(obj);
    } else {
        delete obj;
    }
}

void setRecvMembers(VideoRecvMembers& recv, uint32_t now, ILinkBase* link) {
    recv.localRecvTick = now;
    recv.linkKind0 = 0;
    recv.linkKind1 = link->isTcpLink() ? 1 : 0;
    // Where it came from: a UDP link has just learnt the datagram's source,
    // a TCP link names its peer. Kept for the reports of refused packets.
    recv.peerIp = link->getRemoteIp();
    recv.peerPort = link->getRemotePort();
}

void serverStreamMsg(uint32_t size, ILinkBase* link) {
    if (VideoStatics* v = videoStatics()) v->onServerStreamMsg(size, link);
}
void addServerTotalStreamFlow(uint32_t bytes) {
    if (VideoStatics* v = videoStatics())
        if (P2PStatics* p = v->getP2PStatics()) p->addServerTotalStreamFlow(bytes);
}
VideoLinkLossStatics* linkLossStatics() {
    VideoStatics* v = videoStatics();
    return v != nullptr ? v->getLinkLossStatics() : nullptr;
}
uint32_t ownAppId() {
    AppIdInfo* a = AppIdInfo::instance();
    return a != nullptr ? a->getAppId() : 0;
}
uint32_t ownUid() {
    UserInfo* u = UserInfo::instance();
    return u != nullptr ? u->getUid() : 0;
}
bool voiceOnlyDuplicate(uint32_t uid, const std::string& strUid) {
    UserInfo* u = UserInfo::instance();
    return u != nullptr && u->isVoiceOnlySdk() && u->isDuplicatedUid(uid, strUid);
}

}  // namespace

AvpProtocolHandler::AvpProtocolHandler(ITransEngineExtend* engine) : m_engine(engine) { init(); }

AvpProtocolHandler::~AvpProtocolHandler() {
    m_handlers.clear();
    m_engine = nullptr;
}

void AvpProtocolHandler::init() {
    using H = AvpProtocolHandler;
    addHandler(mediaUri::PCanForwdSpeak, &H::onCanForwdSpeak);
    addHandler(mediaUri::PSpeakerStreamConfigRes, &H::onSpeakerStreamConfigRes);
    addHandler(mediaUri::PLiveLoginAvpProxyRes, &H::onLiveLoginAVPProxyRes);
    addHandler(mediaUri::PLiveVideoProxyTestRes, &H::onLiveVideoProxyTestRes);
    addHandler(mediaUri::PLiveAvpPingRes, &H::onLiveAvpPingRes);
    addHandler(mediaUri::PLiveSubscribeRes, &H::onLiveSubscribeRes);
    addHandler(mediaUri::PLiveNotifyStreamStatus, &H::onLiveNotifyStreamStatus);
    addHandler(mediaUri::PLiveVideoSyncSpeakerTime, &H::onLiveVideoSyncSpeakerTime);
    addHandler(mediaUri::PLiveNotifyFullPathBandWidth, &H::onLiveNotifyFullPathBandWidth);
    addHandler(mediaUri::PLiveAudioStreamDataDown, &H::onLiveAudioStreamDataDown);
    addHandler(mediaUri::PLiveAudioSimpStreamDataDown, &H::onLiveAudioSimpStreamDataDown);
    addHandler(mediaUri::PLiveAudioFastAccess, &H::onLiveAudioFastAccess);
    addHandler(mediaUri::PLiveAudioSimpFastAccess, &H::onLiveAudioSimpFastAccess);
    addHandler(mediaUri::PLiveAudioPacketSet, &H::onLiveAudioPacketSet);
    addHandler(mediaUri::PLiveAudioSimpPacketSet, &H::onLiveAudioSimpPacketSet);
    addHandler(mediaUri::PLiveAudioFastAccessSet, &H::onLiveAudioFastAccessSet);
    addHandler(mediaUri::PLiveAudioSimpFastAccessSet, &H::onLiveAudioSimpFastAccessSet);
    addHandler(mediaUri::PLiveCanSpeak, &H::onLiveCanSpeak);
    addHandler(mediaUri::PLiveAudioServerStaticInfo, &H::onLiveServerStaticInfo);
    addHandler(mediaUri::PLiveAudioServerPkgStatRes, &H::onLiveServerPkgStatRes);
    addHandler(mediaUri::PLiveStartPublishRes, &H::onLiveStartPublishRes);
    addHandler(mediaUri::PLiveNotifyPublishStatusRes, &H::onLiveNotifyPublishStatusRes);
    addHandler(mediaUri::PLiveLinkStatLinkULInfoRes, &H::onLiveRecvUplinkStatics);
    addHandler(mediaUri::PLiveLinkStatLinkReq, &H::onLiveRecvDownlinkSent);
    addHandler(mediaUri::PLiveLinkStatULRecvCnt, &H::onLiveResponceUplinkRecvCount4);
    addHandler(mediaUri::PLiveAudioSAck, &H::onLiveVoiceAck);
    addHandler(mediaUri::PLiveAudioSimpSAck, &H::onLiveAudioSimpAck);
    addHandler(mediaUri::PLiveBroadcastAudio, &H::onLiveBroadcastVoice);
    addHandler(mediaUri::PLiveAudioP2PPing, &H::onLiveAudioP2pPing);
    addHandler(mediaUri::PLiveForceConnectAvpProxy, &H::onLiveVideoForceReconnect);
    addHandler(mediaUri::PLiveAudioRSFecData, &H::onLiveAudioRSFecData);
    addHandler(mediaUri::PLiveAudioSimpRSFecData, &H::onLiveAudioSimpRSFecData);
    addHandler(mediaUri::PLiveAudioDownLinkInfoRequest, &H::onLiveAudioFecDownLinkInfoRequest);
    addHandler(mediaUri::PLiveMediaConfig, &H::onLiveSetMediaConfig);
    addHandler(mediaUri::PLiveStopStream, &H::onLiveStopStream);
    addHandler(mediaUri::PLiveAudioStop, &H::onLiveStopVoice);
    addHandler(mediaUri::PLiveStreamLineInfoNotify, &H::onLiveStreamLineNotify);
    addHandler(mediaUri::PLiveLoginAndSubscribeTogetherRes, &H::onLiveLoginAndSubscribeTogetherRes);
    addHandler(mediaUri::PLiveSdkAuthResNotify, &H::onLiveSdkAuthResNotify);
    addHandler(mediaUri::PLiveSdkAuthResNew, &H::onLiveSdkAuthResNew);
    addHandler(mediaUri::PLiveBizAuthResNotify, &H::onLiveBizAuthResNotify);
    addHandler(mediaUri::PLiveUserMsgData, &H::onLiveUserMsgData);
    addHandler(mediaUri::PLiveUserAppMsgData, &H::onLiveUserAppMsgData);
    addHandler(mediaUri::PLiveP2PVideoPing, &H::onLiveP2pVideoPing);
    addHandler(mediaUri::PLiveVideoStreamDataAck, &H::onLiveStreamDataAck);
    addHandler(mediaUri::PLiveVideoSimpStreamDataUpAck, &H::onLiveVideoSimpStreamDataUpAck);
    addHandler(mediaUri::PLiveVideoStreamDataDown, &H::onLiveVideoStreamDataDown);
    addHandler(mediaUri::PLiveVideoBroadcast, &H::onLiveVideoBroadcast);
    addHandler(mediaUri::PLiveResendStreamDataFailAck, &H::onLiveResendStreamDataFailAck);
    addHandler(mediaUri::PLiveSimpResendStreamDataFailAck, &H::onLiveSimpResendStreamDataFailAck);
    addHandler(mediaUri::PLiveVideoBroadcast2, &H::onLiveVideoBroadcast2);
    addHandler(mediaUri::PLiveLinkStatULSpeakerSendCntRes, &H::onLiveRecvUplinkLossStatics3);
    addHandler(mediaUri::PLiveLinkStatDLAvpSendCntRes, &H::onLiveRecvDownlinkSent3);
    addHandler(mediaUri::PLiveVideoFastAccess, &H::onLiveVideoFastAccess);
    addHandler(mediaUri::PLiveVideoSimpFastAccess, &H::onLiveVideoSimpFastAccess);
    addHandler(mediaUri::PLiveUserBroadCastData, &H::onLiveUserBroadCastData);
    addHandler(mediaUri::PLiveUserBroadCastDataUDP, &H::onLiveUserBroadCastDataUdp);
    addHandler(mediaUri::PLiveUserOnlineNotify, &H::onLiveUserOnlineNotify);
    addHandler(mediaUri::PLiveVideoSimpRSFECDataAck, &H::onLiveVideoSimpRSFECDataAck);
    addHandler(mediaUri::PLiveNotifyAVPDlBweStatusRes, &H::onLiveNotifyAVPDlBweStatusRes);
    addHandler(mediaUri::PLiveVideoSimpStreamDataDown, &H::onLiveVideoSimpStreamDataDown);
}

void AvpProtocolHandler::addHandler(unsigned int uri, Handler handler) {
    if (!m_handlers.emplace(uri, handler).second)
        Logger::m_instance.logger(2, "%s add duplicated uri %u-%u", "[protocolError]", uri >> 8, uri & 255);
}

void AvpProtocolHandler::handleAvpProtocol(unsigned int uri, Unpack& up, unsigned int resCode, ILinkBase* link) {
    auto it = m_handlers.find(uri);
    if (it == m_handlers.end()) {
        Logger::m_instance.logger(2, "failed to find handler for uri %u %u", uri >> 8, uri & 255);
        statAllRecvFlow(FlowSignal, packetSize(up));
        return;
    }
    (this->*(it->second))(up, resCode, link);
}

std::string AvpProtocolHandler::getStringUid(unsigned int uid, unsigned long long uid64, std::string& strUid) {
    if (!strUid.empty()) return strUid;
    if (uid64 != 0) return std::to_string(uid64);
    return std::to_string(uid);
}

void AvpProtocolHandler::statAllRecvFlow(unsigned int flowType, unsigned int bytes) {
    handle_support::statAllRecvFlow(flowType, bytes);
}

void AvpProtocolHandler::addRecvNum(ILinkBase* link) {
    if (link != nullptr) link->addRecvNum();
}

void AvpProtocolHandler::statServerSignalMsg(unsigned int bytes, ILinkBase* link) {
    if (VideoStatics* v = videoStatics()) v->onServerSignalMsg(bytes, link);
}

template <class Msg, class Forward>
void AvpProtocolHandler::relay(Unpack& up, unsigned int resCode, ILinkBase* link, const char* func, uint32_t uri,
                               SignalKind kind, const char* tag, Forward forward, PrintAt at) {
    uint32_t size = packetSize(up);
    if (kind == kAudioSignal) {
        countAudioSignal(size);
    } else {
        countVideoSignal(size);
    }
    Msg msg;
    if (!readChecked(up, resCode, func, uri, msg)) return;
    if (tag != nullptr && at == kPrintBeforeMark) print(tag, uri, msg, link);
    if (kind == kAudioSignal) {
        addRecvNum(link);
    } else {
        statServerSignalMsg(size, link);
    }
    if (tag != nullptr && at == kPrintAfterMark) print(tag, uri, msg, link);
    forward(msg);
}

// ---- Session, subscription, publishing --------------------------------------

#define PLAY (m_engine != nullptr ? m_engine->playDelegate() : nullptr)
#define PUBLISH (m_engine != nullptr ? m_engine->publishDelegate() : nullptr)
#define STATUS (m_engine != nullptr ? m_engine->statusHandler() : nullptr)

void AvpProtocolHandler::onCanForwdSpeak(Unpack& up, unsigned int resCode, ILinkBase* link) {
    relay<PCanForwdSpeak>(up, resCode, link, "onCanForwdSpeak", mediaUri::PCanForwdSpeak, kAudioSignal, nullptr,
                          [&](PCanForwdSpeak& msg) {
                              if (PublishModule* p = PUBLISH) p->onCanForwardSpeak(msg);
                          });
}

void AvpProtocolHandler::onSpeakerStreamConfigRes(Unpack& up, unsigned int resCode, ILinkBase* link) {
    relay<PSpeakerStreamConfigRes>(up, resCode, link, "onSpeakerStreamConfigRes", mediaUri::PSpeakerStreamConfigRes,
                                   kVideoSignal, nullptr, [&](PSpeakerStreamConfigRes& msg) {
                                       if (PublishModule* p = PUBLISH) p->onSpeakerStreamCfgsRes(msg);
                                   });
}

void AvpProtocolHandler::onLiveLoginAVPProxyRes(Unpack& up, unsigned int resCode, ILinkBase* link) {
    relay<PLiveLoginAvpProxyRes>(
        up, resCode, link, "onLiveLoginAVPProxyRes", mediaUri::PLiveLoginAvpProxyRes, kVideoSignal, "[mediaLink]",
        [&](PLiveLoginAvpProxyRes& msg) {
            if (LinkModule* lm = LinkModule::instance()) lm->onLiveLoginAVPProxyRes(msg, link);
            if (link->isTcpLink()) {
                if (PublishModule* p = PUBLISH) p->onLoginProxySuccess();
                if (PlayModule* p = PLAY) p->onLoginProxySuccess();
            }
        },
        kPrintBeforeMark);
}

void AvpProtocolHandler::onLiveVideoProxyTestRes(Unpack& up, unsigned int resCode, ILinkBase* link) {
    relay<PLiveVideoProxyTestRes>(
        up, resCode, link, "onLiveVideoProxyTestRes", mediaUri::PLiveVideoProxyTestRes, kVideoSignal, "[mediaLink]",
        [&](PLiveVideoProxyTestRes& msg) {
            if (msg.appid != ownAppId() || msg.uid != ownUid()) return;
            uint32_t now = localTickCount();
            uint32_t rtt = now - msg.stamp;
            if (LinkModule* lm = LinkModule::instance()) lm->onUdpTest(link, rtt);
            if (rtt > kMaxRtt) return;
            if (PublishModule* p = PUBLISH) p->checkInvalidUplinkRtt(rtt, now);
            if (PlayModule* p = PLAY) p->checkInvalidDownlinkRtt(rtt, now);
        },
        kPrintBeforeMark);
}

void AvpProtocolHandler::onLiveAvpPingRes(Unpack& up, unsigned int resCode, ILinkBase* link) {
    relay<PLiveAvpPingRes>(up, resCode, link, "onLiveAvpPingRes", mediaUri::PLiveAvpPingRes, kVideoSignal, nullptr,
                           [&](PLiveAvpPingRes& msg) {
                               if (LinkModule* lm = LinkModule::instance()) lm->onLiveAvpPingRes(msg, link);
                               if (link->isTcpLink()) return;
                               uint32_t now = tickCount();
                               uint32_t rtt = now - msg.stampc;
                               if (rtt > kMaxRtt) return;
                               if (PlayModule* p = PLAY) p->checkInvalidDownlinkRtt(rtt, now);
                               if (PublishModule* p = PUBLISH) p->checkInvalidUplinkRtt(rtt, now);
                           });
}

void AvpProtocolHandler::onLiveSubscribeRes(Unpack& up, unsigned int resCode, ILinkBase* link) {
    relay<PLiveSubscribeRes>(
        up, resCode, link, "onLiveSubscribeRes", mediaUri::PLiveSubscribeRes, kVideoSignal, "[subscribe]",
        [&](PLiveSubscribeRes& msg) {
            uint32_t now = tickCount();
            if (PlayModule* p = PLAY) p->onLiveSubscribeRes(msg, now);
        },
        kPrintBeforeMark);
}

void AvpProtocolHandler::onLiveNotifyStreamStatus(Unpack& up, unsigned int resCode, ILinkBase* link) {
    relay<PLiveNotifyStreamStatus>(
        up, resCode, link, "onLiveNotifyStreamStatus", mediaUri::PLiveNotifyStreamStatus, kVideoSignal, "[subscribe]",
        [&](PLiveNotifyStreamStatus& msg) {
            if (PlayModule* p = PLAY) p->onLiveNotifyStreamStatus(msg);
        },
        kPrintBeforeMark);
}

void AvpProtocolHandler::onLiveVideoSyncSpeakerTime(Unpack& up, unsigned int resCode, ILinkBase* link) {
    relay<PLiveVideoSyncSpeakerTime>(
        up, resCode, link, "onLiveVideoSyncSpeakerTime", mediaUri::PLiveVideoSyncSpeakerTime, kVideoSignal,
        "[timeSync]",
        [&](PLiveVideoSyncSpeakerTime& msg) {
            if (PlayModule* p = PLAY) p->onLiveVideoSyncSpeakerTime(msg, true);
        },
        kPrintBeforeMark);
}

void AvpProtocolHandler::onLiveNotifyFullPathBandWidth(Unpack& up, unsigned int resCode, ILinkBase* link) {
    relay<PLiveNotifyFullPathBandWidth>(
        up, resCode, link, "onLiveNotifyFullPathBandWidth", mediaUri::PLiveNotifyFullPathBandWidth, kVideoSignal,
        "[FullPathBWE]",
        [&](PLiveNotifyFullPathBandWidth& msg) {
            if (PublishModule* p = PUBLISH) p->onLiveNotifyFullPathBandWidth(msg);
        },
        kPrintBeforeMark);
}

void AvpProtocolHandler::onLiveCanSpeak(Unpack& up, unsigned int resCode, ILinkBase* link) {
    relay<PLiveCanSpeak>(up, resCode, link, "onLiveCanSpeak", mediaUri::PLiveCanSpeak, kAudioSignal, "[audioRecv]",
                         [&](PLiveCanSpeak& msg) {
                             if (PublishModule* p = PUBLISH) p->onCanSpeak(msg.canSpeak);
                         });
}

void AvpProtocolHandler::onLiveServerStaticInfo(Unpack& up, unsigned int resCode, ILinkBase* link) {
    relay<PLiveAudioServerStaticInfo>(up, resCode, link, "onLiveServerStaticInfo", mediaUri::PLiveAudioServerStaticInfo,
                                      kAudioSignal, nullptr, [&](PLiveAudioServerStaticInfo& msg) {
                                          if (AudioGlobalStatics* a = AudioGlobalStatics::instance()) {
                                              a->onLiveVoiceUploadLossRate(msg);
                                              a->onLiveVoicePkgNum(msg);
                                          }
                                      });
}

void AvpProtocolHandler::onLiveServerPkgStatRes(Unpack& up, unsigned int resCode, ILinkBase* link) {
    relay<PLiveAudioServerPkgStatRes>(up, resCode, link, "onLiveServerPkgStatRes", mediaUri::PLiveAudioServerPkgStatRes,
                                      kAudioSignal, nullptr, [&](PLiveAudioServerPkgStatRes& msg) {
                                          if (AudioGlobalStatics* a = AudioGlobalStatics::instance())
                                              a->onLiveServerPkgStatRes(msg);
                                      });
}

void AvpProtocolHandler::onLiveStartPublishRes(Unpack& up, unsigned int resCode, ILinkBase* link) {
    relay<PLiveStartPublishRes>(
        up, resCode, link, "onLiveStartPublishRes", mediaUri::PLiveStartPublishRes, kVideoSignal, "[videoUpload]",
        [&](PLiveStartPublishRes& msg) {
            if (PublishModule* p = PUBLISH) p->onLiveStartPublishRes(msg);
        },
        kPrintBeforeMark);
}

void AvpProtocolHandler::onLiveNotifyPublishStatusRes(Unpack& up, unsigned int resCode, ILinkBase* link) {
    relay<PLiveNotifyPublishStatusRes>(
        up, resCode, link, "onLiveNotifyPublishStatusRes", mediaUri::PLiveNotifyPublishStatusRes, kVideoSignal,
        "[videoUpload]",
        [&](PLiveNotifyPublishStatusRes& msg) {
            if (PublishModule* p = PUBLISH) p->onLiveNotifyPublishStatusRes(msg);
        },
        kPrintBeforeMark);
}

void AvpProtocolHandler::onLiveRecvUplinkStatics(Unpack& up, unsigned int resCode, ILinkBase* link) {
    relay<PLiveLinkStatLinkULInfoRes>(up, resCode, link, "onLiveRecvUplinkStatics",
                                      mediaUri::PLiveLinkStatLinkULInfoRes, kVideoSignal, nullptr,
                                      [&](PLiveLinkStatLinkULInfoRes& msg) {
                                          if (VideoLinkLossStatics* s = linkLossStatics())
                                              s->onLiveRecvUpLinkStatics(msg);
                                      });
}

void AvpProtocolHandler::onLiveRecvDownlinkSent(Unpack& up, unsigned int resCode, ILinkBase* link) {
    relay<PLiveLinkStatLinkReq>(up, resCode, link, "onLiveRecvDownlinkSent", mediaUri::PLiveLinkStatLinkReq,
                                kVideoSignal, nullptr, [&](PLiveLinkStatLinkReq& msg) {
                                    if (VideoLinkLossStatics* s = linkLossStatics()) s->onLiveRecvDLSent4(msg);
                                });
}

void AvpProtocolHandler::onLiveResponceUplinkRecvCount4(Unpack& up, unsigned int resCode, ILinkBase* link) {
    uint32_t size = packetSize(up);
    countVideoSignal(size);
    if (!checkResCode(resCode, "onLiveResponceUplinkRecvCount4")) return;
    // Four u32 read in place; a missing field reads as 0 and is still used.
    uint32_t skipped1 = 0, skipped2 = 0, sentCount = 0, recvCount = 0;
    up >> skipped1 >> skipped2 >> sentCount >> recvCount;
    statServerSignalMsg(size, link);
    uint32_t rtt = 0;
    if (LinkModule* lm = LinkModule::instance())
        if (AvpLinkStaticsGeneral* g = lm->avpLinkStaticsGeneral()) rtt = g->getPingRtt();
    if (VideoStatics* v = videoStatics())
        if (VideoLinkQuality* q = v->getVideoLinkQuality()) q->addUplinkLossInfo(sentCount, recvCount, rtt);
}

void AvpProtocolHandler::onLiveAudioP2pPing(Unpack& up, unsigned int resCode, ILinkBase* link) {
    relay<PLiveAudioP2PPing>(up, resCode, link, "onLiveAudioP2pPing", mediaUri::PLiveAudioP2PPing, kAudioSignal,
                             nullptr, [&](PLiveAudioP2PPing& msg) {
                                 if (AudioStatics* a = audioStatics())
                                     if (AudioP2pPing* p = a->getAudioP2pPing()) p->onLiveAudioP2pPing(msg);
                             });
}

void AvpProtocolHandler::onLiveVideoForceReconnect(Unpack& up, unsigned int resCode, ILinkBase* link) {
    relay<PLiveForceConnectAvpProxy>(up, resCode, link, "onLiveVideoForceReconnect",
                                     mediaUri::PLiveForceConnectAvpProxy, kVideoSignal, "[mediaProxyFetch]",
                                     [&](PLiveForceConnectAvpProxy& msg) {
                                         if (LinkModule* lm = LinkModule::instance()) lm->onLiveForceConnectProxy(msg);
                                     });
}

void AvpProtocolHandler::onLiveAudioFecDownLinkInfoRequest(Unpack& up, unsigned int resCode, ILinkBase* link) {
    relay<PLiveAudioDownLinkInfoRequest>(up, resCode, link, "onLiveAudioFecDownLinkInfoRequest",
                                         mediaUri::PLiveAudioDownLinkInfoRequest, kAudioSignal, nullptr,
                                         [&](PLiveAudioDownLinkInfoRequest& msg) {
                                             if (AudioGlobalStatics* a = AudioGlobalStatics::instance())
                                                 a->onLiveAudioFecDownLinkInfoRequest(msg);
                                         });
}

void AvpProtocolHandler::onLiveSetMediaConfig(Unpack& up, unsigned int resCode, ILinkBase* link) {
    uint32_t size = packetSize(up);
    PLiveMediaConfig msg;
    if (!readChecked(up, resCode, "onLiveSetMediaConfig", mediaUri::PLiveMediaConfig, msg)) return;
    UserInfo* me = UserInfo::instance();
    if (msg.appid != ownAppId() || me == nullptr || msg.sceneId != me->getSceneId()) return;
    if (msg.mediaType == 2) {
        addRecvNum(link);
        statServerRecvFlow(1, size);
    } else if (msg.mediaType == 1) {
        statServerSignalMsg(size, link);
    } else {
        Logger::m_instance.logger(2, "[AVPParam] MediaType %d not Found!", static_cast<int>(msg.mediaType));
    }
}

void AvpProtocolHandler::onLiveStopStream(Unpack& up, unsigned int resCode, ILinkBase* link) {
    relay<PLiveStopStream>(
        up, resCode, link, "onLiveStopStream", mediaUri::PLiveStopStream, kVideoSignal, "[subscribe]",
        [&](PLiveStopStream& msg) {
            if (PlayModule* p = PLAY) p->onLiveStopStream(msg);
        },
        kPrintBeforeMark);
}

void AvpProtocolHandler::onLiveStopVoice(Unpack& up, unsigned int resCode, ILinkBase* link) {
    relay<PLiveAudioStop>(up, resCode, link, "onLiveStopVoice", mediaUri::PLiveAudioStop, kAudioSignal, "[audioRecv]",
                          [&](PLiveAudioStop& msg) {
                              if (NotifyEvent* n = notifier()) n->notifySpeakerStopMic(msg.uid, 0);
                          });
}

void AvpProtocolHandler::onLiveStreamLineNotify(Unpack& up, unsigned int resCode, ILinkBase* link) {
    uint32_t size = packetSize(up);
    countVideoSignal(size);
    if (!checkResCode(resCode, "onLiveStreamLineNotify")) return;
    // No read check: the play module gets whatever was read.
    PLiveStreamLineInfoNotify msg;
    msg.unmarshal(up);
    statServerSignalMsg(size, link);
    if (PlayModule* p = PLAY) p->onLiveStreamLineInfoNotify(msg);
}

void AvpProtocolHandler::onLiveLoginAndSubscribeTogetherRes(Unpack& up, unsigned int resCode, ILinkBase* link) {
    uint32_t size = packetSize(up);
    countVideoSignal(size);
    PLiveLoginAndSubscribeTogetherRes msg;
    if (!readChecked(up, resCode, "onLiveLoginAndSubscribeTogetherRes", mediaUri::PLiveLoginAndSubscribeTogetherRes,
                     msg))
        return;
    uint32_t now = tickCount();
    statServerSignalMsg(size, link);
    print("[loginAndSub]", mediaUri::PLiveLoginAndSubscribeTogetherRes, msg, link);
    if (LinkModule* lm = LinkModule::instance()) lm->onLiveLoginAndSubscribeTogetherRes(msg, link);
    bool tcp = link->isTcpLink();
    if (PlayModule* p = PLAY) p->onLoginProxySuccess();
    if (tcp)
        if (PublishModule* p = PUBLISH) p->onLoginProxySuccess();
    if (PlayModule* p = PLAY) p->onLiveLoginAndSubscribeRes(msg, !tcp, now);
}

void AvpProtocolHandler::onLiveSdkAuthResNotify(Unpack& up, unsigned int resCode, ILinkBase* link) {
    uint32_t size = packetSize(up);
    countVideoSignal(size);
    statServerSignalMsg(size, link);
    PLiveSdkAuthResNotify msg;
    if (!readChecked(up, resCode, "onLiveSdkAuthResNotify", mediaUri::PLiveSdkAuthResNotify, msg)) return;
    print("[auth]", mediaUri::PLiveSdkAuthResNotify, msg, link);
}

void AvpProtocolHandler::onLiveSdkAuthResNew(Unpack& up, unsigned int resCode, ILinkBase* link) {
    uint32_t size = packetSize(up);
    countVideoSignal(size);
    statServerSignalMsg(size, link);
    PLiveSdkAuthResNew msg;
    if (!readChecked(up, resCode, "onLiveSdkAuthResNew", mediaUri::PLiveSdkAuthResNew, msg)) return;
    print("[auth]", mediaUri::PLiveSdkAuthResNew, msg, link);
    if (NotifyEvent* n = notifier()) n->notifySdkAuthResInLive(msg.appid, msg.uid, msg.sdkAuthResult);
}

void AvpProtocolHandler::onLiveBizAuthResNotify(Unpack& up, unsigned int resCode, ILinkBase* link) {
    uint32_t size = packetSize(up);
    countVideoSignal(size);
    statServerSignalMsg(size, link);
    PLiveBizAuthResNotify msg;
    if (!readChecked(up, resCode, "onLiveBizAuthResNotify", mediaUri::PLiveBizAuthResNotify, msg)) return;
    print("[auth]", mediaUri::PLiveBizAuthResNotify, msg, link);
    if (NotifyEvent* n = notifier())
        n->notifyBizAuthResInLive(msg.appid, msg.uid, msg.bPublish, msg.streamName, msg.groupName, msg.bizAuthResult);
}

void AvpProtocolHandler::onLiveUserMsgData(Unpack& up, unsigned int resCode, ILinkBase* link) {
    uint32_t size = packetSize(up);
    countVideoSignal(size);
    statServerSignalMsg(size, link);
    PLiveUserMsgData msg;
    if (!readChecked(up, resCode, "onLiveUserMsgData", mediaUri::PLiveUserMsgData, msg)) return;
    print("[auth]", mediaUri::PLiveUserMsgData, msg, link);
    if (StatusHandler* s = STATUS) s->onRecvUserMsgData(msg.uid, msg.streamId, msg.intDatas, msg.strDatas);
}

void AvpProtocolHandler::onLiveUserAppMsgData(Unpack& up, unsigned int resCode, ILinkBase* link) {
    uint32_t size = packetSize(up);
    countVideoSignal(size);
    statServerSignalMsg(size, link);
    PLiveUserAppMsgData msg;
    if (!readChecked(up, resCode, "onLiveUserAppMsgData", mediaUri::PLiveUserAppMsgData, msg)) return;
    if (msg.version != 0 && msg.version == m_lastAppMsgVersion) {
        Logger::m_instance.logger(2, "onLiveUserAppMsgData same version: %u", msg.version);
        return;
    }
    m_lastAppMsgVersion = msg.version;
    std::string name = getStringUid(msg.uid, msg.uid64, msg.stringUid);
    if (NotifyEvent* n = notifier()) n->notifyUserAppMsgData(name, msg.data);
}

void AvpProtocolHandler::onLiveP2pVideoPing(Unpack& up, unsigned int resCode, ILinkBase* link) {
    relay<PLiveP2PVideoPing>(up, resCode, link, "onLiveP2pVideoPing", mediaUri::PLiveP2PVideoPing, kVideoSignal,
                             nullptr, [&](PLiveP2PVideoPing& msg) {
                                 if (PlayModule* p = PLAY) p->onLiveP2pVideoPing(msg);
                             });
}

void AvpProtocolHandler::onLiveRecvUplinkLossStatics3(Unpack& up, unsigned int resCode, ILinkBase* link) {
    relay<PLiveLinkStatULSpeakerSendCntRes>(up, resCode, link, "onLiveRecvUplinkLossStatics3",
                                            mediaUri::PLiveLinkStatULSpeakerSendCntRes, kVideoSignal, nullptr,
                                            [&](PLiveLinkStatULSpeakerSendCntRes& msg) {
                                                if (VideoLinkLossStatics* s = linkLossStatics())
                                                    s->onLiveRecvUplinkLossStatics3(msg);
                                            });
}

void AvpProtocolHandler::onLiveRecvDownlinkSent3(Unpack& up, unsigned int resCode, ILinkBase* link) {
    relay<PLiveLinkStatDLAvpSendCntRes>(up, resCode, link, "onLiveRecvDownlinkSent3",
                                        mediaUri::PLiveLinkStatDLAvpSendCntRes, kVideoSignal, nullptr,
                                        [&](PLiveLinkStatDLAvpSendCntRes& msg) {
                                            AppIdInfo* app = AppIdInfo::instance();
                                            if (app == nullptr || !app->checkUidAndAppId(msg.uid, msg.appid)) return;
                                            if (VideoLinkLossStatics* s = linkLossStatics())
                                                s->onLiveRecvDownlinkSent3(msg);
                                        });
}

void AvpProtocolHandler::onLiveUserOnlineNotify(Unpack& up, unsigned int resCode, ILinkBase* link) {
    uint32_t size = packetSize(up);
    countVideoSignal(size);
    statServerSignalMsg(size, link);
    PLiveUserOnlineNotify msg;
    if (!readChecked(up, resCode, "onLiveUserOnlineNotify", mediaUri::PLiveUserOnlineNotify, msg)) return;
    std::string name = getStringUid(msg.uid, 0, msg.strUid);
    UserInfo* me = UserInfo::instance();
    NotifyEvent* n = notifier();
    if (msg.online == 1) {
        if (voiceOnlyDuplicate(msg.uid, name)) {
            if (StatusHandler* s = STATUS) s->onDuplicatedUid(4);
            return;
        }
        if (me != nullptr && me->addVoltaneMapingUid(msg.uid, name) && n != nullptr)
            n->notifyStrUidMapInLive(msg.uid, name, true);
        if (n != nullptr) n->notifyUserJoined(name);
        if (AudioDisableUserList* d = AudioDisableUserList::instance()) d->recvSpkStringUid(msg.uid, name);
    } else {
        if (me != nullptr && me->removeVoltaneMapingUid(msg.uid, name) && n != nullptr)
            n->notifyStrUidMapInLive(msg.uid, name, false);
        if (n != nullptr) n->notifyUserOffline(name, msg.reason);
    }
}

void AvpProtocolHandler::onLiveNotifyAVPDlBweStatusRes(Unpack& up, unsigned int resCode, ILinkBase* link) {
    relay<PLiveNotifyAVPDlBweStatusRes>(up, resCode, link, "onLiveNotifyAVPDlBweStatusRes",
                                        mediaUri::PLiveNotifyAVPDlBweStatusRes, kVideoSignal, nullptr,
                                        [&](PLiveNotifyAVPDlBweStatusRes& msg) {
                                            if (PlayModule* p = PLAY) p->onLiveNotifyAVPDlBweStatusRes(msg);
                                        });
}

// ---- Audio data ---------------------------------------------------------------

namespace {
// Offers the round trip of a packet set's echoed stamp to the play module.
void checkSetRtt(PlayModule* play, uint32_t stampc, uint32_t now) {
    if (stampc == 0 || play == nullptr) return;
    uint32_t rtt = now - stampc;
    if (rtt > kMaxRtt) return;
    play->checkInvalidDownlinkRtt(rtt, now);
}
void dlLossNormalPacket(uint64_t streamId, uint32_t seq1, uint32_t seq2, uint32_t now) {
    if (AudioStatics* a = audioStatics())
        if (AudioDLLossAnalyzer* l = a->getAudioDLLossAnalyzer())
            l->onRecvNormalPacket(streamId, seq1, seq2, now, false);
}
}  // namespace

void AvpProtocolHandler::onLiveAudioStreamDataDown(Unpack& up, unsigned int resCode, ILinkBase* link) {
    uint32_t size = packetSize(up);
    countAudioStream(size);
    PLiveAudioStreamDataDown msg;
    if (!readChecked(up, resCode, "onLiveAudioStreamDataDown", mediaUri::PLiveAudioStreamDataDown, msg)) return;
    addRecvNum(link);
    print("[audioRecv]", mediaUri::PLiveAudioStreamDataDown, msg, link);
    uint32_t now = localTickCount();
    audioFlowRecv(msg.uid, size, now);
    if (PlayModule* p = PLAY) p->onLiveAudioStreamDataDown(msg, now);
    dlLossNormalPacket(msg.streamId, msg.seq, msg.seq, now);
}

void AvpProtocolHandler::onLiveAudioSimpStreamDataDown(Unpack& up, unsigned int resCode, ILinkBase* link) {
    uint32_t size = packetSize(up);
    countAudioStream(size);
    PLiveAudioSimpStreamDataDown msg;
    if (!readChecked(up, resCode, "onLiveAudioSimpStreamDataDown", mediaUri::PLiveAudioSimpStreamDataDown, msg)) return;
    addRecvNum(link);
    print("[audioRecv]", mediaUri::PLiveAudioSimpStreamDataDown, msg, link);
    uint32_t now = localTickCount();
    if (PlayModule* p = PLAY) p->onLiveAudioSimpStreamDataDown(msg, now);
    audioFlowRecv(msg.uid, size, now);
    dlLossNormalPacket(msg.streamId, msg.serverSendSeq, msg.seq, now);
}

void AvpProtocolHandler::onLiveAudioFastAccess(Unpack& up, unsigned int resCode, ILinkBase* link) {
    uint32_t size = packetSize(up);
    countAudioStream(size);
    PLiveAudioFastAccess msg;
    if (!readChecked(up, resCode, "onLiveAudioFastAccess", mediaUri::PLiveAudioFastAccess, msg)) return;
    addRecvNum(link);
    print("[audioRecv]", mediaUri::PLiveAudioFastAccess, msg, link);
    uint32_t now = localTickCount();
    audioFlowRecv(msg.uid, size, now);
    if (PlayModule* p = PLAY) p->onLiveAudioFastAccess(msg, now);
    if (LinkModule* lm = LinkModule::instance()) lm->onRecvFastAccessPacket(link);
}

void AvpProtocolHandler::onLiveAudioSimpFastAccess(Unpack& up, unsigned int resCode, ILinkBase* link) {
    uint32_t size = packetSize(up);
    countAudioStream(size);
    PLiveAudioSimpFastAccess msg;
    if (!readChecked(up, resCode, "onLiveAudioSimpFastAccess", mediaUri::PLiveAudioSimpFastAccess, msg)) return;
    addRecvNum(link);
    print("[audioRecv]", mediaUri::PLiveAudioSimpFastAccess, msg, link);
    uint32_t now = localTickCount();
    audioFlowRecv(msg.uid, size, now);
    if (PlayModule* p = PLAY) p->onLiveAudioSimpFastAccess(msg, now);
}

void AvpProtocolHandler::onLiveAudioPacketSet(Unpack& up, unsigned int resCode, ILinkBase* link) {
    countAudioStream(packetSize(up));
    PLiveAudioPacketSet msg;
    if (!readChecked(up, resCode, "onLiveAudioPacketSet", mediaUri::PLiveAudioPacketSet, msg)) return;
    addRecvNum(link);
    print("[audioRecv]", mediaUri::PLiveAudioPacketSet, msg, link);
    uint32_t now = localTickCount();
    PlayModule* play = PLAY;
    if (play != nullptr) play->onLiveAudioPacketSet(msg, now);
    checkSetRtt(play, msg.stampc, now);
}

void AvpProtocolHandler::onLiveAudioSimpPacketSet(Unpack& up, unsigned int resCode, ILinkBase* link) {
    countAudioStream(packetSize(up));
    PLiveAudioSimpPacketSet msg;
    if (!readChecked(up, resCode, "onLiveAudioSimpPacketSet", mediaUri::PLiveAudioSimpPacketSet, msg)) return;
    addRecvNum(link);
    print("[audioRecv]", mediaUri::PLiveAudioSimpPacketSet, msg, link);
    uint32_t now = localTickCount();
    PlayModule* play = PLAY;
    if (play != nullptr) play->onLiveAudioSimpPacketSet(msg, now);
    checkSetRtt(play, msg.stampc, now);
}

void AvpProtocolHandler::onLiveAudioFastAccessSet(Unpack& up, unsigned int resCode, ILinkBase* link) {
    countAudioStream(packetSize(up));
    PLiveAudioFastAccessSet msg;
    if (!readChecked(up, resCode, "onLiveAudioFastAccessSet", mediaUri::PLiveAudioFastAccessSet, msg)) return;
    addRecvNum(link);
    print("[audioRecv]", mediaUri::PLiveAudioFastAccessSet, msg, link);
    uint32_t now = localTickCount();
    if (PlayModule* p = PLAY) p->onLiveAudioFastAccessSet(msg, now);
    if (LinkModule* lm = LinkModule::instance()) lm->onRecvFastAccessPacket(link);
}

void AvpProtocolHandler::onLiveAudioSimpFastAccessSet(Unpack& up, unsigned int resCode, ILinkBase* link) {
    countAudioStream(packetSize(up));
    PLiveAudioSimpFastAccessSet msg;
    if (!readChecked(up, resCode, "onLiveAudioSimpFastAccessSet", mediaUri::PLiveAudioSimpFastAccessSet, msg)) return;
    addRecvNum(link);
    print("[audioRecv]", mediaUri::PLiveAudioSimpFastAccessSet, msg, link);
    uint32_t now = localTickCount();
    if (PlayModule* p = PLAY) p->onLiveAudioSimpFastAccessSet(msg, now);
}

void AvpProtocolHandler::onLiveAudioRSFecData(Unpack& up, unsigned int resCode, ILinkBase* link) {
    uint32_t size = packetSize(up);
    countAudioStream(size);
    PLiveAudioRSFecData msg;
    if (!readChecked(up, resCode, "onLiveAudioRSFecData", mediaUri::PLiveAudioRSFecData, msg)) return;
    addRecvNum(link);
    print("[audioRecv]", mediaUri::PLiveAudioRSFecData, msg, link);
    uint32_t now = localTickCount();
    audioFlowRecv(msg.uid, size, now);
    if (PlayModule* p = PLAY) p->onLiveAudioRSFecData(msg, now);
}

void AvpProtocolHandler::onLiveAudioSimpRSFecData(Unpack& up, unsigned int resCode, ILinkBase* link) {
    uint32_t size = packetSize(up);
    countAudioStream(size);
    PLiveAudioSimpRSFecData msg;
    if (!readChecked(up, resCode, "onLiveAudioSimpRSFecData", mediaUri::PLiveAudioSimpRSFecData, msg)) return;
    addRecvNum(link);
    print("[audioRecv]", mediaUri::PLiveAudioSimpRSFecData, msg, link);
    uint32_t now = localTickCount();
    audioFlowRecv(msg.uid, size, now);
    if (PlayModule* p = PLAY) p->onLiveAudioSimpRSFecData(msg, now);
}

void AvpProtocolHandler::onLiveBroadcastVoice(Unpack& up, unsigned int resCode, ILinkBase* link) {
    uint32_t size = packetSize(up);
    countAudioStream(size);
    PLiveBroadcastAudio msg;
    if (!readChecked(up, resCode, "onLiveBroadcastVoice", mediaUri::PLiveBroadcastAudio, msg)) return;
    addRecvNum(link);
    uint32_t now = localTickCount();
    audioFlowRecv(msg.uid, size, now);
    if (PlayModule* p = PLAY) p->onLiveBroadcastVoice(msg, now);
}

void AvpProtocolHandler::onLiveVoiceAck(Unpack& up, unsigned int resCode, ILinkBase* link) {
    relay<PLiveAudioSAck>(up, resCode, link, "onLiveVoiceAck", mediaUri::PLiveAudioSAck, kAudioSignal, "[audioUpload]",
                          [&](PLiveAudioSAck& msg) {
                              if (PublishModule* p = PUBLISH) p->onLiveVoiceAck(msg);
                          });
}

void AvpProtocolHandler::onLiveAudioSimpAck(Unpack& up, unsigned int resCode, ILinkBase* link) {
    relay<PLiveAudioSimpSAck>(up, resCode, link, "onLiveAudioSimpAck", mediaUri::PLiveAudioSimpSAck, kAudioSignal,
                              "[audioUpload]", [&](PLiveAudioSimpSAck& msg) {
                                  if (PublishModule* p = PUBLISH) p->onLiveVoiceSimpAck(msg);
                              });
}

// ---- Video data -----------------------------------------------------------------

void AvpProtocolHandler::onLiveVideoStreamDataDown(Unpack& up, unsigned int resCode, ILinkBase* link) {
    uint32_t size = packetSize(up);
    countVideoStream(size);
    if (!checkResCode(resCode, "onLiveVideoStreamDataDown")) return;
    PLiveVideoStreamDataDown* msg = poolGet<PLiveVideoStreamDataDown>();
    msg->unmarshal(up);
    if (up.hasError()) {
        Logger::m_instance.logger(2, "%s ProtocolHandler::onLiveVideoStreamDataDown", "[protocolError]");
        poolPush(msg);
        return;
    }
    print("[videoRecv]", mediaUri::PLiveVideoStreamDataDown, *msg, link);
    setRecvMembers(msg->recv, localTickCount(), link);
    serverStreamMsg(size, link);
    addServerTotalStreamFlow(static_cast<uint32_t>(msg->data.size()));

    PStreamData3* rec = poolGet<PStreamData3>();
    rec->uid = msg->uid;
    rec->reservedId = 0;
    rec->streamId = msg->streamId;
    rec->seqNum = msg->seqNum;
    rec->frameType = msg->frameType;
    rec->frameId = msg->frameId;
    rec->flags = msg->flags;
    rec->frameNum = msg->frameNum;
    rec->stampc = msg->stampc;
    rec->extByte = msg->extByte;
    rec->extWord = msg->extWord;
    rec->auxWord1 = 0;
    rec->auxWord2 = 0;
    rec->extShort = msg->extShort;
    rec->svcInfo = msg->svcInfo;
    rec->sendTimestamp = msg->sendTimestamp;
    rec->recv = msg->recv;
    rec->recvStreamIndex = 0;
    rec->streamIndex = 0;
    // The payload moves: the message goes back holding the record's empty buffer.
    std::swap(rec->data, msg->data);
    if (PlayModule* p = PLAY) {
        p->onRecvPacket3(rec, link);
    } else {
        poolPush(rec);
    }
    poolPush(msg);
}

void AvpProtocolHandler::onLiveVideoSimpStreamDataDown(Unpack& up, unsigned int resCode, ILinkBase* link) {
    uint32_t size = packetSize(up);
    if (!checkResCode(resCode, "onLiveVideoSimpStreamDataDown")) return;
    PLiveVideoSimpStreamDataDown* msg = poolGet<PLiveVideoSimpStreamDataDown>();
    msg->unmarshal(up);
    if (up.hasError()) {
        Logger::m_instance.logger(2, "%s ProtocolHandler::onLiveVideoSimpStreamDataDown", "[protocolError]");
    } else {
        print("[videoRecv]", mediaUri::PLiveVideoSimpStreamDataDown, *msg, link);
        setRecvMembers(msg->recv, localTickCount(), link);
        serverStreamMsg(size, link);
        if (PlayModule* p = PLAY) p->onLiveVideoSimpStreamDataDown(msg, link);
    }
    poolPush(msg);
}

void AvpProtocolHandler::onLiveVideoFastAccess(Unpack& up, unsigned int resCode, ILinkBase* link) {
    uint32_t size = packetSize(up);
    countVideoStream(size);
    if (!checkResCode(resCode, "onLiveVideoFastAccess")) return;
    PLiveVideoFastAccess* msg = poolGet<PLiveVideoFastAccess>();
    msg->unmarshal(up);
    if (up.hasError()) {
        Logger::m_instance.logger(2, "%s ProtocolHandler::onLiveVideoFastAccess", "[protocolError]");
    } else {
        setRecvMembers(msg->recv, localTickCount(), link);
        serverStreamMsg(size, link);
        addServerTotalStreamFlow(static_cast<uint32_t>(msg->data.size()));
        if (LinkModule* lm = LinkModule::instance()) lm->onRecvFastAccessPacket(link);
        if (PlayModule* p = PLAY) p->onLiveVideoFastAccess(msg, link);
    }
    poolPush(msg);
}

void AvpProtocolHandler::onLiveVideoSimpFastAccess(Unpack& up, unsigned int resCode, ILinkBase* link) {
    uint32_t size = packetSize(up);
    countVideoStream(size);
    if (!checkResCode(resCode, "onLiveVideoSimpFastAccess")) return;
    PLiveVideoSimpFastAccess* msg = poolGet<PLiveVideoSimpFastAccess>();
    msg->unmarshal(up);
    if (up.hasError()) {
        Logger::m_instance.logger(2, "%s ProtocolHandler::onLiveSimpVideoFastAccess", "[protocolError]");
    } else {
        print("[videoRecv]", mediaUri::PLiveVideoSimpFastAccess, *msg, link);
        setRecvMembers(msg->recv, localTickCount(), link);
        serverStreamMsg(size, link);
        addServerTotalStreamFlow(static_cast<uint32_t>(msg->data.size()));
        if (LinkModule* lm = LinkModule::instance()) lm->onRecvFastAccessPacket(link);
        if (PlayModule* p = PLAY) p->onLiveVideoSimpFastAccess(msg, link);
    }
    poolPush(msg);
}

void AvpProtocolHandler::onLiveStreamDataAck(Unpack& up, unsigned int resCode, ILinkBase* link) {
    relay<PLiveVideoStreamDataAck>(up, resCode, link, "onLiveStreamDataAck", mediaUri::PLiveVideoStreamDataAck,
                                   kVideoSignal, "[videoUpload]", [&](PLiveVideoStreamDataAck& msg) {
                                       if (PublishModule* p = PUBLISH) p->onLiveStreamDataAck(msg);
                                   });
}

void AvpProtocolHandler::onLiveVideoSimpStreamDataUpAck(Unpack& up, unsigned int resCode, ILinkBase* link) {
    relay<PLiveVideoSimpStreamDataUpAck>(up, resCode, link, "onLiveVideoSimpStreamDataUpAck",
                                         mediaUri::PLiveVideoSimpStreamDataUpAck, kVideoSignal, "[videoUpload]",
                                         [&](PLiveVideoSimpStreamDataUpAck& msg) {
                                             if (PublishModule* p = PUBLISH) p->onLiveVideoSimpStreamDataUpAck(msg);
                                         });
}

void AvpProtocolHandler::onLiveVideoSimpRSFECDataAck(Unpack& up, unsigned int resCode, ILinkBase* link) {
    relay<PLiveVideoSimpRSFECDataAck>(up, resCode, link, "onLiveVideoSimpRSFECDataAck",
                                      mediaUri::PLiveVideoSimpRSFECDataAck, kVideoSignal, nullptr,
                                      [&](PLiveVideoSimpRSFECDataAck& msg) {
                                          uint32_t now = tickCount();
                                          if (PublishModule* p = PUBLISH) p->onLiveVideoSimpRSFecDataAck(msg, now);
                                      });
}

void AvpProtocolHandler::onLiveResendStreamDataFailAck(Unpack& up, unsigned int resCode, ILinkBase* link) {
    relay<PLiveResendStreamDataFailAck>(up, resCode, link, "onLiveResendStreamDataFailAck",
                                        mediaUri::PLiveResendStreamDataFailAck, kVideoSignal, "[videoRecv]",
                                        [&](PLiveResendStreamDataFailAck& msg) {
                                            if (PlayModule* p = PLAY) p->onLiveResendStreamDataFailAck(msg);
                                        });
}

void AvpProtocolHandler::onLiveSimpResendStreamDataFailAck(Unpack& up, unsigned int resCode, ILinkBase* link) {
    uint32_t size = packetSize(up);
    countVideoSignal(size);
    PLiveSimpResendStreamDataFailAck msg;
    if (!readChecked(up, resCode, "onLiveSimpResendStreamDataFailAck", mediaUri::PLiveSimpResendStreamDataFailAck, msg))
        return;
    statServerSignalMsg(size, link);
    print("[videoRecv]", mediaUri::PLiveSimpResendStreamDataFailAck, msg, link);
    if (PlayModule* p = PLAY) p->onLiveSimpResendStreamDataFailAck(msg);
}

void AvpProtocolHandler::onLiveVideoBroadcast(Unpack& up, unsigned int resCode, ILinkBase* link) {
    relay<PLiveVideoBroadcast>(up, resCode, link, "onLiveVideoBroadcast", mediaUri::PLiveVideoBroadcast, kVideoSignal,
                               "[videoRecv]", [](PLiveVideoBroadcast&) {});
}

void AvpProtocolHandler::onLiveVideoBroadcast2(Unpack& up, unsigned int resCode, ILinkBase* link) {
    relay<PLiveVideoBroadcast2>(up, resCode, link, "onLiveVideoBroadcast2", mediaUri::PLiveVideoBroadcast2,
                                kVideoSignal, "[mediaLink]", [&](PLiveVideoBroadcast2& msg) {
                                    if (PlayModule* p = PLAY) p->onLiveVideoBroadcast2(msg);
                                    AppIdInfo* app = AppIdInfo::instance();
                                    if (NotifyEvent* n = notifier())
                                        n->notifyAnchorBroadcast(msg.uid, msg.streamId,
                                                                 app != nullptr ? app->getGroupId() : 0, msg.intData,
                                                                 msg.strData);
                                });
}

void AvpProtocolHandler::onLiveUserBroadCastData(Unpack& up, unsigned int resCode, ILinkBase* link) {
    uint32_t size = packetSize(up);
    countVideoSignal(size);
    statServerSignalMsg(size, link);
    PLiveUserBroadCastData msg;
    if (!readChecked(up, resCode, "onLiveUserBroadCastData", mediaUri::PLiveUserBroadCastData, msg)) return;
    if (msg.version != 0 && msg.version == m_lastBroadcastDataVersion) {
        Logger::m_instance.logger(2, "onLiveUserBroadCastData same version: %u", msg.version);
        return;
    }
    m_lastBroadcastDataVersion = msg.version;
    std::string name = getStringUid(msg.uid, msg.uid64, msg.stringUid);
    if (voiceOnlyDuplicate(msg.uid, msg.stringUid)) {
        if (StatusHandler* s = STATUS) s->onDuplicatedUid(6);
        return;
    }
    NotifyEvent* n = notifier();
    UserInfo* me = UserInfo::instance();
    if (me != nullptr && me->addVoltaneMapingUid(msg.uid, name) && n != nullptr)
        n->notifyStrUidMapInLive(msg.uid, msg.stringUid, true);
    if (AudioDisableUserList* d = AudioDisableUserList::instance()) d->recvSpkStringUid(msg.uid, name);
    if (n == nullptr) return;
    auto mute = msg.intDatas.find(21);
    if (mute != msg.intDatas.end()) n->notifyUserMuteAudio(name, mute->second);
    auto quality = msg.intDatas.find(22);
    if (quality != msg.intDatas.end()) {
        auto second = msg.intDatas.find(23);
        n->notifyNetWorkQuality(name, quality->second, second != msg.intDatas.end() ? second->second : 0);
    }
}

void AvpProtocolHandler::onLiveUserBroadCastDataUdp(Unpack& up, unsigned int resCode, ILinkBase* link) {
    uint32_t size = packetSize(up);
    countVideoSignal(size);
    statServerSignalMsg(size, link);
    PLiveUserBroadCastDataUDP msg;
    if (!readChecked(up, resCode, "onLiveUserBroadCastDataUdp", mediaUri::PLiveUserBroadCastDataUDP, msg)) return;
    if (voiceOnlyDuplicate(msg.uid, msg.stringUid)) {
        if (StatusHandler* s = STATUS) s->onDuplicatedUid(6);
        return;
    }
    auto extra = msg.strDatas.find(65537);
    if (extra == msg.strDatas.end()) return;
    auto stamp = msg.intDatas.find(24);
    if (stamp == msg.intDatas.end()) return;
    if (PlayModule* p = PLAY) p->setAudioExtraInfoWithStamp(stamp->second, msg.uid, extra->second);
}

#undef PLAY
#undef PUBLISH
#undef STATUS
