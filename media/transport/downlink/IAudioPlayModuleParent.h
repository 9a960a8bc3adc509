#pragma once

#include <cstdint>
#include <string>

class AudioPullPlayer;
class IPlayModuleParent;

// The audio play module as the packet intake, the receivers and the pull
// player see it: the switchboard to the other downlink modules.
class IAudioPlayModuleParent {
public:
    virtual ~IAudioPlayModuleParent() = default;
    virtual void checkChattingStateOnDownload(bool a, bool b) = 0;
    virtual bool parseStreamIndexMappingInfo(uint32_t index, uint32_t& appId, uint32_t& uid, uint64_t& streamId) = 0;
    virtual bool getAudioStreamKeyByStreamId(uint64_t streamId, std::string& key) = 0;
    virtual uint32_t getStatus(uint64_t streamId, uint16_t key, uint32_t defaultValue) = 0;
    virtual void onAddAudioSpeaker(uint32_t uid) = 0;
    virtual void updatePartnerJitterBufferInfo(uint32_t appId, uint64_t streamId, uint32_t nowMs) = 0;
    virtual void setAVSync(uint32_t appId, uint64_t streamId, bool on) = 0;
    virtual void accelerateUpdataExtJitter(uint32_t nowMs, uint32_t appId, uint64_t streamId) = 0;
    virtual AudioPullPlayer* frameHandler() = 0;
    virtual IPlayModuleParent* parent() = 0;
    // The subscription's answer whether audio of this stream id may create a
    // receiver.
    virtual bool isValidStreamId(uint64_t streamId) = 0;
};
