#pragma once

#include <cstdint>

#include "media/transport/common/protocol/LinkStatMsgs.h"
#include "media/transport/extend/handle/ModuleInstance.h"

class ILinkBase;

class AudioDLLossAnalyzer {
public:
    virtual ~AudioDLLossAnalyzer() = default;
    virtual void onRecvNormalPacket(uint64_t streamId, uint32_t seq1, uint32_t seq2, uint32_t tick, bool fec) = 0;
};

class AudioP2pPing {
public:
    virtual ~AudioP2pPing() = default;
    virtual void onLiveAudioP2pPing(protocol::media::PLiveAudioP2PPing&) = 0;
};

class AudioStatics {
public:
    virtual ~AudioStatics() = default;
    virtual AudioDLLossAnalyzer* getAudioDLLossAnalyzer() = 0;
    virtual AudioP2pPing* getAudioP2pPing() = 0;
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
    virtual void statAllRecvFlow(unsigned int flowType, uint32_t bytes) = 0;
    virtual void addServerTotalStreamFlow(uint32_t bytes) = 0;
};

class VideoLinkLossStatics {
public:
    virtual ~VideoLinkLossStatics() = default;
    virtual void onLiveRecvUpLinkStatics(protocol::media::PLiveLinkStatLinkULInfoRes&) = 0;
    virtual void onLiveRecvDLSent4(protocol::media::PLiveLinkStatLinkReq&) = 0;
    virtual void onLiveRecvUplinkLossStatics3(protocol::media::PLiveLinkStatULSpeakerSendCntRes&) = 0;
    virtual void onLiveRecvDownlinkSent3(protocol::media::PLiveLinkStatDLAvpSendCntRes&) = 0;
};

class VideoLinkQuality {
public:
    virtual ~VideoLinkQuality() = default;
    virtual void addUplinkLossInfo(uint32_t sent, uint32_t recv, uint32_t rtt) = 0;
};

class VideoStatics {
public:
    virtual ~VideoStatics() = default;
    virtual P2PStatics* getP2PStatics() = 0;
    virtual VideoLinkLossStatics* getLinkLossStatics() = 0;
    virtual VideoLinkQuality* getVideoLinkQuality() = 0;
    // Server signalling / video flow, plus the link's receive mark.
    virtual void onServerSignalMsg(uint32_t bytes, ILinkBase* link) = 0;
    virtual void onServerStreamMsg(uint32_t bytes, ILinkBase* link) = 0;
};

// The media statistics module.
class StatModule : public ModuleInstance<StatModule> {
public:
    virtual ~StatModule() = default;
    virtual AudioStatics* audio() = 0;
    virtual VideoStatics* video() = 0;
};

class FirstVideoStatics : public ModuleInstance<FirstVideoStatics> {
public:
    virtual ~FirstVideoStatics() = default;
    virtual void onRecvSubscribeResInLive(uint32_t tick) = 0;
};
