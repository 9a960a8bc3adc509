#pragma once

#include "media/transport/extend/handle/StatPlaySource.h"

class PlayModuleImp;

// The downlink's answers to the statistics: which audio and video streams
// are played, under which keys, and a few figures of the receive side.
// Asked on the transport thread, where the play module's tables live.
class PlayStatSource : public IStatPlaySource {
public:
    explicit PlayStatSource(PlayModuleImp& play) : m_play(play) {}

    uint64_t getAudioStreamId(uint32_t uid) override;
    std::string getAudioStreamKey(uint64_t id) override;
    std::string getAudioGroupKey(uint64_t id) override;
    bool getOneAudioStream(uint64_t& id) override;
    bool getVideoStream(uint64_t id, VideoStream& out) override;
    bool getOneVideoStream(VideoStream& out) override;
    uint32_t getOneAudioRecvFastAccessInterv() override;
    bool hasVideoSpeaker() override;
    bool isEnableAudioPacketCheckSum() override;
    bool hasSyncVideo(uint32_t uid) override;
    bool isIgnoreSpeakerVoice(uint32_t uid) override;
    uint32_t getAudioAccelerateDuration(uint32_t uid) override;
    uint32_t getAudioDownlinkRTO() override;

private:
    PlayModuleImp& m_play;
};
