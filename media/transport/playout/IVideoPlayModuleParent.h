#pragma once

#include <cstdint>

// What the video playout objects ask of the video play module that owns them.
class IVideoPlayModuleParent {
public:
    // The frame rate the stream was announced with; false when unknown.
    virtual bool getFrameRateByStreamId(uint64_t streamId, uint32_t& rate) = 0;

protected:
    ~IVideoPlayModuleParent() = default;
};
