#pragma once

// Test implementations of the modules the protocol handlers call. Each one
// appends a line "<module>.<operation> <values>" to one shared call log, so
// a test states the calls a packet must cause, in order.
#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/protocol/Sender.h"
#include "media/transport/common/utils/TimeUtils.h"
#include "media/transport/extend/handle/AudioDisableUserList.h"
#include "media/transport/extend/handle/AudioGlobalStatics.h"
#include "media/transport/extend/handle/BridgeModule.h"
#include "media/transport/extend/handle/ConfigModule.h"
#include "media/transport/extend/handle/ILinkBase.h"
#include "media/transport/extend/handle/ITransEngineExtend.h"
#include "media/transport/extend/handle/LinkModule.h"
#include "media/transport/extend/handle/MediaChatState.h"
#include "media/transport/extend/handle/PlayModule.h"
#include "media/transport/extend/handle/PublishModule.h"
#include "media/transport/extend/handle/RuntimeStatus.h"
#include "media/transport/extend/handle/StatModule.h"
#include "media/transport/extend/handle/StatusHandler.h"
#include "media/transport/info/AppIdInfo.h"
#include "media/transport/info/UserInfo.h"

namespace fakes {

using namespace protocol::media;

struct CallLog {
    std::vector<std::string> calls;
    void add(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        char buf[512];
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(buf, sizeof buf, fmt, ap);
        va_end(ap);
        calls.emplace_back(buf);
    }
    bool has(const std::string& prefix) const {
        for (const auto& c : calls)
            if (c.rfind(prefix, 0) == 0) return true;
        return false;
    }
    size_t count(const std::string& prefix) const {
        size_t n = 0;
        for (const auto& c : calls)
            if (c.rfind(prefix, 0) == 0) ++n;
        return n;
    }
};

// Captures the transport log lines. Links log from the network thread and
// from the caller's at once, so lines are taken under a lock.
struct LogCapture : public ILoggerCallback {
    std::vector<std::pair<unsigned int, std::string>> lines;
    mutable std::mutex lock;
    void mediaLog(unsigned int level, const char* line) override {
        std::lock_guard<std::mutex> hold(lock);
        lines.emplace_back(level, line);
    }
    bool has(const std::string& text, unsigned int level = 0) const {
        std::lock_guard<std::mutex> hold(lock);
        for (const auto& l : lines)
            if (l.second.find(text) != std::string::npos && (level == 0 || l.first == level)) return true;
        return false;
    }
};

struct Link : public ILinkBase {
    Link(CallLog& log, bool tcp) : m_log(log), m_tcp(tcp) {}
    bool isTcpLink() const override { return m_tcp; }
    void addRecvNum() override {
        ++recvMarks;
        m_log.add("link.addRecvNum");
    }
    int recvMarks = 0;
    CallLog& m_log;
    bool m_tcp;
};

struct Play : public PlayModule {
    explicit Play(CallLog& l) : log(l) {}
    CallLog& log;
    std::set<std::string> subscribed;
    std::vector<PStreamData3*> records;
    PLiveSubscribeRes lastSubscribe;
    ~Play() override {
        for (auto* r : records) delete r;
    }
    void onLiveAudioStreamDataDown(PLiveAudioStreamDataDown& m, uint32_t) override {
        log.add("play.onLiveAudioStreamDataDown %u", m.seq);
    }
    void onLiveAudioSimpStreamDataDown(PLiveAudioSimpStreamDataDown& m, uint32_t) override {
        log.add("play.onLiveAudioSimpStreamDataDown %u", m.seq);
    }
    void onLiveAudioFastAccess(PLiveAudioFastAccess&, uint32_t) override { log.add("play.onLiveAudioFastAccess"); }
    void onLiveAudioSimpFastAccess(PLiveAudioSimpFastAccess&, uint32_t) override {
        log.add("play.onLiveAudioSimpFastAccess");
    }
    void onLiveAudioPacketSet(PLiveAudioPacketSet& m, uint32_t) override {
        log.add("play.onLiveAudioPacketSet %zu", m.voices.size());
    }
    void onLiveAudioSimpPacketSet(PLiveAudioSimpPacketSet&, uint32_t) override {
        log.add("play.onLiveAudioSimpPacketSet");
    }
    void onLiveAudioFastAccessSet(PLiveAudioFastAccessSet&, uint32_t) override {
        log.add("play.onLiveAudioFastAccessSet");
    }
    void onLiveAudioSimpFastAccessSet(PLiveAudioSimpFastAccessSet&, uint32_t) override {
        log.add("play.onLiveAudioSimpFastAccessSet");
    }
    void onLiveAudioRSFecData(PLiveAudioRSFecData&, uint32_t) override { log.add("play.onLiveAudioRSFecData"); }
    void onLiveAudioSimpRSFecData(PLiveAudioSimpRSFecData&, uint32_t) override {
        log.add("play.onLiveAudioSimpRSFecData");
    }
    void onLiveBroadcastVoice(PLiveBroadcastAudio& m, uint32_t) override {
        log.add("play.onLiveBroadcastVoice %u", m.uid);
    }
    void onLiveSubscribeRes(PLiveSubscribeRes& m, uint32_t) override {
        lastSubscribe = m;
        log.add("play.onLiveSubscribeRes %u %d %zu", m.uid, m.subscribe ? 1 : 0, m.streamResInfos.size());
    }
    void onLiveNotifyStreamStatus(PLiveNotifyStreamStatus&) override { log.add("play.onLiveNotifyStreamStatus"); }
    void onLiveStopStream(PLiveStopStream& m) override {
        log.add("play.onLiveStopStream %llu", static_cast<unsigned long long>(m.streamId));
    }
    void onLiveStreamLineInfoNotify(PLiveStreamLineInfoNotify& m) override {
        log.add("play.onLiveStreamLineInfoNotify %zu", m.lineInfos.size());
    }
    void onLiveVideoSyncSpeakerTime(PLiveVideoSyncSpeakerTime&, bool fromProxy) override {
        log.add("play.onLiveVideoSyncSpeakerTime %d", fromProxy ? 1 : 0);
    }
    void onLiveP2pVideoPing(PLiveP2PVideoPing&) override { log.add("play.onLiveP2pVideoPing"); }
    void onLiveNotifyAVPDlBweStatusRes(PLiveNotifyAVPDlBweStatusRes&) override {
        log.add("play.onLiveNotifyAVPDlBweStatusRes");
    }
    void onLiveLoginAndSubscribeRes(PLiveLoginAndSubscribeTogetherRes&, bool udp, uint32_t) override {
        log.add("play.onLiveLoginAndSubscribeRes %d", udp ? 1 : 0);
    }
    void onLoginProxySuccess() override { log.add("play.onLoginProxySuccess"); }
    void onRecvPacket3(PStreamData3* r, ILinkBase*) override {
        records.push_back(r);
        log.add("play.onRecvPacket3 %u %zu", r->seqNum, r->data.size());
    }
    void onLiveVideoFastAccess(PLiveVideoFastAccess*, ILinkBase*) override { log.add("play.onLiveVideoFastAccess"); }
    void onLiveVideoSimpFastAccess(PLiveVideoSimpFastAccess*, ILinkBase*) override {
        log.add("play.onLiveVideoSimpFastAccess");
    }
    void onLiveVideoSimpStreamDataDown(PLiveVideoSimpStreamDataDown* m, ILinkBase*) override {
        log.add("play.onLiveVideoSimpStreamDataDown %u", m->seqNum);
    }
    void onLiveResendStreamDataFailAck(PLiveResendStreamDataFailAck&) override {
        log.add("play.onLiveResendStreamDataFailAck");
    }
    void onLiveSimpResendStreamDataFailAck(PLiveSimpResendStreamDataFailAck&) override {
        log.add("play.onLiveSimpResendStreamDataFailAck");
    }
    void onLiveVideoBroadcast2(PLiveVideoBroadcast2&) override { log.add("play.onLiveVideoBroadcast2"); }
    void checkInvalidDownlinkRtt(uint32_t rtt, uint32_t) override { log.add("play.checkInvalidDownlinkRtt %u", rtt); }
    void setAudioExtraInfoWithStamp(uint32_t stamp, uint32_t uid, const std::string& info) override {
        log.add("play.setAudioExtraInfoWithStamp %u %u %s", stamp, uid, info.c_str());
    }
    void getSubscribeStreams(std::set<std::string>& s) override { s = subscribed; }
    void onLiveLineInfoAvpResNotify(const std::map<std::string, StreamLineInfos>& m) override {
        log.add("play.onLiveLineInfoAvpResNotify %zu", m.size());
    }
    void onQueryChannelStreamsRes(PLiveQueryChannelStreamsRes&) override { log.add("play.onQueryChannelStreamsRes"); }
};

struct Publish : public PublishModule {
    explicit Publish(CallLog& l) : log(l) {}
    CallLog& log;
    void onCanForwardSpeak(PCanForwdSpeak&) override { log.add("publish.onCanForwardSpeak"); }
    void onCanSpeak(bool c) override { log.add("publish.onCanSpeak %d", c ? 1 : 0); }
    void onSpeakerStreamCfgsRes(PSpeakerStreamConfigRes&) override { log.add("publish.onSpeakerStreamCfgsRes"); }
    void onLiveVoiceAck(PLiveAudioSAck&) override { log.add("publish.onLiveVoiceAck"); }
    void onLiveVoiceSimpAck(PLiveAudioSimpSAck&) override { log.add("publish.onLiveVoiceSimpAck"); }
    void onLiveStreamDataAck(PLiveVideoStreamDataAck&) override { log.add("publish.onLiveStreamDataAck"); }
    void onLiveVideoSimpStreamDataUpAck(PLiveVideoSimpStreamDataUpAck&) override {
        log.add("publish.onLiveVideoSimpStreamDataUpAck");
    }
    void onLiveVideoSimpRSFecDataAck(PLiveVideoSimpRSFECDataAck&, uint32_t) override {
        log.add("publish.onLiveVideoSimpRSFecDataAck");
    }
    void onLiveStartPublishRes(PLiveStartPublishRes&) override { log.add("publish.onLiveStartPublishRes"); }
    void onLiveNotifyPublishStatusRes(PLiveNotifyPublishStatusRes&) override {
        log.add("publish.onLiveNotifyPublishStatusRes");
    }
    void onLiveNotifyFullPathBandWidth(PLiveNotifyFullPathBandWidth&) override {
        log.add("publish.onLiveNotifyFullPathBandWidth");
    }
    void onLoginProxySuccess() override { log.add("publish.onLoginProxySuccess"); }
    void setMergeLinkMediaParamInLive(PLiveMediaConfig&) override { log.add("publish.setMergeLinkMediaParamInLive"); }
    void checkInvalidUplinkRtt(uint32_t rtt, uint32_t) override { log.add("publish.checkInvalidUplinkRtt %u", rtt); }
    void checkAvpProxyLists(PLiveGetAccessProxyRes& m, const std::set<std::string>& s) override {
        log.add("publish.checkAvpProxyLists %zu %zu", m.proxyInfos.size(), s.size());
    }
    void onLiveAnchorStartPublishRes(PLiveAnchorStartLiveRes&) override {
        log.add("publish.onLiveAnchorStartPublishRes");
    }
    void onLiveAnchorStopPublishRes(PLiveAnchorStopLiveRes&) override { log.add("publish.onLiveAnchorStopPublishRes"); }
};

struct Status : public StatusHandler {
    explicit Status(CallLog& l) : StatusHandler(nullptr), log(l) {}
    CallLog& log;
    void onDuplicatedUid(unsigned int reason) override { log.add("status.onDuplicatedUid %u", reason); }
    void onRecvUserMsgData(unsigned int uid, unsigned long long uid64, const std::map<uint16_t, uint32_t>& i,
                           const std::map<uint32_t, std::string>& s) override {
        log.add("status.onRecvUserMsgData %u %llu %zu %zu", uid, uid64, i.size(), s.size());
    }
    void onTransStrUidResInLive(unsigned int uid) override { log.add("status.onTransStrUidResInLive %u", uid); }
    void switchInnerTransMode(unsigned int mode, bool restart, bool flag) override {
        log.add("status.switchInnerTransMode %u %d %d", mode, restart ? 1 : 0, flag ? 1 : 0);
    }
};

struct Engine : public ITransEngineExtend {
    Engine(Play* p, Publish* u, Status* s) : play(p), publish(u), status(s) {}
    Play* play;
    Publish* publish;
    Status* status;
    PlayModule* playDelegate() override { return play; }
    PublishModule* publishDelegate() override { return publish; }
    StatusHandler* statusHandler() override { return status; }
};

struct LinkStats : public AvpLinkStaticsGeneral {
    uint32_t rtt = 0;
    uint32_t getPingRtt() const override { return rtt; }
};

struct Links : public LinkModule {
    explicit Links(CallLog& l) : log(l) {}
    CallLog& log;
    bool newest = true;
    LinkStats stats;
    bool isAvpNewestFetchSeq(uint32_t from, uint32_t seq) override {
        log.add("links.isAvpNewestFetchSeq %u %u", from, seq);
        return newest;
    }
    void onApRouteDataResFromPa(const mediaSox::Unpack& up, uint32_t uri, uint32_t res, ILinkBase*) override {
        log.add("links.onApRouteDataResFromPa %u %u %zu", uri, res, up.size());
    }
    void onLiveMediaApSmServerPingRes(const mediaSox::Unpack& up, uint32_t res, ILinkBase*) override {
        log.add("links.onLiveMediaApSmServerPingRes %u %zu", res, up.size());
    }
    void onLiveMediaPorxyAddr(PLiveGetAvpProxyListRes& m) override {
        log.add("links.onLiveMediaPorxyAddr %u", m.proxyType);
    }
    void onLiveMediaApProxyAddrInfo(PLiveGetAccessProxyRes& m) override {
        log.add("links.onLiveMediaApProxyAddrInfo %zu", m.proxyInfos.size());
    }
    void onLiveAvpPingRes(PLiveAvpPingRes&, ILinkBase*) override { log.add("links.onLiveAvpPingRes"); }
    void onLiveForceConnectProxy(PLiveForceConnectAvpProxy&) override { log.add("links.onLiveForceConnectProxy"); }
    void onLiveLoginAndSubscribeTogetherRes(PLiveLoginAndSubscribeTogetherRes&, ILinkBase*) override {
        log.add("links.onLiveLoginAndSubscribeTogetherRes");
    }
    void onLiveLoginAVPProxyRes(PLiveLoginAvpProxyRes&, ILinkBase*) override {
        log.add("links.onLiveLoginAVPProxyRes");
    }
    void onRecvFastAccessPacket(ILinkBase*) override { log.add("links.onRecvFastAccessPacket"); }
    void onUdpTest(ILinkBase*, uint32_t rtt) override { log.add("links.onUdpTest %u", rtt); }
    AvpLinkStaticsGeneral* avpLinkStaticsGeneral() override { return &stats; }
};

// The media engine's side: turns each notification the real bridge posts
// into a call-log line.
struct EngineCallback : public ITransEngineCallBack {
    explicit EngineCallback(CallLog& l) : log(l) {}
    CallLog& log;
    int32_t invoke(IMediaEvent*) override { return 0; }
    int32_t notify(IMediaEvent* e) override {
        switch (e->code) {
            case 1008: {
                auto* m = static_cast<QTransCallZQSdkSpeakerMicStatus*>(e);
                log.add("notify.notifySpeakerStopMic %u %u", m->uid, m->value);
                break;
            }
            case 1010: {
                auto* m = static_cast<QTransCallZQSdkAnchorBroadCast*>(e);
                log.add("notify.notifyAnchorBroadcast %u %llu %llu %zu %zu", m->value1,
                        static_cast<unsigned long long>(m->value2), static_cast<unsigned long long>(m->value3),
                        m->values.size(), m->texts.size());
                break;
            }
            case 1037: {
                auto* m = static_cast<QTransCallZQSdkNotifyBroadcastGroup*>(e);
                log.add("notify.notifyBroadcatType %u %d", m->value1, m->flag ? 1 : 0);
                break;
            }
            case 2005: {
                auto* m = static_cast<QTransCallZQSdkBizAuthResNotify*>(e);
                log.add("notify.notifyBizAuthResInLive %u %u %d %s %s %u", m->value1, m->value2, m->bPublish ? 1 : 0,
                        m->text1.c_str(), m->text2.c_str(), m->bizAuthResult);
                break;
            }
            case 2006: {
                auto* m = static_cast<QTransCallZQSdkSDKAuthResNotify*>(e);
                log.add("notify.notifySdkAuthResInLive %u %u %u", m->value1, m->value2, m->value3);
                break;
            }
            case 2007: {
                auto* m = static_cast<QTransCallZQSdkLiveStrUidMap*>(e);
                log.add("notify.notifyStrUidMapInLive %u %s %d", m->uid, m->strUid.c_str(), m->bAdd ? 1 : 0);
                break;
            }
            case 2102: {
                auto* m = static_cast<QTransCallZQSdkUserAppMsgData*>(e);
                log.add("notify.notifyUserAppMsgData %s %s", m->data.c_str(), m->uid.c_str());
                break;
            }
            case 2201: {
                auto* m = static_cast<QTransCallZQSdkUserMuteAudio*>(e);
                log.add("notify.notifyUserMuteAudio %s %u", m->uid.c_str(), m->mute);
                break;
            }
            case 2202:
                log.add("notify.notifyUserJoined %s", static_cast<QTransCallZQSdkUserJoined*>(e)->uid.c_str());
                break;
            case 2203: {
                auto* m = static_cast<QTransCallZQSdkUserOffline*>(e);
                log.add("notify.notifyUserOffline %s %u", m->uid.c_str(), m->reason);
                break;
            }
            case 2204: {
                auto* m = static_cast<QTransCallZQSdkNetworkQuality*>(e);
                log.add("notify.notifyNetWorkQuality %s %u %u", m->uid.c_str(), m->txQuality, m->rxQuality);
                break;
            }
            case 3010: {
                auto* m = static_cast<QTransCallZQSdkNimboResNotify*>(e);
                log.add("notify.notifyNimboRsInLive %u %zu", m->serviceId, m->data.size());
                break;
            }
            default:
                break;
        }
        return 0;
    }
};

struct Stats : public StatModule,
               public AudioStatics,
               public VideoStatics,
               public AudioDLLossAnalyzer,
               public AudioP2pPing,
               public P2PStatics,
               public VideoLinkLossStatics,
               public VideoLinkQuality,
               public AudioGlobalStatics,
               public AudioFlowStatics,
               public FirstVideoStatics {
    explicit Stats(CallLog& l) : log(l) {}
    CallLog& log;
    AudioStatics* audio() override { return this; }
    VideoStatics* video() override { return this; }
    AudioDLLossAnalyzer* getAudioDLLossAnalyzer() override { return this; }
    AudioP2pPing* getAudioP2pPing() override { return this; }
    P2PStatics* getP2PStatics() override { return this; }
    VideoLinkLossStatics* getLinkLossStatics() override { return this; }
    VideoLinkQuality* getVideoLinkQuality() override { return this; }
    void onServerSignalMsg(uint32_t bytes, ILinkBase* link) override {
        log.add("stats.onServerSignalMsg %u", bytes);
        if (link != nullptr) link->addRecvNum();
    }
    void onServerStreamMsg(uint32_t bytes, ILinkBase* link) override {
        log.add("stats.onServerStreamMsg %u", bytes);
        if (link != nullptr) link->addRecvNum();
    }
    void onRecvNormalPacket(uint64_t sid, uint32_t a, uint32_t b, uint32_t, bool) override {
        log.add("stats.onRecvNormalPacket %llu %u %u", static_cast<unsigned long long>(sid), a, b);
    }
    void onLiveAudioP2pPing(PLiveAudioP2PPing&) override { log.add("stats.onLiveAudioP2pPing"); }
    void statAllRecvFlow(unsigned int type, uint32_t bytes) override {
        log.add("stats.statAllRecvFlow %u %u", type, bytes);
    }
    void addServerTotalStreamFlow(uint32_t bytes) override { log.add("stats.addServerTotalStreamFlow %u", bytes); }
    void onLiveRecvUpLinkStatics(PLiveLinkStatLinkULInfoRes&) override { log.add("stats.onLiveRecvUpLinkStatics"); }
    void onLiveRecvDLSent4(PLiveLinkStatLinkReq&) override { log.add("stats.onLiveRecvDLSent4"); }
    void onLiveRecvUplinkLossStatics3(PLiveLinkStatULSpeakerSendCntRes&) override {
        log.add("stats.onLiveRecvUplinkLossStatics3");
    }
    void onLiveRecvDownlinkSent3(PLiveLinkStatDLAvpSendCntRes&) override { log.add("stats.onLiveRecvDownlinkSent3"); }
    void addUplinkLossInfo(uint32_t s, uint32_t r, uint32_t rtt) override {
        log.add("stats.addUplinkLossInfo %u %u %u", s, r, rtt);
    }
    AudioFlowStatics* getAudioFlowStatics() override { return this; }
    void onIAmSpeaking(uint32_t uid, uint32_t seq, uint32_t sub, uint32_t ct, uint32_t can, uint32_t up, uint32_t dn,
                       uint32_t rtt) override {
        log.add("stats.onIAmSpeaking %u %u %u %u %u %u %u %u", uid, seq, sub, ct, can, up, dn, rtt);
    }
    void onLiveAudioFecDownLinkInfoRequest(PLiveAudioDownLinkInfoRequest&) override {
        log.add("stats.onLiveAudioFecDownLinkInfoRequest");
    }
    void onLiveServerPkgStatRes(PLiveAudioServerPkgStatRes&) override { log.add("stats.onLiveServerPkgStatRes"); }
    void onLiveVoiceUploadLossRate(PLiveAudioServerStaticInfo&) override { log.add("stats.onLiveVoiceUploadLossRate"); }
    void onLiveVoicePkgNum(PLiveAudioServerStaticInfo&) override { log.add("stats.onLiveVoicePkgNum"); }
    void statServerRecvFlow(uint32_t signal, uint32_t bytes) override {
        log.add("stats.statServerRecvFlow %u %u", signal, bytes);
    }
    void onRecv(uint32_t uid, uint32_t bytes, uint32_t) override { log.add("stats.onRecv %u %u", uid, bytes); }
    void onRecvSubscribeResInLive(uint32_t) override { log.add("stats.onRecvSubscribeResInLive"); }
};

struct DisableList : public AudioDisableUserList {
    explicit DisableList(CallLog& l) : log(l) {}
    CallLog& log;
    void recvSpkStringUid(uint32_t uid, const std::string& s) override {
        log.add("disable.recvSpkStringUid %u %s", uid, s.c_str());
    }
};

// Every module installed, the identity records made, the log captured.
struct World {
    CallLog log;
    LogCapture logs;
    Play play{log};
    Publish publish{log};
    Status status{log};
    Engine engine{&play, &publish, &status};
    Links links{log};
    EngineCallback callback{log};
    BridgeModule bridge{nullptr, &callback};
    Stats stats{log};
    ConfigModule config{nullptr};
    RuntimeStatus runtime;
    MediaChatState chat;
    DisableList disable{log};
    Link tcp{log, true};
    Link udp{log, false};

