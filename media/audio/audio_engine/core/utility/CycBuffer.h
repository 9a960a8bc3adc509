#pragma once
// A fixed-capacity byte ring carrying PCM between a producer and a consumer.
// Writes are all-or-nothing; reads take what is there.

#include <cstdint>
#include <memory>

#include "media/audio/audio_engine/webrtc/system_wrappers/SystemWrappers.h"

class CCycBuffer {
public:
    explicit CCycBuffer(uint32_t capacity) : CCycBuffer(capacity, true) {}
    CCycBuffer(uint32_t capacity, bool locked);
    ~CCycBuffer();
    CCycBuffer(const CCycBuffer&) = delete;
    CCycBuffer& operator=(const CCycBuffer&) = delete;

    // n when 1 <= n <= free size and the bytes were stored; else 0.
    uint32_t Write(const void* source, uint32_t n);
    // Takes min(n, used) bytes (a null destination discards them).
    bool Read(void* destination, uint32_t n, uint32_t& count);
    // Takes exactly n bytes, or nothing and false when fewer are held.
    bool Read(void* destination, uint32_t n);
    uint32_t GetFreeSize();
    uint32_t GetUsedSize();
    uint32_t GetBufferSize();
    bool IsFull();
    void Flush();
    void Resize(uint32_t newCapacity);
    uint32_t GetPosition();
    void SetPosition(uint32_t position);
    // Copies the other ring's state; both must have the same capacity.
    void Clone(CCycBuffer& other);
    void Lock();
    void UnLock();

private:
    class Guard;
    uint32_t freeSizeLocked() const;
    uint32_t readLocked(uint8_t* destination, uint32_t n);

    uint8_t* storage_;
    uint32_t capacity_;
    uint32_t read_ = 0;
    uint32_t write_ = 0;
    bool full_ = false;
    bool closed_ = false;
    uint32_t mark_ = 0;
    std::unique_ptr<zqwebrtc::CriticalSectionWrapper> lock_;
};
