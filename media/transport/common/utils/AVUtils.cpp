#include "media/transport/common/utils/AVUtils.h"

#include <cstdlib>
#include <cstring>

#include "media/transport/common/type/FrameBufferSource.h"

// Payload buffers and text buffers are one heap form, whoever counted them.
uint8_t* AVUtils::allocBuffer(uint32_t size, bool, int32_t) { return FrameBufferSource::heapBuffer(size); }

void AVUtils::freeBuffer(uint8_t* buffer) { FrameBufferSource::freeHeapBuffer(buffer); }

const uint8_t* AVUtils::skipIFrameHeader(const uint8_t* data, uint32_t* headerLen) {
    uint32_t n;
    std::memcpy(&n, data, sizeof n);
    if (headerLen) *headerLen = n;
    return data + 4 + n;
}

uint32_t AVUtils::getVideoFrameTypeFromVideoPacketType(uint8_t packed, uint32_t index) {
    if (index > 3) return 255;
    return (packed >> (2 * index)) & 3;
}

// Only the tag's start is checked against the length: the receive path reads
// the times after the codec check, which has seen the tag's first 16 bytes.
const uint8_t* AVUtils::tagStart(const uint8_t* data, int32_t noHeader, int32_t length) {
    if (noHeader != 0) return data;
    uint32_t n;
    std::memcpy(&n, data, sizeof n);
    if (4 + static_cast<int64_t>(n) >= length) return nullptr;
    return data + 4 + n;
}

uint32_t AVUtils::timestampFromVideoStreamData(const uint8_t* data, int32_t noHeader, int32_t length) {
    const uint8_t* t = tagStart(data, noHeader, length);
    if (!t) return 0;
    return (uint32_t{t[7]} << 24) | (uint32_t{t[4]} << 16) | (uint32_t{t[5]} << 8) | t[6];
}

uint32_t AVUtils::compositionTimeFromVideoStreamData(const uint8_t* data, int32_t noHeader, int32_t length) {
    const uint8_t* t = tagStart(data, noHeader, length);
    if (!t) return 0;
    uint32_t v = (uint32_t{t[13]} << 16) | (uint32_t{t[14]} << 8) | t[15];
    if (v & 0x800000) v |= 0xFF000000u;  // sign of the 24-bit value
    return v;
}

int32_t AVUtils::getVideoNetCodec(const uint8_t* data, uint32_t length, int32_t noHeader) {
    if (data == nullptr || length < 4) return -1000;
    const uint8_t* tag = data;
    if (noHeader == 0) {
        uint32_t n;
        std::memcpy(&n, data, sizeof n);
        if (uint64_t{n} + 4 >= length || length - 4 - n < 16) return -1000;
        tag = data + 4 + n;
    } else if (length < 16) {
        return -1000;
    }
    switch (tag[11] & 0x0F) {
        case 7:
            return 2000;
        case 13:
            return 2001;
        case 12:
            return 2002;
        default:
            return 0;
    }
}

bool AVUtils::parseSEIDataFromPFrameSEI(const uint8_t* data, uint32_t length, uint32_t& first, uint32_t& second,
                                        uint32_t& third) {
    if (data == nullptr || length < 60 || data[length - 41] != 0x24) return false;
    const uint8_t* base = data + length - 44;
    const uint8_t* marker = nullptr;
    for (int k = 4; k <= 18; ++k) {
        if (base[k] == 0xF9 && base[k + 1] == 0xF3) {
            marker = base + k;
            break;
        }
    }
    if (!marker) return false;
    const int n = static_cast<int8_t>(marker[2]);
    const int64_t room = (data + length - 4) - (marker + 2);
    if (n <= 0 || n >= room) return false;

    const char* text = reinterpret_cast<const char*>(marker + 3);
    uint32_t numbers[4] = {};
    int count = 0;
    int start = 0;
    for (int i = 0; i <= n && count < 4; ++i) {
        if (i < n && text[i] != ':') continue;
        const int len = i - start;
        if (len == 0) return false;
        // Tokens of 40 bytes or more do not fit the parser's token buffer
        // and are rejected.
        if (len >= 40) return false;
        char token[40];
        std::memcpy(token, text + start, len);
        token[len] = '\0';
        numbers[count++] = static_cast<uint32_t>(static_cast<int>(std::strtol(token, nullptr, 10)));
        start = i + 1;
    }
    if (count < 3) return false;
    first = numbers[0];
    second = numbers[1];
    third = numbers[2];
    return true;
}
