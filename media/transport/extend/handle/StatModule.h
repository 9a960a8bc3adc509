#pragma once

#include <cstdint>
#include <map>
#include <set>

#include "media/transport/common/protocol/LinkStatMsgs.h"
#include "media/transport/extend/handle/ModuleInstance.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

class ILinkBase;
class RunningData;

class AudioDLLossAnalyzer {
public:
    virtual ~AudioDLLossAnalyzer() = default;
    virtual void onRecvNormalPacket(uint64_t streamId, uint32_t seq1, uint32_t seq2, uint32_t tick, bool fec) {}
    // A live audio packet taken in (FEC-recovered ones too), for how late
    // packets arrive; a speaker gone, whose loss runs are forgotten.
    virtual void onRecvAudioPacket(uint64_t streamId, uint32_t seq, uint32_t captureStamp, uint32_t now) {}
    virtual void deleteAudioContLossStatics(uint32_t uid) {}
    // A speaker's receiver stopped: his stream's link numbers and his
    // delays and loss runs go.
    virtual void onDeletStreamId(uint64_t streamId) {}
    // For the jitter buffers: a speaker's recent single-packet loss (per
    // mille) and runs of more than one lost packet; the largest recent delay
    // of his late packets (0 when he is not known).
    virtual void getAudioContLossStatus(uint32_t uid, uint32_t now, uint32_t& permille, uint32_t& multiLoss) {
        permille = multiLoss = 0;
    }
    virtual uint32_t getMaxAudioRecvDelay(uint32_t uid, uint32_t now) { return 0; }
    // A downlink RTT the play module accepted.
    virtual void onLinkRtt(uint32_t rtt, uint32_t now) {}
    // The play module's 10 ms task tick.
    virtual void onTaskRun(uint32_t now) {}
    // The link loss run last reported to the proxy (the longest of the last
    // minute then), for the resend policy's expected-packet requests.
    virtual uint32_t getMaxContDownlinkLoss1Min() { return 0; }
};

class AudioP2pPing {
public:
    virtual ~AudioP2pPing() = default;
    virtual void onLiveAudioP2pPing(protocol::media::PLiveAudioP2PPing&) {}
    // After each batch of encoded audio: pings when one is due.
    virtual void checkAudioP2pPing(uint32_t now) {}
};

// Loss runs and round trips of the published audio, as the acknowledgements
// and RTT samples of the uplink show them.
class AudioULLossAnalyzer {
public:
    virtual ~AudioULLossAnalyzer() = default;
    virtual void onRecvNormalAck(const std::set<uint32_t>& acked, uint32_t now) {}
    virtual void onUplinkRtt(uint32_t rtt, uint32_t now) {}
    // The longest run of lost packets of the last minute, 0 when none.
    virtual uint32_t getMaxContLoss1Min(uint32_t now) { return 0; }
    // The smoothed largest RTT of the last minute, 10 when none.
    virtual uint32_t getMaxRtt1Min(uint32_t now) { return 10; }
};

class AudioStatics {
public:
    virtual ~AudioStatics() = default;
    virtual AudioDLLossAnalyzer* getAudioDLLossAnalyzer() { return nullptr; }
    virtual AudioULLossAnalyzer* getAudioULLossAnalyzer() { return nullptr; }
    virtual AudioP2pPing* getAudioP2pPing() { return nullptr; }
    // The audio play side's one-second tick, and its stop.
    virtual void onTimeout(uint32_t tick, uint32_t now) {}
    virtual void resetAudioStatics() {}
};

// Receive flow types of the P2P statistics.
enum FlowType : unsigned int {
    FlowAudioStream = 0,
    FlowVideoStream = 3,
    FlowAudioSignal = 5,
    FlowSignal = 6,
};

class P2PStatics {
public:
    virtual ~P2PStatics() = default;
    virtual void statAllRecvFlow(unsigned int flowType, uint32_t bytes) {}
    virtual void addServerTotalStreamFlow(uint32_t bytes) {}
    // A copy of a received video packet, and a further copy not asked for.
    virtual void addDuplicatedVideoPacketNum() {}
    virtual void addInvalidVideoPacketNum() {}
    virtual void onTimeout(uint32_t tick, uint32_t now) {}
    virtual void resetP2pStatics() {}
    // P2P signalling bytes received since the last read.
    virtual uint32_t getAndResetP2pSignalDownFlow() { return 0; }
};

