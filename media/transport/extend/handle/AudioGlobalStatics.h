#pragma once

#include <cstdint>

#include "media/transport/common/protocol/LinkStatMsgs.h"
#include "media/transport/extend/handle/ModuleInstance.h"

// Per-speaker received audio flow.
class AudioFlowStatics {
public:
    virtual ~AudioFlowStatics() = default;
    virtual void onRecv(uint32_t uid, uint32_t bytes, uint32_t tick) = 0;
};

// The global audio statistics.
class AudioGlobalStatics : public ModuleInstance<AudioGlobalStatics> {
public:
    virtual ~AudioGlobalStatics() = default;
    virtual AudioFlowStatics* getAudioFlowStatics() = 0;
    virtual void onIAmSpeaking(uint32_t uid, uint32_t seqnum, uint32_t subSid, uint32_t clientType,
                               uint32_t canSpeak, uint32_t upLossRate, uint32_t dnLossRate, uint32_t rtt) = 0;
    virtual void onLiveAudioFecDownLinkInfoRequest(protocol::media::PLiveAudioDownLinkInfoRequest&) = 0;
    virtual void onLiveServerPkgStatRes(protocol::media::PLiveAudioServerPkgStatRes&) = 0;
    virtual void onLiveVoiceUploadLossRate(protocol::media::PLiveAudioServerStaticInfo&) = 0;
    virtual void onLiveVoicePkgNum(protocol::media::PLiveAudioServerStaticInfo&) = 0;
    // signal 1: a signalling message, 0: stream data.
    virtual void statServerRecvFlow(uint32_t signal, uint32_t bytes) = 0;
};
