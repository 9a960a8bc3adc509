#pragma once
// A lock-free ring of fixed-size elements for exactly one writing and one
// reading thread. The capacity is a power of two; both indexes run modulo
// twice the capacity, so a full ring and an empty one differ without a spare
// element. The caller owns the record and the storage.

#include <cstdint>

struct RingBufferState {
    int32_t bufferSize;  // elements, a power of two
    int32_t writeIndex;
    int32_t readIndex;
    int32_t bigMask;
    int32_t smallMask;
    int32_t elementSizeBytes;
    uint8_t* buffer;
};
using PaUtilRingBuffer = RingBufferState;

int32_t PaUtil_InitializeRingBuffer(PaUtilRingBuffer* rbuf, int32_t elementSizeBytes, int32_t elementCount,
                                    void* dataPtr);
void PaUtil_FlushRingBuffer(PaUtilRingBuffer* rbuf);
int32_t PaUtil_GetRingBufferReadAvailable(PaUtilRingBuffer* rbuf);
int32_t PaUtil_GetRingBufferWriteAvailable(PaUtilRingBuffer* rbuf);
int32_t PaUtil_GetRingBufferWriteRegions(PaUtilRingBuffer* rbuf, int32_t elementCount, void** dataPtr1,
                                         int32_t* sizePtr1, void** dataPtr2, int32_t* sizePtr2);
int32_t PaUtil_AdvanceRingBufferWriteIndex(PaUtilRingBuffer* rbuf, int32_t elementCount);
int32_t PaUtil_GetRingBufferReadRegions(PaUtilRingBuffer* rbuf, int32_t elementCount, void** dataPtr1,
                                        int32_t* sizePtr1, void** dataPtr2, int32_t* sizePtr2);
int32_t PaUtil_AdvanceRingBufferReadIndex(PaUtilRingBuffer* rbuf, int32_t elementCount);
int32_t PaUtil_WriteRingBuffer(PaUtilRingBuffer* rbuf, const void* data, int32_t elementCount);
int32_t PaUtil_ReadRingBuffer(PaUtilRingBuffer* rbuf, void* data, int32_t elementCount);