class VideoLinkLossStatics {
public:
    virtual ~VideoLinkLossStatics() = default;
    virtual void onLiveRecvUpLinkStatics(protocol::media::PLiveLinkStatLinkULInfoRes&) {}
    virtual void onLiveRecvDLSent4(protocol::media::PLiveLinkStatLinkReq&) {}
    virtual void onLiveRecvUplinkLossStatics3(protocol::media::PLiveLinkStatULSpeakerSendCntRes&) {}
    virtual void onLiveRecvDownlinkSent3(protocol::media::PLiveLinkStatDLAvpSendCntRes&) {}
    // The average of the downlink loss rates recorded, in 1/10000.
    virtual uint32_t getLossRate() const { return 0; }
};

class VideoLinkQuality {
public:
    virtual ~VideoLinkQuality() = default;
    virtual void addUplinkLossInfo(uint32_t sent, uint32_t recv, uint32_t rtt) {}
    // What the video uplink reads of the link's recent loss, for a reference
    // of n packets; neutral (no resends, no loss, no bad score) until the
    // statistics know better.
    virtual uint32_t getResendTimes(uint32_t n) { return 0; }
    virtual uint32_t getUplinkResendTimes(uint32_t n) { return 0; }
    virtual uint32_t getResendPacketCnt(uint32_t n) { return 0; }
    virtual double getUplinkLossRate(uint32_t minPackets) { return 0.0; }
    virtual bool isLinkScoreTooBad(uint32_t n, uint32_t badScore) { return false; }
    virtual uint32_t getUplinkSent() { return 0; }
    virtual uint32_t getUplinkRecv() { return 0; }
    virtual uint32_t getDownlinkSent() { return 0; }
    virtual uint32_t getDownlinkRecv() { return 0; }
};

// Video error detection fed by round trips and network changes.
class VideoErrorChecker {
public:
    virtual ~VideoErrorChecker() = default;
    virtual void checkTcpRtt(uint32_t rtt) {}
    virtual void checkUdpRtt(uint32_t rtt) {}
    virtual void checkNetworkChange() {}
    virtual void checkInBackground(bool inBackground) {}
};

// The video quality reports: every 20 s from the video statistics' tick, and
// once more when publishing stops and when the channel is left.
class VideoQualityStatics {
public:
    virtual ~VideoQualityStatics() = default;
    virtual void onTimeout(uint32_t secs, uint32_t now) {}
    virtual void reset() {}
    virtual void onStopPublishInLive(uint32_t now) {}
    virtual void onLeaveChannel(uint32_t now) {}
    // The per-user proxy quality values for the proxy detection; keys the
    // map holds keep their values.
    virtual void getUserAvpVideoQos(std::map<uint32_t, uint32_t>& qos) {}
};

// The periodic statistics callbacks to the application.
class StatCallbacker {
public:
    virtual ~StatCallbacker() = default;
    virtual void stopStatCallbacker() {}
};

class VideoStatics {
public:
    virtual ~VideoStatics() = default;
    virtual VideoErrorChecker* getVideoErrorChecker() { return nullptr; }
    // The statistics module's one-second tick.
    virtual void onTimeout(uint32_t tick, uint32_t now) {}
    virtual void resetVideoStatics() {}
    virtual P2PStatics* getP2PStatics() { return nullptr; }
    virtual VideoLinkLossStatics* getLinkLossStatics() { return nullptr; }
    virtual VideoLinkQuality* getVideoLinkQuality() { return nullptr; }
    virtual VideoQualityStatics* getQualityStatics() { return nullptr; }
    // Server signalling / video flow, plus the link's receive mark.
    virtual void onServerSignalMsg(uint32_t bytes, ILinkBase* link) {}
    virtual void onServerStreamMsg(uint32_t bytes, ILinkBase* link) {}
    virtual void onServerP2pSignalMsg(uint32_t bytes, ILinkBase* link) {}
};

// The media statistics module. Every operation has a do-nothing body: the
// real statistics derive from this class; until then the engine runs with
// this one.
class StatModule : public ModuleInstance<StatModule> {
public:
    using Factory = StatModule* (*)();
    static void setFactory(Factory f) { s_factory = f; }
    static void create() {
        if (instance() == nullptr) setInstance(s_factory != nullptr ? s_factory() : new StatModule());
    }
    static void release() {
        StatModule* m = instance();
        setInstance(nullptr);
        delete m;
    }

    virtual ~StatModule() = default;
    virtual AudioStatics* audio() { return nullptr; }
    virtual VideoStatics* video() { return nullptr; }
    virtual StatCallbacker* callbacker() { return nullptr; }
    // The store of named running values that producers publish.
    virtual RunningData* runningCollect() { return nullptr; }
    virtual void onTimeout(uint32_t count, uint32_t now) {}
    // The access point's 20-second link-quality report, sent as an analytics
    // report by the statistics' report builder.
    virtual void notifyApLinkQualityStatic(const std::map<uint32_t, uint32_t>& stats) {}

private:
    static inline Factory s_factory = nullptr;
};

