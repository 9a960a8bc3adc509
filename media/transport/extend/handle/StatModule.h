#pragma once

#include <cstdint>

#include "media/transport/common/protocol/LinkStatMsgs.h"
#include "media/transport/extend/handle/ModuleInstance.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

class ILinkBase;

class AudioDLLossAnalyzer {
public:
    virtual ~AudioDLLossAnalyzer() = default;
    virtual void onRecvNormalPacket(uint64_t streamId, uint32_t seq1, uint32_t seq2, uint32_t tick, bool fec) {}
};

class AudioP2pPing {
public:
    virtual ~AudioP2pPing() = default;
    virtual void onLiveAudioP2pPing(protocol::media::PLiveAudioP2PPing&) {}
};

class AudioStatics {
public:
    virtual ~AudioStatics() = default;
    virtual AudioDLLossAnalyzer* getAudioDLLossAnalyzer() { return nullptr; }
    virtual AudioP2pPing* getAudioP2pPing() { return nullptr; }
};

// Receive flow types of the P2P statistics.
enum FlowType : unsigned int {
    kFlowAudioStream = 0,
    kFlowVideoStream = 3,
    kFlowAudioSignal = 5,
    kFlowSignal = 6,
};

class P2PStatics {
public:
    virtual ~P2PStatics() = default;
    virtual void statAllRecvFlow(unsigned int flowType, uint32_t bytes) {}
    virtual void addServerTotalStreamFlow(uint32_t bytes) {}
};

class VideoLinkLossStatics {
public:
    virtual ~VideoLinkLossStatics() = default;
    virtual void onLiveRecvUpLinkStatics(protocol::media::PLiveLinkStatLinkULInfoRes&) {}
    virtual void onLiveRecvDLSent4(protocol::media::PLiveLinkStatLinkReq&) {}
    virtual void onLiveRecvUplinkLossStatics3(protocol::media::PLiveLinkStatULSpeakerSendCntRes&) {}
    virtual void onLiveRecvDownlinkSent3(protocol::media::PLiveLinkStatDLAvpSendCntRes&) {}
};

class VideoLinkQuality {
public:
    virtual ~VideoLinkQuality() = default;
    virtual void addUplinkLossInfo(uint32_t sent, uint32_t recv, uint32_t rtt) {}
};

// Video error detection fed by round trips and network changes.
class VideoErrorChecker {
public:
    virtual ~VideoErrorChecker() = default;
    virtual void checkTcpRtt(uint32_t rtt) {}
    virtual void checkUdpRtt(uint32_t rtt) {}
    virtual void checkNetworkChange() {}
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
    virtual void resetVideoStatics() {}
    virtual P2PStatics* getP2PStatics() { return nullptr; }
    virtual VideoLinkLossStatics* getLinkLossStatics() { return nullptr; }
    virtual VideoLinkQuality* getVideoLinkQuality() { return nullptr; }
    // Server signalling / video flow, plus the link's receive mark.
    virtual void onServerSignalMsg(uint32_t bytes, ILinkBase* link) {}
    virtual void onServerStreamMsg(uint32_t bytes, ILinkBase* link) {}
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
    virtual void onTimeout(uint32_t count, uint32_t now) {}

private:
    static inline Factory s_factory = nullptr;
};

// First-audio statistics of the media room.
class FirstAudioStatics : public ModuleInstance<FirstAudioStatics> {
public:
    virtual ~FirstAudioStatics() = default;
    virtual void setLeaveChannelStamp(uint32_t tick) {}
    virtual void onLeaveMedia() {}
};

class FirstVideoStatics : public ModuleInstance<FirstVideoStatics> {
public:
    virtual ~FirstVideoStatics() = default;
    virtual void onRecvSubscribeResInLive(uint32_t tick) {}
    // The first call holds back the play-start callback.
    virtual void onSaveCallBack() {}
};

#pragma GCC diagnostic pop
