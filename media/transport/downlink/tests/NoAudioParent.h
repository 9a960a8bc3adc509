#pragma once
// An audio play module's parent that knows of no stream and asks for
// nothing: every stream id is valid, no status is known beyond the default,
// and nothing is told of speakers, jitter or sync.
#include <cstdint>
#include <string>

#include "media/transport/downlink/IAudioPlayModuleParent.h"

struct NoAudioParent : IAudioPlayModuleParent {
    void checkChattingStateOnDownload(bool, bool) override {}
    bool parseStreamIndexMappingInfo(uint32_t, uint32_t&, uint32_t&, uint64_t&) override { return false; }
    bool getAudioStreamKeyByStreamId(uint64_t, std::string&) override { return false; }
    uint32_t getStatus(uint64_t, uint16_t, uint32_t d) override { return d; }
    void onAddAudioSpeaker(uint32_t) override {}
    void updatePartnerJitterBufferInfo(uint32_t, uint64_t, uint32_t) override {}
    void setAVSync(uint32_t, uint64_t, bool) override {}
    void accelerateUpdataExtJitter(uint32_t, uint32_t, uint64_t) override {}
    AudioPullPlayer* frameHandler() override { return nullptr; }
    IPlayModuleParent* parent() override { return nullptr; }
    bool isValidStreamId(uint64_t) override { return true; }
};
