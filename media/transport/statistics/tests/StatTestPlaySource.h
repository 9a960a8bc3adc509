#pragma once

#include <cstdint>
#include <string>

#include "media/transport/extend/handle/StatPlaySource.h"

// The play module's answers to the statistics, set by the test: no streams,
// and the figures of one speaker.
struct StatTestPlaySource : IStatPlaySource {
    uint64_t getAudioStreamId(uint32_t) override { return 0; }
    std::string getAudioStreamKey(uint64_t) override { return ""; }
    std::string getAudioGroupKey(uint64_t) override { return ""; }
    bool getOneAudioStream(uint64_t&) override { return false; }
    bool getVideoStream(uint64_t, VideoStream&) override { return false; }
    bool getOneVideoStream(VideoStream&) override { return false; }
    bool hasVideoSpeaker() override { return videoSpeaker; }
    bool isEnableAudioPacketCheckSum() override { return checksum; }
    bool hasSyncVideo(uint32_t uid) override { return uid == speaker && syncVideo; }
    bool isIgnoreSpeakerVoice(uint32_t uid) override { return uid == speaker && ignored; }
    uint32_t getAudioAccelerateDuration(uint32_t uid) override { return uid == speaker ? accelerateMs : 0; }
    uint32_t getAudioDownlinkRTO() override { return rto; }

    bool videoSpeaker = false;
    bool checksum = false;
    uint32_t speaker = 0;
    bool syncVideo = false;
    bool ignored = false;
    uint32_t accelerateMs = 0;
    uint32_t rto = 0;
};
