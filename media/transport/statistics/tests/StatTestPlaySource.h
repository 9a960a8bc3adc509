#pragma once

#include <cstdint>
#include <string>

#include "media/transport/extend/handle/ITransEngineExtend.h"
#include "media/transport/extend/handle/PlayModule.h"

// The play module's answers to the statistics, set by the test: no streams,
// and the figures of one speaker.
struct StatTestPlaySource : PlayModule {
    bool hasVideoSpeaker() override { return videoSpeaker; }
    bool isEnableAudioPacketCheckSum() override { return checksum; }
    bool hasSyncVideo(uint32_t uid) override { return uid == speaker && syncVideo; }
    bool isIgnoreSpeakerVoice(uint32_t uid) override { return uid == speaker && ignored; }
    uint32_t getAudioAccelerateDuration(uint32_t uid) override { return uid == speaker ? accelerateMs : 0; }
    uint32_t getAudioDownlinkRTO() override { return rto; }

    // Makes `play` the running engine's play module, as the statistics find
    // it; null leaves the engine without one.
    static void set(PlayModule* play);

    bool videoSpeaker = false;
    bool checksum = false;
    uint32_t speaker = 0;
    bool syncVideo = false;
    bool ignored = false;
    uint32_t accelerateMs = 0;
    uint32_t rto = 0;
};

// The engine's face with nothing but the play module the test set.
struct StatTestPlayEngine : ITransEngineExtend {
    PlayModule* playDelegate() override { return play; }
    PublishModule* publishDelegate() override { return nullptr; }
    StatusHandler* statusHandler() override { return nullptr; }
    PlayModule* play = nullptr;
};

inline void StatTestPlaySource::set(PlayModule* play) {
    static StatTestPlayEngine engine;
    engine.play = play;
    ITransEngineExtend::setInstance(play != nullptr ? &engine : nullptr);
}
