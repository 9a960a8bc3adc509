#pragma once

#include <cstdint>

// Pure helpers over video payloads (an FLV video tag, optionally behind a
// header block of u32 length n and n bytes) and payload buffers.
class AVUtils {
public:
    AVUtils() = delete;

    // Zero-filled heap buffer; the flag and the int have no effect.
    static uint8_t* allocBuffer(uint32_t size, bool unused = false, int32_t unused2 = 0);
    static void freeBuffer(uint8_t* buffer);

    // Stores the header block length (when out is not null) and returns the
    // start of the FLV tag.
    static const uint8_t* skipIFrameHeader(const uint8_t* data, uint32_t* headerLen);
    // Four 2-bit frame types in one byte; 255 for an index above 3.
    static uint32_t getVideoFrameTypeFromVideoPacketType(uint8_t packed, uint32_t index);
    static uint32_t timestampFromVideoStreamData(const uint8_t* data, int32_t noHeader, int32_t length);
    static uint32_t compositionTimeFromVideoStreamData(const uint8_t* data, int32_t noHeader, int32_t length);
    // 2000 H.264, 2001 codec 13, 2002 H.265, 0 other, -1000 too short.
    static int32_t getVideoNetCodec(const uint8_t* data, uint32_t length, int32_t noHeader);
    // Reads the key-frame SEI text "a:b:c" at the end of a frame.
    static bool parseSEIDataFromPFrameSEI(const uint8_t* data, uint32_t length, uint32_t& first, uint32_t& second,
                                          uint32_t& third);

private:
    // The FLV tag start, or null when it lies at or beyond the data's end.
    static const uint8_t* tagStart(const uint8_t* data, int32_t noHeader, int32_t length);
};
