#include "media/engine/base/AvcUtils.h"

#include <cstdio>
#include <cstring>

namespace {

const uint8_t* findStartcodeInternal(const uint8_t* p, const uint8_t* end) {
    const uint8_t* a = p + 4 - (reinterpret_cast<uintptr_t>(p) & 3);
    for (end -= 3; p < a && p < end; ++p) {
        if (p[0] == 0 && p[1] == 0 && p[2] == 1) return p;
    }
    for (end -= 3; p < end; p += 4) {
        uint32_t x;
        memcpy(&x, p, 4);
        if ((x - 0x01010101u) & ~x & 0x80808080u) {
            if (p[1] == 0) {
                if (p[0] == 0 && p[2] == 1) return p;
                if (p[2] == 0 && p[3] == 1) return p + 1;
            }
            if (p[3] == 0) {
                if (p[2] == 0 && p[4] == 1) return p + 2;
                if (p[4] == 0 && p[5] == 1) return p + 3;
            }
        }
    }
    // Up to and including the last position that still holds three bytes.
    for (end += 3; p <= end; ++p) {
        if (p[0] == 0 && p[1] == 0 && p[2] == 1) return p;
    }
    return end + 3;
}

void putBigEndian32(uint8_t* out, uint32_t v) {
    out[0] = static_cast<uint8_t>(v >> 24);
    out[1] = static_cast<uint8_t>(v >> 16);
    out[2] = static_cast<uint8_t>(v >> 8);
    out[3] = static_cast<uint8_t>(v);
}

}  // namespace

const uint8_t* avc_find_startcode(const uint8_t* begin, const uint8_t* end) {
    if (begin == nullptr || end <= begin) return end;
    const uint8_t* out = findStartcodeInternal(begin, end);
    if (begin < out && out < end && out[-1] == 0) --out;
    return out;
}

uint32_t avc_parse_nal_units(uint8_t* out, const uint8_t* data, int32_t length) {
    if (out == nullptr || data == nullptr || length <= 0) return 0;
    const uint8_t* end = data + length;
    const uint8_t* nal = avc_find_startcode(data, end);
    if (nal >= end) return 0;
    while (nal < end && *nal == 0) ++nal;
    if (nal >= end) return 0;
    ++nal;  // the 01 of the start code
    const uint8_t* next = avc_find_startcode(nal, end);
    uint32_t size = static_cast<uint32_t>(next - nal);
    putBigEndian32(out, size);
    memcpy(out + 4, nal, size);
    return size + 4;
}

uint32_t avc_copy_nal_units_as_mp4(uint8_t* out, const uint8_t* data, int32_t length) {
    if (out == nullptr || data == nullptr || length <= 0) return 0;
    const uint8_t* end = data + length;
    const uint8_t* nal = avc_find_startcode(data, end);
    uint32_t written = 0;
    for (;;) {
        while (nal < end && *nal == 0) ++nal;
        if (nal >= end) break;
        ++nal;
        const uint8_t* next = avc_find_startcode(nal, end);
        uint32_t size = static_cast<uint32_t>(next - nal);
        putBigEndian32(out + written, size);
        memcpy(out + written + 4, nal, size);
        written += size + 4;
        nal = next;
    }
    return written;
}

int32_t ConvertIntArrayToString(char* out, int32_t outSize, const uint32_t* values, uint32_t count) {
    if (out != nullptr) out[0] = 0;
    if (count == 0 || values == nullptr || out == nullptr) return -1;
    if (12ull * count + 1 > static_cast<uint64_t>(outSize < 0 ? 0 : outSize)) return -1;
    size_t used = 0;
    for (uint32_t i = 0; i < count; ++i) {
        int n = snprintf(out + used, static_cast<size_t>(outSize) - used, " %d", static_cast<int32_t>(values[i]));
        if (n > 0) used += static_cast<size_t>(n);
    }
    return 0;
}