    static constexpr uint32_t kMyUid = 1000;
    static constexpr uint32_t kMyAppId = 77;
    static constexpr uint32_t kMySubSid = 5;
    static constexpr uint32_t kMyScene = 9;

    World() {
        Logger::m_instance.setLoggerCallback(&logs);
        TimeUtils::create();
        TimeUtils::instance()->getTickCount();
        UserInfo::create();
        AppIdInfo::create();
        UserInfo::instance()->setUid(kMyUid);
        UserInfo::instance()->setSubSid(kMySubSid);
        UserInfo::instance()->setSceneId(kMyScene);
        UserInfo::instance()->setMediaJoined(true);
        AppIdInfo::instance()->setAppId(kMyAppId);
        LinkModule::setInstance(&links);
        BridgeModule::setInstance(&bridge);
        StatModule::setInstance(&stats);
        AudioGlobalStatics::setInstance(&stats);
        FirstVideoStatics::setInstance(&stats);
        ConfigModule::setInstance(&config);
        RuntimeStatus::setInstance(&runtime);
        MediaChatState::setInstance(&chat);
        AudioDisableUserList::setInstance(&disable);
    }
    ~World() {
        Logger::m_instance.setLoggerCallback(nullptr);
        LinkModule::setInstance(nullptr);
        BridgeModule::setInstance(nullptr);
        StatModule::setInstance(nullptr);
        AudioGlobalStatics::setInstance(nullptr);
        FirstVideoStatics::setInstance(nullptr);
        ConfigModule::setInstance(nullptr);
        RuntimeStatus::setInstance(nullptr);
        MediaChatState::setInstance(nullptr);
        AudioDisableUserList::setInstance(nullptr);
        AppIdInfo::release();
        UserInfo::release();
        TimeUtils::release();
    }
};

inline std::string body(const mediaSox::Marshallable& m) {
    mediaSox::Buffer buf;
    mediaSox::Pack p(buf);
    m.marshal(p);
    return buf.size() == 0 ? std::string() : std::string(buf.data(), buf.size());
}

}  // namespace fakes