struct NetAddr;

// Milestones of the way to the first play that the media links and the
// proxy fetcher report, for the first-audio and first-video measurements.
class FirstPlayLinkHooks {
public:
    virtual ~FirstPlayLinkHooks() = default;
    // A proxy address is tried; a port's state: 102 TCP connect started
    // (with the socket's result), 103 handshake done, 104 login sent.
    virtual void addNewProxyStatus(const NetAddr& addr) {}
    virtual void updateProxyPortStatus(uint32_t ip, uint32_t port, uint32_t status, uint32_t code) {}
    // Ticks of the proxy fetch and of each step of the proxy login.
    virtual void setProxyFetchTime(uint32_t tick) {}
    virtual void setProxyFetchresTime(uint32_t tick) {}
    virtual void updateProxyFetchResult(uint32_t code) {}
    virtual void setProxyTcpLoginTime(uint32_t tick) {}
    virtual void setProxyTcpThreeShakeHandsTime(uint32_t tick) {}
    virtual void setProxyTcpConnecedTime(uint32_t tick) {}
    virtual void setProxyUdpLoginTime(uint32_t tick) {}
    virtual void setProxyUdpLoginResTime(uint32_t tick) {}
    virtual void setProxyLoginResult(bool ok, uint32_t tick) {}
    // The proxy request went to the access point.
    virtual void onSendFetchProxyRequest() {}
    // Media arrived marked as part of a fast-access burst.
    virtual void setRecvFastAccessPacket() {}
};

// First-audio statistics of the media room.
class FirstAudioStatics : public ModuleInstance<FirstAudioStatics>, public FirstPlayLinkHooks {
public:
    virtual ~FirstAudioStatics() = default;
    // A new measurement: reason 1 a join, 7 an anchor-system switch.
    virtual void startFirstMediaStatics(uint32_t start, bool isJoin, uint32_t reason) {}
    virtual void setLeaveChannelStamp(uint32_t tick) {}
    virtual void onLeaveMedia() {}
    // The measurement runs in the fast high-quality play mode.
    virtual void setMediaFastHighPlayMode(bool on) {}
    // The proxy fetch's answer: its retry type and whether it named no proxy.
    virtual void setProxyFetchResult(uint32_t retryType, bool noProxy) {}
    // The pull side: the first audio received, the first pull's lateness
    // and the first frame played.
    virtual void setFirstMediaRecvTime(uint32_t tick) {}
    virtual void setFirstPullLateTime(uint32_t late) {}
    virtual void setFirstMediaPlayTime(uint32_t tick) {}
};

class FirstVideoStatics : public ModuleInstance<FirstVideoStatics>, public FirstPlayLinkHooks {
public:
    virtual ~FirstVideoStatics() = default;
    // A new measurement: reason 1 a join, 7 an anchor-system switch.
    virtual void startFirstMediaStatics(uint32_t start, bool isJoin, uint32_t reason) {}
    // The proxy fetch's answer: retry type, no proxy named, and the fetch's
    // own flag.
    virtual void setProxyFetchResult(uint32_t retryType, bool noProxy, bool flag) {}
    // The media link switched to another proxy.
    virtual void setVideoLinkSwitched(bool on) {}
    virtual void onRecvSubscribeResInLive(uint32_t tick) {}
    // The subscription sent after the proxy login, the application's
    // streams sent to the proxy, a stream notice that names live video (or
    // not), and every received video packet with its receive stamp.
    virtual void onSubscribeInLive(uint32_t tick) {}
    virtual void onAppSubscribeInLive(uint32_t tick) {}
    virtual void onVideoLiveNotify(bool live) {}
    virtual void onRecvFirstPacket(uint32_t stamp) {}
    // The video statistics' one-second tick.
    virtual void onTimeout(uint32_t now) {}
    // The first call holds back the play-start callback.
    virtual void onSaveCallBack() {}
    // The application heard that the first video plays (at the first frame
    // shown, or later when its play-start notice was held back).
    virtual void onABTestViewPlayStart(uint32_t tick) {}
};

// Both first-play measurements (video first, then audio) hear a milestone.
template <class F>
void forEachFirstPlay(F f) {
    if (FirstVideoStatics* v = FirstVideoStatics::instance()) f(static_cast<FirstPlayLinkHooks&>(*v));
    if (FirstAudioStatics* a = FirstAudioStatics::instance()) f(static_cast<FirstPlayLinkHooks&>(*a));
}

#pragma GCC diagnostic pop
