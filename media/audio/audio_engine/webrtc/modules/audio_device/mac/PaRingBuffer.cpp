#include "media/audio/audio_engine/webrtc/modules/audio_device/mac/PaRingBuffer.h"

#include <algorithm>
#include <cstring>

namespace {
// Each side reads the other's index after a barrier, and publishes its own
// index only after its element copies (acquire/release on the indexes).
int32_t loadIndex(const int32_t* index) { return __atomic_load_n(index, __ATOMIC_ACQUIRE); }
void storeIndex(int32_t* index, int32_t value) { __atomic_store_n(index, value, __ATOMIC_RELEASE); }

int32_t regions(PaUtilRingBuffer* r, int32_t index, int32_t available, int32_t wanted, void** p1, int32_t* s1,
                void** p2, int32_t* s2) {
    int32_t n = std::min(wanted, available);
    int32_t pos = index & r->smallMask;
    if (pos + n > r->bufferSize) {
        int32_t first = r->bufferSize - pos;
        *p1 = r->buffer + static_cast<size_t>(pos) * r->elementSizeBytes;
        *s1 = first;
        *p2 = r->buffer;
        *s2 = n - first;
    } else {
        *p1 = r->buffer + static_cast<size_t>(pos) * r->elementSizeBytes;
        *s1 = n;
        *p2 = nullptr;
        *s2 = 0;
    }
    return n;
}
}  // namespace

int32_t PaUtil_InitializeRingBuffer(PaUtilRingBuffer* r, int32_t elementSizeBytes, int32_t elementCount,
                                    void* dataPtr) {
    // A count of 0 is a ring that holds nothing; a negative one is refused
    // before its test could overflow.
    if (elementCount < 0 || (elementCount & (elementCount - 1)) != 0) return -1;
    r->bufferSize = elementCount;
    r->buffer = static_cast<uint8_t*>(dataPtr);
    r->writeIndex = 0;
    r->readIndex = 0;
    r->bigMask = elementCount * 2 - 1;
    r->smallMask = elementCount - 1;
    r->elementSizeBytes = elementSizeBytes;
    return 0;
}

void PaUtil_FlushRingBuffer(PaUtilRingBuffer* r) {
    storeIndex(&r->writeIndex, 0);
    storeIndex(&r->readIndex, 0);
}

int32_t PaUtil_GetRingBufferReadAvailable(PaUtilRingBuffer* r) {
    return (loadIndex(&r->writeIndex) - loadIndex(&r->readIndex)) & r->bigMask;
}

int32_t PaUtil_GetRingBufferWriteAvailable(PaUtilRingBuffer* r) {
    return r->bufferSize - PaUtil_GetRingBufferReadAvailable(r);
}

int32_t PaUtil_GetRingBufferWriteRegions(PaUtilRingBuffer* r, int32_t n, void** p1, int32_t* s1, void** p2,
                                         int32_t* s2) {
    return regions(r, r->writeIndex, PaUtil_GetRingBufferWriteAvailable(r), n, p1, s1, p2, s2);
}

int32_t PaUtil_AdvanceRingBufferWriteIndex(PaUtilRingBuffer* r, int32_t n) {
    int32_t next = (r->writeIndex + n) & r->bigMask;
    storeIndex(&r->writeIndex, next);
    return next;
}

int32_t PaUtil_GetRingBufferReadRegions(PaUtilRingBuffer* r, int32_t n, void** p1, int32_t* s1, void** p2,
                                        int32_t* s2) {
    return regions(r, r->readIndex, PaUtil_GetRingBufferReadAvailable(r), n, p1, s1, p2, s2);
}

int32_t PaUtil_AdvanceRingBufferReadIndex(PaUtilRingBuffer* r, int32_t n) {
    int32_t next = (r->readIndex + n) & r->bigMask;
    storeIndex(&r->readIndex, next);
    return next;
}

int32_t PaUtil_WriteRingBuffer(PaUtilRingBuffer* r, const void* data, int32_t n) {
    void *p1, *p2;
    int32_t s1, s2;
    int32_t count = PaUtil_GetRingBufferWriteRegions(r, n, &p1, &s1, &p2, &s2);
    const uint8_t* src = static_cast<const uint8_t*>(data);
    if (s1) std::memcpy(p1, src, static_cast<size_t>(s1) * r->elementSizeBytes);
    if (s2)
        std::memcpy(p2, src + static_cast<size_t>(s1) * r->elementSizeBytes,
                    static_cast<size_t>(s2) * r->elementSizeBytes);
    PaUtil_AdvanceRingBufferWriteIndex(r, count);
    return count;
}

int32_t PaUtil_ReadRingBuffer(PaUtilRingBuffer* r, void* data, int32_t n) {
    void *p1, *p2;
    int32_t s1, s2;
    int32_t count = PaUtil_GetRingBufferReadRegions(r, n, &p1, &s1, &p2, &s2);
    uint8_t* dst = static_cast<uint8_t*>(data);
    if (s1) std::memcpy(dst, p1, static_cast<size_t>(s1) * r->elementSizeBytes);
    if (s2)
        std::memcpy(dst + static_cast<size_t>(s1) * r->elementSizeBytes, p2,
                    static_cast<size_t>(s2) * r->elementSizeBytes);
    PaUtil_AdvanceRingBufferReadIndex(r, count);
    return count;
}
