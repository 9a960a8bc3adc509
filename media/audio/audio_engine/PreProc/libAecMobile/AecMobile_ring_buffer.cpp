#include "media/audio/audio_engine/PreProc/libAecMobile/AecMobile_ring_buffer.h"

#include <cstdlib>
#include <cstring>
#include <new>

int AecMobile_CreateBuffer(AecMobileBuffer** handle, size_t elementCount, size_t elementSize) {
    if (!handle) return -1;
    auto* b = static_cast<AecMobileBuffer*>(std::malloc(sizeof(AecMobileBuffer)));
    if (!b) return -1;
    b->data = static_cast<char*>(std::malloc(elementCount * elementSize));
    if (!b->data) {
        std::free(b);
        return -1;
    }
    b->element_count = elementCount;
    b->element_size = elementSize;
    b->read_pos = b->write_pos = 0;
    b->rw_wrap = 0;
    *handle = b;
    return 0;
}

int AecMobile_InitBuffer(AecMobileBuffer* b) {
    if (!b) return -1;
    b->read_pos = b->write_pos = 0;
    b->rw_wrap = 0;
    std::memset(b->data, 0, b->element_count * b->element_size);
    return 0;
}

int AecMobile_FreeBuffer(AecMobileBuffer* b) {
    if (!b) return -1;
    std::free(b->data);
    std::free(b);
    return 0;
}

size_t AecMobile_available_read(const AecMobileBuffer* b) {
    if (!b) return 0;
    return b->rw_wrap == 0 ? b->write_pos - b->read_pos : b->element_count - b->read_pos + b->write_pos;
}

size_t AecMobile_available_write(const AecMobileBuffer* b) {
    if (!b) return 0;
    return b->element_count - AecMobile_available_read(b);
}

size_t AecMobile_WriteBuffer(AecMobileBuffer* b, const void* data, size_t count) {
    if (!b || !data) return 0;
    const size_t n = count < AecMobile_available_write(b) ? count : AecMobile_available_write(b);
    size_t first = n;
    if (n > b->element_count - b->write_pos) {
        first = b->element_count - b->write_pos;
        std::memcpy(b->data, static_cast<const char*>(data) + first * b->element_size, (n - first) * b->element_size);
        b->rw_wrap = 1;
    }
    std::memcpy(b->data + b->write_pos * b->element_size, data, first * b->element_size);
    b->write_pos += n;
    if (b->write_pos >= b->element_count) {
        b->write_pos -= b->element_count;
        b->rw_wrap = 1;
    }
    return n;
}

int AecMobile_MoveReadPtr(AecMobileBuffer* b, int count) {
    if (!b) return 0;
    const int free = static_cast<int>(AecMobile_available_write(b));
    const int readable = static_cast<int>(AecMobile_available_read(b));
    if (count > readable) count = readable;
    if (count < -free) count = -free;
    long pos = static_cast<long>(b->read_pos) + count;
    const long size = static_cast<long>(b->element_count);
    if (pos >= size) {
        pos -= size;
        b->rw_wrap = 0;  // read caught up with write's lap
    } else if (pos < 0) {
        pos += size;
        b->rw_wrap = 1;
    }
    b->read_pos = static_cast<size_t>(pos);
    return count;
}

size_t AecMobile_ReadBuffer(AecMobileBuffer* b, void** dataPtr, void* copyBuffer, size_t count) {
    if (!b || !dataPtr || !copyBuffer) return 0;
    const size_t readable = AecMobile_available_read(b);
    const size_t n = count < readable ? count : readable;
    const size_t tail = b->element_count - b->read_pos;
    if (n > tail) {
        // Wrapped: both pieces go to the copy buffer.
        std::memcpy(copyBuffer, b->data + b->read_pos * b->element_size, tail * b->element_size);
        std::memcpy(static_cast<char*>(copyBuffer) + tail * b->element_size, b->data, (n - tail) * b->element_size);
        *dataPtr = copyBuffer;
    } else {
        *dataPtr = b->data + b->read_pos * b->element_size;
    }
    AecMobile_MoveReadPtr(b, static_cast<int>(n));
    return n;
}

int32_t AecMobileSpl_SqrtFloor(int32_t value) {
    // Restoring method, one result bit per pair of input bits from the top
    // down: no division and no floating point.
    uint32_t v = static_cast<uint32_t>(value), root = 0;
    for (int shift = 15; shift >= 0; --shift) {
        const uint32_t trial = (root << (shift + 1)) + (1u << (2 * shift));  // (2 root + 2^shift) 2^shift
        if (v >= trial) {
            v -= trial;
            root += 1u << shift;
        }
    }
    return static_cast<int32_t>(root);
}
