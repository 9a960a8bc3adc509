#pragma once

#include <cstdint>
#include <map>

#include "media/transport/common/protocol/LinkStatMsgs.h"
#include "media/transport/extend/handle/ModuleInstance.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

// Per-speaker received audio flow.
class AudioFlowStatics {
public:
    virtual ~AudioFlowStatics() = default;
    virtual void onRecv(uint32_t uid, uint32_t bytes, uint32_t tick) {}
};

// The global audio statistics.
class AudioGlobalStatics : public ModuleInstance<AudioGlobalStatics> {
public:
    virtual ~AudioGlobalStatics() = default;
    virtual AudioFlowStatics* getAudioFlowStatics() { return nullptr; }
    virtual void onIAmSpeaking(uint32_t uid, uint32_t seqnum, uint32_t subSid, uint32_t clientType,
                               uint32_t canSpeak, uint32_t upLossRate, uint32_t dnLossRate, uint32_t rtt) {}
    virtual void onLiveAudioFecDownLinkInfoRequest(protocol::media::PLiveAudioDownLinkInfoRequest&) {}
    virtual void onLiveServerPkgStatRes(protocol::media::PLiveAudioServerPkgStatRes&) {}
    virtual void onLiveVoiceUploadLossRate(protocol::media::PLiveAudioServerStaticInfo&) {}
    virtual void onLiveVoicePkgNum(protocol::media::PLiveAudioServerStaticInfo&) {}
    // signal 1: a signalling message, 0: stream data.
    virtual void statServerRecvFlow(uint32_t signal, uint32_t bytes) {}
    virtual void onMuteAudio(bool mute, bool fromApp) {}
    virtual void prepareGlobalStatics(uint32_t stamp, bool leaving) {}
    // Tick of the last received audio, 0 when none.
    virtual uint32_t getLastRecvAudioStamp() { return 0; }
    virtual void addAudioGlobalError(uint32_t code) {}
    virtual void addPubAudioVolume(uint32_t volume) {}
};


// One speaker's downlink audio statistics, shared by reference count.
class AudioDLStatics {
public:
    virtual ~AudioDLStatics() = default;
    virtual void onRecvUserMsgData(const std::map<uint16_t, uint32_t>& meta) {}
    // Gives back the reference getDLStatics handed out.
    virtual void release() {}
};

// The downlink audio statistics of every speaker.
class AudioDLStaticsMgr : public ModuleInstance<AudioDLStaticsMgr> {
public:
    virtual ~AudioDLStaticsMgr() = default;
    virtual void onMuteAudio(bool mute, bool fromApp) {}
    // A referenced record of the speaker, or null.
    virtual AudioDLStatics* getDLStatics(uint32_t speaker) { return nullptr; }
};

#pragma GCC diagnostic pop
