#pragma once
// PCM pushed by the application for publishing, from several sources at
// once: each source is converted to the encoder's format, cut into
// encoder-sized timestamped blocks, and on request one block of every source
// is mixed into a single block.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "media/audio/audio_engine/core/AudioEngineDefines.h"

class CAudioBlock;
class CAudioMixer;
class ISpeexConvert;

class CAudioPushBlock {
public:
    CAudioPushBlock(uint32_t sourceId, uint32_t sampleRate, uint32_t channels, uint32_t blockSize);
    ~CAudioPushBlock();
    CAudioPushBlock(const CAudioPushBlock&) = delete;
    CAudioPushBlock& operator=(const CAudioPushBlock&) = delete;
    // Returns the bytes still pending (less than one block).
    uint32_t Push(const void* bytes, uint32_t length, uint32_t timestamp, uint8_t flag, VADResultKind kind);
    // Copies the oldest block (at most capacity bytes) and frees it.
    bool Get(void* destination, uint32_t capacity, uint32_t, uint32_t& timestamp);
    size_t FrameSize() const { return blocks_.size(); }
    void Clear();
    uint32_t BlockDuration() const { return duration_; }

private:
    uint32_t durationOf(size_t bytes) const;
    uint32_t id_, rate_, channels_, blockSize_, duration_;
    std::string pending_;
    std::deque<CAudioBlock*> blocks_;
};

class CAudioPushBlockList {
public:
    CAudioPushBlockList(uint32_t sampleRate, uint32_t channels, uint32_t blockSize);
    ~CAudioPushBlockList();
    CAudioPushBlockList(const CAudioPushBlockList&) = delete;
    CAudioPushBlockList& operator=(const CAudioPushBlockList&) = delete;
    void PushPcm(uint32_t sourceId, const void* bytes, uint32_t length, uint32_t srcRate, uint32_t srcChannels,
                 uint32_t timestamp);
    bool Get(void* destination, uint32_t length, uint32_t rate, uint32_t channels, uint32_t& timestamp);
    size_t MaxFrameSize();
    void Clear();
    size_t ConverterCount();

private:
    CLock lock_;
    uint32_t rate_, channels_, blockSize_;
    std::map<uint32_t, std::unique_ptr<CAudioPushBlock>> sources_;
    std::map<uint32_t, ISpeexConvert*> converters_;
    std::unique_ptr<CAudioMixer> mixer_;
    uint32_t lastTs_ = 0;
};
