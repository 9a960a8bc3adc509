#pragma once
// A ring of fixed-size elements; counts are in elements. Reads hand out a
// pointer into the ring when the elements lie in one piece, and copy both
// pieces into the caller's buffer when they wrap.

#include <cstddef>
#include <cstdint>

struct AecMobileBuffer {
    size_t read_pos;
    size_t write_pos;
    size_t element_count;
    size_t element_size;
    int rw_wrap;  // 0: read and write on the same lap, 1: write a lap ahead
    char* data;
};

int AecMobile_CreateBuffer(AecMobileBuffer** handle, size_t elementCount, size_t elementSize);
int AecMobile_InitBuffer(AecMobileBuffer* buffer);
int AecMobile_FreeBuffer(AecMobileBuffer* buffer);
size_t AecMobile_available_read(const AecMobileBuffer* buffer);
size_t AecMobile_available_write(const AecMobileBuffer* buffer);
size_t AecMobile_WriteBuffer(AecMobileBuffer* buffer, const void* data, size_t count);
size_t AecMobile_ReadBuffer(AecMobileBuffer* buffer, void** dataPtr, void* copyBuffer, size_t count);
int AecMobile_MoveReadPtr(AecMobileBuffer* buffer, int count);

// floor(sqrt(value)) for 0 <= value <= 2^31 - 1, bit by bit.
int32_t AecMobileSpl_SqrtFloor(int32_t value);
